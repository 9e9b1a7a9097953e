// The post chain drawing on a Vulkan device (lavapipe here): a 4:3 picture
// placed in a 1080p output, integer scaling, a preset's output shown line
// for line, HDR10 values against a CPU reference of the PQ curve, and the
// disk cache of the native shaders.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <vector>

#include "runtime/gpu/post/post_chain.h"
#include "tests/gpu/post/chain_fixture.h"
#include "tests/gpu/post/vulkan_chain_fixture.h"

namespace qel::post {
namespace {

namespace fs = std::filesystem;

// Adds a chain, a one-slot render target heap and a list of owned textures to the device fixture.
// A test calls make_chain and make_output before draw_frame, and reads the result back afterwards.
class VulkanChainTest : public test::VulkanChainFixture {
protected:
    void SetUp() override {
        test::VulkanChainFixture::SetUp();
        // A skip in the base SetUp returns only from that function, so it must be checked again
        // here before the device is used.
        if (IsSkipped()) return;
        rtv = device->create_descriptor_heap(gpu::DescriptorKind::render_target, 1);
    }
    // Runs after a skipped SetUp too, hence the check on the device. The chain goes first because
    // it was built on the device and has been given the textures destroyed below.
    void TearDown() override {
        chain.reset();
        if (device) {
            for (gpu::Resource r : resources) device->destroy(r);
            if (rtv) device->destroy(rtv);
        }
    }
    // Without an argument the substitute table is used; a test passes its own table to control
    // what a preset draws.
    void make_chain(std::optional<RuntimeTable> runtime = std::nullopt) {
        ChainSetup setup;
        setup.data_root = test::shared_data_root();
        setup.runtime = runtime ? *runtime : substitute_runtime_table();
        chain = std::make_unique<PostChain>(*device, setup);
    }
    // Each call rewrites slot 0 and output_texture, so read_output reads the latest output only.
    // Earlier textures stay alive until TearDown.
    Output make_output(std::uint32_t w, std::uint32_t h, gpu::Format format = gpu::Format::r8g8b8a8_unorm) {
        output_texture = device->create_texture(test::output_desc(w, h, format));
        resources.push_back(output_texture);
        device->write_descriptor(rtv, 0, output_texture);
        return Output{rtv, 0, format, w, h};
    }
    // A source texture filled with one colour (R, G, B, A bytes).
    gpu::Resource make_source(std::uint32_t w, std::uint32_t h, std::uint32_t rgba) {
        const gpu::Resource t = upload_picture(w, h, std::vector<std::uint32_t>(std::size_t(w) * h, rgba));
        resources.push_back(t);
        return t;
    }
    // The output's texels (32 bits each), read back.
    std::vector<std::uint32_t> read_output(const Output& o) { return read_target(output_texture, o.width, o.height); }
    // run waits for the fence, so the frame is finished when this returns and the output can be
    // read at once.
    void draw_frame(const Output& o, gpu::Resource src, std::uint32_t w, std::uint32_t h) {
        run([&](gpu::CommandList& l) {
            chain->process(l, src, w, h);
            chain->present(l, o);
        });
    }

    std::unique_ptr<PostChain> chain;
    gpu::DescriptorHeap rtv;
    gpu::Resource output_texture;
    // Textures owned by the fixture; tests must not destroy what make_source and make_output
    // return.
    std::vector<gpu::Resource> resources;
};

// Channel 0 is the lowest byte: for 0xff2080c0, red is 0xc0, green 0x80 and blue 0x20.
std::uint32_t channel(std::uint32_t texel, int c) { return (texel >> (8 * c)) & 0xff; }

TEST_F(VulkanChainTest, PlacesA43PictureInA1080pOutput) {
    make_chain();
    const Output out = make_output(1920, 1080);
    const gpu::Resource src = make_source(512, 384, 0xff2080c0u);
    struct Case {
        bool integer;
        std::uint32_t x0, x1, y0, y1;
    };
    // Free scaling fits the height: 1080 / 384 = 2.8125, so the width is 512 * 2.8125 = 1440 and
    // the bars are (1920 - 1440) / 2 = 240 wide. Integer scaling stops at 2x: 1024 x 768, placed
    // at x 448 and y 156. x1 and y1 are the first texels past the picture.
    for (const Case c : {Case{false, 240, 1680, 0, 1080}, Case{true, 448, 1472, 156, 924}}) {
        chain->settings().integer_scale = c.integer;
        chain->settings().content_height = 384;
        draw_frame(out, src, 512, 384);
        const auto px = read_output(out);
        auto at = [&](std::uint32_t x, std::uint32_t y) { return px[std::size_t(y) * 1920 + x]; };
        const std::uint32_t mid = (c.y0 + c.y1) / 2;
        EXPECT_EQ(at(c.x0 - 1, mid) & 0xffffffu, 0u) << c.integer;
        EXPECT_EQ(at(c.x1, mid) & 0xffffffu, 0u) << c.integer;
        for (std::uint32_t x : {c.x0, c.x1 - 1, (c.x0 + c.x1) / 2}) {
            EXPECT_NEAR(channel(at(x, mid), 0), 0xc0, 2) << x;
            EXPECT_NEAR(channel(at(x, mid), 1), 0x80, 2) << x;
            EXPECT_NEAR(channel(at(x, mid), 2), 0x20, 2) << x;
        }
        // With y0 at 0 there is no bar above or below, and y0 - 1 would wrap around as an unsigned
        // value.
        if (c.y0 > 0) {
            EXPECT_EQ(at(960, c.y0 - 1) & 0xffffffu, 0u);
            EXPECT_EQ(at(960, c.y1) & 0xffffffu, 0u);
            EXPECT_NEAR(channel(at(960, c.y0), 0), 0xc0, 2);
        }
    }
}

TEST_F(VulkanChainTest, APresetsScanlinesReachTheOutputLineForLine) {
    // The stand-in runtime draws a CRT look: grey with every odd line dark.
    make_chain(fake::table());
    fake::state().on_frame = [](gpu::CommandList& l, const RuntimeImage& o) {
        // The image handle carries the descriptor heap in its upper 32 bits and the slot in its
        // lower 32.
        const gpu::DescriptorHeap heap{static_cast<std::uint32_t>(o.handle >> 32)};
        const auto slot = static_cast<std::uint32_t>(o.handle & 0xffffffffu);
        const float grey[4] = {0.6f, 0.6f, 0.6f, 1.0f}, dark[4] = {0.05f, 0.05f, 0.05f, 1.0f};
        l.clear_render_target(heap, slot, grey);
        for (std::uint32_t y = 1; y < o.height; y += 2)
            l.clear_render_target_rect(heap, slot, dark, {0, std::int32_t(y), std::int32_t(o.width), std::int32_t(y + 1)});
    };
    const fs::path dir = test::test_folder("vulkan_scanlines");
    const std::string preset = test::write_file(dir / "crt.slangp", "shader0 = a.slang\n").string();
    std::string error;
    ASSERT_TRUE(chain->set_preset(preset, &error)) << error;
    const Output out = make_output(1920, 1080);
    draw_frame(out, make_source(512, 384, 0xffffffffu), 512, 384);
    // The preset's image is as wide as the placed picture, 1440, so its lines can map one to one
    // onto the output's.
    EXPECT_EQ(chain->stats().chain_width, 1440u);
    const auto px = read_output(out);
    // Each y is even, so y is a grey line and y + 1 a dark one. Grey is 0.6 * 255 = 153 and dark
    // about 13; lines blended by resampling would come near 83 and fail both bounds.
    for (std::uint32_t y : {100u, 540u, 1000u}) {
        const std::uint32_t even = channel(px[std::size_t(y) * 1920 + 960], 1);
        const std::uint32_t odd = channel(px[std::size_t(y + 1) * 1920 + 960], 1);
        EXPECT_GT(even, 140u) << y;
        EXPECT_LT(odd, 30u) << y;
    }
    EXPECT_EQ(px[540 * 1920 + 100] & 0xffffffu, 0u);  // outside the picture
    // The hook sits in the fake's shared state, which outlives this chain, so it is cleared for
    // later users.
    fake::state().on_frame = nullptr;
    fs::remove_all(dir);
}

// Maps luminance, clamped to 0 to 10000 nits, to a PQ signal of 0 to 1. At 10000 nits y is 1 and
// the fraction is 19.6875 / 19.6875, giving exactly 1.
double pq_reference(double nits) {
    const double m1 = 0.1593017578125, m2 = 78.84375, c1 = 0.8359375, c2 = 18.8515625, c3 = 18.6875;
    const double y = std::pow(std::min(std::max(nits / 10000.0, 0.0), 1.0), m1);
    return std::pow((c1 + c2 * y) / (1.0 + c3 * y), m2);
}

TEST_F(VulkanChainTest, Hdr10OutputWritesThePqCurve) {
    make_chain();
    const Output out = make_output(256, 192, gpu::Format::r10g10b10a2_unorm);
    struct Case {
        std::uint8_t grey;
        float paper_white, peak, decode_gamma;
    };
    // The third case asks for 400 nits of white but peaks at 300, so the expected value is clipped
    // to 300. The last has a decode gamma of 0, which selects the piecewise sRGB curve: grey 64
    // becomes about 0.051, or 5.1 nits at a paper white of 100.
    const Case cases[] = {{128, 200, 1000, 2.2f}, {255, 200, 1000, 2.2f}, {255, 400, 300, 2.2f}, {64, 100, 1000, 0.0f}};
    for (const Case& c : cases) {
        // The settings persist between frames, so every field that varies by case is written on
        // each pass.
        Settings& s = chain->settings();
        s.output_colour_space = OutputColorSpace::hdr10;
        s.paper_white_nits = c.paper_white;
        s.peak_nits = c.peak;
        s.decode_gamma = c.decode_gamma;
        s.fit_mode = 1;
        const std::uint32_t g = c.grey;
        draw_frame(out, make_source(64, 48, 0xff000000u | g << 16 | g << 8 | g), 64, 48);
        const auto px = read_output(out);
        const double v = g / 255.0;
        const double lin = c.decode_gamma > 0 ? std::pow(v, c.decode_gamma)
                           : v < 0.04045      ? v / 12.92
                                              : std::pow((v + 0.055) / 1.055, 2.4);
        const double expected = pq_reference(std::min(lin * c.paper_white, double(c.peak))) * 1023.0;
        // The centre texel of the 256 x 192 output. Its colours are 10 bits each from bit 0
        // upwards, so the tolerance of 3 is in steps of 1/1023.
        const std::uint32_t texel = px[96 * 256 + 128];
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_NEAR(double((texel >> (10 * ch)) & 0x3ff), expected, 3.0) << int(g) << " channel " << ch;
    }
}

// Uses its own data root, because the first count of 3 needs an empty cache. Each chain is a
// temporary that is gone before the next one starts, so only the files on disk can carry shaders
// over.
TEST_F(VulkanChainTest, TheShaderCacheServesTheSecondStartAndRepairsADamagedFile) {
    const fs::path root = test::test_folder("shader_cache");
    ChainSetup setup;
    setup.data_root = root.string();
    setup.runtime = substitute_runtime_table();
    { EXPECT_EQ(PostChain(*device, setup).native_counters().shaders_compiled, 3u); }
    { EXPECT_EQ(PostChain(*device, setup).native_counters().shaders_compiled, 0u); }
    const fs::path folder = root / "cache" / "post";
    // The file name comes from the shader's key, so stage and profile here must match what the
    // chain uses to find the file.
    const std::string name = native_shader_file("ps", native_shader_key(native_shader(), "ps", "ps_5_0"));
    ASSERT_TRUE(fs::exists(folder / name)) << name;
    {
        // Opening for both reading and writing keeps the contents, so one byte changes while the
        // length stays the same. The scope closes the file before the next chain reads it; that
        // chain compiles one shader again, and the one after it none.
        std::fstream f(folder / name, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(60);
        f.put('\x5a');
    }
    { EXPECT_EQ(PostChain(*device, setup).native_counters().shaders_compiled, 1u); }
    { EXPECT_EQ(PostChain(*device, setup).native_counters().shaders_compiled, 0u); }
    fs::remove_all(root);
}

}  // namespace
}  // namespace qel::post
