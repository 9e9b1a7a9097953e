// GPU cost classes as the menu's rows show them: the graphics option table's
// class of each choice, the hand-drawn classes of the few other settings
// that cost GPU time, and the focused row's record, which takes the class of
// the draft's choice (the first choice's when the draft holds none).
#include <gtest/gtest.h>

#include "runtime/host/ui/pc_menu/keys/menu_changes.h"
#include "runtime/settings/graphics_options.h"
#include "tests/host/ui/pc_menu/menu_rig.h"

namespace qel {
namespace {

const GraphicsOption* option(const std::string& key) {
    for (const GraphicsOption& o : graphics_options())
        if (key == o.key) return &o;
    return nullptr;
}

int cost_of(const std::string& key, const std::string& value) {
    const GraphicsOption* o = option(key);
    if (o == nullptr) return -1;
    for (const OptionChoice& c : o->choices)
        if (c.value == value) return c.cost;
    return -1;
}

TEST(PcMenuCosts, TheOptionTableCarriesEachChoicesClass) {
    struct Case {
        const char* key;
        const char* value;
        int cost;
    };
    const Case cases[] = {
        {"ray_traced_lighting", "off", 0}, {"ray_traced_lighting", "low", 2}, {"ray_traced_lighting", "ultra", 3},
        {"bounce_depth", "1", 0},          {"bounce_depth", "4", 3},          {"material_model", "pbr", 2},
        {"draw_distance", "extended", 0},  {"draw_distance", "max", 1},       {"gore", "extreme", 3},
        {"motion_blur", "high", 1},        {"geometry_detail", "ultra", 2},
    };
    for (const Case& c : cases) EXPECT_EQ(cost_of(c.key, c.value), c.cost) << c.key << "=" << c.value;
    // These never show cost marks, whatever their choice.
    for (const char* key : {"title_cinematic_camera", "hd_movies", "special_fx_flash", "special_fx_distortion",
                            "reduced_motion"}) {
        ASSERT_NE(option(key), nullptr) << key;
        for (const OptionChoice& c : option(key)->choices) EXPECT_EQ(c.cost, 0) << key << "=" << c.value;
    }
    for (const GraphicsOption& o : graphics_options())
        for (const OptionChoice& c : o.choices) {
            EXPECT_GE(c.cost, 0) << o.key;
            EXPECT_LE(c.cost, 3) << o.key;
        }
}

TEST(PcMenuCosts, SettingsOutsideTheTableHaveHandDrawnClasses) {
    struct Case {
        const char* key;
        const char* value;
        int cost;
    };
    const Case cases[] = {
        {"aa_mode", "off", 0},           {"aa_mode", "msaa2", 1},         {"aa_mode", "msaa4", 2},
        {"aa_mode", "dlaa", 2},          {"aa_mode", "msaa8", 3},         {"aa_mode", "fsr_quality", 0},
        {"anisotropy", "4", 0},          {"anisotropy", "8", 1},          {"anisotropy", "16", 1},
        {"crt_preset", "off", 0},        {"crt_preset", "royale", 2},     {"crt_preset", "arcade_cabinet", 2},
        {"crt_preset", "lottes", 1},     {"interpolation", "1", 1},       {"interpolation", "0", 0},
        {"frame_generation", "off", 0},  {"frame_generation", "x2", 1},   {"volume", "1", 0},
    };
    for (const Case& c : cases) {
        PcSettings s;
        s.aa_mode = "off";
        if (std::string(c.key) == "aa_mode" || std::string(c.key) == "crt_preset" ||
            std::string(c.key) == "frame_generation") {
            // Text members take any text here: the class reads the value as it is.
            std::string PcSettings::*m = std::string(c.key) == "aa_mode"      ? &PcSettings::aa_mode
                                         : std::string(c.key) == "crt_preset" ? &PcSettings::crt_preset
                                                                              : &PcSettings::frame_generation;
            s.*m = c.value;
        } else {
            s.set(c.key, c.value);
        }
        EXPECT_EQ(pc_menu::hand_drawn_cost(c.key, s), c.cost) << c.key << "=" << c.value;
    }
    PcSettings s;
    s.aa_mode = "msaa8";
    EXPECT_EQ(pc_menu::hand_drawn_cost("ray_traced_lighting", s), 0) << "a table option is not hand-drawn";
}

TEST(PcMenuCosts, TheFocusedRowTakesTheClassOfTheDraftsChoice) {
    test::MenuRig rig;
    rig.menu->open();
    rig.menu->set_tab(1);
    rig.frame(3);
    // Walk down the Enhancements tab to the ray-traced lighting row.
    for (int i = 0; i < 80 && rig.impl().subject.key != "ray_traced_lighting"; ++i) rig.key(SDL_SCANCODE_DOWN);
    ASSERT_EQ(rig.impl().subject.key, "ray_traced_lighting");
    for (const auto& [value, cost] : {std::pair{"medium", 3}, std::pair{"off", 0}, std::pair{"low", 2}}) {
        rig.menu->draft().ray_traced_lighting = value;
        rig.frame(2);
        EXPECT_EQ(rig.impl().subject.cost, cost) << value;
    }
    rig.menu->draft().ray_traced_lighting = "no such choice";
    rig.frame(2);
    EXPECT_EQ(rig.impl().subject.cost, 0) << "the first choice's class";
}

}  // namespace
}  // namespace qel
