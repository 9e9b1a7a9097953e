#include "runtime/renderer/passes/sprite_drain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "runtime/renderer/states/draw_state.h"

namespace qel::scene_render {
namespace {

using scene::SpriteNode;

constexpr float kTol = 1e-4f;

// Textures ready unless named in `missing`; each id binds its own view
// (srv = 100 + low byte), so the draw order shows in the bound tables.
struct Services final : SpriteDrainServices {
    bool texture(std::uint32_t id, Tex& out) override {
        // Ids are compared whole here although the view below uses only the low byte, so
        // 0x00020009 can be missing while another id ending in 09 is ready. On a miss `out` is
        // left as it was.
        for (std::uint32_t m : missing)
            if (m == id) return false;
        out = Tex{};
        out.valid = true;
        // Ids with the same low byte share a view: both 0x00020001 and 0x01 give 101. Tests that
        // check order therefore use ids with different low bytes.
        out.srv = 100 + (id & 0xFF);
        out.width = out.height = 16;
        return true;
    }
    const char* texture_name(std::uint32_t) override { return "spr"; }
    bool water_pending() override { return water; }
    // Clearing `water` means a second sprite finds nothing pending, so `flushes` counts real
    // flushes and not sprites.
    void flush_water() override {
        ++flushes;
        water = false;
    }
    std::vector<std::uint32_t> missing;
    bool water = false;
    int flushes = 0;
};

// A captured sprite node at view position (x, y, z), world position equal
// to it, 20 x 10 units anchored at its centre, texture `texture`, opaque.
SpriteNode sprite_at(std::uint32_t id, float x, float y, float z, std::uint32_t texture = 0x00020001u) {
    SpriteNode n;
    n.node = id;
    // Must not be zero, because sprite_fields reports a node with sprite 0 as not visible.
    n.sprite = id + 0x40;
    n.texture = texture;
    // Both positions are set alike so that distance and projection agree with the world place; a
    // test that must tell them apart overwrites one afterwards.
    n.position[0] = n.view_position[0] = x;
    n.position[1] = n.view_position[1] = y;
    n.position[2] = n.view_position[2] = z;
    n.s_10[1] = 0.0f, n.s_10[2] = 1.0f;  // v pair
    n.s_10[3] = 0.0f, n.s_10[4] = 1.0f;  // u pair
    n.s_24 = 0x00FF8040u;
    n.s_34[0] = 20.0f, n.s_34[1] = 10.0f;
    n.s_34[2] = 0.5f, n.s_34[3] = 0.5f;
    return n;
}

// The members depend on their declaration order: the buffers must exist before the submitter and
// ring take pointers into them, and the drain comes after everything it is built from. The
// pipeline callback captures `this`, so a Fixture has to stay where it was constructed.
struct Fixture {
    explicit Fixture(bool exact = false, std::size_t ring_bytes = kVertexRingBytes)
        : constants(kDrawConstantRingBytes),
          vertices(ring_bytes),
          submitter({}, [this](const DrawStateA& s, const DrawSwitches&, const DrawModes&) {
              // Keeps the state of each pipeline request for later checks and answers with the
              // same pipeline value whatever the state is.
              states.push_back(s);
              return gpu::Pipeline{1u};
          }, sink),
          ring(vertices.data(), vertices.size()),
          drain(submitter, sink, ring, services, exact) {
        submitter.set_ring(constants.data());
        submitter.begin_frame();
        // 10 game units per unit of x / z around the screen's centre.
        view.x_scale = 10.0f;
        view.y_scale = 10.0f;
        view.x_centre = 256.0f;
        view.y_centre = 192.0f;
        view.screen_depth = 2.0f;
        // The input points at the fixture's own frame and view, so a test may still change them
        // after construction, as long as it does so before `begin()`.
        input.frame = &frame;
        input.view = &view;
    }
    void begin() { drain.begin(input); }
    // Index 0 is the start of the buffer, which is the first sprite's first vertex in a fresh
    // fixture. After `ring.reset()` the same indices are written again.
    const SceneVertex& vertex(std::uint32_t i) const {
        return *reinterpret_cast<const SceneVertex*>(vertices.data() + std::size_t{i} * kSceneVertexStride);
    }
    // Copies the constants out of the raw byte ring, where draw i starts at i times the slot size,
    // which need not equal the size of DrawConstants.
    DrawConstants slot(std::uint32_t i) const {
        DrawConstants cb;
        std::memcpy(&cb, constants.data() + std::size_t{kDrawConstantSlot} * i, sizeof cb);
        return cb;
    }
    // The texture views bound for t0, in draw order.
    std::vector<std::uint32_t> drawn_views() const {
        std::vector<std::uint32_t> out;
        // A table record with `a` equal to 2 is the t0 binding and `b` is its view. Other tables
        // bound for the same draw are passed over.
        for (const SinkRecord& r : sink.records)
            if (r.call == SinkCall::table && r.a == 2) out.push_back(r.b);
        return out;
    }
    std::vector<std::byte> constants;
    std::vector<std::byte> vertices;
    std::vector<DrawStateA> states;
    DrawRecorder sink;
    DrawSubmitter submitter;
    VertexRing ring;
    Services services;
    SpriteDrain drain;
    scene::SceneFrame frame;
    ViewState view;
    SpriteDrainInput input;
    AuditLog audit{"unused-audit-path"};
};

TEST(SpriteDrain, TheCapturedRecordGivesTheSpriteItsFieldsInBlitRecordPlaces) {
    SpriteNode n = sprite_at(0x80300000u, 1, 2, 30);
    n.flags = 0xC0;
    // Differs from the view x of 1, so the check on `world[0]` fails if the view position is
    // copied by mistake.
    n.position[0] = 7;
    n.s_04 = 0;
    n.s_05 = 51;
    n.s_06 = 0x000A;
    n.s_10[0] = 128.0f;
    // In the record the v pair stands before the u pair, and four different values show up any
    // swap between them.
    n.s_10[1] = 0.25f, n.s_10[2] = 0.75f, n.s_10[3] = 0.125f, n.s_10[4] = 0.5f;
    n.s_24 = 0xAB123456u;
    n.s_34[2] = 0.0f, n.s_34[3] = 1.0f;
    const SpriteFields s = sprite_fields(n);
    EXPECT_EQ(s.id, 0x80300000u);
    EXPECT_EQ(s.draw_flags, 0xC0u);
    EXPECT_EQ(s.fade, 128.0f);
    EXPECT_EQ(s.view[2], 30.0f);
    EXPECT_EQ(s.world[0], 7.0f);
    EXPECT_TRUE(s.visible);
    EXPECT_EQ(s.texture, 0x00020001u);
    EXPECT_EQ(s.alpha, 51);
    EXPECT_EQ(s.mirror, 0x000A);
    EXPECT_EQ(s.v_pair[0], 0.25f);
    EXPECT_EQ(s.v_pair[1], 0.75f);
    EXPECT_EQ(s.u_pair[0], 0.125f);
    EXPECT_EQ(s.u_pair[1], 0.5f);
    EXPECT_EQ(s.colour, 0x123456u);  // the top byte is not colour
    EXPECT_EQ(s.width, 20.0f);
    EXPECT_EQ(s.height, 10.0f);
    EXPECT_EQ(s.anchor[0], 0.0f);
    EXPECT_EQ(s.anchor[1], 1.0f);
    // A record that hides itself, and a node whose record was not captured.
    n.s_04 = 1;
    EXPECT_FALSE(sprite_fields(n).visible);
    n.s_04 = 0;
    n.sprite = 0;
    EXPECT_FALSE(sprite_fields(n).visible);
}

TEST(SpriteDrain, SpritesDrainFarFirstDownToEachLimitAndTheRestAtTheEnd) {
    Fixture f;
    // Squared distances 400, 100, 400 (a tie: capture order), 2500; one
    // behind the near plane and one at infinity are never queued.
    f.frame.sprites = {sprite_at(0x1, 0, 0, 20, 0x01), sprite_at(0x2, 0, 0, 10, 0x02),
                       sprite_at(0x3, 0, 0, 20, 0x03), sprite_at(0x4, 0, 0, 50, 0x04),
                       sprite_at(0x5, 0, 0, 0.5f, 0x05),
                       sprite_at(0x6, 0, std::numeric_limits<float>::infinity(), 20, 0x06)};
    f.begin();
    // Six sprites less the one at depth 0.5 and the one at infinity.
    EXPECT_EQ(f.drain.queued(), 4u);
    // Limits are squared distances like the keys. Only 2500 reaches 401, so the sprite at depth 50
    // is drawn and the two keys of 400 wait.
    f.drain.drain(401.0f, nullptr, nullptr);  // a translucent object at 401: only the far one goes first
    EXPECT_EQ(f.drawn_views(), (std::vector<std::uint32_t>{104}));
    f.drain.drain(400.0f, nullptr, nullptr);  // a key equal to the limit drains
    EXPECT_EQ(f.drawn_views(), (std::vector<std::uint32_t>{104, 101, 103}));
    // The one sprite left has key 100, below 1000. Sprites already drawn are not taken again, so
    // the count stays at 3.
    f.drain.drain(1000.0f, nullptr, nullptr);  // a farther limit later draws nothing again
    EXPECT_EQ(f.drain.counters.drawn, 3u);
    // No squared distance is below zero, so a limit of -1 empties the queue.
    f.drain.drain(-1.0f, nullptr, nullptr);
    EXPECT_EQ(f.drawn_views(), (std::vector<std::uint32_t>{104, 101, 103, 102}));
    EXPECT_EQ(f.drain.remaining(), 0u);
    // A new frame queues again from the first.
    f.begin();
    EXPECT_EQ(f.drain.remaining(), 4u);
}

TEST(SpriteDrain, TheQuadTakesItsRectangleDepthTexturePairsAndPreviousPosition) {
    Fixture f;
    // The game area is 512 wide, so the margin is (640 - 512) / 2 = 64 on each side.
    f.input.game_width = 640.0f;  // a side margin of 64 units
    ViewState before = f.view;
    // Three rows of rotation followed by the translation: view x 5 becomes 15 in the previous
    // frame.
    before.view = {1, 0, 0, 0, 1, 0, 0, 0, 1, 10, 0, 0};  // the camera was 10 units to the left
    f.input.previous_view = &before;
    SpriteNode n = sprite_at(0x80300000u, 5, -3, 10);
    n.s_06 = 0x2;  // mirror bit 1: the u pair swapped
    n.s_10[1] = 0.25f, n.s_10[2] = 0.75f;  // v pair
    f.frame.sprites = {n};
    f.begin();
    f.drain.drain(-1.0f, &f.audit, nullptr);
    ASSERT_EQ(f.sink.of(SinkCall::draw), (std::vector<SinkRecord>{{SinkCall::draw, 0, 6}}));
    // x0 = (5 - 10) 10 / 10 + 256 = 251, x1 = 271; y1 = (-3 + 5) + 192 = 194,
    // y0 = 184: widened by 64, rows flipped: top 383 - 194 = 189, bottom 179.
    // Previous: x + 10 -> x0 261, x1 281.
    const float xs[6] = {315, 335, 315, 335, 315, 335}, ys[6] = {189, 189, 179, 189, 179, 179};
    // The corners form two triangles that share a diagonal. With the u pair swapped the left
    // corners take u 1 and the right ones 0, while v still runs from 0.25 to 0.75.
    const float us[6] = {1, 0, 1, 0, 1, 0}, vs[6] = {0.25f, 0.25f, 0.75f, 0.25f, 0.75f, 0.75f};
    for (std::uint32_t i = 0; i < 6; ++i) {
        const SceneVertex& v = f.vertex(i);
        EXPECT_NEAR(v.position[0], xs[i], kTol) << i;
        EXPECT_NEAR(v.position[1], ys[i], kTol) << i;
        EXPECT_NEAR(v.position[2], 0.2f, kTol) << i;  // screen depth 2 over view depth 10
        EXPECT_NEAR(v.uv[0], us[i], kTol) << i;
        EXPECT_NEAR(v.uv[1], vs[i], kTol) << i;
        // The previous position lies in the same widened, flipped space as the current one: 261 +
        // 64 = 325, which is 315 + 10.
        EXPECT_NEAR(v.uv1[0], xs[i] + 10.0f, kTol) << i;
        EXPECT_NEAR(v.uv1[1], ys[i], kTol) << i;
        EXPECT_EQ(v.normal[0] + v.normal[1] + v.normal[2] + v.shade, 4.0f) << i;
    }
    // tex0 is masked out, so this checks only that the quad is a screen draw with affine texturing
    // and carries no further flags.
    EXPECT_EQ(f.slot(0).flags & ~draw_flag::tex0, draw_flag::screen | draw_flag::affine);
    // Centre ((251 + 271) / 2) / 640, ((184 + 194) / 2) / 384, size 20 x 10.
    EXPECT_EQ(f.audit.text(), "S 80300000 spr drawn x 0.4078 y 0.4922 w 20.0 h 10.0\n");

    // Mirror bit 3 swaps the v pair instead; a previous view that does not
    // see the sprite (behind it) leaves the current position.
    Fixture g;
    // The translation of -20 takes view depth 10 to -10, behind the previous camera, where a
    // projection would give no usable position.
    before.view = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, -20};
    g.input.previous_view = &before;
    n.s_06 = 0x8;
    g.frame.sprites = {n};
    g.begin();
    g.drain.drain(-1.0f, nullptr, nullptr);
    EXPECT_NEAR(g.vertex(0).uv[0], 0.0f, kTol);
    EXPECT_NEAR(g.vertex(0).uv[1], 0.75f, kTol);
    EXPECT_NEAR(g.vertex(0).uv1[0], g.vertex(0).position[0], kTol);
}

TEST(SpriteDrain, SpritesOffTheGameAreaOrOfNoSizeAreSkippedWithoutAnAuditLine) {
    struct Case {
        const char* name;
        float x, y, width, height;
        bool hidden;
        bool drawn;
    };
    // 10 units per unit at depth 10: x0 = 256 + 10 (x - w / 2) / 10 ... at
    // game width 512 (no margin).
    const Case cases[] = {
        {"in view", 0, 0, 20, 10, false, true},
        {"no width", 0, 0, 0, 10, false, false},
        {"no height", 0, 0, 20, 0, false, false},
        {"wider than 1024", 0, 0, 1100, 10, false, false},
        {"exactly 1024 wide", 0, 0, 1024, 10, false, true},
        {"hidden", 0, 0, 20, 10, true, false},
        {"wholly left", -300, 0, 20, 10, false, false},
        {"touching the left edge", -256, 0, 20, 10, false, true},
        {"wholly right", 300, 0, 20, 10, false, false},
        {"at or past row 384", 0, 200, 20, 10, false, false},
        {"far below", 0, -220, 20, 10, false, false},
        {"a NaN width", 0, 0, std::numeric_limits<float>::quiet_NaN(), 10, false, false},
    };
    for (const Case& c : cases) {
        Fixture f;
        // At depth 10 the scale of 10 cancels out, so one view unit is one game unit. A 20 wide
        // sprite at x -256 spans -10 to 10 and still touches the area, while at x -300 it spans
        // -54 to -34 and is skipped.
        SpriteNode n = sprite_at(0x80300000u, c.x, c.y, 10);
        n.s_34[0] = c.width;
        n.s_34[1] = c.height;
        n.s_04 = c.hidden ? 1 : 0;
        f.frame.sprites = {n};
        f.begin();
        f.drain.drain(-1.0f, &f.audit, nullptr);
        EXPECT_EQ(f.drain.counters.drawn, c.drawn ? 1u : 0u) << c.name;
        // The audit must stay empty for exactly the cases that draw nothing, unlike a missing
        // texture, which does log a line.
        EXPECT_EQ(f.audit.text().empty(), !c.drawn) << c.name;
    }
}

TEST(SpriteDrain, ASpriteWithoutItsTextureLogsNoTextureAndTheNextIsDrawn) {
    Fixture f;
    f.services.missing = {0x00020009u};
    // The sprite without a texture is the farther one, so it comes first and shows that a miss
    // does not end the drain.
    f.frame.sprites = {sprite_at(0x1, 0, 0, 20, 0x00020009u), sprite_at(0x2, 0, 0, 10)};
    f.begin();
    f.drain.drain(-1.0f, &f.audit, nullptr);
    EXPECT_EQ(f.drain.counters.drawn, 1u);
    EXPECT_EQ(f.ring.next_vertex(), 6u);  // nothing reserved for the missing one
    // Depth 20 halves the size to 10 x 5. The rows 189.5 and 194.5 would have their centre at 0.5;
    // the expected 0.4987 is 191.5 / 384, which fits edges cut down to 189 and 194.
    EXPECT_EQ(f.audit.text(),
              "S 00000001 spr no_texture x 0.5000 y 0.4987 w 10.0 h 5.0\n"
              "S 00000002 spr drawn x 0.5000 y 0.5000 w 20.0 h 10.0\n");
}

// Opacity is what fade and alpha leave together: 51 and 51 give 204 x 204 / 255 = 163.2, stored as
// 163, and a fade of 300 stops at 0. Flag 0x40 turns the depth test off and 0x80 the depth write.
// A sprite gets a mask draw when it writes no depth or is not opaque enough: 163 is recorded, 250
// is not.
TEST(SpriteDrain, FadeAlphaAndDepthFlagsMakeTheBlitStateAndTheMaskDraws) {
    struct Case {
        const char* name;
        float fade;
        std::uint8_t alpha;
        std::uint32_t flags;
        std::uint8_t opacity;  // A
        bool depth_test, depth_write, masked;
    };
    const Case cases[] = {
        {"opaque", 0, 0, 0, 255, true, true, false},
        {"faded half", 127.5f, 0, 0, 127, true, true, true},
        {"fade and alpha", 51, 51, 0, 163, true, true, true},
        {"just opaque enough", 5, 0, 0, 250, true, true, false},
        {"no depth test", 0, 0, 0x40, 255, false, true, false},
        {"no depth write", 0, 0, 0x80, 255, true, false, true},
        {"a fade past invisible", 300, 0, 0, 0, true, true, true},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.input.mask_recording = true;
        SpriteNode n = sprite_at(0x80300000u, 0, 0, 10);
        n.s_10[0] = c.fade;
        n.s_05 = c.alpha;
        n.flags = c.flags;
        f.frame.sprites = {n};
        f.begin();
        std::vector<MaskDraw> mask;
        f.drain.drain(-1.0f, nullptr, &mask);
        ASSERT_EQ(f.states.size(), 1u) << c.name;
        // blit_state takes the missing part and not the opacity, so an opacity of 127 is passed as
        // 128.
        const DrawStateA expected = blit_state(0, 0x00FF8040u, std::uint8_t(255 - c.opacity));
        EXPECT_EQ(f.states[0].combine, expected.combine) << c.name;
        EXPECT_NEAR(f.states[0].c0[3], expected.c0[3], kTol) << c.name;
        EXPECT_EQ(f.states[0].depth_test != 0, c.depth_test) << c.name;
        EXPECT_EQ(f.states[0].depth_write != 0, c.depth_write) << c.name;
        ASSERT_EQ(mask.size(), c.masked ? 1u : 0u) << c.name;
        if (c.masked) {
            EXPECT_EQ(mask[0].first_vertex, 0u);
            EXPECT_EQ(mask[0].vertex_count, 6u);
            // The mask keeps the texture id itself, not the view bound for it.
            EXPECT_EQ(mask[0].texture, 0x00020001u);
        }
    }
    // Without mask recording nothing is recorded.
    Fixture f;
    SpriteNode n = sprite_at(0x80300000u, 0, 0, 10);
    // Opacity 55 would be recorded with mask recording on, so the empty list is due to the switch
    // alone.
    n.s_10[0] = 200;
    f.frame.sprites = {n};
    f.begin();
    std::vector<MaskDraw> mask;
    f.drain.drain(-1.0f, nullptr, &mask);
    EXPECT_TRUE(mask.empty());
}

TEST(SpriteDrain, AFullVertexRingDropsOneSpriteAndEndsThatDrainOnly) {
    // Room for 6 vertices and a little more.
    Fixture f(false, 8 * kSceneVertexStride);
    f.frame.sprites = {sprite_at(0x1, 0, 0, 40, 0x01), sprite_at(0x2, 0, 0, 30, 0x02),
                       sprite_at(0x3, 0, 0, 20, 0x03)};
    f.begin();
    f.drain.drain(-1.0f, nullptr, nullptr);
    EXPECT_EQ(f.drain.counters.drawn, 1u);
    EXPECT_EQ(f.drain.counters.dyn_dropped, 1u);
    EXPECT_EQ(f.drain.remaining(), 1u);  // the dropped one is used up, the third waits
    f.ring.reset();
    f.drain.drain(-1.0f, nullptr, nullptr);
    // 102 is absent because the dropped sprite was taken off the queue and is not tried again,
    // even though the ring has room now.
    EXPECT_EQ(f.drawn_views(), (std::vector<std::uint32_t>{101, 103}));
    EXPECT_EQ(f.drain.counters.dyn_dropped, 1u);
}

TEST(SpriteDrain, ARefusedSubmissionEndsThatDrainOnly) {
    Fixture f;
    f.frame.sprites = {sprite_at(0x1, 0, 0, 40, 0x01), sprite_at(0x2, 0, 0, 30, 0x02)};
    f.begin();
    // The frame's draw limit is reached before the sprites.
    const DrawConstants cb{};
    // Submits empty draws until the submitter refuses one, so the test needs no knowledge of the
    // limit's value.
    while (f.submitter.submit(DrawStateA{}, cb, nullptr, nullptr, false, false)) {
    }
    // Removes the filler draws from the record, so that any draw found below would come from the
    // drain.
    f.sink.clear();
    f.drain.drain(-1.0f, nullptr, nullptr);
    EXPECT_EQ(f.drain.counters.drawn, 0u);
    EXPECT_TRUE(f.sink.of(SinkCall::draw).empty());
    EXPECT_EQ(f.drain.remaining(), 1u) << "the refused sprite is used up, the next waits for a later drain";
    // Starting a frame gives the submitter its draws back, while the drain's queue stays as it
    // was.
    f.submitter.begin_frame();
    f.drain.drain(-1.0f, nullptr, nullptr);
    EXPECT_EQ(f.drawn_views(), (std::vector<std::uint32_t>{102}));
}

TEST(SpriteDrain, TheExactPathCopiesTheDestinationBeforeEachSprite) {
    Fixture f(true);
    f.frame.sprites = {sprite_at(0x1, 0, 0, 40), sprite_at(0x2, 0, 0, 30)};
    f.begin();
    f.drain.drain(-1.0f, nullptr, nullptr);
    std::string calls;
    for (const SinkRecord& r : f.sink.records)
        if (r.call == SinkCall::copy_destination) calls += 'c';
        else if (r.call == SinkCall::draw) calls += 'd';
        else if (r.call == SinkCall::bind_vertices) calls += 'v';
    // Each draw has its own copy before it, since the second sprite must see the first in the
    // destination. The vertex buffer is bound once and stays bound across the copy.
    EXPECT_EQ(calls, "cvdcd");
}

TEST(SpriteDrain, WaitingWaterIsDrawnFirstOnlyWhenASpriteWillBeDrawn) {
    Fixture f;
    f.services.water = true;
    f.frame.sprites = {sprite_at(0x1, 0, 0, 10)};
    f.begin();
    // Key 100 is below the limit of 200, so the drain draws nothing and must leave the water
    // waiting.
    f.drain.drain(200.0f, nullptr, nullptr);  // the sprite (100) is nearer: not due
    EXPECT_EQ(f.services.flushes, 0);
    f.drain.drain(-1.0f, nullptr, nullptr);
    EXPECT_EQ(f.services.flushes, 1);
    EXPECT_EQ(f.drain.counters.drawn, 1u);
}

}  // namespace
}  // namespace qel::scene_render
