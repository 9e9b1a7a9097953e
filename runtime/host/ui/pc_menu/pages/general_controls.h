// The value lists of the General tab's controls: the window modes, the
// window sizes (common sizes and the display's own modes), the refresh
// rates and frame rate limits with their "(custom)" entries, the menu text
// sizes, and the coupling of HDR peak brightness and paper white. Plain
// functions of the settings, so the page draws what these give and the
// rules read as tables.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/host/ui/pc_menu/pc_menu.h"
#include "runtime/settings/pc_settings.h"

namespace qel::pc_menu {

// The entries a dropdown shows and the one shown; `custom` is true when the
// last entry stands for a stored value outside the list (picking it keeps
// the value).
struct EntryList {
    std::vector<std::string> labels;
    int index = 0;
    bool custom = false;
};

inline constexpr std::array<const char*, 3> kWindowModes = {"windowed", "borderless", "fullscreen"};
// "Windowed", "Borderless fullscreen", "Exclusive fullscreen"; a mode
// spelt any other way shows as windowed.
EntryList window_mode_entries(const std::string& mode);

struct WindowSize {
    int width = 0, height = 0;
};
// The common window sizes, then each size of the display's fullscreen modes
// not listed yet (a size offered at several refresh rates counts once).
std::vector<WindowSize> window_sizes(const std::vector<MenuDisplayMode>& display_modes);
// "W x H" per size; a draft size outside them adds "W x H (custom)".
EntryList resolution_entries(const std::vector<WindowSize>& sizes, int width, int height);

// 0 stands for "Automatic".
inline constexpr std::array<std::uint32_t, 12> kRefreshRates = {0, 60, 75, 90, 100, 120, 144, 165, 180, 200, 240, 360};
EntryList refresh_entries(std::uint32_t refresh);

// 0 stands for "Unlimited".
inline constexpr std::array<std::uint32_t, 9> kRenderCaps = {0, 30, 60, 90, 120, 144, 165, 240, 360};
EntryList render_cap_entries(std::uint32_t cap);

// "Small", "Normal", "Large", "Largest": the step a scale shows (below
// 0.87, 1.12 and 1.37) and the scale a picked step stores.
int ui_scale_step(float scale);
float ui_scale_of_step(int step);
EntryList ui_scale_entries(float scale);

// The HDR sliders keep the peak at or above the paper white: a dragged peak
// stops at the paper white, a raised paper white pushes the peak up.
void set_hdr_peak(PcSettings& settings, std::uint32_t peak);
void set_hdr_paper_white(PcSettings& settings, std::uint32_t paper_white);

// The party's shared rules, the reason the party-bound rows are locked.
inline constexpr const char* kPartyRules =
    "online and LAN parties play by one shared set of rules (free play, health at 0.5 gold, no continue countdown, "
    "balanced bosses, arcade 30 FPS), so every PC runs the same game";
// Why the HDR switch is locked on a display that reports no HDR.
inline constexpr const char* kNoHdrDisplay = "this display does not report HDR (check the monitor and the desktop's HDR setting)";

}  // namespace qel::pc_menu
