// What a choice on the Enhancements page does besides storing its value:
// the settings that follow it (the native scene renderer switched on, MSAA
// switched off where ray tracing needs it, PBR materials for relief and
// water, volumetric fog and ray-traced lighting kept together), the
// messages that say so, and the live-preview records of a highlighted
// entry. Pure functions on a settings record; the menu draws the widgets
// and shows the last message.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "runtime/host/ui/pc_menu/host_info.h"
#include "runtime/settings/graphics_options.h"
#include "runtime/settings/pc_settings.h"

namespace qel::pc_menu {

// The part of the menu's state a choice reads and writes.
struct ChoiceState {
    // Volumetric fog raised ray-traced lighting to Low by itself, so that
    // switching fog off again puts lighting back.
    bool fog_raised_lighting = false;
    // The status messages set on the user's behalf, in order; the menu
    // shows the last.
    std::vector<std::string> statuses;
};

// Whether a technique value (an anti-aliasing or frame-generation value,
// "reflex") runs on this PC.
using TechniqueLookup = std::function<MenuTechniqueStatus(const std::string& value)>;

inline constexpr const char* kNativePipelineStatus = "Native 3D GPU pipeline enabled for this enhancement";

// At least four characters beginning "msaa".
bool is_msaa(const std::string& aa_mode);

// Switches the native scene renderer on, with its status, when it is off.
void native_pipeline_on(PcSettings& settings, ChoiceState& state);
// Turns an MSAA mode off and says for what ("MSAA turned off for " + what).
void clear_msaa_if_needed(PcSettings& settings, const std::string& what, ChoiceState& state);
// Keeps volumetric fog and ray-traced lighting consistent after `key`
// changed; with `announce` (the user's own choice) it also sets the
// messages and keeps fog_raised_lighting, without (a preview) it only reads
// the flag and moves the settings.
void fog_companion(PcSettings& settings, const std::string& key, ChoiceState& state, bool announce);

// Why an option's row cannot be used with these settings ("" when it can).
std::string option_unavailable_reason(const GraphicsOption& option, const PcSettings& settings);
// The consequences of the user picking a new value of `option` (already
// stored; `before` is the value it replaced). Nothing happens when the
// value did not change.
void option_chosen(PcSettings& settings, const GraphicsOption& option, const std::string& before,
                   ChoiceState& state);
// The live preview of the option's entry `index` on a record: the value,
// its companions and, for surface relief, PBR materials; no renderer or
// MSAA switch and no message; `fog_raised_lighting` is the menu's flag.
void option_preview(PcSettings& settings, const GraphicsOption& option, int index, bool fog_raised_lighting);

// The first of DLAA, FSR native and XeSS native that runs here; "" when none.
std::string best_native_aa(const TechniqueLookup& technique);

// The preset dropdown: 0 Arcade, 1 Off, 2 Low, 3 Medium, 4 High; -1 Custom.
int preset_entry(const PcSettings& settings);
void preset_chosen(PcSettings& settings, int entry, const TechniqueLookup& technique, ChoiceState& state);
// The preset's live preview of entry `index` (the level alone).
void preset_preview(PcSettings& settings, int index);

// After a new anti-aliasing value was picked (already stored).
void aa_chosen(PcSettings& settings, ChoiceState& state);

// The smooth frame rate dropdown's entry of the settings (0..3) and the
// settings an entry writes.
int frame_rate_entry(const PcSettings& settings);
void frame_rate_chosen(PcSettings& settings, int entry, ChoiceState& state);

// The texture filtering entry (0..4) of an anisotropy level and back.
int anisotropy_entry(std::uint32_t anisotropy);
std::uint32_t anisotropy_of_entry(int entry);
// The texts of those entries ("Off", "2x" .. "16x").
const std::vector<std::string>& anisotropy_labels();
// A menu key's value in `settings` as its row shows it (the texture
// filtering entry's text, where the stored level is a number); the value
// text otherwise.
std::string shown_value(const PcSettings& settings, const std::string& key, int player);

// A dropdown's values and the texts it shows, in order.
struct Entries {
    std::vector<std::string> values, labels;
};
// The nineteen anti-aliasing and upscaling entries.
const Entries& aa_entries();
// The smooth frame rate entries' labels and the technique an entry needs
// ("" for none).
const std::vector<std::string>& frame_rate_labels();
const char* frame_rate_technique(int entry);
// The HUD and CRT entries for the settings: the fixed ones and the stored
// value's own while it is one of the hidden ones.
Entries hud_style_entries(const PcSettings& settings);
Entries crt_entries(const PcSettings& settings);

// The note over the lighting rows when the graphics card reported that it
// cannot trace rays ("" when it can, or gave no reason).
std::string ray_tracing_note(const MenuTechniqueStatus& status);

// The line under a technique dropdown whose current value does not run
// here, with the reason (a kit file that is not there, a graphics card that
// cannot run it).
std::string not_running_line(const std::string& label, const std::string& reason);

// What the CRT look the settings choose does not do here, "" when it runs
// (or none is chosen): without a post stage (the SDL renderer) no look runs,
// and the plain scanlines of scanline_strength are drawn instead; a look
// whose preset was refused leaves the picture as it was, for `error`.
std::string crt_look_note(const PcSettings& settings, bool no_post_stage, bool refused, const std::string& error);

}  // namespace qel::pc_menu
