// The feed of the buy-health hint.
#include "runtime/host/ui/screens/notices/health_hint_feed.h"

#include "runtime/host/ui/ui_layout.h"

namespace qel {

namespace health_hint_feed {

// Turns one platform snapshot into the hint's four seats and filters refused purchases. seats()
// asks glyph_style() for each seat's device; take_refusal() runs apart from it and keeps its place
// in the counter through the caller's last_seen.
int glyph_style(const Device& d, int style_override) {
    if (d.found && d.gamepad) {
        if (style_override >= 0 && style_override <= 2) return style_override + 1;
        return prompt_family_of_pad_type(d.pad_type) + 1;
    }
    return d.key_set == 0 ? 4 : d.key_set == 1 ? 5 : 0;
}

std::array<health_hint::Seat, 4> seats(const Inputs& in) {
    std::array<health_hint::Seat, 4> out{};
    for (int i = 0; i < 4; ++i) {
        health_hint::Seat& s = out[std::size_t(i)];
        s.in_play = (in.mask >> i) & 1u;
        if (in.party && i != in.local_player) s.in_play = false;
        s.health = in.health[std::size_t(i)];
        s.gold = in.gold[std::size_t(i)];
        // In a party this PC plays with seat 0's device, whatever seat it has.
        s.glyphs = glyph_style(in.devices[in.party ? 0 : std::size_t(i)], in.style_override);
    }
    return out;
}

std::optional<Refusal> take_refusal(std::uint64_t counter, std::uint64_t& last_seen, const Inputs& in, int player,
                                    int needed, int owned) {
    if (counter == last_seen) return std::nullopt;
    // Moved on before the party filter, so another player's refusal is used up here and comes out
    // once, as player -1. A jump of the counter from 4 to 6 gives one report too.
    last_seen = counter;
    Refusal r;
    r.player = in.party && player != in.local_player ? -1 : player;
    r.needed = needed;
    r.owned = owned;
    return r;
}

}  // namespace health_hint_feed
}  // namespace qel
