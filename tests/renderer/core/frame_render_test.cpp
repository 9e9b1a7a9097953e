// One captured frame through the whole pass sequence on the recording
// device: what reaches the command stream (main pass, the objects' indexed
// draws from the static buffers, the delivery and the timestamps), the draw
// constants the objects carry, the statistics and the audit log, and the
// frame report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "runtime/gpu/device/recording_device.h"
#include "runtime/renderer/core/renderer_impl.h"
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
    EXPECT_NE(text.find("B 80200000 0 0 - drawn tex1"), std::string::npos) << text;
    EXPECT_NE(text.find("T "), std::string::npos) << text;
}

}  // namespace
}  // namespace qel::scene_render
