// The ripple simulation on the recording back end: it refuses devices
// without heap-indexed compute, names the object that could not be made
// and leaves nothing behind, places its views at the reserved slots, and
// each step writes the frame's constants into its frame slot's buffer and
// records one 32 x 32 dispatch between the destination's barriers, the
// state textures taking turns.
#include "runtime/renderer/surfaces/gpu/ripple_sim.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/gpu/device/recording/recording_ray_tracing.h"

namespace qel::scene_render::surfaces {
namespace {

// Builds ripple simulations on a recording device and checks them through what the device kept:
// live objects, descriptors, mapped buffers, resource states and executed commands. A test calls
// offer() before it expects a simulation to be built, because SetUp leaves the device without the
// compute features. The stepping test advances a CPU grid beside the simulation with the same
// frames and compares their constants byte for byte.
class RippleSimRecording : public ::testing::Test {
protected:
    void SetUp() override {
        heap = device.create_descriptor_heap(gpu::DescriptorKind::shader_resource, 16200);
        list = device.create_command_list();
    }
    void offer() {
        gpu::RayTracingFeatures f;
        f.acceleration_structures = f.ray_queries = f.heap_indexing = f.full_binding = f.build_commands = true;
        device.offer_ray_tracing(f);
    }
    // An empty result means the simulation was built. It is destroyed before the return on either
    // path, so the caller can compare live object counts straight away.
    std::string failure() {
        try {
            RippleSim sim(device, heap, {}, gpu::ShaderCache(std::nullopt));
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "";
    }

    // Declared first so that it is destroyed last, after the list and heap made from it.
    gpu::RecordingDevice device;
    gpu::DescriptorHeap heap;
    std::unique_ptr<gpu::CommandList> list;
};

TEST_F(RippleSimRecording, ConstructionFailuresNameTheObjectAndReleaseEverything) {
    EXPECT_EQ(failure().rfind("ripple sim: ", 0), 0u) << "no compute on this device";
    offer();
    // Counted after SetUp and offer(), so the fixture's own objects belong to the baseline.
    const std::size_t before = device.live_objects();
    struct Case {
        const char* refused;
        const char* message;
    };
    // The message gives the kind of object and not which of the pair failed, so both constant
    // buffers share one text.
    const Case cases[] = {{"ripple state B", "ripple sim texture"},
                          {"ripple constants A", "ripple sim cb"},
                          {"ripple constants B", "ripple sim cb"}};
    for (const Case& c : cases) {
        device.refuse_named(c.refused);
        EXPECT_EQ(failure(), c.message) << c.refused;
        EXPECT_EQ(device.live_objects(), before) << c.refused;
    }
    device.refuse_named("");
    EXPECT_EQ(failure(), "");
    EXPECT_EQ(device.live_objects(), before);
}

TEST_F(RippleSimRecording, EachStepDispatchesIntoTheOtherStateTexture) {
    offer();
    RippleSim sim(device, heap, {}, gpu::ShaderCache(std::nullopt));
    auto* rt = static_cast<gpu::RecordingRayTracing*>(device.ray_tracing());
    // Slots 16180 and 16181 read states 0 and 1; 16182 and 16183 write them in the same order.
    EXPECT_EQ(device.descriptor(heap, 16180), sim.state(0));
    EXPECT_EQ(device.descriptor(heap, 16181), sim.state(1));
    EXPECT_EQ(rt->view(heap, 16182).kind, gpu::RecordedView::Kind::texture_uav);
    EXPECT_EQ(rt->view(heap, 16183).resource, sim.state(1));
    EXPECT_EQ(device.texture_desc(sim.state(0)).format, gpu::Format::r16g16b16a16_float);
    EXPECT_EQ(sim.shader_vector(), (std::array<float, 4>{0, 0, 0, 0}));

    ripple::Frame frame;
    frame.center_x = 30, frame.center_z = 40;
    frame.stamp_count = 1;
    frame.stamps[0] = {30, 40, 1.35f, 0.85f, 0.95f, 0.72f, 0, 0};
    // The grid carries its origin and frame counter from step to step, so it must advance exactly
    // once per execute().
    ripple::Grid twin;
    for (unsigned f = 0; f < 3; ++f) {
        list->set_descriptor_heap(heap);
        const std::uint32_t before = sim.current_srv();
        sim.execute(*list, f, frame);
        EXPECT_NE(sim.current_srv(), before) << f;
        const ripple::Constants expected = twin.advance(frame);
        // Frames 0, 1 and 2 use buffers 0, 1 and 0, so the bytes are compared inside the loop,
        // before a later frame overwrites them.
        const auto* bytes = static_cast<const std::uint8_t*>(device.map(sim.constants(int(f & 1))));
        EXPECT_EQ(std::memcmp(bytes, &expected, sizeof expected), 0) << f;
    }
    // Constants are visible as soon as execute() returns, but dispatches and state changes show up
    // after the list has run.
    list->close();
    device.execute(*list);
    const auto dispatches = device.executed_lines("dispatch");
    ASSERT_EQ(dispatches.size(), 3u);
    EXPECT_NE(dispatches[0].find("32x32x1"), std::string::npos) << dispatches[0];
    EXPECT_EQ(device.state_of(sim.state(0)), gpu::state::pixel_shader_resource | gpu::state::non_pixel_shader_resource);
    EXPECT_EQ(device.state_of(sim.state(1)), gpu::state::pixel_shader_resource | gpu::state::non_pixel_shader_resource);
    EXPECT_EQ(sim.shader_vector()[3], 1.0f);
    EXPECT_FLOAT_EQ(sim.shader_vector()[0], float(sim.grid().origin_x()) * ripple::kCell);
    EXPECT_EQ(sim.grid().frame_counter(), 3u);
}

TEST_F(RippleSimRecording, StartUpBuildsItOnlyWhenWantedAndSaysWhyNot) {
    const gpu::ShaderCache none(std::nullopt);
    std::ostringstream log;
    struct Case {
        const char* what;
        RippleWanted wanted;
    };
    // The flags differ from the accepted {true, true, false} in one place per row, so each is
    // shown to be enough to prevent the build.
    const Case off[] = {{"off", {false, true, false}}, {"no advanced passes", {true, false, false}},
                        {"exact", {true, true, true}}};
    offer();
    for (const Case& c : off) EXPECT_EQ(make_ripple_sim(c.wanted, device, heap, none, log), nullptr) << c.what;
    EXPECT_TRUE(log.str().empty());
    EXPECT_NE(make_ripple_sim({true, true, false}, device, heap, none, log), nullptr);
    device.refuse_named("ripple state A");
    EXPECT_EQ(make_ripple_sim({true, true, false}, device, heap, none, log), nullptr);
    // The whole log is compared, so the successful build before the refusal must have written
    // nothing either.
    EXPECT_EQ(log.str(), "scene renderer: interactive surfaces not available: ripple sim texture\n");
}

}  // namespace
}  // namespace qel::scene_render::surfaces
