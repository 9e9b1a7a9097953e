// The platform's side of the buy-health hint.
#include "runtime/host/health_hint_pass.h"

#include "runtime/host/input/input_players.h"
#include "runtime/host/window/sdl_shim.h"
#include "runtime/host/ui/pc_menu/host_info.h"
#include "runtime/host/ui/theme/game_art.h"
#include "runtime/host/ui/ui_layout.h"
#include "runtime/settings/pc_settings.h"

namespace qel {

// Carries health, seats in play and refused purchases from the run thread to the interface and
// combines them with the frame's own values. Both live and draw start from inputs, so the test for
// needing frames and the drawing use the same kind of data. A refusal is published by its counter,
// which draw reads before the refusal's values.
void HealthHintPass::set_players(const std::array<int, 4>& health, unsigned mask) {
    for (std::size_t p = 0; p < 4; ++p) health_[p].store(health[p], std::memory_order_relaxed);
    mask_.store(mask & 0xFu, std::memory_order_relaxed);
}

void HealthHintPass::note_refusal(int player, std::uint32_t needed, std::uint32_t held) {
    refusal_player_.store(player, std::memory_order_relaxed);
    refusal_needed_.store(needed, std::memory_order_relaxed);
    refusal_held_.store(held, std::memory_order_relaxed);
    // The release increment must follow the three stores: once draw's acquire load sees the new
    // count, it also sees values at least as new as that refusal's.
    refusals_.fetch_add(1, std::memory_order_release);
}

health_hint_feed::Inputs HealthHintPass::inputs(const Frame& f) const {
    health_hint_feed::Inputs in;
    in.party = f.party_player >= 0;
    in.local_player = f.party_player;
    in.mask = mask_.load(std::memory_order_relaxed);
    for (std::size_t p = 0; p < 4; ++p) in.health[p] = health_[p].load(std::memory_order_relaxed);
    in.gold = f.gold;
    in.style_override = prompt_style_override();
    // Without player inputs the devices keep their defaults, while health, gold and mask are still
    // filled.
    if (f.inputs != nullptr) {
        const PlayerSeats& seats = f.inputs->seats();
        for (int i = 0; i < 4; ++i) {
            health_hint_feed::Device& d = in.devices[std::size_t(i)];
            if (const SeatDevice* device = seats.seat_device(i)) {
                d.found = true;
                d.gamepad = device->gamepad != nullptr;
                d.pad_type = sdl::gamepad_type(device->gamepad);
            }
            d.key_set = f.inputs->config_player(i);
        }
    }
    return in;
}

bool HealthHintPass::live(const Frame& f) const {
    // A running animation comes first, so it gets its frames even when the hint is switched off or
    // buying has become impossible.
    if (health_hint::wanted(f.now_ms)) return true;
    if (f.settings == nullptr || f.price < 0 || health_hint::mode_of(f.settings->health_hint.c_str()) == health_hint::Mode::off)
        return false;
    const bool always = health_hint::mode_of(f.settings->health_hint.c_str()) == health_hint::Mode::always;
    // One qualifying seat is enough. Gold equal to the price suffices. Health 479 qualifies in
    // every mode that gets here, 480 to 9998 only in the always mode, and 9999 in none.
    for (const health_hint::Seat& s : health_hint_feed::seats(inputs(f)))
        if (s.in_play && s.glyphs != 0 && s.gold >= f.price && s.health < 9999 && (always || s.health < 480)) return true;
    return false;
}

void HealthHintPass::draw(ImDrawList* list, const ImGuiViewport* viewport, const Frame& f) {
    // Leaving here does not touch refusals_seen_, so a refusal that arrived meanwhile is still new
    // to a later draw.
    if (viewport == nullptr || f.settings == nullptr) return;
    // One set of inputs serves both the refusal and the seats, so they agree on mask and health
    // within the frame.
    const health_hint_feed::Inputs in = inputs(f);
    const std::uint64_t counter = refusals_.load(std::memory_order_acquire);
    if (const std::optional<health_hint_feed::Refusal> r =
            health_hint_feed::take_refusal(counter, refusals_seen_, in, refusal_player_.load(std::memory_order_relaxed),
                                           int(refusal_needed_.load(std::memory_order_relaxed)),
                                           int(refusal_held_.load(std::memory_order_relaxed))))
        health_hint::refused(r->player, r->needed, r->owned, f.now_ms);
    // The badge is lettered in the theme's gothic face: the theme's fonts go
    // into the atlas like on every themed screen (the first frames draw with
    // the stand-in face).
    menu_theme::ensure_loaded(pc_menu_host_info().disk);
    // The HUD keeps its 4:3 place in the original fit and in widescreen.
    const bool four_by_three = f.settings->aspect_mode == "original" || f.settings->widescreen;
    health_hint::draw(list, viewport->Pos, viewport->Size, f.settings->ui_scale, four_by_three,
                      health_hint::mode_of(f.settings->health_hint.c_str()), f.price, health_hint_feed::seats(in),
                      f.now_ms);
}

}  // namespace qel
