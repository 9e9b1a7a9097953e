// Material maps on the recording back end: the neutral maps are made once
// into their slots with their texels; an entry's kept levels land in one
// mip chain per map (block maps decoded); the budget refuses what would
// pass it and gets its bytes back with the textures.
#include "runtime/renderer/surfaces/gpu/material_maps.h"

#include <gtest/gtest.h>

#include "runtime/gpu/device/recording/recording_device.h"

namespace qel::scene_render::surfaces {
namespace {

class MaterialMapsRecording : public ::testing::Test {
protected:
    void SetUp() override {
        heap = device.create_descriptor_heap(gpu::DescriptorKind::shader_resource, 64);
        list = device.create_command_list();
    }
    void run() {
        list->close();
        device.execute(*list);
        list->reset();
    }

    // An entry with one map of `format` at `bit`: `levels` levels from w x h
    // down, each level's bytes filled with (level + 1) * 10.
    MaterialEntry entry(unsigned bit, std::uint32_t format, unsigned w, unsigned h, unsigned levels) {
        MaterialEntry e;
        e.width = static_cast<std::uint16_t>(w), e.height = static_cast<std::uint16_t>(h);
        e.map_mask = static_cast<std::uint8_t>(1u << bit);
        e.surface_code = 16;
        std::vector<std::size_t> sizes;
        for (unsigned l = 0; l < levels; ++l) {
            const unsigned lw = std::max(1u, w >> l), lh = std::max(1u, h >> l);
            sizes.push_back(format == material_map::bc5 ? std::size_t{(lw + 3) / 4} * ((lh + 3) / 4) * 16
                                                        : std::size_t{lw} * lh * 4);
            e.bytes.insert(e.bytes.end(), sizes.back(), static_cast<std::uint8_t>((l + 1) * 10));
        }
        MaterialMapData& m = e.maps[bit];
        m.format = format, m.width = w, m.height = h;
        std::size_t at = 0;
        for (unsigned l = 0; l < levels; ++l) {
            m.levels.push_back({std::max(1u, w >> l), std::max(1u, h >> l), e.bytes.data() + at, sizes[l]});
            at += sizes[l];
        }
        e.total_bytes = at;
        return e;
    }

    gpu::RecordingDevice device;
    gpu::DescriptorHeap heap;
    std::unique_ptr<gpu::CommandList> list;
};

TEST_F(MaterialMapsRecording, NeutralMapsAreMadeOnceIntoTheirSlots) {
    NeutralMaterials neutral;
    neutral.ensure(device, *list, heap);
    const std::size_t objects = device.live_objects();
    neutral.ensure(device, *list, heap);
    EXPECT_EQ(device.live_objects(), objects);
    run();
    for (std::uint32_t i = 0; i < 4; ++i) {
        const gpu::Resource t = neutral.textures()[i];
        EXPECT_EQ(device.descriptor(heap, 16 + i), t) << i;
        if (i >= 1) {
            EXPECT_EQ(device.descriptor(heap, 28 + i), t) << i;
        }
        EXPECT_EQ(device.state_of(t), gpu::state::pixel_shader_resource);
        const std::vector<std::uint8_t> want(kNeutralMaterialTexels[i], kNeutralMaterialTexels[i] + 4);
        EXPECT_EQ(device.texture_bytes(t), want) << i;
    }
    EXPECT_FALSE(device.descriptor(heap, 28));
    neutral.release(device);
    EXPECT_EQ(device.live_objects(), objects - 8);
    EXPECT_FALSE(neutral.made());
}

TEST_F(MaterialMapsRecording, KeptLevelsBecomeOneMipChainPerMap) {
    MaterialBudget budget(1 << 20);
    const MaterialEntry e = entry(material_map::normal, material_map::rgba8, 8, 4, 3);
    const std::size_t before = device.live_objects();
    auto m = prepare_material(device, *list, budget, e);
    ASSERT_NE(m, nullptr);
    run();
    EXPECT_EQ(m->map_mask, 1u);
    EXPECT_EQ(m->header.surface_code, 16);
    EXPECT_EQ(m->levels[0], 3u);
    const gpu::Resource t = m->textures[0];
    EXPECT_EQ(device.texture_desc(t).mip_levels, 3u);
    for (std::uint32_t l = 0; l < 3; ++l) {
        const auto bytes = device.texture_level_bytes(t, l);
        ASSERT_EQ(bytes.size(), std::size_t{8u >> l} * std::max(1u, 4u >> l) * 4) << l;
        EXPECT_EQ(bytes.front(), (l + 1) * 10) << l;
    }
    EXPECT_EQ(budget.in_use(), e.total_bytes);
    EXPECT_EQ(budget.live(), 1u);
    m.reset();
    EXPECT_EQ(budget.in_use(), 0u);
    EXPECT_EQ(device.live_objects(), before);
}

TEST_F(MaterialMapsRecording, BlockMapsAreDecodedAndTheBudgetRefuses) {
    MaterialBudget budget(1 << 20);
    MaterialEntry e = entry(material_map::rough_metal, material_map::bc5, 8, 8, 2);
    // Block 0 of level 0: red 255..0 with every index 2, green 0..255 with index 1.
    std::uint8_t* b = const_cast<std::uint8_t*>(e.maps[1].levels[0].data);
    b[0] = 255, b[1] = 0;
    std::uint64_t idx = 0;
    for (int t = 0; t < 16; ++t) idx |= std::uint64_t{2} << (3 * t);
    for (int i = 0; i < 6; ++i) b[2 + i] = static_cast<std::uint8_t>(idx >> (8 * i));
    b[8] = 0, b[9] = 255;
    idx = 0;
    for (int t = 0; t < 16; ++t) idx |= std::uint64_t{1} << (3 * t);
    for (int i = 0; i < 6; ++i) b[10 + i] = static_cast<std::uint8_t>(idx >> (8 * i));
    auto m = prepare_material(device, *list, budget, e);
    ASSERT_NE(m, nullptr);
    run();
    const auto texels = device.texture_level_bytes(m->textures[1], 0);
    ASSERT_EQ(texels.size(), 8u * 8 * 4);
    // The budget pays the decoded size (8x8 and 4x4 RGBA8), not the blocks'.
    EXPECT_EQ(budget.in_use(), (8u * 8 + 4 * 4) * 4);
    EXPECT_LT(e.total_bytes, budget.in_use());
    EXPECT_EQ(texels[0], (6 * 255 + 3) / 7);  // red: 6/7 of the way from 0 to 255
    EXPECT_EQ(texels[1], 255);                // green: the second endpoint
    EXPECT_EQ(texels[2], 0);
    EXPECT_EQ(texels[3], 255);

    // Only an albedo map: nothing to draw with, and nothing is made.
    const std::size_t objects = device.live_objects();
    EXPECT_EQ(prepare_material(device, *list, budget, entry(material_map::albedo, material_map::rgba8, 4, 4, 1)),
              nullptr);
    EXPECT_EQ(budget.live(), 1u);
    EXPECT_EQ(device.live_objects(), objects);
    // Past the budget.
    MaterialBudget small(16);
    EXPECT_EQ(prepare_material(device, *list, small, entry(material_map::normal, material_map::rgba8, 4, 4, 1)),
              nullptr);
    // Levels that do not halve leave the map out.
    MaterialEntry odd = entry(material_map::normal, material_map::rgba8, 8, 8, 2);
    odd.maps[0].levels[1].width = 3;
    EXPECT_EQ(prepare_material(device, *list, budget, odd), nullptr);
    run();
}

TEST(Bc5, SixValueBlocksHaveZeroAndFull) {
    std::uint8_t block[16] = {10, 200};  // r0 <= r1: six values, then 0 and 255
    std::uint64_t idx = std::uint64_t{6} | std::uint64_t{7} << 3 | std::uint64_t{2} << 6;
    for (int i = 0; i < 6; ++i) block[2 + i] = static_cast<std::uint8_t>(idx >> (8 * i));
    const auto out = decode_bc5(block, 16, 4, 4);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[4], 255);
    EXPECT_EQ(out[8], (4 * 10 + 200 + 2) / 5);
    EXPECT_EQ(out[12], 10);
    EXPECT_EQ(decode_bc5(block, 8, 4, 4), std::vector<std::uint8_t>(64, 0)) << "short data decodes to nothing";
}

}  // namespace
}  // namespace qel::scene_render::surfaces
