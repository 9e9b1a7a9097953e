// The colour grade drawn on the Vulkan back end (lavapipe here) over
// synthetic pictures: a uniformly grey frame stays grey under the neutral
// grade (and at strength 0 every colour comes back as itself), a realm
// grade darkens the corners by its vignette and deepens the shadows, and
// skin scattering blends skin pixels with their skin neighbours only.
// Read-backs are compared with tolerances.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "runtime/gpu/device/vulkan/vulkan_device.h"
#include "runtime/renderer/atmosphere/gpu/grade_pass.h"
#include "tests/gpu/target_read_back.h"
#include "tests/gpu/vulkan_test_device.h"
#include "tests/support/scratch_dir.h"

namespace qel::atmosphere {
namespace {

// Grades small synthetic pictures on a Vulkan device and checks single pixels of the result. The
// fixture builds the textures, the pass and one command list; the fill helpers write texels into
// an upload buffer and record copies, and run adds the draw, executes the list and returns the
// target's pixels. Copies wait in the list until run, so a test fills its inputs first. Textures
// keep their contents between runs, so a second run needs only the inputs that change.
constexpr std::uint32_t kW = 64, kH = 48;

class GradePassVulkan : public qel::test::VulkanDeviceFixture {
protected:
    void SetUp() override {
        VulkanDeviceFixture::SetUp();
        // A skip in the base set-up does not leave this function, so it has to return here before
        // device is used.
        if (IsSkipped()) return;
        target = device->create_texture({kW, kH, gpu::Format::r8g8b8a8_unorm, true, gpu::state::render_target, "out"});
        source = make(gpu::Format::r8g8b8a8_unorm, "scene copy");
        material = make(gpu::Format::r8g8b8a8_unorm, "material ids");
        depth = make(gpu::Format::r32_float, "depth");
        targets.rtv = device->create_descriptor_heap(gpu::DescriptorKind::render_target, 1);
        targets.srv = device->create_descriptor_heap(gpu::DescriptorKind::shader_resource, 8);
        device->write_descriptor(targets.rtv, 0, target);
        // These slots must agree with the three descriptor writes below, since the pass finds its
        // inputs only through them.
        targets.colour_slot = 1, targets.material_slot = 2, targets.depth_slot = 4;
        device->write_descriptor(targets.srv, 1, source);
        device->write_descriptor(targets.srv, 2, material);
        device->write_descriptor(targets.srv, 4, depth);
        targets.viewport = {0, 0, float(kW), float(kH)};
        targets.scissor = {0, 0, std::int32_t(kW), std::int32_t(kH)};
        pass = std::make_unique<GradePass>(*device);
        // A fatal failure here ends SetUp, and gtest then leaves out the test body, so no test
        // draws with a pass that failed to build.
        ASSERT_TRUE(pass->init(gpu::ShaderCache(dir.path())));
        fence = device->create_fence(0);
        list = device->create_command_list();
        // Holds three pictures of 64 * 48 * 4 = 12288 bytes each: part 0 for the source, 1 for the
        // material ids, 2 for the depth.
        upload = device->create_buffer({kW * kH * 4 * 3, gpu::HeapType::upload, gpu::state::generic_read, "up"});
        back = device->create_buffer({kW * kH * 4, gpu::HeapType::readback, gpu::state::copy_dest, "back"});
        // Defaults are no skin anywhere and one even depth. The source is not filled here, so a
        // test that draws must fill it.
        fill(material, [](std::uint32_t, std::uint32_t) { return 0u; }, 1);
        fill_depth([](std::uint32_t, std::uint32_t) { return 0.1f; });
    }

    gpu::Resource make(gpu::Format f, const char* name) {
        return device->create_texture({kW, kH, f, false, gpu::state::pixel_shader_resource, name});
    }

    template <class F>
    void fill(gpu::Resource tex, F texel, int part) {
        std::vector<std::uint32_t> px(kW * kH);
        for (std::uint32_t y = 0; y < kH; ++y)
            for (std::uint32_t x = 0; x < kW; ++x) px[y * kW + x] = texel(x, y);
        upload_part(tex, px.data(), part);
    }
    template <class F>
    void fill_depth(F d) {
        std::vector<float> px(kW * kH);
        for (std::uint32_t y = 0; y < kH; ++y)
            for (std::uint32_t x = 0; x < kW; ++x) px[y * kW + x] = d(x, y);
        upload_part(depth, px.data(), 2);
    }
    // The memcpy takes effect at once but the copy only when the list runs, so two textures filled
    // before the same run need different parts. Filling one texture twice before a run is
    // harmless: both copies read the later data. The barriers expect the texture as a shader
    // resource and leave it so, ready for the next fill or draw.
    void upload_part(gpu::Resource tex, const void* data, int part) {
        const std::uint64_t offset = std::uint64_t(part) * kW * kH * 4;
        std::memcpy(static_cast<std::uint8_t*>(device->map(upload)) + offset, data, kW * kH * 4);
        list->barrier(tex, gpu::state::pixel_shader_resource, gpu::state::copy_dest);
        list->copy_buffer_to_texture(tex, upload, offset, kW * 4);
        list->barrier(tex, gpu::state::copy_dest, gpu::state::pixel_shader_resource);
    }

    std::vector<std::uint32_t> run(const GradeConstants& c) {
        pass->draw(*list, targets, c);
        return qel::test::read_target_after(*device, *list, fence, fence_value, target, back, kW, kH);
    }

    static int ch(std::uint32_t p, int c) { return int((p >> (8 * c)) & 0xFF); }
    // Red sits in the lowest byte, matching r8g8b8a8 in little-endian memory: rgba(20, 20, 20, 77)
    // is 0x4D141414, and ch(p, 3) gives back 0x4D = 77.
    static std::uint32_t rgba(int r, int g, int b, int a = 255) {
        return std::uint32_t(r) | std::uint32_t(g) << 8 | std::uint32_t(b) << 16 | std::uint32_t(a) << 24;
    }

    qel::test::ScratchDir dir{"qel-grade-vulkan"};
    gpu::Resource target, source, material, depth, upload, back;
    GradeTargets targets;
    std::unique_ptr<GradePass> pass;
    gpu::Fence fence;
    std::uint64_t fence_value = 0;
    std::unique_ptr<gpu::CommandList> list;
};

TEST_F(GradePassVulkan, GreyStaysGreyUnderTheNeutralGrade) {
    const GradeProfile neutral = realm_grade_profile(3, parse_grade_tune("0,0,0,0,0,0,0"));
    for (int grey : {20, 128, 230}) {
        // Alpha 77 rather than 255 tells a kept source alpha from one the shader sets to opaque.
        fill(source, [&](std::uint32_t, std::uint32_t) { return rgba(grey, grey, grey, 77); }, 0);
        const auto px = run(make_grade_constants(kW, kH, 1.0f, false, 1, neutral));
        // Two of the points are corners, so a vignette left on in the neutral grade would show up
        // here.
        for (auto [x, y] : {std::pair{0u, 0u}, {32u, 24u}, {63u, 47u}, {5u, 40u}}) {
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(ch(px[y * kW + x], c), grey, 1) << grey << " at " << x << "," << y;
            EXPECT_EQ(ch(px[y * kW + x], 3), 77);  // the source alpha is kept
        }
    }
}

TEST_F(GradePassVulkan, StrengthZeroKeepsEveryColour) {
    // Every channel stays within a byte (at most 252, 235 and 200) and follows its own rule, so
    // swapped channels or a shifted picture would show: pixel (17, 30) is 68, 150, 183.
    fill(source, [](std::uint32_t x, std::uint32_t y) { return rgba(int(x * 4), int(y * 5), 200 - int(x), 255); }, 0);
    const auto px = run(make_grade_constants(kW, kH, 0.0f, false, 1, realm_grade_profile(6)));
    for (auto [x, y] : {std::pair{0u, 0u}, {17u, 30u}, {63u, 47u}}) {
        EXPECT_EQ(ch(px[y * kW + x], 0), int(x * 4));
        EXPECT_EQ(ch(px[y * kW + x], 1), int(y * 5));
        EXPECT_EQ(ch(px[y * kW + x], 2), 200 - int(x));
    }
}

TEST_F(GradePassVulkan, RealmGradeVignettesAndDeepensShadows) {
    const GradeProfile p = realm_grade_profile(6, parse_grade_tune(nullptr));
    fill(source, [](std::uint32_t x, std::uint32_t) { return x < 32 ? rgba(40, 40, 40) : rgba(150, 150, 150); }, 0);
    const auto px = run(make_grade_constants(kW, kH, 1.0f, false, 1, p));
    // The weights add up to 1, so a grey pixel's level is its own value, comparable with the 40
    // and 150 drawn above.
    auto level = [&](std::uint32_t x, std::uint32_t y) {
        const std::uint32_t v = px[y * kW + x];
        return 0.2126 * ch(v, 0) + 0.7152 * ch(v, 1) + 0.0722 * ch(v, 2);
    };
    // Corners against the middle of the same half.
    EXPECT_LT(level(63, 0), level(40, 24) - 8);
    // The margin is smaller than in the bright half because a darkening by the same share takes
    // fewer levels from 40 than from 150.
    EXPECT_LT(level(0, 47), level(28, 24) - 2);
    // Realm 6's shadow tint is red-leaning: the dark half turns warm.
    EXPECT_GT(ch(px[24 * kW + 28], 0), ch(px[24 * kW + 28], 1));
}

TEST_F(GradePassVulkan, SkinScatteringBlendsOnlySkinNeighbours) {
    // A skin patch (ids 39) of alternating columns over a grey non-skin field.
    fill(source, [](std::uint32_t x, std::uint32_t) { return x % 2 ? rgba(250, 60, 60) : rgba(60, 60, 250); }, 0);
    fill(material, [](std::uint32_t x, std::uint32_t y) { return x >= 16 && x < 48 && y >= 12 && y < 36 ? 39u : 0u; },
         1);
    // The scattering radius is set for a 720-line picture (about 1.3 pixels
    // at distance 2), so the rings reach the neighbouring columns.
    auto skin = [] {
        // Strength 0 leaves colours as they are, so any change in this test comes from the
        // scattering.
        GradeConstants c = make_grade_constants(kW, kH, 0.0f, true, 1, realm_grade_profile(1));
        c.rt[1] = 720;
        return c;
    };
    fill_depth([](std::uint32_t, std::uint32_t) { return 0.5f; });
    const auto px = run(skin());
    // Column 31 is odd, so red, with blue columns 30 and 32 beside it, all inside the patch.
    // Column 5 is red as well but lies left of the patch, which starts at 16.
    const std::uint32_t inside = px[24 * kW + 31], outside = px[24 * kW + 5];
    // Inside: red pulled towards the blue neighbours.
    EXPECT_LT(ch(inside, 0), 240);
    EXPECT_GT(ch(inside, 2), 70);
    // Outside (not skin): untouched.
    EXPECT_EQ(ch(outside, 0), 250);
    EXPECT_EQ(ch(outside, 2), 60);
    // Skin next to a much nearer neighbour column ignores it.
    fill_depth([](std::uint32_t x, std::uint32_t) { return x % 2 ? 0.1f : 0.9f; });
    const auto far = run(skin());
    EXPECT_GE(ch(far[24 * kW + 31], 0), 248);
}

// SetUp has already built the pass into this test's scratch directory, which fills the cache that
// the second pass reads.
TEST_F(GradePassVulkan, SecondBuildLoadsTheCachedShaders) {
    EXPECT_EQ(pass->compiled(), 2u);
    GradePass again(*device);
    ASSERT_TRUE(again.init(gpu::ShaderCache(dir.path())));
    EXPECT_EQ(again.from_cache(), 2u);
    EXPECT_EQ(again.compiled(), 0u);
}

TEST(GradeShader, CacheFileNames) {
    EXPECT_NE(grade_shader_key("VSGrade"), grade_shader_key("PSGrade"));
    const std::string f = grade_shader_file("PSGrade");
    // Searching backwards from position 0 can match only at the start, so this is a prefix check.
    // The length below is 14 + 16 + 4 = 34 characters.
    EXPECT_EQ(f.rfind("grade_PSGrade_", 0), 0u);
    EXPECT_EQ(f.size(), std::string("grade_PSGrade_").size() + 16 + 4);
}

}  // namespace
}  // namespace qel::atmosphere
