// The decal layer: which emitters leave which mark (the element defaults,
// recipe names, the jester's star, "none"), the dedupe of nearby marks, the
// cap's forced fade, spawning once per emitter and the test re-burst, the
// GPU records of a synthetic frame, and the recorded binds and draw.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/renderer/effects/special_fx/frame/element.h"
#include "runtime/renderer/effects/special_fx/layers/core/upload_ring.h"
#include "runtime/renderer/effects/special_fx/layers/decal/decal_layer.h"

namespace qel::spfx {
namespace {

// One prepare call advances the layer by this step, so frame counts below convert to seconds as n
// / 60.
constexpr float kDt = 1.0f / 60.0f;

// A synthetic frame with a fixed time step. The unit of 2 is the factor 2 in the expected sizes
// further down.
struct Frame {
    std::unique_ptr<SpfxFrame> f = std::make_unique<SpfxFrame>();
    Frame() {
        f->dt = kDt;
        f->unit = 2.0f;
    }
    SpfxEmitter& add(std::uint64_t id, std::uint8_t weight, Category cat, Element el, float x = 0.0f) {
        SpfxEmitter& e = f->emitters[f->count++];
        // The slot is reset first, so values from an earlier use cannot leak into a new emitter.
        e = SpfxEmitter{};
        e.id = id;
        e.weight = weight;
        e.category = std::uint8_t(cat);
        e.element = std::uint8_t(el);
        e.pos[0] = x;
        e.pos[2] = 10.0f;
        e.radius = 1.0f;
        return e;
    }
};

SpfxRecipe recipe_named(const char* decal) {
    SpfxRecipe r;
    // Copies at most size - 1 characters, so the last byte keeps the value of a fresh recipe and a
    // longer name is cut.
    std::strncpy(r.decal, decal, sizeof r.decal - 1);
    return r;
}

TEST(DecalLayer, EachEmitterGetsTheMarkOfItsElementRecipeAndClass) {
    struct Case {
        const char* what;
        std::uint8_t weight;
        Category cat;
        Element el;
        std::int8_t cls;
        const char* decal;  // null: no recipe
        int cell;           // -1: no decal
    };
    // The rows also fix which rule wins. Weight 1 suppresses the mark even when a recipe names
    // one, a recipe name beats the element's default, and an unknown name falls back to that
    // default rather than to no mark. For fire the default also depends on the category: ring for
    // magic, hot scorch for turbo, plain scorch for a shot.
    const Case cases[] = {
        {"weight 1 never", 1, Category::magic, Element::fire, -1, "scorch", -1},
        {"fire magic W3: fire ring", 3, Category::magic, Element::fire, -1, nullptr, 12},
        {"fire turbo W3: hot scorch", 3, Category::turbo, Element::fire, -1, nullptr, 1},
        {"fire shot W2: scorch", 2, Category::shot, Element::fire, -1, nullptr, 0},
        {"electric magic W3", 3, Category::magic, Element::electric, -1, nullptr, 13},
        {"earth W2 cracks", 2, Category::impact, Element::earth, -1, nullptr, 5},
        {"venom impact W3", 3, Category::impact, Element::venom, -1, nullptr, 8},
        {"jester's ice: star", 3, Category::magic, Element::ice, 7, nullptr, 9},
        {"cartoon", 2, Category::impact, Element::cartoon, -1, nullptr, 9},
        {"recipe none", 4, Category::magic, Element::fire, -1, "none", -1},
        {"recipe frost", 3, Category::magic, Element::fire, -1, "frost", 2},
        {"unknown recipe name: default", 3, Category::turbo, Element::fire, -1, "lava_lake", 1},
        {"powerup never", 3, Category::powerup, Element::fire, -1, nullptr, -1},
        {"category none never", 3, Category::none, Element::fire, -1, nullptr, -1},
        {"blood never", 3, Category::impact, Element::blood, -1, nullptr, -1},
    };
    // Each case needs a new layer, because a layer remembers which emitters have spawned and the
    // id is 1 throughout.
    for (const auto& c : cases) {
        DecalLayer layer;
        Frame fr;
        // The emitter holds a pointer to this recipe, so it has to outlive the prepare call.
        SpfxRecipe r = c.decal ? recipe_named(c.decal) : SpfxRecipe{};
        SpfxEmitter& e = fr.add(1, c.weight, c.cat, c.el);
        e.cls = c.cls;
        if (c.decal) e.recipe = &r;
        layer.prepare(*fr.f, SpfxView{});
        if (c.cell < 0) {
            EXPECT_TRUE(layer.live().empty()) << c.what;
        } else {
            ASSERT_EQ(layer.live().size(), 1u) << c.what;
            EXPECT_EQ(layer.live()[0].cell, c.cell) << c.what;
        }
    }
    // Element none takes one of the two impact chips.
    DecalLayer layer;
    Frame fr;
    fr.add(5, 2, Category::impact, Element::none);
    layer.prepare(*fr.f, SpfxView{});
    ASSERT_EQ(layer.live().size(), 1u);
    EXPECT_TRUE(layer.live()[0].cell == 10 || layer.live()[0].cell == 11);
}

TEST(DecalLayer, OldEmittersFlaggedOnesAndRecipesWithoutDecalsMakeNone) {
    // The base emitter would leave the fire ring, as in the table above. Each variant changes one
    // thing, so each is shown to block the mark by itself: age, flag, layer mask or a decal size
    // of zero.
    for (int variant = 0; variant < 4; ++variant) {
        DecalLayer layer;
        Frame fr;
        SpfxRecipe r;
        SpfxEmitter& e = fr.add(1, 3, Category::magic, Element::fire);
        if (variant == 0) e.age = 0.36f;
        if (variant == 1) e.flags = kEmitterNoEstimate;
        if (variant == 2) r.layers = kAllLayers & ~kLayerDecals, e.recipe = &r;
        if (variant == 3) r.decal_size = 0.0f, e.recipe = &r;
        layer.prepare(*fr.f, SpfxView{});
        EXPECT_TRUE(layer.live().empty()) << variant;
    }
}

TEST(DecalLayer, SizeDepthAndLifeFollowTheWeight) {
    DecalLayer layer;
    Frame fr;
    fr.f->decal_factor = 0.5f;
    SpfxEmitter& e = fr.add(1, 4, Category::magic, Element::ice);
    e.scale = 2.0f;  // counts as 1
    e.pos[1] = 5.0f;
    e.radius = 3.0f;
    layer.prepare(*fr.f, SpfxView{});
    ASSERT_EQ(layer.live().size(), 1u);
    const auto& d = layer.live()[0];
    // The product is 2.25. If the scale of 2 were used as given, it would be 4.5.
    EXPECT_FLOAT_EQ(d.half, 3.0f * 0.75f * 1.0f * 2.0f * 1.0f * 0.5f);
    EXPECT_FLOAT_EQ(d.depth, 0.5f * 3.0f + 1.2f * 2.0f);
    // The mark's centre is sunk below the emitter by 0.6 units: 5 - 0.6 x 2 = 3.8.
    EXPECT_FLOAT_EQ(d.pos[1], 5.0f - 0.6f * 2.0f);
    EXPECT_FLOAT_EQ(d.life, 10.0f);
    EXPECT_FLOAT_EQ(d.strength, 1.0f);
    // The exact angle is left open; it just has to lie within one turn.
    EXPECT_GE(d.rotation, 0.0f);
    EXPECT_LT(d.rotation, 6.283f);
}

TEST(DecalLayer, NearbyMarksOfOneCellMergeAndEachEmitterSpawnsOnce) {
    DecalLayer layer;
    Frame fr;
    fr.add(1, 2, Category::shot, Element::fire, 0.0f);
    fr.add(2, 2, Category::shot, Element::fire, 0.5f);   // within 0.6 x half (half 1.5 x s)
    fr.add(3, 2, Category::shot, Element::fire, 20.0f);  // far away
    layer.prepare(*fr.f, SpfxView{});
    EXPECT_EQ(layer.live().size(), 2u);
    // The emitters' age stays 0 here, so the age limit cannot be what stops new marks. The layer
    // has to remember the ids, including that of the emitter whose mark was merged.
    for (int i = 0; i < 30; ++i) layer.prepare(*fr.f, SpfxView{});  // the same emitters again
    EXPECT_EQ(layer.live().size(), 2u);
}

TEST(DecalLayer, TheCapFadesTheOldestAndTheyAreGoneAfterFourTenths) {
    DecalLayer layer;
    layer.set_cap(32);
    Frame fr;
    // A spacing of 30 keeps the marks from merging, so all 40 exist and exceed the cap by 8.
    for (int i = 0; i < 40; ++i) fr.add(std::uint64_t(i + 1), 3, Category::magic, Element::fire, float(i) * 30.0f);
    layer.prepare(*fr.f, SpfxView{});
    ASSERT_EQ(layer.live().size(), 40u);
    // A negative fade means the mark is not being forced out. Marks are kept in order of birth, so
    // the 8 oldest come first. They stay in the list while fading, which is why it can be longer
    // than the cap.
    for (int i = 0; i < 40; ++i) EXPECT_EQ(layer.live()[std::size_t(i)].fade >= 0.0f, i < 8) << i;
    fr.f->count = 0;
    // 23 steps are 0.383 s. Two more make 0.417 s, clearly past the limit; a single one would land
    // on 0.4 s, where rounding could decide either way.
    for (int i = 0; i < 23; ++i) layer.prepare(*fr.f, SpfxView{});  // just under 0.4 s
    EXPECT_EQ(layer.live().size(), 40u);
    layer.prepare(*fr.f, SpfxView{});
    layer.prepare(*fr.f, SpfxView{});
    EXPECT_EQ(layer.live().size(), 32u);
}

TEST(DecalLayer, TheTestReburstSpawnsAFreshMarkEveryInterval) {
    DecalLayer layer;
    LayerEnv env;
    env.reburst = 2.0f;
    layer.set_env(env);
    Frame fr;
    SpfxEmitter& e = fr.add(1, 4, Category::magic, Element::fire);
    e.age = 5.0f;  // long-lived: the age limit is off while re-bursting
    int births = 0;
    std::size_t before = 0;
    // 300 steps are 5 s, room for bursts at 0, 2 and 4 s. The emitter never moves, so the new
    // marks must also not be merged into the older ones.
    for (int i = 0; i < 60 * 5; ++i) {
        layer.prepare(*fr.f, SpfxView{});
        const std::size_t now = layer.live().size();
        // A birth is seen as growth of the list, which works as long as no mark expires in the
        // same frame.
        births += now > before ? 1 : 0;
        before = now;
    }
    EXPECT_EQ(births, 3);  // at 0, 2 and 4 s
}

TEST(DecalLayer, GpuRecordsOfASyntheticFrame) {
    DecalLayer layer;
    Frame fr;
    SpfxEmitter& e = fr.add(1, 3, Category::magic, Element::arcane);  // glyph ring, cell 3
    e.pos[0] = 1.0f, e.pos[1] = 2.0f, e.pos[2] = 3.0f;
    SpfxView v;
    // The shift sits in the last column, so x becomes 1 + 10 = 11.
    v.view[0][3] = 10.0f;  // a shift of the view
    // Doubles y in view space: 2 x (2 - 1.2) = 1.6. The axes sent to the GPU must still have
    // length 1, which the checks on ay and upv confirm.
    v.view[1][1] = 2.0f;   // a world up that is not unit length
    v.width = 640, v.height = 480;
    layer.prepare(*fr.f, v);
    EXPECT_TRUE(layer.drawn().empty());  // opacity 0 at birth
    // With the emitter gone the mark lives on by itself, and the 12 steps bring its age to 0.2 s.
    fr.f->count = 0;
    for (int i = 0; i < 12; ++i) layer.prepare(*fr.f, v);  // 0.2 s
    ASSERT_EQ(layer.drawn().size(), 1u);
    const DecalGpu& g = layer.drawn()[0];
    const auto& d = layer.live()[0];
    const float age = 12 * kDt;
    EXPECT_NEAR(g.c[0], 11.0f, 1e-5);
    EXPECT_NEAR(g.c[1], 2.0f * (2.0f - 1.2f), 1e-5);
    EXPECT_NEAR(g.c[2], 3.0f, 1e-5);
    EXPECT_EQ(g.c[3], 3.0f);
    EXPECT_NEAR(g.ay[1], 1.0f, 1e-6);  // normalised
    EXPECT_FLOAT_EQ(g.ax[3], d.half);
    EXPECT_FLOAT_EQ(g.ay[3], d.depth);
    EXPECT_NEAR(g.col[3], 1.0f * d.strength, 1e-5);  // fully faded in after 0.12 s
    // At 0.6 radians a second the ring has turned by 0.12 since birth.
    EXPECT_NEAR(g.prm[1], d.rotation + 0.6f * age, 1e-4);  // the glyph ring turns
    EXPECT_FLOAT_EQ(g.prm[2], 0.35f);
    // The time constant is the larger of 0.2 and 1.08. After 0.2 s the exponential is about 0.831
    // and the whole value about 0.786; it decays towards 0.225, not to zero.
    EXPECT_NEAR(g.prm[0], (0.75f * std::exp(-age / std::max(0.2f, 0.18f * 6.0f)) + 0.25f) * 0.9f, 1e-4);
    EXPECT_EQ(layer.constants().scr[3], 1.0f);
    EXPECT_NEAR(layer.constants().tgt[2], 1.0f / 640, 1e-9);
    EXPECT_NEAR(layer.constants().upv[1], 1.0f, 1e-6);
}

Image white_cells() { return Image{8, 8, std::vector<std::uint8_t>(8 * 8 * 4, 255)}; }

TEST(DecalLayer, RecordBindsAndDrawsOneInstancePerDecal) {
    gpu::RecordingDevice device;
    DecalLayer layer;
    // The picture has to be set before init, which otherwise looks for decals.png on disk and
    // fails without it, as the last test shows.
    layer.set_picture(white_cells());
    SpfxInitContext ic;
    ic.device = &device;
    ASSERT_TRUE(layer.init(ic));
    Frame fr;
    fr.add(1, 3, Category::magic, Element::fire, 0.0f);
    fr.add(2, 3, Category::magic, Element::ice, 40.0f);
    SpfxView v;
    v.width = 64, v.height = 64;
    // The first call spawns the marks at opacity 0, where they are not drawn. The second moves
    // them one step on, so both appear in drawn().
    layer.prepare(*fr.f, v);
    layer.prepare(*fr.f, v);
    ASSERT_EQ(layer.drawn().size(), 2u);

    UploadRing ring(device);
    ring.begin(0);
    auto heap = device.create_descriptor_heap(gpu::DescriptorKind::shader_resource, 16248);
    auto depth = device.create_texture({64, 64, gpu::Format::r32_float, false, gpu::state::pixel_shader_resource, "depth"});
    device.write_descriptor(heap, 5, depth);
    auto list = device.create_command_list();
    auto rtv = device.create_descriptor_heap(gpu::DescriptorKind::render_target, 1);
    device.write_descriptor(
        rtv, 0, device.create_texture({64, 64, gpu::Format::r8g8b8a8_unorm, true, gpu::state::render_target, "colour"}));
    list->set_render_target(rtv, 0);  // as the renderer leaves it before the stage
    list->set_viewport({0, 0, 64, 64});
    list->set_scissor({0, 0, 64, 64});
    SpfxRecordContext ctx;
    ctx.list = list.get();
    ctx.device = &device;
    ctx.stage = stage::surface;
    ctx.heap = heap;
    ctx.depth_srv = 5;
    ctx.user = &ring;
    ctx.upload = UploadRing::callback;
    ctx.layer = 2;
    ctx.view = &v;
    layer.record(ctx);
    // 256 bytes of constants and two records of 112 bytes, 480 in all.
    EXPECT_EQ(ring.cursor(), 256u + 2 * 112);
    EXPECT_TRUE(bool(device.descriptor(heap, layer_descriptor(2, 0))));  // the atlas in the layer's slot 0
    ctx.stage = stage::effects;  // not its stage
    layer.record(ctx);
    ctx.stage = stage::surface;
    // At most 32 bytes remain after this, far less than the 480 the layer needs.
    ASSERT_NE(ring.allocate(kUploadRingBytes - 512, nullptr), nullptr);  // the rest of the ring
    layer.record(ctx);  // the decals no longer fit: nothing drawn
    list->close();
    device.execute(*list);
    std::vector<std::string> ops;
    for (const auto& c : device.executed()) ops.push_back(c.op);
    // The comparison is with the end of the list, so it also shows that the wrong-stage call and
    // the full-ring call recorded nothing after the one real draw, not even a timestamp.
    const std::vector<std::string> tail = {"write_timestamp", "set_root_signature", "set_descriptor_heap",
                                           "set_constant_buffer", "set_shader_resource", "set_table", "set_table",
                                           "set_pipeline", "draw", "write_timestamp"};
    // Guards the iterator arithmetic below, which would step before the start of a shorter list.
    ASSERT_GE(ops.size(), tail.size());
    EXPECT_EQ(std::vector<std::string>(ops.end() - std::ptrdiff_t(tail.size()), ops.end()), tail);
    const auto draws = device.executed_lines("draw");
    // Both decals share one draw as instances.
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_NE(draws[0].find("36"), std::string::npos) << draws[0];
    layer.shutdown();
    // The second call must cope with a layer that has already released its objects.
    layer.shutdown();
}

TEST(DecalLayer, AMissingPictureDropsTheLayerAndLeavesNoObjects) {
    gpu::RecordingDevice device;
    {
        // The layer lives in an inner scope so that it is destroyed before the objects are
        // counted; anything a failed init left behind would show up there.
        DecalLayer layer;
        SpfxInitContext ic;
        ic.device = &device;
        setenv("QEL_SPFX_ASSETS", "/nonexistent-spfx-assets", 1);
        EXPECT_FALSE(layer.init(ic));  // no decals.png anywhere near the test
    }
    EXPECT_EQ(device.live_objects(), 0u);
}

}  // namespace
}  // namespace qel::spfx
