// The distortion layer's instances on synthetic frames: the option switch,
// the ring cap and the 1.5-unit spacing by key, ring lives by weight, haze
// of steady fire shots and finisher bursts under their recipe values, the
// shimmer of an invisible hero held through a short gap, sizes below the
// pixel limits, and the recorded binds and draw; the shaders compile for
// one and four samples.
#include <gtest/gtest.h>

#include <memory>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/renderer/effects/special_fx/frame/element.h"
#include "runtime/renderer/effects/special_fx/layers/core/upload_ring.h"
#include "runtime/renderer/effects/special_fx/layers/distortion/distortion_layer.h"
#include "tests/renderer/effects/special_fx/layers/game_view.h"

namespace qel::spfx {
namespace {

// A 1024 x 768 picture; the pixel sizes expected further down are worked out from this 768 height.
SpfxView view() { return test::game_view(1024, 768); }

// Builds a synthetic frame by hand. With unit = 2, every distance the layer states in units
// doubles in world space: the 1.5-unit ring spacing is 3 world units here.
struct Frame {
    std::unique_ptr<SpfxFrame> f = std::make_unique<SpfxFrame>();
    Frame() { f->unit = 2.0f, f->dt = 1.0f / 60.0f; }
    // Appends one emitter at view depth 10 and returns it in place, so a test can go on to set its
    // recipe. The id is the count after the increment, hence 1, 2, 3 and distinct within a frame.
    // pos and view_pos are both filled because nothing here derives one from the other.
    SpfxEmitter& add(std::uint8_t w, Category cat, Element el, float x, float age = 0.0f) {
        SpfxEmitter& e = f->emitters[f->count++];
        e = SpfxEmitter{};
        e.id = f->count;
        e.weight = w;
        e.category = std::uint8_t(cat);
        e.element = std::uint8_t(el);
        e.pos[0] = x;
        e.view_pos[0] = x;
        e.view_pos[2] = 10.0f;
        e.age = age;
        e.radius = 1.0f;
        return e;
    }
};

// Counts the instances of one kind, which the layer stores as a float in a[3]: 0 is a ring, 1 a
// haze, 2 a hero's shimmer. Small whole numbers are exact in a float, so == is enough.
std::uint32_t kinds(const SpfxDistortionLayer& l, int kind) {
    std::uint32_t n = 0;
    for (std::uint32_t i = 0; i < l.count(); ++i) n += l.instances()[i].a[3] == float(kind) ? 1 : 0;
    return n;
}

TEST(DistortionLayer, RingsFollowTheCapSpacingAndLifeOfTheirWeight) {
    struct Case {
        const char* what;
        std::uint8_t w1, w2;
        float x2, age1, age2;
        std::uint32_t rings;
    };
    // x2 is in world units: 20 is 10 units apart, while 2 is only 1 unit and falls inside the
    // spacing. The ages sit on the end of each life: at 10/60 s a W4 ring is already gone, at
    // 9.5/60 s it still counts, so that row expects 1.
    const Case cases[] = {
        {"two heavies far apart", 3, 3, 20.0f, 0.0f, 0.0f, 2},
        {"closer than 1.5 units: one", 3, 4, 2.0f, 0.0f, 0.0f, 1},
        {"W2 at 4/60 s: none", 2, 2, 20.0f, 4.0f / 60, 4.0f / 60, 0},
        {"W4 until 10/60 s", 4, 4, 20.0f, 9.5f / 60, 10.0f / 60, 1},
        {"W1 never", 1, 1, 20.0f, 0.0f, 0.0f, 0},
    };
    // Each row gets its own layer, so nothing held from an earlier prepare can affect the count.
    for (const auto& c : cases) {
        SpfxDistortionLayer layer;
        Frame fr;
        fr.add(c.w1, Category::impact, Element::earth, 0.0f, c.age1);
        fr.add(c.w2, Category::impact, Element::earth, c.x2, c.age2);
        layer.prepare(*fr.f, view());
        EXPECT_EQ(kinds(layer, 0), c.rings) << c.what;
    }
    // The larger key wins the spacing: the W4 one of the close pair.
    SpfxDistortionLayer layer;
    // The W4 emitter is added second, so keeping whichever came first would fail the radius check
    // below.
    Frame fr;
    fr.add(3, Category::impact, Element::earth, 0.0f);
    fr.add(4, Category::impact, Element::earth, 2.0f);
    layer.prepare(*fr.f, view());
    ASSERT_EQ(kinds(layer, 0), 1u);
    EXPECT_NEAR(layer.instances()[0].b[3], 4.5f * 2.0f, 1e-5);  // the W4 radius
}

TEST(DistortionLayer, ThreeFinishersGiveTwoRingsAndThreeHazes) {
    SpfxDistortionLayer layer;
    Frame fr;
    // The sources stand at x = -10, 0 and 10, 5 units apart, so spacing drops none of them and the
    // missing third ring is due to the cap alone.
    for (int i = 0; i < 3; ++i) fr.add(4, Category::magic, Element::fire, float(i) * 10.0f - 10.0f, 0.05f);
    layer.prepare(*fr.f, view());
    EXPECT_EQ(kinds(layer, 0), 2u);
    EXPECT_EQ(kinds(layer, 1), 3u);
    // Rings come before hazes in the instance array, so after two rings index 2 is the first haze.
    // Its expected strength is 0.5 x 0.7 = 0.35, where 0.3 is 0.05 s as a share of 10/60 s.
    const DistortionInstance& h = layer.instances()[2];
    EXPECT_NEAR(h.b[1], 0.0045f * 768, 1e-4);
    EXPECT_NEAR(h.c[2], 1.0f * 0.5f * 1.0f * (1.0f - 0.3f), 1e-5);  // intensity 0, scale 1, age 0.05
}

TEST(DistortionLayer, RecipesGateRingsAndHaze) {
    // The emitters keep pointers to these recipes, so both must outlive the prepare call. The haze
    // value of 5 is there to show that a steady shot ignores it and follows ring instead.
    SpfxRecipe no_ring;
    no_ring.ring = 0.0f;
    no_ring.haze = 5.0f;
    SpfxRecipe no_bit;
    no_bit.layers = kAllLayers & ~kLayerDistortion;
    SpfxDistortionLayer layer;
    Frame fr;
    fr.add(2, Category::shot, Element::fire, 0.0f, 1.0f).recipe = &no_ring;  // steady haze takes ring: none
    fr.add(4, Category::magic, Element::fire, 20.0f, 0.0f).recipe = &no_bit;
    layer.prepare(*fr.f, view());
    EXPECT_EQ(layer.count(), 0u);
    // The control: the same steady shot without a recipe does give a haze, so the zero above comes
    // from the recipes.
    Frame plain;
    plain.add(2, Category::shot, Element::fire, 0.0f, 1.0f);  // a steady fire shot
    layer.prepare(*plain.f, view());
    EXPECT_EQ(kinds(layer, 1), 1u);
}

TEST(DistortionLayer, OptionOffSmallAndHiddenSourcesGiveNothing) {
    SpfxDistortionLayer layer;
    Frame fr;
    fr.add(4, Category::magic, Element::fire, 0.0f);
    fr.f->distortion = 0;
    layer.prepare(*fr.f, view());
    EXPECT_EQ(layer.count(), 0u);
    // The option goes back on first, so the zeros that follow come from the view or the depth and
    // not from the switch.
    fr.f->distortion = 1;
    SpfxView v = view();
    v.height = 0;
    layer.prepare(*fr.f, v);
    EXPECT_EQ(layer.count(), 0u);
    fr.f->emitters[0].view_pos[2] = 0.5f;  // in front of the near plane
    layer.prepare(*fr.f, view());
    EXPECT_EQ(layer.count(), 0u);
    fr.f->emitters[0].view_pos[2] = 2000.0f;  // far: ring 9 x 384 / 2000 x 2 < 4 px... and haze < 6 px
    layer.prepare(*fr.f, view());
    EXPECT_EQ(layer.count(), 0u);
}

TEST(DistortionLayer, AnInvisibleHeroShimmersThroughAShortGap) {
    SpfxDistortionLayer layer;
    Frame fr;
    SpfxHero& h = fr.f->heroes[1];
    h.active = 1;
    h.weapon = 4;
    h.centre[2] = 10.0f;
    h.height = 3.0f;
    fr.f->time = 1.0f;
    layer.prepare(*fr.f, view());
    ASSERT_EQ(kinds(layer, 2), 1u);
    EXPECT_NEAR(layer.instances()[0].c[1], 3.1f, 1e-6);
    EXPECT_NEAR(layer.instances()[0].b[3], 0.6f * 3.0f, 1e-6);
    // The layer now has to rely on what it remembers from time 1.0: 0.15 s later the shimmer is
    // still there, 0.25 s later it has ended.
    fr.f->heroes[1] = SpfxHero{};  // dropped from the capture
    fr.f->time = 1.15f;
    layer.prepare(*fr.f, view());
    EXPECT_EQ(kinds(layer, 2), 1u);
    fr.f->time = 1.25f;
    layer.prepare(*fr.f, view());
    EXPECT_EQ(kinds(layer, 2), 0u);
}

// Stands in for the renderer's scene copy and returns the heap slot where the test writes the
// copy's descriptor.
std::uint32_t copy_slot(void*) { return 9; }

TEST(DistortionLayer, RecordsOneInstancedDrawOverTheSceneCopy) {
    gpu::RecordingDevice device;
    SpfxDistortionLayer layer;
    SpfxInitContext ic;
    ic.device = &device;
    ic.samples = 4;
    ASSERT_TRUE(layer.init(ic));
    Frame fr;
    fr.add(4, Category::magic, Element::fire, 0.0f);
    const SpfxView v = view();
    layer.prepare(*fr.f, v);
    ASSERT_EQ(layer.count(), 2u);  // a ring and a haze

    // Colour and depth have four samples to match ic.samples; the scene copy has one.
    auto colour = device.create_texture({1024, 768, gpu::Format::r8g8b8a8_unorm, true, gpu::state::render_target, "c", 4});
    auto rtv = device.create_descriptor_heap(gpu::DescriptorKind::render_target, 1);
    device.write_descriptor(rtv, 0, colour);
    auto heap = device.create_descriptor_heap(gpu::DescriptorKind::shader_resource, 16);
    device.write_descriptor(heap, 2, device.create_texture({1024, 768, gpu::Format::r32_float, true,
                                                            gpu::state::pixel_shader_resource, "d", 4}));
    device.write_descriptor(heap, 9, device.create_texture({1024, 768, gpu::Format::r8g8b8a8_unorm, false,
                                                            gpu::state::pixel_shader_resource, "copy"}));
    UploadRing ring(device);
    ring.begin(1);
    auto list = device.create_command_list();
    SpfxRecordContext ctx;
    ctx.list = list.get();
    ctx.stage = stage::overlay;
    // The same slot number goes to ring.begin, resolve and read_ms, so the time read back belongs
    // to this recording.
    ctx.slot = 1;
    ctx.target = {rtv, 0};
    ctx.heap = heap;
    ctx.depth_srv = 2;
    ctx.user = &ring;
    ctx.upload = UploadRing::callback;
    ctx.view = &v;
    layer.record(ctx);  // without copy_scene: only the timestamps
    ctx.copy_scene = copy_slot;
    layer.record(ctx);
    layer.resolve(*list, 1);
    list->close();
    device.execute(*list);
    const auto draws = device.executed_lines("draw");
    ASSERT_EQ(draws.size(), 1u);
    // Two timestamps for each of the two record calls, including the one that drew nothing.
    EXPECT_EQ(device.executed_lines("write_timestamp").size(), 4u);
    // Only the second record uploads: a 1024-byte block, then two instances of 48 bytes each.
    EXPECT_EQ(ring.cursor(), 1024u + 96u);
    EXPECT_GT(layer.read_ms(1), 0.0);
    EXPECT_EQ(layer.read_ms(1), layer.read_ms(1));  // read again until the next resolve
}

}  // namespace
}  // namespace qel::spfx
