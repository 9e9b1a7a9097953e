/*
 * Checks the two steps that handle a fluid draw: FluidKinds::decide names its kind and packs the
 * shader bits, then route_batch chooses between drawing now, the deferred water pass and the ocean
 * list. Kinds found by decide are remembered per texture in a cache that the fluid frame's own
 * tests can share, so an earlier draw can change a later answer. route_batch is given the pending
 * state in its input, and the tests set that by hand as the caller would. The literals in
 * FluidOptions are, in order, water quality, water pass, level and ocean setting.
 */
#include "runtime/renderer/rules/fluid_routing.h"

#include <gtest/gtest.h>

#include "runtime/renderer/rules/fluid_keys.h"

namespace qel::scene_render::rules {
namespace {

// A depth-writing draw with a valid texture and no sign of fluid. By itself it decides to no kind,
// so a test that adds one trait sees the effect of that trait.
FluidDraw surface(std::uint32_t tid) {
    FluidDraw d;
    d.texture = tid;
    d.writes_depth = true;
    d.tex.valid = true;
    return d;
}

TEST(FluidKind, KindsBitsAndFlow) {
    FluidOptions enhanced{2, true, 3, 2};
    struct Case {
        const char* name;
        FluidOptions options;
        FluidDraw draw;
        std::uint8_t kind;
        std::uint32_t rtpad2;
        bool flow;
    };
    FluidDraw named = surface(0x30001);
    named.named_water = true;
    FluidDraw named_no_depth = named;
    named_no_depth.writes_depth = false;
    FluidDraw goo = surface(0x30002);
    goo.goo_kind = 5;
    FluidDraw lava = surface(0x30003);
    lava.tex.content_key = fluid_hash::lava()[0];
    FluidDraw fx_lava = surface(0x30004);
    fx_lava.fx_kind = 2;
    fx_lava.goo_kind = 3;  // effect kind 2 wins over goo
    FluidDraw tilted = named;
    tilted.level_surface = [] { return false; };
    FluidDraw screen = named;
    screen.flags = surface_flag::screen;
    FluidDraw pack_water = surface(0x30005);
    pack_water.tex.authored = true;
    pack_water.tex.material[14] = 16;
    // The packed word holds the kind from bit 12, the water quality from bit 14 and the goo kind
    // from bit 18. Bits 16 and 17 are extra marks: named water at full settings gets both, 0x3000
    // + 0x8000 + 0x10000 + 0x20000 = 0x3B000, while ice gets bit 16 alone. Goo reports kind 0 yet
    // still flows, so flow cannot be worked out from the kind.
    const Case cases[] = {
        {"water quality off", {0, true, 3, 2}, named, 0, 0, false},
        {"named water", enhanced, named, 3, 3u << 12 | 2u << 14 | 1u << 16 | 1u << 17, true},
        {"named water without the water pass", {2, false, 3, 2}, named, 3, 3u << 12 | 2u << 14, true},
        {"ocean off", {1, true, 3, 0}, named, 3, 3u << 12 | 1u << 14, true},
        {"named water on the ice level", {2, true, 9, 2}, named, 2, 2u << 12 | 2u << 14 | 1u << 16, true},
        {"named water without depth write", enhanced, named_no_depth, 0, 0, false},
        {"screen draw", enhanced, screen, 0, 0, false},
        {"water surface that is not level", enhanced, tilted, 0, 0, false},
        {"goo", enhanced, goo, 0, 5u << 18 | 2u << 14, true},
        {"lava key", enhanced, lava, 1, 1u << 12 | 2u << 14, true},
        {"fire effect kind", enhanced, fx_lava, 1, 1u << 12 | 2u << 14, true},
        // A water pack or key alone makes ice on the ice level; elsewhere only
        // a remembered water kind makes it water (see the map test).
        {"authored water pack", enhanced, pack_water, 0, 0, false},
        {"authored water pack on the ice level", {2, true, 9, 2}, pack_water, 2, 2u << 12 | 2u << 14 | 1u << 16, true},
        {"plain texture", enhanced, surface(0x30006), 0, 0, false},
    };
    for (const Case& c : cases) {
        // A new FluidKinds for each case keeps the cache empty. The named draws share texture
        // 0x30001, so a kind remembered from one case could otherwise answer the next.
        FluidKinds kinds;
        const FluidDecision d = kinds.decide(c.options, c.draw);
        EXPECT_EQ(d.kind, c.kind) << c.name;
        EXPECT_EQ(d.rtpad2, c.rtpad2) << c.name;
        EXPECT_EQ(d.flow, c.flow) << c.name;
        EXPECT_EQ(d.lava_draw, c.kind == 1) << c.name;
    }
}

TEST(FluidKind, TheMapRemembersKindsPerTexture) {
    FluidKinds kinds;
    const FluidOptions o{1, false, 3, 2};
    FluidDraw named = surface(0x40001);
    named.named_water = true;
    EXPECT_EQ(kinds.decide(o, named).kind, fluid_kind::water);
    EXPECT_EQ(kinds.caches().cached(0x40001), surfaces::FluidKind::water);
    // The same texture without its name: the map answers, and the level test
    // applies to a map entry of kind 3.
    FluidDraw again = surface(0x40001);
    EXPECT_EQ(kinds.decide(o, again).kind, fluid_kind::water);
    again.level_surface = [] { return false; };
    EXPECT_EQ(kinds.decide(o, again).kind, fluid_kind::none);
    EXPECT_EQ(kinds.caches().cached(0x40001), surfaces::FluidKind::water) << "a kind from the map is not stored again";
    EXPECT_EQ(kinds.decide(o, surface(0x40002)).kind, fluid_kind::none);
    EXPECT_EQ(kinds.caches().cached(0x40002), surfaces::FluidKind::none) << "only decided kinds are remembered";
    // A water key counts as water once the map holds water for the texture
    // (the fluid frame's content test put it there).
    FluidDraw keyed = surface(0x40003);
    keyed.tex.content_key = fluid_hash::water()[0];
    EXPECT_EQ(kinds.decide(o, keyed).kind, fluid_kind::none);
    // Storing the kind by hand stands in for the fluid frame. The draw itself is unchanged, so the
    // new answer comes from the cache entry.
    kinds.caches().store(0x40003, surfaces::FluidKind::water);
    EXPECT_EQ(kinds.decide(o, keyed).kind, fluid_kind::water);
    // Goo is never remembered.
    FluidDraw goo = surface(0x40004);
    goo.goo_kind = 2;
    EXPECT_EQ(kinds.decide(o, goo).rtpad2, 2u << 18 | 1u << 14);
    EXPECT_EQ(kinds.caches().cached(0x40004), surfaces::FluidKind::none);
    // The two are 0x40001, stored by decide, and 0x40003, stored by hand; asking about 0x40002 and
    // the goo texture added no entry.
    EXPECT_EQ(kinds.caches().kinds(), 2u) << "the two water textures only";
}

// The fluid frame's lava and water tests and the draw rule share one
// kind cache: a texture the frame found to be water by its content key is
// water for the draw, and a kind the draw decided answers the frame's test.
struct KeyedTextures final : surfaces::FluidTextures {
    bool has_source() override { return true; }
    Name name(std::uint32_t) override { return {"-", false}; }
    std::vector<std::string> bank_names(std::uint32_t) override { return {}; }
    std::uint8_t effect_class(std::uint32_t) override { return 0; }
    // The water key belongs to 0x40010 alone. Names and effect classes are the same for every id,
    // so 0x40011 can pass the frame's test only through the kind that the draw stored.
    Content content(std::uint32_t tid) override {
        return {true, 0, tid == 0x40010 ? fluid_hash::water()[0] : 0};
    }
};

TEST(FluidKind, TheDrawRuleSharesTheFluidFramesCache) {
    surfaces::FluidCaches shared;
    KeyedTextures textures;
    FluidKinds kinds;
    // The cache is linked rather than copied: changes made through shared after this call must
    // show up in decide. It is declared before kinds and so is destroyed after it.
    kinds.share(shared);
    const FluidOptions o{2, true, 3, 2};
    FluidDraw keyed = surface(0x40010);
    keyed.tex.content_key = fluid_hash::water()[0];
    EXPECT_EQ(kinds.decide(o, keyed).kind, fluid_kind::none) << "a water key alone does not decide";
    shared.set_frame(1, 3);
    // The query also stores its answer, and that is why the same draw turns into water on the next
    // line. Asked in the other order, decide still says none.
    EXPECT_TRUE(shared.tid_water(textures, 0x40010));
    EXPECT_EQ(kinds.decide(o, keyed).kind, fluid_kind::water);
    FluidDraw named = surface(0x40011);
    named.named_water = true;
    EXPECT_EQ(kinds.decide(o, named).kind, fluid_kind::water);
    EXPECT_TRUE(shared.tid_water(textures, 0x40011)) << "the frame's test reads the draw's kind";
    // The frame's time reset empties the one cache both read.
    shared.forget_kinds();
    EXPECT_EQ(kinds.decide(o, keyed).kind, fluid_kind::none);
}

// Named water that leaves writes_depth unset, which makes it a candidate for the deferred pass.
// Nothing is pending yet.
RouteInput water_batch() {
    RouteInput in;
    in.cls = material_class::water;
    in.texture_present = true;
    in.tex.valid = true;
    in.named_water = true;
    return in;
}

TEST(FluidRoute, TranslucentWaterIsDeferredAndFlushedBeforeTheNextDraw) {
    const FluidOptions pass{2, true, 3, 2};
    RouteInput in = water_batch();
    RouteDecision d = route_batch(pass, in);
    EXPECT_EQ(d.route, Route::water_pass);
    EXPECT_TRUE(d.count_deferred);
    EXPECT_FALSE(d.flush_first);
    in.water_pass_pending = true;
    d = route_batch(pass, in);
    EXPECT_EQ(d.route, Route::water_pass) << "the second water batch joins the first";
    EXPECT_FALSE(d.flush_first);
    RouteInput wall;
    wall.writes_depth = true;
    wall.water_pass_pending = true;
    // The waiting water has to reach the target before a draw that is not water, so the decision
    // asks for the flush as well as the immediate draw. More water asks for no flush, which keeps
    // the batches together.
    d = route_batch(pass, wall);
    EXPECT_EQ(d.route, Route::draw_now);
    EXPECT_TRUE(d.flush_first) << "one flush right before the next non-water draw";
    const FluidOptions msaa{2, false, 3, 2};
    EXPECT_EQ(route_batch(msaa, water_batch()).route, Route::draw_now) << "without the water pass: drawn in place";
    RouteInput not_water = water_batch();
    // The water class alone is not enough to defer a batch. It takes the name or, as set below,
    // mesh kind 7 with a valid light map.
    not_water.named_water = false;
    EXPECT_EQ(route_batch(pass, not_water).route, Route::draw_now);
    not_water.mesh_kind = 7;
    not_water.light_map_valid = true;
    EXPECT_EQ(route_batch(pass, not_water).route, Route::water_pass) << "lit level water";
}

TEST(FluidRoute, OceanResolveAndDepthWrite) {
    const FluidOptions pass{2, true, 3, 2};
    RouteInput ocean;
    ocean.kind = fluid_kind::water;
    // Bit 17 of the word packed by decide is what marks water as ocean here. A translucent object
    // sends it to the water pass and counts it as deferred; an opaque one goes to the ocean list,
    // flushes pending water first and is not counted as deferred.
    ocean.rtpad2 = 1u << 17;
    ocean.writes_depth = true;
    ocean.translucent_object = true;
    RouteDecision d = route_batch(pass, ocean);
    EXPECT_EQ(d.route, Route::water_pass);
    EXPECT_TRUE(d.ocean_flag && d.count_ocean && d.count_deferred);
    ocean.translucent_object = false;
    ocean.water_pass_pending = true;
    d = route_batch(pass, ocean);
    EXPECT_EQ(d.route, Route::ocean_list);
    EXPECT_TRUE(d.ocean_flag && d.count_ocean && d.flush_first);
    EXPECT_FALSE(d.count_deferred);
    RouteInput ice;
    ice.kind = fluid_kind::ice;
    ice.writes_depth = true;
    EXPECT_TRUE(route_batch(pass, ice).also_resolve) << "enhanced ice is drawn and queued for the resolve";
    EXPECT_FALSE(route_batch({1, true, 3, 2}, ice).also_resolve) << "standard water quality";
    RouteInput scenery;
    scenery.mesh_kind = 12;
    scenery.writes_depth = true;
    // With this object flag and ray tracing active, scenery gives up its depth write while an
    // ocean is pending. Clearing ocean_pending alone brings the write back.
    scenery.object_flags = 1u << 19;
    scenery.rt_active = true;
    scenery.ocean_pending = true;
    EXPECT_FALSE(route_batch(pass, scenery).writes_depth);
    scenery.ocean_pending = false;
    EXPECT_TRUE(route_batch(pass, scenery).writes_depth);
}

}  // namespace
}  // namespace qel::scene_render::rules
