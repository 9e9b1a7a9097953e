/*
 * Pins down the plain data and small pure functions that effect frames are built from.
 * Hand-computed inputs go through the pressure curve, the screen projection and the element
 * lookups, and freshly constructed records are compared with fixed defaults. The action set is
 * checked for its upper limit. The tests share no state and need no order, so a failure points at
 * one function or one default.
 */
#include "runtime/renderer/effects/special_fx/frame/frame_model.h"

#include <gtest/gtest.h>

#include "runtime/renderer/effects/special_fx/frame/element.h"

namespace qel::spfx {
namespace {

TEST(SpfxPressure, FactorsAcrossTheRange) {
    struct Case {
        float p, shadow, particle;
        std::uint8_t step;
        float decal;
    };
    // The factors give way in turn: shadow is gone at 0.25 while particle is still 1, particle is
    // down to 0.5 by 0.625, and decal drops in the last two rows.
    const Case cases[] = {
        {0.0f, 1.0f, 1.0f, 0, 1.0f},      {0.125f, 0.5f, 1.0f, 0, 1.0f},  {0.25f, 0.0f, 1.0f, 0, 1.0f},
        {0.375f, 0.0f, 0.75f, 0, 1.0f},   {0.625f, 0.0f, 0.5f, 1, 1.0f},  {0.875f, 0.0f, 0.5f, 1, 0.8f},
        {1.0f, 0.0f, 0.5f, 1, 0.6f},
    };
    for (const Case& c : cases) {
        const PressureFactors f = pressure_factors(c.p);
        EXPECT_NEAR(f.shadow, c.shadow, 1e-6f) << c.p;
        EXPECT_NEAR(f.particle, c.particle, 1e-6f) << c.p;
        EXPECT_EQ(f.distortion_step, c.step) << c.p;
        EXPECT_NEAR(f.decal, c.decal, 1e-6f) << c.p;
    }
}

TEST(SpfxProjection, CentreAndPixelRadius) {
    SpfxView v;
    v.proj_x = 256.0f;  // half the reference width at depth 1 spans the screen half
    v.proj_y = 192.0f;
    v.proj_off_x = 256.0f;
    v.proj_off_y = 192.0f;
    v.width = 1024;
    v.height = 768;
    const float centre[3] = {0.0f, 0.0f, 10.0f};
    const ScreenPoint s = project_to_screen(v, centre);
    EXPECT_NEAR(s.x, 512.0f, 1e-3f);
    EXPECT_NEAR(s.y, 384.0f, 1e-3f);
    // y / z is 1, so the point rises 192 reference units from the centre at 192 and lands on row
    // 0.
    const float up[3] = {0.0f, 10.0f, 10.0f};
    EXPECT_NEAR(project_to_screen(v, up).y, 0.0f, 1e-3f);  // view y up is screen top
    // 192 / 10 gives 19.2 reference units; the target is twice the reference height, hence 38.4
    // pixels.
    EXPECT_NEAR(pixel_radius(v, 1.0f, 10.0f), 192.0f / 10.0f * 2.0f, 1e-4f);
}

TEST(SpfxDefaults, FreshRecordsHoldTheDocumentedValues) {
    const SpfxEmitter e;
    EXPECT_EQ(e.owner, -1);
    EXPECT_EQ(e.cls, -1);
    EXPECT_EQ(e.pieces, 1);
    EXPECT_FLOAT_EQ(e.gain, 1.0f);
    EXPECT_FLOAT_EQ(e.palette.smoke[0], 0.3f);
    const SpfxHero h;
    EXPECT_EQ(h.weight, 0xFF);
    EXPECT_EQ(h.partner, -1);
    // Unset is not zero and differs by record: the emitter's class is -1, this one is 255.
    const ClassResult c;
    EXPECT_EQ(c.cls, 255);
    EXPECT_EQ(c.context_part, 255);
    const SpfxFrame f;
    EXPECT_FLOAT_EQ(f.unit, 2.0f);
    EXPECT_EQ(f.ghosts[0].owner, -1);
    EXPECT_FLOAT_EQ(f.ghosts[3].band, 2.0f);
}

TEST(SpfxElement, NamesWordsAndColours) {
    struct Case {
        const char* word;
        Element element;
    };
    const Case cases[] = {{"Fire", Element::fire},       {"lightning", Element::electric}, {"HOLY", Element::light},
                          {"poison", Element::venom},    {"blood", Element::blood},        {"plasma", Element::none},
                          {"", Element::none}};
    for (const Case& c : cases) EXPECT_EQ(element_from_text(c.word), c.element) << c.word;
    EXPECT_STREQ(element_name(2), "electric");
    // An index past the table gives "?" here, while the colour lookup below clamps to the last
    // entry.
    EXPECT_STREQ(element_name(13), "?");
    EXPECT_FLOAT_EQ(element_colour(1)[1], 0.55f);
    EXPECT_FLOAT_EQ(element_colour(200)[1], 0.2f);  // clamped to blood
    EXPECT_EQ(class_element(6), Element::venom);
    EXPECT_EQ(class_element(255), Element::none);
}

TEST(SpfxActionSet, BitsBelow128Only) {
    ActionSet a;
    EXPECT_TRUE(a.empty());
    a.set(3);
    a.set(127);
    a.set(128);
    EXPECT_TRUE(a.has(3));
    EXPECT_TRUE(a.has(127));
    EXPECT_FALSE(a.has(128));
    EXPECT_FALSE(a.has(4));
    EXPECT_FALSE(a.empty());
}

}  // namespace
}  // namespace qel::spfx
