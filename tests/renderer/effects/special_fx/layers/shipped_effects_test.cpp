// The effect map, overlays and tune recipes that ship with the program: they
// load without a refused entry or skipped file, and with them the director
// answers the heroes' rage, power-ups, pickups and hits with effects of its
// own, whose recipes light the hero's rim. The recipes of volleys, blasts,
// finishers and deaths ask for the brightness normalisation, the floor and
// the volley share.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "runtime/renderer/effects/special_fx/director/spfx_core.h"
#include "runtime/renderer/effects/special_fx/director/spfx_setup.h"
#include "runtime/renderer/effects/special_fx/layers/rim/rim_layer.h"
#include "runtime/renderer/effects/special_fx/recipe_match.h"
#include "runtime/renderer/effects/special_fx/vocabulary.h"

namespace qel::spfx {
namespace {

constexpr float kStep = 1.0f / 60.0f;

SpfxView view(float time) {
    SpfxView v;
    v.proj_x = 256.0f, v.proj_y = 192.0f, v.proj_off_x = 256.0f, v.proj_off_y = 192.0f;
    v.ref_w = 512.0f, v.ref_h = 384.0f;
    v.width = 1024, v.height = 768;
    v.near = 1.0f;
    v.time = time;
    return v;
}

// A director over the shipped files with one hero at seat 0, 20 ahead.
struct Shipped {
    std::unique_ptr<SpfxCore> core = std::make_unique<SpfxCore>([] { return 0.0; });
    std::array<SpfxHero, kHeroCount> heroes{};
    std::string description, errors;
    std::uint64_t frame = 1;
    float time = 10.0f;

    Shipped() {
        core->set_color_log(nullptr);
        core->configure(0, true, true, SpfxSwitches{});
        testing::internal::CaptureStderr();
        description = load_effect_config(*core, SpfxSwitches{}, QEL_FX_DATA);
        errors = testing::internal::GetCapturedStderr();
        SpfxHero& h = heroes[0];
        h.active = 1;
        h.cls = 2;
        h.slot = 0;
        h.node = 0x80400000u;
        h.height = 2.0f;
        h.health = 100.0f;
        h.centre[2] = h.feet[2] = 20.0f;
        h.centre[1] = 1.0f;
    }
    // One frame; the identities of the rules that made virtual emitters.
    std::vector<std::string> step() {
        core->begin(view(time), heroes.data(), frame++);
        core->finish();
        time += kStep;
        std::vector<std::string> fired;
        for (const SpfxCore::Virtual& v : core->virtuals()) fired.push_back(core->effect_map().triggers[v.rule].id);
        return fired;
    }
    bool fired(const std::string& id) {
        for (int i = 0; i < 3; ++i)
            for (const std::string& f : step())
                if (f == id) return true;
        return false;
    }
};

TEST(ShippedEffects, TheFilesLoadWhole) {
    Shipped s;
    EXPECT_EQ(s.errors, "") << "no refused entry, no skipped file";
    EXPECT_NE(s.description.find("fx/effect_map.json ("), std::string::npos) << s.description;
    EXPECT_NE(s.description.find(" 1 overlay files, "), std::string::npos) << s.description;
    EXPECT_NE(s.description.find("fx/tune ("), std::string::npos) << s.description;
    EXPECT_GT(s.core->recipe_book().entries.size(), 20u);
    std::vector<std::string> ids;
    for (const TriggerRule& r : s.core->effect_map().triggers) ids.push_back(r.id);
    for (const char* id : {"turbo_start", "rage_full", "power_up", "item_pickup", "hit_taken"})
        EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << id;
}

TEST(ShippedEffects, HeroStatesFireTheirBursts) {
    struct Case {
        const char* what;
        void (*change)(SpfxHero&);
        const char* rule;
    };
    const Case cases[] = {
        {"the turbo gauge fills", [](SpfxHero& h) { h.rage = 100.0f; }, "turbo_start"},
        {"the gauge passes 30", [](SpfxHero& h) { h.rage = 35.0f; }, "rage_rising"},
        {"a power kind appears", [](SpfxHero& h) { h.powers[0] = 4; }, "power_up"},
        {"a power bit rises", [](SpfxHero& h) { h.power = 0x20; }, "power_word"},
        {"a potion is taken", [](SpfxHero& h) { h.potions = 1; }, "potion_pickup"},
        {"health is lost", [](SpfxHero& h) { h.health = 80.0f; }, "hit_taken"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Shipped s;
        s.step();
        s.step();
        EXPECT_TRUE(s.step().empty()) << "a hero at rest fires nothing";
        c.change(s.heroes[0]);
        EXPECT_TRUE(s.fired(c.rule));
    }
}

// A full gauge keeps its aura, and the turbo and power-up recipes light the
// hero's rim: the rim layer has an instance on the hero's node.
TEST(ShippedEffects, RageAndPowerUpsLightTheHerosRim) {
    for (const bool power : {false, true}) {
        SCOPED_TRACE(power ? "power-up" : "full rage");
        Shipped s;
        s.step();
        s.step();
        if (power) {
            s.heroes[0].powers[0] = 4;
        } else {
            s.heroes[0].rage = 100.0f;
        }
        s.step();
        s.step();
        SpfxRimLayer rim;
        rim.prepare(s.core->frame(), s.core->view());
        ASSERT_EQ(rim.count(), 1u);
        EXPECT_EQ(rim.instance_nodes()[0], 0x80400000u);
        if (!power) {
            for (int i = 0; i < 60; ++i) s.step();
            EXPECT_FALSE(s.step().empty()) << "the full gauge's aura lasts while the gauge is full";
        }
    }
}

// The recipe an emitter of the key gets from the shipped book, in its ranges
// for a heavy emitter: which of normalisation, floor and volley share it has,
// and the file it comes from (a boss row's recipe wins over the recipe of
// its category alone).
TEST(ShippedEffects, VolleysBlastsFinishersAndDeathsAskForNormalisationFloorsAndVolleys) {
    Shipped s;
    ASSERT_EQ(s.errors, "");
    struct Case {
        const char* category;
        const char* tier;
        const char* part;
        bool normalize, floor, volley;
        const char* file;
    };
    const Case cases[] = {
        {"turbo", "", "hero_turbo", false, true, false, "heroes.json"},  // the turbo finisher reaches its floor
        {"turbo", "", "hero_rage", true, false, false, "heroes.json"},
        {"turbo", "", "", true, false, false, "elements.json"},
        {"impact", "", "hero_hit", false, false, true, "heroes.json"},  // a flurry of hits
        {"impact", "", "", false, false, true, "elements.json"},
        {"shot", "", "", false, false, true, "elements.json"},  // a volley of shots
        {"magic", "", "shot_fire", false, false, true, "bosses.json"},  // a boss's volley of fire balls
        {"magic", "", "shot_light", false, false, true, "bosses.json"},
        {"magic", "", "", true, false, true, "elements.json"},
        {"magic", "area", "", true, true, false, "elements.json"},
        {"magic", "", "blast_fire", false, true, false, "bosses.json"},  // the bosses' blasts
        {"magic", "", "blast_acid", false, true, false, "bosses.json"},
        {"shot", "", "breath_boss", true, false, false, "bosses.json"},
        {"death", "", "", false, true, false, "elements.json"},
        {"death", "", "death", false, true, false, "bosses.json"},
        {"powerup", "pickup", "", false, false, false, "elements.json"},  // a pickup keeps its own light
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.category) + " " + c.tier + " " + c.part);
        const Category category = category_from_text(c.category);
        const RecipeEntry* e = best_entry(s.core->recipe_book(), std::uint8_t(category), kOnlyWithoutHeroClass,
                                          tier_from_text(c.tier), c.part);
        ASSERT_NE(e, nullptr);
        const SpfxRecipe r = clamp_recipe(e->recipe, 3, category);
        EXPECT_EQ(r.normalize > 0, c.normalize) << e->source;
        EXPECT_EQ(r.floor > 0, c.floor) << e->source;
        EXPECT_EQ(r.volley_share > 0, c.volley) << e->source;
        EXPECT_EQ(e->source.substr(0, e->source.find(':')), c.file);
    }
}

}  // namespace
}  // namespace qel::spfx
