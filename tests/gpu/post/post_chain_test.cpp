// The post chain over the recording device with a stand-in preset runtime:
// preset building with hidden and forced parameters, overrides, failed
// loads that keep the running preset, prepared presets, reloads of edited
// files, and the frame operations' placement, filters and encodings as the
// native draws' constants show them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "tests/gpu/post/chain_fixture.h"

namespace qel::post {
namespace {

using test::RecordingChainTest;
using test::write_file;

bool has(const std::vector<std::string>& v, const std::string& s) { return std::find(v.begin(), v.end(), s) != v.end(); }

const Parameter* find(const std::vector<Parameter>& list, const std::string& name) {
    for (const Parameter& p : list)
        if (p.name == name) return &p;
    return nullptr;
}

TEST_F(RecordingChainTest, HiddenAndForcedParametersAndOverrides) {
    fake::state().parameters = {{"vigstr", 0.5f},  {"g_vignette", 1.0f},   {"vigdef", 1.0f},
                                {"interm", 1.0f},  {"warpX", 0.1f},        {"hcrt_max_nits", 500.0f},
                                {"sharp", 0.3f},   {"border_size", 2.0f}};
    std::string error;
    ASSERT_TRUE(chain->set_preset(preset("look.slangp"), &error)) << error;

    std::vector<std::string> names;
    for (const Parameter& p : chain->parameters()) names.push_back(p.name);
    EXPECT_EQ(names, (std::vector<std::string>{"interm", "warpX", "hcrt_max_nits", "sharp"}));
    const auto& sets = fake::state().sets;
    for (const char* zeroed : {"vigstr=0", "g_vignette=0", "border_size=0", "interm=0", "warpX=0"})
        EXPECT_TRUE(has(sets, zeroed)) << zeroed;
    EXPECT_FALSE(has(sets, "vigdef=0"));
    EXPECT_EQ(chain->stats().forced_parameters, 2u);  // interm and warpX differ from their preset values
    EXPECT_FLOAT_EQ(find(chain->parameters(), "sharp")->applied_value, 0.3f);
    EXPECT_FLOAT_EQ(find(chain->parameters(), "interm")->preset_value, 1.0f);

    // An override of an interlace parameter wins over the suppression; one
    // of a geometry parameter stays in the map but the chain keeps 0.
    chain->set_parameter("interm", 1.0f);
    chain->set_parameter("warpX", 0.5f);
    EXPECT_FLOAT_EQ(find(chain->parameters(), "interm")->applied_value, 1.0f);
    EXPECT_FLOAT_EQ(find(chain->parameters(), "warpX")->applied_value, 0.0f);
    chain->clear_parameters();
    EXPECT_FLOAT_EQ(find(chain->parameters(), "interm")->applied_value, 0.0f);
}

TEST_F(RecordingChainTest, HdrValuesFollowTheFrameUnlessOverridden) {
    fake::state().parameters = {{"hcrt_max_nits", 500.0f}, {"hcrt_paper_white_nits", 100.0f}, {"hcrt_hdr", 0.0f}};
    fake::state().colour_space = 1;
    ASSERT_TRUE(chain->set_preset(preset("hdr.slangp")));
    const Output out = make_output(640, 480, gpu::Format::r10g10b10a2_unorm);
    const gpu::Resource src = make_source(320, 240);
    chain->settings().output_colour_space = OutputColorSpace::hdr10;
    chain->settings().peak_nits = 800.0f;
    chain->set_parameter("hcrt_max_nits", 300.0f);
    frame([&](gpu::CommandList& l) {
        chain->process(l, src, 320, 240);
        chain->present(l, out);
    });
    EXPECT_FLOAT_EQ(find(chain->parameters(), "hcrt_max_nits")->applied_value, 300.0f);
    EXPECT_FLOAT_EQ(find(chain->parameters(), "hcrt_paper_white_nits")->applied_value, 200.0f);
    EXPECT_FLOAT_EQ(find(chain->parameters(), "hcrt_hdr")->applied_value, 1.0f);
    EXPECT_EQ(chain->stats().chain_format, 24u);
    EXPECT_TRUE(chain->stats().hdr_passthrough);
    std::uint32_t colour_space = 0;
    std::memcpy(&colour_space, fake::state().last_options.bytes + 40, 4);
    EXPECT_EQ(colour_space, 1u);
    // The final draw passes the preset's encoded colour through; the
    // background is still HDR10.
    const auto d = draws().back();
    EXPECT_EQ(d.mode[1], 0u);
    EXPECT_EQ(d.mode2[0], 3u);

    // Clearing the override hands the value back to the frame.
    chain->clear_parameter("hcrt_max_nits");
    frame([&](gpu::CommandList& l) { chain->present(l, out); });
    EXPECT_FLOAT_EQ(find(chain->parameters(), "hcrt_max_nits")->applied_value, 800.0f);

    // The same preset on an SDR output renders in eight bits with "hcrt_hdr" 0.
    chain->settings().output_colour_space = OutputColorSpace::sdr;
    frame([&](gpu::CommandList& l) {
        chain->process(l, src, 320, 240);
        chain->present(l, out);
    });
    EXPECT_EQ(chain->stats().chain_format, 28u);
    EXPECT_FLOAT_EQ(find(chain->parameters(), "hcrt_hdr")->applied_value, 0.0f);
    EXPECT_EQ(draws().back().mode[1], 1u);
}

TEST_F(RecordingChainTest, FailedLoadsKeepTheRunningPreset) {
    fake::state().parameters = {{"sharp", 0.3f}};
    const std::string good = preset("good.slangp");
    ASSERT_TRUE(chain->set_preset(good));
    chain->set_parameter("sharp", 0.9f);
    std::string error;
    EXPECT_FALSE(chain->set_preset((dir / "missing.slangp").string(), &error));
    EXPECT_EQ(error, "no preset at " + (dir / "missing.slangp").string());
    EXPECT_EQ(chain->preset_path(), good);
    EXPECT_FLOAT_EQ(find(chain->parameters(), "sharp")->applied_value, 0.9f);

    EXPECT_TRUE(chain->set_preset(""));
    EXPECT_EQ(chain->preset_path(), "");
    EXPECT_EQ(fake::state().chains_created, fake::state().chains_freed);

    // A prepared empty preset removes an installed one.
    chain->install_preset(chain->prepare_preset(good));
    EXPECT_EQ(chain->preset_path(), good);
    auto empty = chain->prepare_preset("");
    ASSERT_NE(empty, nullptr);
    chain->install_preset(std::move(empty));
    EXPECT_EQ(chain->preset_path(), "");
    EXPECT_EQ(chain->prepare_preset((dir / "missing.slangp").string()), nullptr);
}

TEST_F(RecordingChainTest, WithoutARuntimeEveryPresetFailsAndTheNativeDrawStays) {
    ChainSetup setup;
    setup.data_root = test::shared_data_root();
    setup.runtime = substitute_runtime_table();
    PostChain bare(device, setup);
    EXPECT_FALSE(bare.shader_runtime_available());
    std::string error;
    EXPECT_FALSE(bare.set_preset(preset("p.slangp"), &error));
    EXPECT_EQ(error, "shader presets are unavailable: librashader.so has no usable C API");
    const Output out = make_output(64, 48);
    const gpu::Resource src = make_source(32, 24);
    frame([&](gpu::CommandList& l) {
        bare.process(l, src, 32, 24);
        bare.present(l, out);
    });
    EXPECT_EQ(draws().size(), 2u);
}

TEST_F(RecordingChainTest, EditedFilesAreReloadedOnceUntilTheyChangeAgain) {
    fake::state().parameters = {{"sharp", 0.3f}};
    const std::string path = preset("watched.slangp");
    const auto shader = write_file(dir / "pass.slang", "// pass\n");
    ASSERT_TRUE(chain->set_preset(path));
    EXPECT_FALSE(chain->poll_reload());
    const auto later = std::filesystem::last_write_time(shader) + std::chrono::seconds(5);
    std::filesystem::last_write_time(shader, later);
    EXPECT_TRUE(chain->poll_reload());
    EXPECT_EQ(chain->stats().reloads, 1u);
    EXPECT_FALSE(chain->poll_reload());

    // A reload that fails keeps the chain and waits for the next edit.
    fake::state().on_create = [](const std::string&) {};
    std::filesystem::remove(path);
    std::string error;
    EXPECT_FALSE(chain->poll_reload(&error));
    EXPECT_EQ(chain->stats().reload_failures, 1u);
    EXPECT_EQ(chain->preset_path(), path);
    EXPECT_FALSE(chain->poll_reload());
    EXPECT_EQ(chain->stats().reload_failures, 1u);
}

TEST_F(RecordingChainTest, PresentBeforeAnyPictureClearsToOpaqueBlack) {
    const Output out = make_output(64, 48);
    frame([&](gpu::CommandList& l) { chain->present(l, out); });
    const auto lines = device.executed_lines("clear_render_target");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("(0 0 0 1)"), std::string::npos) << lines[0];
    EXPECT_TRUE(draws().empty());
}

TEST_F(RecordingChainTest, ProcessCopiesOrPrescalesThePicture) {
    const gpu::Resource src = make_source(512, 256);
    struct Case {
        std::int32_t mode;
        std::uint32_t width, height;  // of the picture within the 512 by 256 texture
        std::uint32_t filter;
        float dst_w, dst_h;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 512, 256},       // the whole texture, point-copied
        {0, 600, 100, 0, 512, 100},   // too wide: the whole width
        {2, 512, 256, 3, 512, 384},   // to 384 lines keeping the width, box-filtered
        {1, 511, 256, 3, 511, 384},   // 511 x 4/3 / (4/3) columns
        {3, 511, 256, 0, 511, 384},   // the same, point-sampled
        {2, 512, 384 - 128, 3, 512, 384},
    };
    for (const Case& c : cases) {
        chain->settings().prescale_mode = c.mode;
        const std::size_t from = device.executed().size();
        frame([&](gpu::CommandList& l) { chain->process(l, src, 512, 256, c.width, c.height); });
        const auto d = draws(from);
        ASSERT_EQ(d.size(), 1u);
        EXPECT_EQ(d[0].mode[0], c.filter) << "mode " << c.mode;
        EXPECT_FLOAT_EQ(d[0].dst_rect[2], c.dst_w) << "mode " << c.mode;
        EXPECT_FLOAT_EQ(d[0].dst_rect[3], c.dst_h) << "mode " << c.mode;
        EXPECT_EQ(d[0].mode[1], 0u);
    }
}

TEST(PictureRect, FitIntegerScaleAndStretch) {
    struct Case {
        std::int32_t fit;
        float aspect;
        bool integer;
        std::uint32_t content_height, w, h;
        std::array<float, 4> rect;
    };
    const Case cases[] = {
        {1, 4.0f / 3.0f, false, 384, 1920, 1080, {0, 0, 1920, 1080}},
        {0, 4.0f / 3.0f, false, 384, 1920, 1080, {240, 0, 1680, 1080}},
        {0, 4.0f / 3.0f, true, 384, 1920, 1080, {448, 156, 1472, 924}},
        {0, 4.0f / 3.0f, true, 1200, 1920, 1080, {240, 0, 1680, 1080}},  // taller than the output: no integer step
        {0, 16.0f / 9.0f, false, 384, 1024, 1024, {0, 224, 1024, 800}},
        {0, 16.0f / 9.0f, true, 384, 1024, 1024, {170, 320, 853, 704}},
        {0, 0.01f, false, 384, 100, 100, {45, 0, 55, 100}},  // aspects below 0.1 count as 0.1
    };
    for (const Case& c : cases) {
        Settings s;
        s.fit_mode = c.fit;
        s.display_aspect = c.aspect;
        s.integer_scale = c.integer;
        s.content_height = c.content_height;
        EXPECT_EQ(picture_rect(s, c.w, c.h), c.rect) << c.w << "x" << c.h << " aspect " << c.aspect;
    }
}

TEST_F(RecordingChainTest, FinalDrawFilterAndEncoding) {
    const Output out = make_output(1920, 1080);
    struct Case {
        std::uint32_t src_w, src_h;
        std::int32_t output_filter;
        float curvature;
        OutputColorSpace space;
        std::uint32_t filter, encode, taps_x, taps_y;
    };
    const Case cases[] = {
        {1440, 1080, 2, 0.0f, OutputColorSpace::sdr, 0, 1, 1, 1},    // fits exactly: point
        {1440, 1080, 2, 0.2f, OutputColorSpace::sdr, 1, 1, 1, 1},    // ... linear with curvature
        {512, 384, 2, 0.0f, OutputColorSpace::sdr, 2, 1, 1, 1},      // scaled up: the output filter
        {512, 384, 0, 0.3f, OutputColorSpace::scrgb, 1, 2, 1, 1},    // point turns linear with curvature
        {4096, 3072, 1, 0.0f, OutputColorSpace::hdr10, 3, 3, 3, 3},  // 2.8x larger: box
    };
    for (const Case& c : cases) {
        const gpu::Resource src = make_source(c.src_w, c.src_h);
        chain->settings().output_filter = c.output_filter;
        chain->settings().curvature = c.curvature;
        chain->settings().output_colour_space = c.space;
        const std::size_t from = device.executed().size();
        frame([&](gpu::CommandList& l) {
            // The picture's own size stands for its texture's: the device keeps what the chain draws.
            chain->process(l, src, c.src_w, c.src_h);
            chain->present(l, out);
        });
        const auto d = draws(from);
        ASSERT_EQ(d.size(), 2u);
        EXPECT_EQ(d[1].mode[0], c.filter) << c.src_w;
        EXPECT_EQ(d[1].mode[1], c.encode) << c.src_w;
        EXPECT_EQ(d[1].mode[2], c.taps_x) << c.src_w;
        EXPECT_EQ(d[1].mode[3], c.taps_y) << c.src_w;
        EXPECT_FLOAT_EQ(d[1].dst_rect[0], 240.0f);
        device.destroy(src);
    }
}

// The box filter's taps follow the scale on each axis, up to 16. Pictures
// this large are checked on the constants alone: textures of their size
// would take gigabytes of the recording device's memory.
TEST(NativeConstants, BoxTapsFollowTheScaleUpToSixteen) {
    struct Case {
        std::uint32_t src_w, src_h;
        std::uint32_t taps_x, taps_y;
    };
    const Case cases[] = {
        {1440, 1080, 1, 1},
        {4096, 3072, 3, 3},
        {20000, 16000, 14, 15},
        {40000, 30000, 16, 16},
    };
    for (const Case& c : cases) {
        DrawArgs a;
        a.source_width = c.src_w;
        a.source_height = c.src_h;
        a.dst = {240.0f, 0.0f, 1680.0f, 1080.0f};
        a.filter = 3;
        const NativeConstants k = native_constants(a, Settings{});
        EXPECT_EQ(k.mode[0], 3u) << c.src_w;
        EXPECT_EQ(k.mode[2], c.taps_x) << c.src_w;
        EXPECT_EQ(k.mode[3], c.taps_y) << c.src_w;
    }
}

TEST_F(RecordingChainTest, ReplacedTexturesAndChainsWaitForTheGpu) {
    fake::state().parameters = {{"sharp", 0.3f}};
    const Output out = make_output(320, 240);
    const gpu::Resource a = make_source(64, 48), b = make_source(96, 72);
    chain->install_preset(chain->prepare_preset(preset("one.slangp")));
    frame([&](gpu::CommandList& l) {
        chain->process(l, a, 64, 48);
        chain->present(l, out);
    });
    // A new input size and a new preset: the old input texture and the old
    // runtime chain are retired, not released.
    chain->install_preset(chain->prepare_preset(preset("two.slangp")));
    frame([&](gpu::CommandList& l) {
        chain->process(l, b, 96, 72);
        chain->present(l, out);
    });
    EXPECT_EQ(chain->retired_count(), 2u);
    EXPECT_EQ(fake::state().chains_freed, 0);
    for (int i = 0; i < 20; ++i) frame([&](gpu::CommandList& l) { chain->present(l, out); });
    EXPECT_EQ(chain->retired_count(), 0u);
    EXPECT_EQ(fake::state().chains_freed, 1);
}

}  // namespace
}  // namespace qel::post
