// Auto exposure drawn on the Vulkan back end (lavapipe here) over synthetic
// frames: at a fixed exposure of 0 with no toe and no glow every code comes
// back as itself; the GPU meter adopts the first frame's target and then
// moves the exposure towards a new target frame by frame exactly as the
// host's metering rule does with the same stepped time; a dark frame is
// brightened; a bright saturated patch glows into its surroundings; and a
// multisampled target is toned by the ratio blend with the glow added.
// Read-backs are compared with tolerances.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "runtime/gpu/device/vulkan/vulkan_device.h"
#include "runtime/renderer/atmosphere/gpu/exposure_pass.h"
#include "runtime/renderer/frame/dac_tables.h"
#include "tests/gpu/target_read_back.h"
#include "tests/gpu/vulkan_test_device.h"
#include "tests/support/scratch_dir.h"

namespace qel::atmosphere {
namespace {

// The glow targets are a quarter of the frame in each direction: 64 / 4 = 16 and 48 / 4 = 12.
constexpr std::uint32_t kW = 64, kH = 48, kGW = 16, kGH = 12;

// Builds straight ramps of 32, 64 and 32 levels. Repeating the high bits in the low ones makes
// each ramp reach both ends of the byte range: five-bit 31 becomes 248 | 7 = 255 and 16 becomes
// 128 | 4 = 132.
scene_render::DacCurves linear_dac() {
    std::uint8_t levels[128];
    for (int i = 0; i < 32; ++i) levels[i] = std::uint8_t((i << 3) | (i >> 2)), levels[96 + i] = levels[i];
    for (int i = 0; i < 64; ++i) levels[32 + i] = std::uint8_t((i << 2) | (i >> 4));
    scene_render::DacCurves d;
    scene_render::set_dac_tables(d, levels);
    return d;
}

// The first channel goes in the lowest byte, the order r8g8b8a8 has in memory on a little-endian
// host, and alpha is full. Arguments must be 0 to 255, since nothing masks them: a larger value
// would spill into the next channel.
std::uint32_t rgba(int r, int g, int b) { return std::uint32_t(r) | std::uint32_t(g) << 8 | std::uint32_t(b) << 16 | 0xFF000000u; }
int ch(std::uint32_t p, int c) { return int((p >> (8 * c)) & 0xFF); }

// Holds one scene target, the copy that the pass samples, and the objects needed to run frames one
// after another on a single command list. A test calls picture() to record the upload and then
// frame() to record the pass, run both and read the target back.
class ExposurePassVulkan : public qel::test::VulkanDeviceFixture {
protected:
    void SetUp() override {
        VulkanDeviceFixture::SetUp();
        // A skip in the base SetUp only leaves that function, so this one must stop by itself
        // before it uses a device that may not exist.
        if (IsSkipped()) return;
        target = device->create_texture({kW, kH, gpu::Format::r8g8b8a8_unorm, true, gpu::state::render_target, "scene"});
        copy = device->create_texture({kW, kH, gpu::Format::r8g8b8a8_unorm, false, gpu::state::pixel_shader_resource, "copy"});
        t.glow_a = device->create_texture({kGW, kGH, gpu::Format::r11g11b10_float, true, gpu::state::pixel_shader_resource, "glow a"});
        t.glow_b = device->create_texture({kGW, kGH, gpu::Format::r11g11b10_float, true, gpu::state::pixel_shader_resource, "glow b"});
        t.rtv = device->create_descriptor_heap(gpu::DescriptorKind::render_target, 1);
        t.glow_rtv = device->create_descriptor_heap(gpu::DescriptorKind::render_target, 2);
        t.srv = device->create_descriptor_heap(gpu::DescriptorKind::shader_resource, 16);
        device->write_descriptor(t.rtv, 0, target);
        device->write_descriptor(t.glow_rtv, 0, t.glow_a);
        device->write_descriptor(t.glow_rtv, 1, t.glow_b);
        // These slots must agree with the descriptors written just below. The pass is given slot 8
        // as the start of its own range in the same heap, clear of slots 1 to 3.
        t.colour_slot = 1, t.glow_a_slot = 2, t.glow_b_slot = 3;
        device->write_descriptor(t.srv, 1, copy);
        device->write_descriptor(t.srv, 2, t.glow_a);
        device->write_descriptor(t.srv, 3, t.glow_b);
        t.viewport = {0, 0, float(kW), float(kH)};
        t.scissor = {0, 0, std::int32_t(kW), std::int32_t(kH)};
        t.target_height = kH;
        pass = std::make_unique<ExposurePass>(*device, gpu::ShaderCache(dir.path()), t.srv, 8);
        fence = device->create_fence(0);
        list = device->create_command_list();
        upload = device->create_buffer({kW * kH * 4, gpu::HeapType::upload, gpu::state::generic_read, "up"});
        back = device->create_buffer({kW * kH * 4, gpu::HeapType::readback, gpu::state::copy_dest, "back"});
        tables = exposure_tables(linear_dac());
    }

    // Writes texel(x, y) into upload memory at once but only records the copy, which happens when
    // frame() runs the list. A second call before frame() would therefore overwrite the first
    // picture's bytes. The target itself is not filled, because the pass takes its colours from
    // the copy.
    template <class F>
    void picture(F texel) {
        std::vector<std::uint32_t> px(kW * kH);
        for (std::uint32_t y = 0; y < kH; ++y)
            for (std::uint32_t x = 0; x < kW; ++x) px[y * kW + x] = texel(x, y);
        std::memcpy(device->map(upload), px.data(), px.size() * 4);
        list->barrier(copy, gpu::state::pixel_shader_resource, gpu::state::copy_dest);
        list->copy_buffer_to_texture(copy, upload, 0, kW * 4);
        // The copy goes back to the readable state that the pass samples it in and that the next
        // call's first barrier expects.
        list->barrier(copy, gpu::state::copy_dest, gpu::state::pixel_shader_resource);
    }

    ExposureConstants constants(float dt, bool adopt, const ExposureTuning& tuning, ExposureOverrides o = {}) {
        ExposureFrameInputs in;
        in.width = kW, in.height = kH, in.dt = dt, in.adopt = adopt;
        in.window[2] = kW, in.window[3] = kH;
        return make_exposure_constants(in, tuning, mood, o);
    }

    // Records one frame, runs it, and returns the toned picture.
    std::vector<std::uint32_t> frame(std::uint32_t slot, const ExposureConstants& c, bool upload_tables) {
        // Null tables mean that the pass goes on with those from an earlier frame, so the first
        // frame on a new pass must upload them.
        pass->record(*list, slot, t, c, upload_tables ? &tables : nullptr, true);
        // The GPU has finished the frame when this returns, so callers can then ask the pass for
        // the state of the same slot.
        return qel::test::read_target_after(*device, *list, fence, fence_value, target, back, kW, kH);
    }

    // The meter's histogram of a uniformly grey picture of code `g`.
    std::array<float, 64> grey_bins(int g, float corner) const {
        // Every texel has the same code, so the whole weight falls into one bin.
        std::array<float, 64> bins{};
        const int bin = exposure_bin(tables[g]);
        // The meter samples a fixed grid of 64 x 40 cells, which is not the 64 x 48 size of the
        // picture.
        for (int cy = 0; cy < 40; ++cy)
            for (int cx = 0; cx < 64; ++cx) {
                // Cell centres are mapped to -1..1 on both axes, so the weight falls off from the
                // middle of the picture.
                const float qx = (cx + 0.5f) / 64 * 2 - 1, qy = (cy + 0.5f) / 40 * 2 - 1;
                // The weight is rounded to a whole number of 255ths and never drops below the
                // corner weight. Cell (32, 20), next to the centre, gives exp(-0.001) x 255 =
                // 254.7, which rounds to 255. The first cell has a falloff of about 0.1, or more
                // if the corner weight is larger.
                bins[bin] += std::floor(std::max(std::exp(-1.2f * (qx * qx + qy * qy)), corner) * 255 + 0.5f);
            }
        return bins;
    }

    qel::test::ScratchDir dir{"qel-exposure-vulkan"};
    gpu::Resource target, copy, upload, back;
    ExposureTargets t;
    ExposureMood mood{-3, 3, 0.17f, 1.0f, 0.25f, 1.0f};
    // The tests look up light by stored code in the first 256 entries, and the output level by
    // gamma-encoded light from entry 768 on.
    std::array<float, 1536> tables{};
    // Made in SetUp, because it needs the device that the base fixture opens there.
    std::unique_ptr<ExposurePass> pass;
    gpu::Fence fence;
    std::uint64_t fence_value = 0;
    std::unique_ptr<gpu::CommandList> list;
};

TEST_F(ExposurePassVulkan, FixedZeroExposureGivesEveryCodeBack) {
    ExposureTuning tuning;
    tuning.fixed = 0;
    tuning.bloom = 0;
    ExposureOverrides o;
    o.toe = 0;
    picture([](std::uint32_t x, std::uint32_t y) {
        // Four rows of 64 texels run through all 256 codes. Blue does too, in another order,
        // because 7 is odd and so i * 7 modulo 256 repeats no value.
        const int i = int(y * kW + x) % 256;
        return rgba(i, 255 - i, (i * 7) % 256);
    });
    const auto px = frame(0, constants(0.016f, false, tuning, o), true);
    // Only the largest error is kept, so a broken curve gives one failure instead of one for each
    // of the 9216 channel values.
    int worst = 0;
    for (std::uint32_t i = 0; i < kW * kH; ++i) {
        const int code = int(i % 256);
        worst = std::max({worst, std::abs(ch(px[i], 0) - code), std::abs(ch(px[i], 1) - (255 - code)),
                          std::abs(ch(px[i], 2) - (code * 7) % 256)});
    }
    EXPECT_LE(worst, 1);
    const auto s = pass->state(0);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->magic, ExposureState::kMagic);
    EXPECT_NEAR(s->exposure, 0, 1e-6f);
}

TEST_F(ExposurePassVulkan, MeterFollowsTheHostRuleFrameByFrame) {
    ExposureTuning tuning;
    tuning.bloom = 0;
    tuning.flash_step = 10;  // no flash holding in this run
    // The host state starts at its defaults and is carried from step to step, as the pass carries
    // its own. A difference in one step therefore feeds into the later ones.
    ExposureState host;
    struct Step {
        int grey;
        float dt;
    };
    // The grey changes twice, up and then down, and the time steps include uneven ones and a zero,
    // so the two rules must also agree when no time passes.
    const Step steps[] = {{40, 0.1f}, {40, 0.1f}, {120, 0.1f}, {120, 0.1f}, {120, 0.05f},
                          {120, 0.0f}, {120, 0.2f}, {60, 0.1f}, {60, 0.1f}};
    std::uint32_t slot = 0;
    for (const Step& s : steps) {
        picture([&](std::uint32_t, std::uint32_t) { return rgba(s.grey, s.grey, s.grey); });
        // The shader and the host rule get the same constants, which leaves the histogram and the
        // rule itself as the places where they can differ.
        const ExposureConstants c = constants(s.dt, false, tuning);
        // Slot 0 comes round every second step, so the tables are uploaded again on those steps
        // and kept from the step before on the others.
        const auto px = frame(slot, c, slot == 0);
        host = exposure_adapt(host, grey_bins(s.grey, tuning.corner), c);
        const auto gpu = pass->state(slot);
        ASSERT_TRUE(gpu.has_value());
        SCOPED_TRACE(testing::Message() << "grey " << s.grey << " dt " << s.dt);
        EXPECT_NEAR(gpu->exposure, host.exposure, 2e-3f);
        EXPECT_NEAR(gpu->goal, host.goal, 2e-3f);
        EXPECT_NEAR(gpu->metered, host.metered, 2e-3f);
        EXPECT_EQ(gpu->frames, host.frames);
        // A uniform grey picture lies wholly in lit codes, so the share is 1 whatever the cell
        // weights are.
        EXPECT_NEAR(gpu->lit_share, 1, 1e-6f);
        // A grey picture toned by a positive exposure comes out brighter, by a negative one darker.
        const int out = ch(px[24 * kW + 32], 1);
        // Exposures within 0.05 of zero are not checked for direction, because so small a change
        // may round back to the same code.
        if (host.exposure > 0.05f) {
            EXPECT_GT(out, s.grey);
        }
        if (host.exposure < -0.05f) {
            EXPECT_LT(out, s.grey);
        }
        EXPECT_EQ(ch(px[24 * kW + 32], 0), out);  // stays grey
        slot ^= 1;
    }
    // The run moved: up at first, then down towards the brighter target.
    EXPECT_GT(host.frames, 5u);
}

TEST_F(ExposurePassVulkan, ABrightSaturatedPatchGlowsIntoItsSurroundings) {
    ExposureTuning tuning;
    tuning.fixed = 0;
    ExposureOverrides o;
    o.toe = 0;
    // The patch covers x 28 to 35 and y 20 to 27, which is exactly 2 x 2 texels of the
    // quarter-size glow target, in columns 7 and 8 and rows 5 and 6.
    auto scene = [](std::uint32_t x, std::uint32_t y) {
        return x >= 28 && x < 36 && y >= 20 && y < 28 ? rgba(255, 40, 0) : rgba(30, 30, 30);
    };
    // Both pictures use a fixed exposure of 0 and no toe, so the glow is the only thing that
    // differs between them.
    tuning.bloom = 0;
    picture(scene);
    const auto plain = frame(0, constants(0.016f, false, tuning, o), true);
    tuning.bloom = 0.55f;
    picture(scene);
    const auto glowing = frame(1, constants(0.016f, false, tuning, o), false);
    // The near point is (38, 24), three texels past the patch's right edge; the far one is (2, 2).
    const std::uint32_t near = 24 * kW + 38, far = 2 * kW + 2;
    EXPECT_GT(ch(glowing[near], 0), ch(plain[near], 0) + 3);
    EXPECT_GE(ch(glowing[near], 0), ch(glowing[near], 2));  // red glow
    // The glow fades with distance (the far corner gets a little, in the dark).
    EXPECT_LT(ch(glowing[far], 0) - ch(plain[far], 0), ch(glowing[near], 0) - ch(plain[near], 0));
    // Inside the patch most of the glow is withheld.
    const std::uint32_t inside = 24 * kW + 32;
    // Green is compared because red is already at the top of its range in the patch and could not
    // show a rise.
    EXPECT_LE(ch(glowing[inside], 1) - ch(plain[inside], 1), 6);
}

// A multisampled scene target is toned by the ratio blend (every sample
// scaled by the toned code over the stored one) and the glow added after.
TEST(ExposurePassMultisampled, RatioToneMatchesTheCurveAndGlowIsAdded) {
    std::unique_ptr<gpu::Device> device;
    QEL_OPEN_VULKAN_OR_SKIP(device);
    if (!device->supports_samples(gpu::Format::r8g8b8a8_unorm, 4)) GTEST_SKIP() << "no 4-sample targets";
    qel::test::ScratchDir dir{"qel-exposure-msaa"};
    gpu::TextureDesc ms{kW, kH, gpu::Format::r8g8b8a8_unorm, true, gpu::state::render_target, "scene ms"};
    ms.samples = 4;
    const gpu::Resource target = device->create_texture(ms);
    // A multisampled texture cannot be copied to a buffer, so the result is first resolved into
    // this single-sampled one.
    const gpu::Resource resolved = device->create_texture(
        {kW, kH, gpu::Format::r8g8b8a8_unorm, false, gpu::state::resolve_dest, "resolved"});
    const gpu::Resource copy = device->create_texture(
        {kW, kH, gpu::Format::r8g8b8a8_unorm, false, gpu::state::pixel_shader_resource, "copy"});
    ExposureTargets t;
    t.glow_a = device->create_texture({kGW, kGH, gpu::Format::r11g11b10_float, true, gpu::state::pixel_shader_resource, "a"});
    t.glow_b = device->create_texture({kGW, kGH, gpu::Format::r11g11b10_float, true, gpu::state::pixel_shader_resource, "b"});
    t.rtv = device->create_descriptor_heap(gpu::DescriptorKind::render_target, 1);
    t.glow_rtv = device->create_descriptor_heap(gpu::DescriptorKind::render_target, 2);
    t.srv = device->create_descriptor_heap(gpu::DescriptorKind::shader_resource, 16);
    device->write_descriptor(t.rtv, 0, target);
    device->write_descriptor(t.glow_rtv, 0, t.glow_a);
    device->write_descriptor(t.glow_rtv, 1, t.glow_b);
    device->write_descriptor(t.srv, 1, copy);
    device->write_descriptor(t.srv, 2, t.glow_a);
    device->write_descriptor(t.srv, 3, t.glow_b);
    t.colour_slot = 1, t.glow_a_slot = 2, t.glow_b_slot = 3, t.target_height = kH;
    t.viewport = {0, 0, float(kW), float(kH)};
    t.scissor = {0, 0, std::int32_t(kW), std::int32_t(kH)};
    // The last argument must equal the target's sample count, since a pipeline can only draw into
    // a target with as many samples as it was made for.
    ExposurePass pass(*device, gpu::ShaderCache(dir.path()), t.srv, 8, 4);
    const auto tables = exposure_tables(linear_dac());
    const gpu::Resource upload = device->create_buffer({kW * kH * 4, gpu::HeapType::upload, gpu::state::generic_read, "up"});
    const gpu::Resource back = device->create_buffer({kW * kH * 4, gpu::HeapType::readback, gpu::state::copy_dest, "back"});
    const gpu::Fence fence = device->create_fence(0);
    std::uint64_t fence_value = 0;
    auto list = device->create_command_list();
    const int grey = 60;
    auto frame = [&](bool glow) {
        std::vector<std::uint32_t> px(kW * kH);
        for (std::uint32_t y = 0; y < kH; ++y)
            for (std::uint32_t x = 0; x < kW; ++x)
                px[y * kW + x] = x >= 28 && x < 36 && y >= 20 && y < 28 ? rgba(255, 40, 0) : rgba(grey, grey, grey);
        std::memcpy(device->map(upload), px.data(), px.size() * 4);
        list->barrier(copy, gpu::state::pixel_shader_resource, gpu::state::copy_dest);
        list->copy_buffer_to_texture(copy, upload, 0, kW * 4);
        list->barrier(copy, gpu::state::copy_dest, gpu::state::pixel_shader_resource);
        // The multisampled picture holds the same colours in every sample.
        const float g = grey / 255.0f, clear[4] = {g, g, g, 1};
        // The target gets the surrounding grey everywhere, and the red patch is only in the copy.
        // The points checked later all lie outside the patch, where both hold the same grey.
        list->clear_render_target(t.rtv, 0, clear);
        ExposureTuning tuning;
        // One stop doubles the light, which is the factor 2 passed to exposure_tone for the
        // expected value below.
        tuning.fixed = 1;
        tuning.bloom = glow ? 0.55f : 0;
        ExposureOverrides o;
        o.toe = 0;
        ExposureFrameInputs in;
        in.width = kW, in.height = kH, in.dt = 0.016f;
        in.window[2] = kW, in.window[3] = kH;
        pass.record(*list, 0, t, make_exposure_constants(in, tuning, kStartExposureMood, o), &tables, false);
        // Both textures return to their starting states after the copy, because this lambda runs
        // twice and its barriers name those states.
        list->barrier(target, gpu::state::render_target, gpu::state::resolve_source);
        list->resolve_texture(resolved, target);
        list->barrier(target, gpu::state::resolve_source, gpu::state::render_target);
        list->barrier(resolved, gpu::state::resolve_dest, gpu::state::copy_source);
        list->copy_texture_to_buffer(back, 0, kW * 4, resolved);
        list->barrier(resolved, gpu::state::copy_source, gpu::state::resolve_dest);
        // The read-back buffer holds the picture only after the GPU has finished, and the list may
        // be reset only then.
        EXPECT_EQ(qel::test::run_list(*device, *list, fence, fence_value), gpu::WaitResult::ready);
        std::memcpy(px.data(), device->map(back), px.size() * 4);
        list->reset();
        return px;
    };
    const auto plain = frame(false);
    // The toned grey at one stop, through the tables.
    const float light = exposure_tone({tables[grey], tables[grey], tables[grey]}, 2, 0, 0.012f, 0.5f)[0];
    const float v = std::pow(light, 1 / 2.2f) * 255;
    // The cap at 254 keeps entry i + 1 inside the 256-entry curve. At v = 255 the fraction becomes
    // 1 and the result is entry 255 itself; at v = 100.25 it is three quarters of entry 100 and
    // one quarter of entry 101.
    const int i = std::min(int(v), 254);
    const float code = (tables[768 + i] + (tables[768 + i + 1] - tables[768 + i]) * (v - float(i))) * 255;
    // Guards the comparison below: a pass that left the grey at 60 must not be able to match the
    // expected code.
    EXPECT_GT(code, grey + 10);
    // The first texel, (50, 2) and the last texel, all well away from the patch.
    for (std::uint32_t at : {0u, 2 * kW + 50, 47 * kW + 63}) EXPECT_NEAR(ch(plain[at], 1), code, 3) << at;
    const auto glowing = frame(true);
    const std::uint32_t near = 24 * kW + 38;
    EXPECT_GT(ch(glowing[near], 0), ch(plain[near], 0) + 3);
    EXPECT_NEAR(ch(glowing[0], 1), ch(plain[0], 1), 3);
}

TEST(ExposurePassRounds, BlurRoundsByHeight) {
    // The checked heights fit one round for each started 900 rows: 900 needs one, 901 needs two,
    // and 2160 / 900 = 2.4 needs three.
    EXPECT_EQ(ExposurePass::blur_rounds(720), 1);
    EXPECT_EQ(ExposurePass::blur_rounds(900), 1);
    EXPECT_EQ(ExposurePass::blur_rounds(901), 2);
    EXPECT_EQ(ExposurePass::blur_rounds(1800), 2);
    EXPECT_EQ(ExposurePass::blur_rounds(2160), 3);
}

}  // namespace
}  // namespace qel::atmosphere
