/*
 * Records the GPU effect object's work on a recording device and compares the executed lines, the
 * bytes in the frame slots and the pool's final state with what is expected. The run helper gives
 * each recording its own command list and returns just the lines that list added. Particles are
 * simulated before they are drawn, since the draw reads the pool the simulation leaves readable;
 * decals need no simulation and take their list directly. The remaining tests cover objects the
 * device refuses to make and the stamps of passes that were left out.
 */
#include "runtime/renderer/effects/remade_game_effects/gpu/gpu_fx.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/gpu/device/recording/recording_ray_tracing.h"
#include "tests/renderer/effects/remade_game_effects/gpu/program_shader_cache.h"

namespace qel::effects {
namespace {

const gpu::ShaderCache& test_cache() { return test::program_shader_cache("fx_recording_cache"); }

class GpuFxRecordingTest : public ::testing::Test {
protected:
    void SetUp() override {
        dev.offer_ray_tracing({});
        heap = dev.create_descriptor_heap(gpu::DescriptorKind::shader_resource, 8);
        // 2048 particles in groups of 64 threads give the 32 thread groups expected of the
        // dispatches below.
        config.pool = 2048;
        config.particles = true;
        config.heap = heap;
        // The last of the heap's eight slots, clear of slots 0 to 2, which the drawing tests fill
        // with depth views.
        config.pool_slot = 7;
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(*test_cache().folder()); }

    std::vector<std::string> run(const std::function<void(gpu::CommandList&)>& record) {
        // The device keeps the lines of all lists executed so far; the count taken here marks
        // where this recording's own lines begin.
        const std::size_t before = dev.executed().size();
        auto list = dev.create_command_list();
        record(*list);
        list->close();
        dev.execute(*list);
        std::vector<std::string> lines;
        for (std::size_t i = before; i < dev.executed().size(); ++i) lines.push_back(dev.executed()[i].text);
        return lines;
    }
    static bool has(const std::vector<std::string>& lines, const std::string& prefix) {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); });
    }
    static std::size_t count(const std::vector<std::string>& lines, const std::string& prefix) {
        return static_cast<std::size_t>(
            std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); }));
    }

    gpu::RecordingDevice dev;
    gpu::DescriptorHeap heap;
    GpuFxConfig config;
};

// A group with just enough set to spawn: its count, the number of requests before it and a life of
// 1. The kind and the seed stay zero.
FxGroup group(std::uint32_t count, std::uint32_t first) {
    FxGroup g{};
    g.kcfs[1] = count;
    g.kcfs[2] = first;
    g.size_life[1] = 1;
    return g;
}

TEST_F(GpuFxRecordingTest, SimulateClearsThenSpawnsAndLeavesThePoolReadable) {
    GpuFx fx(dev, test_cache(), config);
    // The second group's first is 10, the count before it, and 15 is the total. From head 2040 in
    // a pool of 2048 the new particles take slots 2040 to 2047 and then 0 to 6.
    const FxGroup groups[] = {group(10, 0), group(5, 10)};
    FxConstants c{};
    c.tm[3] = 0.02f;
    bool ran = false;
    const auto lines = run([&](gpu::CommandList& l) { ran = fx.simulate(l, 1, c, groups, 15, 2040, true); });
    ASSERT_TRUE(ran);
    EXPECT_EQ(count(lines, "dispatch CSClear 32x1x1"), 1u);
    EXPECT_EQ(count(lines, "dispatch CSSim 32x1x1"), 1u);
    EXPECT_TRUE(has(lines, "uav_barrier"));
    EXPECT_TRUE(has(lines, "set_compute_table 2 slot 7")) << "the pool's view";
    // The clear runs before the barrier, the simulation after it.
    const auto at = [&](const std::string& p) {
        return std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(p); });
    };
    // Both dispatches write the same pool, so the barrier between them makes the simulation see
    // the cleared particles. The counts above have shown that the lines exist, so neither search
    // ends at lines.end().
    EXPECT_LT(at("dispatch CSClear"), at("uav_barrier"));
    EXPECT_LT(at("uav_barrier"), at("dispatch CSSim"));
    // The particle vertex shader reads the pool, so the simulation has to leave it in a state for
    // reading outside the pixel shader.
    EXPECT_EQ(dev.state_of(fx.pool()), gpu::state::non_pixel_shader_resource);

    // The slot's constants carry the counts; its group buffer the groups.
    FxConstants written;
    std::memcpy(&written, fx.slot(1).constants_bytes, sizeof written);
    EXPECT_EQ(written.cnt[0], 2048u);
    EXPECT_EQ(written.cnt[1], 2u);
    EXPECT_EQ(written.cnt[2], 15u);
    EXPECT_EQ(written.cnt[3], 2040u);
    EXPECT_EQ(fx.slot(1).group_bytes[1].kcfs[2], 10u);

    // The pool's view for the shaders' writes.
    const gpu::RecordedView v = static_cast<gpu::RecordingRayTracing*>(dev.ray_tracing())->view(heap, 7);
    EXPECT_EQ(v.kind, gpu::RecordedView::Kind::structured);
    EXPECT_TRUE(v.unordered);
    EXPECT_EQ(v.count, 2048u);
    EXPECT_EQ(v.stride, 64u);
}

TEST_F(GpuFxRecordingTest, NothingToDoRecordsNoDispatch) {
    GpuFx fx(dev, test_cache(), config);
    // All zero, so the step in tm[3] is zero too; with no groups and no clear, simulate records
    // nothing and returns false.
    FxConstants still{};
    bool ran = true;
    auto lines = run([&](gpu::CommandList& l) { ran = fx.simulate(l, 0, still, {}, 0, 0, false); });
    EXPECT_FALSE(ran);
    EXPECT_FALSE(has(lines, "dispatch"));
    // A step without new particles advances the pool with the simulation alone.
    still.tm[3] = 0.016f;
    lines = run([&](gpu::CommandList& l) { ran = fx.simulate(l, 0, still, {}, 0, 0, false); });
    EXPECT_TRUE(ran);
    EXPECT_EQ(count(lines, "dispatch CSSim"), 1u);
    EXPECT_FALSE(has(lines, "dispatch CSClear"));
    EXPECT_FALSE(has(lines, "uav_barrier"));
}

TEST_F(GpuFxRecordingTest, DrawsPoolSizeQuadsIntoTheTarget) {
    GpuFx fx(dev, test_cache(), config);
    gpu::TextureDesc t;
    t.width = 64;
    t.height = 32;
    t.render_target = true;
    t.initial = gpu::state::render_target;
    const gpu::Resource target = dev.create_texture(t);
    t.format = gpu::Format::r32_float;
    t.render_target = false;
    t.initial = gpu::state::pixel_shader_resource;
    const gpu::Resource depth = dev.create_texture(t);
    const gpu::DescriptorHeap rtv = dev.create_descriptor_heap(gpu::DescriptorKind::render_target, 1);
    dev.write_descriptor(rtv, 0, target);
    for (std::uint32_t s = 0; s < 3; ++s) dev.write_descriptor(heap, s, depth);
    gpu::BufferDesc fb;
    fb.size = 4096;
    fb.heap = gpu::HeapType::upload;
    fb.initial = gpu::state::generic_read;
    const gpu::Resource frame = dev.create_buffer(fb);
    FxConstants c{};
    c.tm[3] = 0.02f;
    const auto lines = run([&](gpu::CommandList& l) {
        // With the clear flag set, the simulation runs although there are no groups, and leaves
        // the pool readable for the draw in the same list.
        fx.simulate(l, 0, c, {}, 0, 0, true);
        l.set_descriptor_heap(heap);
        l.set_render_target(rtv, 0);
        l.set_viewport({0, 0, 64, 32});
        l.set_scissor({0, 0, 64, 32});
        fx.draw_particles(l, 0, FxViews{frame, 0, 0, 1, 2});
    });
    // Two triangles for every pool slot, live or not: the count comes from the pool size, not from
    // the particles spawned.
    EXPECT_TRUE(has(lines, "draw 6 x2048"));
}

TEST_F(GpuFxRecordingTest, DecalsDrawAsInstancedBoxesWithTheirOwnConstants) {
    config.decals = true;
    GpuFx fx(dev, test_cache(), config);
    gpu::TextureDesc t;
    t.width = 64;
    t.height = 32;
    t.render_target = true;
    t.initial = gpu::state::render_target;
    const gpu::Resource target = dev.create_texture(t);
    const gpu::DescriptorHeap rtv = dev.create_descriptor_heap(gpu::DescriptorKind::render_target, 1);
    dev.write_descriptor(rtv, 0, target);
    t.format = gpu::Format::r32_float;
    t.render_target = false;
    t.initial = gpu::state::pixel_shader_resource;
    const gpu::Resource depth = dev.create_texture(t);
    for (std::uint32_t s = 0; s < 3; ++s) dev.write_descriptor(heap, s, depth);
    gpu::BufferDesc fb;
    fb.size = 4096;
    fb.heap = gpu::HeapType::upload;
    fb.initial = gpu::state::generic_read;
    const gpu::Resource frame = dev.create_buffer(fb);
    // 44 more than can be drawn. Element 255 is the last one kept, so its mark of 6 shows that the
    // copy reaches the end of the slot's buffer.
    std::vector<FxDecalGpu> decals(300);
    decals[255].c[3] = 6;
    FxConstants c{};
    const auto record = [&](std::span<const FxDecalGpu> list) {
        return run([&](gpu::CommandList& l) {
            l.set_descriptor_heap(heap);
            l.set_render_target(rtv, 0);
            l.set_viewport({0, 0, 64, 32});
            l.set_scissor({0, 0, 64, 32});
            fx.draw_decals(l, 1, c, list, FxViews{frame, 0, 0, 1, 2});
        });
    };
    const auto lines = record(decals);
    // A box is 12 triangles, so 36 vertices, and each decal is one instance.
    EXPECT_TRUE(has(lines, "draw 36 x256")) << "at most 256 decals";
    FxConstants written;
    // The decals' constants have their own place in the slot, behind the offset, so the particle
    // constants of the same frame are not overwritten.
    std::memcpy(&written, fx.slot(1).constants_bytes + GpuFx::kDecalConstantsOffset, sizeof written);
    // The shader is given the number of decals kept, 256, not the 300 passed in.
    EXPECT_FLOAT_EQ(written.misc[1], 256);
    EXPECT_FLOAT_EQ(fx.slot(1).decal_bytes[255].c[3], 6);
    EXPECT_FALSE(has(record({}), "draw"));
}

TEST_F(GpuFxRecordingTest, FailuresNameTheObjectAndReleaseEverything) {
    // Counted before any effect object exists. A constructor that throws never gets its destructor
    // run, so whatever it had already made must be released by its members for the count to return
    // here.
    const std::size_t baseline = dev.live_objects();
    struct Case {
        const char* refused;
        const char* message;
    };
    config.decals = true;
    for (const Case c : {Case{"fx pool", "gpu fx: fx pool"}, Case{"fx groups", "gpu fx: fx groups"},
                         Case{"fx mask pipeline", "gpu fx: fx mask pipeline"},
                         Case{"fx decal pipeline", "gpu fx: fx decal pipeline"}, Case{"fx decals", "gpu fx: fx decals"}}) {
        dev.refuse_named(c.refused);
        try {
            GpuFx fx(dev, test_cache(), config);
            // Reached only if the constructor did not throw; the loop still goes on to the other
            // names.
            ADD_FAILURE() << "made without " << c.refused;
        } catch (const std::runtime_error& e) {
            EXPECT_TRUE(std::string(e.what()).starts_with(c.message)) << e.what();
        }
        EXPECT_EQ(dev.live_objects(), baseline) << c.refused;
    }
    dev.refuse_named("");
    gpu::RecordingDevice plain;  // no compute
    const gpu::DescriptorHeap h = plain.create_descriptor_heap(gpu::DescriptorKind::shader_resource, 8);
    config.heap = h;
    EXPECT_THROW(GpuFx(plain, test_cache(), config), std::runtime_error);
    // Without particles nothing needs compute.
    config.particles = false;
    // The same device that just failed is enough once particles are off, since decals are drawn
    // without a compute step.
    GpuFx decals_only(plain, test_cache(), config);
    EXPECT_FALSE(decals_only.particles());
}

TEST_F(GpuFxRecordingTest, StampsOfPassesNotRecordedAreWrittenAtTheEnd) {
    GpuFx fx(dev, test_cache(), config);
    ASSERT_TRUE(fx.timestamps());
    struct Case {
        std::uint32_t flags;
        std::size_t written;
    };
    // Each pass has two of the four stamps, bit 0 standing for particles and bit 1 for decals.
    // Flags 0 leave four to write at the end, 1 leaves two and 3 none, so the single resolve finds
    // all four written.
    for (const Case c : {Case{0, 4}, Case{1, 2}, Case{3, 0}}) {
        const auto lines = run([&](gpu::CommandList& l) { fx.resolve_stamps(l, 0, c.flags); });
        EXPECT_EQ(count(lines, "write_timestamp"), c.written) << c.flags;
        EXPECT_EQ(count(lines, "resolve_timestamps"), 1u);
    }
}

}  // namespace
}  // namespace qel::effects
