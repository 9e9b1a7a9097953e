// The graphics option table: 50 options in a fixed order and four groups,
// twelve of them needing ray tracing, each choice with its label and cost
// class, six options with a default other than their first choice, every
// option with its help text, and no option deciding its own timing.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "runtime/settings/graphics_options.h"

namespace qel {
namespace {

struct Row {
    const char* key;
    const char* group;
    const char* label;
    int needs;
    const char* default_value;
    const char* choices;  // "value=Label:cost", separated by "; "
};

// clang-format off
const Row kRows[] = {
    {"motion_blur", "upscaling", "Motion blur", 1, "off", "off=Off:0; low=Low:1; high=High:1"},
    {"title_cinematic_camera", "upscaling", "Cinematic title camera", 1, "on", "off=Off:0; on=On:0"},
    {"ray_traced_lighting", "lighting", "Ray-traced lighting", 2, "off", "off=Off:0; low=Low:2; medium=Medium:3; high=High:3; ultra=Ultra:3"},
    {"ray_traced_gi", "lighting", "Global illumination", 2, "off", "off=Off:0; low=Low:2; medium=Medium:3; high=High:3"},
    {"path_tracing", "lighting", "Path tracing", 2, "off", "off=Off:0; low=Low:2; medium=Medium:3; high=High:3; ultra=Ultra (Unleashed):3"},
    {"rt_reflections", "lighting", "Ray-traced reflections", 2, "off", "off=Off:0; standard=Standard:2; high=High:3"},
    {"bounce_quality", "lighting", "Bounce lighting quality", 2, "high", "off=Off:0; low=Low:1; medium=Medium:2; high=High:3"},
    {"bounce_depth", "lighting", "Bounce depth", 2, "2", "1=1:0; 2=2:1; 3=3:2; 4=4:3"},
    {"translucent_shadows", "lighting", "Translucent shadows", 2, "off", "off=Off:0; low=Subtle:1; high=Deep:1"},
    {"volumetric_lighting", "lighting", "Volumetric fog", 2, "off", "off=Off:0; low=Low:1; medium=Medium:1; high=High:1"},
    {"god_rays", "lighting", "Volumetric god rays", 1, "off", "off=Off:0; standard=Standard:1; high=High:1"},
    {"contact_shadows", "lighting", "Contact shadows", 1, "off", "off=Off:0; low=Low:1; high=High:1"},
    {"lighting_mood", "lighting", "World lighting & colour", 1, "arcade", "arcade=Arcade:0; enhanced=Enhanced:1"},
    {"rt_specular", "lighting", "Ray-traced highlights", 2, "off", "off=Off:0; on=On:1"},
    {"baked_light_sources", "lighting", "Level light sources", 2, "off", "off=Off:0; on=On:1"},
    {"hero_light", "lighting", "Hero light", 2, "off", "off=Off:0; soft=Soft:1; strong=Strong:1"},
    {"living_flames", "lighting", "Living flames", 2, "off", "off=Off:0; on=On:1"},
    {"environment_lighting", "lighting", "Environment lighting", 1, "off", "off=Off:0; low=Low:1; high=High:1"},
    {"scene_depth_of_field", "lighting", "Cinematic depth of field", 1, "off", "off=Off:0; cinematic=On:1"},
    {"material_model", "materials", "PBR materials", 1, "original", "original=Original:0; pbr=Enhanced PBR:2"},
    {"parallax_relief", "materials", "Surface relief", 1, "off", "off=Off:0; low=Low:1; high=High:2"},
    {"geometry_detail", "materials", "Geometry detail", 1, "original", "original=Original:0; smoothed=Smoothed:1; enhanced=Enhanced:2; ultra=Ultra:2"},
    {"character_shading", "materials", "Character shading", 1, "off", "off=Off:0; enhanced=Enhanced:1; ultra=Ultra:1"},
    {"surface_weathering", "materials", "Surface weathering", 1, "off", "off=Off:0; low=Low:1; high=High:1"},
    {"pickup_models", "materials", "3D pickups", 1, "off", "off=Off:0; on=On:1"},
    {"world_props", "materials", "3D barrels & chests", 1, "off", "off=Off:0; on=On:1"},
    {"hd_world_textures", "materials", "HD world textures", 1, "original", "original=Original:0; enhanced=Enhanced:1"},
    {"hd_movies", "materials", "HD cinematics", 1, "enhanced", "original=Original:0; enhanced=Enhanced:0"},
    {"hd_hud_textures", "materials", "HD HUD textures", 1, "original", "original=Original:0; enhanced=Enhanced:1"},
    {"water_quality", "materials", "Water quality", 1, "off", "off=Off:0; standard=Standard:1; enhanced=Enhanced:1; ultra=Ultra:2"},
    {"living_fog", "materials", "Living fog", 1, "off", "off=Off:0; standard=Standard:1; high=High:1"},
    {"dynamic_weather", "materials", "Dynamic realm weather", 1, "off", "off=Off:0; standard=Standard:1; high=High:1"},
    {"interactive_surfaces", "materials", "Interactive water & trails", 1, "off", "off=Off:0; on=On:1"},
    {"sky_quality", "materials", "Sky & atmosphere", 1, "off", "off=Off:0; enhanced=Enhanced:1; ultra=Ultra:1"},
    {"draw_distance", "materials", "Draw distance", 1, "arcade", "arcade=Arcade:0; extended=Extended:0; max=Maximum:1"},
    {"particle_quality", "effects", "Particles & fluids", 1, "original", "original=Original:0; enhanced=Enhanced:1; ultra=Ultra:2"},
    {"gpu_fx", "effects", "GPU smoke & fire", 1, "off", "off=Off:0; standard=Standard:1; high=High:1"},
    {"damage_reactions", "effects", "Combat hit & shot effects", 1, "off", "off=Off:0; on=On:1"},
    {"death_spectacle", "effects", "Spectacular deaths", 1, "off", "off=Off:0; on=On:1"},
    {"dismemberment", "effects", "Dismemberment", 1, "off", "off=Off:0; on=On:1"},
    {"living_slimes", "effects", "Living slimes", 1, "on", "off=Off:0; on=On:1"},
    {"slime_generators", "effects", "Slime generators", 1, "on", "off=Off:0; on=On:1"},
    {"summoning_effects", "effects", "Summoning effects", 1, "off", "off=Off:0; on=On:1"},
    {"keep_hero_weapon", "effects", "Hero weapon with power-ups", 1, "off", "off=Off:0; on=On:1"},
    {"special_fx", "effects", "Special attack effects", 1, "off", "off=Off:0; standard=Standard:1; high=High:1"},
    {"special_fx_flash", "effects", "Special effect flashes", 1, "on", "on=On:0; off=Off:0"},
    {"special_fx_distortion", "effects", "Special effect distortion", 1, "on", "on=On:0; off=Off:0"},
    {"reduced_motion", "effects", "Reduced motion", 1, "off", "off=Off:0; on=On:0"},
    {"decals", "effects", "Impact decals & marks", 1, "off", "off=Off:0; low=Low:1; high=High:1"},
    {"gore", "effects", "Blood & Guts", 1, "off", "off=Off:0; low=Low:1; medium=Medium:1; high=High:2; extreme=Extreme:3"},
};
// clang-format on

std::string choices_text(const GraphicsOption& o) {
    std::ostringstream out;
    for (std::size_t i = 0; i < o.choices.size(); ++i)
        out << (i ? "; " : "") << o.choices[i].value << "=" << o.choices[i].label << ":" << o.choices[i].cost;
    return out.str();
}

TEST(GraphicsOptionTable, EveryOptionInOrderWithItsChoicesAndDefault) {
    const std::vector<GraphicsOption>& table = graphics_options();
    ASSERT_EQ(table.size(), std::size(kRows));
    for (std::size_t i = 0; i < table.size(); ++i) {
        const GraphicsOption& o = table[i];
        const Row& r = kRows[i];
        SCOPED_TRACE(r.key);
        EXPECT_STREQ(o.key, r.key);
        EXPECT_STREQ(o.group, r.group);
        EXPECT_STREQ(o.label, r.label);
        EXPECT_EQ(int(o.needs), r.needs);
        EXPECT_EQ(o.applies, 0);
        EXPECT_EQ(choices_text(o), r.choices);
        EXPECT_EQ(option_default(o), r.default_value);
        ASSERT_NE(o.help, nullptr);
        EXPECT_GT(std::string(o.help).size(), 20u);
        // The settings record starts every option at its default.
        EXPECT_EQ(PcSettings{}.*o.member, r.default_value);
    }
    EXPECT_EQ(&graphics_options(), &table) << "built once";
}

TEST(GraphicsOptionTable, LookupFindsOptionsOnly) {
    const GraphicsOption* gore = find_graphics_option("gore");
    ASSERT_NE(gore, nullptr);
    EXPECT_EQ(gore->member, &PcSettings::gore);
    EXPECT_STREQ(gore->help, "Persistent enemy gibs, blood splatter and ichor. Extreme multiplies spray and remains tenfold.");
    EXPECT_EQ(find_graphics_option("aa_mode"), nullptr);
    EXPECT_EQ(find_graphics_option("Gore"), nullptr);
    int traced = 0;
    std::set<std::string> defaults_named;
    for (const GraphicsOption& o : graphics_options()) {
        traced += o.needs == GraphicsOption::needs_ray_tracing;
        if (o.default_value != nullptr) defaults_named.insert(o.key);
    }
    EXPECT_EQ(traced, 12);
    EXPECT_EQ(defaults_named, (std::set<std::string>{"title_cinematic_camera", "bounce_quality", "bounce_depth",
                                                     "hd_movies", "living_slimes", "slime_generators"}));
}

}  // namespace
}  // namespace qel
