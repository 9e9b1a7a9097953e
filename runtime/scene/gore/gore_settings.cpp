/*
 * Turns the text and the captured form of the gore level into the tracker's own enum, and looks up
 * the element limits for a level. Unknown text gives no level at all, while an unknown captured
 * value falls back to off.
 */
#include "runtime/scene/gore/gore_settings.h"

#include <cctype>

namespace qel::gore {

namespace {

bool same_text(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // tolower is undefined for negative char values, so the bytes go through unsigned char
        // first.
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    }
    return true;
}

}  // namespace

std::optional<GoreLevel> gore_level_from_text(std::string_view text) {
    static constexpr struct {
        std::string_view name;
        GoreLevel level;
    } names[] = {{"off", GoreLevel::off},
                 {"low", GoreLevel::low},
                 {"medium", GoreLevel::medium},
                 {"high", GoreLevel::high},
                 {"extreme", GoreLevel::extreme}};
    for (const auto& n : names) {
        if (same_text(text, n.name)) return n.level;
    }
    return std::nullopt;
}

GoreLevel gore_level_from_capture(scene::GoreLevel level) {
    switch (level) {
        case scene::GoreLevel::off: return GoreLevel::off;
        case scene::GoreLevel::low: return GoreLevel::low;
        case scene::GoreLevel::medium: return GoreLevel::medium;
        case scene::GoreLevel::high: return GoreLevel::high;
        case scene::GoreLevel::extreme: return GoreLevel::extreme;
    }
    return GoreLevel::off;
}

GoreCaps gore_caps(GoreLevel level) {
    const bool extreme = level == GoreLevel::extreme;
    const bool high = level == GoreLevel::high;
    GoreCaps c{};
    // Off, low and medium share the last value of each choice, so pools stop at 448 for all three,
    // at 768 for high and at 1536 for extreme; off still has nonzero caps.
    c.pools = extreme ? 1536 : high ? 768 : 448;
    c.impact_pools = 96;
    c.fragments = extreme ? 1536 : high ? 768 : 512;
    c.drops = extreme ? 7168 : high ? 3584 : 2048;
    c.splashes = 160;
    c.ribbons = extreme ? 384 : high ? 256 : 160;
    c.bursts = 128;
    c.flashes = 40;
    return c;
}

}  // namespace qel::gore
