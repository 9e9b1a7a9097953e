// The program's own preset runtime under the post chain: a preset of two
// passes (the first at half the input's size under an alias, scaling the
// picture by a parameter; the second reading the first by its alias and the
// original picture, with the sizes and frame count of the uniform blocks)
// drawn on lavapipe and read back, the parameter's preset value and a change
// of it through the chain; then what presets read besides: the original's
// earlier frames, the passes' outputs of the frame before (by index and by
// alias), look-up textures with their filter, wrap mode and mipmaps, sRGB
// frame buffers, mipmapped inputs, a last pass drawn at its own size and
// scaled over the output, the frame's counters, and the colour space a
// preset declares; each also recorded on the recording device. Presets as
// the shared collections write them (comments, separator parameters, values
// for parameters no shader declares, feedback_pass, baseline and progressive
// JPEG look-up textures, uniform members no code reads, typos in numbers
// and unclosed quotes, samplers passed to functions or named by macros or
// after a precision word, members declared together, push blocks with
// std140) draw on both; a pass reads what the output is (its colour space,
// paper white and peak) on an SDR output and on HDR ones.
// The compiled shaders are kept in the cache and a damaged entry is
// compiled again; what the runtime cannot run or bind is refused with its
// line while the native picture goes on.
#include "runtime/gpu/post/presets/preset_runtime.h"

#include <gtest/gtest.h>

#include <png.h>

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/gpu/post/presets/preset_chain.h"
#include "runtime/gpu/post/post_chain.h"
#include "tests/gpu/post/chain_fixture.h"
#include "tests/gpu/post/presets/jpeg_files.h"
#include "tests/gpu/post/presets/own_runtime_fixture.h"
#include "tests/gpu/post/presets/picture_files.h"
#include "tests/gpu/post/presets/slang_text.h"
#include "tests/gpu/post/vulkan_chain_fixture.h"
#include "tests/scene/texture_packs/pack_fixture.h"

namespace qel::post::presets {
namespace {

namespace fs = std::filesystem;
using test::sampler;
using test::slang;

const std::string kFirstPass = slang("vec4 OutputSize;", sampler("Source", 2),
                                     "FragColor = vec4(texture(Source, vTexCoord).rgb * params.gain, 1.0);",
                                     "#pragma parameter gain \"Gain of the first pass\" 1.0 0.0 2.0 0.1\n"
                                     "layout(push_constant) uniform Push { vec4 SourceSize; float gain; } params;\n");

// Red from the first pass (by its alias); green from the original picture
// where the first pass's size is half the original's; blue 64 a frame.
const std::string kSecondPass = slang(
    "vec4 FirstSize; uint FrameCount;", sampler("First", 2) + sampler("Original", 3),
    "bool half_size = global.FirstSize.x == 128.0 && global.FirstSize.w == 1.0 / 96.0;"
    " FragColor = vec4(texture(First, vTexCoord).r, half_size ? texture(Original, vTexCoord).g : 0.0,"
    " float(global.FrameCount) * 64.0 / 255.0, 1.0);");

fs::path write_preset(const fs::path& dir, const std::string& extra = "") {
    test::write_file(dir / "shaders" / "first.slang", kFirstPass);
    test::write_file(dir / "shaders" / "second.slang", kSecondPass);
    return test::write_file(dir / "look.slangp",
                            "shaders = 2\n"
                            "shader0 = shaders/first.slang\n"
                            "alias0 = First\n"
                            "scale_type0 = source\n"
                            "scale0 = 0.5\n"
                            "shader1 = shaders/second.slang\n"
                            "gain = 0.5\n" +
                                extra);
}

TEST_F(OwnRuntimeVulkan, ATwoPassPresetDrawsWhatItsPassesSay) {
    EXPECT_TRUE(chain->shader_runtime_available());
    const fs::path dir = test::test_folder("own_runtime");
    std::string error;
    ASSERT_TRUE(chain->set_preset(write_preset(dir).string(), &error)) << error;
    ASSERT_EQ(chain->parameters().size(), 1u);
    EXPECT_FLOAT_EQ(chain->parameters()[0].preset_value, 0.5f) << "the preset's own value";
    chain->settings().fit_mode = 1;
    make_source(0xFF30A0C8u);  // R 0xC8, G 0xA0, B 0x30
    std::uint32_t t = frame();
    EXPECT_NEAR(channel(t, 0), 0xC8 / 2, 3) << std::hex << t;  // the first pass's gain of 0.5
    EXPECT_NEAR(channel(t, 1), 0xA0, 3) << std::hex << t;      // the original, with the first pass half its size
    EXPECT_NEAR(channel(t, 2), 0, 2) << std::hex << t;         // frame 0
    chain->set_parameter("gain", 1.5f);
    t = frame();
    EXPECT_NEAR(channel(t, 0), 255, 3) << std::hex << t;  // 0xC8 * 1.5, saturated
    EXPECT_NEAR(channel(t, 2), 64, 2) << "the second frame's count";
    fs::remove_all(dir);
}

TEST_F(OwnRuntimeVulkan, WhatItCannotRunIsRefusedWithItsLineAndThePictureStaysNative) {
    const fs::path dir = test::test_folder("own_refusals");
    struct Case {
        const char* extra;
        const char* said;
    };
    const Case cases[] = {
        {"alias0 = Other\n", "look.slangp line 6: the shader reads First, which this runtime does not provide"},
        {"textures = Lut\nLut = missing.png\n", "look.slangp line 9: the texture "},
        {"wrap_mode0 = sideways\n", "look.slangp line 8: unknown wrap mode \"sideways\""},
        {"gain = nan\n", "look.slangp line 8: \"nan\" is not a finite number"},
        {"gain = half\n", "look.slangp line 8: the parameter gain's value \"half\" is not a number"},
    };
    make_source(0xFF30A0C8u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extra);
        std::string error;
        EXPECT_FALSE(chain->set_preset(write_preset(dir, c.extra).string(), &error));
        EXPECT_NE(error.find(c.said), std::string::npos) << error;
    }
    EXPECT_EQ(chain->preset_path(), "");
    chain->settings().fit_mode = 1;
    const std::uint32_t t = frame();  // the native pipeline's picture
    EXPECT_NEAR(channel(t, 0), 0xC8, 3) << std::hex << t;
    EXPECT_NEAR(channel(t, 1), 0xA0, 3) << std::hex << t;
    fs::remove_all(dir);
}

// A w x h RGBA picture as a PNG file.
void write_png(const fs::path& path, std::uint32_t w, std::uint32_t h, const std::vector<std::uint32_t>& texels) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = w;
    image.height = h;
    image.format = PNG_FORMAT_RGBA;
    ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, texels.data(), 0, nullptr)) << image.message;
}


// The format as the shared collections write it, a preset of one pass per
// case over the picture (200, 100, 50): what the centre of the output shows
// on lavapipe, and the draws a frame records (the input copy, the pass, a
// copy of a pass kept for the next frame, the native draw).
struct WildCase {
    const char* what;
    std::string shader, lines;
    int rgb[3];
    int tolerance;
    std::size_t draws;
};

// The picture with red and blue swapped, unlike the native picture.
const std::string kSwap = slang("", sampler("Source", 2), "FragColor = texture(Source, vTexCoord).bgra;");

std::vector<WildCase> wild_cases() {
    return {
        {"a comment after a parameter's values, a separator named with -",
         slang("", sampler("Source", 2), "FragColor = vec4(texture(Source, vTexCoord).rgb * params.gain + params.lift, 1.0);",
               "#pragma parameter gain \"Gain\" 0.5 0.0 1.0 0.05 // half by default\n"
               "#pragma parameter look-title \"--- Look ---\" 0 0 0 0\n"
               "#pragma parameter lift \"Lift\" 0.0 0.0 1.0 0.1 /* none */\n"
               "layout(push_constant) uniform Push { float gain; float lift; } params;\n"),
         "lift = 0.2\n", {151, 101, 76}, 3, 3},
        {"values for parameters no shader declares", kSwap, "mask_type = 2\nhalation_strength = 0.1\n", {50, 100, 200}, 3, 3},
        {"block comments in the preset", kSwap, "/* two passes once:\nshaders = 2\n*/ filter_linear0 = false /* nearest */\n",
         {50, 100, 200}, 3, 3},
        {"feedback_pass",
         slang("", sampler("PassFeedback0", 2),
               "FragColor = vec4(texture(PassFeedback0, vTexCoord).r + 0.25, 0.0, 0.0, 1.0);"),
         "feedback_pass = 0\n", {64, 0, 0}, 3, 4},
        {"a JPEG look-up texture",
         slang("vec4 LutSize;", sampler("Lut", 2),
               "FragColor = vec4(global.LutSize.x == 8.0 ? texture(Lut, vec2(0.5)).rgb : vec3(0.0), 1.0);"),
         "textures = Lut\nLut = lut.jpg\n", {30, 160, 220}, 8, 3},
        {"a progressive JPEG look-up texture",
         slang("vec4 LutSize;", sampler("Lut", 2),
               "FragColor = vec4(global.LutSize.x == 8.0 ? texture(Lut, vec2(0.5)).rgb : vec3(0.0), 1.0);"),
         "textures = Lut\nLut = progressive.jpg\n", {30, 160, 220}, 8, 3},
        {"a parameter line with a typo in its step, a look-up texture's name with an unclosed quote",
         slang("", sampler("Source", 2) + sampler("Lut", 3),
               "FragColor = vec4(texture(Source, vTexCoord).rgb * params.gain + texture(Lut, vec2(0.5)).rgb * 0.0, 1.0);",
               "#pragma parameter gain \"Gain\" 0.5 0.0 1.0 0.0.001\n"
               "layout(push_constant) uniform Push { float gain; } params;\n"),
         "textures = Lut\nLut = \"progressive.jpg\n", {100, 50, 25}, 3, 3},
        {"a run-length TGA look-up texture stored bottom row first",
         slang("", sampler("Lut", 2), "FragColor = vec4(texture(Lut, vec2(0.25, 0.25)).rgb, 1.0);"),
         "textures = Lut\nLut = lut.tga\n", {30, 160, 220}, 3, 3},
        {"a sampler passed to a function",
         slang("", sampler("Source", 2) + sampler("Original", 3) +
                       "vec4 tap(sampler2D s, vec2 uv) { return texture(s, uv); }\n",
               "FragColor = vec4(tap(Source, vTexCoord).r, tap(Original, vTexCoord).g, 0.0, 1.0);"),
         "", {200, 100, 0}, 3, 3},
        {"block members declared together",
         slang("vec4 OutputSize, FinalViewportSize;", "",
               "FragColor = vec4(params.ga, params.gb, params.SourceSize.x == 256.0 &&"
               " global.OutputSize.xy == vec2(320.0, 240.0) && global.FinalViewportSize.x == 320.0 ? 1.0 : 0.0, 1.0);",
               "#pragma parameter ga \"A\" 0.25 0 1 0.05\n#pragma parameter gb \"B\" 0.5 0 1 0.05\n"
               "layout(push_constant) uniform Push { float ga, gb; // a ; in a comment\n vec4 SourceSize; } params;\n"),
         "", {64, 128, 255}, 2, 3},
        {"a sampler named through a macro",
         slang("", "#define PASS_IN Original\n" + sampler("PASS_IN", 2), "FragColor = texture(PASS_IN, vTexCoord).bgra;"),
         "", {50, 100, 200}, 3, 3},
        {"push_constant with std140",
         slang("", sampler("Source", 2),
               "FragColor = vec4(texture(Source, vTexCoord).rg * params.gain, params.SourceSize.y == 192.0 ? 1.0 : 0.0, 1.0);",
               "#pragma parameter gain \"Gain\" 0.5 0 1 0.05\n"
               "layout(push_constant, std140) uniform Push { vec4 SourceSize; float gain; } params;\n"),
         "", {100, 50, 255}, 3, 3},
        // Members declared and never read: no value is needed for them.
        {"a member a constant is #defined over",
         slang("float LUTBR;", "#define LUTBR 0.5\n" + sampler("Source", 2),
               "FragColor = vec4(texture(Source, vTexCoord).bgr * LUTBR * 2.0, 1.0);"),
         "", {50, 100, 200}, 3, 3},
        {"a member read only under an #ifdef that is off",
         slang("vec4 LUTSize; mat3 Tint;", sampler("Source", 2),
               "\n#ifdef USE_LUT\n FragColor = vec4(global.LUTSize.xyz, 1.0) * mat4(global.Tint);\n#else\n"
               " FragColor = texture(Source, vTexCoord).bgra;\n#endif\n"),
         "", {50, 100, 200}, 3, 3},
        {"a shared globals include naming a later pass's size and another pass's parameter",
         slang("", sampler("Source", 2), "FragColor = texture(Source, vTexCoord).bgra;",
               "layout(push_constant) uniform Push { vec4 SourceSize; vec4 PassOutputSize5; vec4 BloomSize;"
               " float bloom_strength; } params;\n"),
         "", {50, 100, 200}, 3, 3},
        {"a precision word before sampler2D",
         slang("", "precision mediump float;\nlayout(set = 0, binding = 2) uniform mediump sampler2D Source;\n",
               "FragColor = texture(Source, vTexCoord).bgra;"),
         "", {50, 100, 200}, 3, 3},
    };
}

// The look-up textures the cases read: 8 x 8 of (30, 160, 220) as a JPEG,
// and 2 x 2 with (30, 160, 220) at the top left only as a TGA.
void write_wild_files(const fs::path& dir) {
    namespace fx = textures::fixture;
    fx::write_bytes(dir / "lut.jpg", fx::jpeg_bytes(fx::flat(8, 8, 30, 160, 220), 8, 8));
    fx::write_bytes(dir / "progressive.jpg", test::jpeg_bytes(test::flat_texels(8, 8, 30, 160, 220), {true}));
    const test::Texels corner{2, 2, {30, 160, 220, 255, 0, 0, 0, 255, 250, 0, 0, 255, 250, 0, 0, 255}};
    const std::vector<std::uint8_t> tga = test::tga_bytes(corner, {24, true});
    std::ofstream(dir / "lut.tga", std::ios::binary).write(reinterpret_cast<const char*>(tga.data()), std::streamsize(tga.size()));
}

// Shaders that declare what no pass binds are refused with their pass's
// line before anything is drawn (no pipeline of an unbound resource reaches
// the device), and the native picture goes on.
TEST_F(OwnRuntimeVulkan, ResourcesNoPassBindsAreRefusedAndThePictureStaysNative) {
    const fs::path dir = test::test_folder("own_unbound");
    std::vector<test::UnboundResource> cases = test::unbound_resources();
    cases.push_back({sampler("Sensor", 3), "FragColor = texture(Sensor, vTexCoord);",
                     "the shader reads Sensor, which this runtime does not provide"});
    // A member the code reads and the runtime cannot fill.
    cases.push_back({"layout(push_constant) uniform Push { float LUTBR; float unread; } params;\n",
                     "FragColor = vec4(params.LUTBR);", "the shader reads LUTBR, which this runtime does not provide"});
    make_source(rgba(200, 100, 50));
    for (const test::UnboundResource& c : cases) {
        SCOPED_TRACE(c.said);
        std::string error;
        EXPECT_FALSE(chain->set_preset(write_passes(dir, {slang("", c.declarations, c.body)}, "").string(), &error));
        EXPECT_NE(error.find("look.slangp line 2: "), std::string::npos) << error;
        EXPECT_NE(error.find(c.said), std::string::npos) << error;
    }
    chain->settings().fit_mode = 1;
    const std::uint32_t t = frame();
    EXPECT_NEAR(channel(t, 0), 200, 3) << std::hex << t;
    EXPECT_NEAR(channel(t, 2), 50, 3) << std::hex << t;
    fs::remove_all(dir);
}

TEST_F(OwnRuntimeVulkan, PresetsAsTheCollectionsWriteThemDraw) {
    const fs::path dir = test::test_folder("own_wild");
    write_wild_files(dir);
    chain->settings().fit_mode = 1;
    make_source(rgba(200, 100, 50));
    for (const WildCase& c : wild_cases()) {
        SCOPED_TRACE(c.what);
        std::string error;
        ASSERT_TRUE(chain->set_preset(write_passes(dir, {c.shader}, c.lines).string(), &error)) << error;
        const std::uint32_t t = frame();
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(channel(t, k), c.rgb[k], c.tolerance) << std::hex << t;
    }
    fs::remove_all(dir);
}

// Red of the current picture, green of the one before (read as the
// original's history and as its feedback), blue of the one two before
// (black before there was one), where the sizes say the earlier pictures
// are the original's size.
TEST_F(OwnRuntimeVulkan, EarlierOriginalsAreReadFramesBack) {
    const fs::path dir = test::test_folder("own_history");
    const std::string shader = slang(
        "vec4 OriginalHistorySize2; vec4 OriginalSize;",
        sampler("Source", 2) + sampler("OriginalHistory1", 3) + sampler("OriginalHistory2", 4) +
            sampler("OriginalFeedback", 5),
        "bool sized = global.OriginalHistorySize2 == global.OriginalSize;"
        "float before = (texture(OriginalHistory1, vTexCoord).g + texture(OriginalFeedback, vTexCoord).g) * 0.5;"
        "FragColor = vec4(texture(Source, vTexCoord).r, before,"
        "                 sized ? texture(OriginalHistory2, vTexCoord).b : 1.0, 1.0);");
    std::string error;
    ASSERT_TRUE(chain->set_preset(write_passes(dir, {shader}, "").string(), &error)) << error;
    chain->settings().fit_mode = 1;
    const std::uint32_t pictures[] = {rgba(10, 20, 30), rgba(40, 50, 60), rgba(70, 80, 90), rgba(100, 110, 120)};
    const int expect[][3] = {{10, 0, 0}, {40, 20, 0}, {70, 50, 30}, {100, 80, 60}};
    for (int f = 0; f < 4; ++f) {
        SCOPED_TRACE(f);
        make_source(pictures[f]);
        const std::uint32_t t = frame();
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(channel(t, c), expect[f][c], 2) << std::hex << t;
    }
    // A new preset starts its history again.
    ASSERT_TRUE(chain->set_preset(write_passes(dir, {shader}, "").string(), &error)) << error;
    const std::uint32_t t = frame();
    EXPECT_NEAR(channel(t, 1), 0, 2) << std::hex << t;
    fs::remove_all(dir);
}

// The first pass adds 32 to its own output of the frame before (read by its
// alias); the second, the last, shows that and its own output of the frame
// before (by index), so it draws into a texture of its own first.
TEST_F(OwnRuntimeVulkan, PassesReadTheirOutputsOfTheFrameBefore) {
    const fs::path dir = test::test_folder("own_feedback");
    const std::string first = slang("", sampler("AccFeedback", 2),
                                    "FragColor = vec4(texture(AccFeedback, vTexCoord).r + 32.0 / 255.0, 0.0, 0.0, 1.0);");
    const std::string second = slang("", sampler("Acc", 2) + sampler("PassFeedback1", 3),
                                     "FragColor = vec4(texture(Acc, vTexCoord).r, texture(PassFeedback1, vTexCoord).r,"
                                     "                 0.0, 1.0);");
    std::string error;
    ASSERT_TRUE(chain->set_preset(write_passes(dir, {first, second}, "alias0 = Acc\n").string(), &error)) << error;
    chain->settings().fit_mode = 1;
    make_source(rgba(1, 2, 3));
    for (int f = 0; f < 3; ++f) {
        SCOPED_TRACE(f);
        const std::uint32_t t = frame();
        EXPECT_NEAR(channel(t, 0), 32 * (f + 1), 2) << std::hex << t;
        EXPECT_NEAR(channel(t, 1), 32 * f, 2) << std::hex << t;
    }
    // A changed parameter draws the same picture again: the outputs of the
    // frame before stay those of the picture before.
    chain->set_parameter("nothing", 1.0f);
    std::uint32_t t = frame(false);
    EXPECT_NEAR(channel(t, 0), 96, 2) << std::hex << t;
    EXPECT_NEAR(channel(t, 1), 64, 2) << std::hex << t;
    chain->reset_history();
    t = frame();
    EXPECT_NEAR(channel(t, 0), 32, 2) << "a cleared history starts from black: " << std::hex << t;
    fs::remove_all(dir);
}

// A 2 x 2 look-up texture (red 0, 100, 200, 40 by texel) read as its
// settings say; its size reaches the shader.
TEST_F(OwnRuntimeVulkan, LookUpTexturesAreReadWithTheirFilterWrapAndMipmaps) {
    const fs::path dir = test::test_folder("own_lut");
    write_png(dir / "lut.png", 2, 2, {rgba(0, 0, 0), rgba(100, 0, 0), rgba(200, 0, 0), rgba(40, 0, 0)});
    struct Case {
        const char* lines;
        const char* read;  // the fragment's red
        int red;
    };
    const Case cases[] = {
        {"", "texture(Lut, vec2(0.75, 0.25)).r", 100},
        {"Lut_linear = true\n", "texture(Lut, vec2(0.5, 0.5)).r", 85},  // the mean of the four
        {"Lut_wrap_mode = repeat\n", "texture(Lut, vec2(1.75, 0.75)).r", 40},
        {"Lut_wrap_mode = clamp_to_edge\n", "texture(Lut, vec2(-0.5, 0.75)).r", 200},
        {"Lut_mipmap = true\nLut_linear = true\n", "textureLod(Lut, vec2(0.5, 0.5), 1.0).r", 85},
    };
    chain->settings().fit_mode = 1;
    make_source(rgba(1, 2, 3));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        const std::string shader = slang("vec4 LutSize;", sampler("Lut", 2),
                                         std::string("FragColor = vec4(") + c.read +
                                             ", global.LutSize.x == 2.0 ? 1.0 : 0.0, 0.0, 1.0);");
        std::string error;
        ASSERT_TRUE(chain->set_preset(
            write_passes(dir, {shader}, std::string("textures = Lut\nLut = lut.png\n") + c.lines).string(), &error))
            << error;
        const std::uint32_t t = frame();
        EXPECT_NEAR(channel(t, 0), c.red, 3) << std::hex << t;
        EXPECT_EQ(channel(t, 1), 255) << std::hex << t;
    }
    fs::remove_all(dir);
}

// What the frame buffers keep between passes: an sRGB buffer keeps a dark
// value finely (8 bits of unorm would round 0.002 to 1/255), a mipmapped
// input's smallest level is the mean of a fine checker.
TEST_F(OwnRuntimeVulkan, SrgbFrameBuffersAndMipmappedInputsKeepWhatTheySay) {
    const fs::path dir = test::test_folder("own_buffers");
    const std::string dark = slang("", "", "FragColor = vec4(0.002, 0.0, 0.0, 1.0);");
    const std::string times100 = slang("", sampler("Source", 2),
                                       "FragColor = vec4(texture(Source, vTexCoord).r * 100.0, 0.0, 0.0, 1.0);");
    const std::string checker = slang("", "", "FragColor = vec4(float((int(gl_FragCoord.x) + int(gl_FragCoord.y)) % 2), 0.0, 0.0, 1.0);");
    const std::string smallest = slang("", sampler("Source", 2), "FragColor = vec4(textureLod(Source, vTexCoord, 20.0).r, 0.0, 0.0, 1.0);");
    struct Case {
        std::vector<std::string> shaders;
        const char* lines;
        int red, tolerance;
    };
    const Case cases[] = {
        {{dark, times100}, "", 100, 3},  // unorm: 1/255 x 100
        {{dark, times100}, "srgb_framebuffer0 = true\n", 51, 5},
        {{checker, smallest}, "mipmap_input1 = true\nfilter_linear1 = true\n", 128, 10},
        {{checker, smallest}, "", 0, 1},  // no smaller levels: the checker's first texel
    };
    chain->settings().fit_mode = 1;
    make_source(rgba(1, 2, 3));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        std::string error;
        ASSERT_TRUE(chain->set_preset(write_passes(dir, c.shaders, c.lines).string(), &error)) << error;
        const std::uint32_t t = frame();
        EXPECT_NEAR(channel(t, 0), c.red, c.tolerance) << std::hex << t;
    }
    fs::remove_all(dir);
}

// A last pass of 16 x 16 sees its own size as the output's and the
// viewport's as the final one, and its picture is scaled over the output.
TEST_F(OwnRuntimeVulkan, ALastPassOfItsOwnSizeIsScaledOverTheOutput) {
    const fs::path dir = test::test_folder("own_last_size");
    const std::string shader = slang("vec4 OutputSize; vec4 FinalViewportSize; vec4 PassOutputSize0;",
                                     sampler("Source", 2),
                                     "FragColor = vec4(texture(Source, vTexCoord).r,"
                                     " global.OutputSize.x == 16.0 && global.PassOutputSize0.y == 192.0 ? 1.0 : 0.0,"
                                     " global.FinalViewportSize.xy == vec2(320.0, 240.0) ? 1.0 : 0.0, 1.0);");
    std::string error;
    ASSERT_TRUE(chain->set_preset(
        write_passes(dir, {slang("", sampler("Source", 2), "FragColor = texture(Source, vTexCoord);"), shader},
                     "scale_type1 = absolute\nscale1 = 16\n")
            .string(),
        &error))
        << error;
    chain->settings().fit_mode = 1;
    make_source(rgba(200, 2, 3));
    const std::uint32_t t = frame();
    EXPECT_NEAR(channel(t, 0), 200, 2) << std::hex << t;
    EXPECT_EQ(channel(t, 1), 255) << std::hex << t;
    EXPECT_EQ(channel(t, 2), 255) << std::hex << t;
    fs::remove_all(dir);
}

// The frame's counters in the push block: the frame time in milliseconds
// at the emulated refresh (1000 / 60.386), its rate, the display aspect, no
// rotation and one sub-frame of one.
TEST_F(OwnRuntimeVulkan, TheFramesCountersReachTheShader) {
    const fs::path dir = test::test_folder("own_counters");
    const std::string shader =
        "#version 450\n"
        "layout(push_constant) uniform Push { uint FrameTimeDelta; float OriginalFPS; float OriginalAspect;"
        " uint Rotation; uint TotalSubFrames; uint CurrentSubFrame; } params;\n"
        "layout(std140, set = 0, binding = 0) uniform UBO { mat4 MVP; } global;\n"
        "#pragma stage vertex\n"
        "layout(location = 0) in vec4 Position;\n"
        "layout(location = 1) in vec2 TexCoord;\n"
        "void main() { gl_Position = global.MVP * Position; }\n"
        "#pragma stage fragment\n"
        "layout(location = 0) out vec4 FragColor;\n"
        "void main() {\n"
        "    FragColor = vec4(params.FrameTimeDelta == 17u ? 1.0 : 0.0,\n"
        "                     abs(params.OriginalFPS - 60.386) < 0.001 && abs(params.OriginalAspect - 4.0 / 3.0) < 0.001"
        " ? 1.0 : 0.0,\n"
        "                     params.Rotation == 0u && params.TotalSubFrames == 1u && params.CurrentSubFrame == 1u"
        " ? 1.0 : 0.0, 1.0);\n"
        "}\n";
    std::string error;
    ASSERT_TRUE(chain->set_preset(write_passes(dir, {shader}, "").string(), &error)) << error;
    chain->settings().fit_mode = 1;
    make_source(rgba(1, 2, 3));
    EXPECT_EQ(frame(), 0xFFFFFFFFu);
    fs::remove_all(dir);
}

// A pass that reads what the output is: its colour space as red (a
// quarter a step), its paper white and peak as green and blue (of 1000 and
// 4000 nits); `format` the preset's last pass's format line.
std::string output_figures_shader(const char* format) {
    return slang("", "",
                 "FragColor = vec4(float(params.HDRMode) / 4.0, params.PaperWhiteNits / 1000.0,"
                 " params.MaxNits / 4000.0, 1.0);",
                 std::string(format) + "layout(push_constant) uniform Push { uint HDRMode; float PaperWhiteNits;"
                                       " float MaxNits; float BrightnessNits; } params;\n");
}
constexpr const char* kHdr10Format = "#pragma format A2B10G10R10_UNORM_PACK32\n";
constexpr const char* kScrgbFormat = "#pragma format R16G16B16A16_SFLOAT\n";

// The output's colour space, paper white and peak reach the shader on
// every output: an SDR one says so in HDRMode with the settings' paper
// white (300) and peak (1600); the chain's HDR pictures are shown as they
// are.
TEST_F(OwnRuntimeVulkan, PassesReadTheOutputsColourSpacePaperWhiteAndPeak) {
    const fs::path dir = test::test_folder("own_hdr_figures");
    struct Case {
        OutputColorSpace output;
        const char* format;
        int red;
    };
    const Case cases[] = {
        {OutputColorSpace::sdr, "", 0},
        {OutputColorSpace::hdr10, kHdr10Format, 64},
        {OutputColorSpace::scrgb, kScrgbFormat, 128},
    };
    chain->settings().fit_mode = 1;
    chain->settings().paper_white_nits = 300.0f;
    make_source(rgba(1, 2, 3));
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.output));
        chain->set_preset_output(c.output, 300.0f, 1600.0f);
        chain->settings().output_colour_space = c.output;
        std::string error;
        ASSERT_TRUE(chain->set_preset(write_passes(dir, {output_figures_shader(c.format)}, "").string(), &error)) << error;
        const std::uint32_t t = frame();
        EXPECT_NEAR(channel(t, 0), c.red, 3) << std::hex << t;  // HDRMode
        EXPECT_NEAR(channel(t, 1), 77, 3) << std::hex << t;     // 300 of 1000 nits
        EXPECT_NEAR(channel(t, 2), 102, 3) << std::hex << t;    // 1600 of 4000 nits
        EXPECT_EQ(chain->stats().frame_error, "");
    }
    fs::remove_all(dir);
}

// The HDR switches of the output reach the passes with the meaning the
// settings give them: EnableHDR where the chain draws HDR for an HDR output
// (half red), HDR10 where that output is HDR10 (a quarter red more); the
// output neither expands the gamut nor tone-maps SDR up (blue a quarter, no
// more). The parameter lift's value is written as people write it, quoted
// with a blank before its sign (" -0.10"): green half less a tenth.
TEST_F(OwnRuntimeVulkan, PassesReadTheHdrSwitchesOfTheOutputAndNumbersAsPeopleWriteThem) {
    const fs::path dir = test::test_folder("own_hdr_switches");
    const auto shader = [](const char* format) {
        return slang("uint HDR10; uint InverseTonemap;", "",
                     "FragColor = vec4(float(params.EnableHDR) * 0.5 + float(global.HDR10) * 0.25, 0.5 + params.lift,"
                     " float(params.ExpandGamut + global.InverseTonemap) * 0.5 + 0.25, 1.0);",
                     std::string(format) +
                         "#pragma parameter lift \"Lift\" 0.0 -0.5 0.5 0.01\n"
                         "layout(push_constant) uniform Push { uint EnableHDR; float lift; uint ExpandGamut; } params;\n");
    };
    struct Case {
        OutputColorSpace output;
        const char* format;
        int red;
    };
    const Case cases[] = {
        {OutputColorSpace::sdr, "", 0},
        {OutputColorSpace::hdr10, kHdr10Format, 191},
        {OutputColorSpace::scrgb, kScrgbFormat, 128},
    };
    chain->settings().fit_mode = 1;
    make_source(rgba(1, 2, 3));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.output)) + " " + c.format);
        chain->set_preset_output(c.output, 200.0f, 1000.0f);
        chain->settings().output_colour_space = c.output;
        std::string error;
        ASSERT_TRUE(chain->set_preset(write_passes(dir, {shader(c.format)}, "lift = \" -0.10\"\n").string(), &error))
            << error;
        ASSERT_EQ(chain->parameters().size(), 1u);
        EXPECT_FLOAT_EQ(chain->parameters()[0].preset_value, -0.1f);
        // The pass's colour as it drew it (on an SDR output; an HDR
        // picture is passed through).
        const std::uint32_t t = frame();
        EXPECT_EQ(chain->stats().frame_error, "");
        EXPECT_NEAR(channel(t, 0), c.red, 3) << std::hex << t;
        EXPECT_NEAR(channel(t, 1), 102, 3) << std::hex << t;
        EXPECT_NEAR(channel(t, 2), 64, 3) << std::hex << t;
    }
    fs::remove_all(dir);
}

TEST(OwnRuntimeRecording, RecordsOneDrawPerPassAtThePresetsSizes) {
    gpu::RecordingDevice device;
    ChainSetup setup;
    setup.data_root = test::shared_data_root();
    setup.runtime = own_runtime_table();
    PostChain chain(device, setup);
    const fs::path dir = test::test_folder("own_recording");
    std::string error;
    ASSERT_TRUE(chain.set_preset(write_preset(dir).string(), &error)) << error;
    const gpu::DescriptorHeap rtv = device.create_descriptor_heap(gpu::DescriptorKind::render_target, 1);
    const gpu::Resource out = device.create_texture(test::output_desc(320, 240, gpu::Format::r8g8b8a8_unorm));
    device.write_descriptor(rtv, 0, out);
    const gpu::Resource src = device.create_texture(
        {256, 192, gpu::Format::r8g8b8a8_unorm, false, gpu::state::pixel_shader_resource, "source"});
    chain.settings().fit_mode = 1;
    auto list = device.create_command_list();
    chain.process(*list, src, 256, 192);
    chain.present(*list, Output{rtv, 0, gpu::Format::r8g8b8a8_unorm, 320, 240});
    list->close();
    device.execute(*list);
    const std::vector<std::string> viewports = device.executed_lines("set_viewport");
    const std::vector<std::string> draws = device.executed_lines("draw");
    // The input copy, the two passes, the final native draw.
    ASSERT_EQ(draws.size(), 4u);
    ASSERT_EQ(viewports.size(), 4u);
    EXPECT_NE(viewports[1].find("128"), std::string::npos) << viewports[1];  // half of 256
    EXPECT_NE(viewports[2].find("320"), std::string::npos) << viewports[2];  // the output
    fs::remove_all(dir);
}

// The words of the push block the last pass drew with (root parameter 1
// of `size` words or more; the native draws' have other sizes).
std::vector<std::uint32_t> pass_push_words(const gpu::RecordingDevice& device, std::size_t size = 3) {
    std::vector<std::uint32_t> words;
    for (const gpu::RecordedCall& call : device.executed())
        if (call.op == "set_constants" && call.args[0] == 1 && call.bytes.size() >= size * 4) {
            words.resize(call.bytes.size() / 4);
            std::memcpy(words.data(), call.bytes.data(), words.size() * 4);
        }
    return words;
}

float word_float(std::uint32_t w) {
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

// The HDR switches by output and preset: EnableHDR as HDRMode is HDR,
// HDR10 where that HDR is HDR10, ExpandGamut and InverseTonemap never.
TEST(OwnRuntimeRecording, TheHdrSwitchesFollowTheOutputThePresetDrawsFor) {
    const fs::path dir = test::test_folder("own_hdr_switch_values");
    const auto shader = [](const char* format) {
        return slang("", "",
                     "FragColor = vec4(float(params.EnableHDR), float(params.HDR10),"
                     " float(params.ExpandGamut + params.InverseTonemap), 1.0);",
                     std::string(format) + "layout(push_constant) uniform Push { uint EnableHDR; uint HDR10;"
                                           " uint ExpandGamut; uint InverseTonemap; } params;\n");
    };
    struct Case {
        OutputColorSpace output;
        const char* format;
        std::uint32_t enabled, hdr10;
    };
    const Case cases[] = {
        {OutputColorSpace::sdr, "", 0, 0},           {OutputColorSpace::sdr, kHdr10Format, 0, 0},
        {OutputColorSpace::hdr10, "", 0, 0},         {OutputColorSpace::hdr10, kHdr10Format, 1, 1},
        {OutputColorSpace::hdr10, kScrgbFormat, 1, 1}, {OutputColorSpace::scrgb, kScrgbFormat, 1, 0},
        {OutputColorSpace::scrgb, "", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.output)) + " " + c.format);
        RecordedChain r;
        r.chain->set_preset_output(c.output, 250.0f, 1400.0f);
        r.chain->settings().output_colour_space = c.output;
        std::string error;
        ASSERT_TRUE(r.chain->set_preset(write_passes(dir, {shader(c.format)}, "").string(), &error)) << error;
        EXPECT_EQ(r.frame("draw"), 3u) << r.chain->stats().frame_error;
        const std::vector<std::uint32_t> push = pass_push_words(r.device, 4);
        ASSERT_GE(push.size(), 4u);
        EXPECT_EQ(push[0], c.enabled);
        EXPECT_EQ(push[1], c.hdr10);
        EXPECT_EQ(push[2], 0u);
        EXPECT_EQ(push[3], 0u);
    }
    fs::remove_all(dir);
}

// HDRMode is HDR only where the preset's last pass declares an HDR format
// and the output is HDR: 1 on an HDR10 output, 2 on an scRGB one, else 0;
// the paper white and the peak are the settings' on every output, the
// paper white the frame's own (the menu may change it) when it has one.
TEST(OwnRuntimeRecording, TheOutputsFiguresReachThePassOnEveryOutput) {
    const fs::path dir = test::test_folder("own_hdr_values");
    struct Case {
        OutputColorSpace output;
        const char* format;
        std::uint32_t mode;
    };
    const Case cases[] = {
        {OutputColorSpace::sdr, "", 0},
        {OutputColorSpace::sdr, kHdr10Format, 0},
        {OutputColorSpace::hdr10, "", 0},
        {OutputColorSpace::hdr10, kHdr10Format, 1},
        {OutputColorSpace::hdr10, kScrgbFormat, 1},
        {OutputColorSpace::scrgb, kScrgbFormat, 2},
        {OutputColorSpace::scrgb, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.output)) + " " + c.format);
        RecordedChain r;
        r.chain->set_preset_output(c.output, 250.0f, 1400.0f);
        r.chain->settings().output_colour_space = c.output;
        r.chain->settings().paper_white_nits = 250.0f;
        std::string error;
        ASSERT_TRUE(r.chain->set_preset(write_passes(dir, {output_figures_shader(c.format)}, "").string(), &error))
            << error;
        EXPECT_EQ(r.frame("draw"), 3u) << r.chain->stats().frame_error;  // the input copy, the pass, the final draw
        const std::vector<std::uint32_t> push = pass_push_words(r.device);
        ASSERT_GE(push.size(), 3u);
        EXPECT_EQ(push[0], c.mode);
        EXPECT_FLOAT_EQ(word_float(push[1]), 250.0f);
        EXPECT_FLOAT_EQ(word_float(push[2]), 1400.0f);
        // The menu's paper white reaches the next frame.
        r.chain->settings().paper_white_nits = 320.0f;
        r.frame("draw");
        EXPECT_FLOAT_EQ(word_float(pass_push_words(r.device)[1]), 320.0f);
    }
    {
        // A parameter of a figure's name is the preset's own, on any output.
        RecordedChain r;
        r.chain->set_preset_output(OutputColorSpace::sdr, 250.0f, 1400.0f);
        std::string error;
        const std::string own = slang("", "", "FragColor = vec4(params.MaxNits / 4000.0);",
                                      "#pragma parameter MaxNits \"Peak\" 1000 400 4000 10\n"
                                      "layout(push_constant) uniform Push { float MaxNits; } params;\n");
        ASSERT_TRUE(r.chain->set_preset(write_passes(dir, {own}, "").string(), &error)) << error;
        r.frame("draw");
        const std::vector<std::uint32_t> push = pass_push_words(r.device, 1);
        ASSERT_GE(push.size(), 1u);
        EXPECT_FLOAT_EQ(word_float(push[0]), 1000.0f);
    }
    // A name no one defines beside them is refused, with its line.
    RecordedChain r;
    std::string error;
    const std::string unknown = slang("", "", "FragColor = vec4(params.ContentNits);",
                                      "layout(push_constant) uniform Push { float ContentNits; } params;\n");
    EXPECT_FALSE(r.chain->set_preset(write_passes(dir, {unknown}, "").string(), &error));
    EXPECT_NE(error.find("look.slangp line 2: the shader reads ContentNits, which this runtime does not provide"),
              std::string::npos)
        << error;
    fs::remove_all(dir);
}

TEST(OwnRuntimeRecording, PresetsAsTheCollectionsWriteThemRecordTheirDraws) {
    const fs::path dir = test::test_folder("own_recorded_wild");
    write_wild_files(dir);
    for (const WildCase& c : wild_cases()) {
        SCOPED_TRACE(c.what);
        RecordedChain r;
        std::string error;
        ASSERT_TRUE(r.chain->set_preset(write_passes(dir, {c.shader}, c.lines).string(), &error)) << error;
        EXPECT_EQ(r.frame("draw"), c.draws);
        EXPECT_EQ(r.frame("draw"), c.draws);
    }
    fs::remove_all(dir);
}

// A parameter's value stays within the shader's own range: a preset value
// above it is taken as its maximum, one set through the chain likewise; a
// value that is no finite number is refused and the one before kept.
TEST(OwnRuntimeRecording, ParameterValuesStayWithinTheShadersRange) {
    const fs::path dir = test::test_folder("own_ranges");
    const fs::path preset = write_preset(dir, "gain = 9\n");
    const RuntimeTable t = own_runtime_table();
    gpu::RecordingDevice device;
    libra_preset_t p = nullptr;
    ASSERT_EQ(t.preset_create_with_options(preset.c_str(), nullptr, nullptr, &p), nullptr);
    libra_chain_t c = nullptr;
    ASSERT_EQ(t.chain_create(&p, &device, nullptr, &c), nullptr);
    float value = 0;
    ASSERT_EQ(t.chain_get_param(&c, "gain", &value), nullptr);
    EXPECT_FLOAT_EQ(value, 2.0f) << "the preset's 9, within 0 to 2";
    struct Case {
        float set, got;
        bool refused;
    };
    const Case cases[] = {{1.5f, 1.5f, false}, {-3.0f, 0.0f, false}, {1e30f, 2.0f, false},
                          {std::numeric_limits<float>::infinity(), 2.0f, true},
                          {std::numeric_limits<float>::quiet_NaN(), 2.0f, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.set);
        libra_error_t e = t.chain_set_param(&c, "gain", k.set);
        EXPECT_EQ(e != nullptr, k.refused);
        if (e) t.error_free(&e);
        ASSERT_EQ(t.chain_get_param(&c, "gain", &value), nullptr);
        EXPECT_FLOAT_EQ(value, k.got);
    }
    t.chain_free(&c);
    fs::remove_all(dir);
}

// A preset's value for a parameter is read as far as it is a number, with
// a log line naming it.
TEST(OwnRuntimeRecording, APresetValueIsReadAsFarAsItIsANumber) {
    const fs::path dir = test::test_folder("own_value_typo");
    RecordedChain r;
    std::string error;
    testing::internal::CaptureStderr();
    const bool loaded = r.chain->set_preset(write_preset(dir, "gain = 1.5.0\n").string(), &error);
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(loaded) << error;
    ASSERT_EQ(r.chain->parameters().size(), 1u);
    EXPECT_FLOAT_EQ(r.chain->parameters()[0].preset_value, 1.5f);
    EXPECT_NE(log.find("look.slangp line 8: the parameter gain's value \"1.5.0\" is read as 1.5\n"), std::string::npos)
        << log;
    EXPECT_EQ(r.frame("draw"), 4u);
    fs::remove_all(dir);
}

// Look-up textures cost their decoded bytes: one picture named by 64
// textures is read and held once; pictures whose levels need more than the
// preset's 512 MB are refused, from their headers, before any is decoded.
TEST(OwnRuntimeRecording, LookUpTexturesAreHeldOnceWithinADecodedBudget) {
    const fs::path dir = test::test_folder("own_lut_budget");
    write_png(dir / "big.png", 2048, 2048, std::vector<std::uint32_t>(2048u * 2048u, rgba(9, 9, 9)));
    std::string names, files;
    for (int k = 0; k < 64; ++k) {
        names += "T" + std::to_string(k) + ";";
        files += "T" + std::to_string(k) + " = " + (k % 2 ? "./big.png" : "big.png") + "\n";
    }
    const std::string shader = slang("vec4 T63Size;", sampler("T0", 2) + sampler("T63", 3),
                                     "FragColor = texture(T0, vTexCoord) + texture(T63, vTexCoord) * "
                                     "(global.T63Size.x == 2048.0 ? 1.0 : 0.0);");
    {
        RecordedChain r;
        std::string error;
        ASSERT_TRUE(r.chain->set_preset(write_passes(dir, {shader}, "textures = " + names + "\n" + files).string(), &error))
            << error;
        EXPECT_EQ(r.frame("draw"), 3u);
        int textures = 0;
        for (const gpu::RecordedCall& call : r.device.calls()) {
            if (call.op == "create_texture" &&
                r.device.texture_desc(gpu::Resource{std::uint32_t(call.args[0])}).name.rfind("preset texture", 0) == 0)
                ++textures;
        }
        EXPECT_EQ(textures, 1) << "one picture, held once";
        EXPECT_EQ(r.device.executed_lines("copy_buffer_to_texture_level").size(), 1u) << "and uploaded once";
    }
    // Nine different pictures of 4096 x 4096 (64 MB each once decoded).
    write_png(dir / "p0.png", 4096, 4096, std::vector<std::uint32_t>(4096u * 4096u, rgba(1, 2, 3)));
    names.clear();
    files.clear();
    for (int k = 0; k < 9; ++k) {
        if (k > 0) fs::copy_file(dir / "p0.png", dir / ("p" + std::to_string(k) + ".png"), fs::copy_options::overwrite_existing);
        names += "P" + std::to_string(k) + ";";
        files += "P" + std::to_string(k) + " = p" + std::to_string(k) + ".png\n";
    }
    RecordedChain r;
    std::string error;
    EXPECT_FALSE(r.chain->set_preset(write_passes(dir, {shader}, "textures = " + names + "\n" + files).string(), &error));
    EXPECT_NE(error.find("look.slangp line 12: the look-up textures need more than 512 MB once decoded (P8 is 4096 x 4096)"),
              std::string::npos)
        << error;
    for (const gpu::RecordedCall& call : r.device.calls()) {
        if (call.op != "create_texture") continue;
        EXPECT_NE(r.device.texture_desc(gpu::Resource{std::uint32_t(call.args[0])}).name.rfind("preset texture", 0), 0u)
            << "nothing decoded";
    }
    fs::remove_all(dir);
}

// Each input a preset reads records its own work: the copies of the
// original into its history, the last pass drawn at its own size and then
// scaled, a look-up texture's levels uploaded once, a mipmapped input's
// levels drawn and copied every frame.
TEST(OwnRuntimeRecording, EachInputRecordsItsOwnWork) {
    const fs::path dir = test::test_folder("own_recorded_inputs");
    write_png(dir / "lut.png", 4, 4, std::vector<std::uint32_t>(16, rgba(9, 9, 9)));
    const std::string plain = slang("", sampler("Source", 2), "FragColor = texture(Source, vTexCoord);");
    struct Case {
        const char* what;
        std::vector<std::string> shaders;
        const char* lines;
        const char* op;
        std::size_t first, second;  // lines of `op` in the first and the second frame
    };
    const Case cases[] = {
        // The input copy, this frame's original into the history, the pass, the native draw.
        {"history", {slang("", sampler("OriginalHistory2", 2), "FragColor = texture(OriginalHistory2, vTexCoord);")},
         "", "draw", 4, 4},
        // Three cleared earlier originals at the start only.
        {"history cleared", {slang("", sampler("OriginalHistory2", 2), "FragColor = texture(OriginalHistory2, vTexCoord);")},
         "", "clear_render_target", 3, 0},
        // The input copy, two passes, the last pass scaled over the output, the native draw.
        {"feedback", {plain, slang("", sampler("PassFeedback1", 2), "FragColor = texture(PassFeedback1, vTexCoord);")},
         "", "draw", 5, 5},
        {"own size", {plain, plain}, "scale_type1 = absolute\nscale1 = 16\n", "draw", 5, 5},
        {"look-up levels", {slang("", sampler("Lut", 2), "FragColor = texture(Lut, vTexCoord);")},
         "textures = Lut\nLut = lut.png\nLut_mipmap = true\n", "copy_buffer_to_texture_level", 3, 0},
        // 256 x 192 has 9 levels: 8 drawn, each copied out and in.
        {"mipmapped input drawn", {plain, plain}, "mipmap_input1 = true\n", "draw", 4 + 8, 4 + 8},
        {"mipmapped input copied", {plain, plain}, "mipmap_input1 = true\n", "copy_buffer_to_texture_level", 9, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordedChain r;
        std::string error;
        ASSERT_TRUE(r.chain->set_preset(write_passes(dir, c.shaders, c.lines).string(), &error)) << error;
        EXPECT_EQ(r.frame(c.op), c.first);
        EXPECT_EQ(r.frame(c.op), c.second);
        EXPECT_TRUE(r.chain->stats().presents == 2 && r.chain->preset_path() != "");
    }
    fs::remove_all(dir);
}

// The textures a preset's passes and look-up textures are made as: an sRGB
// frame buffer in 8-bit sRGB, a float one in half floats, a plain one in 8
// bits of unorm; a mipmapped
// look-up texture with its smaller levels uploaded (the 1 x 1 level of a
// 2 x 2 picture holds the mean of its four texels).
TEST(OwnRuntimeRecording, PassAndLookUpTexturesAreMadeAsThePresetSays) {
    const fs::path dir = test::test_folder("own_recorded_textures");
    write_png(dir / "lut.png", 2, 2, {rgba(0, 4, 0), rgba(100, 4, 0), rgba(200, 4, 0), rgba(40, 4, 0)});
    const std::string plain = slang("", sampler("Source", 2), "FragColor = texture(Source, vTexCoord);");
    const std::string lut = slang("", sampler("Lut", 2), "FragColor = texture(Lut, vTexCoord);");
    struct Case {
        const char* lines;
        gpu::Format pass_format;
    };
    const Case cases[] = {
        {"", gpu::Format::r8g8b8a8_unorm},
        {"srgb_framebuffer0 = true\n", gpu::Format::r8g8b8a8_unorm_srgb},
        {"srgb_framebuffer0 = true\nfloat_framebuffer0 = true\n", gpu::Format::r8g8b8a8_unorm_srgb},
        {"float_framebuffer0 = true\n", gpu::Format::r16g16b16a16_float},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        RecordedChain r;
        std::string error;
        ASSERT_TRUE(r.chain->set_preset(
            write_passes(dir, {plain, lut}, std::string("textures = Lut\nLut = lut.png\nLut_mipmap = true\n") + c.lines)
                .string(),
            &error))
            << error;
        r.frame("draw");
        int passes = 0, luts = 0;
        for (const gpu::RecordedCall& call : r.device.calls()) {
            if (call.op != "create_texture") continue;
            const gpu::Resource t{std::uint32_t(call.args[0])};
            const gpu::TextureDesc& d = r.device.texture_desc(t);
            if (d.name == "preset pass output") {
                ++passes;
                EXPECT_EQ(d.format, c.pass_format);
            } else if (d.name == "preset texture Lut") {
                ++luts;
                ASSERT_EQ(d.mip_levels, 2u);
                const std::vector<std::uint8_t> top = r.device.texture_level_bytes(t, 0);
                const std::vector<std::uint8_t> mean = r.device.texture_level_bytes(t, 1);
                ASSERT_EQ(top.size(), 16u);
                ASSERT_EQ(mean.size(), 4u);
                EXPECT_EQ(top[4], 100);
                EXPECT_EQ(mean[0], 85);
                EXPECT_EQ(mean[1], 4);
            }
        }
        EXPECT_EQ(passes, 1) << "the first pass; the last draws into the output";
        EXPECT_EQ(luts, 1);
    }
    fs::remove_all(dir);
}

// A preset's last pass declares the colour space of its output: the 10-bit
// format HDR10, half floats scRGB; on an HDR10 output the chain then draws
// it in the HDR format and passes its colour through.
TEST(OwnRuntimeRecording, TheLastPassesFormatDeclaresThePresetsColourSpace) {
    const fs::path dir = test::test_folder("own_colour_space");
    const std::string body = "FragColor = texture(Source, vTexCoord);";
    struct Case {
        const char* pragma;
        bool hdr;
    };
    const Case cases[] = {
        {"", false},
        {"#pragma format A2B10G10R10_UNORM_PACK32\n", true},
        {"#pragma format R16G16B16A16_SFLOAT\n", true},
        {"#pragma format R8G8B8A8_UNORM\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pragma);
        RecordedChain r;
        std::string error;
        ASSERT_TRUE(r.chain->set_preset(write_passes(dir, {slang("", sampler("Source", 2), body, c.pragma)}, "").string(),
                                        &error))
            << error;
        r.chain->settings().output_colour_space = OutputColorSpace::hdr10;
        r.frame("draw");
        EXPECT_EQ(r.chain->stats().preset_hdr, c.hdr);
        EXPECT_EQ(r.chain->stats().hdr_passthrough, c.hdr);
        EXPECT_EQ(r.chain->stats().chain_format,
                  c.hdr ? std::uint32_t(gpu::Format::r10g10b10a2_unorm) : std::uint32_t(gpu::Format::r8g8b8a8_unorm));
    }
    fs::remove_all(dir);
}

// The compiled shaders of a preset are kept in the cache folder of the
// chain's data folder: a second build compiles nothing, a damaged entry is
// compiled again and stored whole, so the build after compiles nothing.
TEST(OwnRuntimeRecording, PresetShadersAreCompiledOnceAndADamagedEntryAgain) {
    const fs::path dir = test::test_folder("own_cache");
    const fs::path data = dir / "data";
    // A text no other test compiles.
    const std::string shader = slang("", sampler("Source", 2),
                                     "FragColor = texture(Source, vTexCoord) * " + std::to_string(getpid() % 1000) +
                                         ".0 / 1000.0;");
    const fs::path preset = write_passes(dir, {shader}, "");
    RecordedChain r(data.string());
    std::string error;
    const std::uint64_t start = preset_shaders_compiled();
    ASSERT_TRUE(r.chain->set_preset(preset.string(), &error)) << error;
    EXPECT_EQ(preset_shaders_compiled() - start, 2u) << "the vertex and the fragment stage";
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(data / "cache" / "post"))
        if (e.path().filename().string().rfind("preset_", 0) == 0) files.push_back(e.path());
    ASSERT_EQ(files.size(), 2u);
    ASSERT_TRUE(r.chain->set_preset(preset.string(), &error)) << error;
    EXPECT_EQ(preset_shaders_compiled() - start, 2u) << "both taken from the cache";
    {
        std::fstream f(files[0], std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(60);
        f.put('\x5A');
    }
    ASSERT_TRUE(r.chain->set_preset(preset.string(), &error)) << error;
    EXPECT_EQ(preset_shaders_compiled() - start, 3u) << "the damaged one compiled again";
    ASSERT_TRUE(r.chain->set_preset(preset.string(), &error)) << error;
    EXPECT_EQ(preset_shaders_compiled() - start, 3u) << "and stored whole";
    EXPECT_EQ(r.frame("draw"), 3u);
    fs::remove_all(dir);
}

// Without a data folder the compiled shaders of a preset are kept in the
// user's cache folder (not the temporary one): the next start of the same
// preset, a chain of its own, compiles nothing. With a data folder they
// stay in its cache.
TEST(OwnRuntimeRecording, WithoutADataFolderPresetShadersAreKeptInTheUsersCache) {
    const fs::path dir = test::test_folder("own_user_cache");
    const fs::path user = dir / "home_cache" / "TolvaneAK" / "shaders" / "presets";
    const std::string shader = slang("", sampler("Source", 2),
                                     "FragColor = texture(Source, vTexCoord) * " + std::to_string(getpid() % 1000 + 1000) +
                                         ".0 / 2000.0;");
    const fs::path preset = write_passes(dir, {shader}, "");
    const auto kept = [](const fs::path& folder) {
        std::size_t n = 0;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(folder, ec))
            n += e.path().filename().string().rfind("preset_", 0) == 0;
        return n;
    };
    const std::uint64_t start = preset_shaders_compiled();
    std::string error;
    {
        RecordedChain first("", user);
        ASSERT_TRUE(first.chain->set_preset(preset.string(), &error)) << error;
    }
    EXPECT_EQ(preset_shaders_compiled() - start, 2u);
    EXPECT_EQ(kept(user), 2u) << "the vertex and the fragment stage, in " << user;
    {
        RecordedChain next("", user);
        ASSERT_TRUE(next.chain->set_preset(preset.string(), &error)) << error;
        EXPECT_EQ(next.frame("draw"), 3u);
    }
    EXPECT_EQ(preset_shaders_compiled() - start, 2u) << "the next start takes both from the cache";
    const fs::path data = dir / "data";
    {
        RecordedChain with_data(data.string(), user);
        const std::string other = slang("", sampler("Source", 2), "FragColor = texture(Source, vTexCoord).gbra * " +
                                                                        std::to_string(getpid() % 1000 + 1000) + ".0 / 2000.0;");
        ASSERT_TRUE(with_data.chain->set_preset(write_passes(dir, {other}, "").string(), &error)) << error;
    }
    EXPECT_EQ(kept(data / "cache" / "post"), 2u);
    EXPECT_EQ(kept(user), 2u);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace qel::post::presets
