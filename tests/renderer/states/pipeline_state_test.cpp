// Pipeline states: keys, the Glide blend tables, the scene pipeline
// description by draw state and draw modes, the numbered special
// pipelines, the pre-built set, the keyed cache, and every pipeline mapped
// onto the GPU layer and created on the recording device.
#include "runtime/renderer/states/pipeline_state.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/renderer/shader/scene_shader_layout.h"
#include "tests/renderer/states/pipeline_table.h"
#include "tests/support/error_text.h"

namespace qel::scene_render {
namespace {

namespace tf = target_format;

// Builds a state with the two Glide blend codes and depth flags given, leaving the other
// DrawStateA fields at their defaults. Depth test and write default to on, so blend(1, 5) means a
// depth-tested, depth-writing draw.
DrawStateA blend(std::uint8_t src, std::uint8_t dst, std::uint8_t test = 1, std::uint8_t write = 1) {
    DrawStateA s;
    s.blend_src = src;
    s.blend_dst = dst;
    s.depth_test = test;
    s.depth_write = write;
    return s;
}

// Compares whole key values rather than single bits, so a row also fails when an input sets a bit
// it should not. Moving a bit in pipeline_key means changing the expected numbers here, in the
// options test and in the cache test's sample keys only if those are to stay realistic.
TEST(PipelineKey, EachInputHasItsBits) {
    struct Case {
        const char* what;
        DrawStateA state;
        DrawSwitches sw;
        DrawModes modes;
        PipelineOptions options;
        std::uint32_t key;
    };
    // Starts from default DrawModes and lets the row's lambda change a few fields, so that a row
    // names just the modes it is about.
    auto modes = [](auto set) {
        DrawModes m;
        set(m);
        return m;
    };
    // The source code sits in bits 0-3, the destination code in bits 4-7, depth test in bit 8 and
    // depth write in bit 9. For blend(1, 5) that gives 0x1 | 0x50 | 0x100 | 0x200 = 0x351. Some
    // modes count only in combination: overlay adds 0x1000 with depth write and nothing without
    // it, and a glow card in the G-buffer pass sets bits 18 and 20 while suppressing the G-buffer
    // blend's bit 19. The exact mode drops both the blend codes and the glow bit.
    const Case cases[] = {
        {"blend and depth", blend(1, 5), {}, {}, {}, 0x351},
        {"exact drops blend bits", blend(1, 5), {}, {}, {true, true, 1}, 0x300},
        {"no depth", blend(4, 0, 0, 0), {}, {}, {}, 0x04},
        {"switches", blend(0, 0, 0, 0), {true, true, true}, {}, {}, 0x4C00},
        {"overlay with write", blend(0, 0, 0, 1), {}, modes([](DrawModes& m) { m.overlay_mode = 1; }), {}, 0x1200},
        {"overlay without write", blend(0, 0, 0, 0), {}, modes([](DrawModes& m) { m.overlay_mode = 1; }), {}, 0},
        {"g-buffer", blend(0, 0, 0, 0), {}, modes([](DrawModes& m) { m.gbuffer_pass = 1; }), {}, 0x2000},
        {"displacement", blend(0, 0, 0, 0), {}, modes([](DrawModes& m) { m.tess_mode = 1; }), {}, 1u << 17},
        {"pn", blend(0, 0, 0, 0), {}, modes([](DrawModes& m) { m.tess_mode = 2; }), {}, 1u << 27},
        {"glow in g-buffer", blend(0, 0, 0, 1), {},
         modes([](DrawModes& m) { m.glow_card = m.gbuffer_pass = m.gbuffer_blend = 1; }), {},
         0x200 | 0x2000 | 1u << 18 | 1u << 20},
        {"g-buffer blend", blend(0, 0, 0, 1), {},
         modes([](DrawModes& m) { m.gbuffer_pass = m.gbuffer_blend = 1; }), {}, 0x200 | 0x2000 | 1u << 19},
        {"glow in exact mode", blend(0, 0, 0, 0), {}, modes([](DrawModes& m) { m.glow_card = 1; }),
         {true, true, 1}, 0},
        {"fluid, slime, early", blend(0, 0, 0, 0), {},
         modes([](DrawModes& m) { m.fluid_kind = 3, m.slime_draw = 1, m.early_depth_kind = 3; }), {},
         3u << 21 | 1u << 23 | 3u << 25},
    };
    // The renderer's options have bits of their own (below).
    constexpr std::uint32_t kOptionBits = 1u << 15 | 1u << 16 | 3u << 28;
    // The option bits are masked out, so the expected keys hold whatever the default
    // PipelineOptions are and the rows that pass options still show just their effect on the other
    // bits.
    for (const Case& c : cases)
        EXPECT_EQ(pipeline_key(c.state, c.sw, c.modes, c.options).bits & ~kOptionBits, c.key) << c.what;

    // Colours, combine word, fog and alpha reference do not enter the key.
    DrawStateA a = blend(1, 5), b = a;
    // These fields can differ from draw to draw without needing another pipeline. If one of them
    // entered the key, the cache would create a separate but identical pipeline for each value.
    b.combine = 0x4602c19;
    b.fog = 0;
    b.alpha_ref = 128;
    b.c0[0] = b.c1[3] = 0.5f;
    EXPECT_EQ(pipeline_key(a, {}, {}, {}), pipeline_key(b, {}, {}, {}));
}

// Declared here because the next test needs it before its definition, which comes after the blend
// table test.
SceneShaderSet named_set(bool all);

// The renderer's pipeline options are in the key too, so that the key alone
// describes the pipeline: the exact mode, the blend bias and the sample
// count, and the description made from a key reads them back.
TEST(PipelineKey, TheOptionsHaveTheirBitsAndTheDescriptionReadsThem) {
    // The sample count is stored as its base-2 logarithm in bits 28-29: 1, 2, 4 and 8 samples
    // become 0, 1, 2 and 3. One sample therefore adds nothing to the key.
    struct Case {
        PipelineOptions options;
        std::uint32_t bits;
    } cases[] = {
        {{false, false, 1}, 0},
        {{true, false, 1}, 1u << 15},
        {{false, true, 1}, 1u << 16},
        {{false, false, 2}, 1u << 28},
        {{false, false, 4}, 2u << 28},
        {{false, false, 8}, 3u << 28},
    };
    const SceneShaderSet shaders = named_set(false);
    for (const Case& c : cases) {
        // The draw state is all zero, so the key consists of the option bits alone and can be
        // compared without a mask.
        const PipelineKey key = pipeline_key(blend(0, 0, 0, 0), {}, {}, c.options);
        EXPECT_EQ(key.bits, c.bits) << c.bits;
        // The description is made from the key without passing the options again. This is the
        // round trip that lets a cached key stand for the whole pipeline.
        const ScenePipelineDesc d = scene_pipeline_desc(key, shaders);
        EXPECT_EQ(d.samples, c.options.samples) << c.bits;
        EXPECT_EQ(d.multisample, c.options.samples > 1) << c.bits;
    }
    // A source-alpha blend takes source factor one only under the bias and
    // outside the exact mode.
    const auto source = [&](PipelineOptions o) {
        // Reads the colour source factor of target 0 for a source-alpha blend, going through the
        // key so that the bias and exact bits are what decide the answer.
        return scene_pipeline_desc(pipeline_key(blend(1, 5), {}, {}, o), shaders).blend[0].src;
    };
    EXPECT_EQ(source({false, true, 1}), Factor::one);
    EXPECT_EQ(source({false, false, 1}), Factor::src_alpha);
    // Here the bias is on as well, but the exact mode has already removed the blend codes from the
    // key, so there is no factor left to replace and blending is off.
    EXPECT_FALSE(scene_pipeline_desc(pipeline_key(blend(1, 5), {}, {}, {true, true, 1}), shaders).blend[0].enable);
}

TEST(PipelineBlend, GlideCodesMapToSourceAndDestinationFactors) {
    // The two tables differ at code 2 and 6, where the source side reads the destination colour
    // and the destination side reads the source colour. Codes 3 and 7 fall back to one for the
    // source and zero for the destination, which together amount to an opaque draw.
    const Factor src[8] = {Factor::zero, Factor::src_alpha, Factor::dest_color, Factor::one,
                           Factor::one, Factor::inv_src_alpha, Factor::inv_dest_color, Factor::one};
    const Factor dst[8] = {Factor::zero, Factor::src_alpha, Factor::src_color, Factor::zero,
                           Factor::one, Factor::inv_src_alpha, Factor::inv_src_color, Factor::zero};
    // Runs past the eight table entries to show that only the low three bits select a factor: code
    // 13 gives 13 & 7 = 5, inverse source alpha on both sides.
    for (std::uint8_t code = 0; code < 16; ++code) {
        EXPECT_EQ(glide_source_factor(code), src[code & 7]) << int(code);
        EXPECT_EQ(glide_dest_factor(code), dst[code & 7]) << int(code);
    }
}

// A shader set whose members carry their entry names (and one byte of
// code) so that descriptions can be read by name.
SceneShaderSet named_set(bool all) {
    SceneShaderSet s;
    // Every member gets the same profile string, since the description tests look at entry names
    // and presence. The layer feature test below replaces the added stages with ones that carry
    // their own profiles.
    auto put = [](gpu::ShaderCode& c, const char* entry) { c = {entry, "ps_5_0", {1}}; };
    put(s.vs, "VS");
    put(s.ps, "PS");
    put(s.psrt, "PSRT");
    put(s.mask, "PSMask");
    put(s.post_vs, "VSPost");
    put(s.deliver, "PSDeliver");
    put(s.smoke, "PSSmoke");
    put(s.accum, "PSAccum");
    put(s.down, "PSDown");
    put(s.down_depth, "PSDownDepth");
    put(s.ratio, "PSRatio");
    put(s.smooth, "PSSmooth");
    put(s.apply, "PSApply");
    put(s.lo_refresh, "PSLoRefresh");
    put(s.bloom_down, "PSBloomDown");
    put(s.bloom_blur_h, "PSBloomBlurH");
    put(s.bloom_blur_v, "PSBloomBlurV");
    put(s.bloom_add, "PSBloomAdd");
    put(s.water, "PSWater");
    put(s.water_resolve, "PSWaterResolve");
    put(s.soft_depth, "PSSoftDepth");
    // The variants are incomplete on purpose of the fallback tests: fluid 1 has a plain shader and
    // an early twin, fluid 2 has just a G-buffer shader, and hs has no ds beside it. Adding one of
    // the absent members here changes the shader those tests expect.
    if (all) {
        put(s.ps_early, "PS early");
        put(s.psrt_early, "PSRT early");
        put(s.ps_fluid[0], "PS lava");
        put(s.ps_fluid_early[0], "PS lava early");
        put(s.psrt_fluid[1], "PSRT ice");
        put(s.ps_slime, "PS slime");
        put(s.psrt_slime, "PSRT slime");
        put(s.psrt_solid_world, "PSRT solid world");
        put(s.psrt_solid_relief, "PSRT solid relief");
        put(s.hs, "HS");
        put(s.hspn, "HSPN");
        put(s.dspn, "DSPN");
        put(s.particle_gs, "GSParticle");
    }
    return s;
}

// Turns a missing pixel shader into the text "none", so a comparison fails with a readable message
// instead of dereferencing null.
std::string ps_of(const ScenePipelineDesc& d) { return d.ps ? d.ps->entry : "none"; }

TEST(ScenePipeline, PixelShaderFollowsTheDrawModesAndFallsBackWhenAVariantIsMissing) {
    const SceneShaderSet s = named_set(true);
    struct Case {
        DrawModes modes;
        const char* ps;
    };
    // The arguments are G-buffer pass, fluid kind, slime and early depth kind, in that order. The
    // rows below and the failure message follow the same order.
    auto m = [](std::uint8_t gb, std::uint8_t fluid, std::uint8_t slime, std::uint8_t early) {
        DrawModes d;
        d.gbuffer_pass = gb;
        d.fluid_kind = fluid;
        d.slime_draw = slime;
        d.early_depth_kind = early;
        return d;
    };
    // Fluid kind n looks in slot n - 1, so kind 1 finds lava in slot 0 and kind 2 finds ice in
    // slot 1. With a fluid, early depth looks for that fluid's own twin: kind 2 outside the
    // G-buffer has neither shader and stays at "PS", although a plain "PS early" exists. Without a
    // fluid, early kinds 2 and 3 have separate shaders in the G-buffer pass, while kind 3 outside
    // it takes the common early shader.
    for (const Case& c : {Case{m(0, 0, 0, 0), "PS"}, Case{m(1, 0, 0, 0), "PSRT"}, Case{m(0, 1, 0, 0), "PS lava"},
                          Case{m(0, 1, 0, 1), "PS lava early"}, Case{m(0, 2, 0, 0), "PS"},
                          Case{m(0, 2, 0, 1), "PS"},  // no ice twin: keeps the choice so far
                          Case{m(1, 2, 0, 0), "PSRT ice"}, Case{m(1, 2, 0, 2), "PSRT ice"},
                          Case{m(0, 0, 1, 0), "PS slime"}, Case{m(1, 0, 1, 0), "PSRT slime"},
                          Case{m(0, 0, 0, 3), "PS early"}, Case{m(1, 0, 0, 1), "PSRT early"},
                          Case{m(1, 0, 0, 2), "PSRT solid world"}, Case{m(1, 0, 0, 3), "PSRT solid relief"},
                          Case{m(0, 3, 0, 0), "PS"}})
        EXPECT_EQ(ps_of(scene_pipeline_desc(blend(1, 5), {}, c.modes, {}, s)), c.ps)
            << int(c.modes.gbuffer_pass) << int(c.modes.fluid_kind) << int(c.modes.slime_draw)
            << int(c.modes.early_depth_kind);
}

TEST(ScenePipeline, TessellationAndParticleStagesNeedTheirShaders) {
    const SceneShaderSet s = named_set(true);
    DrawModes displace, pn;
    displace.tess_mode = 1;
    pn.tess_mode = 2;
    // Only HS of the displacement pair exists.
    const ScenePipelineDesc d1 = scene_pipeline_desc(blend(1, 5), {}, displace, {}, s);
    // A hull shader is useless without its domain shader, so half a pair is dropped as a whole.
    // The topology must then stay triangle, because patches cannot be drawn without a hull stage.
    EXPECT_EQ(d1.hs, nullptr);
    EXPECT_EQ(d1.topology, Topology::triangle);
    const ScenePipelineDesc d2 = scene_pipeline_desc(blend(1, 5), {}, pn, {}, s);
    // Stops the test here if the pair is absent, since the next lines dereference both stages.
    ASSERT_NE(d2.hs, nullptr);
    EXPECT_EQ(d2.hs->entry, "HSPN");
    EXPECT_EQ(d2.ds->entry, "DSPN");
    EXPECT_EQ(d2.topology, Topology::patch);
    EXPECT_EQ(scene_pipeline_desc(blend(1, 5), {false, false, true}, {}, {}, s).gs->entry, "GSParticle");
    // The particle switch alone does not add the stage: without a geometry shader in the set the
    // draw keeps the ordinary stages.
    EXPECT_EQ(scene_pipeline_desc(blend(1, 5), {false, false, true}, {}, {}, named_set(false)).gs, nullptr);
}

TEST(ScenePipeline, BlendDepthAndTargetsByStateAndMode) {
    const SceneShaderSet s = named_set(true);
    // The fields are exact mode, blend bias and sample count. The no-bias options also use four
    // samples, which lets the second description check multisampling at the same time.
    const PipelineOptions bias{false, true, 1}, no_bias{false, false, 4}, exact{true, true, 1};
    // (source alpha, one minus source alpha) with the bias: ONE / INV_SRC_ALPHA.
    const ScenePipelineDesc a = scene_pipeline_desc(blend(1, 5), {}, {}, bias, s);
    EXPECT_TRUE(a.blend[0].enable);
    EXPECT_EQ(a.blend[0].src, Factor::one);
    EXPECT_EQ(a.blend[0].dst, Factor::inv_src_alpha);
    // Alpha is replaced, not blended: source alpha times one plus destination alpha times zero.
    EXPECT_EQ(a.blend[0].src_alpha, Factor::one);
    EXPECT_EQ(a.blend[0].dst_alpha, Factor::zero);
    // Outside the G-buffer pass there are two targets, colour and motion. The motion target's
    // write mask, at index 1, is what the overlay, depth and glow cases below change.
    EXPECT_EQ(a.targets, (std::vector<gpu::Format>{tf::rgba8, tf::rg16f}));
    EXPECT_EQ(a.blend[1].write_mask, gpu::write_mask::all);
    EXPECT_EQ(a.depth_format, tf::d32);
    EXPECT_TRUE(a.depth.test && a.depth.write);
    // Greater-or-equal keeps the larger depth value, so in this scene's depth buffer larger means
    // nearer. Clears and any new depth comparison have to agree with that.
    EXPECT_EQ(a.depth.func, gpu::CompareFunc::greater_equal);
    EXPECT_FALSE(a.multisample);
    const ScenePipelineDesc b = scene_pipeline_desc(blend(1, 5), {true, true, false}, {}, no_bias, s);
    EXPECT_EQ(b.blend[0].src, Factor::src_alpha);
    EXPECT_TRUE(b.alpha_to_coverage);
    EXPECT_EQ(b.cull, Cull::back);
    EXPECT_EQ(b.samples, 4u);
    EXPECT_TRUE(b.multisample);
    // (one, zero) and exact mode draw without blending.
    EXPECT_FALSE(scene_pipeline_desc(blend(4, 0), {}, {}, bias, s).blend[0].enable);
    // Codes (2, 0) would multiply with the destination colour in the normal mode; the exact mode
    // leaves blending off for them too.
    EXPECT_FALSE(scene_pipeline_desc(blend(2, 0), {}, {}, exact, s).blend[0].enable);
    // No depth write: motion and G-buffer targets untouched; no test: ALWAYS.
    const ScenePipelineDesc c = scene_pipeline_desc(blend(1, 4, 0, 0), {}, {}, bias, s);
    EXPECT_FALSE(c.depth.test);
    EXPECT_EQ(c.depth.func, gpu::CompareFunc::always);
    EXPECT_EQ(c.blend[1].write_mask, 0);
    const ScenePipelineDesc c2 = scene_pipeline_desc(blend(1, 4, 0, 1), {}, {}, bias, s);
    // Direct3D performs no depth writes while the depth test is disabled. A draw that asks for
    // writes without a test therefore gets the test enabled with a comparison that lets everything
    // pass.
    EXPECT_TRUE(c2.depth.test && c2.depth.write);
    EXPECT_EQ(c2.depth.func, gpu::CompareFunc::always);
    DrawModes overlay;
    overlay.overlay_mode = 1;
    // Depth write is on here, so the zero mask comes from the overlay mode itself. Without depth
    // write the mask is zero anyway, which is why the key leaves the overlay bit out in that case.
    EXPECT_EQ(scene_pipeline_desc(blend(1, 5), {}, overlay, bias, s).blend[1].write_mask, 0);

    // Glow cards: premultiplied, rgb only, no motion or depth write.
    DrawModes glow;
    glow.glow_card = 1;
    const ScenePipelineDesc g = scene_pipeline_desc(blend(1, 5), {}, glow, bias, s);
    // Alpha factors zero and one keep the destination alpha, and mask 7 is 1 + 2 + 4, red, green
    // and blue without alpha. The source factor is one because the colour has already been
    // multiplied by its alpha.
    EXPECT_EQ(g.blend[0], (TargetBlend{true, Factor::one, Factor::inv_src_alpha, BlendOperation::add, Factor::zero,
                                       Factor::one, BlendOperation::add, 7}));
    EXPECT_EQ(g.blend[1].write_mask, 0);
    // The state passed in asks for depth write; the glow mode overrides it.
    EXPECT_FALSE(g.depth.write);
    // The exact mode ignores the glow card, as its key shows, so the state's own depth write comes
    // through again.
    EXPECT_TRUE(scene_pipeline_desc(blend(1, 5), {}, glow, exact, s).depth.write);

    // G-buffer pass: five targets; glow cards and blended G-buffers blend 2-4.
    DrawModes gb;
    gb.gbuffer_pass = 1;
    const ScenePipelineDesc p = scene_pipeline_desc(blend(1, 5), {}, gb, bias, s);
    EXPECT_EQ(p.targets, (std::vector<gpu::Format>{tf::rgba8, tf::rg16f, tf::rgba16f, tf::rgba8, tf::rgba8}));
    // The G-buffer pass alone overwrites targets 2-4 even though the draw's colour codes blend
    // target 0.
    EXPECT_FALSE(p.blend[2].enable);
    EXPECT_EQ(p.blend[4].write_mask, gpu::write_mask::all);
    DrawModes gb_glow = gb, gb_blend = gb;
    gb_glow.glow_card = 1;
    gb_blend.gbuffer_blend = 1;
    // The bias is on in these cases, yet the G-buffer targets keep source alpha as source factor.
    // The replacement by one applies to the colour target only. Their destination alpha is kept
    // and also masked out.
    const TargetBlend over{true,         Factor::src_alpha, Factor::inv_src_alpha, BlendOperation::add,
                           Factor::zero, Factor::one,       BlendOperation::add,   7};
    const ScenePipelineDesc pg = scene_pipeline_desc(blend(1, 5), {}, gb_glow, bias, s);
    const ScenePipelineDesc pb = scene_pipeline_desc(blend(1, 5), {}, gb_blend, bias, s);
    for (int t = 2; t < 5; ++t) {
        EXPECT_EQ(pg.blend[t], over) << t;
        EXPECT_EQ(pb.blend[t], over) << t;
    }
    // This is where the two modes part: a glow card leaves motion untouched, while a blended
    // G-buffer draw still writes it.
    EXPECT_EQ(pg.blend[1].write_mask, 0);
    EXPECT_EQ(pb.blend[1].write_mask, gpu::write_mask::all);
    // The G-buffer blend takes effect only together with depth write. With write off the same mode
    // leaves target 2 unblended.
    EXPECT_FALSE(scene_pipeline_desc(blend(1, 5, 1, 0), {}, gb_blend, bias, s).blend[2].enable);
}

// One expected row. An unknown depth format means no depth target, func is compared only when the
// test is on, and blend describes target 0.
struct SpecialCase {
    std::uint32_t number;
    const char* vs;
    const char* ps;
    std::vector<gpu::Format> targets;
    gpu::Format depth;
    bool test, write;
    gpu::CompareFunc func;
    TargetBlend blend;
    std::uint32_t samples;  // with S = 4
    Cull cull;
};

TEST(SpecialPipeline, EveryNumberHasItsShadersTargetsDepthAndBlend) {
    const SceneShaderSet s = named_set(true);
    using F = Factor;
    using O = BlendOperation;
    const auto none = gpu::Format::unknown;
    const auto ge = gpu::CompareFunc::greater_equal, always = gpu::CompareFunc::always;
    const TargetBlend off{};
    // The last number is the write mask, with 15 covering all four channels. The factors before it
    // are colour source, destination and operation, then the same three for alpha.
    const TargetBlend add{true, F::one, F::one, O::add, F::one, F::one, O::add, 15};
    const TargetBlend over{true, F::src_alpha, F::inv_src_alpha, O::add, F::one, F::inv_src_alpha, O::add, 15};
    // The result is destination times source colour, and alpha factors zero and one leave the
    // destination alpha as it was.
    const TargetBlend multiply{true, F::zero, F::src_color, O::add, F::zero, F::one, O::add, 15};
    // The source is scaled by one minus the destination before it is added, so the sum cannot pass
    // one for inputs within 0 to 1: 0.5 over 0.5 gives 0.5 x 0.5 + 0.5 = 0.75.
    const TargetBlend screen{true, F::inv_dest_color, F::one, O::add, F::zero, F::one, O::add, 15};
    // Direct3D ignores the blend factors for the max operation. They are still listed because the
    // descriptions are compared field by field.
    const TargetBlend max{true, F::one, F::one, O::max, F::one, F::one, O::max, 15};
    const TargetBlend shimmer{true, F::src_alpha, F::one, O::add, F::zero, F::one, O::add, 15};
    const std::vector<gpu::Format> rgba8{tf::rgba8}, rgba16{tf::rgba16f}, bloom{tf::r11g11b10f};
    const std::vector<gpu::Format> water{tf::rgba16f, tf::rgba16f, tf::rg16f};
    // Numbers 1, 2, 10 and 14 follow the renderer's sample count; the rest stay at one sample
    // whatever it is. The four water rows are two pairs: 1010 and 1011 test depth only, 1022 and
    // 1023 also write it, and within each pair only the culling differs.
    const std::vector<SpecialCase> cases = {
        {0, "VSPost", "PSDeliver", {tf::rgba8, tf::rg16f}, tf::d32, true, true, always, off, 1, Cull::none},
        {1, "VSPost", "PSSmoke", rgba8, none, false, false, always, off, 4, Cull::none},
        {2, "VS", "PSAccum", rgba16, tf::d32, true, false, ge, add, 4, Cull::none},
        {3, "VS", "PS", rgba8, tf::d32, true, true, ge, over, 1, Cull::none},
        {4, "VSPost", "PSDown", rgba8, none, false, false, always, off, 1, Cull::none},
        {5, "VSPost", "PSDownDepth", {}, tf::d32, true, true, always, off, 1, Cull::none},
        {6, "VS", "PS", rgba8, tf::d32, true, false, ge, off, 1, Cull::none},
        {7, "VS", "PS", rgba8, tf::d32, false, false, always, off, 1, Cull::none},
        {8, "VSPost", "PSRatio", rgba16, none, false, false, always, off, 1, Cull::none},
        {9, "VSPost", "PSSmooth", rgba16, none, false, false, always, off, 1, Cull::none},
        {10, "VSPost", "PSApply", rgba8, none, false, false, always, multiply, 4, Cull::none},
        {11, "VSPost", "PSBloomDown", bloom, none, false, false, always, off, 1, Cull::none},
        {12, "VSPost", "PSBloomBlurH", bloom, none, false, false, always, off, 1, Cull::none},
        {13, "VSPost", "PSBloomBlurV", bloom, none, false, false, always, off, 1, Cull::none},
        {14, "VSPost", "PSBloomAdd", rgba8, none, false, false, always, screen, 4, Cull::none},
        {1000, "VS", "PSMask", {tf::r8}, tf::d32, true, false, ge, max, 1, Cull::none},
        {1021, "VS", "PSMask", {tf::r8}, none, false, false, always, max, 1, Cull::none},
        {1010, "VS", "PSWater", water, tf::d32, true, false, ge, off, 1, Cull::back},
        {1011, "VS", "PSWater", water, tf::d32, true, false, ge, off, 1, Cull::none},
        {1022, "VS", "PSWater", water, tf::d32, true, true, ge, off, 1, Cull::back},
        {1023, "VS", "PSWater", water, tf::d32, true, true, ge, off, 1, Cull::none},
        {1012, "VSPost", "PSWaterResolve", rgba8, none, false, false, always, off, 1, Cull::none},
        {1013, "VSPost", "PSSoftDepth", {tf::r32f}, none, false, false, always, off, 1, Cull::none},
        {1020, "VSPost", "PSLoRefresh", rgba8, none, false, false, always, off, 1, Cull::none},
        {1024, "VS", "PS", rgba8, tf::d32, false, false, always, shimmer, 1, Cull::none},
    };
    // Collects the numbers that have a row, to be compared with kSpecialPipelines after the loop.
    // A pipeline added to that list without a row here makes the test fail.
    std::set<std::uint32_t> covered;
    for (const SpecialCase& c : cases) {
        const ScenePipelineDesc d = special_pipeline_desc(SpecialPipeline(c.number), s, 4);
        covered.insert(c.number);
        // Fatal, because the next line dereferences the vertex shader.
        ASSERT_NE(d.vs, nullptr) << c.number;
        EXPECT_EQ(d.vs->entry, c.vs) << c.number;
        // Pipelines with "VS" read scene vertices. Those with "VSPost" take no vertex layout, as
        // the delivery pipeline shows on the layer side.
        EXPECT_EQ(d.scene_vertices, std::string(c.vs) == "VS") << c.number;
        EXPECT_EQ(ps_of(d), c.ps) << c.number;
        EXPECT_EQ(d.targets, c.targets) << c.number;
        EXPECT_EQ(d.depth_format, c.depth) << c.number;
        EXPECT_EQ(d.depth.test, c.test) << c.number;
        EXPECT_EQ(d.depth.write, c.write) << c.number;
        // With the test off the comparison has no effect on drawing, so its value is left
        // unchecked.
        if (c.test) {
            EXPECT_EQ(d.depth.func, c.func) << c.number;
        }
        EXPECT_EQ(d.blend[0], c.blend) << c.number;
        // Holds even for pipelines with a single target or none, where the second blend entry is
        // not used.
        EXPECT_EQ(d.blend[1].write_mask, gpu::write_mask::all) << c.number;
        EXPECT_EQ(d.samples, c.samples) << c.number;
        // The multisample flag is separate from the sample count: 1, 10 and 14 also have four
        // samples here, but only 2 sets the flag.
        EXPECT_EQ(d.multisample, c.number == 2) << c.number;
        EXPECT_EQ(d.cull, c.cull) << c.number;
        EXPECT_TRUE(d.front_counter_clockwise && d.depth_clip && d.independent_blend) << c.number;
        // The particle geometry stage belongs to accumulation and to the depth-tested mask. Number
        // 1021, the mask without depth, has none although it uses the same shaders otherwise.
        EXPECT_EQ(d.gs != nullptr, c.number == 2 || c.number == 1000) << c.number;
    }
    std::set<std::uint32_t> all;
    for (const SpecialPipeline p : kSpecialPipelines) all.insert(number(p));
    EXPECT_EQ(covered, all);
    // A number that is not in the list throws, and the message contains the number, instead of
    // returning an empty description.
    EXPECT_EQ(qel::test::error_of<std::invalid_argument>([&] { special_pipeline_desc(SpecialPipeline(15), s, 1); }),
              "special pipeline 15 does not exist");
}

TEST(SpecialPipeline, CreationOrderFollowsTheFeatures) {
    using V = std::vector<std::uint32_t>;
    // Wraps the function of the same name to return plain numbers, which compare and print easily.
    // The qualified name inside is needed because the lambda's own name hides the function.
    const auto special_pipeline_order = [](const SpecialPipelineSwitches& s) {
        V numbers;
        for (const SpecialPipeline p : qel::scene_render::special_pipeline_order(s)) numbers.push_back(number(p));
        return numbers;
    };
    // With no features on, the base pipelines remain. Each feature inserts its numbers at a fixed
    // place instead of appending them, apart from 11-14, which end the list.
    EXPECT_EQ(special_pipeline_order({}), (V{0, 1, 2, 1000, 3, 1024, 4, 5, 6, 7, 1020, 8, 9, 10}));
    EXPECT_EQ(special_pipeline_order({true, true, true, true}),
              (V{0, 1, 2, 1000, 1021, 1010, 1011, 1022, 1023, 1012, 1013, 3, 1024, 4, 5, 6, 7, 1020, 8, 9, 10, 11, 12,
                 13, 14}));
    // The third switch alone puts 1013 directly after 0, 1, 2 and 1000, at index 4. Using at()
    // makes a list that is too short throw instead of reading past its end.
    EXPECT_EQ(special_pipeline_order({false, false, true, false}).at(4), 1013u);
}

// The four-sample figures come from 8 extra requests for the (one, zero) pair: 40 + 8 = 48, and
// with both the passes and the particle switch 48 x 4 = 192.
TEST(ScenePipeline, PrebuildCoversFivePairsEightDepthCombinationsAndThePasses) {
    struct Case {
        bool rt, gs;
        std::uint32_t samples;
        std::size_t count;
    };
    // 5 pairs x 2 depth tests x 4 (write, cull), times the passes and the
    // particle switch; (one, zero) twice on a multisampled renderer.
    for (const Case& c : {Case{false, false, 1, 40}, Case{true, false, 1, 80}, Case{true, true, 1, 160},
                          Case{false, false, 4, 48}, Case{true, true, 4, 192}}) {
        const auto requests = prebuild_requests(c.rt, c.gs, c.samples);
        EXPECT_EQ(requests.size(), c.count) << c.rt << c.gs << c.samples;
        std::set<std::uint32_t> keys;
        for (const PrebuildRequest& r : requests) {
            DrawModes m;
            m.gbuffer_pass = r.gbuffer_pass;
            // The key is built with the same sample count as the requests. As many distinct keys
            // as requests means that no pipeline is asked for twice.
            keys.insert(pipeline_key(r.state, r.switches, m, {false, true, c.samples}).bits);
            // These values do not enter the key, so one neutral setting stands for all draws that
            // share the blend and depth state.
            EXPECT_EQ(r.state.combine, 0u);
            EXPECT_EQ(r.state.fog, 1);
            EXPECT_FLOAT_EQ(r.state.c0[0], 1.0f);
            // Coverage from alpha is requested only for the opaque pair, which is what makes up
            // the additional multisampled requests.
            if (r.switches.alpha_to_coverage) {
                EXPECT_TRUE(r.state.blend_src == 4 && r.state.blend_dst == 0);
            }
        }
        EXPECT_EQ(keys.size(), c.count) << "each request is its own pipeline";
    }
    // Fixes the beginning of the order: the first two requests are the two passes of the
    // source-alpha blend, and the third moves on to another depth write and culling combination.
    const auto first = prebuild_requests(true, false, 1);
    EXPECT_EQ(first[0].state.blend_src, glide_blend::src_alpha);
    EXPECT_FALSE(first[0].gbuffer_pass);
    EXPECT_TRUE(first[1].gbuffer_pass);
    EXPECT_EQ(first[2].state.depth_write, 0);
    EXPECT_TRUE(first[2].switches.cull_back);
}

TEST(ScenePipelineCache, CreatesOncePerKeyAndStoresNothingOnFailure) {
    ScenePipelineCache cache;
    int made = 0;
    // The id counts the calls, so a returned id shows whether the cache made a new pipeline or
    // gave back a stored one.
    auto make = [&] { return gpu::Pipeline{static_cast<std::uint32_t>(++made)}; };
    EXPECT_EQ(cache.get(PipelineKey{0x351}, make).id, 1u);
    // The same key again returns id 1; had the maker been called, the id would be 2.
    EXPECT_EQ(cache.get(PipelineKey{0x351}, make).id, 1u);
    EXPECT_EQ(cache.get(PipelineKey{0x300}, make).id, 2u);
    EXPECT_EQ(cache.size(), 2u);
    // The cache passes the failure on with "scene pipeline: " in front of the maker's text.
    EXPECT_EQ(qel::test::error_of([&] { cache.get(PipelineKey{7}, []() -> gpu::Pipeline { throw std::invalid_argument("no code"); }); }),
              "scene pipeline: no code");
    EXPECT_EQ(cache.size(), 2u);
    // The failed key was not remembered, so a later request tries again. The counting maker has
    // run twice before, hence id 3.
    EXPECT_EQ(cache.get(PipelineKey{7}, make).id, 3u);
}

// Every special pipeline and the scene pipelines of every draw mode map
// onto the layer and are created, with one and with four samples.
TEST(SpecialPipeline, EveryPipelineMapsOntoTheLayerAndIsCreated) {
    const SceneShaderSet s = named_set(true);
    for (const std::uint32_t samples : {1u, 4u}) {
        // A new device and root signature for each sample count keep the two rounds independent.
        gpu::RecordingDevice device;
        const gpu::RootSignature root = device.create_root_signature(scene_root_signature());
        for (const test::PipelineCase& c : test::every_pipeline(s, samples)) {
            const LayerPipeline p = to_layer_pipeline(c.desc, root);
            // Must come before the dereference below: a description the layer cannot express comes
            // back without desc, and missing names the reason.
            ASSERT_TRUE(p.desc) << c.what << " lacks " << p.missing;
            EXPECT_TRUE(device.create_pipeline(*p.desc)) << c.what;
        }
    }
}

// What the layer is asked for: targets with their blends and masks, depth
// only, the added stages with patches, culling, samples, coverage.
TEST(SpecialPipeline, TheLayerDescriptionCarriesEveryFeature) {
    gpu::RecordingDevice device;
    const gpu::RootSignature root = device.create_root_signature(scene_root_signature());
    // A changeable copy, because this test adds the domain shader that named_set leaves out. With
    // both hs and ds present the displacement case below really gets its patch stages.
    SceneShaderSet s = named_set(true);
    s.particle_gs = {"GSParticle", "gs_5_0", {1}};
    s.hs = {"HS", "hs_5_0", {1}};
    s.ds = {"DS", "ds_5_0", {1}};
    // Maps a description and reports a failure without stopping, since a fatal gtest assertion
    // cannot be used in a lambda that returns a value. The empty description returned instead lets
    // the later checks fail normally.
    auto layer = [&](const ScenePipelineDesc& d) {
        LayerPipeline p = to_layer_pipeline(d, root);
        EXPECT_TRUE(p.desc) << d.name << " lacks " << p.missing;
        return p.desc.value_or(gpu::PipelineDesc{});
    };
    using gpu::BlendFactor;
    using gpu::Format;

    const gpu::PipelineDesc deliver = layer(special_pipeline_desc(SpecialPipeline::deliver, s, 4));
    EXPECT_EQ(gpu::colour_formats(deliver), (std::vector<Format>{Format::r8g8b8a8_unorm, Format::r16g16_float}));
    EXPECT_EQ(deliver.samples, 1u) << "delivery draws into the caller's single-sampled targets";
    EXPECT_EQ(deliver.depth, Format::d32_float);
    // Nothing is read from a vertex buffer, in contrast to the accumulation pipeline below with
    // its five elements and scene stride.
    EXPECT_TRUE(deliver.layout.empty());

    const gpu::PipelineDesc accum = layer(special_pipeline_desc(SpecialPipeline::accumulation, s, 4));
    EXPECT_EQ(accum.gs.entry, "GSParticle");
    EXPECT_EQ(accum.samples, 4u);
    EXPECT_EQ(accum.vertex_stride, kSceneVertexStride);
    // Fatal, so that indexing the fifth element on the next line stays in range.
    ASSERT_EQ(accum.layout.size(), 5u);
    EXPECT_EQ(accum.layout[4].format, Format::r32_float);
    EXPECT_TRUE(accum.blend.enable);
    EXPECT_EQ(accum.blend.dst, BlendFactor::one);

    const gpu::PipelineDesc depth_only = layer(special_pipeline_desc(SpecialPipeline::smoke_down_depth, s, 1));
    // No colour target at all must survive the mapping; the pipeline exists for its depth writes.
    EXPECT_TRUE(gpu::colour_formats(depth_only).empty());
    EXPECT_TRUE(depth_only.depth_state.write);

    const gpu::PipelineDesc multiply = layer(special_pipeline_desc(SpecialPipeline::smoke_apply, s, 2));
    EXPECT_EQ(multiply.blend.src, BlendFactor::zero);
    EXPECT_EQ(multiply.blend.dst, BlendFactor::src_color);
    EXPECT_EQ(multiply.blend.dst_alpha, BlendFactor::one);
    // Two samples rather than four shows that the count is taken from the argument.
    EXPECT_EQ(multiply.samples, 2u);

    EXPECT_EQ(layer(special_pipeline_desc(SpecialPipeline::bloom_down, s, 1)).target, Format::r11g11b10_float);
    EXPECT_EQ(layer(special_pipeline_desc(SpecialPipeline::bloom_add, s, 1)).blend.src, BlendFactor::inv_dest_color);
    const gpu::PipelineDesc mask = layer(special_pipeline_desc(SpecialPipeline::mask, s, 1));
    EXPECT_EQ(mask.target, Format::r8_unorm);
    EXPECT_EQ(mask.blend.op, gpu::BlendOp::max);
    EXPECT_EQ(mask.blend.op_alpha, gpu::BlendOp::max);

    const gpu::PipelineDesc water = layer(special_pipeline_desc(SpecialPipeline::water, s, 1));
    EXPECT_EQ(gpu::colour_formats(water), (std::vector<Format>{Format::r16g16b16a16_float, Format::r16g16b16a16_float,
                                                               Format::r16g16_float}));
    EXPECT_EQ(water.cull, gpu::CullMode::back);
    EXPECT_TRUE(water.front_counter_clockwise);
    EXPECT_EQ(layer(special_pipeline_desc(SpecialPipeline::water_two_sided, s, 1)).cull, gpu::CullMode::none);
    EXPECT_EQ(layer(special_pipeline_desc(SpecialPipeline::soft_depth, s, 1)).target, Format::r32_float);

    // G-buffer glow card: five targets, motion unwritten, the three
    // G-buffer targets blended RGB only, no depth write.
    DrawModes glow;
    glow.gbuffer_pass = 1;
    glow.glow_card = 1;
    const gpu::PipelineDesc g = layer(scene_pipeline_desc(test::draw_state(1, 5), {}, glow, {false, true, 4}, s));
    // The layer keeps the first target apart, so more_targets[n] corresponds to blend[n + 1] of
    // the scene description. Index 0 here is motion and indices 1-3 are the G-buffer targets.
    ASSERT_EQ(g.more_targets.size(), 4u);
    EXPECT_EQ(g.ps.entry, "PSRT");
    EXPECT_EQ(g.write_mask, 7u);
    // Colour takes source factor one while the G-buffer targets below take source alpha, so both
    // blends must be carried separately per target.
    EXPECT_EQ(g.blend.src, BlendFactor::one);
    EXPECT_EQ(g.blend.dst, BlendFactor::inv_src_alpha);
    EXPECT_EQ(g.more_targets[0].write_mask, 0u);
    for (int t = 1; t < 4; ++t) {
        EXPECT_TRUE(g.more_targets[t].blend.enable) << t;
        EXPECT_EQ(g.more_targets[t].blend.src, BlendFactor::src_alpha) << t;
        EXPECT_EQ(g.more_targets[t].write_mask, 7u) << t;
    }
    EXPECT_FALSE(g.depth_state.write);
    EXPECT_EQ(g.samples, 4u);

    DrawModes tess;
    tess.tess_mode = 1;
    // One draw gathers patches, coverage and culling. Codes (4, 0) are opaque, so blending has to
    // come out disabled.
    const gpu::PipelineDesc t = layer(scene_pipeline_desc(test::draw_state(4, 0), {true, true, false}, tess, {}, s));
    EXPECT_EQ(t.hs.entry, "HS");
    EXPECT_EQ(t.ds.entry, "DS");
    EXPECT_EQ(t.topology, gpu::Topology::patch_list);
    // Three control points, one for each corner of a triangle.
    EXPECT_EQ(t.patch_control_points, 3u);
    EXPECT_TRUE(t.alpha_to_coverage);
    EXPECT_EQ(t.cull, gpu::CullMode::back);
    EXPECT_FALSE(t.blend.enable);
    // Outside the G-buffer pass motion is the only target besides colour, and it is written
    // because this draw is neither an overlay nor a glow card.
    EXPECT_EQ(t.more_targets.size(), 1u);
    EXPECT_EQ(t.more_targets[0].write_mask, gpu::write_mask::all);

    // A factor the layer has no form for is named.
    ScenePipelineDesc odd = special_pipeline_desc(SpecialPipeline::smoke_down, s, 1);
    // Starts from a pipeline that maps without trouble and changes only its blend, so the reported
    // factor can be the only reason for refusal.
    odd.blend[0].enable = true;
    odd.blend[0].dst = Factor::inv_dest_alpha;
    EXPECT_EQ(to_layer_pipeline(odd, root).missing, "blend factor INV_DEST_ALPHA");
}

}  // namespace
}  // namespace qel::scene_render

namespace qel::scene_render {
namespace {

// Goes through ScenePipelines as a renderer would, with key, cache and description working
// together, and counts the creator's calls to see what was really made.
TEST(ScenePipelines, PsoCreatesOncePerKeyUnderTheRequestsDrawModes) {
    const SceneShaderSet s = named_set(true);
    std::vector<ScenePipelineDesc> made;
    // The creator records each description and returns the running count as id. It holds made by
    // reference, so the vector is declared first and outlives the pipelines object.
    ScenePipelines pipelines(s, {false, true, 1}, [&](const ScenePipelineDesc& d) {
        made.push_back(d);
        return gpu::Pipeline{static_cast<std::uint32_t>(made.size())};
    });
    DrawStateA a = blend(1, 5), b = a;
    // Colour and combine word differ from a, but neither is in the key, so both states must share
    // pipeline 1.
    b.c0[1] = 0.25f;
    b.combine = 0x4482435;
    EXPECT_EQ(pipelines.pso(a, false, false, false).id, 1u);
    EXPECT_EQ(pipelines.pso(b, false, false, false).id, 1u);
    DrawModes gbuffer;
    gbuffer.gbuffer_pass = 1;
    EXPECT_EQ(pipelines.pso(a, false, false, false, gbuffer).id, 2u);
    EXPECT_EQ(made.back().ps->entry, "PSRT");
    // Changing a single switch under the same draw modes is enough for a third pipeline.
    EXPECT_EQ(pipelines.pso(a, false, true, false, gbuffer).id, 3u);
    EXPECT_EQ(pipelines.pso(a, false, false, false).id, 1u) << "the modes were the request's alone";
    EXPECT_EQ(pipelines.pipeline_states(), 3u);

    // 160 pre-built pipelines (with the particle stage); the three above are
    // among them and are not made again.
    pipelines.prebuild(true);
    EXPECT_EQ(pipelines.pipeline_states(), 160u);
    // Checked beside the number of states because that alone would not reveal a pipeline made
    // twice under one key: 5 pairs x 8 depth and cull combinations x 2 passes x 2 particle
    // settings = 160 calls, including the three earlier ones.
    EXPECT_EQ(made.size(), 160u);
    // Pre-building varies the pass but no other draw mode, so the fluid, slime and early variants
    // in the set are left to be created on demand.
    for (const ScenePipelineDesc& d : made)
        EXPECT_TRUE(d.ps->entry == "PS" || d.ps->entry == "PSRT") << d.ps->entry;
}

TEST(ScenePipelines, LayerCreatorMakesThePipelinesAndNamesWhatFailed) {
    gpu::RecordingDevice device;
    const gpu::RootSignature root = device.create_root_signature(scene_root_signature());
    const SceneShaderSet s = named_set(false);
    // Uses the real layer creator, so the descriptions pass through to_layer_pipeline and reach
    // the recording device.
    ScenePipelines pipelines(s, {false, true, 1}, layer_creator(device, root));
    EXPECT_TRUE(pipelines.make_special(SpecialPipeline::deliver));
    EXPECT_TRUE(pipelines.pso(blend(1, 5), false, false, false));
    // The special pipeline made above is not counted; the number covers the keyed scene pipelines.
    EXPECT_EQ(pipelines.pipeline_states(), 1u);
    // The device refuses by pipeline name, which also shows that the number reaches the layer as
    // part of that name.
    device.refuse_named("special pipeline 4");
    EXPECT_EQ(qel::test::error_of([&] { pipelines.make_special(SpecialPipeline::smoke_down); }),
              "special pipeline 4: create_pipeline: out of memory (refused)");
    device.refuse_named("scene pipeline");
    // Needs blend codes not requested before. A repeat of blend(1, 5) would come from the cache
    // and never reach the refusing device.
    EXPECT_EQ(qel::test::error_of([&] { pipelines.pso(blend(4, 0), false, false, false); }),
              "scene pipeline: create_pipeline: out of memory (refused)");
    // The refused pipeline left no entry behind, and the one created earlier is still there.
    EXPECT_EQ(pipelines.pipeline_states(), 1u);
}

}  // namespace
}  // namespace qel::scene_render
