// The SPIR-V reader over shaderc's output: a compiled module reads as whole
// instructions that cover it word for word, with the decorations of its
// resources where the source placed them; bytes that are no module, and a
// module cut short or with a zero word count, read only the whole
// instructions before the damage.
#include "runtime/gpu/device/shaders/spirv_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "runtime/gpu/device/shaders/shader_compiler.h"

namespace qel::gpu::spirv {
namespace {

// A compute shader with a uniform block at set 0, binding 3 and a storage
// image at set 1, binding 2.
std::vector<std::uint32_t> compiled_module() {
    static const std::string text = R"glsl(#version 460
layout(local_size_x = 8) in;
layout(set = 0, binding = 3, std140) uniform Block { vec4 scale; };
layout(set = 1, binding = 2, rgba32f) uniform writeonly image2D target;
void main() { imageStore(target, ivec2(gl_GlobalInvocationID.xy), scale); }
)glsl";
    CompileRequest r;
    r.source = text;
    r.entry = "main";
    r.profile = "cs_6_0";
    r.language = ShaderLanguage::glsl;
    const ShaderCode code = compile_hlsl(r);
    return module_words(code.bytes);
}

std::vector<std::uint8_t> bytes_of(const std::vector<std::uint32_t>& words) {
    std::vector<std::uint8_t> bytes(words.size() * 4);
    std::memcpy(bytes.data(), words.data(), bytes.size());
    return bytes;
}

// (set, binding) of every variable decorated with both.
std::vector<std::pair<std::uint32_t, std::uint32_t>> placed(const Reader& module) {
    std::map<std::uint32_t, std::pair<int, int>> by_id;
    for (const Instruction& in : module) {
        if (in.op != op::kDecorate || in.count() < 4) continue;
        auto& p = by_id.try_emplace(in[1], -1, -1).first->second;
        if (in[2] == decoration::kDescriptorSet) p.first = int(in[3]);
        if (in[2] == decoration::kBinding) p.second = int(in[3]);
    }
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    for (const auto& [id, p] : by_id)
        if (p.first >= 0 && p.second >= 0) out.emplace_back(std::uint32_t(p.first), std::uint32_t(p.second));
    std::sort(out.begin(), out.end());
    return out;
}

TEST(SpirvReader, ACompiledModuleReadsAsWholeInstructionsWithItsResourcesPlaces) {
    const std::vector<std::uint32_t> words = compiled_module();
    ASSERT_GT(words.size(), kHeaderWords);
    const Reader module(words);
    EXPECT_TRUE(module.whole());
    std::size_t next = kHeaderWords, instructions = 0;
    for (const Instruction& in : module) {
        ASSERT_EQ(in.at, next) << "instructions follow each other";
        ASSERT_GE(in.count(), 1u);
        EXPECT_EQ(in.op, words[in.at] & 0xFFFFu);
        EXPECT_EQ(in.count(), words[in.at] >> 16);
        next += in.count();
        ++instructions;
    }
    EXPECT_EQ(next, words.size()) << "the instructions cover the module";
    EXPECT_GT(instructions, 10u);
    EXPECT_EQ((*module.begin()).op, op::kCapability);
    EXPECT_EQ(placed(module), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 3}, {1, 2}}));
}

TEST(SpirvReader, BytesThatAreNoModuleHaveNoWordsAndNoInstructions) {
    const std::vector<std::uint8_t> whole = bytes_of(compiled_module());
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<std::uint8_t> wrong_magic = whole;
    wrong_magic[0] ^= 1;
    const Case cases[] = {
        {"empty", {}},
        {"shorter than the header", std::vector<std::uint8_t>(whole.begin(), whole.begin() + 16)},
        {"a partial word", std::vector<std::uint8_t>(whole.begin(), whole.end() - 1)},
        {"another first word", wrong_magic},
    };
    for (const Case& c : cases) EXPECT_TRUE(module_words(c.bytes).empty()) << c.name;
    EXPECT_EQ(module_words(whole).size() * 4, whole.size());
    // Words that do not start as a module read as no instructions.
    std::vector<std::uint32_t> words(wrong_magic.size() / 4);
    std::memcpy(words.data(), wrong_magic.data(), wrong_magic.size());
    const Reader reader(words);
    EXPECT_FALSE(reader.whole());
    EXPECT_TRUE(reader.begin() == reader.end());
}

TEST(SpirvReader, ADamagedModuleReadsOnlyTheWholeInstructionsBeforeTheDamage) {
    const std::vector<std::uint32_t> words = compiled_module();
    std::vector<std::size_t> starts;
    for (const Instruction& in : Reader(words)) starts.push_back(in.at);
    ASSERT_GT(starts.size(), 4u);
    // Damage at the start of the fourth instruction from the end.
    const std::size_t damaged = starts[starts.size() - 4];
    struct Case {
        const char* name;
        std::vector<std::uint32_t> words;
    };
    std::vector<std::uint32_t> cut(words.begin(), words.begin() + std::ptrdiff_t(damaged + 1));
    std::vector<std::uint32_t> zero = words;
    zero[damaged] &= 0xFFFFu;  // a word count of zero
    std::vector<std::uint32_t> long_count = words;
    long_count[damaged] = (std::uint32_t(words.size()) << 16) | (words[damaged] & 0xFFFFu);
    for (const Case& c : {Case{"cut inside an instruction", cut}, Case{"a zero word count", zero},
                          Case{"a count past the end", long_count}}) {
        const Reader reader(c.words);
        EXPECT_FALSE(reader.whole()) << c.name;
        std::size_t last_end = 0, read = 0;
        for (const Instruction& in : reader) {
            last_end = in.at + in.count();
            ++read;
        }
        EXPECT_EQ(read, starts.size() - 4) << c.name;
        EXPECT_EQ(last_end, damaged) << c.name;
    }
}

}  // namespace
}  // namespace qel::gpu::spirv
