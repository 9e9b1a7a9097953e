// The CRT looks' preset files the program ships (data/presets in the
// source tree, copied beside the program): every look's preset reads with
// its shaders and parameters, records one draw a pass on the recording
// device (the HDR arcade form in the 10-bit HDR format on an HDR10 output),
// and draws on lavapipe a picture of colour bars that is neither black nor
// the native picture and differs from every other look's, the HDR form the
// PQ signal on an HDR10 output; a parameter of the preset changes what it
// draws.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/gpu/post/post_chain.h"
#include "runtime/gpu/post/presets/preset_runtime.h"
#include "tests/gpu/post/chain_fixture.h"
#include "tests/gpu/post/vulkan_chain_fixture.h"

namespace qel::post::presets {
namespace {

namespace fs = std::filesystem;

struct LookPreset {
    const char* file;
    std::size_t passes;
    const char* parameter;  // one the look is tuned by
    bool hdr = false;
};

const std::vector<LookPreset>& look_presets() {
    static const std::vector<LookPreset> looks = {
        {"crt_royale.slangp", 4, "halation"},
        {"crt_kurozumi.slangp", 4, "mask_type"},
        {"crt_guest.slangp", 2, "scan_thin"},
        {"crt_guest_hd.slangp", 2, "mask_dark"},
        {"crt_lottes.slangp", 1, "warp"},
        {"crt_zfast.slangp", 1, "scan_dark"},
        {"consumer_tv.slangp", 2, "chroma_width"},
        {"arcade_medium_res_1080p.slangp", 4, "convergence"},
        {"arcade_medium_res.slangp", 4, "mask_pitch"},
        {"arcade_medium_res_hdr.slangp", 4, "glow", true},
    };
    return looks;
}

fs::path preset_path(const LookPreset& l) { return fs::path(QEL_LOOK_PRESETS_DIR) / l.file; }

ChainSetup own_setup() {
    ChainSetup setup;
    setup.data_root = test::shared_data_root();
    setup.runtime = own_runtime_table();
    return setup;
}

TEST(LookPresetsRecording, EveryLookReadsAndRecordsOneDrawAPass) {
    for (const LookPreset& l : look_presets()) {
        SCOPED_TRACE(l.file);
        gpu::RecordingDevice device;
        PostChain chain(device, own_setup());
        std::string error;
        ASSERT_TRUE(chain.set_preset(preset_path(l).string(), &error)) << error;
        bool tuned = false;
        for (const Parameter& p : chain.parameters()) tuned = tuned || p.name == l.parameter;
        EXPECT_TRUE(tuned) << "the look is tuned by " << l.parameter;
        const gpu::DescriptorHeap rtv = device.create_descriptor_heap(gpu::DescriptorKind::render_target, 1);
        const gpu::Format format = l.hdr ? gpu::Format::r10g10b10a2_unorm : gpu::Format::r8g8b8a8_unorm;
        const gpu::Resource out = device.create_texture(test::output_desc(640, 480, format));
        device.write_descriptor(rtv, 0, out);
        const gpu::Resource src =
            device.create_texture({256, 192, gpu::Format::r8g8b8a8_unorm, false, gpu::state::pixel_shader_resource, "source"});
        chain.settings().fit_mode = 1;
        if (l.hdr) chain.settings().output_colour_space = OutputColorSpace::hdr10;
        for (int frame = 0; frame < 2; ++frame) {
            const std::size_t before = device.executed_lines("draw").size();
            auto list = device.create_command_list();
            chain.process(*list, src, 256, 192);
            chain.present(*list, Output{rtv, 0, format, 640, 480});
            list->close();
            device.execute(*list);
            // The input copy, the preset's passes and the native draw.
            EXPECT_EQ(device.executed_lines("draw").size() - before, l.passes + 2) << "frame " << frame;
        }
        EXPECT_EQ(chain.stats().preset_hdr, l.hdr);
        if (l.hdr) {
            EXPECT_EQ(chain.stats().chain_format, std::uint32_t(gpu::Format::r10g10b10a2_unorm));
        }
    }
}

// Each look over eight colour bars on lavapipe, read back whole.
class LookPresetsVulkan : public test::VulkanChainFixture {
protected:
    static constexpr std::uint32_t kW = 320, kH = 240, kSourceW = 256, kSourceH = 192;

    void SetUp() override {
        test::VulkanChainFixture::SetUp();
        if (IsSkipped()) return;
        rtv = device->create_descriptor_heap(gpu::DescriptorKind::render_target, 1);
        chain = std::make_unique<PostChain>(*device, own_setup());
        chain->settings().fit_mode = 1;
        output = device->create_texture(test::output_desc(kW, kH, gpu::Format::r8g8b8a8_unorm));
        device->write_descriptor(rtv, 0, output);
        const std::uint32_t bars[8] = {0xFFFFFFFFu, 0xFF00FFFFu, 0xFFFFFF00u, 0xFF00FF00u,
                                       0xFFFF00FFu, 0xFF0000FFu, 0xFFFF0000u, 0xFF202020u};
        std::vector<std::uint32_t> texels(kSourceW * kSourceH);
        for (std::uint32_t y = 0; y < kSourceH; ++y)
            for (std::uint32_t x = 0; x < kSourceW; ++x) texels[y * kSourceW + x] = bars[x * 8 / kSourceW];
        source = upload_picture(kSourceW, kSourceH, texels);
    }
    void TearDown() override {
        chain.reset();
        if (device) {
            for (gpu::Resource r : {output, source}) if (r) device->destroy(r);
            if (rtv) device->destroy(rtv);
        }
    }
    // The output's red, green and blue after one frame, row by row.
    std::vector<float> frame() {
        const Output o{rtv, 0, gpu::Format::r8g8b8a8_unorm, kW, kH};
        run([&](gpu::CommandList& l) {
            chain->process(l, source, kSourceW, kSourceH);
            chain->present(l, o);
        });
        std::vector<float> rgb;
        rgb.reserve(kW * kH * 3);
        for (std::uint32_t t : read_target(output, kW, kH))
            for (int c = 0; c < 3; ++c) rgb.push_back(float((t >> (8 * c)) & 0xFFu));
        return rgb;
    }

    std::unique_ptr<PostChain> chain;
    gpu::DescriptorHeap rtv;
    gpu::Resource output, source;
};

// The mean absolute difference of two pictures, per channel value (0-255).
double difference(const std::vector<float>& a, const std::vector<float>& b) {
    double sum = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) sum += std::fabs(double(a[i]) - double(b[i]));
    return a.empty() ? 0 : sum / double(a.size());
}
double mean(const std::vector<float>& a) {
    double sum = 0;
    for (float v : a) sum += v;
    return a.empty() ? 0 : sum / double(a.size());
}

TEST_F(LookPresetsVulkan, EveryLookDrawsAPictureOfItsOwn) {
    std::string error;
    const std::vector<float> native = frame();
    ASSERT_GT(mean(native), 60.0) << "the bars themselves";
    std::vector<std::vector<float>> pictures;
    for (const LookPreset& l : look_presets()) {
        SCOPED_TRACE(l.file);
        ASSERT_TRUE(chain->set_preset(preset_path(l).string(), &error)) << error;
        frame();  // the first frame after a load may still show the picture before
        pictures.push_back(frame());
        const std::vector<float>& p = pictures.back();
        EXPECT_GT(mean(p), 0.25 * mean(native)) << "not black";
        EXPECT_LT(mean(p), 1.2 * mean(native)) << "not washed out";
        EXPECT_GT(difference(p, native), 4.0) << "not the native picture";
        for (std::size_t k = 0; k + 1 < pictures.size(); ++k)
            EXPECT_GT(difference(p, pictures[k]), 1.5) << "not the picture of " << look_presets()[k].file;
    }
}

// The HDR arcade form on an HDR10 output: the PQ signal of its light, with
// the picture's white at about the paper white (200 nits, a PQ code near
// 0.58) brightened against the mask but below the 1000-nit peak (0.75).
TEST_F(LookPresetsVulkan, TheHdrArcadeFormWritesThePqSignalOnAnHdr10Output) {
    const gpu::Resource hdr = device->create_texture(test::output_desc(kW, kH, gpu::Format::r10g10b10a2_unorm));
    const gpu::DescriptorHeap hdr_rtv = device->create_descriptor_heap(gpu::DescriptorKind::render_target, 1);
    device->write_descriptor(hdr_rtv, 0, hdr);
    std::string error;
    ASSERT_TRUE(chain->set_preset((fs::path(QEL_LOOK_PRESETS_DIR) / "arcade_medium_res_hdr.slangp").string(), &error))
        << error;
    chain->settings().output_colour_space = OutputColorSpace::hdr10;
    const Output o{hdr_rtv, 0, gpu::Format::r10g10b10a2_unorm, kW, kH};
    for (int i = 0; i < 2; ++i)
        run([&](gpu::CommandList& l) {
            chain->process(l, source, kSourceW, kSourceH);
            chain->present(l, o);
        });
    EXPECT_TRUE(chain->stats().hdr_passthrough);
    const std::vector<std::uint32_t> texels = read_target(hdr, kW, kH);
    double top = 0, sum = 0;
    for (std::uint32_t t : texels)
        for (int c = 0; c < 3; ++c) {
            const double v = double((t >> (10 * c)) & 1023u) / 1023.0;
            top = std::max(top, v);
            sum += v;
        }
    EXPECT_GT(top, 0.55) << "white above the paper white's signal";
    EXPECT_LT(top, 0.76) << "within the peak";
    EXPECT_GT(sum / double(texels.size() * 3), 0.1) << "not black";
    device->destroy(hdr);
    device->destroy(hdr_rtv);
}

TEST_F(LookPresetsVulkan, ALooksParameterChangesWhatItDraws) {
    for (const LookPreset& l : look_presets()) {
        SCOPED_TRACE(l.file);
        std::string error;
        chain->clear_parameters();  // the values set for the look before
        ASSERT_TRUE(chain->set_preset(preset_path(l).string(), &error)) << error;
        frame();
        const std::vector<float> before = frame();
        float maximum = 0;
        for (const Parameter& p : chain->parameters())
            if (p.name == l.parameter) maximum = p.maximum;
        chain->set_parameter(l.parameter, maximum);
        frame();
        EXPECT_GT(difference(frame(), before), 0.5) << l.parameter << " at " << maximum;
    }
}

}  // namespace
}  // namespace qel::post::presets
