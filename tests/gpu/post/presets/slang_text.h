// The text of a preset pass for the preset tests: one vertex stage that
// passes the texture coordinate on and one fragment stage.
#pragma once

#include <string>
#include <vector>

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

// Fragment declarations of resources no preset pass binds, the body that
// reads them and words of the refusal that names them.
struct UnboundResource {
    std::string declarations, body;
    const char* said;
};
inline std::vector<UnboundResource> unbound_resources() {
    return {
        {"layout(std430, set = 0, binding = 3) buffer Data { vec4 v[]; } data;\n", "FragColor = data.v[0];",
         "the storage block data, which this runtime does not bind"},
        {"layout(set = 0, binding = 3) uniform texture2D Plain;\nlayout(set = 0, binding = 4) uniform sampler Nearest;\n",
         "FragColor = texture(sampler2D(Plain, Nearest), vTexCoord);", "Plain, a resource this runtime does not bind"},
        {"layout(set = 0, binding = 3) uniform sampler2D Pair[2];\n", "FragColor = texture(Pair[1], vTexCoord);",
         "Pair as an array of samplers"},
    };
}

}  // namespace qel::post::test
