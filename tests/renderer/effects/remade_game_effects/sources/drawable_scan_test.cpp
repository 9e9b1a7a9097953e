/*
 * Hand-built objects and sprites go through scan_drawables, and the tests read back what a frame
 * produced: particle groups in fx, marks in the decal pool, the set of hidden parts and the
 * returned count of emitter calls. A fake service answers for texture names, classes and trap
 * objects from plain tables. The fixture keeps one effect frame, decal pool and clock for a whole
 * test, so what the scan remembers about an object carries over between frames. Tests that need a
 * first sight therefore take a new object id or clear the spawn book.
 */
#include "runtime/renderer/effects/remade_game_effects/sources/drawable_scan.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace qel::effects {
namespace {

// Texture ids 0x10000 + class byte carry that class; their names are given.
class FakeServices : public DrawableServices {
public:
    std::map<std::uint32_t, std::string> names;
    std::vector<std::uint32_t> traps;
    // The view points into the string held by the map, so a name may be reassigned between scans
    // but not during one. An id without a name gives an empty view.
    std::string_view name(std::uint32_t id) override {
        const auto it = names.find(id);
        return it == names.end() ? std::string_view{} : std::string_view{it->second};
    }
    // An id is classed when its upper 16 bits are exactly 1: 0x10004 gives 4, while 0x20005,
    // 0x30033 and 0xFFFFFFFF give 0.
    std::uint8_t kind_of(std::uint32_t id) override {
        return (id >> 16) == 1 ? static_cast<std::uint8_t>(id & 0xFF) : 0;
    }
    bool trap_object(std::uint32_t id, std::uint32_t) override {
        return std::find(traps.begin(), traps.end(), id) != traps.end();
    }
};

constexpr std::uint32_t tex(std::uint8_t cls) { return 0x10000u | cls; }

// The transform has its translation in column 3 and no rotation, so the one part sits on the view
// axis at depth 10. The value 2 in second returns as the last argument of held_key and ooze_key in
// the checks below.
DrawableObject object(std::uint32_t id, std::uint32_t texture, float radius = 1) {
    DrawableObject o;
    o.id = id;
    o.second = 2;
    o.radius = radius;
    o.has_mesh = true;
    o.transform[0][0] = o.transform[1][1] = o.transform[2][2] = 1;
    o.transform[2][3] = 10;  // ten units in front of the camera
    DrawablePart p;
    p.texture = texture;
    p.extent = 1;
    o.parts.push_back(p);
    return o;
}

class DrawableScanTest : public ::testing::Test {
protected:
    EffectFrame fx;
    DecalPool decals{32};
    FootprintTracker steps;
    FakeServices svc;
    DrawableEnv env;
    std::vector<DrawableObject> objects;
    std::vector<DrawableSprite> sprites;

    FxGates gates(int fx_level, int decals_level, bool chimney) const {
        FxGateInput in;
        in.fx_level = fx_level;
        in.has_particles = true;
        in.chimney_allowed = chimney;
        in.decals_level = decals_level;
        in.has_decals = true;
        in.mode = 0x400F;
        return fx_gates(in);
    }
    // One effect frame 1/16 s after the last (exact in floats); returns the
    // emitter calls.
    std::uint32_t frame(int fx_level = 2, int decals_level = 0, bool chimney = false) {
        // The frame opens at t_ and the clock moves on afterwards, so once this returns the
        // frame's own time is t_ - 0.0625. The first call in a test has no time step, so streams
        // fed by elapsed time need further calls.
        fx.begin({t_, 0}, decals, steps);
        t_ += 0.0625f;
        FxSourceContext ctx{fx, decals, gates(fx_level, decals_level, chimney)};
        DrawableFrame f{objects, sprites};
        return scan_drawables(ctx, f, env, svc);
    }
    std::vector<FxKind> kinds() const {
        std::vector<FxKind> k;
        // The kind is the first word of a group. The groups are those of the latest frame, which
        // is why tests look for a stream after every call or after the last one.
        for (const FxGroup& g : fx.groups) k.push_back(static_cast<FxKind>(g.kcfs[0]));
        return k;
    }
    bool has(FxKind kind) const {
        const auto k = kinds();
        return std::find(k.begin(), k.end(), kind) != k.end();
    }
    float t_ = 20;
};

// The first argument fills the top byte, the object id starts at bit 24 and the second id at bit
// 8. The low byte tells the sources apart: a part uses its index plus one, so index 3 ends in 04,
// while held items, ooze and sprites end in 7E, A2 and 51. The same object can thus feed several
// sources without sharing a key.
TEST(DrawableKeys, EachSourceFormsItsKey) {
    EXPECT_EQ(part_key(1, 0x10, 2, 0), 0x0100000010000201ull);
    EXPECT_EQ(part_key(1, 0x10, 2, 3), 0x0100000010000204ull);
    EXPECT_EQ(held_key(11, 0x10, 2), 0x0B0000001000027Eull);
    EXPECT_EQ(ooze_key(0x10, 2), 0x34000000100002A2ull);
    EXPECT_EQ(sprite_key(5, 0x10, 2), 0x0500000010000251ull);
}

TEST_F(DrawableScanTest, TorchPictureGivesWayAfterThreeTenthsOfASecondOnlyAtTheHighLevel) {
    objects = {object(1, tex(1))};
    const std::uint64_t part = 1ull << 8;
    for (int level : {1, 2}) {
        // Both rounds use object 1, so takeover state from the level 1 round has to go before
        // level 2 is timed.
        fx.clear_request = true;
        fx.fire_takeover.clear();
        // A negative value means the picture has not been hidden yet; it also keeps the loop
        // running, for at most ten frames or 0.5625 s after the first.
        float hidden_at = -1;
        const float start = t_;
        for (int i = 0; i < 10 && hidden_at < 0; ++i) {
            frame(level);
            if (fx.replaced.contains(part)) hidden_at = t_ - 0.0625f - start;
        }
        if (level == 1) {
            EXPECT_LT(hidden_at, 0) << "at level 1 the game's flame stays";
        } else {
            // With steps of 1/16 s the fourth step is at 0.25 s, still too early, and the fifth is
            // at 0.3125 s.
            EXPECT_FLOAT_EQ(hidden_at, 0.3125f);  // the first frame 0.3 s or more after first sight
        }
    }
    // The loop ended on the frame that hid the picture, so this shows that the replacement flame
    // is emitted in that same frame.
    EXPECT_TRUE(has(FxKind::flame));
}

TEST_F(DrawableScanTest, ChimneySmokeRunsWithEffectsOffButGreySmokeDoesNot) {
    struct Case {
        std::uint8_t cls;
        bool smoke;
    };
    // All three classes end in 3; the two with bit 0x20 are the dark smoke that may run at effect
    // level 0 when chimneys are allowed. The grey case comes last and reuses id 5, so its check
    // also needs the hidden set to have dropped the entry from the cases before.
    for (const Case c : {Case{0x23, true}, Case{0x33, true}, Case{0x03, false}}) {
        objects = {object(5, tex(c.cls))};
        fx.spawn_book.clear();
        bool any = false;
        // The first frame may have no step and a slow stream may need several frames to make a
        // particle, so one sighting within six frames is enough.
        for (int i = 0; i < 6; ++i) {
            frame(0, 0, true);
            any = any || has(FxKind::smoke);
        }
        EXPECT_EQ(any, c.smoke) << int(c.cls);
        // Dark smoke hides the game's picture, grey smoke does not.
        EXPECT_EQ(fx.replaced.contains(5ull << 8), (c.cls & 0x20) != 0) << int(c.cls);
    }
}

TEST_F(DrawableScanTest, SmokeInsideTheLivingFogIsHiddenAndEmitsNothing) {
    // The test object lies at depth 10, beyond the limit of 5, so the fog covers it. Level 2 would
    // otherwise let this smoke emit.
    env.fog_covers = [](const void*, const float* p) { return p[2] > 5; };
    objects = {object(6, tex(3))};
    for (int i = 0; i < 6; ++i) frame(2);
    EXPECT_TRUE(fx.groups.empty());
    EXPECT_TRUE(fx.replaced.contains(6ull << 8));
}

TEST_F(DrawableScanTest, BlastBurstsOnFirstSightThenFeedsItsRates) {
    objects = {object(7, tex(4), 2)};
    frame(2, 1);  // dt 0: only the first-sight bursts
    for (FxKind k : {FxKind::core_flash, FxKind::shock_ring, FxKind::flame, FxKind::smoke, FxKind::ember}) {
        EXPECT_TRUE(has(k)) << static_cast<int>(k);
    }
    ASSERT_EQ(decals.items().size(), 1u);
    EXPECT_EQ(decals.items()[0].kind, DecalKind::scorch);
    // The object keeps its id, so these frames see a known blast: the flash and ring must stay
    // away while the timed streams run. Decals outlive a frame, so a second scorch would show as a
    // count of 2.
    for (int i = 0; i < 4; ++i) {
        frame(2, 1);
        EXPECT_FALSE(has(FxKind::core_flash));
        EXPECT_FALSE(has(FxKind::shock_ring));
    }
    EXPECT_TRUE(has(FxKind::flame));
    EXPECT_EQ(decals.items().size(), 1u);
}

TEST_F(DrawableScanTest, BlastDecalsByVariant) {
    struct Case {
        std::uint8_t cls;
        float radius;
        std::vector<DecalKind> decals;
    };
    // Bit 0x20 makes a blast big whatever its radius, and bit 0x10 changes the mark: 0x14 gives
    // frost, and 0x34, with both bits, gives acid and cracks. The lists are compared in order, the
    // main mark before the cracks.
    const Case cases[] = {
        {0x04, 2, {DecalKind::scorch}},
        {0x04, 5, {DecalKind::scorch, DecalKind::cracks}},  // big by size
        {0x24, 2, {DecalKind::scorch, DecalKind::cracks}},  // big by variant
        {0x34, 2, {DecalKind::acid, DecalKind::cracks}},
        {0x14, 2, {DecalKind::frost}},
    };
    std::uint32_t id = 100;
    for (const Case& c : cases) {
        decals.clear();
        // A new id makes every case a first sight, without which the blast would lay no mark.
        objects = {object(++id, tex(c.cls), c.radius)};
        frame(2, 1);
        std::vector<DecalKind> got;
        for (const DecalDesc& d : decals.items()) got.push_back(d.kind);
        EXPECT_EQ(got, c.decals) << int(c.cls) << " radius " << c.radius;
    }
}

TEST_F(DrawableScanTest, BlastsAndBloodPassTheScanLimitAtTheEmitter) {
    fx.begin({t_, 0}, decals, steps);
    FxSourceContext ctx{fx, decals, gates(1, 1, false)};
    DrawableEmitter emitter(ctx, env);
    const float p[3] = {0, 0, 10};
    // The emitter is driven directly, with distinct keys so that no call counts as a repeat. At
    // level 1 it is full after 44 calls, the same limit that cuts 60 objects down to 44 in the
    // scan limits test.
    for (std::uint64_t k = 1; k <= 44; ++k) emitter.emit(k, 0x0C, p, 1, nullptr, 0);
    ASSERT_TRUE(emitter.full());
    emitter.emit(500, 0x0A, p, 1, nullptr, 0);  // a fire hit is refused
    EXPECT_TRUE(decals.items().empty());
    emitter.emit(501, 0x06, p, 1, nullptr, 0);
    ASSERT_EQ(decals.items().size(), 1u);
    EXPECT_EQ(decals.items()[0].kind, DecalKind::blood);
    // Groups left by the earlier calls are dropped, so the flash and ring found below must come
    // from the blast emitted on the full emitter.
    fx.groups.clear();
    emitter.emit(502, 0x04, p, 1, nullptr, 0);
    EXPECT_TRUE(has(FxKind::core_flash));
    EXPECT_TRUE(has(FxKind::shock_ring));
}

TEST_F(DrawableScanTest, DestructionEffectAndTrapPartsAreHidden) {
    struct Case {
        const char* name;
        bool hidden;
    };
    std::uint32_t id = 10;
    // The texture has no class, so the name alone decides. The prefix must be complete:
    // GEN_DEST_FX without digits is hidden, one letter less is not.
    for (const Case c : {Case{"GEN_DEST_FX01", true}, Case{"GEN_DEST_FX", true}, Case{"GEN_DEST_F", false}}) {
        svc.names[0x20005] = c.name;
        objects = {object(++id, 0x20005)};
        frame(2);
        EXPECT_EQ(fx.replaced.contains(static_cast<std::uint64_t>(id) << 8), c.hidden) << c.name;
    }
    objects = {object(40, tex(1)), object(41, tex(1))};
    svc.traps = {40};
    for (bool tracked : {false, true}) {
        // The frame is opened by hand because frame() has no way to set traps_tracked. The clock
        // stands still, so torch 41 cannot reach the 0.3 s after which its picture would be hidden
        // for another reason.
        fx.begin({t_, 0}, decals, steps);
        FxSourceContext ctx{fx, decals, gates(2, 0, false)};
        DrawableFrame f{objects, sprites};
        f.traps_tracked = tracked;
        scan_drawables(ctx, f, env, svc);
        EXPECT_EQ(fx.replaced.contains(40ull << 8), tracked);
        EXPECT_FALSE(fx.replaced.contains(41ull << 8));
    }
}

TEST_F(DrawableScanTest, HeldBombEmitsAtTheTipWithItsFloorRadius) {
    HeldItem bomb;
    bomb.tip_found = true;
    bomb.tip[1] = 100;  // local; the tiny scale brings it near the origin
    bomb.kind = 3;
    bomb.colour[0] = 1;
    DrawableObject o = object(9, 0xFFFFFFFFu);
    // Scaling by 0.001 turns the local tip height of 100 into 0.1, while the translation still
    // puts it at depth 10.
    for (int i = 0; i < 3; ++i) o.transform[i][i] = 0.001f;
    // The object stores a pointer, also in its copy inside objects, so the bomb must outlive the
    // frames below.
    o.held = &bomb;
    objects = {o};
    for (int i = 0; i < 6 && fx.groups.empty(); ++i) frame(1);
    ASSERT_FALSE(fx.groups.empty());
    const FxGroup& g = fx.groups[0];
    EXPECT_EQ(g.kcfs[0], static_cast<std::uint32_t>(FxKind::flame));  // a plain bomb's first stream
    EXPECT_NEAR(g.pos_radius[1], 0.1f, 1e-5f);
    EXPECT_NEAR(g.pos_radius[2], 10, 1e-5f);
    // 0.55 * 0.45 is 0.2475, just above the lower bound of 0.24, so the expected radius is 0.1 *
    // 0.2475 = 0.02475.
    const float k = std::clamp(0.55f * 0.45f, 0.24f, 0.85f);
    EXPECT_FLOAT_EQ(g.pos_radius[3], 0.1f * k);
    EXPECT_TRUE(fx.spawn_book.seen().contains(held_key(11, 9, 2)));
}

TEST_F(DrawableScanTest, ObjectRadiusScreenAndScanLimits) {
    struct Case {
        float radius;
        bool scanned;
    };
    std::uint32_t id = 200;
    // The upper limit is inclusive, so 60 is scanned and 60.5 is not. A radius of zero drops the
    // object.
    for (const Case c : {Case{0, false}, Case{60.5f, false}, Case{60, true}, Case{0.5f, true}}) {
        objects = {object(++id, tex(6))};
        objects[0].radius = c.radius;
        EXPECT_EQ(frame(1, 1), c.scanned ? 1u : 0u) << c.radius;
    }
    objects = {object(300, tex(6))};
    objects[0].transform[2][3] = 1.5f;  // nearer than 2
    EXPECT_EQ(frame(1, 1), 0u);
    objects[0].transform[2][3] = 10;
    objects[0].transform[0][3] = -5000;  // far off the left of the screen
    EXPECT_EQ(frame(1, 1), 0u);

    objects.clear();
    for (std::uint32_t i = 0; i < 60; ++i) objects.push_back(object(400 + i, tex(12)));
    // Level 1 stops at 44 emitter calls; level 2 takes all 60 objects.
    EXPECT_EQ(frame(1), 44u);
    EXPECT_EQ(frame(2), 60u);
}

TEST_F(DrawableScanTest, SubstituteTextureBySelector) {
    struct Case {
        std::int16_t selector;
        bool substituted;
    };
    std::uint32_t id = 500;
    // The part's own texture has no class, so a call proves that the substitute was used. Selector
    // -2 matches whatever the texture is, -1 matches nothing, and other values must equal the low
    // part of the texture id, here 0x33.
    for (const Case c : {Case{-2, true}, Case{-1, false}, Case{0x33, true}, Case{0x34, false}}) {
        objects = {object(++id, 0x30033)};  // no class of its own
        objects[0].substitute = tex(6);
        objects[0].selector = c.selector;
        EXPECT_EQ(frame(1, 1), c.substituted ? 1u : 0u) << c.selector;
    }
}

TEST_F(DrawableScanTest, SpritesAndOozeCallTheEmitter) {
    DrawableSprite s;
    s.id = 3;
    s.visible = true;
    s.pos[2] = 10;
    s.texture = tex(7);
    s.width = 4;
    s.height = 2;
    sprites = {s};
    EXPECT_EQ(frame(1, 1), 1u);
    ASSERT_EQ(decals.items().size(), 1u);
    EXPECT_EQ(decals.items()[0].kind, DecalKind::wet_patch);
    // The 4 is the sprite's width; its height of 2 would give 0.5 instead.
    EXPECT_FLOAT_EQ(decals.items()[0].radius, 1.0f);  // r = clamp(0.5 * 0.5 * 4, ...)
    sprites[0].visible = false;
    EXPECT_EQ(frame(1, 1), 0u);

    sprites.clear();
    decals.clear();
    // The part texture has no class, so the single call counted below comes from the ooze itself.
    DrawableObject ooze = object(8, 0xFFFFFFFFu);
    ooze.type = 162;
    ooze.mesh_kind = 9;
    ooze.ooze_model = true;
    ooze.origin[2] = 10;
    objects = {ooze};
    EXPECT_EQ(frame(2, 1), 1u);
    EXPECT_TRUE(fx.spawn_book.seen().contains(ooze_key(8, 2)));
    ASSERT_FALSE(decals.items().empty());
    EXPECT_EQ(decals.items()[0].kind, DecalKind::acid);  // a green blast's mark
}

TEST_F(DrawableScanTest, ClassedTexturesTakeTheClassesFromTheNamesOfTheSet) {
    FxTextureClasses classes([](std::uint32_t set) {
        return set == 2 ? std::vector<std::string>{"WALL", "TORCH01", "GEN_DEST_FX07"} : std::vector<std::string>{};
    });
    // This lookup also answers TORCH01 for 0x20000, yet the wall makes no emitter call. The class
    // must therefore come from the list of set 2, where the low part of the id is the index: 0 is
    // WALL, 1 is TORCH01.
    ClassedTextures textures(classes, [](std::uint32_t id) { return id == 0x20002u ? "GEN_DEST_FX07" : "TORCH01"; });
    objects = {object(60, 0x20001u), object(61, 0x20002u), object(62, 0x20000u)};
    // frame() is tied to the fake service, so the frame is opened and scanned by hand with the
    // real class lookup.
    const std::uint32_t calls = [&] {
        fx.begin({t_, 0}, decals, steps);
        t_ += 0.0625f;
        FxSourceContext ctx{fx, decals, gates(2, 0, false)};
        return scan_drawables(ctx, DrawableFrame{objects, sprites}, env, textures);
    }();
    EXPECT_EQ(calls, 1u) << "the torch; the wall has no class";
    EXPECT_TRUE(fx.replaced.contains(61ull << 8)) << "the destruction effect is hidden";
    EXPECT_EQ(textures.kind_of(0x20001u), 0x01);
}

}  // namespace
}  // namespace qel::effects
