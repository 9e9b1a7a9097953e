// The notices over the picture and the party's presence.
#include "runtime/host/platform/platform_notices.h"

#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <iostream>
#include <utility>

#include "runtime/audio/ui_sounds.h"
#include "runtime/gpu/stage_glue/stage_glue.h"
#include "runtime/host/platform.h"
#include "runtime/host/platform/platform_input.h"
#include "runtime/host/platform/platform_run_words.h"
#include "runtime/host/settings/quality_autodetect.h"
#include "runtime/host/ui/heroes/hero_overlay.h"
#include "runtime/host/ui/heroes/select_art.h"
#include "runtime/host/ui/pc_menu/keys/option_choices.h"
#include "runtime/host/ui/screens/notices/quality_toast.h"
#include "runtime/host/ui/ui_shell.h"
#include "runtime/platform/process/steady_clock.h"
#include "runtime/settings/pc_settings.h"

namespace qel {

// The settings, input and run words are held by reference and must outlive this object, and only
// the links are moved in. The interface pointer stays null until attach: live, hint_live and
// select_art_wanted test it first, but draw_overlays and the feed's part of update use it
// directly, so attach comes before them.
PlatformNotices::PlatformNotices(const PcSettings& in_force, PlatformInput& input, const RunThreadWords& words,
                                 Links links)
    : settings_(in_force), input_(input), words_(words), links_(std::move(links)) {}

void PlatformNotices::update() {
    achievement_toasts::take_unlocks(achievement_queue_, achievements::tracker(),
                                     [this] { links_.ui_sound(int(UiSound::note_1)); });
    update_party_toasts(party_list_, party_feed_, SDL_GetTicks64(), std::cout);
    if (party_feed_ != nullptr) {
        // The argument is true only while front-end screen 1 shows with no host screen and no menu
        // over it.
        party_feed_->watch_presence(ui_->front_end_screen() == 1 && !ui_->screen_active() && !ui_->menu_open());
        const net::MultiplayerPresence p = party_feed_->presence();
        ui_->front_end_model().presence = {p.known, p.players_online, p.open_games};
        leave_ended_party_game();
    }
}

// The watch is asked before the screen is checked, so an end that comes while screen 1 already
// shows is taken in without an exit. Needs a party feed, which update checks before calling.
void PlatformNotices::leave_ended_party_game() {
    if (!party_game_.ended(party_feed_->party_launched(), party_feed_->party_synchronizing())) return;
    if (ui_->front_end_screen() == 1) return;
    std::cout << "Multiplayer: the party's game ended; back to the title menu" << std::endl;
    ui_->set_front_end_action(int(front_end::Action::exit_to_menu));
}

namespace {
// How long the window says that the run keeps no saves.
constexpr std::uint64_t kSavesNoticeMs = 12000;
}  // namespace

// A call while the window is hidden leaves the debt standing for a later pump. The flag is cleared
// before the toast is made, so one call of owe_saves_notice gives one notice.
void PlatformNotices::tell_saves_notice(bool shown) {
    if (!saves_notice_owed_ || !shown) return;
    saves_notice_owed_ = false;
    const std::uint64_t now = std::max<std::uint64_t>(SDL_GetTicks64(), 1);
    party_toasts::Toast t;
    t.kind = 6;  // a warning
    t.message = Platform::kSavesNotKeptNotice;
    // The longer expiry is written to the list's last entry, so this relies on push placing the
    // new toast there. Pushed at tick 5000, it expires at 17000.
    party_toasts::push(party_list_, std::move(t), now);
    // Longer than a passing notice: it concerns the whole run.
    party_list_.back().expires_at = now + kSavesNoticeMs;
    std::cout << "Window notice: " << Platform::kSavesNotKeptNotice << std::endl;
}

void PlatformNotices::extra_pad_notice() {
    const std::uint64_t now = std::max<std::uint64_t>(SDL_GetTicks64(), 1);
    // A stored tick of 0 means not told yet, which is why the clock is raised to at least 1. A
    // press inside the interval returns before the tick is stored, so the wait runs from the last
    // notice told and repeated presses do not lengthen it.
    if (extra_pad_notice_at_ != 0 && now - extra_pad_notice_at_ < kExtraPadNoticeMs) return;
    extra_pad_notice_at_ = now;
    party_toasts::Toast t;
    t.message = kExtraPadNotice;
    party_toasts::push(party_list_, std::move(t), now);
}

void PlatformNotices::tell_look_refusal() {
    const gpu::PostLoadState s = gpu::post_load_state();
    // The failure count tells a new refusal from one already told: with 2 told, a count of 2 is
    // dropped and 3 goes on.
    if (!s.refused || s.failures <= look_refusals_told_) return;
    // Recorded before the menu check, so a refusal met with the menu open counts as told and
    // raises no toast once the menu closes.
    look_refusals_told_ = s.failures;
    if (ui_->menu_open()) return;
    std::cout << "CRT filter: " << pc_menu::crt_look_note(settings_, false, true, s.error) << std::endl;
    party_toasts::Toast t;
    t.kind = 6;
    t.message = "The CRT look could not be loaded: F1, Enhancements says why";
    party_toasts::push(party_list_, std::move(t), std::max<std::uint64_t>(SDL_GetTicks64(), 1));
}

// The hooks capture this object, so it must outlive any call made through them. Without a party
// feed they answer with player -1, role 0, no leaving and no lobby.
void PlatformNotices::wire(ui::UiShellHooks& hooks) {
    hooks.extra_pad_notice = [this] { extra_pad_notice(); };
    hooks.draw_overlays = [this](float w, float h) { draw_overlays(w, h); };
    hooks.overlays_live = [this] { return live(); };
    // The party's screens: the player and role, leaving, the lobby.
    hooks.party_player = [this] { return party_player(); };
    hooks.party_role = [this] { return party_feed_ != nullptr ? party_feed_->party_role() : 0; };
    // The party's end that this leaving makes is not a second exit.
    hooks.leave_party = [this] {
        if (party_feed_ == nullptr) return;
        party_feed_->leave_party();
        // Asked after leaving, so that the watch sees the party's new state; the answer is dropped
        // on purpose, and the next update does not act on this end.
        party_game_.ended(party_feed_->party_launched(), party_feed_->party_synchronizing());
    };
    hooks.open_lobby = [this](bool quick_join) { return party_feed_ != nullptr && party_feed_->open_lobby(quick_join); };
}

std::optional<float> PlatformNotices::plaque_alpha(std::uint64_t now) const {
    const QualityAutodetect* quality = links_.quality();
    return quality ? quality->plaque_opacity(now) : std::nullopt;
}

void PlatformNotices::draw_overlays(float width, float height) {
    const std::uint64_t now = SDL_GetTicks64();
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImDrawList* fg = ImGui::GetForegroundDrawList();
    // The open menu's value column is where the toasts show: they wait
    // for the menu to close.
    if (ui_->menu_open())
        achievement_toasts::hold(achievement_queue_);
    else
        achievement_toasts::draw(fg, vp->Pos, vp->Size, settings_.ui_scale, achievement_queue_, now);
    // Over a host screen the party's notices start below its heading.
    const float heading =
        ui_->screen_active() ? std::clamp(ui_->screen()->heading_bottom() - vp->Pos.y, 0.0f, 0.5f * vp->Size.y) : 0.0f;
    // The offset is measured from the viewport's top and held to half its height: in a viewport
    // 1080 high, a heading that ends at 900 moves the notices down by 540.
    party_toasts::draw(fg, ImVec2(vp->Pos.x, vp->Pos.y + heading), vp->Size, settings_.ui_scale, party_list_, now);
    // The buy-health hint shows only over the game itself.
    if (!ui_->menu_open() && ui_->front_end_screen() == 0 && !ui_->screen_active())
        health_hint_.draw(fg, vp, hint_frame(now));
    // The hero art over the game's own character-select screen.
    if (select_art_wanted())
        hero_overlay::draw_select(hero_overlay::overlay(), steady_seconds(), settings_.ui_scale,
                                  settings_.aspect_mode == "original" || settings_.widescreen, input_.select_prompts());
    // This tests that an opacity exists, not that it is above zero. Having one also means that the
    // detection was there, which the next line relies on when it uses the pointer unchecked.
    if (const std::optional<float> alpha = plaque_alpha(now)) {
        const QualityPlaque& q = links_.quality()->plaque();
        // Over a host screen (the pause page) it stands below the heading.
        quality_toast::draw(fg, ImVec2(width, height), settings_.ui_scale,
                            quality_toast::Content{q.title, q.body, q.note, q.progress}, *alpha, heading);
    }
}

// Toasts held back by the open menu still count here, since the queue is tested only for being
// empty.
bool PlatformNotices::live() {
    const std::uint64_t now = SDL_GetTicks64();
    return !achievement_queue_.empty() || !party_list_.empty() || plaque_alpha(now) || hint_live(now) ||
           select_art_wanted();
}

bool PlatformNotices::select_art_wanted() {
    return ui_ && !ui_->menu_open() && ui_->front_end_screen() == 0 && !ui_->screen_active() &&
           hero_overlay::overlay().select_wanted(steady_seconds());
}

HealthHintPass::Frame PlatformNotices::hint_frame(std::uint64_t now) {
    return {&settings_, input_.players_if_open(), words_.health_offer_cost(), words_.health_offer_gold(),
            party_player(), now};
}

// The same conditions under which draw_overlays draws the hint; change both together, or live
// would report movement for a hint that is not drawn.
bool PlatformNotices::hint_live(std::uint64_t now) {
    return ui_ && !ui_->menu_open() && ui_->front_end_screen() == 0 && !ui_->screen_active() &&
           health_hint_.live(hint_frame(now));
}

}  // namespace qel
