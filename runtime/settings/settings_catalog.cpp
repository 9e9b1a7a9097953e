// The settings descriptors: the catalog rows with their record members, and
// the Markdown listing.
#include "runtime/settings/settings_catalog.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <unordered_map>

namespace qel {
namespace {

// The catalog's rows in listing order (a new setting goes on its page among
// them), then the settings the file keeps without a row. After the reader
// each row has its line in the settings file (a new setting takes the next
// number) and, for a row a page draws from it, the menu's own texts.
std::vector<SettingInfo> descriptor_rows() {
    return {
        // clang-format off
        {"window_mode", "Display", "Window mode", "windowed, borderless, fullscreen", "windowed", SettingStatus::live, "",
         &PcSettings::window_mode, SettingForm::plain, {0, 0}, "window mode must be windowed, borderless, or fullscreen", TakesEffect::now, MenuRow::own, SettingReader::window, 3},
        {"width", "Display", "Output width", "320-16384 pixels", "1920", SettingStatus::live, "",
         &PcSettings::width, SettingForm::plain, {320, 16384}, "resolution outside supported bounds (320x240 to 16384x16384)", TakesEffect::now, MenuRow::own, SettingReader::window, 1},
        {"height", "Display", "Output height", "240-16384 pixels", "1080", SettingStatus::live, "",
         &PcSettings::height, SettingForm::plain, {240, 16384}, "resolution outside supported bounds (320x240 to 16384x16384)", TakesEffect::now, MenuRow::own, SettingReader::window, 2},
        {"fullscreen_refresh", "Display", "Fullscreen refresh rate", "0 (automatic), 1-1000 Hz", "0", SettingStatus::live, "",
         &PcSettings::fullscreen_refresh, SettingForm::plain, {0, 1000}, "fullscreen refresh must be 0 (automatic) through 1000 Hz", TakesEffect::now, MenuRow::own, SettingReader::window, 15},
        {"aspect_mode", "Display", "Picture fit", "original, stretch", "original", SettingStatus::live, "",
         &PcSettings::aspect_mode, SettingForm::plain, {0, 0}, "aspect mode must be original or stretch", TakesEffect::now, MenuRow::catalog, SettingReader::presenter, 4},
        {"integer_scaling", "Display", "Integer scaling", "0, 1", "0", SettingStatus::live, "",
         &PcSettings::integer_scaling, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::catalog, SettingReader::presenter, 10},
        {"widescreen", "Display", "Widescreen 3D view", "0, 1", "1", SettingStatus::live, "applies at once; the 3D view fills the display width while the HUD and 2D screens keep 4:3",
         &PcSettings::widescreen, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::presentation, 151},
        {"ambient_light", "Display", "Ambient light bars", "0, 1", "1", SettingStatus::live, "applies at once; a soft glow of the picture's edge colours fills the bars beside a 4:3 picture",
         &PcSettings::ambient_light, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::presenter, 152},
        {"colour_assist", "Display", "Colour assist", "off, protanopia, deuteranopia, tritanopia", "off", SettingStatus::live, "applies at once to the final picture, menus included",
         &PcSettings::colour_assist, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::presenter, 119},
        {"hud_opacity", "Display", "HUD opacity", "40-100 percent", "100", SettingStatus::live, "applies at once; opacity of the 2D layer over the native 3D scene",
         &PcSettings::hud_opacity, SettingForm::plain, {40, 100}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::presenter, 124},
        {"menu_high_contrast", "Display", "High-contrast menu text", "0, 1", "0", SettingStatus::live, "applies at once to the options menu",
         &PcSettings::menu_high_contrast, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::menu, 161},
        {"quality_source", "Display", "Quality choice source", "default, detected, player", "default", SettingStatus::live, "default lets the first-start quality detection choose the enhancement level; detected and player keep the current choice",
         &PcSettings::quality_source, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::none, SettingReader::menu, 120},
        {"aspect_ratio", "Display", "Widescreen aspect ratio", "4:3, 16:10, 16:9, 21:9, 32:9, auto, custom", "auto", SettingStatus::live, "applies on Apply; auto and 4:3 follow the display's own shape when widescreen is on",
         &PcSettings::aspect_ratio, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::catalog, SettingReader::presentation, 28},
        {"custom_aspect", "Display", "Custom aspect ratio", "1.0-4.0 (width over height)", "1.7777778", SettingStatus::live, "used when the widescreen aspect ratio is custom; values of 1.34 and below count as 4:3 for the widened gameplay rules",
         &PcSettings::custom_aspect, SettingForm::plain, {1.0, 4.0}, nullptr, TakesEffect::now, MenuRow::catalog, SettingReader::presentation, 128},
        {"hud_style", "Display", "HUD style", "original_pixels, high_res, inline", "high_res", SettingStatus::live, "how HUD and text are drawn over the native scene, applies on Apply",
         &PcSettings::hud_style, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::presentation, 29},
        {"hud_scale", "Display", "HUD scaling", "fit, integer", "fit", SettingStatus::live, "applies on Apply",
         &PcSettings::hud_scale, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::catalog, SettingReader::presentation, 30},
        {"hud_filter", "Display", "HUD filter", "sharp, nearest", "sharp", SettingStatus::live, "used when the HUD is scaled to fit, applies on Apply",
         &PcSettings::hud_filter, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::catalog, SettingReader::presentation, 31},
        {"safe_area", "Display", "Legacy widescreen play area", "0.5-1.0", "1", SettingStatus::stored_only, "Retained for old settings files. Gameplay movement and enemy activation always use the arcade's 4:3 limits.",
         &PcSettings::safe_area, SettingForm::plain, {0.5, 1.0}, nullptr, TakesEffect::now, MenuRow::catalog, SettingReader::none, 129},
        {"wide_activation", "Display", "Legacy widescreen gameplay", "0, 1", "0", SettingStatus::stored_only, "Retained for old settings files (replaced by Widescreen gameplay); not read.",
         &PcSettings::wide_activation, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::catalog, SettingReader::none, 153},
        {"wide_gameplay", "Display", "Widescreen gameplay", "0, 1", "1", SettingStatus::live, "the game's 4:3 screen rules follow the widened view, applies on Apply",
         &PcSettings::wide_gameplay, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::presentation, 154},
        {"ui_scale", "Display", "Menu size", "0.75-2.0", "1", SettingStatus::live, "",
         &PcSettings::ui_scale, SettingForm::plain, {0.75, 2}, "UI scale must be between 0.75 and 2.0", TakesEffect::now, MenuRow::own, SettingReader::menu, 9},
        {"show_performance", "Display", "Performance overlay", "0, 1", "0", SettingStatus::live, "",
         &PcSettings::show_performance, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::main_loop, 19},
        {"pause_unfocused", "Display", "Pause when unfocused", "0, 1", "0", SettingStatus::live, "",
         &PcSettings::pause_unfocused, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::main_loop, 20},
        {"update_check", "Display", "Check for updates", "0, 1", "1", SettingStatus::live, "checks once per run for a newer release; turning it off stops the check from the following run on",
         &PcSettings::update_check, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::start, 150},
        {"skip_boot", "Display", "Skip start-up screens", "0, 1", "1", SettingStatus::live, "applies at the next start or board reset; skip intro pages through arcade inputs, then fade into the first attract gameplay",
         &PcSettings::skip_boot, SettingForm::plain, {0, 0}, nullptr, TakesEffect::next_start, MenuRow::own, SettingReader::start, 21},
        {"renderer", "Advanced", "Renderer", "software, gpu_exact, gpu_fast", "gpu_fast", SettingStatus::bridged, "read once, so a change applies at the next start",
         &PcSettings::renderer, SettingForm::plain, {0, 0}, nullptr, TakesEffect::next_start, MenuRow::none, SettingReader::presentation, 22},
        {"internal_scale", "Advanced", "Internal resolution", "1-8 (multiples of 512x384), 0 (match output)", "0", SettingStatus::bridged, "used by the fast GPU renderer; the exact GPU renderer and the software renderer always render 1x",
         &PcSettings::internal_scale, SettingForm::plain, {0, 8}, nullptr, TakesEffect::now, MenuRow::none, SettingReader::presentation, 121},
        {"pixel_stats", "Advanced", "Pixel statistics registers", "fast, exact", "fast", SettingStatus::bridged, "used by the GPU renderers; read once, so a change applies at the next start",
         &PcSettings::pixel_stats, SettingForm::plain, {0, 0}, nullptr, TakesEffect::next_start, MenuRow::none, SettingReader::presentation, 23},
        {"depth_buffer", "Advanced", "Depth buffer above 1x", "auto, 16bit", "auto", SettingStatus::bridged, "used by the fast GPU renderer; read once, so a change applies at the next start",
         &PcSettings::depth_buffer, SettingForm::plain, {0, 0}, nullptr, TakesEffect::next_start, MenuRow::none, SettingReader::presentation, 24},
        {"texture_filter", "Advanced", "Texture filtering", "original, bilinear, trilinear, anisotropic", "original", SettingStatus::stored_only, "no renderer takes a filter override yet",
         &PcSettings::texture_filter, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::none, SettingReader::none, 26},
        {"anisotropy", "Surfaces", "Anisotropic filtering", "1, 2, 4, 8, 16", "1", SettingStatus::live, "texture filtering of the native scene renderer, applies on Apply",
         &PcSettings::anisotropy, SettingForm::listed, {1, 16}, "anisotropy must be 1, 2, 4, 8 or 16", TakesEffect::now, MenuRow::own, SettingReader::presentation, 13},
        {"dither", "Advanced", "16-bit dither and banding", "original, off", "original", SettingStatus::stored_only, "the native scene renderer has no switch for this yet",
         &PcSettings::dither, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::none, SettingReader::none, 27},
        {"hardware_fog", "Advanced", "Hardware fog fade", "0, 1", "0", SettingStatus::stored_only, "the fog fade is not implemented in either renderer yet",
         &PcSettings::hardware_fog, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::none, SettingReader::none, 147},
        {"lan_discovery_address", "Advanced", "LAN search address", "a dotted IPv4 address", "255.255.255.255", SettingStatus::live, "the broadcast address of LAN room searches; read when the multiplayer service starts, so a change applies at the next start",
         &PcSettings::lan_discovery_address, SettingForm::address, {0, 0}, nullptr, TakesEffect::next_start, MenuRow::none, SettingReader::start, 41},
        {"lan_discovery_port", "Advanced", "LAN search port", "1-65535", "47891", SettingStatus::live, "the UDP port LAN room searches query and a hosted LAN room listens on; read when the multiplayer service starts, so a change applies at the next start",
         &PcSettings::lan_discovery_port, SettingForm::plain, {1, 65535}, nullptr, TakesEffect::next_start, MenuRow::none, SettingReader::start, 125},
        {"arcade_slowdown", "Advanced", "Arcade slowdown under load", "0, 1", "1", SettingStatus::stored_only, "the port always keeps the arcade timing; there is no switch yet",
         &PcSettings::arcade_slowdown, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::none, SettingReader::none, 157},
        {"render_workers", "Advanced", "Renderer worker threads", "0 (automatic), 1-8", "0", SettingStatus::live, "",
         &PcSettings::render_workers, SettingForm::plain, {0, 8}, "renderer workers must be 0 (automatic) through 8", TakesEffect::now, MenuRow::none, SettingReader::render_options, 14},
        {"ray_traced_lighting", "Lighting", "Ray-traced lighting", "off, low, medium, high, ultra", "off", SettingStatus::live, "needs hardware ray tracing, falls back to off without it; applies on Apply",
         &PcSettings::ray_traced_lighting, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::presentation, 52,
         {.band = MenuBand::lighting, .place = 1, .help = "Hardware-traced direct light, soft shadows, ambient occlusion and reflections. Off keeps the original arcade lighting.", .choices = {{"off", "Off", 0}, {"low", "Low", 2}, {"medium", "Medium", 3}, {"high", "High", 3}, {"ultra", "Ultra", 3}}, .option = 3, .group = "lighting", .ray_tracing = true}},
        {"ray_traced_gi", "Lighting", "Ray-traced global illumination", "off, low, medium, high", "off", SettingStatus::live, "needs hardware ray tracing; applies on Apply",
         &PcSettings::ray_traced_gi, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::presentation, 53,
         {.band = MenuBand::lighting, .place = 2, .label = "Global illumination", .help = "Ray-traced bounced light so rooms and corridors pick up natural colour from surrounding surfaces and effects.", .choices = {{"off", "Off", 0}, {"low", "Low", 2}, {"medium", "Medium", 3}, {"high", "High", 3}}, .option = 4, .group = "lighting", .ray_tracing = true}},
        {"rt_world_geometry", "Lighting", "Ray-traced world geometry", "off, nearby, full", "nearby", SettingStatus::live, "which level geometry joins the ray-traced scene; full costs memory and build time",
         &PcSettings::rt_world_geometry, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::none, SettingReader::presentation, 54},
        {"draw_distance", "Surfaces", "Draw distance", "arcade, extended, max", "arcade", SettingStatus::live, "the game's own culling is unchanged, only the native renderer draws farther",
         &PcSettings::draw_distance, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::presentation, 55,
         {.band = MenuBand::water, .place = 6, .help = "Extended keeps off-screen scenery loaded during wide camera pans and pushes fog back; Max turns the fog wall into a soft haze.", .choices = {{"arcade", "Arcade", 0}, {"extended", "Extended", 0}, {"max", "Maximum", 1}}, .option = 35, .group = "materials"}},
        {"path_tracing", "Lighting", "Path tracing", "off, low, medium, high, ultra", "off", SettingStatus::live, "needs hardware ray tracing and is the most expensive lighting option",
         &PcSettings::path_tracing, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::presentation, 59,
         {.band = MenuBand::lighting, .place = 3, .help = "Samples torches, lava, runes and spells as soft area lights with world-space bounce lighting. Overrides global illumination.", .choices = {{"off", "Off", 0}, {"low", "Low", 2}, {"medium", "Medium", 3}, {"high", "High", 3}, {"ultra", "Ultra (Unleashed)", 3}}, .option = 5, .group = "lighting", .ray_tracing = true}},
        {"bounce_quality", "Lighting", "Bounce light quality", "off, low, medium, high", "high", SettingStatus::live, "quality of the traced bounce light",
         &PcSettings::bounce_quality, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::presentation, 61,
         {.band = MenuBand::lighting, .place = 5, .label = "Bounce lighting quality", .help = "Performance of ray-traced bounce light: how many bounce rays are cast and how fast the light cache updates. Off keeps direct light only.", .choices = {{"off", "Off", 0}, {"low", "Low", 1}, {"medium", "Medium", 2}, {"high", "High", 3}}, .option = 7, .group = "lighting", .ray_tracing = true}},
        {"bounce_depth", "Lighting", "Light bounces", "1, 2, 3, 4", "2", SettingStatus::live, "indirect bounces of the path-tracing light cache",
         &PcSettings::bounce_depth, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::presentation, 62,
         {.band = MenuBand::lighting, .place = 6, .label = "Bounce depth", .help = "How many indirect bounces the path-traced light carries. More bounces light the scene more fully and cost more rays.", .choices = {{"1", "1", 0}, {"2", "2", 1}, {"3", "3", 2}, {"4", "4", 3}}, .option = 8, .group = "lighting", .ray_tracing = true}},
        {"translucent_shadows", "Lighting", "Translucent shadows", "off, low, high", "off", SettingStatus::live, "translucent surfaces cast partial traced shadows",
         &PcSettings::translucent_shadows, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::presentation, 63,
         {.band = MenuBand::lighting, .place = 7, .help = "Water, glass and smoke cards cast partial shadows with their own transmittance instead of letting all light through.", .choices = {{"off", "Off", 0}, {"low", "Subtle", 1}, {"high", "Deep", 1}}, .option = 9, .group = "lighting", .ray_tracing = true}},
        {"delit_albedo", "Lighting", "Delit textures", "off, auto, strong", "auto", SettingStatus::live, "removes the painted light from textures so that traced light does not double it",
         &PcSettings::delit_albedo, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::none, SettingReader::presentation, 64},
        {"contact_shadows", "Lighting", "Contact shadows", "off, low, high", "off", SettingStatus::live, "screen-space contact shadows and occlusion, applies on Apply",
         &PcSettings::contact_shadows, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::presentation, 65,
         {.band = MenuBand::lighting, .place = 10, .help = "Tight grounding shadows where characters, enemies and props meet floors and walls.", .choices = {{"off", "Off", 0}, {"low", "Low", 1}, {"high", "High", 1}}, .option = 12, .group = "lighting"}},
        {"rt_shadow_lights", "Lighting", "Shadow-casting lights", "1, 2, 3, 4, 6, 8, 12, 16", "4", SettingStatus::live, "more lights with their own traced shadow cost more GPU time",
         &PcSettings::rt_shadow_lights, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::none, SettingReader::presentation, 66},
        {"volumetric_lighting", "Lighting", "Volumetric lighting", "off, low, medium, high", "off", SettingStatus::live, "acts only while traced lighting is on",
         &PcSettings::volumetric_lighting, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::presentation, 57,
         {.band = MenuBand::lighting, .place = 8, .label = "Volumetric fog", .help = "Light shafts, torch halos and lava glow scattering through dungeon haze. Automatically enables ray-traced lighting if needed.", .choices = {{"off", "Off", 0}, {"low", "Low", 1}, {"medium", "Medium", 1}, {"high", "High", 1}}, .option = 10, .group = "lighting", .ray_tracing = true}},
        {"title_cinematic_camera", "Graphics", "Title camera drift", "on, off", "on", SettingStatus::live, "slow camera drift behind the title screen",
         &PcSettings::title_cinematic_camera, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::presentation, 68,
         {.band = MenuBand::camera, .place = 2, .label = "Cinematic title camera", .help = "Behind the title screen the attract scene slowly drifts, with a warm grade and soft background. Off during play; menus stay still.", .choices = {{"off", "Off", 0}, {"on", "On", 0}}, .option = 2, .group = "upscaling"}},
        {"scene_depth_of_field", "Lighting", "Depth of field", "off, cinematic", "off", SettingStatus::live, "only outside player-controlled play (cinematics, title, select)",
         &PcSettings::scene_depth_of_field, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::presentation, 67,
         {.band = MenuBand::camera, .place = 1, .label = "Cinematic depth of field", .help = "Soft background focus in menus and cut-scenes only. Never active during gameplay and never affects the HUD.", .choices = {{"off", "Off", 0}, {"cinematic", "On", 1}}, .option = 19, .group = "lighting"}},
        {"particle_quality", "Effects", "Particles", "original, enhanced, ultra", "original", SettingStatus::live, "particles and fluid effects, applies on Apply",
         &PcSettings::particle_quality, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::presentation, 69,
         {.band = MenuBand::combat, .place = 1, .label = "Particles & fluids", .help = "Enhances embers, sparks and magic wisps on the GPU with softer blending and emissive glow.", .choices = {{"original", "Original", 0}, {"enhanced", "Enhanced", 1}, {"ultra", "Ultra", 2}}, .option = 36, .group = "effects"}},
        {"gpu_fx", "Effects", "GPU smoke and fire", "off, standard, high", "off", SettingStatus::live, "GPU-simulated smoke and fire",
         &PcSettings::gpu_fx, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::presentation, 70,
         {.band = MenuBand::combat, .place = 2, .label = "GPU smoke & fire", .help = "GPU-simulated smoke, flames, embers and spell wisps lit dynamically by nearby scene lights.", .choices = {{"off", "Off", 0}, {"standard", "Standard", 1}, {"high", "High", 1}}, .option = 37, .group = "effects"}},
        {"decals", "Effects", "Decals", "off, low, high", "off", SettingStatus::live, "projected decals on floors and walls",
         &PcSettings::decals, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::presentation, 71,
         {.band = MenuBand::combat, .place = 10, .label = "Impact decals & marks", .help = "Persistent scorch marks, cracks, frost and battle stains projected onto dungeon floors and walls.", .choices = {{"off", "Off", 0}, {"low", "Low", 1}, {"high", "High", 1}}, .option = 49, .group = "effects"}},
        {"special_fx", "Effects", "Special attack effects", "off, standard, high", "off", SettingStatus::live, "effects of the special attacks",
         &PcSettings::special_fx, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::presentation, 72,
         {.band = MenuBand::combat, .place = 11, .help = "Light and white-hot glow from turbo attacks, combos, magic and shots, taken from their own art. Originals keep shape and timing.", .choices = {{"off", "Off", 0}, {"standard", "Standard", 1}, {"high", "High", 1}}, .option = 45, .group = "effects"}},
        {"special_fx_flash", "Effects", "Special attack flash", "on, off", "on", SettingStatus::live, "screen flash of heavy special attacks",
         &PcSettings::special_fx_flash, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::presentation, 73,
         {.band = MenuBand::combat, .place = 12, .label = "Special effect flashes", .help = "Short screen flash and camera kick of the heaviest special attacks (at most 25 % of the screen).", .choices = {{"on", "On", 0}, {"off", "Off", 0}}, .option = 46, .group = "effects"}},
        {"special_fx_distortion", "Effects", "Special attack distortion", "on, off", "on", SettingStatus::live, "heat haze and shockwave distortion of special attacks",
         &PcSettings::special_fx_distortion, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::presentation, 74,
         {.band = MenuBand::combat, .place = 13, .label = "Special effect distortion", .help = "Heat haze, shockwave rings and shimmer around special attacks.", .choices = {{"on", "On", 0}, {"off", "Off", 0}}, .option = 47, .group = "effects"}},
        {"reduced_motion", "Effects", "Reduced motion", "off, on", "off", SettingStatus::live, "turns off flashes, camera kick and distortion of special attacks",
         &PcSettings::reduced_motion, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::presentation, 75,
         {.band = MenuBand::combat, .place = 14, .help = "Turns off the flashes, camera kick and distortion of special attack effects.", .choices = {{"off", "Off", 0}, {"on", "On", 0}}, .option = 48, .group = "effects"}},
        {"damage_reactions", "Effects", "Damage reactions", "off, on", "off", SettingStatus::live, "elemental hit flashes and impact sparks",
         &PcSettings::damage_reactions, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::presentation, 103,
         {.band = MenuBand::combat, .place = 3, .label = "Combat hit & shot effects", .help = "Elemental hit flashes, impact sparks, weapon trails and power-up pulses during combat.", .choices = {{"off", "Off", 0}, {"on", "On", 1}}, .option = 38, .group = "effects"}},
        {"projectile_feedback", "Effects", "Projectile feedback", "off, on", "off", SettingStatus::live, "weapon trails, spell impacts and power-up pulses",
         &PcSettings::projectile_feedback, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::none, SettingReader::presentation, 104},
        {"keep_hero_weapon", "Effects", "Keep hero weapon", "off, on", "off", SettingStatus::live, "the hero keeps the own weapon drawn during a weapon power-up",
         &PcSettings::keep_hero_weapon, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::presentation, 105,
         {.band = MenuBand::combat, .place = 9, .label = "Hero weapon with power-ups", .help = "Keeps your hero's primary weapon visible alongside active weapon power-ups.", .choices = {{"off", "Off", 0}, {"on", "On", 1}}, .option = 44, .group = "effects"}},
        {"summoning_effects", "Effects", "Summoning effects", "off, on", "off", SettingStatus::live, "generator charge-up and materialisation effects",
         &PcSettings::summoning_effects, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::presentation, 109,
         {.band = MenuBand::combat, .place = 6, .help = "Enemy generators glow and draw in embers as spawns charge, with a burst of light when creatures materialise.", .choices = {{"off", "Off", 0}, {"on", "On", 1}}, .option = 43, .group = "effects"}},
        {"death_spectacle", "Effects", "Death spectacle", "off, on", "off", SettingStatus::live, "elemental death bursts with debris",
         &PcSettings::death_spectacle, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::presentation, 111,
         {.band = MenuBand::combat, .place = 4, .label = "Spectacular deaths", .help = "Elemental enemy death bursts with flying, material-specific debris.", .choices = {{"off", "Off", 0}, {"on", "On", 1}}, .option = 39, .group = "effects"}},
        {"dismemberment", "Effects", "Dismemberment", "off, on", "off", SettingStatus::live, "dying enemies break into body parts",
         &PcSettings::dismemberment, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::presentation, 110,
         {.band = MenuBand::combat, .place = 5, .help = "Dying enemies (never bosses) break into their real body parts, thrown by the blow and landing on the floor.", .choices = {{"off", "Off", 0}, {"on", "On", 1}}, .option = 40, .group = "effects"}},
        {"realm_atmosphere", "Surfaces", "Realm atmosphere", "off, on", "off", SettingStatus::live, "per-realm palette of air and mist",
         &PcSettings::realm_atmosphere, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::none, SettingReader::presentation, 112},
        {"battle_marks", "Effects", "Battle marks", "off, on", "off", SettingStatus::live, "persistent impact stains on the floor",
         &PcSettings::battle_marks, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::none, SettingReader::presentation, 113},
        {"floor_arrows", "Effects", "Floor arrows", "smooth, original", "smooth", SettingStatus::live, "smooth keeps the guide arrows whole, original keeps the arcade's wipe animation",
         &PcSettings::floor_arrows, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::none, SettingReader::presentation, 115},
        {"living_slimes", "Effects", "Living slimes", "off, on", "on", SettingStatus::live, "rendered goo for the floor slimes",
         &PcSettings::living_slimes, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::presentation, 116,
         {.band = MenuBand::combat, .place = 7, .help = "Floor slimes become wet, glowing goo with a glossy trail and a puddle when they die; acid pools get the same goo.", .choices = {{"off", "Off", 0}, {"on", "On", 1}}, .option = 41, .group = "effects"}},
        {"slime_generators", "Effects", "Slime generators", "off, on", "on", SettingStatus::live, "rendered goo for the slime generators",
         &PcSettings::slime_generators, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::presentation, 117,
         {.band = MenuBand::combat, .place = 8, .help = "Slime generators become bubbling goo bowls and nests that breathe and pulse before a spawn and leave goo when broken.", .choices = {{"off", "Off", 0}, {"on", "On", 1}}, .option = 42, .group = "effects"}},
        {"ground_mist", "Surfaces", "Ground mist", "off, on", "off", SettingStatus::live, "layered ground mist",
         &PcSettings::ground_mist, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::none, SettingReader::presentation, 114},
        {"gore", "Effects", "Gore", "off, low, medium, high, extreme", "off", SettingStatus::live, "blood and remains, applies on Apply",
         &PcSettings::gore, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::presentation, 118,
         {.band = MenuBand::combat, .place = 15, .label = "Blood & Guts", .help = "Persistent enemy gibs, blood splatter and ichor. Extreme multiplies spray and remains tenfold.", .choices = {{"off", "Off", 0}, {"low", "Low", 1}, {"medium", "Medium", 1}, {"high", "High", 2}, {"extreme", "Extreme", 3}}, .option = 50, .group = "effects"}},
        {"material_model", "Surfaces", "Material model", "original, pbr", "original", SettingStatus::live, "pbr turns on physically based materials",
         &PcSettings::material_model, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::presentation, 76,
         {.band = MenuBand::world, .place = 1, .label = "PBR materials", .help = "Physically based surface response with reconstructed normal/roughness detail, specular highlights, emissive glow and glass refraction.", .choices = {{"original", "Original", 0}, {"pbr", "Enhanced PBR", 2}}, .option = 20, .group = "materials"}},
        {"material_remaster", "Surfaces", "Material remaster", "0, 1", "0", SettingStatus::live, "reconstructed textured surfaces and effect highlights",
         &PcSettings::material_remaster, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::none, SettingReader::presentation, 145},
        {"pbr_texture_detail", "Surfaces", "PBR texture detail", "original, derived", "original", SettingStatus::live, "derived normal, roughness and emissive detail while PBR materials are on",
         &PcSettings::pbr_texture_detail, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::none, SettingReader::presentation, 77},
        {"material_maps", "Surfaces", "Material maps", "off, standard, high", "standard", SettingStatus::live, "authored maps from the material pack, used while PBR materials are on",
         &PcSettings::material_maps, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::none, SettingReader::presentation, 78},
        {"parallax_relief", "Surfaces", "Surface relief", "off, low, high", "off", SettingStatus::live, "surface relief on floors and walls",
         &PcSettings::parallax_relief, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::presentation, 79,
         {.band = MenuBand::world, .place = 2, .help = "Adds depth and self-shadowing to stone, brick, tile and ground textures. High adds close-up surface displacement.", .choices = {{"off", "Off", 0}, {"low", "Low", 1}, {"high", "High", 2}}, .option = 21, .group = "materials"}},
        {"water_quality", "Water", "Water", "off, standard, enhanced, ultra", "off", SettingStatus::live, "rebuilt water surfaces",
         &PcSettings::water_quality, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::presentation, 80,
         {.band = MenuBand::water, .place = 1, .label = "Water quality", .help = "Animated waves, shore reflections, depth absorption, foam edges and caustics on water surfaces, plus flowing rivers, glowing lava crust and glassy ice with reflections.", .choices = {{"off", "Off", 0}, {"standard", "Standard", 1}, {"enhanced", "Enhanced", 1}, {"ultra", "Ultra", 2}}, .option = 30, .group = "materials"}},
        {"transparent_surfaces", "Surfaces", "Transparent surfaces", "original, enhanced", "original", SettingStatus::live, "refraction and reflection of water and glass",
         &PcSettings::transparent_surfaces, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::none, SettingReader::presentation, 81},
        {"environment_lighting", "Lighting", "Environment lighting", "off, low, high", "off", SettingStatus::live, "sky and ground environment fill",
         &PcSettings::environment_lighting, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::presentation, 82,
         {.band = MenuBand::lighting, .place = 16, .help = "Sky and ground ambient fill taken from each realm's palette while keeping dark dungeons dark.", .choices = {{"off", "Off", 0}, {"low", "Low", 1}, {"high", "High", 1}}, .option = 18, .group = "lighting"}},
        {"sky_quality", "Water", "Sky", "off, enhanced, ultra", "off", SettingStatus::live, "sky and atmosphere",
         &PcSettings::sky_quality, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::presentation, 83,
         {.band = MenuBand::water, .place = 2, .label = "Sky & atmosphere", .help = "Smooth horizon skies, height fog, sun glare, an authored sun or moon per realm, realm mist colouring, ground fog and high clouds. Ultra adds volumetric cloud banks.", .choices = {{"off", "Off", 0}, {"enhanced", "Enhanced", 1}, {"ultra", "Ultra", 1}}, .option = 34, .group = "materials"}},
        {"lighting_mood", "Lighting", "World style", "arcade, enhanced", "arcade", SettingStatus::live, "the single world style, which also drives exposure and colour grading",
         &PcSettings::lighting_mood, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::presentation, 84,
         {.band = MenuBand::lighting, .place = 11, .label = "World lighting & colour", .help = "Arcade keeps the original bright, flat look. Enhanced is a dark fantasy world: deep shadow, rich colour, torches, fire and spells lighting the dark. Best with path tracing.", .choices = {{"arcade", "Arcade", 0}, {"enhanced", "Enhanced", 1}}, .option = 13, .group = "lighting"}},
        {"auto_exposure", "Lighting", "Auto exposure", "off, on", "off", SettingStatus::live, "histogram exposure of the 3D picture, white-preserving tone curve, bloom of real intensities. Follows the World style setting; the stored value is not read.",
         &PcSettings::auto_exposure, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::none, SettingReader::presentation, 86},
        {"rt_specular", "Lighting", "Ray-traced highlights", "off, on", "off", SettingStatus::live, "ray-traced highlights, needs hardware ray tracing",
         &PcSettings::rt_specular, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::presentation, 85,
         {.band = MenuBand::lighting, .place = 12, .help = "Torches, lava and spells put real highlights on wet stone, metal and polished surfaces. Needs ray-traced lighting.", .choices = {{"off", "Off", 0}, {"on", "On", 1}}, .option = 14, .group = "lighting", .ray_tracing = true}},
        {"baked_light_sources", "Lighting", "Baked light sources", "off, on", "off", SettingStatus::live, "level light-map pools become shadowed lights, needs hardware ray tracing",
         &PcSettings::baked_light_sources, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::presentation, 87,
         {.band = MenuBand::lighting, .place = 13, .label = "Level light sources", .help = "The light pools painted into each level become real lights that cast shadows and light characters as they pass. Needs ray-traced lighting.", .choices = {{"off", "Off", 0}, {"on", "On", 1}}, .option = 15, .group = "lighting", .ray_tracing = true}},
        {"hero_light", "Lighting", "Hero light", "off, soft, strong", "off", SettingStatus::live, "light carried by each hero, needs hardware ray tracing",
         &PcSettings::hero_light, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::presentation, 88,
         {.band = MenuBand::lighting, .place = 14, .help = "Each hero carries a soft light tinted by their class, so the way ahead is visible in the darkest places. Needs ray-traced lighting.", .choices = {{"off", "Off", 0}, {"soft", "Soft", 1}, {"strong", "Strong", 1}}, .option = 16, .group = "lighting", .ray_tracing = true}},
        {"living_flames", "Lighting", "Living flames", "off, on", "off", SettingStatus::live, "flickering torch-class lights, needs hardware ray tracing",
         &PcSettings::living_flames, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::presentation, 89,
         {.band = MenuBand::lighting, .place = 15, .help = "Torches, fires and braziers flicker and their shadows move. Lava, lamps and spells stay steady. Needs ray-traced lighting.", .choices = {{"off", "Off", 0}, {"on", "On", 1}}, .option = 17, .group = "lighting", .ray_tracing = true}},
        {"rt_reflections", "Lighting", "Ray-traced reflections", "off, standard, high", "off", SettingStatus::live, "glossy traced reflections, acts only while some ray tracing is on",
         &PcSettings::rt_reflections, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::presentation, 60,
         {.band = MenuBand::lighting, .place = 4, .help = "Hardware-traced glossy reflections on wet stone, puddles, marble, ice and metal armour. Needs ray-traced lighting.", .choices = {{"off", "Off", 0}, {"standard", "Standard", 2}, {"high", "High", 3}}, .option = 6, .group = "lighting", .ray_tracing = true}},
        {"god_rays", "Lighting", "God rays", "off, standard, high", "off", SettingStatus::live, "volumetric sun and moon shafts",
         &PcSettings::god_rays, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::presentation, 58,
         {.band = MenuBand::lighting, .place = 9, .label = "Volumetric god rays", .help = "Volumetric sun and moon light shafts cutting through arches, pillars and mist across outdoor and vaulted stages.", .choices = {{"off", "Off", 0}, {"standard", "Standard", 1}, {"high", "High", 1}}, .option = 11, .group = "lighting"}},
        {"living_fog", "Water", "Living fog", "off, standard, high", "off", SettingStatus::live, "drifting volumetric air and ground mist",
         &PcSettings::living_fog, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::presentation, 91,
         {.band = MenuBand::water, .place = 3, .help = "Drifting fog in the air and on the floor that pools in pits, parts round heroes and glows near torches, lava and spells. Never hides an enemy or a pickup.", .choices = {{"off", "Off", 0}, {"standard", "Standard", 1}, {"high", "High", 1}}, .option = 31, .group = "materials"}},
        {"dynamic_weather", "Surfaces", "Dynamic weather", "off, standard, high", "off", SettingStatus::live, "per-realm weather",
         &PcSettings::dynamic_weather, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::presentation, 92,
         {.band = MenuBand::water, .place = 4, .label = "Dynamic realm weather", .help = "Per-realm rain, alpine blizzards, drifting embers, desert dust and distant lightning with puddle ripples and wet stone.", .choices = {{"off", "Off", 0}, {"standard", "Standard", 1}, {"high", "High", 1}}, .option = 32, .group = "materials"}},
        {"interactive_surfaces", "Surfaces", "Interactive surfaces", "off, on", "off", SettingStatus::live, "water ripples and trails that react to the heroes",
         &PcSettings::interactive_surfaces, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::presentation, 93,
         {.band = MenuBand::water, .place = 5, .label = "Interactive water & trails", .help = "Live water and puddle ripples around heroes, enemies and impacts, plus recessed boot trails in snow, sand and mud.", .choices = {{"off", "Off", 0}, {"on", "On", 1}}, .option = 33, .group = "materials"}},
        {"surface_weathering", "Surfaces", "Surface weathering", "off, low, high", "off", SettingStatus::live, "weathering of walls and floors",
         &PcSettings::surface_weathering, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::presentation, 90,
         {.band = MenuBand::world, .place = 3, .help = "Ages stone, earth and timber: dirt in the joints, damp wall feet, shallow puddles, moss in the shade; dust and sand in dry realms, frost in the Ice realm.", .choices = {{"off", "Off", 0}, {"low", "Low", 1}, {"high", "High", 1}}, .option = 24, .group = "materials"}},
        {"geometry_detail", "Surfaces", "Geometry detail", "original, smoothed, enhanced, ultra", "original", SettingStatus::live, "refinement of the level geometry",
         &PcSettings::geometry_detail, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::presentation, 94,
         {.band = MenuBand::world, .place = 4, .help = "Smooths curved character and prop silhouettes without altering collision. Ultra adds GPU tessellation and higher displacement.", .choices = {{"original", "Original", 0}, {"smoothed", "Smoothed", 1}, {"enhanced", "Enhanced", 2}, {"ultra", "Ultra", 2}}, .option = 22, .group = "materials"}},
        {"character_shading", "Surfaces", "Character shading", "off, enhanced, ultra", "off", SettingStatus::live, "per-region shading of heroes and enemies",
         &PcSettings::character_shading, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::presentation, 95,
         {.band = MenuBand::world, .place = 5, .help = "Dedicated skin, metal armour, cloth, hair and gem shading on heroes, enemies and bosses.", .choices = {{"off", "Off", 0}, {"enhanced", "Enhanced", 1}, {"ultra", "Ultra", 1}}, .option = 23, .group = "materials"}},
        {"pickup_models", "Surfaces", "3D pickups", "off, on", "off", SettingStatus::live, "pickups drawn as 3D models",
         &PcSettings::pickup_models, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::presentation, 96,
         {.band = MenuBand::world, .place = 6, .help = "Draws keys, food and power-ups as lit 3D models instead of flat arcade sprites. Gameplay and pickup ranges stay identical.", .choices = {{"off", "Off", 0}, {"on", "On", 1}}, .option = 25, .group = "materials"}},
        {"world_props", "Surfaces", "3D barrels and chests", "off, on", "off", SettingStatus::live, "barrels and chests drawn as 3D models",
         &PcSettings::world_props, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::presentation, 97,
         {.band = MenuBand::world, .place = 7, .label = "3D barrels & chests", .help = "Replaces wooden, explosive and poison barrels and treasure chests with high-detail 3D models and animated lids.", .choices = {{"off", "Off", 0}, {"on", "On", 1}}, .option = 26, .group = "materials"}},
        {"color_grading", "Post & HDR", "Colour grading", "off, subtle, gothic", "off", SettingStatus::live, "per-realm split-toning and filmic contrast of the 3D picture in play; never touches the HUD, text or menus. Follows the World style setting; the stored value is not read.",
         &PcSettings::color_grading, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::none, SettingReader::presentation, 98},
        {"select_3d_models", "Surfaces", "3D heroes on select screen (removed)", "off, on", "off", SettingStatus::stored_only, "the 3D heroes were removed; the select screen shows the redrawn 2D art whatever this says",
         &PcSettings::select_3d_models, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::none, SettingReader::none, 99},
        {"hd_world_textures", "Surfaces", "HD world textures", "original, enhanced", "original", SettingStatus::live, "high-definition world textures from a texture pack",
         &PcSettings::hd_world_textures, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::hd_packs, 100,
         {.band = MenuBand::world, .place = 8, .help = "Uses bundled redrawn character outfits and enhanced surfaces from the optional world texture pack.", .choices = {{"original", "Original", 0}, {"enhanced", "Enhanced", 1}}, .option = 27, .group = "materials"}},
        {"hd_movies", "Surfaces", "HD cinematics", "enhanced, original", "enhanced", SettingStatus::live, "high-definition cinematics from a movie pack; applies when the next movie starts",
         &PcSettings::hd_movies, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::hd_packs, 102,
         {.band = MenuBand::world, .place = 10, .help = "Plays the cinematics upscaled with SeedVR2 when the optional HD cinematics pack is installed. Original shows the arcade frames.", .choices = {{"original", "Original", 0}, {"enhanced", "Enhanced", 0}}, .option = 28, .group = "materials"}},
        {"hd_hud_textures", "Surfaces", "HD HUD textures", "original, enhanced", "original", SettingStatus::live, "high-definition HUD textures from a texture pack",
         &PcSettings::hd_hud_textures, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::hd_packs, 101,
         {.band = MenuBand::world, .place = 9, .help = "Uses 4x enhanced HUD frames, icons and lettering when the optional HD HUD texture pack is installed.", .choices = {{"original", "Original", 0}, {"enhanced", "Enhanced", 1}}, .option = 29, .group = "materials"}},
        {"scene_source", "Advanced", "Native scene renderer (source B)", "0, 1", "1", SettingStatus::bridged, "draws the 3D view from captured scenes at output resolution; falls back to the arcade picture on system screens",
         &PcSettings::scene_source, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::none, SettingReader::presentation, 158},
        {"scaling_filter", "Post & HDR", "Scaling filter", "nearest, linear, sharp", "linear", SettingStatus::live, "",
         &PcSettings::scaling_filter, SettingForm::plain, {0, 0}, "scaling filter must be nearest, linear or sharp", TakesEffect::now, MenuRow::none, SettingReader::presenter, 11},
        {"anti_aliasing", "Post & HDR", "Post-process smoothing (FXAA)", "off, fxaa, fxaa_high", "off", SettingStatus::stored_only, "the Vulkan presenter has no smoothing pass; acts only with the plain SDL presenter",
         &PcSettings::anti_aliasing, SettingForm::plain, {0, 0}, "anti-aliasing must be off, fxaa or fxaa_high", TakesEffect::now, MenuRow::none, SettingReader::none, 12},
        {"gamma", "Post & HDR", "Gamma", "0.5-2.5", "1", SettingStatus::live, "",
         &PcSettings::gamma, SettingForm::plain, {0.5, 2.5}, "gamma must be between 0.5 and 2.5", TakesEffect::now, MenuRow::own, SettingReader::presenter, 16},
        {"sharpness", "Post & HDR", "Sharpness", "0-1", "0", SettingStatus::live, "",
         &PcSettings::sharpness, SettingForm::plain, {0, 1}, "sharpness must be between 0 and 1", TakesEffect::now, MenuRow::none, SettingReader::presenter, 17},
        {"saturation", "Post & HDR", "Saturation", "0-2", "1", SettingStatus::live, "",
         &PcSettings::saturation, SettingForm::plain, {0.0, 2.0}, nullptr, TakesEffect::now, MenuRow::none, SettingReader::presenter, 130},
        {"brightness", "Post & HDR", "Brightness", "-1 to 1", "0", SettingStatus::live, "",
         &PcSettings::brightness, SettingForm::plain, {-1.0, 1.0}, nullptr, TakesEffect::now, MenuRow::none, SettingReader::presenter, 127},
        {"contrast", "Post & HDR", "Contrast", "0-2", "1", SettingStatus::live, "",
         &PcSettings::contrast, SettingForm::plain, {0.0, 2.0}, nullptr, TakesEffect::now, MenuRow::none, SettingReader::presenter, 131},
        {"aa_mode", "Graphics", "Anti-aliasing and upscaling", "off, msaa2, msaa4, msaa8, dlaa, dlss_quality, dlss_balanced, dlss_performance, dlss_ultra_performance, fsr_native, fsr_quality, fsr_balanced, fsr_performance, fsr_ultra_performance, xess_native, xess_ultra_quality, xess_quality, xess_balanced, xess_performance", "off", SettingStatus::live, "DLSS and FSR need kit libraries made for this program in the runtime_dlls folder beside the program and fall back to none without them; XeSS cannot run in this build",
         &PcSettings::aa_mode, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::presentation, 25},
        {"dlss_preset", "Advanced", "DLSS model preset", "auto, j, k, l, m", "auto", SettingStatus::live, "used only with DLSS and DLAA",
         &PcSettings::dlss_preset, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::none, SettingReader::presentation, 34},
        {"interpolation", "Graphics", "Frame interpolation", "0, 1", "1", SettingStatus::live, "interpolated presentation frame rate above the game's own",
         &PcSettings::interpolation, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::none, SettingReader::presentation, 159},
        {"motion_blur", "Graphics", "Motion blur", "off, low, high", "off", SettingStatus::live, "applies on Apply",
         &PcSettings::motion_blur, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::presentation, 56,
         {.band = MenuBand::camera, .place = 3, .help = "Subtle per-object and camera motion blur on the 3D scene. Never blurs the HUD, text or menus, and stays sharp while paused.", .choices = {{"off", "Off", 0}, {"low", "Low", 1}, {"high", "High", 1}}, .option = 1, .group = "upscaling"}},
        {"interpolation_latency", "Advanced", "Interpolation latency", "automatic, smoothest", "automatic", SettingStatus::bridged, "automatic chooses the delay itself; smoothest holds 3 fields back for the smoothest motion",
         &PcSettings::interpolation_latency, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::none, SettingReader::presentation, 32},
        {"frame_generation", "Graphics", "Frame generation", "off, dlss_g, fsr_fg", "off", SettingStatus::live, "needs the vendor library of the chosen generator",
         &PcSettings::frame_generation, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::presentation, 33},
        {"low_latency", "Graphics", "Low latency (Reflex)", "0, 1", "0", SettingStatus::live, "NVIDIA Reflex low-latency mode where available",
         &PcSettings::low_latency, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::presentation, 155},
        {"vsync", "Display", "VSync", "0, 1", "1", SettingStatus::live, "",
         &PcSettings::vsync, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::presenter, 6},
        {"vrr", "Advanced", "Variable refresh pacing", "0, 1", "1", SettingStatus::live, "with VSync off, each picture is presented the moment it is ready; applies at once",
         &PcSettings::vrr, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::none, SettingReader::presenter, 156},
        {"render_cap", "Display", "Frame cap", "0 (uncapped), 1-1000 frames per second", "0", SettingStatus::live, "applies at once; the game's own rate is unchanged",
         &PcSettings::render_cap, SettingForm::plain, {0, 1000}, "render cap must be 0 (uncapped) or at most 1000", TakesEffect::now, MenuRow::own, SettingReader::presentation, 7},
        {"crt_preset", "Post & HDR", "CRT look", "off, royale, kurozumi, guest, guest_hd, lottes, zfast, custom, arcade_cabinet, consumer_tv, clean", "off", SettingStatus::live, "the CRT shader look of the presenter",
         &PcSettings::crt_preset, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::presentation, 35},
        {"crt_preset_path", "Post & HDR", "CRT preset file", "a .slangp file path or empty", "(empty)", SettingStatus::live, "the .slangp file used when the look is custom",
         &PcSettings::crt_preset_path, SettingForm::free_text, {0, 0}, nullptr, TakesEffect::now, MenuRow::none, SettingReader::presentation, 36},
        {"crt_source", "Post & HDR", "CRT source image", "native, high_res, as_is", "native", SettingStatus::live, "which image the CRT look starts from",
         &PcSettings::crt_source, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::none, SettingReader::presentation, 37},
        {"crt_corner_radius", "Post & HDR", "Rounded corners", "0-0.5 (of the picture height)", "0", SettingStatus::stored_only, "the presenter's CRT stage does not take this option yet (it takes the look, preset file, source and beam)",
         &PcSettings::crt_corner_radius, SettingForm::plain, {0.0, 0.5}, nullptr, TakesEffect::now, MenuRow::none, SettingReader::none, 126},
        {"crt_bezel", "Post & HDR", "Plain bezel", "0, 1", "0", SettingStatus::stored_only, "the presenter's CRT stage does not take this option yet (it takes the look, preset file, source and beam)",
         &PcSettings::crt_bezel, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::none, SettingReader::none, 160},
        {"crt_param.NAME", "Post & HDR", "Preset parameter override", "a number per parameter", "(none)", SettingStatus::live, "the value of that parameter of the loaded preset, in place of the preset's own",
         {}, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::none, SettingReader::presentation, 0},
        {"crt_hot_reload", "Post & HDR", "Reload the preset when its files change (developer)", "0, 1", "0", SettingStatus::live, "the preset and every file it reads are looked at once a second and loaded again when one changed",
         &PcSettings::crt_hot_reload, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::none, SettingReader::presentation, 148},
        {"scanline_strength", "Post & HDR", "Scanlines", "0-0.8", "0", SettingStatus::live, "",
         &PcSettings::scanline_strength, SettingForm::plain, {0, 0.8}, "scanline strength must be between 0 and 0.8", TakesEffect::now, MenuRow::none, SettingReader::presenter, 18},
        {"hdr", "Post & HDR", "HDR output", "0, 1", "0", SettingStatus::live, "HDR10 output where the display supports it",
         &PcSettings::hdr, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::presentation, 146},
        {"hdr_paper_white", "Post & HDR", "HDR paper white", "80-500 nits", "200", SettingStatus::live, "",
         &PcSettings::hdr_paper_white, SettingForm::plain, {80, 500}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::presentation, 122},
        {"hdr_peak", "Post & HDR", "HDR peak brightness", "400-10000 nits, not below the paper white", "1000", SettingStatus::live, "",
         &PcSettings::hdr_peak, SettingForm::plain, {400, 10000}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::presentation, 123},
        {"hdr_sdr_decode", "Post & HDR", "SDR decode for HDR", "gamma22, srgb", "gamma22", SettingStatus::live, "",
         &PcSettings::hdr_sdr_decode, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::none, SettingReader::presentation, 38},
        {"joystick_mode", "Controls", "Joystick type", "8way, 49way", "8way", SettingStatus::live, "a change made while the game runs applies at the next start",
         &PcSettings::joystick_mode, SettingForm::plain, {0, 0}, "joystick mode must be 8way or 49way", TakesEffect::next_start, MenuRow::none, SettingReader::input, 5},
        {"console_saves", "Play style", "Save hero progress", "0, 1", "1", SettingStatus::live, "hero progress is saved automatically during play",
         &PcSettings::console_saves, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::game_rules, 140},
        {"free_play", "Play style", "Free play", "0, 1", "1", SettingStatus::live, "local play only; online play follows the host",
         &PcSettings::free_play, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::game_rules, 141},
        {"health_gold_cost", "Play style", "Gold per health point", "0-4 gold (0 is free)", "0.5", SettingStatus::live, "gold per health point when buying health in free play",
         &PcSettings::health_gold_cost, SettingForm::plain, {0.0, 4.0}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::game_rules, 136},
        {"health_hint", "Play style", "Buy-health badge", "smart, always, off", "smart", SettingStatus::live, "the buy-health badge on the HUD; smart shows it when health is low and gold suffices",
         &PcSettings::health_hint, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::game_rules, 108},
        {"game_rate", "Display", "Game frame rate", "arcade, 60, uncapped", "uncapped", SettingStatus::live, "local play only; the arcade rate keeps the original cadence",
         &PcSettings::game_rate, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::game_rules, 107},
        {"boss_pace", "Play style", "Boss pace", "arcade, balanced, fast", "balanced", SettingStatus::live, "damage factor of heroes against bosses in local play",
         &PcSettings::boss_pace, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::game_rules, 106},
        {"continue_countdown", "Play style", "Continue countdown", "0, 1", "0", SettingStatus::live, "the continue offer times out as in the arcade",
         &PcSettings::continue_countdown, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::game_rules, 142},
        {"ingame_notifications", "Play style", "Arcade notification banners", "0, 1", "0", SettingStatus::live, "the arcade's own on-screen notification banners during play",
         &PcSettings::ingame_notifications, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::game_rules, 143},
        {"code_characters", "Cheats", "Code characters", "0, 1", "1", SettingStatus::live, "code characters can be reached on the select screen",
         &PcSettings::code_characters, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::game_rules, 144},
        {"start_opens_pause", "Controls", "Start opens the pause menu", "0, 1", "1", SettingStatus::live, "a controller's Start opens the pause menu and its A button presses the arcade START while that player is not in play",
         &PcSettings::start_opens_pause, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::input, 149},
        {"pN_gamepad_device", "Controls", "Player N controller", "auto, none, a controller identity", "auto", SettingStatus::live, "applies at once; auto takes the next free controller, none leaves the player on the keyboard",
         &PcSettings::gamepad_device, SettingForm::device, {0, 0}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::seats, 1},
        {"smooth_analog", "Controls", "Smooth analog movement", "0, 1", "1", SettingStatus::live, "local play only; continuous stick direction and speed",
         &PcSettings::smooth_analog, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::input, 138},
        {"pN_analog_deadzone", "Controls", "Stick dead zone / 8-way threshold", "0-30000", "12000", SettingStatus::live, "applies at once; the radial dead zone with smooth analog movement, the digital threshold otherwise",
         &PcSettings::analog_deadzone, SettingForm::plain, {0, 30000}, "analog deadzone must be between 0 and 30000", TakesEffect::now, MenuRow::own, SettingReader::input, 2},
        {"pN_axis_deadzone", "Controls", "49-way stick dead zone", "0-30000", "0", SettingStatus::live, "",
         &PcSettings::axis_deadzone, SettingForm::plain, {0, 30000}, "axis deadzone must be between 0 and 30000", TakesEffect::now, MenuRow::none, SettingReader::input, 3},
        {"pN_hold_to_attack", "Controls", "Hold Fight to repeat", "0, 1", "0", SettingStatus::live, "",
         &PcSettings::hold_to_attack, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::input, 4},
        {"pN_turbo_cues", "Controls", "Turbo ready cues", "0, 1", "1", SettingStatus::live, "turbo-ready cues of the player's gauge",
         &PcSettings::turbo_cues, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::presentation, 6},
        {"pN_stick_sensitivity", "Controls", "Stick sensitivity", "0.25-3", "1", SettingStatus::live, "applies at once; factor on the left stick's travel",
         &PcSettings::stick_sensitivity, SettingForm::plain, {0.25, 3}, "stick sensitivity must be between 0.25 and 3", TakesEffect::now, MenuRow::none, SettingReader::input, 7},
        {"pN_rumble", "Controls", "Vibration", "0, 1", "1", SettingStatus::live, "applies at once to the player's controller",
         &PcSettings::rumble, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::input, 8},
        {"rumble_strength", "Controls", "Vibration strength", "0-1", "0.7", SettingStatus::live, "",
         &PcSettings::rumble_strength, SettingForm::plain, {0.0, 1.0}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::input, 137},
        {"rumble_hits", "Controls", "Vibrate on hits", "0, 1", "1", SettingStatus::live, "applies at once",
         &PcSettings::rumble_hits, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::input, 163},
        {"rumble_combat", "Controls", "Vibrate on combat", "0, 1", "1", SettingStatus::live, "applies at once",
         &PcSettings::rumble_combat, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::input, 164},
        {"rumble_pickups", "Controls", "Vibrate on pickups", "0, 1", "1", SettingStatus::live, "applies at once",
         &PcSettings::rumble_pickups, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::input, 165},
        {"rumble_progress", "Controls", "Vibrate on progress", "0, 1", "1", SettingStatus::live, "applies at once",
         &PcSettings::rumble_progress, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::input, 166},
        {"glyph_style", "Controls", "Button prompt style", "auto, xbox, playstation, nintendo", "auto", SettingStatus::live, "applies at once; auto follows the controller used last",
         &PcSettings::glyph_style, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::prompts, 39},
        {"pN_hold_to_attack_rate", "Controls", "Repeat rate", "2-30 per second", "10", SettingStatus::live, "",
         &PcSettings::hold_to_attack_rate, SettingForm::plain, {2, 30}, "hold-to-attack rate must be between 2 and 30 per second", TakesEffect::now, MenuRow::own, SettingReader::input, 5},
        {"pN_up .. pN_health", "Controls", "Keyboard bindings (up, down, left, right, attack, magic, turbo, start, coin, health = buy health)", "SDL key name or empty", "see docs/controls.md", SettingStatus::live, "",
         {}, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::key_map, 0},
        {"pN_pad_up .. pN_pad_health", "Controls", "Controller bindings", "button token or empty", "see docs/controls.md", SettingStatus::live, "",
         {}, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::input, 0},
        {"key_test", "Controls", "Operator test switch (keyboard)", "SDL key name or empty", "F2", SettingStatus::live, "",
         &PcSettings::key_test, SettingForm::key_binding, {0, 0}, nullptr, TakesEffect::now, MenuRow::none, SettingReader::input, 0},
        {"key_service", "Controls", "Service credit (keyboard)", "SDL key name or empty", "9", SettingStatus::live, "",
         &PcSettings::key_service, SettingForm::key_binding, {0, 0}, nullptr, TakesEffect::now, MenuRow::none, SettingReader::input, 0},
        {"key_tilt", "Controls", "Tilt switch (keyboard)", "SDL key name or empty", "(empty)", SettingStatus::live, "",
         &PcSettings::key_tilt, SettingForm::key_binding, {0, 0}, nullptr, TakesEffect::now, MenuRow::none, SettingReader::input, 0},
        {"pad_test .. pad_tilt", "Controls", "Cabinet switches on any controller", "button token or empty", "(empty)", SettingStatus::live, "",
         {}, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::none, SettingReader::input, 0},
        {"cheat_unlock_characters", "Cheats", "Unlock all characters", "0, 1", "0", SettingStatus::live, "all characters can be chosen on the select screen; applies when the select screen opens",
         &PcSettings::cheat_unlock_characters, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::game_rules, 139},
        {"volume", "Audio", "Master volume", "0-1", "1", SettingStatus::live, "",
         &PcSettings::volume, SettingForm::plain, {0, 1}, "volume must be between 0 and 1", TakesEffect::now, MenuRow::own, SettingReader::audio_output, 8},
        {"audio_device", "Audio", "Playback device", "a playback device name, or empty for the system default", "(empty)", SettingStatus::live, "applies on Apply; an empty name follows the system default device",
         &PcSettings::audio_device, SettingForm::free_text, {0, 0}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::audio_output, 40},
        {"audio_boost_db", "Audio", "Output boost", "0-24 dB", "0", SettingStatus::live, "makeup gain with a limiter on the output, applies at once",
         &PcSettings::audio_boost_db, SettingForm::plain, {0.0, 24.0}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::audio_mix, 132,
         {.band = MenuBand::sound_levels, .place = 1, .label = "Loudness boost", .help = "Raises the quiet arcade mix with a peak limiter so loud moments never clip.", .id = "##boost", .format = "+%.0f dB"}},
        {"audio_music_volume", "Audio", "Music volume", "0-100 percent", "100", SettingStatus::live, "applies at once",
         &PcSettings::audio_music_volume, SettingForm::plain, {0.0, 100.0}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::audio_mix, 133,
         {.band = MenuBand::sound_levels, .place = 2, .help = "Level of the music alone. Needs Music set to Enhanced, which separates the music from the effects.", .id = "##musicvol", .format = "%.0f%%"}},
        {"menu_music_volume", "Audio", "Main-menu music volume", "0-100 percent", "80", SettingStatus::live, "applies at once to the main-menu soundtrack",
         &PcSettings::menu_music_volume, SettingForm::plain, {0.0, 100.0}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::audio_mix, 135,
         {.band = MenuBand::mixing, .place = 9, .label = "Menu music volume", .help = "Level of the main menu soundtrack (Bastion Keep).", .id = "##menumusicvol", .format = "%.0f%%"}},
        {"audio_ambience_volume", "Audio", "Ambience volume", "0-100 percent", "75", SettingStatus::live, "applies at once to the high-definition ambience",
         &PcSettings::audio_ambience_volume, SettingForm::plain, {0.0, 100.0}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::audio_mix, 134,
         {.band = MenuBand::sound_levels, .place = 3, .help = "Level of each realm's gothic soundscape under the music - cinema-wide beds, living wind gusts, ravens, bells and distant echoes. Needs HD sound.", .id = "##ambiencevol", .format = "%.0f%%"}},
        {"audio_resampler", "Audio", "Resampler", "standard, high_quality", "high_quality", SettingStatus::live, "resampler of the board's audio to the device rate; applies when the audio device reopens",
         &PcSettings::audio_resampler, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::catalog, SettingReader::audio_mix, 42},
        {"audio_dynamics", "Audio", "Dynamic range", "full, tv, night", "full", SettingStatus::live, "dynamic range compression, applies at once",
         &PcSettings::audio_dynamics, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::audio_mix, 43,
         {.band = MenuBand::mixing, .place = 2, .help = "Full keeps arcade dynamics; TV and Night balance quiet and loud effects.", .id = "##dynamics", .choices = {{"full", "Full"}, {"tv", "TV"}, {"night", "Night"}}}},
        {"audio_spatial", "Audio", "Speaker layout", "stereo, wide, headphones, surround_5_1, surround_7_1", "stereo", SettingStatus::live, "speaker layout of the output; applies when the audio device reopens",
         &PcSettings::audio_spatial, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::audio_mix, 44,
         {.band = MenuBand::mixing, .place = 1, .help = "Headphones places stereo sound naturally in front of you; Surround upmixes on 5.1/7.1 devices.", .id = "##spatial", .choices = {{"stereo", "Stereo"}, {"wide", "Wide stereo"}, {"headphones", "Headphones (3D)"}, {"surround_5_1", "Surround 5.1"}, {"surround_7_1", "Surround 7.1"}}}},
        {"audio_sound_design", "Audio", "HD sound design", "original, enhanced", "original", SettingStatus::live, "enhanced plays a sound-design pack or map the player adds (hd_sound/sound_design.qelsnd beside the program; none ships), which replaces chosen game sounds and adds realm ambience and placed sounds; without one the arcade sound plays; applies at once",
         &PcSettings::audio_sound_design, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::sound_design, 50,
         {.band = MenuBand::mixing, .place = 3, .label = "HD sound", .help = "Enhanced: plays a sound-design pack you add yourself (none comes with the game): sound_design.qelsnd in the hd_sound folder beside the program replaces chosen game sounds, lays a realm ambience under the music and places sounds around you. Without a pack, and with Original, the arcade sound and music play.", .id = "##sounddesign", .choices = {{"original", "Original"}, {"enhanced", "Enhanced (HD)"}}}},
        {"audio_kill_sound", "Audio", "Kill confirmation cue", "off, on", "on", SettingStatus::live, "confirmation cue when the player kills an enemy or destroys a spawner",
         &PcSettings::audio_kill_sound, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::kill_sound, 51,
         {.band = MenuBand::mixing, .place = 4, .label = "Kill sound", .help = "Plays a subtle dark gothic confirmation sound the moment an enemy you kill dies, and a distinct cathedral shatter cue when you destroy an enemy spawner.", .id = "##killsound", .choices = {{"off", "Off"}, {"on", "On"}}}},
        {"audio_reverb", "Audio", "Room ambience", "off, subtle, realm", "off", SettingStatus::live, "synthetic room ambience, applies at once",
         &PcSettings::audio_reverb, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::audio_mix, 45,
         {.band = MenuBand::mixing, .place = 10, .help = "Subtle acoustic space, or automatic hall/cavern/outdoor reverb matching each realm.", .id = "##reverb", .choices = {{"off", "Off"}, {"subtle", "Subtle"}, {"realm", "Match current realm"}}}},
        {"audio_music", "Audio", "Music", "original, enhanced", "enhanced", SettingStatus::live, "enhanced runs the board's music apart from the effects (a second sound board decodes it from your own game data) and resamples, widens and extends it at the device rate; original plays the arcade mix untouched. Turning enhanced ON takes effect at the next start (the second sound board is created at start); switching to original applies at once",
         &PcSettings::audio_music, SettingForm::plain, {0, 0}, nullptr, TakesEffect::next_start, MenuRow::own, SettingReader::audio_mix, 46,
         {.band = MenuBand::mixing, .place = 5, .help = "Enhanced: the music is decoded apart from the effects by a second sound board and brought to the device rate with a wider, fuller sound. Original: the arcade mix. Turning Enhanced on needs a restart of the game.", .id = "##music", .choices = {{"original", "Original"}, {"enhanced", "Enhanced"}}}},
        {"audio_voice", "Audio", "Voices", "original, enhanced", "enhanced", SettingStatus::live, "enhanced runs the narrator and character voices apart from the effects and clears them up (rumble filter, presence, de-esser, level matching); original leaves them in the arcade mix. Turning enhanced ON takes effect at the next start (the second sound board is created at start); switching to original applies at once",
         &PcSettings::audio_voice, SettingForm::plain, {0, 0}, nullptr, TakesEffect::next_start, MenuRow::own, SettingReader::audio_mix, 47,
         {.band = MenuBand::mixing, .place = 6, .help = "Enhanced: narrator and character voices are cleaned up and levelled so they cut through the mix. Original: the arcade mix. Turning Enhanced on needs a restart of the game.", .id = "##voices", .choices = {{"original", "Original"}, {"enhanced", "Enhanced"}}}},
        {"attract_sound", "Audio", "Attract sound", "off, on", "off", SettingStatus::live, "the arcade's own attract audio on the title screen",
         &PcSettings::attract_sound, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::audio_mix, 49,
         {.band = MenuBand::mixing, .place = 8, .label = "Title audio", .help = "Menu theme: loops the iconic Bastion Keep theme over the title fly-overs. Arcade attract: plays the arcade's own attract audio instead.", .id = "##attractsound", .choices = {{"off", "Menu theme"}, {"on", "Arcade attract"}}}},
        {"audio_ducking", "Audio", "Music ducking", "off, on", "on", SettingStatus::live, "lowers the music while the narrator speaks",
         &PcSettings::audio_ducking, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::own, SettingReader::audio_mix, 48,
         {.band = MenuBand::mixing, .place = 7, .help = "Lowers the music a little while the narrator speaks.", .id = "##ducking", .choices = {{"off", "Off"}, {"on", "On"}}}},
        {"special_fx_tiered", nullptr, "", "0, 1", "1", SettingStatus::live, "",
         &PcSettings::special_fx_tiered, SettingForm::plain, {0, 0}, nullptr, TakesEffect::now, MenuRow::none, SettingReader::none, 162},
        // clang-format on
    };
}

}  // namespace

std::vector<std::string> setting_value_list(const char* text) {
    std::vector<std::string> out;
    const std::string values = text;
    std::size_t at = 0;
    while (at <= values.size()) {
        std::size_t end = values.find(", ", at);
        if (end == std::string::npos) end = values.size();
        out.push_back(values.substr(at, end - at));
        at = end + 2;
    }
    return out;
}

const std::vector<SettingInfo>& setting_descriptors() {
    static const std::vector<SettingInfo> table = [] {
        std::vector<SettingInfo> rows = descriptor_rows();
        for (SettingInfo& row : rows) {
            const bool text = std::holds_alternative<std::string PcSettings::*>(row.member);
            if ((text && row.form == SettingForm::plain) || row.form == SettingForm::listed) row.words = setting_value_list(row.values);
        }
        return rows;
    }();
    return table;
}

const std::vector<SettingInfo>& setting_catalog() {
    static const std::vector<SettingInfo> catalog = [] {
        std::vector<SettingInfo> rows;
        for (const SettingInfo& row : setting_descriptors())
            if (row.page != nullptr) rows.push_back(row);
        return rows;
    }();
    return catalog;
}

const std::vector<const SettingInfo*>& menu_band(MenuBand band) {
    // Every band's rows, gathered once.
    static const auto bands = [] {
        std::array<std::vector<const SettingInfo*>, std::size_t(MenuBand::mixing) + 1> out;
        for (const SettingInfo& row : setting_descriptors())
            if (row.menu_text.band != MenuBand::none) out[std::size_t(row.menu_text.band)].push_back(&row);
        for (auto& rows : out)
            std::sort(rows.begin(), rows.end(), [](const SettingInfo* a, const SettingInfo* b) {
                return a->menu_text.place < b->menu_text.place;
            });
        return out;
    }();
    return bands[std::size_t(band)];
}

const char* menu_label(const SettingInfo& setting) {
    return setting.menu_text.label != nullptr ? setting.menu_text.label : setting.label;
}

bool SettingInfo::per_player() const { return std::strncmp(key, "pN_", 3) == 0 && member.index() >= 6; }

int setting_player(const std::string& key) {
    if (key.size() < 4 || key[0] != 'p' || key[1] < '1' || key[1] > '4' || key[2] != '_') return -1;
    return key[1] - '1';
}

const SettingInfo* setting_descriptor(const std::string& key) {
    // Every file key of a member, "p1_" .. "p4_" for a per-player one.
    static const std::unordered_map<std::string, const SettingInfo*> index = [] {
        std::unordered_map<std::string, const SettingInfo*> keys;
        for (const SettingInfo& row : setting_descriptors()) {
            if (std::holds_alternative<std::monostate>(row.member)) continue;
            if (!row.per_player()) {
                keys.emplace(row.key, &row);
                continue;
            }
            for (std::size_t p = 0; p < PcSettings::kPlayers; ++p)
                keys.emplace("p" + std::to_string(p + 1) + (row.key + 2), &row);
        }
        return keys;
    }();
    const auto it = index.find(key);
    return it == index.end() ? nullptr : it->second;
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

bool setting_applies_at_next_start(const SettingInfo& row) { return row.takes_effect == TakesEffect::next_start; }

}  // namespace qel
