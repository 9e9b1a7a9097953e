// The frame-buffer formats a preset's pass may declare with #pragma format:
// each is a table row, a first pass that writes four values in that format
// (fractions, numbers beyond 0..1 and beyond a half float's reach, whole
// numbers beyond the narrower formats' range, signed ones) and a second
// that reads them back through the sampler type of its numbers and shows
// which came back as written (within the format's precision; a missing
// channel reads as 0, alpha as 1). On lavapipe the output is read back; on
// the recording device the pass's texture and pipeline are made in the
// format. A device that lacks a format refuses it by its name, and so is a
// name no preset format defines, and a buffer of whole numbers where colour
// is needed (the last picture, smaller levels of an input).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/gpu/post/presets/own_runtime_fixture.h"
#include "tests/gpu/post/presets/slang_text.h"

namespace qel::post::presets {
namespace {

using test::sampler;
using test::slang;

// How the numbers of a format are written and read.
enum class Numbers { fraction, whole, signed_whole };

struct FormatCase {
    const char* name;
    gpu::Format format;
    int channels;
    Numbers numbers;
    const char* written;    // four numbers of the format's kind
    const char* tolerance;  // per channel, for fractions
};

// sRGB keeps 0.002 within 0.0004 where 8 bits of unorm cannot; the 10-bit
// form keeps 0.61 within 0.0008 where 8 bits cannot; 32-bit floats keep
// 262144.5 and -1000.0625, which half floats cannot.
const std::vector<FormatCase>& format_cases() {
    static const std::vector<FormatCase> cases = {
        {"R8_UNORM", gpu::Format::r8_unorm, 1, Numbers::fraction, "0.3, 0.61, 0.9, 0.2", "0.003, 0, 0, 0"},
        {"R8_UINT", gpu::Format::r8_uint, 1, Numbers::whole, "200, 37, 255, 1", ""},
        {"R8_SINT", gpu::Format::r8_sint, 1, Numbers::signed_whole, "-100, 127, -128, 5", ""},
        {"R8G8_UNORM", gpu::Format::r8g8_unorm, 2, Numbers::fraction, "0.3, 0.61, 0.9, 0.2", "0.003, 0.003, 0, 0"},
        {"R8G8_UINT", gpu::Format::r8g8_uint, 2, Numbers::whole, "200, 37, 255, 1", ""},
        {"R8G8_SINT", gpu::Format::r8g8_sint, 2, Numbers::signed_whole, "-100, 127, -128, 5", ""},
        {"R8G8B8A8_UNORM", gpu::Format::r8g8b8a8_unorm, 4, Numbers::fraction, "0.3, 0.61, 0.9, 0.2", "0.003"},
        {"R8G8B8A8_UINT", gpu::Format::r8g8b8a8_uint, 4, Numbers::whole, "200, 37, 255, 1", ""},
        {"R8G8B8A8_SINT", gpu::Format::r8g8b8a8_sint, 4, Numbers::signed_whole, "-100, 127, -128, 5", ""},
        {"R8G8B8A8_SRGB", gpu::Format::r8g8b8a8_unorm_srgb, 4, Numbers::fraction, "0.002, 0.5, 0.9, 0.2",
         "0.0004, 0.006, 0.006, 0.003"},
        {"A2B10G10R10_UNORM_PACK32", gpu::Format::r10g10b10a2_unorm, 4, Numbers::fraction,
         "0.3, 0.61, 0.9, 0.3333333", "0.0008, 0.0008, 0.0008, 0.01"},
        {"A2B10G10R10_UINT_PACK32", gpu::Format::r10g10b10a2_uint, 4, Numbers::whole, "1023, 513, 7, 3", ""},
        {"R16_UINT", gpu::Format::r16_uint, 1, Numbers::whole, "40000, 513, 7, 3", ""},
        {"R16_SINT", gpu::Format::r16_sint, 1, Numbers::signed_whole, "-30000, 32767, -1, 300", ""},
        {"R16_SFLOAT", gpu::Format::r16_float, 1, Numbers::fraction, "1000.5, -2.25, 0.375, 3.0", "0.001, 0, 0, 0"},
        {"R16G16_UINT", gpu::Format::r16g16_uint, 2, Numbers::whole, "40000, 65535, 7, 3", ""},
        {"R16G16_SINT", gpu::Format::r16g16_sint, 2, Numbers::signed_whole, "-30000, 32767, -1, 300", ""},
        {"R16G16_SFLOAT", gpu::Format::r16g16_float, 2, Numbers::fraction, "1000.5, -2.25, 0.375, 3.0",
         "0.001, 0.001, 0, 0"},
        {"R16G16B16A16_UINT", gpu::Format::r16g16b16a16_uint, 4, Numbers::whole, "40000, 65535, 7, 300", ""},
        {"R16G16B16A16_SINT", gpu::Format::r16g16b16a16_sint, 4, Numbers::signed_whole, "-30000, 32767, -1, 300", ""},
        {"R16G16B16A16_SFLOAT", gpu::Format::r16g16b16a16_float, 4, Numbers::fraction, "1000.5, -2.25, 0.375, 3.0",
         "0.001"},
        {"R32_UINT", gpu::Format::r32_uint, 1, Numbers::whole, "3000000000, 70000, 7, 3", ""},
        {"R32_SINT", gpu::Format::r32_sint, 1, Numbers::signed_whole, "-2000000000, 2000000000, -70000, 7", ""},
        {"R32_SFLOAT", gpu::Format::r32_float, 1, Numbers::fraction, "262144.5, -1000.0625, 0.1, 3.0", "0.01, 0, 0, 0"},
        {"R32G32_UINT", gpu::Format::r32g32_uint, 2, Numbers::whole, "3000000000, 70000, 7, 3", ""},
        {"R32G32_SINT", gpu::Format::r32g32_sint, 2, Numbers::signed_whole, "-2000000000, 2000000000, -70000, 7", ""},
        {"R32G32_SFLOAT", gpu::Format::r32g32_float, 2, Numbers::fraction, "262144.5, -1000.0625, 0.1, 3.0",
         "0.01, 0.01, 0, 0"},
        {"R32G32B32A32_UINT", gpu::Format::r32g32b32a32_uint, 4, Numbers::whole, "3000000000, 70000, 7, 3", ""},
        {"R32G32B32A32_SINT", gpu::Format::r32g32b32a32_sint, 4, Numbers::signed_whole,
         "-2000000000, 2000000000, -70000, 7", ""},
        {"R32G32B32A32_SFLOAT", gpu::Format::r32g32b32a32_float, 4, Numbers::fraction, "262144.5, -1000.0625, 0.1, 3.0",
         "0.01"},
    };
    return cases;
}

const char* vector_type(Numbers n) { return n == Numbers::whole ? "uvec4" : n == Numbers::signed_whole ? "ivec4" : "vec4"; }

// The values read back: those written for the format's channels, 0 for
// the missing colour channels and 1 for a missing alpha.
std::string expected(const FormatCase& c) {
    std::vector<std::string> v;
    std::string s = c.written;
    for (std::size_t at = 0;;) {
        const std::size_t comma = s.find(',', at);
        v.push_back(s.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    const bool whole = c.numbers == Numbers::whole;
    for (int k = c.channels; k < 4; ++k) v[std::size_t(k)] = k == 3 ? (whole ? "1u" : "1") : (whole ? "0u" : "0");
    std::string out = std::string(vector_type(c.numbers)) + "(";
    for (std::size_t k = 0; k < 4; ++k) {
        std::string n = v[k];
        if (whole && n.back() != 'u') n += "u";
        out += (k ? "," : "") + n;
    }
    return out + ")";
}

// The pass that writes the case's values in its format.
std::string writer(const FormatCase& c) {
    std::string values = c.written;
    std::string type = vector_type(c.numbers);
    if (c.numbers == Numbers::whole) {
        // Unsigned literals.
        std::string u;
        for (char ch : values) u += ch == ',' ? std::string("u,") : std::string(1, ch);
        values = u + "u";
    }
    return "#version 450\n#pragma format " + std::string(c.name) +
           "\nlayout(std140, set = 0, binding = 0) uniform UBO { mat4 MVP; } global;\n"
           "#pragma stage vertex\n"
           "layout(location = 0) in vec4 Position;\n"
           "void main() { gl_Position = global.MVP * Position; }\n"
           "#pragma stage fragment\n"
           "layout(location = 0) out " + type + " FragColor;\n"
           "void main() { FragColor = " + type + "(" + values + "); }\n";
}

// The pass that reads them through the sampler of their kind and shows
// each channel that came back as written as 1.0, any other as 0.0.
std::string reader(const FormatCase& c) {
    const char* sampler_type = c.numbers == Numbers::whole ? "usampler2D" : c.numbers == Numbers::signed_whole ? "isampler2D" : "sampler2D";
    const std::string got = std::string(vector_type(c.numbers)) + " got = texelFetch(Source, ivec2(0), 0);";
    const std::string same = c.numbers == Numbers::fraction
                                 ? "vec4(lessThanEqual(abs(got - " + expected(c) + "), vec4(" + c.tolerance + ")))"
                                 : "vec4(equal(got, " + expected(c) + "))";
    return slang("", "layout(set = 0, binding = 2) uniform " + std::string(sampler_type) + " Source;\n",
                 got + " FragColor = " + same + ";");
}

fs::path write_case(const fs::path& dir, const FormatCase& c) {
    return write_passes(dir, {writer(c), reader(c)}, "filter_linear0 = true\nfilter_linear1 = true\n");
}

TEST_F(OwnRuntimeVulkan, EveryFrameBufferFormatKeepsWhatItsPassWrote) {
    const fs::path dir = test::test_folder("own_formats");
    chain->settings().fit_mode = 1;
    make_source(rgba(1, 2, 3));
    for (const FormatCase& c : format_cases()) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(device->supports_render_target(c.format)) << "lavapipe draws into every one";
        std::string error;
        ASSERT_TRUE(chain->set_preset(write_case(dir, c).string(), &error)) << error;
        const std::uint32_t t = frame();
        EXPECT_EQ(t, 0xFFFFFFFFu) << std::hex << t << " (a channel of 00 did not come back)\n"
                                  << chain->stats().frame_error;
    }
    fs::remove_all(dir);
}

TEST(OwnRuntimeRecording, EveryFrameBufferFormatIsMadeAndDrawnInItself) {
    const fs::path dir = test::test_folder("own_recorded_formats");
    for (const FormatCase& c : format_cases()) {
        SCOPED_TRACE(c.name);
        RecordedChain r;
        std::string error;
        ASSERT_TRUE(r.chain->set_preset(write_case(dir, c).string(), &error)) << error;
        EXPECT_EQ(r.frame("draw"), 4u) << r.chain->stats().frame_error;  // the input copy, the passes, the final draw
        int textures = 0, pipelines = 0;
        for (const gpu::RecordedCall& call : r.device.calls()) {
            if (call.op == "create_texture" &&
                r.device.texture_desc(gpu::Resource{std::uint32_t(call.args[0])}).name == "preset pass output") {
                ++textures;
                EXPECT_EQ(r.device.texture_desc(gpu::Resource{std::uint32_t(call.args[0])}).format, c.format);
            }
            if (call.op == "create_pipeline" && call.args[2] == std::uint64_t(c.format)) ++pipelines;
        }
        EXPECT_EQ(textures, 1);
        EXPECT_GE(pipelines, 1) << "the first pass's pipeline draws in the format";
    }
    fs::remove_all(dir);
}

// What the chain refuses, by the pass's line and the format's name.
TEST(OwnRuntimeRecording, AFrameBufferFormatThatCannotBeDrawnIsRefusedByName) {
    const fs::path dir = test::test_folder("own_format_refusals");
    const std::string copy = slang("", sampler("Source", 2), "FragColor = texture(Source, vTexCoord);");
    const std::string halves = slang("", sampler("Source", 2), "FragColor = texture(Source, vTexCoord);",
                                     "#pragma format R16_SFLOAT\n");
    const std::string counts = "#version 450\n#pragma format R8_UINT\n"
                               "layout(std140, set = 0, binding = 0) uniform UBO { mat4 MVP; } global;\n"
                               "#pragma stage vertex\nlayout(location = 0) in vec4 Position;\n"
                               "void main() { gl_Position = global.MVP * Position; }\n"
                               "#pragma stage fragment\nlayout(location = 0) out uvec4 FragColor;\n"
                               "void main() { FragColor = uvec4(7u); }\n";
    struct Case {
        const char* what;
        std::vector<std::string> shaders;
        const char* lines;
        bool lacks_half_floats;
        const char* said;
    };
    const Case cases[] = {
        {"a format the device lacks", {halves, copy}, "", true,
         "look.slangp line 2: the frame-buffer format R16_SFLOAT is not one recording device can draw into"},
        {"a name no preset format defines", {slang("", "", "FragColor = vec4(1.0);", "#pragma format R5G6B5_UNORM_PACK16\n"), copy}, "",
         false, "look.slangp line 2: the frame-buffer format R5G6B5_UNORM_PACK16 is unknown"},
        {"whole numbers as the last picture", {copy, counts}, "", false,
         "look.slangp line 3: the frame-buffer format R8_UINT holds whole numbers, which the output cannot show"},
        {"whole numbers scaled over the output", {copy, counts}, "scale_type1 = absolute\nscale1 = 16\n", false,
         "look.slangp line 3: the frame-buffer format R8_UINT holds whole numbers, which the output cannot show"},
        {"whole numbers made into smaller levels", {counts, copy}, "mipmap_input1 = true\n", false,
         "look.slangp line 2: the frame-buffer format R8_UINT holds whole numbers, of which the next pass's "
         "mipmap_input can make no smaller levels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordedChain r;
        if (c.lacks_half_floats) r.device.refuse_render_target(gpu::Format::r16_float);
        std::string error;
        EXPECT_FALSE(r.chain->set_preset(write_passes(dir, c.shaders, c.lines).string(), &error));
        EXPECT_NE(error.find(c.said), std::string::npos) << error;
        EXPECT_EQ(r.frame("draw"), 2u) << "the native picture: the input copy and the final draw";
    }
    // The last pass drawn into the output does not need its own format.
    RecordedChain r;
    r.device.refuse_render_target(gpu::Format::r16_float);
    std::string error;
    EXPECT_TRUE(r.chain->set_preset(write_passes(dir, {copy, halves}, "").string(), &error)) << error;
    fs::remove_all(dir);
}

}  // namespace
}  // namespace qel::post::presets
