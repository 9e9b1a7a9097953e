// The General tab's value lists and the HDR brightness coupling.
#include "runtime/host/ui/pc_menu/pages/general_controls.h"

#include <algorithm>

namespace qel::pc_menu {
namespace {

std::string size_text(int width, int height) { return std::to_string(width) + " x " + std::to_string(height); }

// The labels of `values` with the shown position of `value`, or a custom
// entry for a value outside them.
template <std::size_t N>
EntryList rate_entries(const std::array<std::uint32_t, N>& values, const char* zero, std::uint32_t value,
                       const char* unit) {
    // The index starts at -1 so a value outside the list is noticed. With 0, 60 and 120 listed, 75
    // adds "75 Hz (custom)" at index 3.
    EntryList e;
    e.index = -1;
    for (std::size_t i = 0; i < N; ++i) {
        e.labels.push_back(values[i] == 0 ? std::string(zero) : std::to_string(values[i]) + " " + unit);
        if (values[i] == value) e.index = int(i);
    }
    if (e.index < 0) {
        e.labels.push_back(std::to_string(value) + " " + unit + " (custom)");
        e.index = int(N);
        // Warns callers that the index lies one past the value array and must not be used to read
        // it.
        e.custom = true;
    }
    return e;
}

}  // namespace

EntryList window_mode_entries(const std::string& mode) {
    EntryList e;
    e.labels = {"Windowed", "Borderless fullscreen", "Exclusive fullscreen"};
    // Any other text counts as windowed.
    e.index = mode == "borderless" ? 1 : mode == "fullscreen" ? 2 : 0;
    return e;
}

std::vector<WindowSize> window_sizes(const std::vector<MenuDisplayMode>& display_modes) {
    std::vector<WindowSize> sizes = {{1280, 720},  {1280, 800},  {1600, 900},  {1920, 1080}, {2560, 1080}, {2560, 1440},
                                     {3440, 1440}, {3840, 2160}, {1024, 768},  {1280, 960},  {1600, 1200}, {1920, 1440}};
    // Each size is checked against the grown list, so modes that differ only in refresh rate add
    // one entry. The fixed sizes keep their positions.
    for (const MenuDisplayMode& m : display_modes) {
        const bool listed = std::any_of(sizes.begin(), sizes.end(),
                                        [&](const WindowSize& s) { return s.width == m.width && s.height == m.height; });
        if (!listed) sizes.push_back({m.width, m.height});
    }
    return sizes;
}

// Labels follow the order of `sizes`, so an index is valid for both, except the custom one, which
// equals `sizes.size()`.
EntryList resolution_entries(const std::vector<WindowSize>& sizes, int width, int height) {
    EntryList e;
    e.index = -1;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        e.labels.push_back(size_text(sizes[i].width, sizes[i].height));
        if (e.index < 0 && sizes[i].width == width && sizes[i].height == height) e.index = int(i);
    }
    if (e.index < 0) {
        e.labels.push_back(size_text(width, height) + " (custom)");
        e.index = int(sizes.size());
        e.custom = true;
    }
    return e;
}

EntryList refresh_entries(std::uint32_t refresh) { return rate_entries(kRefreshRates, "Automatic", refresh, "Hz"); }

EntryList render_cap_entries(std::uint32_t cap) { return rate_entries(kRenderCaps, "Unlimited", cap, "FPS"); }

int ui_scale_step(float scale) {
    // The limits lie just under halfway between the scales 0.75, 1, 1.25 and 1.5, so each of those
    // maps back to its own step and 1.1 counts as Normal.
    if (scale < 0.87f) return 0;
    if (scale < 1.12f) return 1;
    if (scale < 1.37f) return 2;
    return 3;
}

// Step 2 gives 1.25; a step out of range is clamped, so 7 gives 1.5.
float ui_scale_of_step(int step) { return 0.75f + 0.25f * float(std::clamp(step, 0, 3)); }

EntryList ui_scale_entries(float scale) {
    EntryList e;
    e.labels = {"Small", "Normal", "Large", "Largest"};
    e.index = ui_scale_step(scale);
    return e;
}

// The peak never goes below paper white: asking for 150 with white at 200 stores 200.
void set_hdr_peak(PcSettings& s, std::uint32_t peak) { s.hdr_peak = std::max(peak, s.hdr_paper_white); }

// Raising white pulls the peak up with it; lowering white leaves the peak alone. With a peak of
// 250, white at 300 makes both 300, and going back to 200 keeps the peak at 300.
void set_hdr_paper_white(PcSettings& s, std::uint32_t paper_white) {
    s.hdr_paper_white = paper_white;
    s.hdr_peak = std::max(s.hdr_peak, paper_white);
}

}  // namespace qel::pc_menu
