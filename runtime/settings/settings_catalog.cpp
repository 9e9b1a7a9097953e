// Settings catalog rows and the Markdown listing.
#include "runtime/settings/settings_catalog.h"

#include <cstdlib>
#include <cstring>
#include <iterator>
#include "runtime/platform/process/start_environment.h"

namespace qel {
namespace {

constexpr SettingInfo kRows[] = {
    {"window_mode", "Display", "Window mode", "windowed, borderless, fullscreen", "windowed", SettingStatus::live, ""},
    {"width", "Display", "Output width", "320-16384 pixels", "1920", SettingStatus::live, ""},
    {"height", "Display", "Output height", "240-16384 pixels", "1080", SettingStatus::live, ""},
    {"fullscreen_refresh", "Display", "Fullscreen refresh rate", "0 (automatic), 1-1000 Hz", "0", SettingStatus::live, ""},
    {"aspect_mode", "Display", "Picture fit", "original, stretch", "original", SettingStatus::live, ""},
    {"integer_scaling", "Display", "Integer scaling", "0, 1", "0", SettingStatus::live, ""},
    {"widescreen", "Display", "Widescreen 3D view", "0, 1", "1", SettingStatus::live, "applies at once; the 3D view fills the display width while the HUD and 2D screens keep 4:3"},
    {"ambient_light", "Display", "Ambient light bars", "0, 1", "1", SettingStatus::live, "applies at once; a soft glow of the picture's edge colours fills the bars beside a 4:3 picture"},
    {"colour_assist", "Display", "Colour assist", "off, protanopia, deuteranopia, tritanopia", "off", SettingStatus::live, "applies at once to the final picture, menus included"},
    {"hud_opacity", "Display", "HUD opacity", "40-100 percent", "100", SettingStatus::live, "applies at once; opacity of the 2D layer over the native 3D scene"},
    {"menu_high_contrast", "Display", "High-contrast menu text", "0, 1", "0", SettingStatus::live, "applies at once to the options menu"},
    {"quality_source", "Display", "Quality choice source", "default, detected, player", "default", SettingStatus::live, "default lets the first-start quality detection choose the enhancement level; detected and player keep the current choice"},
    {"aspect_ratio", "Display", "Widescreen aspect ratio", "4:3, 16:10, 16:9, 21:9, 32:9, auto, custom", "auto", SettingStatus::live, "applies on Apply; auto and 4:3 follow the display's own shape when widescreen is on"},
    {"custom_aspect", "Display", "Custom aspect ratio", "1.0-4.0 (width over height)", "1.7777778", SettingStatus::live, "used when the widescreen aspect ratio is custom; values of 1.34 and below count as 4:3 for the widened gameplay rules"},
    {"hud_style", "Display", "HUD style", "original_pixels, high_res, inline", "high_res", SettingStatus::live, "how HUD and text are drawn over the native scene, applies on Apply"},
    {"hud_scale", "Display", "HUD scaling", "fit, integer", "fit", SettingStatus::live, "applies on Apply"},
    {"hud_filter", "Display", "HUD filter", "sharp, nearest", "sharp", SettingStatus::live, "used when the HUD is scaled to fit, applies on Apply"},
    {"safe_area", "Display", "Legacy widescreen play area", "0.5-1.0", "1", SettingStatus::stored_only, "Retained for old settings files. Gameplay movement and enemy activation always use the arcade's 4:3 limits."},
    {"wide_activation", "Display", "Legacy widescreen gameplay", "0, 1", "0", SettingStatus::stored_only, "Retained for old settings files (replaced by Widescreen gameplay); not read."},
    {"wide_gameplay", "Display", "Widescreen gameplay", "0, 1", "1", SettingStatus::live, "the game's 4:3 screen rules follow the widened view, applies on Apply"},
    {"ui_scale", "Display", "Menu size", "0.75-2.0", "1", SettingStatus::live, ""},
    {"show_performance", "Display", "Performance overlay", "0, 1", "0", SettingStatus::live, ""},
    {"pause_unfocused", "Display", "Pause when unfocused", "0, 1", "0", SettingStatus::live, ""},
    {"update_check", "Display", "Check for updates", "0, 1", "1", SettingStatus::live, "checks once per run for a newer release; turning it off stops the check from the following run on"},
    {"skip_boot", "Display", "Skip start-up screens", "0, 1", "1", SettingStatus::live, "applies at the next start or board reset; skip intro pages through arcade inputs, then fade into the first attract gameplay"},
    {"renderer", "Advanced", "Renderer", "software, gpu_exact, gpu_fast", "gpu_fast", SettingStatus::bridged, "read once, so a change applies at the next start"},
    {"internal_scale", "Advanced", "Internal resolution", "1-8 (multiples of 512x384), 0 (match output)", "0", SettingStatus::bridged, "used by the fast GPU renderer; the exact GPU renderer and the software renderer always render 1x"},
    {"pixel_stats", "Advanced", "Pixel statistics registers", "fast, exact", "fast", SettingStatus::bridged, "used by the GPU renderers; read once, so a change applies at the next start"},
    {"depth_buffer", "Advanced", "Depth buffer above 1x", "auto, 16bit", "auto", SettingStatus::bridged, "used by the fast GPU renderer; read once, so a change applies at the next start"},
    {"texture_filter", "Advanced", "Texture filtering", "original, bilinear, trilinear, anisotropic", "original", SettingStatus::stored_only, "no renderer takes a filter override yet"},
    {"anisotropy", "Surfaces", "Anisotropic filtering", "1, 2, 4, 8, 16", "1", SettingStatus::live, "texture filtering of the native scene renderer, applies on Apply"},
    {"dither", "Advanced", "16-bit dither and banding", "original, off", "original", SettingStatus::stored_only, "the native scene renderer has no switch for this yet"},
    {"hardware_fog", "Advanced", "Hardware fog fade", "0, 1", "0", SettingStatus::stored_only, "the fog fade is not implemented in either renderer yet"},
    {"lan_discovery_address", "Advanced", "LAN search address", "a dotted IPv4 address", "255.255.255.255", SettingStatus::live, "the broadcast address of LAN room searches; read when the multiplayer service starts, so a change applies at the next start"},
    {"lan_discovery_port", "Advanced", "LAN search port", "1-65535", "47891", SettingStatus::live, "the UDP port LAN room searches query and a hosted LAN room listens on; read when the multiplayer service starts, so a change applies at the next start"},
    {"arcade_slowdown", "Advanced", "Arcade slowdown under load", "0, 1", "1", SettingStatus::stored_only, "the port always keeps the arcade timing; there is no switch yet"},
    {"render_workers", "Advanced", "Renderer worker threads", "0 (automatic), 1-8", "0", SettingStatus::live, ""},
    {"ray_traced_lighting", "Lighting", "Ray-traced lighting", "off, low, medium, high, ultra", "off", SettingStatus::live, "needs hardware ray tracing, falls back to off without it; applies on Apply"},
    {"ray_traced_gi", "Lighting", "Ray-traced global illumination", "off, low, medium, high", "off", SettingStatus::live, "needs hardware ray tracing; applies on Apply"},
    {"rt_world_geometry", "Lighting", "Ray-traced world geometry", "off, nearby, full", "nearby", SettingStatus::live, "which level geometry joins the ray-traced scene; full costs memory and build time"},
    {"draw_distance", "Surfaces", "Draw distance", "arcade, extended, max", "arcade", SettingStatus::live, "the game's own culling is unchanged, only the native renderer draws farther"},
    {"path_tracing", "Lighting", "Path tracing", "off, low, medium, high, ultra", "off", SettingStatus::live, "needs hardware ray tracing and is the most expensive lighting option"},
    {"bounce_quality", "Lighting", "Bounce light quality", "off, low, medium, high", "high", SettingStatus::live, "quality of the traced bounce light"},
    {"bounce_depth", "Lighting", "Light bounces", "1, 2, 3, 4", "2", SettingStatus::live, "indirect bounces of the path-tracing light cache"},
    {"translucent_shadows", "Lighting", "Translucent shadows", "off, low, high", "off", SettingStatus::live, "translucent surfaces cast partial traced shadows"},
    {"delit_albedo", "Lighting", "Delit textures", "off, auto, strong", "auto", SettingStatus::live, "removes the painted light from textures so that traced light does not double it"},
    {"contact_shadows", "Lighting", "Contact shadows", "off, low, high", "off", SettingStatus::live, "screen-space contact shadows and occlusion, applies on Apply"},
    {"rt_shadow_lights", "Lighting", "Shadow-casting lights", "1, 2, 3, 4, 6, 8, 12, 16", "4", SettingStatus::live, "more lights with their own traced shadow cost more GPU time"},
    {"volumetric_lighting", "Lighting", "Volumetric lighting", "off, low, medium, high", "off", SettingStatus::live, "acts only while traced lighting is on"},
    {"title_cinematic_camera", "Graphics", "Title camera drift", "on, off", "on", SettingStatus::live, "slow camera drift behind the title screen"},
    {"scene_depth_of_field", "Lighting", "Depth of field", "off, cinematic", "off", SettingStatus::live, "only outside player-controlled play (cinematics, title, select)"},
    {"particle_quality", "Effects", "Particles", "original, enhanced, ultra", "original", SettingStatus::live, "particles and fluid effects, applies on Apply"},
    {"gpu_fx", "Effects", "GPU smoke and fire", "off, standard, high", "off", SettingStatus::live, "GPU-simulated smoke and fire"},
    {"decals", "Effects", "Decals", "off, low, high", "off", SettingStatus::live, "projected decals on floors and walls"},
    {"special_fx", "Effects", "Special attack effects", "off, standard, high", "off", SettingStatus::live, "effects of the special attacks"},
    {"special_fx_flash", "Effects", "Special attack flash", "on, off", "on", SettingStatus::live, "screen flash of heavy special attacks"},
    {"special_fx_distortion", "Effects", "Special attack distortion", "on, off", "on", SettingStatus::live, "heat haze and shockwave distortion of special attacks"},
    {"reduced_motion", "Effects", "Reduced motion", "off, on", "off", SettingStatus::live, "turns off flashes, camera kick and distortion of special attacks"},
    {"damage_reactions", "Effects", "Damage reactions", "off, on", "off", SettingStatus::live, "elemental hit flashes and impact sparks"},
    {"projectile_feedback", "Effects", "Projectile feedback", "off, on", "off", SettingStatus::live, "weapon trails, spell impacts and power-up pulses"},
    {"keep_hero_weapon", "Effects", "Keep hero weapon", "off, on", "off", SettingStatus::live, "the hero keeps the own weapon drawn during a weapon power-up"},
    {"summoning_effects", "Effects", "Summoning effects", "off, on", "off", SettingStatus::live, "generator charge-up and materialisation effects"},
    {"death_spectacle", "Effects", "Death spectacle", "off, on", "off", SettingStatus::live, "elemental death bursts with debris"},
    {"dismemberment", "Effects", "Dismemberment", "off, on", "off", SettingStatus::live, "dying enemies break into body parts"},
    {"realm_atmosphere", "Surfaces", "Realm atmosphere", "off, on", "off", SettingStatus::live, "per-realm palette of air and mist"},
    {"battle_marks", "Effects", "Battle marks", "off, on", "off", SettingStatus::live, "persistent impact stains on the floor"},
    {"floor_arrows", "Effects", "Floor arrows", "smooth, original", "smooth", SettingStatus::live, "smooth keeps the guide arrows whole, original keeps the arcade's wipe animation"},
    {"living_slimes", "Effects", "Living slimes", "off, on", "on", SettingStatus::live, "rendered goo for the floor slimes"},
    {"slime_generators", "Effects", "Slime generators", "off, on", "on", SettingStatus::live, "rendered goo for the slime generators"},
    {"ground_mist", "Surfaces", "Ground mist", "off, on", "off", SettingStatus::live, "layered ground mist"},
    {"gore", "Effects", "Gore", "off, low, medium, high, extreme", "off", SettingStatus::live, "blood and remains, applies on Apply"},
    {"material_model", "Surfaces", "Material model", "original, pbr", "original", SettingStatus::live, "pbr turns on physically based materials"},
    {"material_remaster", "Surfaces", "Material remaster", "0, 1", "0", SettingStatus::live, "reconstructed textured surfaces and effect highlights"},
    {"pbr_texture_detail", "Surfaces", "PBR texture detail", "original, derived", "original", SettingStatus::live, "derived normal, roughness and emissive detail while PBR materials are on"},
    {"material_maps", "Surfaces", "Material maps", "off, standard, high", "standard", SettingStatus::live, "authored maps from the material pack, used while PBR materials are on"},
    {"parallax_relief", "Surfaces", "Surface relief", "off, low, high", "off", SettingStatus::live, "surface relief on floors and walls"},
    {"water_quality", "Water", "Water", "off, standard, enhanced, ultra", "off", SettingStatus::live, "rebuilt water surfaces"},
    {"transparent_surfaces", "Surfaces", "Transparent surfaces", "original, enhanced", "original", SettingStatus::live, "refraction and reflection of water and glass"},
    {"environment_lighting", "Lighting", "Environment lighting", "off, low, high", "off", SettingStatus::live, "sky and ground environment fill"},
    {"sky_quality", "Water", "Sky", "off, enhanced, ultra", "off", SettingStatus::live, "sky and atmosphere"},
    {"lighting_mood", "Lighting", "World style", "arcade, enhanced", "arcade", SettingStatus::live, "the single world style, which also drives exposure and colour grading"},
    {"auto_exposure", "Lighting", "Auto exposure", "off, on", "off", SettingStatus::live, "histogram exposure of the 3D picture, white-preserving tone curve, bloom of real intensities. Follows the World style setting; the stored value is not read."},
    {"rt_specular", "Lighting", "Ray-traced highlights", "off, on", "off", SettingStatus::live, "ray-traced highlights, needs hardware ray tracing"},
    {"baked_light_sources", "Lighting", "Baked light sources", "off, on", "off", SettingStatus::live, "level light-map pools become shadowed lights, needs hardware ray tracing"},
    {"hero_light", "Lighting", "Hero light", "off, soft, strong", "off", SettingStatus::live, "light carried by each hero, needs hardware ray tracing"},
    {"living_flames", "Lighting", "Living flames", "off, on", "off", SettingStatus::live, "flickering torch-class lights, needs hardware ray tracing"},
    {"rt_reflections", "Lighting", "Ray-traced reflections", "off, standard, high", "off", SettingStatus::live, "glossy traced reflections, acts only while some ray tracing is on"},
    {"god_rays", "Lighting", "God rays", "off, standard, high", "off", SettingStatus::live, "volumetric sun and moon shafts"},
    {"living_fog", "Water", "Living fog", "off, standard, high", "off", SettingStatus::live, "drifting volumetric air and ground mist"},
    {"dynamic_weather", "Surfaces", "Dynamic weather", "off, standard, high", "off", SettingStatus::live, "per-realm weather"},
    {"interactive_surfaces", "Surfaces", "Interactive surfaces", "off, on", "off", SettingStatus::live, "water ripples and trails that react to the heroes"},
    {"surface_weathering", "Surfaces", "Surface weathering", "off, low, high", "off", SettingStatus::live, "weathering of walls and floors"},
    {"geometry_detail", "Surfaces", "Geometry detail", "original, smoothed, enhanced, ultra", "original", SettingStatus::live, "refinement of the level geometry"},
    {"character_shading", "Surfaces", "Character shading", "off, enhanced, ultra", "off", SettingStatus::live, "per-region shading of heroes and enemies"},
    {"pickup_models", "Surfaces", "3D pickups", "off, on", "off", SettingStatus::live, "pickups drawn as 3D models"},
    {"world_props", "Surfaces", "3D barrels and chests", "off, on", "off", SettingStatus::live, "barrels and chests drawn as 3D models"},
    {"color_grading", "Post & HDR", "Colour grading", "off, subtle, gothic", "off", SettingStatus::live, "per-realm split-toning and filmic contrast of the 3D picture in play; never touches the HUD, text or menus. Follows the World style setting; the stored value is not read."},
    {"select_3d_models", "Surfaces", "3D heroes on select screen (removed)", "off, on", "off", SettingStatus::stored_only, "the 3D heroes were removed; the select screen shows the redrawn 2D art whatever this says"},
    {"hd_world_textures", "Surfaces", "HD world textures", "original, enhanced", "original", SettingStatus::live, "high-definition world textures from a texture pack"},
    {"hd_movies", "Surfaces", "HD cinematics", "enhanced, original", "enhanced", SettingStatus::live, "high-definition cinematics from a movie pack; applies when the next movie starts"},
    {"hd_hud_textures", "Surfaces", "HD HUD textures", "original, enhanced", "original", SettingStatus::live, "high-definition HUD textures from a texture pack"},
    {"scene_source", "Advanced", "Native scene renderer (source B)", "0, 1", "1", SettingStatus::bridged, "draws the 3D view from captured scenes at output resolution; falls back to the arcade picture on system screens"},
    {"scaling_filter", "Post & HDR", "Scaling filter", "nearest, linear, sharp", "linear", SettingStatus::live, ""},
    {"anti_aliasing", "Post & HDR", "Post-process smoothing (FXAA)", "off, fxaa, fxaa_high", "off", SettingStatus::stored_only, "the Vulkan presenter has no smoothing pass; acts only with the plain SDL presenter"},
    {"gamma", "Post & HDR", "Gamma", "0.5-2.5", "1", SettingStatus::live, ""},
    {"sharpness", "Post & HDR", "Sharpness", "0-1", "0", SettingStatus::live, ""},
    {"saturation", "Post & HDR", "Saturation", "0-2", "1", SettingStatus::live, ""},
    {"brightness", "Post & HDR", "Brightness", "-1 to 1", "0", SettingStatus::live, ""},
    {"contrast", "Post & HDR", "Contrast", "0-2", "1", SettingStatus::live, ""},
    {"aa_mode", "Graphics", "Anti-aliasing and upscaling", "off, msaa2, msaa4, msaa8, dlaa, dlss_quality, dlss_balanced, dlss_performance, dlss_ultra_performance, fsr_native, fsr_quality, fsr_balanced, fsr_performance, fsr_ultra_performance, xess_native, xess_ultra_quality, xess_quality, xess_balanced, xess_performance", "off", SettingStatus::live, "DLSS and FSR need kit libraries made for this program in the runtime_dlls folder beside the program and fall back to none without them; XeSS cannot run in this build"},
    {"dlss_preset", "Advanced", "DLSS model preset", "auto, j, k, l, m", "auto", SettingStatus::live, "used only with DLSS and DLAA"},
    {"interpolation", "Graphics", "Frame interpolation", "0, 1", "1", SettingStatus::live, "interpolated presentation frame rate above the game's own"},
    {"motion_blur", "Graphics", "Motion blur", "off, low, high", "off", SettingStatus::live, "applies on Apply"},
    {"interpolation_latency", "Advanced", "Interpolation latency", "automatic, smoothest", "automatic", SettingStatus::bridged, "automatic chooses the delay itself; smoothest holds 3 fields back for the smoothest motion"},
    {"frame_generation", "Graphics", "Frame generation", "off, dlss_g, fsr_fg", "off", SettingStatus::live, "needs the vendor library of the chosen generator"},
    {"low_latency", "Graphics", "Low latency (Reflex)", "0, 1", "0", SettingStatus::live, "NVIDIA Reflex low-latency mode where available"},
    {"vsync", "Display", "VSync", "0, 1", "1", SettingStatus::live, ""},
    {"vrr", "Advanced", "Variable refresh pacing", "0, 1", "1", SettingStatus::live, "with VSync off, each picture is presented the moment it is ready; applies at once"},
    {"render_cap", "Display", "Frame cap", "0 (uncapped), 1-1000 frames per second", "0", SettingStatus::live, "applies at once; the game's own rate is unchanged"},
    {"crt_preset", "Post & HDR", "CRT look", "off, royale, kurozumi, guest, guest_hd, lottes, zfast, custom, arcade_cabinet, consumer_tv, clean", "off", SettingStatus::live, "the CRT shader look of the presenter"},
    {"crt_preset_path", "Post & HDR", "CRT preset file", "a .slangp file path or empty", "(empty)", SettingStatus::live, "the .slangp file used when the look is custom"},
    {"crt_source", "Post & HDR", "CRT source image", "native, high_res, as_is", "native", SettingStatus::live, "which image the CRT look starts from"},
    {"crt_corner_radius", "Post & HDR", "Rounded corners", "0-0.5 (of the picture height)", "0", SettingStatus::stored_only, "the presenter's CRT stage does not take this option yet (it takes the look, preset file, source and beam)"},
    {"crt_bezel", "Post & HDR", "Plain bezel", "0, 1", "0", SettingStatus::stored_only, "the presenter's CRT stage does not take this option yet (it takes the look, preset file, source and beam)"},
    {"crt_param.NAME", "Post & HDR", "Preset parameter override", "a number per parameter", "(none)", SettingStatus::live, "the value of that parameter of the loaded preset, in place of the preset's own"},
    {"crt_hot_reload", "Post & HDR", "Reload the preset when its files change (developer)", "0, 1", "0", SettingStatus::live, "the preset and every file it reads are looked at once a second and loaded again when one changed"},
    {"scanline_strength", "Post & HDR", "Scanlines", "0-0.8", "0", SettingStatus::live, ""},
    {"hdr", "Post & HDR", "HDR output", "0, 1", "0", SettingStatus::live, "HDR10 output where the display supports it"},
    {"hdr_paper_white", "Post & HDR", "HDR paper white", "80-500 nits", "200", SettingStatus::live, ""},
    {"hdr_peak", "Post & HDR", "HDR peak brightness", "400-10000 nits, not below the paper white", "1000", SettingStatus::live, ""},
    {"hdr_sdr_decode", "Post & HDR", "SDR decode for HDR", "gamma22, srgb", "gamma22", SettingStatus::live, ""},
    {"joystick_mode", "Controls", "Joystick type", "8way, 49way", "8way", SettingStatus::live, "a change made while the game runs applies at the next start"},
    {"console_saves", "Play style", "Save hero progress", "0, 1", "1", SettingStatus::live, "hero progress is saved automatically during play"},
    {"free_play", "Play style", "Free play", "0, 1", "1", SettingStatus::live, "local play only; online play follows the host"},
    {"health_gold_cost", "Play style", "Gold per health point", "0-4 gold (0 is free)", "0.5", SettingStatus::live, "gold per health point when buying health in free play"},
    {"health_hint", "Play style", "Buy-health badge", "smart, always, off", "smart", SettingStatus::live, "the buy-health badge on the HUD; smart shows it when health is low and gold suffices"},
    {"game_rate", "Display", "Game frame rate", "arcade, 60, uncapped", "uncapped", SettingStatus::live, "local play only; the arcade rate keeps the original cadence"},
    {"boss_pace", "Play style", "Boss pace", "arcade, balanced, fast", "balanced", SettingStatus::live, "damage factor of heroes against bosses in local play"},
    {"continue_countdown", "Play style", "Continue countdown", "0, 1", "0", SettingStatus::live, "the continue offer times out as in the arcade"},
    {"ingame_notifications", "Play style", "Arcade notification banners", "0, 1", "0", SettingStatus::live, "the arcade's own on-screen notification banners during play"},
    {"code_characters", "Cheats", "Code characters", "0, 1", "1", SettingStatus::live, "code characters can be reached on the select screen"},
    {"start_opens_pause", "Controls", "Start opens the pause menu", "0, 1", "1", SettingStatus::live, "a controller's Start opens the pause menu and its A button presses the arcade START while that player is not in play"},
    {"pN_gamepad_device", "Controls", "Player N controller", "auto, none, a controller identity", "auto", SettingStatus::live, "applies at once; auto takes the next free controller, none leaves the player on the keyboard"},
    {"smooth_analog", "Controls", "Smooth analog movement", "0, 1", "1", SettingStatus::live, "local play only; continuous stick direction and speed"},
    {"pN_analog_deadzone", "Controls", "Stick dead zone / 8-way threshold", "0-30000", "12000", SettingStatus::live, "applies at once; the radial dead zone with smooth analog movement, the digital threshold otherwise"},
    {"pN_axis_deadzone", "Controls", "49-way stick dead zone", "0-30000", "0", SettingStatus::live, ""},
    {"pN_hold_to_attack", "Controls", "Hold Fight to repeat", "0, 1", "0", SettingStatus::live, ""},
    {"pN_turbo_cues", "Controls", "Turbo ready cues", "0, 1", "1", SettingStatus::live, "turbo-ready cues of the player's gauge"},
    {"pN_stick_sensitivity", "Controls", "Stick sensitivity", "0.25-3", "1", SettingStatus::live, "applies at once; factor on the left stick's travel"},
    {"pN_rumble", "Controls", "Vibration", "0, 1", "1", SettingStatus::live, "applies at once to the player's controller"},
    {"rumble_strength", "Controls", "Vibration strength", "0-1", "0.7", SettingStatus::live, ""},
    {"rumble_hits", "Controls", "Vibrate on hits", "0, 1", "1", SettingStatus::live, "applies at once"},
    {"rumble_combat", "Controls", "Vibrate on combat", "0, 1", "1", SettingStatus::live, "applies at once"},
    {"rumble_pickups", "Controls", "Vibrate on pickups", "0, 1", "1", SettingStatus::live, "applies at once"},
    {"rumble_progress", "Controls", "Vibrate on progress", "0, 1", "1", SettingStatus::live, "applies at once"},
    {"glyph_style", "Controls", "Button prompt style", "auto, xbox, playstation, nintendo", "auto", SettingStatus::live, "applies at once; auto follows the controller used last"},
    {"pN_hold_to_attack_rate", "Controls", "Repeat rate", "2-30 per second", "10", SettingStatus::live, ""},
    {"pN_up .. pN_health", "Controls", "Keyboard bindings (up, down, left, right, attack, magic, turbo, start, coin, health = buy health)", "SDL key name or empty", "see docs/controls.md", SettingStatus::live, ""},
    {"pN_pad_up .. pN_pad_health", "Controls", "Controller bindings", "button token or empty", "see docs/controls.md", SettingStatus::live, ""},
    {"key_test", "Controls", "Operator test switch (keyboard)", "SDL key name or empty", "F2", SettingStatus::live, ""},
    {"key_service", "Controls", "Service credit (keyboard)", "SDL key name or empty", "9", SettingStatus::live, ""},
    {"key_tilt", "Controls", "Tilt switch (keyboard)", "SDL key name or empty", "(empty)", SettingStatus::live, ""},
    {"pad_test .. pad_tilt", "Controls", "Cabinet switches on any controller", "button token or empty", "(empty)", SettingStatus::live, ""},
    {"cheat_unlock_characters", "Cheats", "Unlock all characters", "0, 1", "0", SettingStatus::live, "all characters can be chosen on the select screen; applies when the select screen opens"},
    {"volume", "Audio", "Master volume", "0-1", "1", SettingStatus::live, ""},
    {"audio_device", "Audio", "Playback device", "a playback device name, or empty for the system default", "(empty)", SettingStatus::live, "applies on Apply; an empty name follows the system default device"},
    {"audio_boost_db", "Audio", "Output boost", "0-24 dB", "0", SettingStatus::live, "makeup gain with a limiter on the output, applies at once"},
    {"audio_music_volume", "Audio", "Music volume", "0-100 percent", "100", SettingStatus::live, "applies at once"},
    {"menu_music_volume", "Audio", "Main-menu music volume", "0-100 percent", "80", SettingStatus::live, "applies at once to the main-menu soundtrack"},
    {"audio_ambience_volume", "Audio", "Ambience volume", "0-100 percent", "75", SettingStatus::live, "applies at once to the high-definition ambience"},
    {"audio_resampler", "Audio", "Resampler", "standard, high_quality", "high_quality", SettingStatus::live, "resampler of the board's audio to the device rate; applies when the audio device reopens"},
    {"audio_dynamics", "Audio", "Dynamic range", "full, tv, night", "full", SettingStatus::live, "dynamic range compression, applies at once"},
    {"audio_spatial", "Audio", "Speaker layout", "stereo, wide, headphones, surround_5_1, surround_7_1", "stereo", SettingStatus::live, "speaker layout of the output; applies when the audio device reopens"},
    {"audio_sound_design", "Audio", "HD sound design", "original, enhanced", "original", SettingStatus::live, "enhanced plays a sound-design pack or map the player adds (hd_sound/sound_design.qelsnd beside the program; none ships), which replaces chosen game sounds and adds realm ambience and placed sounds; without one the arcade sound plays; applies at once"},
    {"audio_kill_sound", "Audio", "Kill confirmation cue", "off, on", "on", SettingStatus::live, "confirmation cue when the player kills an enemy or destroys a spawner"},
    {"audio_reverb", "Audio", "Room ambience", "off, subtle, realm", "off", SettingStatus::live, "synthetic room ambience, applies at once"},
    {"audio_music", "Audio", "Music", "original, enhanced", "enhanced", SettingStatus::live, "enhanced runs the board's music apart from the effects (a second sound board decodes it from your own game data) and resamples, widens and extends it at the device rate; original plays the arcade mix untouched. Turning enhanced ON takes effect at the next start (the second sound board is created at start); switching to original applies at once"},
    {"audio_voice", "Audio", "Voices", "original, enhanced", "enhanced", SettingStatus::live, "enhanced runs the narrator and character voices apart from the effects and clears them up (rumble filter, presence, de-esser, level matching); original leaves them in the arcade mix. Turning enhanced ON takes effect at the next start (the second sound board is created at start); switching to original applies at once"},
    {"attract_sound", "Audio", "Attract sound", "off, on", "off", SettingStatus::live, "the arcade's own attract audio on the title screen"},
    {"audio_ducking", "Audio", "Music ducking", "off, on", "on", SettingStatus::live, "lowers the music while the narrator speaks"},
};

}  // namespace

const std::vector<SettingInfo>& setting_catalog() {
    static const std::vector<SettingInfo> catalog(std::begin(kRows), std::end(kRows));
    return catalog;
}

const SettingInfo* setting_info(const std::string& key) {
    for (const SettingInfo& row : setting_catalog())
        if (key.size() == std::strlen(row.key) && key.compare(row.key) == 0) return &row;
    return nullptr;
}

const char* setting_status_name(SettingStatus status) {
    switch (status) {
    case SettingStatus::live:
        return "live";
    case SettingStatus::bridged:
        return "bridged";
    default:
        return "stored only";
    }
}

namespace {

// A table cell: "|" would end the cell early.
std::string cell(const char* text) {
    std::string out;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '|') out += '\\';
        out += *p;
    }
    return out;
}

}  // namespace

std::string setting_catalog_markdown(const std::function<bool(const SettingInfo&)>& has_menu_row) {
    std::string out = "| Page | Setting | Key | Values | Default | Status | Note | Menu |\n|---|---|---|---|---|---|---|---|\n";
    for (const SettingInfo& row : setting_catalog()) {
        out += "| ";
        out += cell(row.page);
        out += " | ";
        out += cell(row.label);
        out += " | `";
        out += row.key;
        out += "` | ";
        out += cell(row.values);
        out += " | ";
        out += cell(row.default_value);
        out += " | ";
        out += setting_status_name(row.status);
        out += " | ";
        out += cell(row.note);
        out += " | ";
        out += has_menu_row(row) ? "row" : "file only";
        out += " |\n";
    }
    return out;
}

bool setting_row_shown(const SettingInfo& row, bool show_hidden) {
    return show_hidden || row.status != SettingStatus::stored_only;
}

bool setting_row_shown(const SettingInfo& row) {
    static const bool show_hidden = qel::start_value("QEL_MENU_SHOW_HIDDEN") != nullptr;
    return setting_row_shown(row, show_hidden);
}

bool setting_applies_at_next_start(const SettingInfo& row) { return std::strstr(row.note, "next start") != nullptr; }

}  // namespace qel
