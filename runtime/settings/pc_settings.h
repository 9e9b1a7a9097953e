// PC settings record: every host-side setting of the port in one plain value.
// Each member has its descriptor (settings_catalog.h), which the settings
// file, validation, equality and the menu walk.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qel {

class OutputPathGuard;

// One CRT preset parameter override ("crt_param.NAME" lines of the settings file).
struct CrtParam {
    std::string name;
    float value = 0.0f;
};

// A settings-file line this build does not use, kept to be written back.
struct KeptLine {
    std::string key;
    std::string value;
};

// A settings-file line that could not be read: its setting keeps its
// default, and the line is written back as a comment with the reason, so
// that nothing the user wrote is lost.
struct UnreadLine {
    std::string text;    // the line as it stood (trimmed)
    std::string reason;  // why it was not read
};

struct SettingsLoadReport;

struct PcSettings {
    static constexpr std::size_t kPlayers = 4;
    static constexpr std::size_t kActionCount = 10;

    static std::array<std::array<std::string, kActionCount>, kPlayers> default_key_bindings();
    static std::array<std::array<std::string, kActionCount>, kPlayers> default_pad_bindings();

    std::int32_t width = 1920;  // Output (window or display mode) width in pixels.
    std::int32_t height = 1080;  // Output height in pixels.
    std::string window_mode = "windowed";  // Window mode.
    std::string aspect_mode = "original";  // Picture fit of the arcade picture in the window.
    std::string joystick_mode = "8way";  // Arcade stick type; a change applies at the next start.
    bool vsync = true;  // Present with vertical sync.
    std::uint32_t render_cap = 0;  // Presentation frame cap in frames per second; the game's own rate is unchanged.
    bool integer_scaling = false;  // Scale the arcade picture by whole multiples only.
    std::string scaling_filter = "linear";  // Filter used when the arcade picture is scaled.
    std::string anti_aliasing = "off";  // Post-process smoothing of the presented picture (acts only in the fallback presentation).
    std::uint32_t anisotropy = 1;  // Anisotropic filtering level.
    std::uint32_t render_workers = 0;  // Worker threads of the software Voodoo rasterizer.
    std::uint32_t fullscreen_refresh = 0;  // Refresh rate in Hz requested in fullscreen.
    float gamma = 1.0f;  // Output gamma.
    float sharpness = 0.0f;  // Sharpening strength.
    float scanline_strength = 0.0f;  // Strength of the simple scanline effect.
    bool show_performance = false;  // Performance overlay.
    bool pause_unfocused = false;  // Pause the game while the window has no focus.
    bool skip_boot = true;  // Skip the start-up screens (applies at the next start or board reset).
    bool start_opens_pause = true;  // A controller's Start opens the pause menu, and its A button presses the arcade START while that player is not in play; when false, Start is the arcade START.
    bool update_check = true;  // Check once per run for a newer release.
    float volume = 1.0f;  // Master volume.
    float audio_boost_db = 0.0f;  // Output boost in dB (makeup gain with a limiter).
    float audio_music_volume = 100.0f;  // Music volume in percent.
    float menu_music_volume = 80.0f;  // Main-menu soundtrack volume in percent.
    float audio_ambience_volume = 75.0f;  // High-definition ambience volume in percent.
    std::string audio_resampler = "high_quality";  // Resampler of the board's audio to the device rate.
    std::string audio_dynamics = "full";  // Dynamic range compression.
    std::string audio_spatial = "stereo";  // Speaker layout.
    std::string audio_reverb = "off";  // Synthetic room ambience.
    std::string audio_music = "enhanced";  // Music separated from the effects and enhanced, or the arcade mix.
    std::string audio_voice = "enhanced";  // Narrator and character voices separated and enhanced, or the arcade mix.
    std::string attract_sound = "off";  // The arcade's own attract audio on the title screen.
    std::string audio_ducking = "on";  // Lower the music while the narrator speaks.
    std::string audio_sound_design = "original";  // The sound-design engine over a pack the player adds.
    std::string audio_kill_sound = "on";  // Confirmation cue when the player kills an enemy or destroys a spawner.
    float ui_scale = 1.0f;  // Interface size factor of the menus.
    std::string preset = "custom";  // Name of the named preset in effect for this run; not in the settings file and not compared by equality.
    std::string renderer = "gpu_fast";  // Voodoo renderer; read once at start.
    std::uint32_t internal_scale = 0;  // Internal resolution of the fast GPU renderer in multiples of 512x384; 0 matches the output.
    std::string pixel_stats = "fast";  // Pixel statistics registers of the GPU renderers.
    std::string depth_buffer = "auto";  // Depth buffer format above 1x.
    std::string aa_mode = "off";  // Anti-aliasing and upscaler of the native 3D renderer.
    std::string texture_filter = "original";  // Texture filtering (stored only).
    std::string dither = "original";  // 16-bit dither and banding (stored only).
    bool widescreen = true;  // The 3D view fills the display width while HUD and 2D screens keep 4:3.
    bool ambient_light = true;  // Soft glow of the picture's edge colours in the bars beside a 4:3 picture.
    std::string colour_assist = "off";  // Colour transform of the final picture for a colour vision deficiency.
    std::uint32_t hud_opacity = 100;  // Opacity in percent of the 2D layer over the 3D scene.
    bool menu_high_contrast = false;  // High-contrast text in the options menu.
    std::string quality_source = "default";  // Where the enhancement choice came from: "default" lets the first-start quality run pick it; "detected" and "player" never run it.
    std::string aspect_ratio = "auto";  // Shape of the widened 3D view.
    float custom_aspect = 1.7777778f;  // Width over height when aspect_ratio is "custom".
    std::string hud_style = "high_res";  // How HUD and text are drawn over the native scene.
    std::string hud_scale = "fit";  // HUD scaling.
    std::string hud_filter = "sharp";  // HUD filter when scaled to fit.
    float safe_area = 1.0f;  // Kept for old settings files; not acted on.
    bool wide_activation = false;  // Kept for old settings files (replaced by wide_gameplay); not acted on.
    bool wide_gameplay = true;  // The game's 4:3 screen rules follow the widened view.
    bool scene_source = true;  // Draw the 3D view with the native scene renderer.
    bool interpolation = true;  // Interpolated presentation frame rate.
    std::string interpolation_latency = "automatic";  // Latency of the interpolation.
    std::string frame_generation = "off";  // Frame generation.
    std::string dlss_preset = "auto";  // Model preset of the DLSS and DLAA upscaler.
    bool low_latency = false;  // NVIDIA Reflex low-latency mode.
    bool vrr = true;  // Variable-refresh pacing: with VSync off, each picture is presented the moment it is ready.
    std::string crt_preset = "off";  // CRT shader look.
    std::string crt_preset_path = "";  // User preset file (.slangp) used when crt_preset is "custom".
    std::string crt_source = "native";  // Source image of the CRT look.
    float crt_corner_radius = 0.0f;  // Rounded picture corners as a fraction of the picture height (stored only).
    bool crt_bezel = false;  // Plain bezel (stored only).
    bool crt_hot_reload = false;  // Reload the CRT preset when its files change (stored only).
    std::string hdr_sdr_decode = "gamma22";  // How SDR content is decoded for HDR output.
    float brightness = 0.0f;  // Brightness offset.
    float contrast = 1.0f;  // Contrast.
    std::vector<CrtParam> crt_params;  // Per-parameter overrides of the CRT preset, in file order (see below).
    bool hdr = false;  // HDR output.
    std::uint32_t hdr_paper_white = 200;  // HDR paper white in nits.
    std::uint32_t hdr_peak = 1000;  // HDR peak brightness in nits.
    bool hardware_fog = false;  // Hardware fog fade (stored only).
    bool arcade_slowdown = true;  // Arcade slowdown under load (stored only).
    float saturation = 1.0f;  // Colour saturation.
    std::string ray_traced_lighting = "off";  // Ray-traced direct lighting tier.
    std::string ray_traced_gi = "off";  // Ray-traced global illumination tier.
    std::string rt_world_geometry = "nearby";  // Which level geometry joins the ray-traced scene.
    std::string draw_distance = "arcade";  // Draw distance of the scene renderer (the game's culling is unchanged).
    std::string motion_blur = "off";  // Motion blur.
    std::string volumetric_lighting = "off";  // Volumetric fog lit by the scene's lights.
    std::string god_rays = "off";  // Volumetric sun and moon shafts.
    std::string path_tracing = "off";  // Path tracing tier.
    std::string rt_reflections = "off";  // Ray-traced glossy reflections.
    std::string bounce_quality = "high";  // Quality of the ray-traced bounce light.
    std::string bounce_depth = "2";  // Indirect bounces of the path-tracing light cache.
    std::string translucent_shadows = "off";  // Translucent surfaces as partial shadow casters.
    std::string delit_albedo = "auto";  // Textures with the painted light removed, for traced light.
    std::string contact_shadows = "off";  // Contact shadows and occlusion.
    std::string rt_shadow_lights = "4";  // Number of scene lights that cast their own traced shadow.
    std::string scene_depth_of_field = "off";  // Depth of field outside player-controlled play.
    std::string title_cinematic_camera = "on";  // Slow camera drift behind the title screen.
    std::string particle_quality = "original";  // Particles and fluid effects.
    std::string gpu_fx = "off";  // GPU-simulated smoke and fire.
    std::string decals = "off";  // Projected decals.
    std::string special_fx = "off";  // Special attack effects.
    bool special_fx_tiered = true;  // Marks a record whose special_fx already uses the three tiers; a file without this key is migrated on load.
    std::string special_fx_flash = "on";  // Screen flash of heavy special attacks.
    std::string special_fx_distortion = "on";  // Heat haze and shockwave distortion of special attacks.
    std::string reduced_motion = "off";  // Turns off flashes, camera kick and distortion of special attacks.
    bool material_remaster = false;  // Reconstructed textured surfaces and effect highlights.
    std::string material_model = "original";  // Material model.
    std::string pbr_texture_detail = "original";  // Derived normal, roughness and emissive detail.
    std::string material_maps = "standard";  // Authored material maps from the material pack.
    std::string parallax_relief = "off";  // Surface relief.
    std::string water_quality = "off";  // Rebuilt water surfaces.
    std::string transparent_surfaces = "original";  // Refraction and reflection of water and glass.
    std::string environment_lighting = "off";  // Sky and ground environment fill.
    std::string sky_quality = "off";  // Sky and atmosphere.
    std::string lighting_mood = "arcade";  // World lighting and colour style.
    std::string rt_specular = "off";  // Ray-traced highlights.
    std::string auto_exposure = "off";  // Auto exposure (follows lighting_mood; the stored value is not read).
    std::string baked_light_sources = "off";  // Level light-map pools become shadowed lights.
    std::string hero_light = "off";  // Light carried by each hero.
    std::string living_flames = "off";  // Flickering torch-class lights.
    std::string surface_weathering = "off";  // Surface weathering.
    std::string living_fog = "off";  // Drifting volumetric air and ground mist.
    std::string dynamic_weather = "off";  // Per-realm weather.
    std::string interactive_surfaces = "off";  // Interactive water ripples and trails.
    std::string geometry_detail = "original";  // Geometry refinement.
    std::string character_shading = "off";  // Per-region character shading.
    std::string pickup_models = "off";  // 3D pickups.
    std::string world_props = "off";  // 3D barrels and chests.
    std::string color_grading = "off";  // Colour grading (follows lighting_mood; the stored value is not read).
    std::string select_3d_models = "off";  // 3D heroes on the select screen (removed feature; stored only).
    std::string hd_world_textures = "original";  // High-definition world textures.
    std::string hd_hud_textures = "original";  // High-definition HUD textures.
    std::string hd_movies = "enhanced";  // High-definition cinematics.
    std::string damage_reactions = "off";  // Elemental hit flashes and impact sparks.
    std::string projectile_feedback = "off";  // Weapon trails, spell impacts, power-up pulses.
    std::string keep_hero_weapon = "off";  // Keep the hero's own weapon drawn during a weapon power-up.
    std::string dismemberment = "off";  // Dying enemies break into body parts.
    std::string summoning_effects = "off";  // Generator charge-up and materialisation effects.
    std::string death_spectacle = "off";  // Elemental death bursts with debris.
    std::string realm_atmosphere = "off";  // Per-realm palette of air and mist.
    std::string battle_marks = "off";  // Persistent impact stains on the floor.
    std::string ground_mist = "off";  // Layered ground mist.
    std::string floor_arrows = "smooth";  // Floor guide arrows kept whole or with the arcade's wipe animation.
    std::string living_slimes = "on";  // Rendered goo for the floor slimes.
    std::string slime_generators = "on";  // Rendered goo for the slime generators.
    std::string gore = "off";  // Blood and remains.
    std::array<std::array<std::string, kActionCount>, kPlayers> key_bindings = default_key_bindings();  // Keyboard binding of each action of each player (keys p1_up to p4_health).
    std::array<std::array<std::string, kActionCount>, kPlayers> pad_bindings = default_pad_bindings();  // Controller binding of each action of each player (keys p1_pad_up to p4_pad_health).
    std::array<std::string, kPlayers> gamepad_device{"auto", "auto", "auto", "auto"};  // Controller assigned to each player.
    std::array<std::int32_t, kPlayers> analog_deadzone{12000, 12000, 12000, 12000};  // Radial dead zone for smooth analog movement, or the digital threshold otherwise.
    bool smooth_analog = true;  // Continuous stick direction and speed in local play.
    bool cheat_unlock_characters = false;  // Unlock all characters on the select screen.
    bool console_saves = true;  // Save hero progress automatically.
    bool free_play = true;  // Free play (no coins) in local play.
    float health_gold_cost = 0.5f;  // Gold per health point when buying health in free play; 0 is free.
    bool continue_countdown = false;  // The continue offer times out.
    bool ingame_notifications = false;  // The arcade's on-screen notification banners in play.
    bool code_characters = true;  // Code characters reachable on the select screen.
    std::string health_hint = "smart";  // Buy-health badge on the HUD.
    std::string game_rate = "uncapped";  // Game frame rate in local play.
    std::string boss_pace = "balanced";  // Damage factor of heroes against bosses.
    std::string key_test = "F2";  // Keyboard key of the operator test switch.
    std::string key_service = "9";  // Keyboard key of the service credit switch.
    std::string key_tilt = "";  // Keyboard key of the tilt switch.
    std::string pad_test = "";  // Button on any controller for the test switch.
    std::string pad_service = "";  // Button on any controller for the service switch.
    std::string pad_tilt = "";  // Button on any controller for the tilt switch.
    std::array<bool, kPlayers> hold_to_attack{false, false, false, false};  // Holding Fight repeats the attack.
    std::array<bool, kPlayers> turbo_cues{true, true, true, true};  // Turbo-ready cues of the player's gauge.
    std::array<std::uint32_t, kPlayers> hold_to_attack_rate{10, 10, 10, 10};  // Repeat rate of hold-to-attack per second.
    std::array<std::int32_t, kPlayers> axis_deadzone{0, 0, 0, 0};  // Stick dead zone of the 49-way reading.
    std::array<float, kPlayers> stick_sensitivity{1.0f, 1.0f, 1.0f, 1.0f};  // Factor on the left stick's travel.
    std::array<bool, kPlayers> rumble{true, true, true, true};  // Controller vibration of the player.
    float rumble_strength = 0.7f;  // Vibration strength.
    bool rumble_hits = true;  // Vibrate on hits and deaths.
    bool rumble_combat = true;  // Vibrate on combat events.
    bool rumble_pickups = true;  // Vibrate on pickups.
    bool rumble_progress = true;  // Vibrate on progress events.
    std::string glyph_style = "auto";  // Style of the controller button prompts; "auto" follows the controller used last.
    std::string audio_device = "";  // Playback device name; empty selects the system default.
    std::string lan_discovery_address = "255.255.255.255";  // IPv4 address LAN room searches send their query to.
    std::uint32_t lan_discovery_port = 47891;  // UDP port LAN room searches query and hosts bind.
    std::vector<KeptLine> unknown_lines;  // Lines of the settings file that this build does not use; save writes them back.
    std::vector<UnreadLine> unread_lines;  // Lines of the settings file that could not be read; save writes them back commented.

    // Equality of every setting except preset; floats compare as IEEE values.
    bool operator==(const PcSettings& other) const;
    bool operator!=(const PcSettings& other) const { return !(*this == other); }

    // One bit per on/off gameplay-presentation enhancement set to "on"; a
    // word neither "on" nor "off" is refused (std::logic_error).
    std::uint32_t enhancement_mask() const;

    // Throws std::runtime_error naming the first rule the record breaks.
    void validate() const;

    // Settings file: load returns the defaults when the file does not exist.
    // A line that cannot be read throws, naming the file and the line.
    static PcSettings load(const std::string& path);
    // The forgiving read: a line that cannot be read (or whose value the
    // record cannot take) is skipped, its setting keeps its default and the
    // line is kept in unread_lines; `report` lists the skipped lines and the
    // unknown keys. Only a file that cannot be read at all, or that does not
    // look like a settings file, throws.
    static PcSettings load(const std::string& path, SettingsLoadReport& report);
    // Assigns one key and value as a settings-file line would; no validation.
    void set(const std::string& key, const std::string& value);
    // Validates, then replaces `path` through a staging folder; guard may be null.
    void save(const std::string& path, const OutputPathGuard* guard = nullptr) const;
};

extern const std::array<const char*, PcSettings::kActionCount> actions;
extern const std::array<const char*, 3> operator_names;

// The Voodoo2 rasterizer's options the settings ask for: its worker threads
// and its texture anisotropy. While the scene source is on it draws the
// game's textures itself, so the rasterizer's anisotropy is then 1 (the
// scene renderer takes the anisotropy setting from the renderer record).
struct RasterOptions {
    std::uint32_t workers = 0;
    std::uint32_t anisotropy = 1;
    bool operator==(const RasterOptions&) const = default;
};
RasterOptions raster_options(const PcSettings& s);

// The cabinet switch members in operator_names order.
std::string& operator_key(PcSettings& s, std::size_t index);
const std::string& operator_key(const PcSettings& s, std::size_t index);
std::string& operator_pad(PcSettings& s, std::size_t index);
const std::string& operator_pad(const PcSettings& s, std::size_t index);

}  // namespace qel

namespace qel {
// The CRT preset's parameter values as the post stage takes them:
// "name=value;name=value" in file order (empty without any).
std::string crt_params_list(const PcSettings& s);
}  // namespace qel
