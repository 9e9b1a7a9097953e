// One captured frame through the whole pass sequence on the recording
// device: what reaches the command stream (main pass, the objects' indexed
// draws from the static buffers, the delivery and the timestamps), the draw
// constants the objects carry, the statistics and the audit log, and the
// frame report.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/renderer/core/renderer_impl.h"
#include "runtime/renderer/resources/texture_cache.h"
#include "tests/renderer/core/frame_scene.h"
#include "tests/renderer/core/scene_fixture.h"

namespace qel::scene_render {
namespace {

using test::CallerTargets;
using test::small_options;

constexpr std::uint32_t kTexture = 0x00030001u;

struct SceneOnDevice {
    gpu::RecordingDevice device;
    CallerTargets caller{device, 64, 48};
    SceneRenderer renderer;
    scene::SceneFrame frame;

    explicit SceneOnDevice(RenderOptions o = small_options()) : renderer(o, DeviceBinding{&device}) {
        const auto texels = test::solid(4, 4, 0xFF8040FFu);
        renderer.adopt_texture(kTexture, renderer.prepare_texture(texels.data(), 4, 4, 0, true, "t"), 0, -1, 0);
        renderer.adopt_mesh(0x80100000u, test::square_mesh(1.0f, kTexture));
        renderer.adopt_mesh(0x80100100u, test::square_mesh(0.5f, kTexture));
        frame.objects.push_back(test::object_at(0x80200000u, 0x80100000u, 0, 0, 10));
        frame.objects.push_back(test::object_at(0x80200100u, 0x80100100u, 1, 0, 5));
        frame.objects.push_back(test::object_at(0x80200200u, 0x80FF0000u, 0, 0, 8));  // no mesh
        frame.draw_order = {0, 1, 2};
    }
};

TEST(RendererFrame, ObjectsAreDrawnIndexedFromTheStaticBuffersBetweenTheMainPassAndTheDelivery) {
    SceneOnDevice s;
    FrameInfo info;
    const FrameRequest req = test::request_for(s.frame, test::plain_view());
    s.renderer.render(req, s.caller.views, &info);

    const RenderStats& st = s.renderer.stats();
    EXPECT_EQ(st.objects, 3u);
    EXPECT_EQ(st.draws, 2u);
    EXPECT_EQ(st.triangles, 8u) << "two-sided triangles are drawn in both windings";
    EXPECT_EQ(st.textures, 1u);
    EXPECT_EQ(st.meshes_uploaded, 2u);

    // Order: main targets, the two objects' indexed draws, the 2D layer
    // (bound and cleared, no blits), the delivery triangle into the
    // caller's targets.
    std::vector<std::string> ops;
    for (const gpu::RecordedCall& c : s.device.executed())
        if (c.op == "draw_indexed" || c.op == "draw" || c.op == "set_render_targets") ops.push_back(c.op);
    const std::vector<std::string> expected = {"set_render_targets", "draw_indexed", "draw_indexed",
                                               "set_render_targets", "set_render_targets", "draw"};
    EXPECT_EQ(ops, expected);
    const auto indexed = s.device.executed_lines("draw_indexed");
    ASSERT_EQ(indexed.size(), 2u);
    EXPECT_EQ(indexed[0], "draw_indexed 12 x1 from 0 base 0");
    EXPECT_EQ(indexed[1], "draw_indexed 12 x1 from 12 base 4");
    EXPECT_EQ(s.device.executed_lines("write_timestamp").size(), 2u);

    EXPECT_EQ(info.game_width, 512.0f);
    EXPECT_EQ(info.view_rect[2], 64u);
    EXPECT_FLOAT_EQ(info.near, 1.0f);
}

// The end-to-end scene on the recording device: the command stream of its
// frame from the main pass to the delivery.
TEST(RendererFrame, TheEndToEndSceneRecordsItsCommandStream) {
    gpu::RecordingDevice device;
    CallerTargets caller(device, 64, 48);
    SceneRenderer renderer(small_options(), DeviceBinding{&device});
    scene::SceneFrame frame;
    test::two_squares(renderer, frame);
    renderer.render(test::request_for(frame, test::plain_view()), caller.views, nullptr);
    std::vector<std::string> stream;
    bool main_pass = false;
    for (const gpu::RecordedCall& c : device.executed()) {
        if (c.op == "write_timestamp" && c.text.find("[0]") != std::string::npos) main_pass = true;
        if (!main_pass) continue;  // the texture copies of frame begin
        if (c.op == "set_constant_buffer" || c.op == "set_descriptor_heap" || c.op == "set_root_signature") continue;
        stream.push_back(c.op);
    }
    const std::vector<std::string> expected = {
        "write_timestamp", "set_render_targets", "clear_render_target", "clear_render_target", "clear_depth",
        "set_viewport", "set_scissor", "set_index_buffer",
        // the game area's scissor, then the red square and the green one
        "set_scissor", "set_pipeline", "set_table", "set_table", "set_vertex_buffer", "draw_indexed",
        "set_table", "draw_indexed",
        // the whole output again after the objects; the 2D layer (bound and
        // cleared, no blits); the delivery with its scissor, its three tables
        // put back on the destination copy; the frame end
        "set_scissor", "set_render_targets", "clear_render_target", "clear_depth", "set_scissor",
        "set_render_targets", "barrier", "barrier", "barrier", "set_pipeline", "set_table", "set_table",
        "set_table", "draw", "barrier", "barrier", "barrier", "set_table", "set_table", "set_table",
        "write_timestamp", "resolve_timestamps"};
    EXPECT_EQ(stream, expected);
    EXPECT_EQ(renderer.stats().draws, 2u);
    EXPECT_EQ(renderer.stats().textures, 2u);
}

// The draw constants land in the frame's ring: the model-view rows of each
// object, texture scales from the texture's size, the first-texture flag.
TEST(RendererFrame, DrawConstantsCarryTheObjectsTransformsAndTextureScale) {
    SceneOnDevice s;
    s.renderer.render(test::request_for(s.frame, test::plain_view()), s.caller.views, nullptr);
    // Find the draw-constant ring: the upload buffer named "draw constants"
    // of the frame context used (slot 0 of the two).
    const DrawConstants* cb = nullptr;
    for (std::uint32_t id = 1; id < 4096 && cb == nullptr; ++id) {
        gpu::Resource r{id};
        try {
            if (s.device.buffer_desc(r).name != "draw constants") continue;
        } catch (const std::exception&) {
            continue;
        }
        const auto* base = static_cast<const std::uint8_t*>(s.device.map(r));
        const auto* first = reinterpret_cast<const DrawConstants*>(base);
        if (first->flags & draw_flag::tex0) cb = first;
    }
    ASSERT_NE(cb, nullptr);
    EXPECT_FLOAT_EQ(cb[0].mv[2][3], 10.0f);
    const auto* second = reinterpret_cast<const DrawConstants*>(reinterpret_cast<const std::uint8_t*>(cb) + kDrawConstantSlot);
    EXPECT_FLOAT_EQ(second->mv[0][3], 1.0f);
    EXPECT_FLOAT_EQ(second->mv[2][3], 5.0f);
    EXPECT_FLOAT_EQ(cb[0].uvs[0], 1.0f / 256.0f);
    EXPECT_FLOAT_EQ(cb[0].pmv[2][3], 10.0f) << "no previous frame: the previous model-view is the current one";
}

// The renderer's teardown gives back everything a frame made (the caches'
// textures and meshes, the 2D layer's depth target).
TEST(RendererFrame, TeardownAfterFramesLeavesNothing) {
    gpu::RecordingDevice device;
    CallerTargets caller(device, 64, 48);
    const std::size_t baseline = device.live_objects();
    {
        SceneRenderer renderer(small_options(), DeviceBinding{&device});
        const auto texels = test::solid(4, 4, 0xFFFFFFFFu);
        renderer.adopt_texture(kTexture, renderer.prepare_texture(texels.data(), 4, 4, 0, true, "t"), 0, -1, 0);
        renderer.adopt_mesh(0x80100000u, test::square_mesh(1.0f, kTexture));
        scene::SceneFrame frame;
        frame.objects.push_back(test::object_at(0x80200000u, 0x80100000u, 0, 0, 10));
        frame.draw_order = {0};
        for (int i = 0; i < 3; ++i) renderer.render(test::request_for(frame, test::plain_view()), caller.views, nullptr);
    }
    EXPECT_EQ(device.live_objects(), baseline);
}

// A captured polygon after the objects is drawn from the frame's vertex
// ring: the ring is bound as the vertex buffer after the static one.
TEST(RendererFrame, PolygonsAfterTheObjectsDrawFromTheVertexRing) {
    SceneOnDevice s;
    scene::Poly p;
    p.node = 0x80300000u;
    p.texture = kTexture;
    p.r_08 = 0x00FF8040u;
    p.first_vertex = 0;
    p.vertex_count = 3;
    const float corners[3][5] = {{0, 0, 100, 0, 0}, {8, 0, 100, 256, 0}, {8, 8, 100, 256, 256}};
    for (const auto& c : corners) std::memcpy(s.frame.poly_vertices.emplace_back().raw, c, 20);
    s.frame.polys.push_back(p);
    s.renderer.render(test::request_for(s.frame, test::plain_view()), s.caller.views, nullptr);
    EXPECT_EQ(s.renderer.stats().polys, 1u);
    EXPECT_EQ(s.renderer.stats().draws, 3u);
    std::vector<std::string> ops;
    for (const gpu::RecordedCall& c : s.device.executed())
        if (c.op == "draw_indexed" || c.op == "draw" || c.op == "set_vertex_buffer") ops.push_back(c.op);
    const std::vector<std::string> expected = {"set_vertex_buffer", "draw_indexed", "draw_indexed",
                                               "set_vertex_buffer", "draw", "draw"};
    EXPECT_EQ(ops, expected) << "static vertices, the objects, the ring, the polygon, the delivery";
}

// On the exact 5-6-5 path every drawn object reads the true destination:
// one copy of the colour target per object, counted once, per frame.
TEST(RendererFrame, TheExactPathCopiesTheDestinationOncePerObject) {
    RenderOptions o = small_options();
    o.exact565 = 1;
    SceneOnDevice s(o);
    for (int frame = 0; frame < 2; ++frame) {
        s.renderer.render(test::request_for(s.frame, test::plain_view()), s.caller.views, nullptr);
        EXPECT_EQ(s.renderer.stats().destination_copies, 2u) << "frame " << frame;
    }
    EXPECT_EQ(s.device.executed_lines("copy_texture_region").size(), 4u);
}

// With a mask target the frame ends with the mask: bound with the caller's
// depth, cleared, scissored to the 3D view; the effect masks are called
// with it. Without one no mask is drawn.
TEST(RendererFrame, TheEffectMaskFollowsTheDeliveryWhenAMaskTargetIsGiven) {
    struct MaskLog final : FramePlugs {
        int masks = 0;
        void fx_particle_mask(const OutputTargets&) override { ++masks; }
        void pfx_mask(const OutputTargets&) override { ++masks; }
        void spfx_mask(const OutputTargets&) override { ++masks; }
    };
    for (const bool with_mask : {false, true}) {
        gpu::RecordingDevice device;
        CallerTargets caller(device, 64, 48);
        const gpu::Resource mask =
            device.create_texture({64, 48, gpu::Format::r8_unorm, true, gpu::state::render_target, "mask"});
        const gpu::DescriptorHeap heap = device.create_descriptor_heap(gpu::DescriptorKind::render_target, 1);
        device.write_descriptor(heap, 0, mask);
        SceneRenderer::Impl impl(small_options(), DeviceBinding{&device}, test::FakeEnvironment{}.lookup());
        MaskLog log;
        impl.plugs = &log;
        OutputTargets out = caller.views;
        if (with_mask) out.mask = {heap, 0};
        scene::SceneFrame frame;
        impl.render(test::request_for(frame, test::plain_view()), out, nullptr);
        const auto targets = device.executed_lines("set_render_targets");
        const std::string mask_binding = "set_render_targets h" + std::to_string(heap.id) + "[0] depth h" +
                                         std::to_string(caller.dsv.id) + "[0]";
        EXPECT_EQ(!targets.empty() && targets.back() == mask_binding, with_mask);
        EXPECT_EQ(log.masks, with_mask ? 3 : 0);
        const auto clears = device.executed_lines("clear_render_target");
        EXPECT_EQ(!clears.empty() && clears.back().find("h" + std::to_string(heap.id)) != std::string::npos,
                  with_mask);
        device.destroy(heap);
        device.destroy(mask);
    }
}

// A light map is loaded and uploaded on its first use; one that cannot be
// read counts as missing once and is not asked for again.
TEST(RendererFrame, LightMapsLoadOnFirstUseAndFailuresAreNotRetried) {
    struct Disk final : TextureSupply {
        int loads = 0;
        bool describe(const scene::GuestRam&, std::uint32_t, scene::TextureDesc&) override { return false; }
        std::uint32_t frame_id(const scene::GuestRam&, std::uint32_t id) override { return id; }
        bool read(const scene::GuestRam&, std::uint32_t, scene::Image&, std::string&) override { return false; }
        bool load(const scene::GuestRam&, std::uint32_t, scene::Image&) override { return false; }
        bool load_lightmap(const scene::GuestRam&, const scene::LightMapDesc& d, scene::Image& image) override {
            ++loads;
            if (d.record != 0x80400000u) return false;
            image.width = 8;
            image.height = 8;
            image.rgba = test::solid(8, 8, 0x808080FFu);
            return true;
        }
    } disk;
    gpu::RecordingDevice device;
    CallerTargets caller(device, 64, 48);
    SceneRenderer renderer(small_options(), static_cast<TextureSupply*>(&disk), DeviceBinding{&device});
    const auto texels = test::solid(4, 4, 0xFFFFFFFFu);
    renderer.adopt_texture(kTexture, renderer.prepare_texture(texels.data(), 4, 4, 0, true, "t"), 0, -1, 0);
    scene::SceneFrame frame;
    for (std::uint32_t k = 0; k < 2; ++k) {
        auto mesh = test::square_mesh(1.0f, kTexture);
        scene::LightMapDesc lm;
        lm.model_set = 3;
        lm.record = k == 0 ? 0x80400000u : 0x80400100u;  // the second cannot be read
        mesh->lightmaps.push_back(lm);
        for (scene::MeshTri& t : mesh->tris) t.lightmap = 0;
        renderer.adopt_mesh(0x80100000u + 0x100 * k, std::move(mesh));
        frame.objects.push_back(test::object_at(0x80200000u + 0x40 * k, 0x80100000u + 0x100 * k, 0, 0, 10));
    }
    frame.draw_order = {0, 1};
    for (int i = 0; i < 3; ++i) renderer.render(test::request_for(frame, test::plain_view()), caller.views, nullptr);
    EXPECT_EQ(disk.loads, 2) << "each light map is asked for once";
    EXPECT_EQ(renderer.stats().lightmaps_installed, 1u);
    EXPECT_EQ(renderer.stats().missing, 1u);
    EXPECT_EQ(renderer.stats().draws, 2u);
}

// With effects off no object is drawn, but the frame is still delivered.
TEST(RendererFrame, EffectsOffDrawsNoObjects) {
    RenderOptions o = small_options();
    o.effects = 0;
    SceneOnDevice s(o);
    s.renderer.render(test::request_for(s.frame, test::plain_view()), s.caller.views, nullptr);
    EXPECT_EQ(s.renderer.stats().objects, 0u);
    EXPECT_TRUE(s.device.executed_lines("draw_indexed").empty());
    EXPECT_EQ(s.device.executed_lines("draw").size(), 1u);
}

// The audit log names the object without a mesh and ends with the totals.
TEST(RendererFrame, TheAuditLogRecordsSkipsDrawsAndTotals) {
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("qel_frame_audit_" + std::to_string(::getpid()) + ".txt");
    test::FakeEnvironment env;
    env.values["QEL_SCENE_AUDIT"] = path.string();
    gpu::RecordingDevice device;
    CallerTargets caller(device, 64, 48);
    SceneRenderer::Impl impl(small_options(), DeviceBinding{&device}, env.lookup());
    if (!impl.audit.on()) GTEST_SKIP() << "the audit log is named by another variable";
    scene::SceneFrame frame;
    const auto texels = test::solid(4, 4, 0xFFFFFFFFu);
    impl.resources->adopt_texture(kTexture, impl.resources->prepare_texture(texels.data(), 4, 4, 0, true, "t"), 0,
                                  -1, 0);
    impl.resources->adopt_mesh(0x80100000u, test::square_mesh(1.0f, kTexture));
    frame.objects.push_back(test::object_at(0x80200000u, 0x80100000u, 0, 0, 10));
    frame.objects.push_back(test::object_at(0x80200200u, 0x80FF0000u, 0, 0, 8));
    frame.draw_order = {0, 1};
    impl.render(test::request_for(frame, test::plain_view()), caller.views, nullptr);
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(path);
    EXPECT_NE(text.find("O 80200200 no_mesh"), std::string::npos) << text;
    // The batch line names the mesh kind (the fixture square is a type-13 stream).
    EXPECT_NE(text.find("B 80200000 0 13 - drawn tex1"), std::string::npos) << text;
    EXPECT_NE(text.find("T "), std::string::npos) << text;
}

}  // namespace
}  // namespace qel::scene_render

namespace qel::scene_render {
namespace {

// Records the plug points a frame calls, in order.
struct PlugLog final : FramePlugs {
    std::vector<std::string> calls;
    gpu::RecordingDevice* device = nullptr;
    std::size_t draws() const { return device->executed_lines("draw_indexed").size(); }
    void note(const std::string& what) { calls.push_back(what); }
    void fx_begin_frame(const scene::GuestRam&, const scene::SceneFrame&, const ViewState&) override {
        note("fx_begin");
    }
    void flush_water(int list, bool) override { note("water" + std::to_string(list)); }
    void fx_decals() override { note("decals"); }
    void spfx_stage(EffectStage stage) override { note("spfx" + std::to_string(std::uint32_t(stage))); }
    void draw_gore() override { note("gore"); }
    void fx_particles() override { note("fx_particles"); }
    void realm_hub_pass(std::uint32_t) override { note("hub"); }
    bool exposure_apply() override {
        note("exposure");
        return false;
    }
    void bloom_pass() override { note("bloom"); }
};

// The composite (water, decals, first special-effects stage) runs once, at
// the first translucent object; the gore follows it in play mode only; the
// later stages come after the objects.
TEST(RendererFrame, BoundaryPassesRunOnceAtTheFirstTranslucentObject) {
    struct Case {
        std::uint32_t mode;
        const char* hub_gate;        // QEL_SCENE_REALM_HUB_FX, null: unset
        std::uint16_t enhancements;  // bit 3 opens an unset gate
        bool hub;
    } cases[] = {{0x400F, nullptr, 0, false}, {0x400C, nullptr, 0, false}, {0x400C, "1", 0, true},
                 {0x400C, "0", 0, false},     {0x400F, "1", 0, false},     {0x400C, nullptr, 0x08, true},
                 {0x400C, "0", 0x08, false},  {0x400C, nullptr, 0x20, false}, {0x400F, nullptr, 0x08, false}};
    for (const Case& c : cases) {
        const std::uint32_t mode = c.mode;
        gpu::RecordingDevice device;
        CallerTargets caller(device, 64, 48);
        test::FakeEnvironment env;
        if (c.hub_gate != nullptr) env.values["QEL_SCENE_REALM_HUB_FX"] = c.hub_gate;
        RenderOptions options = small_options();
        options.enhancements = c.enhancements;
        SceneRenderer::Impl impl(options, DeviceBinding{&device}, env.lookup());
        PlugLog log;
        impl.plugs = &log;
        const auto texels = test::solid(4, 4, 0xFFFFFFFFu);
        impl.resources->adopt_texture(kTexture, impl.resources->prepare_texture(texels.data(), 4, 4, 0, true, "t"),
                                      0, -1, 0);
        impl.resources->adopt_mesh(0x80100000u, test::square_mesh(1.0f, kTexture));
        scene::SceneFrame frame;
        for (int k = 0; k < 3; ++k) {
            frame.objects.push_back(test::object_at(0x80200000u + 0x40 * k, 0x80100000u, 0, 0, 10.0f - k));
            frame.objects.back().deferred = k >= 1 ? 1 : 0;  // one opaque object, then two translucent
        }
        frame.draw_order = {0, 1, 2};
        FrameRequest req = test::request_for(frame, test::plain_view());
        req.values.game_mode = mode;
        impl.render(req, caller.views, nullptr);
        // The effect frame opens before any pass.
        std::vector<std::string> expected = {"fx_begin", "water0", "water1", "decals", "spfx1"};
        if (mode == 0x400F) expected.push_back("gore");
        // After the walk: the lists again (empty by now), the later stages.
        for (const char* c : {"water0", "water1", "water2", "fx_particles", "spfx2"}) expected.push_back(c);
        if (c.hub) expected.push_back("hub");
        for (const char* c : {"spfx4", "exposure"}) expected.push_back(c);
        EXPECT_EQ(log.calls, expected) << std::hex << mode << " gate " << (c.hub_gate ? c.hub_gate : "unset")
                                       << " enhancements " << c.enhancements;
        EXPECT_EQ(impl.stats.draws, 3u);
    }
}

// The draw order is cut once at its first late object: the composite, the
// gore and the other boundary passes run there, between the draws before
// and after it (the count of draws so far follows each call); with no late
// object they run after the last draw, the fluid resolve list first; the
// late run's water follows the walk only when there is a late run.
TEST(RendererFrame, TheBoundaryPassesRunWhereTheLateRunBegins) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> deferred;  // per object, in draw order
        std::vector<std::string> calls;
    } cases[] = {
        {"one opaque object, then two translucent",
         {0, 1, 1},
         {"fx_begin@0", "water0@1", "water1@1", "decals@1", "spfx1@1", "gore@1", "water0@3", "water1@3", "water2@3",
          "fx_particles@3", "spfx2@3", "spfx4@3", "exposure@3"}},
        {"no translucent object",
         {0, 0, 0},
         {"fx_begin@0", "water0@3", "water1@3", "water2@3", "decals@3", "spfx1@3", "gore@3", "fx_particles@3",
          "spfx2@3", "spfx4@3", "exposure@3"}},
        {"a translucent first object",
         {1, 0, 0},
         {"fx_begin@0", "water0@0", "water1@0", "decals@0", "spfx1@0", "gore@0", "water0@3", "water1@3", "water2@3",
          "fx_particles@3", "spfx2@3", "spfx4@3", "exposure@3"}},
    };
    for (const Case& c : cases) {
        gpu::RecordingDevice device;
        CallerTargets caller(device, 64, 48);
        test::FakeEnvironment env;
        SceneRenderer::Impl impl(small_options(), DeviceBinding{&device}, env.lookup());
        struct CountingLog final : FramePlugs {
            std::vector<std::string> calls;
            const SceneRenderer::Impl* impl = nullptr;
            void note(const std::string& what) { calls.push_back(what + "@" + std::to_string(impl->submitter->draws())); }
            void fx_begin_frame(const scene::GuestRam&, const scene::SceneFrame&, const ViewState&) override {
                note("fx_begin");
            }
            void flush_water(int list, bool) override { note("water" + std::to_string(list)); }
            void fx_decals() override { note("decals"); }
            void spfx_stage(EffectStage stage) override { note("spfx" + std::to_string(std::uint32_t(stage))); }
            void draw_gore() override { note("gore"); }
            void fx_particles() override { note("fx_particles"); }
            bool exposure_apply() override {
                note("exposure");
                return false;
            }
        } log;
        log.impl = &impl;
        impl.plugs = &log;
        const auto texels = test::solid(4, 4, 0xFFFFFFFFu);
        impl.resources->adopt_texture(kTexture, impl.resources->prepare_texture(texels.data(), 4, 4, 0, true, "t"),
                                      0, -1, 0);
        impl.resources->adopt_mesh(0x80100000u, test::square_mesh(1.0f, kTexture));
        scene::SceneFrame frame;
        for (std::size_t k = 0; k < c.deferred.size(); ++k) {
            frame.objects.push_back(test::object_at(0x80200000u + 0x40 * std::uint32_t(k), 0x80100000u, 0, 0,
                                                    10.0f - float(k)));
            frame.objects.back().deferred = c.deferred[k];
            frame.draw_order.push_back(std::uint16_t(k));
        }
        FrameRequest req = test::request_for(frame, test::plain_view());
        req.values.game_mode = 0x400F;
        impl.render(req, caller.views, nullptr);
        EXPECT_EQ(log.calls, c.calls) << c.name;
    }
}

// Each pass of the list says what it wrote: the object runs the scene
// targets only when they drew, the delivery the caller's output, the mask
// only with a mask target, the scene state the frame constants.
TEST(RendererFrame, EachPassOfTheListSaysWhatItWrote) {
    const auto written = [](const SceneRenderer::Impl& impl, std::string_view name) {
        const std::span<const FramePass> list = frame_passes();
        for (std::size_t k = 0; k < list.size(); ++k)
            if (list[k].name == name) return impl.pass_writes[k];
        ADD_FAILURE() << "no pass " << name;
        return Wrote::nothing;
    };
    const Wrote scene = Wrote::colour | Wrote::motion | Wrote::depth;
    struct Case {
        const char* name;
        std::uint8_t deferred;
        bool effects;
        Wrote opaque, translucent;
    } cases[] = {
        {"an opaque object", 0, true, scene, Wrote::nothing},
        {"a translucent object", 1, true, Wrote::nothing, scene},
        {"effects off", 0, false, Wrote::nothing, Wrote::nothing},
    };
    for (const Case& c : cases) {
        gpu::RecordingDevice device;
        CallerTargets caller(device, 64, 48);
        RenderOptions o = small_options();
        o.effects = c.effects ? 1 : 0;
        test::FakeEnvironment env;
        SceneRenderer::Impl impl(o, DeviceBinding{&device}, env.lookup());
        const auto texels = test::solid(4, 4, 0xFFFFFFFFu);
        impl.resources->adopt_texture(kTexture, impl.resources->prepare_texture(texels.data(), 4, 4, 0, true, "t"),
                                      0, -1, 0);
        impl.resources->adopt_mesh(0x80100000u, test::square_mesh(1.0f, kTexture));
        scene::SceneFrame frame;
        frame.objects.push_back(test::object_at(0x80200000u, 0x80100000u, 0, 0, 10.0f));
        frame.objects.back().deferred = c.deferred;
        frame.draw_order = {0};
        impl.render(test::request_for(frame, test::plain_view()), caller.views, nullptr);
        EXPECT_EQ(written(impl, "opaque"), c.opaque) << c.name;
        EXPECT_EQ(written(impl, "translucent"), c.translucent) << c.name;
        EXPECT_EQ(written(impl, "scene_state"), Wrote::constants) << c.name;
        EXPECT_EQ(written(impl, "delivery"), Wrote::output) << c.name;
        EXPECT_EQ(written(impl, "mask"), Wrote::nothing) << c.name << ": no mask target";
    }
}

// A captured particle system's draw carries its colour class: an orange
// system is a flame (element 1, stored plus one) with its intensity.
TEST(RendererFrame, ParticleDrawsCarryTheSystemsColourProfile) {
    SceneOnDevice s;
    scene::ParticleSystem system;
    system.node = 0x80300000u;
    system.particle_count = 2;
    s.frame.particle_systems.push_back(system);
    for (int i = 0; i < 2; ++i) {
        scene::Particle p;
        p.slot = static_cast<std::int16_t>(i);
        p.position[0] = static_cast<float>(i);
        p.position[2] = 20;
        p.size = 1;
        p.rgba[0] = 0x19, p.rgba[1] = 0x80, p.rgba[2] = 0xE6, p.rgba[3] = 0xFF;  // blue, green, red, alpha
        s.frame.particles.push_back(p);
    }
    s.renderer.render(test::request_for(s.frame, test::plain_view()), s.caller.views, nullptr);
    const DrawConstants* found = nullptr;
    for (std::uint32_t id = 1; id < 4096 && found == nullptr; ++id) {
        gpu::Resource r{id};
        try {
            if (s.device.buffer_desc(r).name != "draw constants") continue;
        } catch (const std::exception&) {
            continue;
        }
        const auto* base = static_cast<const std::uint8_t*>(s.device.map(r));
        for (std::uint32_t k = 0; k < 64 && found == nullptr; ++k) {
            const auto* cb = reinterpret_cast<const DrawConstants*>(base + k * kDrawConstantSlot);
            if (cb->flags & draw_flag::particle) found = cb;
        }
    }
    ASSERT_NE(found, nullptr);
    EXPECT_FLOAT_EQ(found->particle[0], 2.0f);
    EXPECT_GT(found->particle[1], 0.35f);
}

// With a previous frame and partners, an object's motion comes from its
// partner's model-view; without a partner, from the previous view.
TEST(RendererFrame, ThePreviousModelViewComesFromThePartnerOrThePreviousView) {
    scene::SceneFrame now, before;
    now.objects.push_back(test::object_at(1, 0, 0, 0, 10));
    now.objects.push_back(test::object_at(2, 0, 3, 0, 10));
    before.objects.push_back(test::object_at(9, 0, -1, 0, 12));
    const std::vector<std::int32_t> partners = {0, -1};
    ViewState previous_view;
    previous_view.view = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0.5f, 0, 0};
    const scene::Mat34 p0 = previous_model_view(now, 0, &before, &partners, &previous_view);
    const scene::Mat34 p1 = previous_model_view(now, 1, &before, &partners, &previous_view);
    EXPECT_FLOAT_EQ(p0[9], -1.0f);
    EXPECT_FLOAT_EQ(p0[11], 12.0f);
    EXPECT_FLOAT_EQ(p1[9], 3.5f) << "the previous view times the world transform";
    EXPECT_FLOAT_EQ(previous_model_view(now, 1, nullptr, nullptr, nullptr)[9], 3.0f);
}

// A frame that fails half-way throws, lets the preparing threads at the
// device again, and the next frame draws normally.
TEST(RendererFrame, AFailedFrameLeavesTheRendererUsable) {
    SceneOnDevice s;
    OutputTargets wrong = s.caller.views;
    wrong.colour.slot = 7;  // an empty slot of the caller's heap
    const FrameRequest req = test::request_for(s.frame, test::plain_view());
    EXPECT_THROW(s.renderer.render(req, wrong, nullptr), std::logic_error);
    EXPECT_THROW(s.renderer.render(FrameRequest{}, s.caller.views, nullptr), std::invalid_argument);
    std::thread worker([&] {
        const auto t = test::solid(4, 4, 0x11223344u);
        EXPECT_NE(s.renderer.prepare_texture(t.data(), 4, 4, 0, true, "w"), nullptr);
    });
    worker.join();
    s.renderer.render(req, s.caller.views, nullptr);
    EXPECT_EQ(s.renderer.stats().draws, 2u);
}

// The alpha the combine leaves is known only from known inputs.
// The material rules run for every batch the frame draws: a two-texture item
// whose combine makes it an alpha-mask smoke card carries the smoke class in
// its draw constants; with another combine it keeps the base class.
TEST(RendererFrame, TheMaterialRulesClassifyEachDrawnBatch) {
    struct Case {
        std::uint8_t layer_mode;
        float cls;
    } cases[] = {{9, 6.0f}, {10, 6.0f}, {2, 0.0f}, {255, 0.0f}};
    for (const Case& c : cases) {
        gpu::RecordingDevice device;
        CallerTargets caller(device, 64, 48);
        SceneRenderer renderer(small_options(), DeviceBinding{&device});
        const auto a = test::solid(4, 4, 0xFF8040FFu), b = test::solid(4, 4, 0x208040FFu);
        renderer.adopt_texture(kTexture, renderer.prepare_texture(a.data(), 4, 4, 0, true, "a"), 0, -1, 0);
        renderer.adopt_texture(kTexture + 1, renderer.prepare_texture(b.data(), 4, 4, 0, true, "b"), 0, -1, 0);
        auto mesh = test::square_mesh(1.0f, kTexture);
        for (scene::MeshTri& t : mesh->tris) {
            t.texture2 = kTexture + 1;
            t.layer_mode = c.layer_mode;
        }
        renderer.adopt_mesh(0x80100000u, std::move(mesh));
        scene::SceneFrame frame;
        frame.objects.push_back(test::object_at(0x80200000u, 0x80100000u, 0, 0, 10));
        frame.draw_order = {0};
        renderer.render(test::request_for(frame, test::plain_view()), caller.views, nullptr);
        ASSERT_EQ(renderer.stats().draws, 1u);
        const DrawConstants* cb = nullptr;
        for (std::uint32_t id = 1; id < 4096 && cb == nullptr; ++id) {
            gpu::Resource r{id};
            try {
                if (device.buffer_desc(r).name != "draw constants") continue;
            } catch (const std::exception&) {
                continue;
            }
            const auto* first = static_cast<const DrawConstants*>(device.map(r));
            if (first->flags & draw_flag::tex0) cb = first;
        }
        ASSERT_NE(cb, nullptr) << int(c.layer_mode);
        EXPECT_FLOAT_EQ(cb->rtmaterial[0], c.cls) << "layer mode " << int(c.layer_mode);
    }
}

// With contact shadows on, their pass runs after the objects and before the
// 2D layer: the scene depth becomes readable for one full-screen draw into
// the colour target, then writable again, and the scene's root signature and
// main targets are bound again for what follows. When the device cannot make
// the pass the renderer is made and draws without it.
TEST(RendererFrame, ContactShadowsRunBetweenTheObjectsAndTheTwoDimensionalLayer) {
    struct Case {
        int option;
        bool refused;  // the device cannot make the contact pipeline
    } cases[] = {{0, false}, {2, false}, {2, true}};
    for (const Case& k : cases) {
        gpu::RecordingDevice device;
        if (k.refused) device.refuse_named("contact screen-space");
        CallerTargets caller(device, 64, 48);
        RenderOptions o = small_options();
        o.contact_shadows = k.option;
        SceneRenderer renderer(o, DeviceBinding{&device});
        scene::SceneFrame frame;
        test::two_squares(renderer, frame);
        renderer.render(test::request_for(frame, test::plain_view()), caller.views, nullptr);
        // The calls after the objects' two draws up to the 2D layer's clear.
        std::vector<std::string> ops;
        int indexed = 0;
        for (const gpu::RecordedCall& c : device.executed()) {
            if (indexed == 2 && c.op == "clear_render_target") break;
            if (indexed == 2 && c.op != "write_timestamp" && c.op != "resolve_timestamps") ops.push_back(c.op);
            if (c.op == "draw_indexed") ++indexed;
        }
        const auto count = [&](const char* op) { return std::count(ops.begin(), ops.end(), std::string(op)); };
        if (k.option == 0 || k.refused) {
            EXPECT_EQ(count("draw"), 0) << "no pass between the objects and the 2D layer";
            EXPECT_EQ(count("barrier"), 0);
            EXPECT_EQ(renderer.stats().draws, 2u) << "the frame is drawn without the pass";
            continue;
        }
        const std::vector<std::string> pass = {"barrier", "set_render_target", "set_viewport", "set_scissor",
                                               "set_root_signature", "set_pipeline", "set_descriptor_heap",
                                               "set_table", "set_constant_buffer", "set_constant_buffer",
                                               "set_constants", "draw", "barrier", "set_root_signature"};
        const auto at = std::search(ops.begin(), ops.end(), pass.begin(), pass.end());
        ASSERT_NE(at, ops.end()) << "the contact pass between its two depth barriers";
        EXPECT_EQ(count("draw"), 1);
        EXPECT_EQ(ops.back(), "set_render_targets") << "the 2D layer binds its own target after the main ones";
        EXPECT_NE(std::find(at + std::ptrdiff_t(pass.size()), ops.end(), "set_index_buffer"), ops.end())
            << "the scene's bindings come back after the pass";
    }
}

// The HUD band of a widened view: under the clip window's bottom, across
// the game's 512 units between the side margins.
TEST(RendererFrame, TheHudBandLiesUnderTheClipWindowBetweenTheMargins) {
    struct Case {
        const char* what;
        float clip_bottom, game_width;
        std::uint32_t width, height;
        gpu::Rect rect;
    } cases[] = {
        {"a 2:1 view with a band of 64 lines", 64, 768, 96, 48, {16, 40, 80, 48}},
        {"a band past the grid's top clears from the top", 500, 768, 96, 48, {16, 0, 80, 48}},
        {"no side margin", 64, 512, 64, 48, {}},
        {"no band", 0, 768, 96, 48, {}},
    };
    for (const Case& c : cases) {
        const gpu::Rect r = hud_band_rect(c.clip_bottom, c.game_width, c.width, c.height);
        EXPECT_EQ(r.left, c.rect.left) << c.what;
        EXPECT_EQ(r.right, c.rect.right) << c.what;
        EXPECT_EQ(r.top, c.rect.top) << c.what;
        EXPECT_EQ(r.bottom, c.rect.bottom) << c.what;
    }
}

// With fill_band the band is cleared in colour, motion and depth after the
// objects and before the 2D layer; without it nothing is cleared there.
TEST(RendererFrame, TheHudBandIsClearedAfterTheObjectsWithFillBand) {
    for (const bool fill : {true, false}) {
        gpu::RecordingDevice device;
        CallerTargets caller(device, 96, 48);
        RenderOptions o = small_options(96, 48);
        o.aspect = 2.0f;
        o.fill_band = fill ? 1 : 0;
        SceneRenderer renderer(o, DeviceBinding{&device});
        scene::SceneFrame frame;
        test::two_squares(renderer, frame);
        ViewState view = test::plain_view();
        view.clip_bottom = 64;
        renderer.render(test::request_for(frame, view), caller.views, nullptr);
        std::vector<std::string> seen;
        for (const gpu::RecordedCall& c : device.executed()) {
            if (c.op == "draw_indexed" && (seen.empty() || seen.back() != "objects")) seen.push_back("objects");
            if (c.op.find("_rect") != std::string::npos) seen.push_back(c.text.substr(0, c.text.find(' ')) + " " +
                                                                      c.text.substr(c.text.find('(')));
            if (c.op == "draw" && !seen.empty() && seen.back() != "delivery") seen.push_back("delivery");
        }
        if (!fill) {
            EXPECT_EQ(seen, (std::vector<std::string>{"objects", "delivery"}));
            continue;
        }
        EXPECT_EQ(seen, (std::vector<std::string>{"objects", "clear_render_target_rect (16 40 80 48) (0 0 0 1)",
                                                  "clear_render_target_rect (16 40 80 48) (0 0 0 0)",
                                                  "clear_depth_rect (16 40 80 48) 0", "delivery"}));
    }
}

// The colour grade runs in the gameplay modes with a grading level above
// off: after the objects the scene colour is copied for reading and graded
// by one full-screen draw into itself, before the 2D layer.
TEST(RendererFrame, TheColourGradeFollowsTheObjectsInTheGameplayModes) {
    struct Case {
        const char* what;
        std::int32_t grading;
        std::uint32_t mode;
        bool graded;
    } cases[] = {
        {"gothic in play", 2, 0x400F, true},
        {"subtle in the other gameplay mode", 1, 0x400B, true},
        {"gothic outside gameplay", 2, 0x4003, false},
        {"off", 0, 0x400F, false},
    };
    for (const Case& c : cases) {
        gpu::RecordingDevice device;
        CallerTargets caller(device, 64, 48);
        RenderOptions o = small_options();
        o.color_grading = c.grading;
        SceneRenderer renderer(o, DeviceBinding{&device});
        scene::SceneFrame frame;
        test::two_squares(renderer, frame);
        FrameRequest req = test::request_for(frame, test::plain_view());
        req.values.game_mode = c.mode;
        renderer.render(req, caller.views, nullptr);
        std::vector<std::string> seen;
        bool objects = false;
        for (const gpu::RecordedCall& call : device.executed()) {
            if (call.op == "draw_indexed") objects = true;
            if (!objects) continue;
            if (call.op == "copy_texture_region" && (seen.empty() || seen.back() != "copy")) seen.push_back("copy");
            if (call.op == "draw") seen.push_back("draw");
            if (call.op == "set_render_targets" && !seen.empty() && seen.back() == "draw") seen.push_back("targets");
        }
        const std::vector<std::string> graded = {"copy", "draw", "targets", "draw"};
        const std::vector<std::string> plain = {"draw"};  // the delivery
        EXPECT_EQ(seen, c.graded ? graded : plain) << c.what;
    }
}

TEST(RendererFrame, KnownAlphaOfTheCombine) {
    struct Case {
        std::uint32_t combine;
        float c0, c1;
        bool opaque;
        float expected;
    } cases[] = {
        {0u, 0.3f, 0.4f, true, -1.0f},                         // other: unknown iterated alpha
        {(2u << 2), 0.3f, 0.4f, true, 0.4f},                   // other = colour 1, times (1 - 0)
        {(1u << 2), 0.3f, 0.4f, true, 1.0f},                   // other = opaque texture
        {(1u << 2), 0.3f, 0.4f, false, -1.0f},                 // other = a texture with unknown alpha
        {(1u << 17) | (1u << 5) | (1u << 23), 0.7f, 0, true, 0.7f},  // zero other, add local (colour 0)
        {(2u << 2) | (1u << 25), 0, 0.25f, true, 0.75f},       // inverted
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(known_alpha(c.combine, c.c0, c.c1, c.opaque), c.expected) << std::hex << c.combine;
}

}  // namespace
}  // namespace qel::scene_render

namespace qel::scene_render {
namespace {

// The first textured draw's constants recorded on the device, or null.
const DrawConstants* first_textured_draw(gpu::RecordingDevice& device) {
    for (std::uint32_t id = 1; id < 4096; ++id) {
        gpu::Resource r{id};
        try {
            if (device.buffer_desc(r).name != "draw constants") continue;
        } catch (const std::exception&) {
            continue;
        }
        const auto* first = static_cast<const DrawConstants*>(device.map(r));
        if (first->flags & draw_flag::tex0) return first;
    }
    return nullptr;
}

// The renderer reads each mesh's own kind and textured byte: level geometry
// (kind 7) takes its two colours from the frame's tuning, a backdrop ring
// (kind 12) its grey and the ring shade mode, a plain stream mesh stays
// black, and a fixed-point mesh takes the untextured path (white, shade mode
// 2).
TEST(RendererFrame, TheMeshKindPicksTheObjectsColoursAndShadeMode) {
    struct Case {
        const char* what;
        std::uint8_t encoding, stream_type;
        float c0[4], c1[4];
        std::uint32_t shade_mode;
    };
    constexpr float g2 = 40.0f / 255.0f, g5 = 200.0f / 255.0f, g6 = 60.0f / 255.0f;
    const Case cases[] = {
        {"level geometry", 1, 7, {g6, g6, g6, 0}, {g5, g5, g5, 1}, 0},
        {"backdrop ring", 1, 12, {g2, g2, g2, 1}, {g2, g2, g2, 1}, 4},
        {"plain stream mesh", 1, 13, {0, 0, 0, 1}, {0, 0, 0, 1}, 0},
        {"fixed-point mesh", 0, 255, {1, 1, 1, 1}, {1, 1, 1, 1}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gpu::RecordingDevice device;
        CallerTargets caller(device, 64, 48);
        SceneRenderer renderer(small_options(), DeviceBinding{&device});
        const auto texels = test::solid(4, 4, 0xFF8040FFu);
        renderer.adopt_texture(kTexture, renderer.prepare_texture(texels.data(), 4, 4, 0, true, "t"), 0, -1, 0);
        auto mesh = test::square_mesh(1.0f, kTexture, -1, c.stream_type);
        mesh->encoding = c.encoding;
        renderer.adopt_mesh(0x80100000u, std::move(mesh));
        scene::SceneFrame frame;
        frame.objects.push_back(test::object_at(0x80200000u, 0x80100000u, 0, 0, 10));
        frame.draw_order = {0};
        FrameRequest request = test::request_for(frame, test::plain_view());
        request.tuning[2] = 40.0f;
        request.tuning[5] = 200.0f;
        request.tuning[6] = 60.0f;
        renderer.render(request, caller.views, nullptr);
        ASSERT_EQ(renderer.stats().draws, 1u);
        const DrawConstants* cb = first_textured_draw(device);
        ASSERT_NE(cb, nullptr);
        for (int k = 0; k < 4; ++k) {
            EXPECT_NEAR(cb->c0[k], c.c0[k], 1e-4f) << "c0 " << k;
            EXPECT_NEAR(cb->c1[k], c.c1[k], 1e-4f) << "c1 " << k;
        }
        EXPECT_EQ(cb->shademode, c.shade_mode);
    }
}


// Under the lighting mood a pre-lit object far larger than the frame's
// typical object (above 6 x the median radius) keeps its arcade level: the
// draw carries the keep bit the scene shader reads. Ordinary objects, and
// every object without the mood, do not.
TEST(RendererFrame, TheLightingMoodKeepsSkySizedObjectsAtTheirLevel) {
    struct Case {
        const char* what;
        std::int32_t mood;
        float drawn_radius;
        bool keeps;
    };
    const Case cases[] = {
        {"mood on, sky-sized", 1, 100.0f, true},
        {"mood on, ordinary size", 1, 1.0f, false},
        {"mood on, just at the threshold", 1, 6.0f, false},
        {"mood off, sky-sized", 0, 100.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gpu::RecordingDevice device;
        CallerTargets caller(device, 64, 48);
        RenderOptions options = small_options();
        options.lighting_mood = c.mood;
        SceneRenderer renderer(options, DeviceBinding{&device});
        const auto texels = test::solid(4, 4, 0xFF8040FFu);
        renderer.adopt_texture(kTexture, renderer.prepare_texture(texels.data(), 4, 4, 0, true, "t"), 0, -1, 0);
        renderer.adopt_mesh(0x80100000u, test::square_mesh(1.0f, kTexture));
        scene::SceneFrame frame;
        const float radii[] = {1.0f, 1.0f, c.drawn_radius};
        for (std::uint32_t k = 0; k < 3; ++k) {
            frame.objects.push_back(test::object_at(0x80200000u + 0x100u * k, 0x80100000u, 0, 0, 10));
            frame.objects.back().model_04 = radii[k];
        }
        frame.draw_order = {2};
        renderer.render(test::request_for(frame, test::plain_view()), caller.views, nullptr);
        ASSERT_EQ(renderer.stats().draws, 1u);
        const DrawConstants* cb = first_textured_draw(device);
        ASSERT_NE(cb, nullptr);
        ASSERT_EQ(cb->rtclass, 3u);
        EXPECT_EQ((cb->rtpad2 & (1u << 30)) != 0, c.keeps);
    }
}

// The sky-size threshold follows each frame's own objects, in level frames
// and elsewhere (the hub here): a hub frame of equal-sized objects keeps no
// object at its level even after a level frame whose small objects made the
// threshold low.
TEST(RendererFrame, TheMoodsSizeThresholdIsEveryFramesOwn) {
    gpu::RecordingDevice device;
    CallerTargets caller(device, 64, 48);
    RenderOptions options = small_options();
    options.lighting_mood = 1;
    SceneRenderer renderer(options, DeviceBinding{&device});
    const auto texels = test::solid(4, 4, 0xFF8040FFu);
    renderer.adopt_texture(kTexture, renderer.prepare_texture(texels.data(), 4, 4, 0, true, "t"), 0, -1, 0);
    renderer.adopt_mesh(0x80100000u, test::square_mesh(1.0f, kTexture));
    const auto frame_of = [](const std::array<float, 3>& radii) {
        scene::SceneFrame frame;
        for (std::uint32_t k = 0; k < 3; ++k) {
            frame.objects.push_back(test::object_at(0x80200000u + 0x100u * k, 0x80100000u, 0, 0, 10));
            frame.objects.back().model_04 = radii[k];
        }
        frame.draw_order = {2};
        return frame;
    };
    const auto keeps = [&](const scene::SceneFrame& frame, std::uint32_t mode) {
        FrameRequest req = test::request_for(frame, test::plain_view());
        req.values.game_mode = mode;
        // Twice: both frame contexts then hold this frame's draw.
        for (int i = 0; i < 2; ++i) renderer.render(req, caller.views, nullptr);
        const DrawConstants* cb = first_textured_draw(device);
        EXPECT_NE(cb, nullptr);
        return cb != nullptr && cb->rtclass == 3u && (cb->rtpad2 & (1u << 30)) != 0;
    };
    const scene::SceneFrame level = frame_of({0.5f, 0.5f, 4.0f});
    const scene::SceneFrame hub = frame_of({4.0f, 4.0f, 4.0f});
    EXPECT_TRUE(keeps(level, 0x400F)) << "radius 4 above 6 x the median 0.5";
    EXPECT_FALSE(keeps(hub, 0x400C)) << "radius 4 is the hub frame's median: not above 6 x it";
    EXPECT_TRUE(keeps(level, 0x400F)) << "the level frame's own threshold again";
}

}  // namespace
}  // namespace qel::scene_render
