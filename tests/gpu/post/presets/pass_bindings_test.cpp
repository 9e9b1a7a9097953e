// Compiled preset stages on the passes' layout: the combined samplers a
// stage reads are found by the names the code gives them (also where a
// macro names them, a precision word stands before the type or a function
// takes them), and each is split into a texture at tK and a sampler at sK
// that every use samples as a pair; the placed code is valid SPIR-V for
// Vulkan. Resources no pass binds are refused by their names.
#include "runtime/gpu/post/presets/pass_bindings.h"

#include <gtest/gtest.h>
#include <spirv-tools/libspirv.hpp>

#include <map>

#include "runtime/gpu/device/shaders/shader_compiler.h"
#include "runtime/gpu/device/shaders/spirv_reader.h"
#include "runtime/gpu/post/presets/preset_file.h"
#include "tests/gpu/post/presets/slang_text.h"

namespace qel::post::presets {
namespace {

gpu::ShaderCode fragment(const std::string& declarations, const std::string& body) {
    gpu::CompileRequest r;
    const std::string source = "#version 450\n"
                               "layout(location = 0) in vec2 vTexCoord;\n"
                               "layout(location = 0) out vec4 FragColor;\n" +
                               declarations + "void main() { " + body + " }\n";
    r.source = source;
    r.source_name = "pass.slang";
    r.entry = "main";
    r.profile = "ps_5_0";
    r.language = gpu::ShaderLanguage::glsl;
    r.keep_names = true;
    return gpu::compile_hlsl(r);
}

// The layout of a pass reading `count` textures.
std::vector<gpu::RegisterBinding> layout_of(std::uint32_t count) {
    using K = gpu::RootParameter::Kind;
    gpu::RootSignatureDesc d;
    d.parameters.push_back({K::constants, 0, 4, gpu::Visibility::all});
    d.parameters.push_back({K::constants, 1, 4, gpu::Visibility::all});
    d.parameters.push_back({K::table, 0, count, gpu::Visibility::all});
    for (std::uint32_t k = 0; k < count; ++k) d.samplers.push_back({k, gpu::Filter::linear});
    return gpu::binding_layout(d);
}

// Every UniformConstant variable's (set, binding) and the type it points to.
struct Placed {
    std::uint32_t set = 99, binding = 99;
    std::uint32_t pointee_op = 0;
};
std::vector<Placed> resources(const gpu::ShaderCode& code) {
    const std::vector<std::uint32_t> words = gpu::spirv::module_words(code.bytes);
    std::map<std::uint32_t, std::uint32_t> set, binding, pointee, op_of;
    std::vector<std::uint32_t> vars;
    for (const gpu::spirv::Instruction in : gpu::spirv::Reader(words)) {
        if (in.op == gpu::spirv::op::kDecorate && in[2] == gpu::spirv::decoration::kDescriptorSet) set[in[1]] = in[3];
        if (in.op == gpu::spirv::op::kDecorate && in[2] == gpu::spirv::decoration::kBinding) binding[in[1]] = in[3];
        if (in.op >= 19 && in.op <= 39) op_of[in[1]] = in.op;
        if (in.op == gpu::spirv::op::kTypePointer) pointee[in[1]] = in[3];
        if (in.op == gpu::spirv::op::kVariable && in[3] == 0) {
            vars.push_back(in[2]);
            pointee[in[2]] = pointee[in[1]];
        }
    }
    std::vector<Placed> out;
    for (std::uint32_t v : vars) out.push_back({set[v], binding[v], op_of[pointee[v]]});
    return out;
}

bool valid(const gpu::ShaderCode& code, std::string& messages) {
    spvtools::SpirvTools tools(SPV_ENV_VULKAN_1_3);
    tools.SetMessageConsumer([&](spv_message_level_t, const char*, const spv_position_t&, const char* m) {
        messages += m;
        messages += '\n';
    });
    const std::vector<std::uint32_t> words = gpu::spirv::module_words(code.bytes);
    return tools.Validate(words);
}

// A body that samples both samplers on source lines 1 to 400.
std::string swept_lines() {
    std::string body = "vec4 sum = vec4(0.0);\n";
    for (int line = 1; line <= 400; ++line)
        body += "#line " + std::to_string(line) + "\nsum += texture(" + (line % 2 ? "Source" : "Original") +
                ", vTexCoord + vec2(" + std::to_string(line) + ".0 / 512.0));\n";
    return body + "FragColor = sum;";
}

TEST(PassBindings, CombinedSamplersAreFoundByNameAndSplitAtEveryUse) {
    struct Case {
        const char* what;
        std::string declarations, body;
        std::vector<std::string> samplers;
    };
    const std::string two = "layout(set = 0, binding = 2) uniform sampler2D Source;\n"
                            "layout(set = 0, binding = 3) uniform sampler2D Original;\n";
    const Case cases[] = {
        {"passed to a function", two + "vec4 tap(sampler2D s, vec2 uv) { return texture(s, uv) + textureLod(s, uv, 0.0); }\n",
         "FragColor = tap(Source, vTexCoord) * tap(Original, vTexCoord);", {"Source", "Original"}},
        {"named through a macro", "#define PASS_IN nnediPass0\nlayout(set = 0, binding = 4) uniform sampler2D PASS_IN;\n",
         "FragColor = texture(PASS_IN, vTexCoord);", {"nnediPass0"}},
        {"after a precision word", "precision mediump float;\nlayout(set = 0, binding = 2) uniform mediump sampler2D Source;\n",
         "FragColor = texture(Source, vTexCoord);", {"Source"}},
        {"read in branches, sized and fetched", two,
         "vec2 s = vec2(textureSize(Source, 0));"
         " if (vTexCoord.x > 0.5) FragColor = texelFetch(Source, ivec2(s) / 2, 0);"
         " else FragColor = textureGather(Original, vTexCoord, 1) + texture(Source, vTexCoord);",
         {"Source", "Original"}},
        {"declared and unread", two, "FragColor = texture(Original, vTexCoord);", {"Original"}},
        // The code's line marks carry every small number as a literal, so
        // they also hold the ids of the loads the split removes.
        {"under line marks of every number", two, swept_lines(), {"Source", "Original"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const gpu::ShaderCode code = fragment(c.declarations, c.body);
        const std::vector<std::string> names = stage_samplers(code);
        EXPECT_EQ(names, c.samplers);
        // Registers in another order than the module's: each name keeps its own.
        std::vector<std::string> registers(names.rbegin(), names.rend());
        registers.insert(registers.begin(), "Unrelated");
        const gpu::ShaderCode placed = place_samplers(code, registers, layout_of(std::uint32_t(registers.size())));
        std::string messages;
        EXPECT_TRUE(valid(placed, messages)) << messages;
        const std::vector<Placed> got = resources(placed);
        ASSERT_EQ(got.size(), 2 * names.size());
        for (std::size_t k = 0; k < names.size(); ++k) {
            const std::uint32_t reg = std::uint32_t(registers.size() - 1 - k);
            EXPECT_EQ(got[2 * k].set, gpu::kResourceSet) << names[k];
            EXPECT_EQ(got[2 * k].binding, reg) << names[k];
            EXPECT_EQ(got[2 * k].pointee_op, 25u) << "a texture (OpTypeImage)";
            EXPECT_EQ(got[2 * k + 1].set, gpu::kSamplerSet) << names[k];
            EXPECT_EQ(got[2 * k + 1].binding, reg) << names[k];
            EXPECT_EQ(got[2 * k + 1].pointee_op, 26u) << "a sampler (OpTypeSampler)";
        }
    }
}

TEST(PassBindings, ResourcesNoPassBindsAreRefusedByName) {
    using Case = test::UnboundResource;
    std::vector<Case> cases = test::unbound_resources();
    cases.push_back({"layout(std140, set = 0, binding = 5) uniform Extra { vec4 tint; } extra;\n", "FragColor = extra.tint;",
                     "the uniform block extra where this runtime cannot place it"});
    cases.push_back({"layout(push_constant) uniform Push { vec4 tint; } push;\n", "FragColor = push.tint;",
                     "the shader's push block push could not be placed"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        try {
            stage_samplers(fragment(c.declarations, c.body));
            ADD_FAILURE() << "taken";
        } catch (const PresetError& e) {
            EXPECT_NE(std::string(e.what()).find(c.said), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace qel::post::presets
