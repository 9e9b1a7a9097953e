/*
 * Feeds a DrawSubmitter small draws and checks the two things it produces: the constant block
 * copied into a slot of the frame's ring, and the bind calls that reach the DrawRecorder. Each
 * accepted submit takes the next slot, derives flags and modes from the state, textures and
 * request, asks the lookup for a pipeline unless the pass brings its own, and then binds only what
 * differs from the draw before. The submitter keeps its count and its bindings between calls, so
 * set_ring and begin_frame come before the first submit, and many cases start from a new fixture.
 * The last test replaces the stub lookup with the real pipeline front.
 */
#include "runtime/renderer/passes/draw_submission.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace qel::scene_render {
namespace {

// A submitter over a recorder and a lookup that counts its calls and hands
// out pipeline 7 (or 8 for particle geometry).
struct Fixture {
    // The lookup captures this, so a Fixture must stay where it was built; copying or moving it
    // would leave the lambda pointing at the old object.
    explicit Fixture(SubmitConfig config = {})
        : ring(kDrawConstantRingBytes),
          submitter(config,
                    [this](const DrawStateA&, const DrawSwitches& s, const DrawModes&) {
                        // Counting calls lets a test prove that the lookup was bypassed, not
                        // merely that its result went unused.
                        ++lookups;
                        last_switches = s;
                        return gpu::Pipeline{s.particle_gs ? 8u : 7u};
                    },
                    sink) {
        // The ring has to be attached and the frame begun before any submit, because slots are
        // counted from begin_frame.
        submitter.set_ring(ring.data());
        submitter.begin_frame();
    }
    // Reads back the block of the i-th accepted draw since begin_frame. It copies with memcpy
    // because the ring is raw bytes, not an array of DrawConstants. With slots of 768 bytes, draw
    // 1 starts at byte 768.
    DrawConstants slot(std::uint32_t i) const {
        DrawConstants cb;
        std::memcpy(&cb, ring.data() + std::size_t{kDrawConstantSlot} * i, sizeof cb);
        return cb;
    }
    std::vector<std::byte> ring;
    DrawRecorder sink;
    int lookups = 0;
    DrawSwitches last_switches;
    // Declared last because members are initialised in declaration order: the ring, the sink and
    // the lookup's counters must exist before the submitter that uses them.
    DrawSubmitter submitter;
};

// Factors one and zero replace the target's colour outright, which makes the draw opaque; only the
// alpha reference then decides whether it counts as a cutout for coverage.
DrawStateA opaque_cutout(std::uint8_t ref) {
    DrawStateA s;
    s.blend_src = glide_blend::one;
    s.blend_dst = glide_blend::zero;
    s.alpha_ref = ref;
    return s;
}

TEST(DrawSubmission, TheLimitIs32768DrawsAndLaterDrawsAreDroppedAndCounted) {
    Fixture f;
    const DrawConstants cb{};
    // Fills every slot of the ring with accepted draws. The two bools after the textures are
    // back-face culling and the frame's fog.
    for (std::uint32_t i = 0; i < kMaxDrawsPerFrame; ++i) ASSERT_TRUE(f.submitter.submit({}, cb, nullptr, nullptr, false, false));
    // Drops the records of the accepted draws, so the check for emptiness below speaks only about
    // the refused ones.
    f.sink.clear();
    RequestModes opaque;
    opaque.opaque = true;
    // One refused draw carries a request and one does not; both have to be counted, which gives
    // the 2 below.
    EXPECT_FALSE(f.submitter.submit({}, cb, nullptr, nullptr, false, false, opaque));
    EXPECT_FALSE(f.submitter.submit({}, cb, nullptr, nullptr, false, false));
    EXPECT_TRUE(f.sink.records.empty());  // nothing bound for a dropped draw
    EXPECT_EQ(f.submitter.draws(), kMaxDrawsPerFrame);
    EXPECT_EQ(f.submitter.draws_dropped(), 2u);
    // The last slot is the ring's last 768 bytes; the next frame starts over.
    f.submitter.begin_frame();
    // Starting a frame gives the whole ring back and clears the drop count as well, so this draw
    // is number 1 again.
    EXPECT_TRUE(f.submitter.submit({}, cb, nullptr, nullptr, false, false));
    EXPECT_EQ(f.submitter.draw_count(), 1u);
    EXPECT_EQ(f.submitter.draws_dropped(), 0u);
}

TEST(DrawSubmission, ConstantsFromTheStateAndTheCallersFieldsLandInTheDrawsSlot) {
    Fixture f;
    DrawConstants cb{};
    cb.flags = draw_flag::screen;
    cb.tint[0] = 0.5f;
    // Each field gets a different value, so that a field copied to the wrong place shows up.
    DrawStateA s;
    s.combine = 0x12345678u;
    s.alpha_ref = 200;
    s.blend_src = glide_blend::one;
    s.blend_dst = glide_blend::one_minus_src_alpha;
    s.c0[2] = 0.25f;
    s.c1[3] = 0.75f;
    // An empty draw uses up slot 0 first. Finding the values in slot 1 then shows that the slot
    // follows the draw's number.
    ASSERT_TRUE(f.submitter.submit({}, DrawConstants{}, nullptr, nullptr, false, false));
    ASSERT_TRUE(f.submitter.submit(s, cb, nullptr, nullptr, false, false));
    const DrawConstants got = f.slot(1);
    EXPECT_EQ(got.fbz, 0x12345678u);
    // The reference is stored as a plain float of the same value, not scaled to 0..1. Exact
    // comparison is fine here because 200, 0.5, 0.25 and 0.75 have exact float forms.
    EXPECT_EQ(got.atest, 200.0f);
    EXPECT_EQ(got.blend_src, 4u);
    EXPECT_EQ(got.blend_dst, 5u);
    EXPECT_EQ(got.c0[2], 0.25f);
    EXPECT_EQ(got.c1[3], 0.75f);
    EXPECT_EQ(got.tint[0], 0.5f);
    EXPECT_EQ(got.flags & draw_flag::screen, draw_flag::screen);  // the caller's bits stay
    // The first number of a constants record is the slot index, so the bound slot and the written
    // slot are checked to be the same.
    EXPECT_EQ(f.sink.of(SinkCall::constants).back().a, 1u);
    // The 16 bytes after each block are not written.
    std::vector<std::byte> tail(16, std::byte{0xAB});
    Fixture g;
    // Bytes 752 to 767 are the end of slot 0: a block of 752 bytes plus 16 spare makes the 768 of
    // a slot. A pattern put there beforehand reveals a copy that runs too far.
    std::memset(g.ring.data() + 752, 0xAB, 16);
    ASSERT_TRUE(g.submitter.submit(s, cb, nullptr, nullptr, false, false));
    EXPECT_EQ(std::memcmp(g.ring.data() + 752, tail.data(), 16), 0);
}

TEST(DrawSubmission, TextureAndFogFlagsFollowTheirRules) {
    const Tex none{};
    Tex plain{};
    plain.valid = true;
    plain.srv = 40;
    Tex clamped = plain;
    clamped.clamp_s = clamped.clamp_t = true;
    clamped.srv = 41;
    // Keeps the clamps and the slot of the clamped texture, so the valid flag alone has to
    // suppress its bits.
    Tex invalid_clamped = clamped;
    invalid_clamped.valid = false;
    using namespace draw_flag;
    struct Case {
        const char* name;
        const Tex* tex0;
        const Tex* tex1;
        std::uint8_t fog;
        bool fog_on;
        // The whole flag word is compared, so an extra bit fails a case just as a missing one
        // does.
        std::uint32_t want;
    };
    // In the rows, fog and fog_on are the flag bits, while the fields of the same names are the
    // inputs. The second texture's bits need a valid first texture: a valid clamped second one
    // alone gives 0, and after a valid first one it gives tex1 with both of its clamps.
    const Case cases[] = {
        {"no textures, no fog", nullptr, nullptr, 0, false, 0},
        {"first texture", &plain, nullptr, 0, false, tex0},
        {"first clamped", &clamped, nullptr, 0, false, tex0 | clamp_s0 | clamp_t0},
        {"both, second clamped", &plain, &clamped, 0, false, tex0 | tex1 | clamp_s1 | clamp_t1},
        {"second not valid", &plain, &invalid_clamped, 0, false, tex0},
        {"first not valid, second valid", &none, &clamped, 0, false, 0},
        {"no first, second valid", nullptr, &clamped, 0, false, 0},
        {"state fog", nullptr, nullptr, 1, false, fog},
        {"frame fog", nullptr, nullptr, 0, true, fog_on},
        {"both fogs", &plain, nullptr, 1, true, tex0 | fog | fog_on},
    };
    for (const Case& c : cases) {
        Fixture f;
        DrawStateA s;
        s.fog = c.fog;
        ASSERT_TRUE(f.submitter.submit(s, DrawConstants{}, c.tex0, c.tex1, false, c.fog_on));
        EXPECT_EQ(f.slot(0).flags, c.want) << c.name;
    }
}

// Coverage needs four things at once: more than one sample, a blend of one and zero, a reference
// of at least 128, and a pipeline that came from the lookup. The rows with 128 and 127 pin the
// threshold from both sides.
TEST(DrawSubmission, AlphaToCoverageOnlyForOpaqueCutoutsOnMultisampledTargets) {
    // A pass's own pipeline (set on the submitter or carried by the request)
    // replaces the lookup and never tests alpha through coverage; the
    // request's goes before the submitter's.
    struct Case {
        const char* name;
        std::uint32_t samples;
        DrawStateA state;
        std::uint32_t forced, requested;  // 0: none
        bool want;
    };
    DrawStateA blended = opaque_cutout(200);
    // Only the destination factor changes, which is enough to make the draw count as blended.
    blended.blend_dst = glide_blend::one_minus_src_alpha;
    const Case cases[] = {
        {"4 samples, reference 200", 4, opaque_cutout(200), 0, 0, true},
        {"2 samples, reference 128", 2, opaque_cutout(128), 0, 0, true},
        {"4 samples, reference 127", 4, opaque_cutout(127), 0, 0, false},
        {"one sample", 1, opaque_cutout(200), 0, 0, false},
        {"blended", 4, blended, 0, 0, false},
        {"forced pipeline", 4, opaque_cutout(200), 99, 0, false},
        {"request's pipeline", 4, opaque_cutout(200), 0, 98, false},
        {"request's pipeline over the forced one", 4, opaque_cutout(200), 99, 98, false},
    };
    for (const Case& c : cases) {
        SubmitConfig config;
        config.samples = c.samples;
        Fixture f(config);
        if (c.forced != 0) f.submitter.forced_pipeline = gpu::Pipeline{c.forced};
        RequestModes request;
        if (c.requested != 0) request.pipeline = gpu::Pipeline{c.requested};
        ASSERT_TRUE(f.submitter.submit(c.state, DrawConstants{}, nullptr, nullptr, false, false, request));
        // The decision shows in two places that must agree: the flag the shader reads and the
        // switch handed to the lookup.
        EXPECT_EQ((f.slot(0).flags & draw_flag::alpha_to_coverage) != 0, c.want) << c.name;
        // With a pipeline of the pass's own the lookup is never called, so last_switches says
        // nothing and the bound pipeline is checked instead.
        if (c.forced == 0 && c.requested == 0) {
            EXPECT_EQ(f.last_switches.alpha_to_coverage, c.want) << c.name;
        } else {
            EXPECT_EQ(f.lookups, 0) << c.name;
            EXPECT_EQ(f.sink.of(SinkCall::pipeline).at(0).a, c.requested != 0 ? c.requested : c.forced) << c.name;
        }
        EXPECT_EQ(f.submitter.forced_pipeline, gpu::Pipeline{c.forced}) << c.name << ": the request leaves the submitter as it was";
    }
}

// The no_jitter flag is what marks a draw as belonging to the layer. Replaced art sets spfx[3] to
// 1 only together with that flag; without it the value stays 0.
TEST(DrawSubmission, HudReplacedArtOnTheLayerSkipsTheDacTable) {
    Tex hud{};
    hud.valid = true;
    hud.hud_replaced = true;
    for (const bool layer : {false, true}) {
        Fixture f;
        DrawConstants cb{};
        if (layer) cb.flags = draw_flag::no_jitter;
        ASSERT_TRUE(f.submitter.submit({}, cb, &hud, nullptr, false, false));
        EXPECT_EQ(f.slot(0).spfx[3], layer ? 1.0f : 0.0f);
    }
}

// Follows one submitter through several draws, since what is recorded depends on what is already
// bound. The expected lists fix the order too: pipeline, constants, then the tables.
TEST(DrawSubmission, TablesBindTheirFallbacksAndRunsOfEqualDrawsBindOnlyTheirConstants) {
    Fixture f;
    f.submitter.tex1_fallback = 77;
    Tex a{};
    a.valid = true;
    a.srv = 40;
    a.material_srv = 300;
    Tex b{};
    b.valid = true;
    b.srv = 50;
    // Keeps slot 50 but is not valid, so t1 must stay on the fallback 77 and no texture1 record
    // may appear in the run below.
    Tex broken = b;
    broken.valid = false;
    const DrawConstants cb{};
    ASSERT_TRUE(f.submitter.submit({}, cb, nullptr, nullptr, false, false));
    // Nothing is bound yet, so the first draw binds everything. Without textures the tables get
    // their fallbacks: 0 for the first, 77 for the second and 16 for the material maps.
    EXPECT_EQ(f.sink.records, (std::vector<SinkRecord>{{SinkCall::pipeline, 7, 0},
                                                       {SinkCall::constants, 0, 0},
                                                       {SinkCall::table, scene_root::texture0, 0},
                                                       {SinkCall::table, scene_root::texture1, 77},
                                                       {SinkCall::table, scene_root::material_maps, 16}}));
    f.sink.clear();
    for (int n = 0; n < 3; ++n) ASSERT_TRUE(f.submitter.submit({}, cb, &a, &broken, false, false));
    // Draw 1 changes t0 and the material table. Draws 2 and 3 are equal to it and record just
    // their own constant slots.
    EXPECT_EQ(f.sink.records, (std::vector<SinkRecord>{{SinkCall::constants, 1, 0},
                                                       {SinkCall::table, scene_root::texture0, 40},
                                                       {SinkCall::table, scene_root::material_maps, 300},
                                                       {SinkCall::constants, 2, 0},
                                                       {SinkCall::constants, 3, 0}}));
    f.sink.clear();
    // A valid second texture binds t1 even without a first texture; a
    // particle draw switches the pipeline.
    DrawConstants particle{};
    particle.flags = draw_flag::particle;
    ASSERT_TRUE(f.submitter.submit({}, particle, nullptr, &b, false, false));
    // The material table follows the first texture, which is missing here, so it returns to 16
    // although a second texture is bound.
    EXPECT_EQ(f.sink.records, (std::vector<SinkRecord>{{SinkCall::pipeline, 8, 0},
                                                       {SinkCall::constants, 4, 0},
                                                       {SinkCall::table, scene_root::texture0, 0},
                                                       {SinkCall::table, scene_root::texture1, 50},
                                                       {SinkCall::table, scene_root::material_maps, 16}}));
    EXPECT_TRUE(f.last_switches.particle_gs);
    // After a pass bound directly, everything is bound again.
    f.sink.clear();
    f.submitter.invalidate_bindings();
    // The tables and pipeline 8 equal those of the draw before, yet all five records appear,
    // because the submitter has forgotten what is bound. The first bool is now true and must reach
    // the lookup as cull_back.
    ASSERT_TRUE(f.submitter.submit({}, particle, nullptr, &b, true, false));
    EXPECT_EQ(f.sink.records.size(), 5u);
    EXPECT_TRUE(f.last_switches.cull_back);
}

// The mark starts out clear, and only a draw whose state writes depth sets it.
TEST(DrawSubmission, DepthWritesMarkTheSoftDepthStale) {
    Fixture f;
    DrawStateA s;
    s.depth_write = 0;
    ASSERT_TRUE(f.submitter.submit(s, DrawConstants{}, nullptr, nullptr, false, false));
    EXPECT_FALSE(f.submitter.soft_depth_stale);
    s.depth_write = 1;
    ASSERT_TRUE(f.submitter.submit(s, DrawConstants{}, nullptr, nullptr, false, false));
    EXPECT_TRUE(f.submitter.soft_depth_stale);
}

// Fluid, slime and early depth are separate outputs that affect each other: a slime draw clears
// the other two, and early depth needs an opaque request.
TEST(DrawSubmission, DrawModesFollowTheFluidSlimeAndEarlyDepthRules) {
    struct Case {
        const char* name;
        SubmitConfig config;
        bool gbuffer;
        bool request;
        std::uint32_t rtpad0, rtpad2;
        float relief;
        std::uint8_t fluid, slime, early;
    };
    SubmitConfig water;
    water.water_pass = true;
    // The water pass stays on here, so a fluid kind of 0 in the slime case comes from slime taking
    // precedence.
    SubmitConfig slime;
    slime.slime_level = 1;
    slime.water_pass = true;
    SubmitConfig solid;
    solid.solid_world_shader = solid.solid_relief_shader = true;
    solid.relief_level = 1;
    solid.weathering_level = 1;
    // Keeps both levels and takes away only the shaders, so these rows show a fall back to kind 1.
    SubmitConfig no_shaders = solid;
    no_shaders.solid_world_shader = no_shaders.solid_relief_shader = false;
    // The last three numbers are the expected fluid, slime and early depth kinds. Early depth is 1
    // for a plain opaque request, 2 for the solid world shader in the G-buffer pass, and 3 when
    // relief or a weathering bit also calls for the relief shader. Relief 0.5 with an opaque
    // request in that pass gives 3; the same pass with bit 24 of rtpad0 set drops to 1.
    const Case cases[] = {
        {"nothing", {}, false, false, 0, 0, 0, 0, 0, 0},
        {"fluid bits without the water pass", {}, false, false, 0, 2u << 12, 0, 0, 0, 0},
        {"lava", water, false, false, 0, 1u << 12, 0, 1, 0, 0},
        {"ice over goo", water, false, false, 0, (2u << 12) | (1u << 19), 0, 2, 0, 0},
        {"goo", water, false, false, 0, 1u << 20, 0, 3, 0, 0},
        {"slime clears fluid and early depth", slime, true, true, 0, (1u << 21) | (1u << 12), 0, 0, 1, 0},
        {"slime bit with slime off", water, false, true, 0, 1u << 21, 0, 0, 0, 1},
        {"request alone", {}, false, true, 0, 0, 0, 0, 0, 1},
        {"no request", solid, true, false, 0, 0, 0, 0, 0, 0},
        {"solid world", solid, true, true, 0, 0, 0, 0, 0, 2},
        {"solid world missing", no_shaders, true, true, 0, 0, 0, 0, 0, 1},
        {"relief", solid, true, true, 0, 0, 0.5f, 0, 0, 3},
        {"weathering bit 9", solid, true, true, 0, 1u << 9, 0, 0, 0, 3},
        {"weathering bit 10, relief shader missing", no_shaders, true, true, 0, 1u << 10, 0, 0, 0, 1},
        {"rtpad0 bit 24", solid, true, true, 1u << 24, 0, 0, 0, 0, 1},
        {"no gbuffer pass", solid, false, true, 0, 0, 0, 0, 0, 1},
    };
    for (const Case& c : cases) {
        Fixture f(c.config);
        f.submitter.gbuffer_pass = c.gbuffer ? 1 : 0;
        RequestModes request;
        request.opaque = c.request;
        DrawConstants cb{};
        cb.rtpad0 = c.rtpad0;
        cb.rtpad2 = c.rtpad2;
        cb.relief[0] = c.relief;
        ASSERT_TRUE(f.submitter.submit({}, cb, nullptr, nullptr, false, false, request));
        const DrawModes& m = f.submitter.last_lookup_modes();
        EXPECT_EQ(m.fluid_kind, c.fluid) << c.name;
        EXPECT_EQ(m.slime_draw, c.slime) << c.name;
        EXPECT_EQ(m.early_depth_kind, c.early) << c.name;
        // One draw only: the next plain draw has none of them.
        ASSERT_TRUE(f.submitter.submit({}, DrawConstants{}, nullptr, nullptr, false, false));
        const DrawModes& next = f.submitter.last_lookup_modes();
        // The fields are unsigned, so their sum is 0 only when each of them is 0.
        EXPECT_EQ(next.fluid_kind + next.slime_draw + next.early_depth_kind, 0) << c.name;
    }
}

// With the solid world shader in the G-buffer pass an opaque request would give kind 2. Either of
// these two request flags keeps it at 1.
TEST(DrawSubmission, GlowCardsAndGbufferBlendsKeepTheEarlyDepthTwin) {
    for (const int which : {0, 1}) {
        SubmitConfig config;
        config.solid_world_shader = true;
        Fixture f(config);
        f.submitter.gbuffer_pass = 1;
        RequestModes request;
        (which == 0 ? request.glow_card : request.gbuffer_blend) = true;
        request.opaque = true;
        ASSERT_TRUE(f.submitter.submit({}, DrawConstants{}, nullptr, nullptr, false, false, request));
        EXPECT_EQ(f.submitter.last_lookup_modes().early_depth_kind, 1);
    }
}

}  // namespace
}  // namespace qel::scene_render

namespace qel::scene_render {
namespace {

// The submitter over the renderer's pipeline front: the draw modes it
// derives pick the pixel shader of the pipeline that is made.
TEST(DrawSubmission, ThePipelineFrontMakesThePipelineOfTheDerivedModes) {
    SceneShaderSet shaders;
    // Each shader gets its own entry name, so the list in made reads as the sequence of shaders
    // picked.
    const auto put = [](gpu::ShaderCode& c, const char* entry) { c = {entry, "ps_5_0", {1}}; };
    put(shaders.vs, "VS");
    put(shaders.ps, "PS");
    put(shaders.ps_early, "PS early");
    put(shaders.psrt, "PSRT");
    put(shaders.psrt_early, "PSRT early");
    put(shaders.psrt_solid_world, "PSRT solid world");
    put(shaders.ps_fluid[0], "PS lava");
    put(shaders.particle_gs, "GSParticle");
    std::vector<std::string> made;
    // Called when a pipeline has to be made. Handles are the running count, 1 for the first, so
    // two pipelines never share one and 0 stays free to mean none.
    ScenePipelines pipelines(shaders, {false, true, 1}, [&](const ScenePipelineDesc& d) {
        made.push_back(d.ps != nullptr ? d.ps->entry : "none");
        return gpu::Pipeline{static_cast<std::uint32_t>(made.size())};
    });
    SubmitConfig config;
    config.water_pass = true;
    config.solid_world_shader = true;
    DrawRecorder sink;
    std::vector<std::byte> ring(kDrawConstantRingBytes);
    DrawSubmitter submitter(config, pipelines_lookup(pipelines), sink);
    submitter.set_ring(ring.data());
    submitter.begin_frame();

    DrawConstants lava{};
    // A 1 at bit 12 with the water pass on is fluid kind 1, which picks ps_fluid[0].
    lava.rtpad2 = 1u << 12;
    ASSERT_TRUE(submitter.submit({}, lava, nullptr, nullptr, false, false));
    RequestModes opaque;
    opaque.opaque = true;
    ASSERT_TRUE(submitter.submit({}, DrawConstants{}, nullptr, nullptr, false, false, opaque));
    // From here the same opaque request leads to the G-buffer shaders: the previous draw got PS
    // early, the next one gets PSRT solid world.
    submitter.gbuffer_pass = 1;
    ASSERT_TRUE(submitter.submit({}, DrawConstants{}, nullptr, nullptr, false, false, opaque));
    // Without the request early depth is 0, which leaves the plain G-buffer shader.
    ASSERT_TRUE(submitter.submit({}, DrawConstants{}, nullptr, nullptr, false, false));
    EXPECT_EQ(made, (std::vector<std::string>{"PS lava", "PS early", "PSRT solid world", "PSRT"}));
    // The same draw again reuses its pipeline and binds nothing new.
    sink.clear();
    // Two savings are checked at once: the front finds the pipeline it already made, and the
    // submitter sees that it is still bound.
    ASSERT_TRUE(submitter.submit({}, DrawConstants{}, nullptr, nullptr, false, false));
    EXPECT_EQ(made.size(), 4u);
    EXPECT_TRUE(sink.of(SinkCall::pipeline).empty());
}

}  // namespace
}  // namespace qel::scene_render
