// The froxel fog on the recording back end: the dispatch sequence of a
// first frame (noise, reset maps with the fine splat) and of a following
// one (coarse splat, no noise), the map sequence's root constants, the map
// size chosen by the first frame's level, a camera jump that resets the
// maps, frames that record nothing, and the injection with traced light
// given a traced scene.
#include "runtime/renderer/atmosphere/gpu/fog/fog_compute.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/gpu/device/recording/recording_ray_tracing.h"
#include "tests/renderer/atmosphere/gpu/fog/fog_pass_scene.h"
#include "tests/renderer/atmosphere/gpu/fog/fog_scene_targets.h"
#include "tests/support/scratch_dir.h"

namespace qel::atmosphere {
namespace {

constexpr std::uint32_t kBase = 32;

class FogComputeRecording : public ::testing::Test {
protected:
    void SetUp() override {
        device.offer_ray_tracing({});
        const test::FogSceneTargets t =
            test::make_fog_scene_targets(device, targets.pass, gpu::state::pixel_shader_resource, kBase + 32);
        colour = t.colour;
        depth = t.depth;
        targets.colour = colour;
        fog = std::make_unique<FogCompute>(device, gpu::ShaderCache(dir.path()), test::kWidth, test::kHeight, kBase);
        list = device.create_command_list();
    }

    // Runs the list; returns the lines of `op` it executed.
    std::vector<std::string> run(const std::string& op) {
        list->close();
        device.execute(*list);
        std::vector<std::string> out;
        for (std::size_t i = seen; i < device.executed().size(); ++i)
            if (device.executed()[i].op == op) out.push_back(device.executed()[i].text);
        seen = device.executed().size();
        list->reset();
        return out;
    }

    qel::test::ScratchDir dir{"qel-fog-compute"};
    gpu::RecordingDevice device;
    gpu::Resource colour, depth;
    FogComputeTargets targets;
    std::unique_ptr<FogCompute> fog;
    std::unique_ptr<gpu::CommandList> list;
    std::size_t seen = 0;
};

// The ten passes of the map sequence at N = 128 (16 x 16 groups).
std::vector<std::string> map_sequence() { return std::vector<std::string>(10, "dispatch CSFogMap 16x16x1"); }

TEST_F(FogComputeRecording, FirstAndFollowingFramesDispatchTheirPassesInOrder) {
    VolumeParams vp = test::scene_view();
    vp.history = true;
    const FogFramePlan first = fog->record(*list, targets, vp, test::swamp_fog(1));
    ASSERT_TRUE(first.run);
    EXPECT_FALSE(first.maps_continue);
    ASSERT_EQ(first.map_size, 128u);
    // grid 80 x 60 x 24 for a 64 x 48 window at tier 1.
    ASSERT_EQ(first.grid, (std::array<std::uint32_t, 3>{80, 60, 24}));
    const std::string scene = "dispatch CSFogScene 4x" + std::to_string((first.scene_rows + 7) / 8) + "x1";
    std::vector<std::string> want = {"dispatch CSFogNoiseInit 16x16x16", scene, "dispatch CSFogBright 4x3x1",
                                     "dispatch CSFogMap 16x16x1", "dispatch CSFogSplat 8x6x1"};
    for (const std::string& m : map_sequence()) want.push_back(m);
    const std::vector<std::string> tail = {"dispatch CSFogFlow 16x16x1", "dispatch CSFogInjectSS 20x15x6",
                                           "dispatch CSFogIntegrate 10x8x1"};
    want.insert(want.end(), tail.begin(), tail.end());
    EXPECT_EQ(run("dispatch"), want);

    // The next frame keeps the maps: the coarse splat right after the
    // brightness, no clear, no noise.
    const FogFramePlan second = fog->record(*list, targets, vp, test::swamp_fog(1));
    ASSERT_TRUE(second.maps_continue);
    want = {scene, "dispatch CSFogBright 4x3x1", "dispatch CSFogSplat 2x2x1"};
    for (const std::string& m : map_sequence()) want.push_back(m);
    want.insert(want.end(), tail.begin(), tail.end());
    EXPECT_EQ(run("dispatch"), want);
    EXPECT_EQ(second.flow, 1 - first.flow);
    EXPECT_EQ(second.parity, 1 - first.parity);
}

TEST_F(FogComputeRecording, TheMapSequenceCarriesModesAndHeapSlots) {
    const VolumeParams vp = test::scene_view();
    ASSERT_TRUE(fog->record(*list, targets, vp, test::swamp_fog(1)).run);
    std::vector<std::string> pass;
    for (const std::string& line : run("set_compute_constants"))
        if (line.rfind("set_compute_constants 2 ", 0) == 0) pass.push_back(line.substr(24));
    // Slots are sent as heap slots: base + 10 is map C, base + 11 map D.
    // {mode, value, read slot, write slot} of the clear after a reset and the ten passes.
    const std::uint32_t table[11][4] = {{0, 0, 10, 10}, {1, 0, 10, 10}, {2, 2, 10, 11}, {3, 2, 11, 10},
                                        {4, 2, 10, 11}, {5, 2, 11, 10}, {4, 3, 10, 11}, {5, 3, 11, 10},
                                        {2, 3, 10, 11}, {3, 3, 11, 10}, {6, 0, 10, 10}};
    std::vector<std::string> maps;
    for (const auto& r : table) {
        char text[64];
        std::snprintf(text, sizeof text, "[0] 0x%x 0x%x 0x%x 0x%x", r[0], r[1], kBase + r[2], kBase + r[3]);
        maps.push_back(text);
    }
    ASSERT_GE(pass.size(), maps.size() + 1);
    EXPECT_EQ(std::vector<std::string>(pass.begin() + 1, pass.begin() + 1 + std::ptrdiff_t(maps.size())), maps);
}

TEST_F(FogComputeRecording, MapSizeFollowsTheFirstLevelAndAJumpResetsTheMaps) {
    VolumeParams vp = test::scene_view();
    vp.history = true;
    FogParams fp = test::swamp_fog(1);
    fp.level = 2;
    ASSERT_EQ(fog->record(*list, targets, vp, fp).map_size, 192u);
    run("dispatch");
    fp.level = 1;
    const FogFramePlan kept = fog->record(*list, targets, vp, fp);
    EXPECT_EQ(kept.map_size, 192u);
    EXPECT_TRUE(kept.maps_continue);
    EXPECT_EQ(run("dispatch").size(), 3u + 10u + 3u);
    // A camera move of half the map or more resets them even with history on.
    vp.v2w[0][3] += 192 * 1.0f;  // 96 cells of 2 units at level 2... N/2 = 96 cells
    const FogFramePlan jumped = fog->record(*list, targets, vp, fp);
    EXPECT_FALSE(jumped.maps_continue);
    const std::vector<std::string> d = run("dispatch");
    ASSERT_GE(d.size(), 5u);
    EXPECT_EQ(d[2], "dispatch CSFogMap 24x24x1");
    EXPECT_EQ(d[3], "dispatch CSFogSplat 8x6x1");
}

TEST_F(FogComputeRecording, FramesWithoutTierLevelOrColourRecordNothing) {
    struct Case {
        const char* what;
        int tier, level;
        bool colour;
    };
    for (const Case& c : {Case{"tier 0", 0, 1, true}, Case{"level 0", 1, 0, true}, Case{"no colour", 1, 1, false}}) {
        VolumeParams vp = test::scene_view();
        vp.tier = c.tier;
        FogParams fp = test::swamp_fog(1);
        fp.level = c.level;
        FogComputeTargets t = targets;
        if (!c.colour) t.colour = {};
        EXPECT_FALSE(fog->record(*list, t, vp, fp).run) << c.what;
        EXPECT_TRUE(run("dispatch").empty()) << c.what;
        EXPECT_EQ(fog->builder().frame_counter(), 0u) << c.what;
    }
}

// The line of the last graphics pipeline the device created.
std::string last_pipeline(const gpu::RecordingDevice& device) {
    std::string line;
    for (const gpu::RecordedCall& c : device.calls())
        if (c.op == "create_pipeline") line = c.text;
    return line;
}

// Where the device offers dual-source blending the apply multiplies the
// scene by its second output (the coloured transmittance); elsewhere it
// falls back to hiding the scene by its alpha, and the frame still draws.
TEST_F(FogComputeRecording, TheApplyBlendsTheColouredTransmittanceWhereTheDeviceOffersIt) {
    for (const bool offered : {true, false}) {
        SCOPED_TRACE(offered ? "dual-source blending" : "none");
        device.offer_dual_source_blend(offered);
        fog = std::make_unique<FogCompute>(device, gpu::ShaderCache(dir.path()), test::kWidth, test::kHeight, kBase);
        EXPECT_EQ(fog->coloured_transmittance(), offered);
        ASSERT_TRUE(fog->record(*list, targets, test::scene_view(), test::swamp_fog(1)).run);
        EXPECT_EQ(run("draw").size(), 1u);
        const std::string line = last_pipeline(device);
        const gpu::BlendFactor dst = offered ? gpu::BlendFactor::src1_color : gpu::BlendFactor::inv_src_alpha;
        EXPECT_NE(line.find(" factors 1," + std::to_string(unsigned(dst))), std::string::npos) << line;
    }
}

// Given a traced scene, the injection runs CSFogInject over the rays root
// signature (the scene at t0..t3, the heap slots of the volume written and
// read, the noise and map E as its words), then the integration goes on
// over the fog's own root; a device that computes but traces no rays
// refuses the traced injection by name.
TEST_F(FogComputeRecording, ATracedSceneLightsTheInjectionByRays) {
    gpu::RayTracingFeatures rays;
    rays.acceleration_structures = rays.ray_queries = rays.heap_indexing = true;
    device.offer_ray_tracing(rays);
    fog = std::make_unique<FogCompute>(device, gpu::ShaderCache(dir.path()), test::kWidth, test::kHeight, kBase);
    const auto buffer = [&](const char* name, gpu::ResourceStates state) {
        return device.create_buffer({4096, gpu::HeapType::gpu, state, name});
    };
    const gpu::ResourceStates read = gpu::state::non_pixel_shader_resource;
    const qel::rt::VolumeScene scene{buffer("tlas", gpu::state::raytracing_acceleration_structure),
                                     buffer("geos", read), buffer("vbuf", read), buffer("ibuf", read)};
    const FogFramePlan plan = fog->record(*list, targets, test::scene_view(), test::swamp_fog(1), &scene);
    ASSERT_TRUE(plan.run);
    std::vector<std::string> ops;
    for (const std::string& line : run("dispatch"))
        if (line.find("Inject") != std::string::npos || line.find("Integrate") != std::string::npos) ops.push_back(line);
    EXPECT_EQ(ops, (std::vector<std::string>{"dispatch CSFogInject 20x15x6", "dispatch CSFogIntegrate 10x8x1"}));
    const std::uint32_t p = plan.parity & 1;
    char words[96];
    std::snprintf(words, sizeof words, "set_compute_constants 12 [0] 0x%x 0x%x 0x%x 0x%x", kBase + 2 * p,
                  kBase + 3 - 2 * p, kBase + 19, kBase + 13);
    bool sent = false;
    for (const gpu::RecordedCall& c : device.executed()) sent = sent || c.text == words;
    EXPECT_TRUE(sent) << words;

    device.offer_ray_tracing({});
    fog = std::make_unique<FogCompute>(device, gpu::ShaderCache(dir.path()), test::kWidth, test::kHeight, kBase);
    try {
        fog->record(*list, targets, test::scene_view(), test::swamp_fog(1), &scene);
        FAIL() << "a traced injection on a device without rays";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("living fog root signature (rays) failed"), std::string::npos)
            << e.what();
    }
}

TEST(FogComputeDevice, ADeviceWithoutComputeIsRefusedByName) {
    gpu::RecordingDevice device;
    qel::test::ScratchDir dir{"qel-fog-compute-none"};
    try {
        FogCompute fog(device, gpu::ShaderCache(dir.path()), 64, 48, 0);
        FAIL() << "made without compute";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("living fog compute pipeline"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace qel::atmosphere
