// The realm hub's pass on the recording device: a captured hub frame with
// the castle's anchor draws one group per (layer, mode) with the layer's
// blend, the tint's 384 vertices multiplied in, layer 0 once right after the
// backdrop ring; the gate's switches, the layer switch, and a full vertex
// ring that skips only the groups that do not fit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/renderer/core/plugs/core_plugs.h"
#include "runtime/renderer/core/renderer_impl.h"
#include "runtime/renderer/effects/remade_game_effects/gore/gore_atlas.h"
#include "runtime/renderer/hub/hub_geometry.h"
#include "tests/renderer/core/backdrop_ring.h"
#include "tests/renderer/core/frame_scene.h"
#include "tests/renderer/core/scene_fixture.h"

namespace qel::scene_render {
namespace {

constexpr std::uint32_t kTexture = 0x00030001u;
constexpr std::uint32_t kAnchorMesh = 0x80100000u, kRingMesh = 0x80100100u;

// Member order matters: the caller's targets and the renderer use the device, and the renderer
// keeps reading env through the lookup, so both are declared before impl and are destroyed after
// it.
struct HubScene {
    gpu::RecordingDevice device;
    test::CallerTargets caller{device, 64, 48};
    test::FakeEnvironment env;
    scene::SceneFrame frame;
    std::unique_ptr<SceneRenderer::Impl> impl;

    explicit HubScene(std::map<std::string, std::string> values = {{"QEL_SCENE_REALM_HUB_FX", "1"}},
                      RenderOptions options = test::small_options()) {
        // The environment has to be filled before Impl is built, since the constructor is handed
        // the lookup and sets up the hub's switches from it.
        env.values = std::move(values);
        impl = std::make_unique<SceneRenderer::Impl>(options, DeviceBinding{&device}, env.lookup());
        const auto texels = test::solid(4, 4, 0xFFFFFFFFu);
        impl->resources->adopt_texture(kTexture, impl->resources->prepare_texture(texels.data(), 4, 4, 0, true, "t"),
                                       0, -1, 0);
        impl->resources->adopt_mesh(kAnchorMesh, test::square_mesh(0.5f, kTexture));
        impl->resources->adopt_mesh(kRingMesh, test::backdrop_ring_mesh(kTexture));
    }
    // Set 9 with low number 0x7F is what marks the object as the castle's anchor; the mesh itself
    // is a plain square. It stands 30 units straight ahead of the camera.
    void add_anchor() {
        frame.objects.push_back(test::object_at(0x80200000u, kAnchorMesh, 0, 0, 30));
        frame.objects.back().model_set = 9;
        frame.objects.back().model_low = 0x7F;
    }
    void add_ring() { frame.objects.push_back(test::object_at(0x80200100u, kRingMesh, 0, 0, 0)); }
    // The draw order follows the order of insertion, so a test that wants the ring drawn before
    // the anchor must add it first. The defaults are the hub's game mode and a moment 9.5 seconds
    // in.
    void render(std::uint32_t mode = 0x400C, float time = 9.5f) {
        frame.draw_order.clear();
        for (std::size_t k = 0; k < frame.objects.size(); ++k) frame.draw_order.push_back(std::uint16_t(k));
        FrameRequest req = test::request_for(frame, test::plain_view());
        req.values.game_mode = mode;
        req.values.time = time;
        impl->render(req, caller.views, nullptr);
    }
    // This reads the renderer's built-in plugs. A test that installs its own plugs has to ask
    // those for their hub state instead.
    const HubPlugState& hub() const { return impl->core_plugs->hub(); }
};

TEST(HubPass, AHubFrameDrawsEachGroupOnceWithItsLayersLook) {
    HubScene s;
    s.add_anchor();
    s.render();
    const HubPlugState& h = s.hub();
    ASSERT_FALSE(h.fx.prims.empty());
    ASSERT_GT(h.fx.tint_strength, 0.9f) << "the camera faces the castle";
    // insert reports false for a pair seen before, which turns the set into a check that no layer
    // and mode is drawn twice.
    std::set<std::pair<int, int>> groups;
    int last_layer = -1;
    bool tint = false;
    for (const HubDraw& d : h.draws) {
        EXPECT_TRUE(groups.insert({d.layer, d.mode}).second) << "one draw per group";
        // Equal neighbours are allowed because one layer may draw several modes in a row.
        EXPECT_GE(d.layer, last_layer) << "layers in order";
        last_layer = d.layer;
        EXPECT_EQ(d.depth_write, 0);
        EXPECT_EQ(d.flags & (draw_flag::screen | draw_flag::host_glow), draw_flag::screen | draw_flag::host_glow);
        // The tint multiplies the picture and ignores depth, so it is checked here and skips the
        // expectations shared by the other layers.
        if (d.layer == 4) {
            tint = true;
            EXPECT_EQ(d.count, 384u);
            EXPECT_EQ(d.blend_src, glide_blend::other_colour);
            EXPECT_EQ(d.blend_dst, glide_blend::zero);
            EXPECT_EQ(d.depth_test, 0);
            continue;
        }
        EXPECT_EQ(d.blend_src, glide_blend::src_alpha);
        // Layers 1 and 5, the glows and the fires with the bolt, add their light; the rest blend
        // over the picture by alpha.
        EXPECT_EQ(d.blend_dst, d.layer == 1 || d.layer == 5 ? glide_blend::one : glide_blend::one_minus_src_alpha)
            << int(d.layer);
        EXPECT_EQ(d.depth_test, 1);
        // group_vertices counts the group before the near and size drops, so the draw may be
        // smaller but never larger.
        EXPECT_LE(d.count, realm_hub::group_vertices(h.fx, d.layer, d.mode));
        // The soft flag depends on two things: the renderer's soft_shafts switch and a layer from
        // 0 to 2. With the switch off no hub draw carries it.
        EXPECT_EQ((d.flags & draw_flag::soft) != 0, s.impl->soft_shafts && d.layer <= 2) << int(d.layer);
    }
    EXPECT_TRUE(tint);
    // The gore atlas and the cloud sprites are installed under their keys.
    TextureCache& textures = s.impl->resources->textures();
    EXPECT_TRUE(textures.has_world(effects::kGoreAtlasKey));
    EXPECT_TRUE(textures.has_world(kHubCloudKey));
    // The castle: the curtain (layer 0, blob), cloud bodies (layer 0, billowing),
    // glows (1), mists (2, living), bats (3), fires and the bolt (5).
    for (const auto& g : {std::pair{0, 0}, {0, 3}, {1, 0}, {2, 2}, {3, 0}, {5, 0}})
        EXPECT_TRUE(groups.count(g)) << g.first << "/" << g.second;
    // Every hub draw reached the device: the non-indexed draws of the frame
    // include them, the curtain's 17,928 triangles among them.
    std::multiset<std::uint32_t> counts;
    // Skipping the five characters of "draw " leaves the vertex count, and stoul stops at the next
    // space. An indexed draw in this list would make stoul throw, so the filter must keep those
    // out.
    for (const std::string& line : s.device.executed_lines("draw")) counts.insert(std::uint32_t(std::stoul(line.substr(5))));
    for (const HubDraw& d : h.draws) {
        EXPECT_TRUE(counts.count(d.count)) << d.count;
        if (d.layer == 0 && d.mode == 0) {
            // The curtain alone needs 17928 * 3 = 53784 vertices; the slab in the same group comes
            // on top.
            EXPECT_GE(d.count, 17928u * 3u) << "the curtain and the slab";
        }
    }
}

TEST(HubPass, LayerZeroFollowsTheBackdropRingOnce) {
    HubScene s;
    s.add_ring();
    s.add_anchor();
    s.render();
    const HubPlugState& h = s.hub();
    ASSERT_FALSE(h.draws.empty());
    // Layer 0's groups come first and only once; every other layer after them.
    std::size_t zeros = 0;
    // zeros counts the layer 0 draws met so far. It can equal k + 1 only while every earlier draw
    // was also layer 0, so one later layer in between fails the check.
    for (std::size_t k = 0; k < h.draws.size(); ++k) {
        if (h.draws[k].layer != 0) continue;
        ++zeros;
        EXPECT_EQ(k + 1, zeros) << "layer 0 is drawn before any later layer";
    }
    EXPECT_EQ(zeros, 2u) << "the curtain and the cloud bodies";
    // On the device: ring, the hub's layer 0, the anchor, then the late layers.
    const std::string curtain_draw = "draw " + std::to_string(h.draws[0].count) + " ";
    // The curtain is recognised by its vertex count, taken from the first hub draw. The space at
    // the end of the search text keeps a shorter count from matching the start of a longer one.
    std::vector<std::string> order;
    for (const std::string& line : s.device.executed_lines())
        if (line.rfind("draw_indexed", 0) == 0) order.push_back("object");
        else if (line.rfind(curtain_draw, 0) == 0)
            order.push_back("curtain");
    // The ring, the curtain and the anchor are the least that must appear.
    ASSERT_GE(order.size(), 3u);
    const auto curtain = std::find(order.begin(), order.end(), "curtain");
    ASSERT_NE(curtain, order.end());
    EXPECT_EQ(std::count(order.begin(), order.end(), "curtain"), 1);
    EXPECT_GE(curtain - order.begin(), 1) << "after the ring";
    EXPECT_NE(std::find(curtain, order.end(), "object"), order.end()) << "before the anchor";
    // The hub bound the frame's vertex ring between the object draws; the
    // anchor's draw binds the mesh buffer again.
    const std::vector<std::string> lines = s.device.executed_lines();
    // If the curtain's draw is missing, the search for the next object starts at the end and
    // returns the end, so the assertion below catches that case too.
    const auto hub_draw = std::find_if(lines.begin(), lines.end(),
                                       [&](const std::string& l) { return l.rfind(curtain_draw, 0) == 0; });
    const auto next_object = std::find_if(hub_draw, lines.end(),
                                          [](const std::string& l) { return l.rfind("draw_indexed", 0) == 0; });
    ASSERT_NE(next_object, lines.end());
    // find_if returns next_object when nothing lies in between. Without a new binding the anchor's
    // indexed draw would read its vertices from the hub's ring instead of its mesh.
    EXPECT_NE(std::find_if(hub_draw, next_object,
                           [](const std::string& l) { return l.rfind("set_vertex_buffer", 0) == 0; }),
              next_object);
}

TEST(HubPass, TheGateOpensOnlyInTheHubWithTheEnhancedScene) {
    // An explicit gate value wins over the enhancement bit in both directions, and an unset gate
    // follows bit 3 (0x08). Neither opens the pass outside mode 0x400C, with exact colours on, or
    // with the enhanced scene off; the last three rows set both to show it.
    struct Case {
        const char* name;
        std::uint32_t mode;
        const char* gate;  // null: unset
        std::uint16_t enhancements;
        std::uint8_t effects, exact565;
        bool drawn;
    } cases[] = {{"gate on", 0x400C, "1", 0, 1, 0, true},
                 {"gate off despite bit 3", 0x400C, "0", 0x08, 1, 0, false},
                 {"unset follows bit 3", 0x400C, nullptr, 0x08, 1, 0, true},
                 {"unset without bit 3", 0x400C, nullptr, 0, 1, 0, false},
                 {"play mode", 0x400F, "1", 0x08, 1, 0, false},
                 {"exact arcade colours", 0x400C, "1", 0x08, 1, 1, false},
                 {"enhanced scene off", 0x400C, "1", 0x08, 0, 0, false}};
    for (const Case& c : cases) {
        std::map<std::string, std::string> values;
        // An absent variable and "0" are different cases, so a null gate must leave the key out of
        // the map.
        if (c.gate != nullptr) values["QEL_SCENE_REALM_HUB_FX"] = c.gate;
        RenderOptions options = test::small_options();
        options.enhancements = c.enhancements;
        options.effects = c.effects;
        options.exact565 = c.exact565;
        HubScene s(values, options);
        s.add_anchor();
        s.render(c.mode);
        EXPECT_EQ(!s.hub().draws.empty(), c.drawn) << c.name;
    }
}

TEST(HubPass, TheLayerSwitchPicksLayers) {
    // Bit n of the mask stands for layer n: 0x10 is layer 4, and 0x22 is 2 + 32, layers 1 and 5.
    // The mask acts on the drawing alone, so the primitives are built even for "0".
    struct Case {
        const char* mask;
        std::set<int> layers;
    } cases[] = {{"0x10", {4}}, {"0x2", {1}}, {"0", {}}, {"0x22", {1, 5}}};
    for (const Case& c : cases) {
        HubScene s({{"QEL_SCENE_REALM_HUB_FX", "1"}, {"QEL_SCENE_REALM_HUB_LAYERS", c.mask}});
        s.add_anchor();
        s.render();
        std::set<int> drawn;
        for (const HubDraw& d : s.hub().draws) drawn.insert(d.layer);
        EXPECT_EQ(drawn, c.layers) << c.mask;
        EXPECT_FALSE(s.hub().fx.prims.empty()) << c.mask << ": the scenery is built all the same";
    }
}

TEST(HubPass, TheLogLevelIsReadEveryFrame) {
    // The log is on from the start; its level may change while the game
    // runs: 3 asks for the object lines from the next frame on.
    HubScene s({{"QEL_SCENE_REALM_HUB_FX", "1"}, {"QEL_HUB_LOG", "0"}});
    s.add_anchor();
    // The log switch itself stays on for every row, even at level 0, because the variable is set.
    // The level decides what is written: 3 brings the object lines and 1 does not.
    const struct {
        const char* level;
        int read;
        bool lines;
    } frames[] = {{"0", 0, false}, {"3", 3, true}, {"1", 1, false}};
    for (const auto& f : frames) {
        // The renderer is not rebuilt between rows. The new text is picked up through the lookup
        // given at construction, in the very next frame.
        s.env.values["QEL_HUB_LOG"] = f.level;
        ::testing::internal::CaptureStderr();
        s.render();
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(s.hub().settings.log) << f.level;
        EXPECT_EQ(s.hub().settings.log_level, f.read) << f.level;
        EXPECT_EQ(said.find("HUBOBJ") != std::string::npos, f.lines) << f.level << ": " << said;
    }
}

TEST(HubPass, AFrameWithAllNinePortalsStaysWithinItsDrawsAndTheRing) {
    HubScene s;
    constexpr std::uint16_t kAnchors[9] = {0x7F, 0xE3, 0x93, 0x125, 0x101, 0x99, 0xE4, 0x7E, 0x1A3};
    // Each anchor gets its own node, 0x100 apart, and its own model number, so that nine different
    // portals are recognised.
    for (int k = 0; k < 9; ++k) {
        // A fan of anchors 30 units out, all ahead of the camera.
        const float a = (float(k) - 4) * 0.26f;
        s.frame.objects.push_back(test::object_at(0x80200000u + 0x100u * std::uint32_t(k), kAnchorMesh, 30 * std::sin(a), 0, 30 * std::cos(a)));
        s.frame.objects.back().model_set = 9;
        s.frame.objects.back().model_low = kAnchors[k];
    }
    for (const float time : {0.0f, 6.6f, 12.4f}) {
        // The counter is compared with its value before the frame, so drops from an earlier time
        // step do not count against this one.
        const std::uint32_t dropped = s.impl->stats.dyn_dropped;
        s.render(0x400C, time);
        const HubPlugState& h = s.hub();
        // The seven layers other than the tint's have at most four modes each, which with the
        // single tint draw makes 7 * 4 + 1 = 29.
        EXPECT_LE(h.draws.size(), 29u) << time;
        EXPECT_EQ(s.impl->stats.dyn_dropped, dropped) << time << ": every group fits the ring";
        std::uint64_t vertices = 0;
        for (const HubDraw& d : h.draws) vertices += d.count;
        // The sum is kept in 64 bits so that multiplying by the vertex stride cannot wrap and hide
        // an overfull ring.
        EXPECT_LT(vertices * kSceneVertexStride, kVertexRingBytes) << time;
        EXPECT_GT(h.fx.prims.size(), 20000u) << time << ": all nine portals built";
    }
}

// Fills the frame's vertex ring up to a little room before the hub's late
// call.
class FillingPlugs final : public CorePlugs {
public:
    FillingPlugs(SceneRenderer::Impl& r, std::uint32_t room) : CorePlugs(r), r_(r), room_(room) {}
    // The base class draws first, so its particles still find room. The commit then uses up the
    // ring without writing vertices, leaving room_ of them. The subtraction is unsigned:
    // next_vertex() plus room_ must not exceed the total, or the amount wraps to a huge number.
    void pfx_draw() override {
        CorePlugs::pfx_draw();
        const std::uint32_t total = std::uint32_t(kVertexRingBytes / kSceneVertexStride);
        r_.ring.commit(total - r_.ring.next_vertex() - room_);
    }

private:
    SceneRenderer::Impl& r_;
    std::uint32_t room_;
};

TEST(HubPass, AFullVertexRingSkipsTheGroupsThatDoNotFitAndCountsThem) {
    HubScene s;
    // Room for 2000 vertices lies between the tint's 384 and the curtain's 53784 or more. The
    // scene has no backdrop ring, so layer 0 is not drawn early and meets the full ring as well.
    FillingPlugs plugs(*s.impl, 2000);
    // The renderer configures its own plugs, not these, so the hub switches must be read here
    // before the first frame. The pointer set next is not owning: plugs has to live through the
    // render call.
    plugs.configure_hub(s.env.lookup());
    s.impl->plugs = &plugs;
    s.add_anchor();
    const std::uint32_t before = s.impl->stats.dyn_dropped;
    s.render();
    const HubPlugState& h = plugs.hub();
    // At least one drop is asked for, not exactly one, because other large groups may fail to fit
    // too.
    EXPECT_GE(s.impl->stats.dyn_dropped, before + 1) << "the curtain's group is counted";
    bool tint = false;
    // The curtain comes first in layer order, so finding the tint among the draws shows that a
    // group that does not fit is passed over and does not end the pass.
    for (const HubDraw& d : h.draws) {
        EXPECT_NE(std::pair(int(d.layer), int(d.mode)), std::pair(0, 0)) << "the curtain does not fit";
        tint = tint || d.layer == 4;
    }
    EXPECT_TRUE(tint) << "the tint's 384 vertices still fit";
    EXPECT_FALSE(h.draws.empty());
}

}  // namespace
}  // namespace qel::scene_render
