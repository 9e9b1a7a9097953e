// When a change takes effect, key by key: the display keys ask to keep or
// revert, the menu's own look follows at once, the picture settings ride the
// live preview, the play-only effects show in play, the next-start keys wait
// for a restart, and every other key (unknown, empty or misspelt ones too)
// applies with Apply.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "runtime/host/ui/pc_menu/keys/menu_changes.h"
#include "runtime/host/ui/pc_menu/pc_menu.h"
#include "runtime/settings/graphics_options.h"

namespace qel {
namespace {

TEST(ApplyTiming, EveryKeyGetsItsWord) {
    struct Group {
        const char* word;
        std::vector<const char*> keys;
    };
    const Group groups[] = {
        {"confirm", {"width", "height", "resolution", "window_mode", "fullscreen_refresh"}},
        {"instant", {"ui_scale", "menu_high_contrast"}},
        {"preview",
         {"colour_assist", "hud_opacity", "hud_style", "anisotropy", "crt_preset", "ray_traced_lighting",
          "ray_traced_gi", "path_tracing", "rt_reflections", "bounce_quality", "bounce_depth", "translucent_shadows",
          "volumetric_lighting", "god_rays", "contact_shadows", "lighting_mood", "rt_specular", "baked_light_sources",
          "hero_light", "living_flames", "environment_lighting", "material_model", "parallax_relief",
          "geometry_detail", "character_shading", "surface_weathering", "pickup_models", "world_props",
          "hd_world_textures", "hd_movies", "hd_hud_textures", "water_quality", "living_fog", "dynamic_weather",
          "interactive_surfaces", "sky_quality", "draw_distance", "particle_quality", "living_slimes",
          "slime_generators"}},
        {"play",
         {"motion_blur", "title_cinematic_camera", "scene_depth_of_field", "gpu_fx", "damage_reactions",
          "death_spectacle", "dismemberment", "summoning_effects", "keep_hero_weapon", "special_fx",
          "special_fx_flash", "special_fx_distortion", "reduced_motion", "decals", "gore"}},
        {"restart", {"skip_boot", "renderer", "pixel_stats", "depth_buffer", "joystick_mode", "audio_music", "audio_voice"}},
        {"apply",
         {"p.device", "p.threshold", "p.rumble", "p.turbo", "p.hold", "p.hold_rate", "p1_analog_deadzone", "p1_rumble",
          "pN_rumble", "rumble_strength", "scene_source", "aa_mode", "frame_generation", "interpolation", "vsync",
          "low_latency", "render_cap", "game_rate", "hdr", "gamma", "crt_source", "realm_atmosphere", "battle_marks",
          "ground_mist", "projectile_feedback", "pbr_texture_detail", "material_maps", "transparent_surfaces",
          "material_remaster", "color_grading", "auto_exposure", "rt_world_geometry", "rt_shadow_lights", "volume",
          "audio_device", "free_play", "cheat_unlock_characters", "glyph_style", "", "no_such_key", "VSync", "vsync "}},
    };
    for (const Group& g : groups)
        for (const char* key : g.keys) {
            EXPECT_STREQ(pc_menu::apply_timing_of(key), g.word) << "'" << key << "'";
            EXPECT_STREQ(pc_menu_apply_timing(key), g.word) << "'" << key << "'";
        }
}

// Every graphics option is "play" or "preview", and the table has both.
TEST(ApplyTiming, TheOptionTableSplitsIntoPlayAndPreview) {
    int play = 0, preview = 0;
    for (const GraphicsOption& o : graphics_options()) {
        const char* word = pc_menu::apply_timing_of(o.key);
        const bool in_play = std::strcmp(word, "play") == 0, in_preview = std::strcmp(word, "preview") == 0;
        EXPECT_TRUE(in_play || in_preview) << o.key << " is " << word;
        play += in_play;
        preview += in_preview;
    }
    EXPECT_GT(play, 0);
    EXPECT_GT(preview, 0);
}

// An option's own apply class decides before the key lists: 1 waits for the
// next start, any other non-zero class shows in play.
TEST(ApplyTiming, AnOptionsApplyClassDecidesFirst) {
    std::vector<GraphicsOption> table = graphics_options();
    struct Case {
        const char* key;
        int applies;
        const char* word;
    };
    const Case cases[] = {
        {"gore", 1, "restart"},        {"hero_light", 1, "restart"}, {"hero_light", 2, "play"},
        {"sky_quality", -3, "play"},   {"motion_blur", 0, "play"},   {"sky_quality", 0, "preview"},
    };
    for (const Case& c : cases) {
        for (GraphicsOption& o : table)
            if (std::string(o.key) == c.key) o.applies = c.applies;
        EXPECT_STREQ(pc_menu::apply_timing_of(c.key, table), c.word) << c.key << " class " << c.applies;
    }
    EXPECT_STREQ(pc_menu::apply_timing_of("ui_scale", table), "instant") << "the fixed keys come first";
}

// The word is one of the six fixed texts, kept by pointer across frames.
TEST(ApplyTiming, TheWordIsOneOfSixStaticTexts) {
    const char* a = pc_menu::apply_timing_of("skip_boot");
    const char* b = pc_menu::apply_timing_of("renderer");
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, pc_menu::kRestart);
}

}  // namespace
}  // namespace qel
