// A compiled preset stage's uniform block as reflection gives it: each
// member by the module's name with its offset and kind, live only where the
// code reads it (by a constant index, into a nested member, through a
// function), and the block's bytes covering every member as the module
// lays it out (arrays, matrices and structs included).
#include "runtime/gpu/post/presets/uniform_block.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "runtime/gpu/device/shaders/shader_compiler.h"

namespace qel::post::presets {
namespace {

gpu::ShaderCode fragment(const std::string& members, const std::string& body) {
    gpu::CompileRequest r;
    const std::string source = "#version 450\n"
               "layout(location = 0) out vec4 FragColor;\n"
               "struct Pair { vec4 a; vec4 b; };\n"
               "layout(std140, set = 0, binding = 0) uniform UBO { " + members + " } global;\n"
               "vec4 twice(vec4 v) { return v * 2.0; }\n"
               "void main() { " + body + " }\n";
    r.source = source;
    r.source_name = "pass.slang";
    r.entry = "main";
    r.profile = "ps_5_0";
    r.language = gpu::ShaderLanguage::glsl;
    r.keep_names = true;
    return gpu::compile_hlsl(r);
}

TEST(UniformBlock, MembersAreLiveWhereTheCodeReadsThem) {
    const std::string members = "mat4 MVP; vec4 Used; float Dead; mat3 Tint; Pair P; vec4 Later[4]; float Gated;";
    struct Case {
        const char* what;
        std::string body;
        std::vector<std::string> live;
    };
    const Case cases[] = {
        {"a member read, the rest not", "FragColor = global.Used;", {"Used"}},
        {"through a function and a nested member", "FragColor = twice(global.P.b);", {"P"}},
        {"an array element by a constant and a variable index",
         "int k = int(gl_FragCoord.x) & 3; FragColor = global.Later[1] + global.Later[k];", {"Later"}},
        {"a read folded away (a constant condition)", "FragColor = false ? vec4(global.Gated) : vec4(1.0);", {}},
        {"a matrix", "FragColor = vec4(global.Tint * vec3(1.0), 1.0);", {"Tint"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Block b = reflect_block(fragment(members, c.body), 0);
        if (c.live.empty() && !b.present) continue;  // the compiler dropped the unread block whole
        ASSERT_TRUE(b.present);
        ASSERT_EQ(b.members.size(), 7u);
        for (const auto& [name, m] : b.members) {
            const bool expected = std::find(c.live.begin(), c.live.end(), name) != c.live.end();
            EXPECT_EQ(m.live, expected) << name;
        }
        // MVP 64, Used 16, Dead 4 (to 84), Tint 3 columns of 16 from 96,
        // P 32 from 144, Later 4 x 16 from 176, Gated 4 from 240.
        EXPECT_EQ(b.members.at("Tint").offset, 96u);
        EXPECT_EQ(b.members.at("Later").offset, 176u);
        EXPECT_EQ(b.members.at("Used").kind, Kind::vec4);
        EXPECT_EQ(b.bytes, 244u);
    }
    EXPECT_FALSE(reflect_block(fragment(members, "FragColor = global.Used;"), 1).present) << "no block at b1";
}

}  // namespace
}  // namespace qel::post::presets
