// The text of a preset pass for the preset tests: one vertex stage that
// passes the texture coordinate on and one fragment stage.
#pragma once

#include <string>

namespace qel::post::test {

// A one-stage-pair shader: the uniform block's members after MVP, the
// fragment stage's declarations and the body that sets FragColor; `pragmas`
// are the lines between the version and the uniform block (parameters, the
// push block).
inline std::string slang(const std::string& members, const std::string& declarations, const std::string& body,
                         const std::string& pragmas = "") {
    return "#version 450\n" + pragmas +
           "layout(std140, set = 0, binding = 0) uniform UBO { mat4 MVP; " + members + " } global;\n"
           "#pragma stage vertex\n"
           "layout(location = 0) in vec4 Position;\n"
           "layout(location = 1) in vec2 TexCoord;\n"
           "layout(location = 0) out vec2 vTexCoord;\n"
           "void main() { gl_Position = global.MVP * Position; vTexCoord = TexCoord; }\n"
           "#pragma stage fragment\n"
           "layout(location = 0) in vec2 vTexCoord;\n"
           "layout(location = 0) out vec4 FragColor;\n" +
           declarations + "void main() { " + body + " }\n";
}

// The declaration of the sampler `name` at `binding`.
inline std::string sampler(const char* name, int binding) {
    return "layout(set = 0, binding = " + std::to_string(binding) + ") uniform sampler2D " + name + ";\n";
}

}  // namespace qel::post::test
