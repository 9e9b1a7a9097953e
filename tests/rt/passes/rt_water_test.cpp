// Ray-traced water: its constants, dispatch size, target states and the
// constant ring.
#include "runtime/rt/passes/rt_water.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/rt/passes/rt_fixture.h"

namespace qel::rt {
namespace {

struct RtWaterTest : ::testing::Test, test::RtWorld {
    std::unique_ptr<RtWater> water;
    gpu::Resource tlas, geos;
    RtWaterTest() {
        water = std::make_unique<RtWater>(device, heap, 26, kWidth, kHeight, setup(false).shaders);
        tlas = device.create_buffer({4096, gpu::HeapType::gpu, gpu::state::raytracing_acceleration_structure, "tlas", true});
        geos = device.create_buffer({960, gpu::HeapType::upload, gpu::state::generic_read, "geos"});
    }
    // The device's log keeps growing across calls, so its length is noted before execution and
    // only the entries after it are returned. That lets a test call this repeatedly and see one
    // pass at a time.
    std::vector<std::string> pass(std::uint32_t frame, const WaterParams& wp) {
        list->reset();
        water->execute(*list, frame, wp, {tlas, geos, vb, ib}, 23);
        list->close();
        const std::size_t before = device.executed().size();
        device.execute(*list);
        std::vector<std::string> out;
        for (std::size_t i = before; i < device.executed().size(); ++i) out.push_back(device.executed()[i].text);
        return out;
    }
};

TEST_F(RtWaterTest, TheWindowIsTruncatedAndCoveredByGroupsOfEight) {
    WaterParams wp;
    wp.window = {10.7f, 0, 17.9f, 8};
    // The edges truncate to 10 and 17, and those 7 columns still need one whole group of eight.
    EXPECT_EQ(only(pass(0, wp), {"dispatch"}), (std::vector<std::string>{"dispatch kCSWater 1x1x1"}));
    wp.window = {0, 0, 64, 41};
    // 41 rows fill five groups and leave one row over, hence the sixth group.
    EXPECT_EQ(only(pass(0, wp), {"dispatch"}), (std::vector<std::string>{"dispatch kCSWater 8x6x1"}));
    // An empty rectangle records only the two transitions.
    wp.window = {5, 5, 5, 30};
    // The width is zero although the height is 25, so no dispatch appears. The target still
    // returns to the state it started in, which the next pass's first barrier relies on.
    EXPECT_EQ(pass(0, wp), (std::vector<std::string>{"barrier r" + std::to_string(water->target(0).id) + " 0x80 -> 0x8",
                                                     "barrier r" + std::to_string(water->target(0).id) + " 0x8 -> 0x80"}));
}

TEST_F(RtWaterTest, OnlyTheFirstTargetIsWrittenUnlessBothAre) {
    WaterParams wp;
    wp.window = {0, 0, 8, 8};
    EXPECT_EQ(only(pass(0, wp), {"barrier"}).size(), 2u);
    EXPECT_EQ(device.state_of(water->target(1)), gpu::state::pixel_shader_resource);
    wp.dual = 1;
    const std::vector<std::string> barriers = only(pass(0, wp), {"barrier"});
    // Both targets are opened before either is closed: entry 1 is already the second target's
    // opening transition, not the first target's return.
    ASSERT_EQ(barriers.size(), 4u);
    EXPECT_EQ(barriers[1], "barrier r" + std::to_string(water->target(1).id) + " 0x80 -> 0x8");
    EXPECT_EQ(device.state_of(water->target(0)), gpu::state::pixel_shader_resource);
    EXPECT_EQ(device.state_of(water->target(1)), gpu::state::pixel_shader_resource);
    auto* recording = static_cast<gpu::RecordingRayTracing*>(device.ray_tracing());
    // The views sit at the constructor's base slot and the one after it, the same pair the
    // constants carry as 26 and 27.
    EXPECT_EQ(recording->view(heap, 26).resource, water->target(0));
    EXPECT_EQ(recording->view(heap, 27).resource, water->target(1));
}

TEST_F(RtWaterTest, ConstantsCarryTheSlotsAndAtMostSixteenLights) {
    WaterParams wp;
    wp.rays = {1, 2, 3};
    wp.rays_w = 4;
    wp.index0 = 77;
    wp.flag0 = 1;
    wp.dual = 1;
    // More lights than the arrays hold: the count must come out as 16, and the distinct x values
    // below show that the last entry is copied too.
    wp.light_count = 40;
    for (int i = 0; i < 16; ++i) wp.lpos[std::size_t(i)] = {float(i), 0, 0, 1};
    WaterCb cb = water_constants(wp, 26);
    EXPECT_EQ(cb.rays, (std::array<float, 4>{1, 2, 3, 4}));
    EXPECT_EQ(cb.idx0, (std::array<std::uint32_t, 4>{77, 1, 16, 26}));
    EXPECT_EQ(cb.idx1, (std::array<std::uint32_t, 4>{27, 1, 0, 0}));
    EXPECT_EQ(cb.lpos[15][0], 15.0f);
    wp.light_count = 0;
    // wp.lpos is still filled from above, so the zeros checked here show that entries beyond the
    // count are not copied.
    cb = water_constants(wp, 26);
    EXPECT_EQ(cb.idx0[2], 0u);
    for (const auto& v : cb.lpos) EXPECT_EQ(v, (std::array<float, 4>{}));
    // Offsets the shader reads.
    EXPECT_EQ(offsetof(WaterCb, idx0), 128u);
    EXPECT_EQ(offsetof(WaterCb, lpos), 176u);
    // Sixteen positions of four floats take 256 bytes, so the colours start at 176 + 256 = 432.
    EXPECT_EQ(offsetof(WaterCb, lcol), 432u);
}

TEST_F(RtWaterTest, EachParityHasARingOfSixtyFourSlots) {
    WaterParams wp;
    wp.window = {0, 0, 8, 8};
    std::vector<std::string> slots;
    // The frame number stays 2 throughout, so the slot advances with each pass, not with each
    // frame.
    for (int i = 0; i < 65; ++i) slots.push_back(only(pass(2, wp), {"set_compute_constant_buffer"}).at(0));
    const std::string ring0 = "r" + std::to_string(water->ring(0).id);
    EXPECT_EQ(slots[0], "set_compute_constant_buffer 0 " + ring0 + "+0");
    EXPECT_EQ(slots[1], "set_compute_constant_buffer 0 " + ring0 + "+1024");
    EXPECT_EQ(slots[63], "set_compute_constant_buffer 0 " + ring0 + "+64512");
    EXPECT_EQ(slots[64], slots[0]);  // the 65th pass of that parity reuses the first slot
    // An odd frame uses the other ring, whose position is unaffected by the 65 passes before it.
    EXPECT_EQ(only(pass(3, wp), {"set_compute_constant_buffer"}).at(0),
              "set_compute_constant_buffer 0 r" + std::to_string(water->ring(1).id) + "+0");
    // The image was copied into the slot.
    wp.index0 = 0xABCD;
    pass(3, wp);
    WaterCb cb;
    // This was the second pass on ring 1, so its constants lie one 1024-byte slot in.
    std::memcpy(&cb, static_cast<const std::uint8_t*>(device.map(water->ring(1))) + 1024, sizeof cb);
    EXPECT_EQ(cb.idx0[0], 0xABCDu);
}

TEST_F(RtWaterTest, FailuresNameWhatCouldNotBeMade) {
    device.refuse_named("rt water target");
    // Counted after the fixture has made its own objects, so only what the failing constructor
    // leaves behind could change it.
    const std::size_t live = device.live_objects();
    try {
        // A constructor that throws never gets its destructor run, so whatever it had already
        // created must be released on the way out.
        RtWater w(device, heap, 26, kWidth, kHeight, setup(false).shaders);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "ray-traced water: rt water target");
    }
    EXPECT_EQ(device.live_objects(), live);  // the root signature made first is given back
    EXPECT_THROW(RtWater::check(false, "x"), std::runtime_error);
    EXPECT_NO_THROW(RtWater::check(true, "x"));
    // A device that computes but traces no rays has no ray-traced water.
    gpu::RecordingDevice compute_only;
    compute_only.offer_ray_tracing({});
    const gpu::DescriptorHeap h = compute_only.create_descriptor_heap(gpu::DescriptorKind::shader_resource, 64);
    try {
        RtWater w(compute_only, h, 26, kWidth, kHeight, setup(false).shaders);
        FAIL();
    } catch (const std::runtime_error& e) {
        // The message names the root signature, so construction stops there, before any target is
        // attempted.
        EXPECT_STREQ(e.what(), "ray-traced water: rt water root signature");
    }
    EXPECT_EQ(compute_only.live_objects(), 1u);  // the heap alone
}

}  // namespace
}  // namespace qel::rt
