// Settings with every row of the settings menu's Enhancements tab away from
// its default: each graphics option at a choice other than the default's,
// and the six presentation rows likewise.
#pragma once

#include "runtime/settings/graphics_options.h"
#include "runtime/settings/pc_settings.h"

namespace qel::test {

inline PcSettings every_enhancements_row_changed() {
    const PcSettings defaults;
    PcSettings s;
    for (const GraphicsOption& o : graphics_options())
        for (const OptionChoice& c : o.choices)
            if (c.value != defaults.*o.member) {
                s.*o.member = c.value;
                break;
            }
    s.aa_mode = "msaa4";
    s.frame_generation = "dlss_g";
    s.low_latency = true;
    s.anisotropy = 16;
    s.hud_style = "original_pixels";
    s.crt_preset = "royale";
    s.scanline_strength = 0.4f;
    return s;
}

// Whether every row of the tab holds the value of `want`.
inline bool enhancements_rows_equal(const PcSettings& s, const PcSettings& want) {
    for (const GraphicsOption& o : graphics_options())
        if (s.*o.member != want.*o.member) return false;
    return s.aa_mode == want.aa_mode && s.frame_generation == want.frame_generation &&
           s.low_latency == want.low_latency && s.anisotropy == want.anisotropy && s.hud_style == want.hud_style &&
           s.crt_preset == want.crt_preset && s.scanline_strength == want.scanline_strength;
}

}  // namespace qel::test
