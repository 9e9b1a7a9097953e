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
// them), then the settings the file keeps without a row. Each row names its
// fields; a row without a range or a refusal has none. Its file line is the
// next number for a new setting; a row a page draws from it has the menu's
// own texts.
std::vector<SettingInfo> descriptor_rows() {
    // The order here is the order of the catalog and of its listing; pages of the menu bands go by
    // menu_text.place instead. Keys must be unique, because setting_descriptor keeps the first row
    // of a key. The values text is data as well: for text settings of plain form it is split at ",
    // " into the accepted words. A row with an empty member stands for a group of keys or a
    // pattern, and one with a null page stays out of the catalog. Per-player rows number their
    // file lines on their own, so width and pN_gamepad_device both have 1; the highest so far are
    // 166 and 8.
    return {
        // clang-format off
        {.key = "window_mode", .page = "Display", .label = "Window mode", .values = "windowed, borderless, fullscreen", .default_value = "windowed", .status = SettingStatus::live, .note = "",
         .member = &PcSettings::window_mode, .form = SettingForm::plain, .refusal = "window mode must be windowed, borderless, or fullscreen", .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::window, .file_line = 3},
        {.key = "width", .page = "Display", .label = "Output width", .values = "320-16384 pixels", .default_value = "1920", .status = SettingStatus::live, .note = "",
         .member = &PcSettings::width, .form = SettingForm::plain, .range = {320, 16384}, .refusal = "resolution outside supported bounds (320x240 to 16384x16384)", .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::window, .file_line = 1},
        {.key = "height", .page = "Display", .label = "Output height", .values = "240-16384 pixels", .default_value = "1080", .status = SettingStatus::live, .note = "",
         .member = &PcSettings::height, .form = SettingForm::plain, .range = {240, 16384}, .refusal = "resolution outside supported bounds (320x240 to 16384x16384)", .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::window, .file_line = 2},
        {.key = "fullscreen_refresh", .page = "Display", .label = "Refresh rate", .values = "0 (automatic), 1-1000 Hz", .default_value = "0", .status = SettingStatus::live, .note = "",
         .member = &PcSettings::fullscreen_refresh, .form = SettingForm::plain, .range = {0, 1000}, .refusal = "fullscreen refresh must be 0 (automatic) through 1000 Hz", .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::window, .file_line = 15},
        {.key = "aspect_mode", .page = "Display", .label = "Picture fit", .values = "original, stretch", .default_value = "original", .status = SettingStatus::live, .note = "",
         .member = &PcSettings::aspect_mode, .form = SettingForm::plain, .refusal = "aspect mode must be original or stretch", .takes_effect = TakesEffect::now, .menu = MenuRow::catalog, .reader = SettingReader::presenter, .file_line = 4},
        {.key = "integer_scaling", .page = "Display", .label = "Integer scaling", .values = "0, 1", .default_value = "0", .status = SettingStatus::live, .note = "",
         .member = &PcSettings::integer_scaling, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::catalog, .reader = SettingReader::presenter, .file_line = 10},
        {.key = "widescreen", .page = "Display", .label = "Widescreen", .values = "0, 1", .default_value = "1", .status = SettingStatus::live, .note = "applies at once; the 3D view fills the display width while the HUD and 2D screens keep 4:3",
         .member = &PcSettings::widescreen, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::presentation, .file_line = 151},
        {.key = "ambient_light", .page = "Display", .label = "Ambient light", .values = "0, 1", .default_value = "1", .status = SettingStatus::live, .note = "applies at once; a soft glow of the picture's edge colours fills the bars beside a 4:3 picture",
         .member = &PcSettings::ambient_light, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::presenter, .file_line = 152},
        {.key = "colour_assist", .page = "Display", .label = "Colour-blind assist", .values = "off, protanopia, deuteranopia, tritanopia", .default_value = "off", .status = SettingStatus::live, .note = "applies at once to the final picture, menus included",
         .member = &PcSettings::colour_assist, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::presenter, .file_line = 119},
        {.key = "hud_opacity", .page = "Display", .label = "HUD opacity", .values = "40-100 percent", .default_value = "100", .status = SettingStatus::live, .note = "applies at once; opacity of the 2D layer over the native 3D scene",
         .member = &PcSettings::hud_opacity, .form = SettingForm::plain, .range = {40, 100}, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::presenter, .file_line = 124},
        {.key = "menu_high_contrast", .page = "Display", .label = "High-contrast menu text", .values = "0, 1", .default_value = "0", .status = SettingStatus::live, .note = "applies at once to the options menu",
         .member = &PcSettings::menu_high_contrast, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::menu, .file_line = 161},
        {.key = "quality_source", .page = "Display", .label = "Quality choice source", .values = "default, detected, player", .default_value = "default", .status = SettingStatus::live, .note = "default lets the first-start quality detection choose the enhancement level; detected and player keep the current choice",
         .member = &PcSettings::quality_source, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::none, .reader = SettingReader::menu, .file_line = 120},
        {.key = "aspect_ratio", .page = "Display", .label = "Widescreen aspect ratio", .values = "4:3, 16:10, 16:9, 21:9, 32:9, auto, custom", .default_value = "auto", .status = SettingStatus::live, .note = "applies on Apply; auto and 4:3 follow the display's own shape when widescreen is on",
         .member = &PcSettings::aspect_ratio, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::catalog, .reader = SettingReader::presentation, .file_line = 28},
        {.key = "custom_aspect", .page = "Display", .label = "Custom aspect ratio", .values = "1.0-4.0 (width over height)", .default_value = "1.7777778", .status = SettingStatus::live, .note = "used when the widescreen aspect ratio is custom; values of 1.34 and below count as 4:3 for the widened gameplay rules",
         .member = &PcSettings::custom_aspect, .form = SettingForm::plain, .range = {1.0, 4.0}, .takes_effect = TakesEffect::now, .menu = MenuRow::catalog, .reader = SettingReader::presentation, .file_line = 128},
        {.key = "hud_style", .page = "Display", .label = "HUD", .values = "original_pixels, high_res, inline", .default_value = "high_res", .status = SettingStatus::live, .note = "how HUD and text are drawn over the native scene, applies on Apply",
         .member = &PcSettings::hud_style, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::presentation, .file_line = 29},
        {.key = "hud_scale", .page = "Display", .label = "HUD scaling", .values = "fit, integer", .default_value = "fit", .status = SettingStatus::live, .note = "applies on Apply",
         .member = &PcSettings::hud_scale, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::catalog, .reader = SettingReader::presentation, .file_line = 30},
        {.key = "hud_filter", .page = "Display", .label = "HUD filter", .values = "sharp, nearest", .default_value = "sharp", .status = SettingStatus::live, .note = "used when the HUD is scaled to fit, applies on Apply",
         .member = &PcSettings::hud_filter, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::catalog, .reader = SettingReader::presentation, .file_line = 31},
        {.key = "safe_area", .page = "Display", .label = "Legacy widescreen play area", .values = "0.5-1.0", .default_value = "1", .status = SettingStatus::stored_only, .note = "Retained for old settings files. Gameplay movement and enemy activation always use the arcade's 4:3 limits.",
         .member = &PcSettings::safe_area, .form = SettingForm::plain, .range = {0.5, 1.0}, .takes_effect = TakesEffect::now, .menu = MenuRow::catalog, .reader = SettingReader::none, .file_line = 129},
        {.key = "wide_activation", .page = "Display", .label = "Legacy widescreen gameplay", .values = "0, 1", .default_value = "0", .status = SettingStatus::stored_only, .note = "Retained for old settings files (replaced by Widescreen gameplay); not read.",
         .member = &PcSettings::wide_activation, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::catalog, .reader = SettingReader::none, .file_line = 153},
        {.key = "wide_gameplay", .page = "Display", .label = "Widescreen gameplay", .values = "0, 1", .default_value = "1", .status = SettingStatus::live, .note = "the game's 4:3 screen rules follow the widened view, applies on Apply",
         .member = &PcSettings::wide_gameplay, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::presentation, .file_line = 154},
        {.key = "ui_scale", .page = "Display", .label = "Menu text size", .values = "0.75-2.0", .default_value = "1", .status = SettingStatus::live, .note = "",
         .member = &PcSettings::ui_scale, .form = SettingForm::plain, .range = {0.75, 2}, .refusal = "UI scale must be between 0.75 and 2.0", .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::menu, .file_line = 9},
        {.key = "show_performance", .page = "Display", .label = "Show FPS", .values = "0, 1", .default_value = "0", .status = SettingStatus::live, .note = "",
         .member = &PcSettings::show_performance, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::main_loop, .file_line = 19},
        {.key = "pause_unfocused", .page = "Display", .label = "Pause when unfocused", .values = "0, 1", .default_value = "0", .status = SettingStatus::live, .note = "",
         .member = &PcSettings::pause_unfocused, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::main_loop, .file_line = 20},
        {.key = "update_check", .page = "Display", .label = "Check for updates", .values = "0, 1", .default_value = "1", .status = SettingStatus::live, .note = "checks once per run for a newer release; turning it off stops the check from the following run on",
         .member = &PcSettings::update_check, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::start, .file_line = 150},
        {.key = "skip_boot", .page = "Display", .label = "Skip start-up screens", .values = "0, 1", .default_value = "1", .status = SettingStatus::live, .note = "applies at the next start or board reset; skip intro pages through arcade inputs, then fade into the first attract gameplay",
         .member = &PcSettings::skip_boot, .form = SettingForm::plain, .takes_effect = TakesEffect::next_start, .menu = MenuRow::own, .reader = SettingReader::start, .file_line = 21},
        {.key = "renderer", .page = "Advanced", .label = "Renderer", .values = "software, gpu_exact, gpu_fast", .default_value = "gpu_fast", .status = SettingStatus::bridged, .note = "read once, so a change applies at the next start",
         .member = &PcSettings::renderer, .form = SettingForm::plain, .takes_effect = TakesEffect::next_start, .menu = MenuRow::none, .reader = SettingReader::presentation, .file_line = 22},
        {.key = "internal_scale", .page = "Advanced", .label = "Internal resolution", .values = "1-8 (multiples of 512x384), 0 (match output)", .default_value = "0", .status = SettingStatus::bridged, .note = "used by the fast GPU renderer; the exact GPU renderer and the software renderer always render 1x",
         .member = &PcSettings::internal_scale, .form = SettingForm::plain, .range = {0, 8}, .takes_effect = TakesEffect::now, .menu = MenuRow::none, .reader = SettingReader::presentation, .file_line = 121},
        {.key = "pixel_stats", .page = "Advanced", .label = "Pixel statistics registers", .values = "fast, exact", .default_value = "fast", .status = SettingStatus::bridged, .note = "used by the GPU renderers; read once, so a change applies at the next start",
         .member = &PcSettings::pixel_stats, .form = SettingForm::plain, .takes_effect = TakesEffect::next_start, .menu = MenuRow::none, .reader = SettingReader::presentation, .file_line = 23},
        {.key = "depth_buffer", .page = "Advanced", .label = "Depth buffer above 1x", .values = "auto, 16bit", .default_value = "auto", .status = SettingStatus::bridged, .note = "used by the fast GPU renderer; read once, so a change applies at the next start",
         .member = &PcSettings::depth_buffer, .form = SettingForm::plain, .takes_effect = TakesEffect::next_start, .menu = MenuRow::none, .reader = SettingReader::presentation, .file_line = 24},
        {.key = "texture_filter", .page = "Advanced", .label = "Texture filtering", .values = "original, bilinear, trilinear, anisotropic", .default_value = "original", .status = SettingStatus::stored_only, .note = "no renderer takes a filter override yet",
         .member = &PcSettings::texture_filter, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::none, .reader = SettingReader::none, .file_line = 26},
        {.key = "anisotropy", .page = "Surfaces", .label = "Anisotropic filtering", .values = "1, 2, 4, 8, 16", .default_value = "1", .status = SettingStatus::live, .note = "texture filtering of the native scene renderer, applies on Apply",
         .member = &PcSettings::anisotropy, .form = SettingForm::listed, .range = {1, 16}, .refusal = "anisotropy must be 1, 2, 4, 8 or 16", .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::presentation, .file_line = 13},
        {.key = "dither", .page = "Advanced", .label = "16-bit dither and banding", .values = "original, off", .default_value = "original", .status = SettingStatus::stored_only, .note = "the native scene renderer has no switch for this yet",
         .member = &PcSettings::dither, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::none, .reader = SettingReader::none, .file_line = 27},
        {.key = "hardware_fog", .page = "Advanced", .label = "Hardware fog fade", .values = "0, 1", .default_value = "0", .status = SettingStatus::stored_only, .note = "the fog fade is not implemented in either renderer yet",
         .member = &PcSettings::hardware_fog, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::none, .reader = SettingReader::none, .file_line = 147},
        {.key = "lan_discovery_address", .page = "Advanced", .label = "LAN search address", .values = "a dotted IPv4 address", .default_value = "255.255.255.255", .status = SettingStatus::live, .note = "the broadcast address of LAN room searches; read when the multiplayer service starts, so a change applies at the next start",
         .member = &PcSettings::lan_discovery_address, .form = SettingForm::address, .takes_effect = TakesEffect::next_start, .menu = MenuRow::none, .reader = SettingReader::start, .file_line = 41},
        {.key = "lan_discovery_port", .page = "Advanced", .label = "LAN search port", .values = "1-65535", .default_value = "47891", .status = SettingStatus::live, .note = "the UDP port LAN room searches query and a hosted LAN room listens on; read when the multiplayer service starts, so a change applies at the next start",
         .member = &PcSettings::lan_discovery_port, .form = SettingForm::plain, .range = {1, 65535}, .takes_effect = TakesEffect::next_start, .menu = MenuRow::none, .reader = SettingReader::start, .file_line = 125},
        {.key = "arcade_slowdown", .page = "Advanced", .label = "Arcade slowdown under load", .values = "0, 1", .default_value = "1", .status = SettingStatus::stored_only, .note = "the port always keeps the arcade timing; there is no switch yet",
         .member = &PcSettings::arcade_slowdown, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::none, .reader = SettingReader::none, .file_line = 157},
        {.key = "render_workers", .page = "Advanced", .label = "Renderer worker threads", .values = "0 (automatic), 1-8", .default_value = "0", .status = SettingStatus::live, .note = "",
         .member = &PcSettings::render_workers, .form = SettingForm::plain, .range = {0, 8}, .refusal = "renderer workers must be 0 (automatic) through 8", .takes_effect = TakesEffect::now, .menu = MenuRow::none, .reader = SettingReader::render_options, .file_line = 14},
        {.key = "ray_traced_lighting", .page = "Lighting", .label = "Ray-traced lighting", .values = "off, low, medium, high, ultra", .default_value = "off", .status = SettingStatus::live, .note = "needs hardware ray tracing, falls back to off without it; applies on Apply",
         .member = &PcSettings::ray_traced_lighting, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::presentation, .file_line = 52,
         .menu_text = {.band = MenuBand::lighting, .place = 1, .help = "Hardware-traced direct light, soft shadows, ambient occlusion and reflections. Off keeps the original arcade lighting.", .choices = {{"off", "Off", 0}, {"low", "Low", 2}, {"medium", "Medium", 3}, {"high", "High", 3}, {"ultra", "Ultra", 3}}, .option = 3, .group = "lighting", .ray_tracing = true}},
        {.key = "ray_traced_gi", .page = "Lighting", .label = "Global illumination", .values = "off, low, medium, high", .default_value = "off", .status = SettingStatus::live, .note = "needs hardware ray tracing; applies on Apply",
         .member = &PcSettings::ray_traced_gi, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::presentation, .file_line = 53,
         .menu_text = {.band = MenuBand::lighting, .place = 2, .help = "Ray-traced bounced light so rooms and corridors pick up natural colour from surrounding surfaces and effects.", .choices = {{"off", "Off", 0}, {"low", "Low", 2}, {"medium", "Medium", 3}, {"high", "High", 3}}, .option = 4, .group = "lighting", .ray_tracing = true}},
        {.key = "rt_world_geometry", .page = "Lighting", .label = "Ray-traced world geometry", .values = "off, nearby, full", .default_value = "nearby", .status = SettingStatus::live, .note = "which level geometry joins the ray-traced scene; full costs memory and build time",
         .member = &PcSettings::rt_world_geometry, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::none, .reader = SettingReader::presentation, .file_line = 54},
        {.key = "draw_distance", .page = "Surfaces", .label = "Draw distance", .values = "arcade, extended, max", .default_value = "arcade", .status = SettingStatus::live, .note = "the game's own culling is unchanged, only the native renderer draws farther",
         .member = &PcSettings::draw_distance, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::presentation, .file_line = 55,
         .menu_text = {.band = MenuBand::water, .place = 6, .help = "Extended keeps off-screen scenery loaded during wide camera pans and pushes fog back; Max turns the fog wall into a soft haze.", .choices = {{"arcade", "Arcade", 0}, {"extended", "Extended", 0}, {"max", "Maximum", 1}}, .option = 35, .group = "materials"}},
        {.key = "path_tracing", .page = "Lighting", .label = "Path tracing", .values = "off, low, medium, high, ultra", .default_value = "off", .status = SettingStatus::live, .note = "needs hardware ray tracing and is the most expensive lighting option",
         .member = &PcSettings::path_tracing, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::presentation, .file_line = 59,
         .menu_text = {.band = MenuBand::lighting, .place = 3, .help = "Samples torches, lava, runes and spells as soft area lights with world-space bounce lighting. Overrides global illumination.", .choices = {{"off", "Off", 0}, {"low", "Low", 2}, {"medium", "Medium", 3}, {"high", "High", 3}, {"ultra", "Ultra (Unleashed)", 3}}, .option = 5, .group = "lighting", .ray_tracing = true}},
        {.key = "bounce_quality", .page = "Lighting", .label = "Bounce lighting quality", .values = "off, low, medium, high", .default_value = "high", .status = SettingStatus::live, .note = "quality of the traced bounce light",
         .member = &PcSettings::bounce_quality, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::presentation, .file_line = 61,
         .menu_text = {.band = MenuBand::lighting, .place = 5, .help = "Performance of ray-traced bounce light: how many bounce rays are cast and how fast the light cache updates. Off keeps direct light only.", .choices = {{"off", "Off", 0}, {"low", "Low", 1}, {"medium", "Medium", 2}, {"high", "High", 3}}, .option = 7, .group = "lighting", .ray_tracing = true}},
        {.key = "bounce_depth", .page = "Lighting", .label = "Bounce depth", .values = "1, 2, 3, 4", .default_value = "2", .status = SettingStatus::live, .note = "indirect bounces of the path-tracing light cache",
         .member = &PcSettings::bounce_depth, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::presentation, .file_line = 62,
         .menu_text = {.band = MenuBand::lighting, .place = 6, .help = "How many indirect bounces the path-traced light carries. More bounces light the scene more fully and cost more rays.", .choices = {{"1", "1", 0}, {"2", "2", 1}, {"3", "3", 2}, {"4", "4", 3}}, .option = 8, .group = "lighting", .ray_tracing = true}},
        {.key = "translucent_shadows", .page = "Lighting", .label = "Translucent shadows", .values = "off, low, high", .default_value = "off", .status = SettingStatus::live, .note = "translucent surfaces cast partial traced shadows",
         .member = &PcSettings::translucent_shadows, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::presentation, .file_line = 63,
         .menu_text = {.band = MenuBand::lighting, .place = 7, .help = "Water, glass and smoke cards cast partial shadows with their own transmittance instead of letting all light through.", .choices = {{"off", "Off", 0}, {"low", "Subtle", 1}, {"high", "Deep", 1}}, .option = 9, .group = "lighting", .ray_tracing = true}},
        {.key = "delit_albedo", .page = "Lighting", .label = "Delit textures", .values = "off, auto, strong", .default_value = "auto", .status = SettingStatus::live, .note = "removes the painted light from textures so that traced light does not double it",
         .member = &PcSettings::delit_albedo, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::none, .reader = SettingReader::presentation, .file_line = 64},
        {.key = "contact_shadows", .page = "Lighting", .label = "Contact shadows", .values = "off, low, high", .default_value = "off", .status = SettingStatus::live, .note = "screen-space contact shadows and occlusion, applies on Apply",
         .member = &PcSettings::contact_shadows, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::presentation, .file_line = 65,
         .menu_text = {.band = MenuBand::lighting, .place = 10, .help = "Tight grounding shadows where characters, enemies and props meet floors and walls.", .choices = {{"off", "Off", 0}, {"low", "Low", 1}, {"high", "High", 1}}, .option = 12, .group = "lighting"}},
        {.key = "rt_shadow_lights", .page = "Lighting", .label = "Shadow-casting lights", .values = "1, 2, 3, 4, 6, 8, 12, 16", .default_value = "4", .status = SettingStatus::live, .note = "more lights with their own traced shadow cost more GPU time",
         .member = &PcSettings::rt_shadow_lights, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::none, .reader = SettingReader::presentation, .file_line = 66},
        {.key = "volumetric_lighting", .page = "Lighting", .label = "Volumetric fog", .values = "off, low, medium, high", .default_value = "off", .status = SettingStatus::live, .note = "acts only while traced lighting is on",
         .member = &PcSettings::volumetric_lighting, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::presentation, .file_line = 57,
         .menu_text = {.band = MenuBand::lighting, .place = 8, .help = "Light shafts, torch halos and lava glow scattering through dungeon haze. Automatically enables ray-traced lighting if needed.", .choices = {{"off", "Off", 0}, {"low", "Low", 1}, {"medium", "Medium", 1}, {"high", "High", 1}}, .option = 10, .group = "lighting", .ray_tracing = true}},
        {.key = "title_cinematic_camera", .page = "Graphics", .label = "Cinematic title camera", .values = "on, off", .default_value = "on", .status = SettingStatus::live, .note = "slow camera drift behind the title screen",
         .member = &PcSettings::title_cinematic_camera, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::presentation, .file_line = 68,
         .menu_text = {.band = MenuBand::camera, .place = 2, .help = "Behind the title screen the attract scene slowly drifts, with a warm grade and soft background. Off during play; menus stay still.", .choices = {{"off", "Off", 0}, {"on", "On", 0}}, .option = 2, .group = "upscaling"}},
        {.key = "scene_depth_of_field", .page = "Lighting", .label = "Cinematic depth of field", .values = "off, cinematic", .default_value = "off", .status = SettingStatus::live, .note = "only outside player-controlled play (cinematics, title, select)",
         .member = &PcSettings::scene_depth_of_field, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::presentation, .file_line = 67,
         .menu_text = {.band = MenuBand::camera, .place = 1, .help = "Soft background focus in menus and cut-scenes only. Never active during gameplay and never affects the HUD.", .choices = {{"off", "Off", 0}, {"cinematic", "On", 1}}, .option = 19, .group = "lighting"}},
        {.key = "particle_quality", .page = "Effects", .label = "Particles & fluids", .values = "original, enhanced, ultra", .default_value = "original", .status = SettingStatus::live, .note = "particles and fluid effects, applies on Apply",
         .member = &PcSettings::particle_quality, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::presentation, .file_line = 69,
         .menu_text = {.band = MenuBand::combat, .place = 1, .help = "Enhances embers, sparks and magic wisps on the GPU with softer blending and emissive glow.", .choices = {{"original", "Original", 0}, {"enhanced", "Enhanced", 1}, {"ultra", "Ultra", 2}}, .option = 36, .group = "effects"}},
        {.key = "gpu_fx", .page = "Effects", .label = "GPU smoke & fire", .values = "off, standard, high", .default_value = "off", .status = SettingStatus::live, .note = "GPU-simulated smoke and fire",
         .member = &PcSettings::gpu_fx, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::presentation, .file_line = 70,
         .menu_text = {.band = MenuBand::combat, .place = 2, .help = "GPU-simulated smoke, flames, embers and spell wisps lit dynamically by nearby scene lights.", .choices = {{"off", "Off", 0}, {"standard", "Standard", 1}, {"high", "High", 1}}, .option = 37, .group = "effects"}},
        {.key = "decals", .page = "Effects", .label = "Impact decals & marks", .values = "off, low, high", .default_value = "off", .status = SettingStatus::live, .note = "projected decals on floors and walls",
         .member = &PcSettings::decals, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::presentation, .file_line = 71,
         .menu_text = {.band = MenuBand::combat, .place = 10, .help = "Persistent scorch marks, cracks, frost and battle stains projected onto dungeon floors and walls.", .choices = {{"off", "Off", 0}, {"low", "Low", 1}, {"high", "High", 1}}, .option = 49, .group = "effects"}},
        {.key = "special_fx", .page = "Effects", .label = "Special attack effects", .values = "off, standard, high", .default_value = "off", .status = SettingStatus::live, .note = "effects of the special attacks",
         .member = &PcSettings::special_fx, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::presentation, .file_line = 72,
         .menu_text = {.band = MenuBand::combat, .place = 11, .help = "Light and white-hot glow from turbo attacks, combos, magic and shots, taken from their own art. Originals keep shape and timing.", .choices = {{"off", "Off", 0}, {"standard", "Standard", 1}, {"high", "High", 1}}, .option = 45, .group = "effects"}},
        {.key = "special_fx_flash", .page = "Effects", .label = "Special effect flashes", .values = "on, off", .default_value = "on", .status = SettingStatus::live, .note = "screen flash of heavy special attacks",
         .member = &PcSettings::special_fx_flash, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::presentation, .file_line = 73,
         .menu_text = {.band = MenuBand::combat, .place = 12, .help = "Short screen flash and camera kick of the heaviest special attacks (at most 25 % of the screen).", .choices = {{"on", "On", 0}, {"off", "Off", 0}}, .option = 46, .group = "effects"}},
        {.key = "special_fx_distortion", .page = "Effects", .label = "Special effect distortion", .values = "on, off", .default_value = "on", .status = SettingStatus::live, .note = "heat haze and shockwave distortion of special attacks",
         .member = &PcSettings::special_fx_distortion, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::presentation, .file_line = 74,
         .menu_text = {.band = MenuBand::combat, .place = 13, .help = "Heat haze, shockwave rings and shimmer around special attacks.", .choices = {{"on", "On", 0}, {"off", "Off", 0}}, .option = 47, .group = "effects"}},
        {.key = "reduced_motion", .page = "Effects", .label = "Reduced motion", .values = "off, on", .default_value = "off", .status = SettingStatus::live, .note = "turns off flashes, camera kick and distortion of special attacks",
         .member = &PcSettings::reduced_motion, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::presentation, .file_line = 75,
         .menu_text = {.band = MenuBand::combat, .place = 14, .help = "Turns off the flashes, camera kick and distortion of special attack effects.", .choices = {{"off", "Off", 0}, {"on", "On", 0}}, .option = 48, .group = "effects"}},
        {.key = "damage_reactions", .page = "Effects", .label = "Combat hit & shot effects", .values = "off, on", .default_value = "off", .status = SettingStatus::live, .note = "elemental hit flashes and impact sparks",
         .member = &PcSettings::damage_reactions, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::presentation, .file_line = 103,
         .menu_text = {.band = MenuBand::combat, .place = 3, .help = "Elemental hit flashes, impact sparks, weapon trails and power-up pulses during combat.", .choices = {{"off", "Off", 0}, {"on", "On", 1}}, .option = 38, .group = "effects"}},
        {.key = "projectile_feedback", .page = "Effects", .label = "Projectile feedback", .values = "off, on", .default_value = "off", .status = SettingStatus::live, .note = "weapon trails, spell impacts and power-up pulses",
         .member = &PcSettings::projectile_feedback, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::none, .reader = SettingReader::presentation, .file_line = 104},
        {.key = "keep_hero_weapon", .page = "Effects", .label = "Hero weapon with power-ups", .values = "off, on", .default_value = "off", .status = SettingStatus::live, .note = "the hero keeps the own weapon drawn during a weapon power-up",
         .member = &PcSettings::keep_hero_weapon, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::presentation, .file_line = 105,
         .menu_text = {.band = MenuBand::combat, .place = 9, .help = "Keeps your hero's primary weapon visible alongside active weapon power-ups.", .choices = {{"off", "Off", 0}, {"on", "On", 1}}, .option = 44, .group = "effects"}},
        {.key = "summoning_effects", .page = "Effects", .label = "Summoning effects", .values = "off, on", .default_value = "off", .status = SettingStatus::live, .note = "generator charge-up and materialisation effects",
         .member = &PcSettings::summoning_effects, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::presentation, .file_line = 109,
         .menu_text = {.band = MenuBand::combat, .place = 6, .help = "Enemy generators glow and draw in embers as spawns charge, with a burst of light when creatures materialise.", .choices = {{"off", "Off", 0}, {"on", "On", 1}}, .option = 43, .group = "effects"}},
        {.key = "death_spectacle", .page = "Effects", .label = "Spectacular deaths", .values = "off, on", .default_value = "off", .status = SettingStatus::live, .note = "elemental death bursts with debris",
         .member = &PcSettings::death_spectacle, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::presentation, .file_line = 111,
         .menu_text = {.band = MenuBand::combat, .place = 4, .help = "Elemental enemy death bursts with flying, material-specific debris.", .choices = {{"off", "Off", 0}, {"on", "On", 1}}, .option = 39, .group = "effects"}},
        {.key = "dismemberment", .page = "Effects", .label = "Dismemberment", .values = "off, on", .default_value = "off", .status = SettingStatus::live, .note = "dying enemies break into body parts",
         .member = &PcSettings::dismemberment, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::presentation, .file_line = 110,
         .menu_text = {.band = MenuBand::combat, .place = 5, .help = "Dying enemies (never bosses) break into their real body parts, thrown by the blow and landing on the floor.", .choices = {{"off", "Off", 0}, {"on", "On", 1}}, .option = 40, .group = "effects"}},
        {.key = "realm_atmosphere", .page = "Surfaces", .label = "Realm atmosphere", .values = "off, on", .default_value = "off", .status = SettingStatus::live, .note = "per-realm palette of air and mist",
         .member = &PcSettings::realm_atmosphere, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::none, .reader = SettingReader::presentation, .file_line = 112},
        {.key = "battle_marks", .page = "Effects", .label = "Battle marks", .values = "off, on", .default_value = "off", .status = SettingStatus::live, .note = "persistent impact stains on the floor",
         .member = &PcSettings::battle_marks, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::none, .reader = SettingReader::presentation, .file_line = 113},
        {.key = "floor_arrows", .page = "Effects", .label = "Floor arrows", .values = "smooth, original", .default_value = "smooth", .status = SettingStatus::live, .note = "smooth keeps the guide arrows whole, original keeps the arcade's wipe animation",
         .member = &PcSettings::floor_arrows, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::none, .reader = SettingReader::presentation, .file_line = 115},
        {.key = "living_slimes", .page = "Effects", .label = "Living slimes", .values = "off, on", .default_value = "on", .status = SettingStatus::live, .note = "rendered goo for the floor slimes",
         .member = &PcSettings::living_slimes, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::presentation, .file_line = 116,
         .menu_text = {.band = MenuBand::combat, .place = 7, .help = "Floor slimes become wet, glowing goo with a glossy trail and a puddle when they die; acid pools get the same goo.", .choices = {{"off", "Off", 0}, {"on", "On", 1}}, .option = 41, .group = "effects"}},
        {.key = "slime_generators", .page = "Effects", .label = "Slime generators", .values = "off, on", .default_value = "on", .status = SettingStatus::live, .note = "rendered goo for the slime generators",
         .member = &PcSettings::slime_generators, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::presentation, .file_line = 117,
         .menu_text = {.band = MenuBand::combat, .place = 8, .help = "Slime generators become bubbling goo bowls and nests that breathe and pulse before a spawn and leave goo when broken.", .choices = {{"off", "Off", 0}, {"on", "On", 1}}, .option = 42, .group = "effects"}},
        {.key = "ground_mist", .page = "Surfaces", .label = "Ground mist", .values = "off, on", .default_value = "off", .status = SettingStatus::live, .note = "layered ground mist",
         .member = &PcSettings::ground_mist, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::none, .reader = SettingReader::presentation, .file_line = 114},
        {.key = "gore", .page = "Effects", .label = "Blood & Guts", .values = "off, low, medium, high, extreme", .default_value = "off", .status = SettingStatus::live, .note = "blood and remains, applies on Apply",
         .member = &PcSettings::gore, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::presentation, .file_line = 118,
         .menu_text = {.band = MenuBand::combat, .place = 15, .help = "Persistent enemy gibs, blood splatter and ichor. Extreme multiplies spray and remains tenfold.", .choices = {{"off", "Off", 0}, {"low", "Low", 1}, {"medium", "Medium", 1}, {"high", "High", 2}, {"extreme", "Extreme", 3}}, .option = 50, .group = "effects"}},
        {.key = "material_model", .page = "Surfaces", .label = "PBR materials", .values = "original, pbr", .default_value = "original", .status = SettingStatus::live, .note = "pbr turns on physically based materials",
         .member = &PcSettings::material_model, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::presentation, .file_line = 76,
         .menu_text = {.band = MenuBand::world, .place = 1, .help = "Physically based surface response with reconstructed normal/roughness detail, specular highlights, emissive glow and glass refraction.", .choices = {{"original", "Original", 0}, {"pbr", "Enhanced PBR", 2}}, .option = 20, .group = "materials"}},
        {.key = "material_remaster", .page = "Surfaces", .label = "Material remaster", .values = "0, 1", .default_value = "0", .status = SettingStatus::live, .note = "reconstructed textured surfaces and effect highlights",
         .member = &PcSettings::material_remaster, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::none, .reader = SettingReader::presentation, .file_line = 145},
        {.key = "pbr_texture_detail", .page = "Surfaces", .label = "PBR texture detail", .values = "original, derived", .default_value = "original", .status = SettingStatus::live, .note = "derived normal, roughness and emissive detail while PBR materials are on",
         .member = &PcSettings::pbr_texture_detail, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::none, .reader = SettingReader::presentation, .file_line = 77},
        {.key = "material_maps", .page = "Surfaces", .label = "Material maps", .values = "off, standard, high", .default_value = "standard", .status = SettingStatus::live, .note = "authored maps from the material pack, used while PBR materials are on",
         .member = &PcSettings::material_maps, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::none, .reader = SettingReader::presentation, .file_line = 78},
        {.key = "parallax_relief", .page = "Surfaces", .label = "Surface relief", .values = "off, low, high", .default_value = "off", .status = SettingStatus::live, .note = "surface relief on floors and walls",
         .member = &PcSettings::parallax_relief, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::presentation, .file_line = 79,
         .menu_text = {.band = MenuBand::world, .place = 2, .help = "Adds depth and self-shadowing to stone, brick, tile and ground textures. High adds close-up surface displacement.", .choices = {{"off", "Off", 0}, {"low", "Low", 1}, {"high", "High", 2}}, .option = 21, .group = "materials"}},
        {.key = "water_quality", .page = "Water", .label = "Water quality", .values = "off, standard, enhanced, ultra", .default_value = "off", .status = SettingStatus::live, .note = "rebuilt water surfaces",
         .member = &PcSettings::water_quality, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::presentation, .file_line = 80,
         .menu_text = {.band = MenuBand::water, .place = 1, .help = "Animated waves, shore reflections, depth absorption, foam edges and caustics on water surfaces, plus flowing rivers, glowing lava crust and glassy ice with reflections.", .choices = {{"off", "Off", 0}, {"standard", "Standard", 1}, {"enhanced", "Enhanced", 1}, {"ultra", "Ultra", 2}}, .option = 30, .group = "materials"}},
        {.key = "transparent_surfaces", .page = "Surfaces", .label = "Transparent surfaces", .values = "original, enhanced", .default_value = "original", .status = SettingStatus::live, .note = "refraction and reflection of water and glass",
         .member = &PcSettings::transparent_surfaces, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::none, .reader = SettingReader::presentation, .file_line = 81},
        {.key = "environment_lighting", .page = "Lighting", .label = "Environment lighting", .values = "off, low, high", .default_value = "off", .status = SettingStatus::live, .note = "sky and ground environment fill",
         .member = &PcSettings::environment_lighting, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::presentation, .file_line = 82,
         .menu_text = {.band = MenuBand::lighting, .place = 16, .help = "Sky and ground ambient fill taken from each realm's palette while keeping dark dungeons dark.", .choices = {{"off", "Off", 0}, {"low", "Low", 1}, {"high", "High", 1}}, .option = 18, .group = "lighting"}},
        {.key = "sky_quality", .page = "Water", .label = "Sky & atmosphere", .values = "off, enhanced, ultra", .default_value = "off", .status = SettingStatus::live, .note = "sky and atmosphere",
         .member = &PcSettings::sky_quality, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::presentation, .file_line = 83,
         .menu_text = {.band = MenuBand::water, .place = 2, .help = "Smooth horizon skies, height fog, sun glare, an authored sun or moon per realm, realm mist colouring, ground fog and high clouds. Ultra adds volumetric cloud banks.", .choices = {{"off", "Off", 0}, {"enhanced", "Enhanced", 1}, {"ultra", "Ultra", 1}}, .option = 34, .group = "materials"}},
        {.key = "lighting_mood", .page = "Lighting", .label = "World lighting & colour", .values = "arcade, enhanced", .default_value = "arcade", .status = SettingStatus::live, .note = "the single world style, which also drives exposure and colour grading",
         .member = &PcSettings::lighting_mood, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::presentation, .file_line = 84,
         .menu_text = {.band = MenuBand::lighting, .place = 11, .help = "Arcade keeps the original bright, flat look. Enhanced is a dark fantasy world: deep shadow, rich colour, torches, fire and spells lighting the dark. Best with path tracing.", .choices = {{"arcade", "Arcade", 0}, {"enhanced", "Enhanced", 1}}, .option = 13, .group = "lighting"}},
        {.key = "auto_exposure", .page = "Lighting", .label = "Auto exposure", .values = "off, on", .default_value = "off", .status = SettingStatus::live, .note = "histogram exposure of the 3D picture, white-preserving tone curve, bloom of real intensities. Follows the World style setting; the stored value is not read.",
         .member = &PcSettings::auto_exposure, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::none, .reader = SettingReader::presentation, .file_line = 86},
        {.key = "rt_specular", .page = "Lighting", .label = "Ray-traced highlights", .values = "off, on", .default_value = "off", .status = SettingStatus::live, .note = "ray-traced highlights, needs hardware ray tracing",
         .member = &PcSettings::rt_specular, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::presentation, .file_line = 85,
         .menu_text = {.band = MenuBand::lighting, .place = 12, .help = "Torches, lava and spells put real highlights on wet stone, metal and polished surfaces. Needs ray-traced lighting.", .choices = {{"off", "Off", 0}, {"on", "On", 1}}, .option = 14, .group = "lighting", .ray_tracing = true}},
        {.key = "baked_light_sources", .page = "Lighting", .label = "Level light sources", .values = "off, on", .default_value = "off", .status = SettingStatus::live, .note = "level light-map pools become shadowed lights, needs hardware ray tracing",
         .member = &PcSettings::baked_light_sources, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::presentation, .file_line = 87,
         .menu_text = {.band = MenuBand::lighting, .place = 13, .help = "The light pools painted into each level become real lights that cast shadows and light characters as they pass. Needs ray-traced lighting.", .choices = {{"off", "Off", 0}, {"on", "On", 1}}, .option = 15, .group = "lighting", .ray_tracing = true}},
        {.key = "hero_light", .page = "Lighting", .label = "Hero light", .values = "off, soft, strong", .default_value = "off", .status = SettingStatus::live, .note = "light carried by each hero, needs hardware ray tracing",
         .member = &PcSettings::hero_light, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::presentation, .file_line = 88,
         .menu_text = {.band = MenuBand::lighting, .place = 14, .help = "Each hero carries a soft light tinted by their class, so the way ahead is visible in the darkest places. Needs ray-traced lighting.", .choices = {{"off", "Off", 0}, {"soft", "Soft", 1}, {"strong", "Strong", 1}}, .option = 16, .group = "lighting", .ray_tracing = true}},
        {.key = "living_flames", .page = "Lighting", .label = "Living flames", .values = "off, on", .default_value = "off", .status = SettingStatus::live, .note = "flickering torch-class lights, needs hardware ray tracing",
         .member = &PcSettings::living_flames, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::presentation, .file_line = 89,
         .menu_text = {.band = MenuBand::lighting, .place = 15, .help = "Torches, fires and braziers flicker and their shadows move. Lava, lamps and spells stay steady. Needs ray-traced lighting.", .choices = {{"off", "Off", 0}, {"on", "On", 1}}, .option = 17, .group = "lighting", .ray_tracing = true}},
        {.key = "rt_reflections", .page = "Lighting", .label = "Ray-traced reflections", .values = "off, standard, high", .default_value = "off", .status = SettingStatus::live, .note = "glossy traced reflections, acts only while some ray tracing is on",
         .member = &PcSettings::rt_reflections, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::presentation, .file_line = 60,
         .menu_text = {.band = MenuBand::lighting, .place = 4, .help = "Hardware-traced glossy reflections on wet stone, puddles, marble, ice and metal armour. Needs ray-traced lighting.", .choices = {{"off", "Off", 0}, {"standard", "Standard", 2}, {"high", "High", 3}}, .option = 6, .group = "lighting", .ray_tracing = true}},
        {.key = "god_rays", .page = "Lighting", .label = "Volumetric god rays", .values = "off, standard, high", .default_value = "off", .status = SettingStatus::live, .note = "volumetric sun and moon shafts",
         .member = &PcSettings::god_rays, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::presentation, .file_line = 58,
         .menu_text = {.band = MenuBand::lighting, .place = 9, .help = "Volumetric sun and moon light shafts cutting through arches, pillars and mist across outdoor and vaulted stages.", .choices = {{"off", "Off", 0}, {"standard", "Standard", 1}, {"high", "High", 1}}, .option = 11, .group = "lighting"}},
        {.key = "living_fog", .page = "Water", .label = "Living fog", .values = "off, standard, high", .default_value = "off", .status = SettingStatus::live, .note = "drifting volumetric air and ground mist",
         .member = &PcSettings::living_fog, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::presentation, .file_line = 91,
         .menu_text = {.band = MenuBand::water, .place = 3, .help = "Drifting fog in the air and on the floor that pools in pits, parts round heroes and glows near torches, lava and spells. Never hides an enemy or a pickup.", .choices = {{"off", "Off", 0}, {"standard", "Standard", 1}, {"high", "High", 1}}, .option = 31, .group = "materials"}},
        {.key = "dynamic_weather", .page = "Surfaces", .label = "Dynamic realm weather", .values = "off, standard, high", .default_value = "off", .status = SettingStatus::live, .note = "per-realm weather",
         .member = &PcSettings::dynamic_weather, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::presentation, .file_line = 92,
         .menu_text = {.band = MenuBand::water, .place = 4, .help = "Per-realm rain, alpine blizzards, drifting embers, desert dust and distant lightning with puddle ripples and wet stone.", .choices = {{"off", "Off", 0}, {"standard", "Standard", 1}, {"high", "High", 1}}, .option = 32, .group = "materials"}},
        {.key = "interactive_surfaces", .page = "Surfaces", .label = "Interactive water & trails", .values = "off, on", .default_value = "off", .status = SettingStatus::live, .note = "water ripples and trails that react to the heroes",
         .member = &PcSettings::interactive_surfaces, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::presentation, .file_line = 93,
         .menu_text = {.band = MenuBand::water, .place = 5, .help = "Live water and puddle ripples around heroes, enemies and impacts, plus recessed boot trails in snow, sand and mud.", .choices = {{"off", "Off", 0}, {"on", "On", 1}}, .option = 33, .group = "materials"}},
        {.key = "surface_weathering", .page = "Surfaces", .label = "Surface weathering", .values = "off, low, high", .default_value = "off", .status = SettingStatus::live, .note = "weathering of walls and floors",
         .member = &PcSettings::surface_weathering, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::presentation, .file_line = 90,
         .menu_text = {.band = MenuBand::world, .place = 3, .help = "Ages stone, earth and timber: dirt in the joints, damp wall feet, shallow puddles, moss in the shade; dust and sand in dry realms, frost in the Ice realm.", .choices = {{"off", "Off", 0}, {"low", "Low", 1}, {"high", "High", 1}}, .option = 24, .group = "materials"}},
        {.key = "geometry_detail", .page = "Surfaces", .label = "Geometry detail", .values = "original, smoothed, enhanced, ultra", .default_value = "original", .status = SettingStatus::live, .note = "refinement of the level geometry",
         .member = &PcSettings::geometry_detail, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::presentation, .file_line = 94,
         .menu_text = {.band = MenuBand::world, .place = 4, .help = "Smooths curved character and prop silhouettes without altering collision. Ultra adds GPU tessellation and higher displacement.", .choices = {{"original", "Original", 0}, {"smoothed", "Smoothed", 1}, {"enhanced", "Enhanced", 2}, {"ultra", "Ultra", 2}}, .option = 22, .group = "materials"}},
        {.key = "character_shading", .page = "Surfaces", .label = "Character shading", .values = "off, enhanced, ultra", .default_value = "off", .status = SettingStatus::live, .note = "per-region shading of heroes and enemies",
         .member = &PcSettings::character_shading, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::presentation, .file_line = 95,
         .menu_text = {.band = MenuBand::world, .place = 5, .help = "Dedicated skin, metal armour, cloth, hair and gem shading on heroes, enemies and bosses.", .choices = {{"off", "Off", 0}, {"enhanced", "Enhanced", 1}, {"ultra", "Ultra", 1}}, .option = 23, .group = "materials"}},
        {.key = "pickup_models", .page = "Surfaces", .label = "3D pickups", .values = "off, on", .default_value = "off", .status = SettingStatus::live, .note = "pickups drawn as 3D models",
         .member = &PcSettings::pickup_models, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::presentation, .file_line = 96,
         .menu_text = {.band = MenuBand::world, .place = 6, .help = "Draws keys, food and power-ups as lit 3D models instead of flat arcade sprites. Gameplay and pickup ranges stay identical.", .choices = {{"off", "Off", 0}, {"on", "On", 1}}, .option = 25, .group = "materials"}},
        {.key = "world_props", .page = "Surfaces", .label = "3D barrels & chests", .values = "off, on", .default_value = "off", .status = SettingStatus::live, .note = "barrels and chests drawn as 3D models",
         .member = &PcSettings::world_props, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::presentation, .file_line = 97,
         .menu_text = {.band = MenuBand::world, .place = 7, .help = "Replaces wooden, explosive and poison barrels and treasure chests with high-detail 3D models and animated lids.", .choices = {{"off", "Off", 0}, {"on", "On", 1}}, .option = 26, .group = "materials"}},
        {.key = "color_grading", .page = "Post & HDR", .label = "Colour grading", .values = "off, subtle, gothic", .default_value = "off", .status = SettingStatus::live, .note = "per-realm split-toning and filmic contrast of the 3D picture in play; never touches the HUD, text or menus. Follows the World style setting; the stored value is not read.",
         .member = &PcSettings::color_grading, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::none, .reader = SettingReader::presentation, .file_line = 98},
        {.key = "select_3d_models", .page = "Surfaces", .label = "3D heroes on select screen (removed)", .values = "off, on", .default_value = "off", .status = SettingStatus::stored_only, .note = "the 3D heroes were removed; the select screen shows the redrawn 2D art whatever this says",
         .member = &PcSettings::select_3d_models, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::none, .reader = SettingReader::none, .file_line = 99},
        {.key = "hd_world_textures", .page = "Surfaces", .label = "HD world textures", .values = "original, enhanced", .default_value = "original", .status = SettingStatus::live, .note = "high-definition world textures from a texture pack",
         .member = &PcSettings::hd_world_textures, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::hd_packs, .file_line = 100,
         .menu_text = {.band = MenuBand::world, .place = 8, .help = "Uses bundled redrawn character outfits and enhanced surfaces from the optional world texture pack.", .choices = {{"original", "Original", 0}, {"enhanced", "Enhanced", 1}}, .option = 27, .group = "materials"}},
        {.key = "hd_movies", .page = "Surfaces", .label = "HD cinematics", .values = "enhanced, original", .default_value = "enhanced", .status = SettingStatus::live, .note = "high-definition cinematics from a movie pack; applies when the next movie starts",
         .member = &PcSettings::hd_movies, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::hd_packs, .file_line = 102,
         .menu_text = {.band = MenuBand::world, .place = 10, .help = "Plays the cinematics upscaled with SeedVR2 when the optional HD cinematics pack is installed. Original shows the arcade frames.", .choices = {{"original", "Original", 0}, {"enhanced", "Enhanced", 0}}, .option = 28, .group = "materials"}},
        {.key = "hd_hud_textures", .page = "Surfaces", .label = "HD HUD textures", .values = "original, enhanced", .default_value = "original", .status = SettingStatus::live, .note = "high-definition HUD textures from a texture pack",
         .member = &PcSettings::hd_hud_textures, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::hd_packs, .file_line = 101,
         .menu_text = {.band = MenuBand::world, .place = 9, .help = "Uses 4x enhanced HUD frames, icons and lettering when the optional HD HUD texture pack is installed.", .choices = {{"original", "Original", 0}, {"enhanced", "Enhanced", 1}}, .option = 29, .group = "materials"}},
        {.key = "scene_source", .page = "Advanced", .label = "Native scene renderer (source B)", .values = "0, 1", .default_value = "1", .status = SettingStatus::bridged, .note = "draws the 3D view from captured scenes at output resolution; falls back to the arcade picture on system screens",
         .member = &PcSettings::scene_source, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::none, .reader = SettingReader::presentation, .file_line = 158},
        {.key = "scaling_filter", .page = "Post & HDR", .label = "Scaling filter", .values = "nearest, linear, sharp", .default_value = "linear", .status = SettingStatus::live, .note = "",
         .member = &PcSettings::scaling_filter, .form = SettingForm::plain, .refusal = "scaling filter must be nearest, linear or sharp", .takes_effect = TakesEffect::now, .menu = MenuRow::none, .reader = SettingReader::presenter, .file_line = 11},
        {.key = "anti_aliasing", .page = "Post & HDR", .label = "Post-process smoothing (FXAA)", .values = "off, fxaa, fxaa_high", .default_value = "off", .status = SettingStatus::live, .note = "smooths the picture of the SDL renderer (the presenter of a PC without a graphics card), applies on Apply; the Vulkan presenter has no such pass",
         .member = &PcSettings::anti_aliasing, .form = SettingForm::plain, .refusal = "anti-aliasing must be off, fxaa or fxaa_high", .takes_effect = TakesEffect::now, .menu = MenuRow::none, .reader = SettingReader::presenter, .file_line = 12},
        {.key = "gamma", .page = "Post & HDR", .label = "Brightness", .values = "0.5-2.5", .default_value = "1", .status = SettingStatus::live, .note = "",
         .member = &PcSettings::gamma, .form = SettingForm::plain, .range = {0.5, 2.5}, .refusal = "gamma must be between 0.5 and 2.5", .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::presenter, .file_line = 16},
        {.key = "sharpness", .page = "Post & HDR", .label = "Sharpness", .values = "0-1", .default_value = "0", .status = SettingStatus::live, .note = "",
         .member = &PcSettings::sharpness, .form = SettingForm::plain, .range = {0, 1}, .refusal = "sharpness must be between 0 and 1", .takes_effect = TakesEffect::now, .menu = MenuRow::none, .reader = SettingReader::presenter, .file_line = 17},
        {.key = "saturation", .page = "Post & HDR", .label = "Saturation", .values = "0-2", .default_value = "1", .status = SettingStatus::live, .note = "",
         .member = &PcSettings::saturation, .form = SettingForm::plain, .range = {0.0, 2.0}, .takes_effect = TakesEffect::now, .menu = MenuRow::none, .reader = SettingReader::presenter, .file_line = 130},
        {.key = "brightness", .page = "Post & HDR", .label = "Brightness offset", .values = "-1 to 1", .default_value = "0", .status = SettingStatus::live, .note = "",
         .member = &PcSettings::brightness, .form = SettingForm::plain, .range = {-1.0, 1.0}, .takes_effect = TakesEffect::now, .menu = MenuRow::none, .reader = SettingReader::presenter, .file_line = 127},
        {.key = "contrast", .page = "Post & HDR", .label = "Contrast", .values = "0-2", .default_value = "1", .status = SettingStatus::live, .note = "",
         .member = &PcSettings::contrast, .form = SettingForm::plain, .range = {0.0, 2.0}, .takes_effect = TakesEffect::now, .menu = MenuRow::none, .reader = SettingReader::presenter, .file_line = 131},
        {.key = "aa_mode", .page = "Graphics", .label = "Anti-aliasing & upscaling", .values = "off, msaa2, msaa4, msaa8, dlaa, dlss_quality, dlss_balanced, dlss_performance, dlss_ultra_performance, fsr_native, fsr_quality, fsr_balanced, fsr_performance, fsr_ultra_performance, xess_native, xess_ultra_quality, xess_quality, xess_balanced, xess_performance", .default_value = "off", .status = SettingStatus::live, .note = "DLSS, FSR and XeSS need kit libraries made for this program in the runtime_dlls folder beside the program and fall back to none without them",
         .member = &PcSettings::aa_mode, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::presentation, .file_line = 25},
        {.key = "dlss_preset", .page = "Advanced", .label = "DLSS model preset", .values = "auto, j, k, l, m", .default_value = "auto", .status = SettingStatus::live, .note = "used only with DLSS and DLAA",
         .member = &PcSettings::dlss_preset, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::none, .reader = SettingReader::presentation, .file_line = 34},
        {.key = "interpolation", .page = "Graphics", .label = "Frame interpolation", .values = "0, 1", .default_value = "1", .status = SettingStatus::live, .note = "interpolated presentation frame rate above the game's own",
         .member = &PcSettings::interpolation, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::none, .reader = SettingReader::presentation, .file_line = 159},
        {.key = "motion_blur", .page = "Graphics", .label = "Motion blur", .values = "off, low, high", .default_value = "off", .status = SettingStatus::live, .note = "applies on Apply",
         .member = &PcSettings::motion_blur, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::presentation, .file_line = 56,
         .menu_text = {.band = MenuBand::camera, .place = 3, .help = "Subtle per-object and camera motion blur on the 3D scene. Never blurs the HUD, text or menus, and stays sharp while paused.", .choices = {{"off", "Off", 0}, {"low", "Low", 1}, {"high", "High", 1}}, .option = 1, .group = "upscaling"}},
        {.key = "interpolation_latency", .page = "Advanced", .label = "Interpolation latency", .values = "automatic, smoothest", .default_value = "automatic", .status = SettingStatus::bridged, .note = "automatic chooses the delay itself; smoothest holds 3 fields back for the smoothest motion",
         .member = &PcSettings::interpolation_latency, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::none, .reader = SettingReader::presentation, .file_line = 32},
        {.key = "frame_generation", .page = "Graphics", .label = "Smooth frame rate", .values = "off, dlss_g, fsr_fg", .default_value = "off", .status = SettingStatus::live, .note = "needs the vendor library of the chosen generator",
         .member = &PcSettings::frame_generation, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::presentation, .file_line = 33},
        {.key = "low_latency", .page = "Graphics", .label = "NVIDIA Reflex", .values = "0, 1", .default_value = "0", .status = SettingStatus::live, .note = "NVIDIA Reflex low-latency mode where available",
         .member = &PcSettings::low_latency, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::presentation, .file_line = 155},
        {.key = "vsync", .page = "Display", .label = "VSync", .values = "0, 1", .default_value = "1", .status = SettingStatus::live, .note = "",
         .member = &PcSettings::vsync, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::presenter, .file_line = 6},
        {.key = "vrr", .page = "Advanced", .label = "Variable refresh pacing", .values = "0, 1", .default_value = "1", .status = SettingStatus::live, .note = "with VSync off, each picture is presented the moment it is ready; applies at once",
         .member = &PcSettings::vrr, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::none, .reader = SettingReader::presenter, .file_line = 156},
        {.key = "render_cap", .page = "Display", .label = "Frame rate limit", .values = "0 (uncapped), 1-1000 frames per second", .default_value = "0", .status = SettingStatus::live, .note = "applies at once; the game's own rate is unchanged",
         .member = &PcSettings::render_cap, .form = SettingForm::plain, .range = {0, 1000}, .refusal = "render cap must be 0 (uncapped) or at most 1000", .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::presentation, .file_line = 7},
        {.key = "crt_preset", .page = "Post & HDR", .label = "CRT filter", .values = "off, royale, kurozumi, guest, guest_hd, lottes, zfast, custom, arcade_cabinet, consumer_tv, clean", .default_value = "off", .status = SettingStatus::live, .note = "the CRT shader look of the presenter",
         .member = &PcSettings::crt_preset, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::presentation, .file_line = 35},
        {.key = "crt_preset_path", .page = "Post & HDR", .label = "CRT preset file", .values = "a .slangp file path or empty", .default_value = "(empty)", .status = SettingStatus::live, .note = "the .slangp file used when the look is custom",
         .member = &PcSettings::crt_preset_path, .form = SettingForm::free_text, .takes_effect = TakesEffect::now, .menu = MenuRow::none, .reader = SettingReader::presentation, .file_line = 36},
        {.key = "crt_source", .page = "Post & HDR", .label = "CRT source image", .values = "native, high_res, as_is", .default_value = "native", .status = SettingStatus::live, .note = "which image the CRT look starts from",
         .member = &PcSettings::crt_source, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::none, .reader = SettingReader::presentation, .file_line = 37},
        {.key = "crt_corner_radius", .page = "Post & HDR", .label = "Rounded corners", .values = "0-0.5 (of the picture height)", .default_value = "0", .status = SettingStatus::stored_only, .note = "the presenter's CRT stage does not take this option yet (it takes the look, preset file, source and beam)",
         .member = &PcSettings::crt_corner_radius, .form = SettingForm::plain, .range = {0.0, 0.5}, .takes_effect = TakesEffect::now, .menu = MenuRow::none, .reader = SettingReader::none, .file_line = 126},
        {.key = "crt_bezel", .page = "Post & HDR", .label = "Plain bezel", .values = "0, 1", .default_value = "0", .status = SettingStatus::stored_only, .note = "the presenter's CRT stage does not take this option yet (it takes the look, preset file, source and beam)",
         .member = &PcSettings::crt_bezel, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::none, .reader = SettingReader::none, .file_line = 160},
        {.key = "crt_param.NAME", .page = "Post & HDR", .label = "Preset parameter override", .values = "a number per parameter", .default_value = "(none)", .status = SettingStatus::live, .note = "the value of that parameter of the loaded preset, in place of the preset's own",
         .member = {}, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::none, .reader = SettingReader::presentation, .file_line = 0},
        {.key = "crt_hot_reload", .page = "Post & HDR", .label = "Reload the preset when its files change (developer)", .values = "0, 1", .default_value = "0", .status = SettingStatus::live, .note = "the preset and every file it reads are looked at once a second and loaded again when one changed",
         .member = &PcSettings::crt_hot_reload, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::none, .reader = SettingReader::presentation, .file_line = 148},
        {.key = "scanline_strength", .page = "Post & HDR", .label = "Scanlines", .values = "0-0.8", .default_value = "0", .status = SettingStatus::live, .note = "",
         .member = &PcSettings::scanline_strength, .form = SettingForm::plain, .range = {0, 0.8}, .refusal = "scanline strength must be between 0 and 0.8", .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::presenter, .file_line = 18},
        {.key = "hdr", .page = "Post & HDR", .label = "HDR", .values = "0, 1", .default_value = "0", .status = SettingStatus::live, .note = "HDR10 output where the display supports it",
         .member = &PcSettings::hdr, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::presentation, .file_line = 146},
        {.key = "hdr_paper_white", .page = "Post & HDR", .label = "HDR paper white", .values = "80-500 nits", .default_value = "200", .status = SettingStatus::live, .note = "",
         .member = &PcSettings::hdr_paper_white, .form = SettingForm::plain, .range = {80, 500}, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::presentation, .file_line = 122},
        {.key = "hdr_peak", .page = "Post & HDR", .label = "HDR peak brightness", .values = "400-10000 nits, not below the paper white", .default_value = "1000", .status = SettingStatus::live, .note = "",
         .member = &PcSettings::hdr_peak, .form = SettingForm::plain, .range = {400, 10000}, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::presentation, .file_line = 123},
        {.key = "hdr_sdr_decode", .page = "Post & HDR", .label = "SDR decode for HDR", .values = "gamma22, srgb", .default_value = "gamma22", .status = SettingStatus::live, .note = "",
         .member = &PcSettings::hdr_sdr_decode, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::none, .reader = SettingReader::presentation, .file_line = 38},
        {.key = "joystick_mode", .page = "Controls", .label = "Joystick type", .values = "8way, 49way", .default_value = "8way", .status = SettingStatus::live, .note = "a change made while the game runs applies at the next start",
         .member = &PcSettings::joystick_mode, .form = SettingForm::plain, .refusal = "joystick mode must be 8way or 49way", .takes_effect = TakesEffect::next_start, .menu = MenuRow::none, .reader = SettingReader::input, .file_line = 5},
        {.key = "console_saves", .page = "Play style", .label = "Save progress automatically", .values = "0, 1", .default_value = "1", .status = SettingStatus::live, .note = "hero progress is saved automatically during play",
         .member = &PcSettings::console_saves, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::game_rules, .file_line = 140},
        {.key = "free_play", .page = "Play style", .label = "Free play", .values = "0, 1", .default_value = "1", .status = SettingStatus::live, .note = "local play only; online play follows the host",
         .member = &PcSettings::free_play, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::game_rules, .file_line = 141},
        {.key = "health_gold_cost", .page = "Play style", .label = "Health cost in gold", .values = "0-4 gold (0 is free)", .default_value = "0.5", .status = SettingStatus::live, .note = "gold per health point when buying health in free play",
         .member = &PcSettings::health_gold_cost, .form = SettingForm::plain, .range = {0.0, 4.0}, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::game_rules, .file_line = 136},
        {.key = "health_hint", .page = "Play style", .label = "Buy health hint", .values = "smart, always, off", .default_value = "smart", .status = SettingStatus::live, .note = "the buy-health badge on the HUD; smart shows it when health is low and gold suffices",
         .member = &PcSettings::health_hint, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::game_rules, .file_line = 108},
        {.key = "game_rate", .page = "Display", .label = "Game frame rate", .values = "arcade, 60, uncapped", .default_value = "uncapped", .status = SettingStatus::live, .note = "local play only; the arcade rate keeps the original cadence",
         .member = &PcSettings::game_rate, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::game_rules, .file_line = 107},
        {.key = "boss_pace", .page = "Play style", .label = "Boss pace", .values = "arcade, balanced, fast", .default_value = "balanced", .status = SettingStatus::live, .note = "damage factor of heroes against bosses in local play",
         .member = &PcSettings::boss_pace, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::game_rules, .file_line = 106},
        {.key = "continue_countdown", .page = "Play style", .label = "Continue countdown", .values = "0, 1", .default_value = "0", .status = SettingStatus::live, .note = "the continue offer times out as in the arcade",
         .member = &PcSettings::continue_countdown, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::game_rules, .file_line = 142},
        {.key = "ingame_notifications", .page = "Play style", .label = "On-screen notifications", .values = "0, 1", .default_value = "0", .status = SettingStatus::live, .note = "the arcade's own on-screen notification banners during play",
         .member = &PcSettings::ingame_notifications, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::game_rules, .file_line = 143},
        {.key = "code_characters", .page = "Cheats", .label = "Code characters", .values = "0, 1", .default_value = "1", .status = SettingStatus::live, .note = "code characters can be reached on the select screen",
         .member = &PcSettings::code_characters, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::game_rules, .file_line = 144},
        {.key = "start_opens_pause", .page = "Controls", .label = "Start button pauses", .values = "0, 1", .default_value = "1", .status = SettingStatus::live, .note = "a controller's Start opens the pause menu and its A button presses the arcade START while that player is not in play",
         .member = &PcSettings::start_opens_pause, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::input, .file_line = 149},
        {.key = "pN_gamepad_device", .page = "Controls", .label = "Controller", .values = "auto, none, a controller identity", .default_value = "auto", .status = SettingStatus::live, .note = "applies at once; auto takes the next free controller, none leaves the player on the keyboard",
         .member = &PcSettings::gamepad_device, .form = SettingForm::device, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::seats, .file_line = 1},
        {.key = "smooth_analog", .page = "Controls", .label = "Smooth analog movement", .values = "0, 1", .default_value = "1", .status = SettingStatus::live, .note = "local play only; continuous stick direction and speed",
         .member = &PcSettings::smooth_analog, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::input, .file_line = 138},
        {.key = "pN_analog_deadzone", .page = "Controls", .label = "Stick dead zone", .values = "0-30000", .default_value = "12000", .status = SettingStatus::live, .note = "applies at once; the radial dead zone with smooth analog movement, the digital threshold otherwise",
         .member = &PcSettings::analog_deadzone, .form = SettingForm::plain, .range = {0, 30000}, .refusal = "analog deadzone must be between 0 and 30000", .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::input, .file_line = 2},
        {.key = "pN_axis_deadzone", .page = "Controls", .label = "49-way stick dead zone", .values = "0-30000", .default_value = "0", .status = SettingStatus::live, .note = "",
         .member = &PcSettings::axis_deadzone, .form = SettingForm::plain, .range = {0, 30000}, .refusal = "axis deadzone must be between 0 and 30000", .takes_effect = TakesEffect::now, .menu = MenuRow::none, .reader = SettingReader::input, .file_line = 3},
        {.key = "pN_hold_to_attack", .page = "Controls", .label = "Hold Fight to repeat", .values = "0, 1", .default_value = "0", .status = SettingStatus::live, .note = "",
         .member = &PcSettings::hold_to_attack, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::input, .file_line = 4},
        {.key = "pN_turbo_cues", .page = "Controls", .label = "Turbo ready cues", .values = "0, 1", .default_value = "1", .status = SettingStatus::live, .note = "turbo-ready cues of the player's gauge",
         .member = &PcSettings::turbo_cues, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::presentation, .file_line = 6},
        {.key = "pN_stick_sensitivity", .page = "Controls", .label = "Stick sensitivity", .values = "0.25-3", .default_value = "1", .status = SettingStatus::live, .note = "applies at once; factor on the left stick's travel",
         .member = &PcSettings::stick_sensitivity, .form = SettingForm::plain, .range = {0.25, 3}, .refusal = "stick sensitivity must be between 0.25 and 3", .takes_effect = TakesEffect::now, .menu = MenuRow::none, .reader = SettingReader::input, .file_line = 7},
        {.key = "pN_rumble", .page = "Controls", .label = "Vibration", .values = "0, 1", .default_value = "1", .status = SettingStatus::live, .note = "applies at once to the player's controller",
         .member = &PcSettings::rumble, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::input, .file_line = 8},
        {.key = "rumble_strength", .page = "Controls", .label = "Vibration strength", .values = "0-1", .default_value = "0.7", .status = SettingStatus::live, .note = "",
         .member = &PcSettings::rumble_strength, .form = SettingForm::plain, .range = {0.0, 1.0}, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::input, .file_line = 137},
        {.key = "rumble_hits", .page = "Controls", .label = "Vibrate on hits and deaths", .values = "0, 1", .default_value = "1", .status = SettingStatus::live, .note = "applies at once",
         .member = &PcSettings::rumble_hits, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::input, .file_line = 163},
        {.key = "rumble_combat", .page = "Controls", .label = "Vibrate in combat", .values = "0, 1", .default_value = "1", .status = SettingStatus::live, .note = "applies at once",
         .member = &PcSettings::rumble_combat, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::input, .file_line = 164},
        {.key = "rumble_pickups", .page = "Controls", .label = "Vibrate on pickups", .values = "0, 1", .default_value = "1", .status = SettingStatus::live, .note = "applies at once",
         .member = &PcSettings::rumble_pickups, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::input, .file_line = 165},
        {.key = "rumble_progress", .page = "Controls", .label = "Vibrate on progress", .values = "0, 1", .default_value = "1", .status = SettingStatus::live, .note = "applies at once",
         .member = &PcSettings::rumble_progress, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::input, .file_line = 166},
        {.key = "glyph_style", .page = "Controls", .label = "Button prompts", .values = "auto, xbox, playstation, nintendo", .default_value = "auto", .status = SettingStatus::live, .note = "applies at once; auto follows the controller used last",
         .member = &PcSettings::glyph_style, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::prompts, .file_line = 39},
        {.key = "pN_hold_to_attack_rate", .page = "Controls", .label = "Repeat rate", .values = "2-30 per second", .default_value = "10", .status = SettingStatus::live, .note = "",
         .member = &PcSettings::hold_to_attack_rate, .form = SettingForm::plain, .range = {2, 30}, .refusal = "hold-to-attack rate must be between 2 and 30 per second", .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::input, .file_line = 5},
        {.key = "pN_up .. pN_health", .page = "Controls", .label = "Keyboard bindings (up, down, left, right, attack, magic, turbo, start, coin, health = buy health)", .values = "SDL key name or empty", .default_value = "see docs/controls.md", .status = SettingStatus::live, .note = "",
         .member = {}, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::key_map, .file_line = 0},
        {.key = "pN_pad_up .. pN_pad_health", .page = "Controls", .label = "Controller bindings", .values = "button token or empty", .default_value = "see docs/controls.md", .status = SettingStatus::live, .note = "",
         .member = {}, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::input, .file_line = 0},
        {.key = "key_test", .page = "Controls", .label = "Operator test switch (keyboard)", .values = "SDL key name or empty", .default_value = "F2", .status = SettingStatus::live, .note = "",
         .member = &PcSettings::key_test, .form = SettingForm::key_binding, .takes_effect = TakesEffect::now, .menu = MenuRow::none, .reader = SettingReader::input, .file_line = 0},
        {.key = "key_service", .page = "Controls", .label = "Service credit (keyboard)", .values = "SDL key name or empty", .default_value = "9", .status = SettingStatus::live, .note = "",
         .member = &PcSettings::key_service, .form = SettingForm::key_binding, .takes_effect = TakesEffect::now, .menu = MenuRow::none, .reader = SettingReader::input, .file_line = 0},
        {.key = "key_tilt", .page = "Controls", .label = "Tilt switch (keyboard)", .values = "SDL key name or empty", .default_value = "(empty)", .status = SettingStatus::live, .note = "",
         .member = &PcSettings::key_tilt, .form = SettingForm::key_binding, .takes_effect = TakesEffect::now, .menu = MenuRow::none, .reader = SettingReader::input, .file_line = 0},
        {.key = "pad_test .. pad_tilt", .page = "Controls", .label = "Cabinet switches on any controller", .values = "button token or empty", .default_value = "(empty)", .status = SettingStatus::live, .note = "",
         .member = {}, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::none, .reader = SettingReader::input, .file_line = 0},
        {.key = "cheat_unlock_characters", .page = "Cheats", .label = "Unlock all characters", .values = "0, 1", .default_value = "0", .status = SettingStatus::live, .note = "all characters can be chosen on the select screen; applies when the select screen opens",
         .member = &PcSettings::cheat_unlock_characters, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::game_rules, .file_line = 139},
        {.key = "volume", .page = "Audio", .label = "Master volume", .values = "0-1", .default_value = "1", .status = SettingStatus::live, .note = "",
         .member = &PcSettings::volume, .form = SettingForm::plain, .range = {0, 1}, .refusal = "volume must be between 0 and 1", .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::audio_output, .file_line = 8},
        {.key = "audio_device", .page = "Audio", .label = "Output device", .values = "a playback device name, or empty for the system default", .default_value = "(empty)", .status = SettingStatus::live, .note = "applies on Apply; an empty name follows the system default device",
         .member = &PcSettings::audio_device, .form = SettingForm::free_text, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::audio_output, .file_line = 40},
        {.key = "audio_boost_db", .page = "Audio", .label = "Loudness boost", .values = "0-24 dB", .default_value = "0", .status = SettingStatus::live, .note = "makeup gain with a limiter on the output, applies at once",
         .member = &PcSettings::audio_boost_db, .form = SettingForm::plain, .range = {0.0, 24.0}, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::audio_mix, .file_line = 132,
         .menu_text = {.band = MenuBand::sound_levels, .place = 1, .help = "Raises the quiet arcade mix with a peak limiter so loud moments never clip.", .id = "##boost", .format = "+%.0f dB"}},
        {.key = "audio_music_volume", .page = "Audio", .label = "Music volume", .values = "0-100 percent", .default_value = "100", .status = SettingStatus::live, .note = "applies at once",
         .member = &PcSettings::audio_music_volume, .form = SettingForm::plain, .range = {0.0, 100.0}, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::audio_mix, .file_line = 133,
         .menu_text = {.band = MenuBand::sound_levels, .place = 2, .help = "Level of the music alone. Needs Music set to Enhanced, which separates the music from the effects.", .id = "##musicvol", .format = "%.0f%%"}},
        {.key = "menu_music_volume", .page = "Audio", .label = "Menu music volume", .values = "0-100 percent", .default_value = "80", .status = SettingStatus::live, .note = "applies at once to the main-menu soundtrack",
         .member = &PcSettings::menu_music_volume, .form = SettingForm::plain, .range = {0.0, 100.0}, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::audio_mix, .file_line = 135,
         .menu_text = {.band = MenuBand::mixing, .place = 9, .help = "Level of the main menu soundtrack (Bastion Keep).", .id = "##menumusicvol", .format = "%.0f%%"}},
        {.key = "audio_ambience_volume", .page = "Audio", .label = "Ambience volume", .values = "0-100 percent", .default_value = "75", .status = SettingStatus::live, .note = "applies at once to the high-definition ambience",
         .member = &PcSettings::audio_ambience_volume, .form = SettingForm::plain, .range = {0.0, 100.0}, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::audio_mix, .file_line = 134,
         .menu_text = {.band = MenuBand::sound_levels, .place = 3, .help = "Level of each realm's gothic soundscape under the music - cinema-wide beds, living wind gusts, ravens, bells and distant echoes. Needs HD sound.", .id = "##ambiencevol", .format = "%.0f%%"}},
        {.key = "audio_resampler", .page = "Audio", .label = "Resampler", .values = "standard, high_quality", .default_value = "high_quality", .status = SettingStatus::live, .note = "resampler of the board's audio to the device rate; applies when the audio device reopens",
         .member = &PcSettings::audio_resampler, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::catalog, .reader = SettingReader::audio_mix, .file_line = 42},
        {.key = "audio_dynamics", .page = "Audio", .label = "Dynamic range", .values = "full, tv, night", .default_value = "full", .status = SettingStatus::live, .note = "dynamic range compression, applies at once",
         .member = &PcSettings::audio_dynamics, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::audio_mix, .file_line = 43,
         .menu_text = {.band = MenuBand::mixing, .place = 2, .help = "Full keeps arcade dynamics; TV and Night balance quiet and loud effects.", .id = "##dynamics", .choices = {{"full", "Full"}, {"tv", "TV"}, {"night", "Night"}}}},
        {.key = "audio_spatial", .page = "Audio", .label = "Speaker layout", .values = "stereo, wide, headphones, surround_5_1, surround_7_1", .default_value = "stereo", .status = SettingStatus::live, .note = "speaker layout of the output; applies when the audio device reopens",
         .member = &PcSettings::audio_spatial, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::audio_mix, .file_line = 44,
         .menu_text = {.band = MenuBand::mixing, .place = 1, .help = "Headphones places stereo sound naturally in front of you; Surround upmixes on 5.1/7.1 devices.", .id = "##spatial", .choices = {{"stereo", "Stereo"}, {"wide", "Wide stereo"}, {"headphones", "Headphones (3D)"}, {"surround_5_1", "Surround 5.1"}, {"surround_7_1", "Surround 7.1"}}}},
        {.key = "audio_sound_design", .page = "Audio", .label = "HD sound", .values = "original, enhanced", .default_value = "original", .status = SettingStatus::live, .note = "enhanced plays a sound-design pack or map the player adds (hd_sound/sound_design.qelsnd beside the program; none ships), which replaces chosen game sounds and adds realm ambience and placed sounds; without one the arcade sound plays; applies at once",
         .member = &PcSettings::audio_sound_design, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::sound_design, .file_line = 50,
         .menu_text = {.band = MenuBand::mixing, .place = 3, .help = "Enhanced: plays a sound-design pack you add yourself (none comes with the game): sound_design.qelsnd in the hd_sound folder beside the program replaces chosen game sounds, lays a realm ambience under the music and places sounds around you. Without a pack, and with Original, the arcade sound and music play.", .id = "##sounddesign", .choices = {{"original", "Original"}, {"enhanced", "Enhanced (HD)"}}}},
        {.key = "audio_kill_sound", .page = "Audio", .label = "Kill sound", .values = "off, on", .default_value = "on", .status = SettingStatus::live, .note = "confirmation cue when the player kills an enemy or destroys a spawner",
         .member = &PcSettings::audio_kill_sound, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::kill_sound, .file_line = 51,
         .menu_text = {.band = MenuBand::mixing, .place = 4, .help = "Plays a subtle dark gothic confirmation sound the moment an enemy you kill dies, and a distinct cathedral shatter cue when you destroy an enemy spawner.", .id = "##killsound", .choices = {{"off", "Off"}, {"on", "On"}}}},
        {.key = "audio_reverb", .page = "Audio", .label = "Room ambience", .values = "off, subtle, realm", .default_value = "off", .status = SettingStatus::live, .note = "synthetic room ambience, applies at once",
         .member = &PcSettings::audio_reverb, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::audio_mix, .file_line = 45,
         .menu_text = {.band = MenuBand::mixing, .place = 10, .help = "Subtle acoustic space, or automatic hall/cavern/outdoor reverb matching each realm.", .id = "##reverb", .choices = {{"off", "Off"}, {"subtle", "Subtle"}, {"realm", "Match current realm"}}}},
        {.key = "audio_music", .page = "Audio", .label = "Music", .values = "original, enhanced", .default_value = "enhanced", .status = SettingStatus::live, .note = "enhanced runs the board's music apart from the effects (a second sound board decodes it from your own game data) and resamples, widens and extends it at the device rate; original plays the arcade mix untouched. Turning enhanced ON takes effect at the next start (the second sound board is created at start); switching to original applies at once",
         .member = &PcSettings::audio_music, .form = SettingForm::plain, .takes_effect = TakesEffect::next_start, .menu = MenuRow::own, .reader = SettingReader::audio_mix, .file_line = 46,
         .menu_text = {.band = MenuBand::mixing, .place = 5, .help = "Enhanced: the music is decoded apart from the effects by a second sound board and brought to the device rate with a wider, fuller sound. Original: the arcade mix. Turning Enhanced on needs a restart of the game.", .id = "##music", .choices = {{"original", "Original"}, {"enhanced", "Enhanced"}}}},
        {.key = "audio_voice", .page = "Audio", .label = "Voices", .values = "original, enhanced", .default_value = "enhanced", .status = SettingStatus::live, .note = "enhanced runs the narrator and character voices apart from the effects and clears them up (rumble filter, presence, de-esser, level matching); original leaves them in the arcade mix. Turning enhanced ON takes effect at the next start (the second sound board is created at start); switching to original applies at once",
         .member = &PcSettings::audio_voice, .form = SettingForm::plain, .takes_effect = TakesEffect::next_start, .menu = MenuRow::own, .reader = SettingReader::audio_mix, .file_line = 47,
         .menu_text = {.band = MenuBand::mixing, .place = 6, .help = "Enhanced: narrator and character voices are cleaned up and levelled so they cut through the mix. Original: the arcade mix. Turning Enhanced on needs a restart of the game.", .id = "##voices", .choices = {{"original", "Original"}, {"enhanced", "Enhanced"}}}},
        {.key = "attract_sound", .page = "Audio", .label = "Title audio", .values = "off, on", .default_value = "off", .status = SettingStatus::live, .note = "the arcade's own attract audio on the title screen",
         .member = &PcSettings::attract_sound, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::audio_mix, .file_line = 49,
         .menu_text = {.band = MenuBand::mixing, .place = 8, .help = "Menu theme: loops the iconic Bastion Keep theme over the title fly-overs. Arcade attract: plays the arcade's own attract audio instead.", .id = "##attractsound", .choices = {{"off", "Menu theme"}, {"on", "Arcade attract"}}}},
        {.key = "audio_ducking", .page = "Audio", .label = "Music ducking", .values = "off, on", .default_value = "on", .status = SettingStatus::live, .note = "lowers the music while the narrator speaks",
         .member = &PcSettings::audio_ducking, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::own, .reader = SettingReader::audio_mix, .file_line = 48,
         .menu_text = {.band = MenuBand::mixing, .place = 7, .help = "Lowers the music a little while the narrator speaks.", .id = "##ducking", .choices = {{"off", "Off"}, {"on", "On"}}}},
        {.key = "special_fx_tiered", .page = nullptr, .label = "", .values = "0, 1", .default_value = "1", .status = SettingStatus::live, .note = "",
         .member = &PcSettings::special_fx_tiered, .form = SettingForm::plain, .takes_effect = TakesEffect::now, .menu = MenuRow::none, .reader = SettingReader::none, .file_line = 162},
        // clang-format on
    };
}

}  // namespace

// Cuts a values text at each comma followed by a blank: "windowed, borderless, fullscreen" gives
// three words. A comma without the blank does not separate, and blanks inside a word stay. The
// result is never empty, since an empty text gives one empty word. The pointer must not be null.
std::vector<std::string> setting_value_list(const char* text) {
    std::vector<std::string> out;
    const std::string values = text;
    std::size_t at = 0;
    // With "off, on", 7 characters long, the first round takes 0 to 3 and goes on at 5; the second
    // finds no separator, takes 5 to 7 and sets the position to 9, which ends the loop. Because of
    // <= rather than <, an empty text and one ending in ", " still give their last, empty word.
    while (at <= values.size()) {
        std::size_t end = values.find(", ", at);
        // The last word has no separator after it and runs to the end of the text.
        if (end == std::string::npos) end = values.size();
        out.push_back(values.substr(at, end - at));
        // Skips the two characters of the separator. After the last word this lands two past the
        // size, so the loop always ends.
        at = end + 2;
    }
    return out;
}

// The full table, including rows that are on no page. It is built on the first call and never
// changes afterwards, so menu_band and setting_descriptor can hand out pointers into it that stay
// valid while the program runs. The initialisation of a local static is safe against several
// threads calling at once.
const std::vector<SettingInfo>& setting_descriptors() {
    static const std::vector<SettingInfo> table = [] {
        std::vector<SettingInfo> rows = descriptor_rows();
        // By reference, since the words have to land in the table's own row and not in a copy.
        for (SettingInfo& row : rows) {
            // True only for a single text member. A per-player text setting such as
            // pN_gamepad_device holds an array and does not match.
            const bool text = std::holds_alternative<std::string PcSettings::*>(row.member);
            // Fills in the accepted words where the values text really is a list. window_mode gets
            // "windowed", "borderless" and "fullscreen". A number such as width gets none, because
            // "320-16384 pixels" describes a range. anisotropy has the listed form and gets "1",
            // "2", "4", "8" and "16" whatever the type of its member. Texts with a form of their
            // own, such as crt_preset_path or key_test, are left out: their values text is a
            // description, and splitting it would turn it into accepted words.
            if ((text && row.form == SettingForm::plain) || row.form == SettingForm::listed) row.words = setting_value_list(row.values);
        }
        return rows;
    }();
    return table;
}

// The rows that belong to a page, in table order. These are copies made after the word lists were
// filled in, so they have the words too. A row found here and the row setting_descriptor returns
// for the same key are therefore different objects; compare them by key, not by address.
const std::vector<SettingInfo>& setting_catalog() {
    static const std::vector<SettingInfo> catalog = [] {
        std::vector<SettingInfo> rows;
        // A null page keeps a row such as special_fx_tiered out of the catalog while the file
        // still has it. setting_catalog_markdown relies on this filter, as it passes each page
        // name on without a null test.
        for (const SettingInfo& row : setting_descriptors())
            if (row.page != nullptr) rows.push_back(row);
        return rows;
    }();
    return catalog;
}

// The rows a menu page draws for one band, sorted by their place. The place is independent of the
// listing: in the camera band the table has title_cinematic_camera, scene_depth_of_field and
// motion_blur with the places 2, 1 and 3, and the result starts with scene_depth_of_field. The
// pointers lead into setting_descriptors and stay valid, and the lists are built only once.
const std::vector<const SettingInfo*>& menu_band(MenuBand band) {
    // Every band's rows, gathered once.
    static const auto bands = [] {
        // Has slots from 0 up to mixing. A band with a higher value than mixing would be written
        // outside the array, so the size here has to follow when one is added at the end.
        std::array<std::vector<const SettingInfo*>, std::size_t(MenuBand::mixing) + 1> out;
        // The loop variable must be a reference: its address is stored, and that of a copy would
        // dangle after the round.
        for (const SettingInfo& row : setting_descriptors())
            if (row.menu_text.band != MenuBand::none) out[std::size_t(row.menu_text.band)].push_back(&row);
        // Each band is sorted by itself, so places count separately per band and may repeat
        // between bands.
        for (auto& rows : out)
            std::sort(rows.begin(), rows.end(), [](const SettingInfo* a, const SettingInfo* b) {
                // std::sort does not keep the order of equal elements, so two rows with the same
                // place in one band could come out either way round. In the table the places of
                // each band run from 1 upwards without a repeat; a new row should take a free one,
                // or the rows after it have to move up.
                return a->menu_text.place < b->menu_text.place;
            });
        return out;
    }();
    // The index is not checked, so band must not lie above mixing.
    return bands[std::size_t(band)];
}

// A menu text can bring a label of its own, for a page that words a setting differently from the
// catalog. Only null means that there is none: an empty string would be shown as an empty label.
const char* menu_label(const SettingInfo& setting) {
    return setting.menu_text.label != nullptr ? setting.menu_text.label : setting.label;
}

// Both tests are needed. The key "pN_up .. pN_health" starts with "pN_" too, but its row has an
// empty member, whose index is 0, and so does not count. The number 6 is a position in the list of
// types of the member variant, so adding or moving a type there changes the answer here.
// setting_descriptor uses this to decide whether a row gets one file key or one for each player.
bool SettingInfo::per_player() const { return std::strncmp(key, "pN_", 3) == 0 && member.index() >= 6; }

// Takes the player from a key as the file spells it: "p3_rumble" gives 2. Anything else gives -1,
// including "pad_test", "p5_rumble" and the table's own spelling "pN_rumble". Only the prefix is
// looked at, so "p1_" followed by an unknown name still gives 0; whether the setting exists is for
// setting_descriptor to say. The digits 1 to 4 are fixed here, while setting_descriptor counts up
// to kPlayers, so the two have to change together.
int setting_player(const std::string& key) {
    // The size test comes first so that the three characters can be read, and it asks for at least
    // one character after the underscore: "p1_" alone is no player key.
    if (key.size() < 4 || key[0] != 'p' || key[1] < '1' || key[1] > '4' || key[2] != '_') return -1;
    // Counts from zero, as setting_file_text and setting_assign expect their player index.
    return key[1] - '1';
}

// Finds the row for a key as it stands in the settings file, or null. "p1_rumble" and "p4_rumble"
// lead to the same row, so the player has to be taken from the key with setting_player. The
// spelling "pN_rumble" is not found, nor are keys of a group that the table describes with one
// memberless row, such as the single key bindings; a caller needs another way for those.
// setting_info is the counterpart that goes by the table's own spelling.
const SettingInfo* setting_descriptor(const std::string& key) {
    // Every file key of a member, "p1_" .. "p4_" for a per-player one.
    static const std::unordered_map<std::string, const SettingInfo*> index = [] {
        std::unordered_map<std::string, const SettingInfo*> keys;
        // Goes through all descriptors and not the catalog, so a setting without a page is found
        // as well. The reference matters here too, since its address goes into the map.
        for (const SettingInfo& row : setting_descriptors()) {
            // Such a row has no value to read or write, and its key, for example "pad_test ..
            // pad_tilt", is a description that no line of the file would carry.
            if (std::holds_alternative<std::monostate>(row.member)) continue;
            if (!row.per_player()) {
                // emplace leaves an existing entry alone, so with a key used twice the later row
                // would never be found, and nothing would report it.
                keys.emplace(row.key, &row);
                continue;
            }
            // Skips the "pN" of the table key and puts the player's own prefix in front: for
            // pN_rumble and p = 0, "p" + "1" + "_rumble" gives "p1_rumble". All of these entries
            // point to the same row.
            for (std::size_t p = 0; p < PcSettings::kPlayers; ++p)
                keys.emplace("p" + std::to_string(p + 1) + (row.key + 2), &row);
        }
        return keys;
    }();
    // find leaves the map as it is, while the index operator would add an entry and does not work
    // on a const map.
    const auto it = index.find(key);
    return it == index.end() ? nullptr : it->second;
}

// Finds a catalog row by its key as written in the table, or returns null. "pN_rumble" is found
// and "p1_rumble" is not, the reverse of setting_descriptor. Rows without a member are found too,
// for example "crt_param.NAME", while special_fx_tiered is not because it has no page. The search
// runs through the rows one after the other, and the pointer leads into the static catalog, so it
// stays valid.
const SettingInfo* setting_info(const std::string& key) {
    for (const SettingInfo& row : setting_catalog())
        if (key.size() == std::strlen(row.key) && key.compare(row.key) == 0) return &row;
    return nullptr;
}

// The word for the Status column of the listing. It returns a string literal, which the caller may
// keep.
const char* setting_status_name(SettingStatus status) {
    switch (status) {
    case SettingStatus::live:
        return "live";
    case SettingStatus::bridged:
        return "bridged";
    // Covers stored_only and also gives any other value a text, so the function returns on every
    // path.
    default:
        return "stored only";
    }
}

namespace {

// A table cell: "|" would end the cell early.
std::string cell(const char* text) {
    std::string out;
    // Runs up to the terminating zero, so an empty text gives an empty cell, and a null pointer
    // must not come in.
    for (const char* p = text; *p != '\0'; ++p) {
        // The backslash goes in ahead of the bar, and the bar itself is added by the next
        // statement: "a|b" becomes "a\|b". Other characters pass unchanged.
        if (*p == '|') out += '\\';
        out += *p;
    }
    return out;
}

}  // namespace

// Writes the catalog as one Markdown table in listing order. Whether a setting has a menu row is
// asked of the caller; the row's own menu field is not consulted. The function passed in must not
// be empty, since calling an empty std::function throws. For vsync, with a note that is empty and
// a menu row reported, the line is "| Display | VSync | `vsync` | 0, 1 | 1 | live |  | row |".
std::string setting_catalog_markdown(const std::function<bool(const SettingInfo&)>& has_menu_row) {
    // Eight columns, with a second line that Markdown needs to see a table at all. The loop has to
    // add its eight cells in the same order, so a new column means a change here, in the separator
    // line and in the loop.
    std::string out = "| Page | Setting | Key | Values | Default | Status | Note | Menu |\n|---|---|---|---|---|---|---|---|\n";
    for (const SettingInfo& row : setting_catalog()) {
        out += "| ";
        // Never null at this point, because setting_catalog leaves out rows without a page.
        out += cell(row.page);
        out += " | ";
        out += cell(row.label);
        // The backticks show the key as code, so the underscores in it are not taken for emphasis.
        // The key goes in without cell, which is fine as long as no key contains a bar.
        out += " | `";
        out += row.key;
        out += "` | ";
        out += cell(row.values);
        out += " | ";
        out += cell(row.default_value);
        out += " | ";
        // Comes from the fixed words of setting_status_name, so it needs no escaping.
        out += setting_status_name(row.status);
        out += " | ";
        // Many rows have an empty note; the cell is still written, or the Menu column would slip
        // one place to the left.
        out += cell(row.note);
        out += " | ";
        // Asked once for each row, in listing order. "file only" tells the reader that the setting
        // can be changed only by editing the file.
        out += has_menu_row(row) ? "row" : "file only";
        out += " |\n";
    }
    return out;
}

// Hides settings that are kept in the file without having an effect, such as safe_area or
// hardware_fog, unless the caller asks for them. Bridged rows are shown like live ones. This looks
// only at the status, so a row whose menu field is none can pass here as well.
bool setting_row_shown(const SettingInfo& row, bool show_hidden) {
    return show_hidden || row.status != SettingStatus::stored_only;
}

// Goes by the row and not by the value chosen: audio_music counts as applying at the next start,
// although its note says that switching back to original works at once. A caller that wants to
// tell these cases apart has to look at the new value itself.
bool setting_applies_at_next_start(const SettingInfo& row) { return row.takes_effect == TakesEffect::next_start; }

}  // namespace qel
