// Interface shell: event routing, page changes, front-end actions, the
// interface frame and the capture tour.
#include "runtime/host/ui/ui_shell.h"

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <utility>

#include "runtime/gpu/device/presentation/overlay_frame.h"
#include "front_end_settings.h"
#include "start_press.h"
#include "runtime/host/ui/heroes/hero_overlay.h"
#include "runtime/host/ui/heroes/title_panel.h"
#include "runtime/host/ui/kit/ui_kit.h"
#include "runtime/host/ui/screens/pages/achievements_screen.h"
#include "runtime/host/ui/screens/pages/hall_of_heroes_screen.h"
#include "runtime/host/ui/screens/notices/loading_text.h"
#include "runtime/host/ui/screens/multiplayer/multiplayer_screen.h"
#include "runtime/host/ui/ui_layout.h"
#include "runtime/platform/process/steady_clock.h"

namespace qel::ui {
namespace {

bool bit(std::uint32_t word, unsigned n) { return ((word >> n) & 1u) != 0; }

constexpr ImGuiWindowFlags kOverlayFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                           ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                                           ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMouseInputs |
                                           ImGuiWindowFlags_NoNav | ImGuiWindowFlags_AlwaysAutoResize;

}  // namespace

double UiShell::now_seconds() {
    return steady_seconds();
}

UiShell::UiShell(const PcSettings& settings, PcMenuCallbacks callbacks, bool settings_only, UiShellHooks hooks)
    : settings_(settings),
      settings_only_(settings_only),
      hooks_(std::move(hooks)),
      context_(1.0f, hooks_.atlas_builds),
      menu_(settings, std::move(callbacks)),
      front_(hold_, FrontEndHooks{&UiShell::now_seconds, hooks_.attract_level, hooks_.ui_sound, hooks_.out},
             front_end::Timing{front_end::slowmo(), front_end::idle_seconds()}) {
    menu_.set_textures(&context_.textures());
}

void UiShell::rebuild_menu(const PcSettings& settings, PcMenuCallbacks callbacks) {
    settings_ = settings;
    std::vector<std::string> notes = menu_.file_notes();
    menu_ = PcMenu(settings, std::move(callbacks));
    menu_.set_textures(&context_.textures());
    menu_.set_file_notes(std::move(notes));
}

bool UiShell::hold_quit_for_menu() {
    if (!menu_.is_open() || menu_.leave_dialog_open() || !menu_.has_unsaved_changes()) return false;
    if (menu_.request_leave(true)) finish_menu_close();
    return true;
}

bool UiShell::take_quit_request() { return menu_.take_quit_after_leave(); }

std::ostream& UiShell::out() { return hooks_.out != nullptr ? *hooks_.out : std::cout; }
std::ostream& UiShell::err() { return hooks_.err != nullptr ? *hooks_.err : std::cerr; }

void UiShell::suppress() {
    if (hooks_.suppress_gameplay) hooks_.suppress_gameplay();
}

bool UiShell::process_event(const SDL_Event& e) {
    ui_layout::note_last_input(e);
    const bool key_press = e.type == SDL_KEYDOWN && e.key.repeat == 0;
    const SDL_Scancode sc = (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) ? e.key.keysym.scancode : SDL_SCANCODE_UNKNOWN;
    if (e.type == SDL_KEYUP) {
        menu_held_keys_.erase(std::remove(menu_held_keys_.begin(), menu_held_keys_.end(), sc), menu_held_keys_.end());
        keys_down_.erase(std::remove(keys_down_.begin(), keys_down_.end(), sc), keys_down_.end());
    }
    if (e.type == SDL_KEYDOWN && std::find(keys_down_.begin(), keys_down_.end(), sc) == keys_down_.end())
        keys_down_.push_back(sc);

    if (key_press && sc == SDL_SCANCODE_F9 && !settings_only_ && !menu_.is_open() && !menu_.capturing() && !screen_) {
        toggle_stock_view();
        return true;
    }
    const bool pad_press = e.type == SDL_CONTROLLERBUTTONDOWN;
    const bool menu_request = (key_press && sc == SDL_SCANCODE_F1) ||
                              (pad_press && e.cbutton.button == SDL_CONTROLLER_BUTTON_GUIDE) || is_menu_chord(e);
    // A host screen takes every event first; what it leaves goes to ImGui.
    // The multiplayer screen lets the settings menu open over it while no
    // dialog or keyboard of its own is up; the menu then has the window.
    if (screen_ && !menu_over_screen()) {
        const auto* multiplayer = dynamic_cast<const MultiplayerScreen*>(screen_.get());
        if (menu_request && multiplayer != nullptr && multiplayer->dialog == MultiplayerScreen::Dialog::none &&
            !multiplayer->osk_open) {
            open_menu();
            menu_over_screen_ = true;
            suppress();
            latch(e);
            return true;
        }
        if (!screen_->process_event(e)) context_.input().on_event(e);
        return true;
    }
    if (menu_.is_open()) {
        const bool was_capturing = menu_.capturing();
        const bool consumed = menu_.process_event(e);
        // The key or button that ended a binding capture acts again only
        // after it was released.
        if (was_capturing && !menu_.capturing()) latch(e);
        if (consumed) {
            if (!menu_.is_open()) finish_menu_close();
            return true;
        }
    }
    if (e.type == SDL_CONTROLLERBUTTONDOWN && e.cbutton.button == SDL_CONTROLLER_BUTTON_START && !menu_.is_open() &&
        front_end_screen() == 0 && hooks_.extra_pad_notice && hooks_.party_player && hooks_.party_player() >= 0) {
        const int seat = hooks_.seat_of_pad ? hooks_.seat_of_pad(e.cbutton.which) : -1;
        if (seat >= 1 && seat <= 3) {
            hooks_.extra_pad_notice();
            return true;
        }
    }
    if (!settings_only_ && !menu_.is_open() && front_end_screen() == 0) {
        if (key_press && sc == SDL_SCANCODE_ESCAPE) {
            open_pause(0);
            latch(e);
            return true;
        }
        if (start_opens_pause(e)) return true;
    }
    if (menu_request || (key_press && sc == SDL_SCANCODE_ESCAPE && (menu_.is_open() || settings_only_))) {
        if (menu_.is_open()) {
            // Unsaved changes: the menu asks first.
            if (menu_.request_leave()) finish_menu_close();
        } else {
            open_menu();
        }
        suppress();
        latch(e);
        return true;
    }
    if (!menu_.is_open() && front_end_screen() != 0 && hooks_.navigation_latched && hooks_.navigation_latched(e))
        return true;  // held since the page opened: it acts only after its release
    // The hero panel over the title takes its own browse, open and close
    // inputs first; a player's join key or Start goes on to the title, which
    // seats the player (an open details view closes for it).
    if (title_panel_up()) {
        if (front_end::title_join_input(front_.model(), e)) {
            if (hero_overlay::title_details_open()) hero_overlay::close_details();
        } else if (hero_overlay::title_process_event(hero_overlay::overlay(), e, now_seconds())) {
            return true;
        }
    }
    if (!menu_.is_open() && front_end_screen() != 0 && front_.process_event(e)) {
        handle_front_action();
        return true;
    }
    // ImGui only gathers input while a page is up; keys still held from
    // before the menu opened act only after they were released.
    const bool page_up = menu_.is_open() || front_end_screen() != 0;
    if (!page_up) return false;
    if (!menu_held_keys_.empty()) {
        if (e.type == SDL_TEXTINPUT) return true;
        if (e.type == SDL_KEYDOWN &&
            std::find(menu_held_keys_.begin(), menu_held_keys_.end(), sc) != menu_held_keys_.end())
            return true;
    }
    return context_.input().on_event(e);
}

bool UiShell::start_opens_pause(const SDL_Event& e) {
    if (e.type != SDL_CONTROLLERBUTTONDOWN || e.cbutton.button != SDL_CONTROLLER_BUTTON_START) return false;
    if (!settings_.start_opens_pause) return false;
    int seat = hooks_.seat_of_pad ? hooks_.seat_of_pad(e.cbutton.which) : -1;
    if (seat < 0) seat = 0;
    // In a game with players a player out of play presses Start to join:
    // that press is the game's when it can join; one that cannot opens the
    // pause menu.
    if (bit(game_status_, 31) && bit(game_status_, 9)) {
        const int party = hooks_.party_player ? hooks_.party_player() : -1;
        const int player = party >= 0 ? party : seat;
        if (!bit(game_status_, 4u + unsigned(player % 4)) &&
            front_end::start_joins_game(game_status_, player, party >= 0) && !(party >= 0 && party_join_pressed_)) {
            party_join_pressed_ = party >= 0;
            return false;
        }
    }
    party_join_pressed_ = false;
    open_pause(seat);
    latch(e);
    return true;
}

void UiShell::set_game_status(std::uint32_t word) {
    game_status_ = word;
    const int party = hooks_.party_player ? hooks_.party_player() : -1;
    if (party < 0 || (bit(word, 31) && bit(word, 4u + unsigned(party % 4)))) party_join_pressed_ = false;
}

void UiShell::latch(const SDL_Event& e) {
    if (hooks_.latch_navigation_release) hooks_.latch_navigation_release(e);
}

void UiShell::latch_held() {
    if (hooks_.latch_held_navigation) hooks_.latch_held_navigation();
}

void UiShell::toggle_stock_view() {
    const bool on = !stock_view_;
    if (hooks_.stock_view) hooks_.stock_view(on);
    stock_view_ = on;
    err() << "Stock arcade view " << (on ? "on" : "off") << "\n";
}

void UiShell::after_events(const Pads& navigation) {
    // While a binding capture listens the controllers answer it alone: none
    // moves or presses anything in the menu behind it.
    context_.input().set_pads(menu_.is_open() && menu_.capturing() ? Pads{} : navigation);
    menu_.tick();
    if (front_end_screen() != 0 && !menu_.is_open()) handle_front_action();
}

void UiShell::show_screen(std::shared_ptr<HostScreen> screen) {
    context_.clear_queued_input();
    latch_held();
    screen_ = std::move(screen);
    suppress();
}

void UiShell::close_screen() {
    if (!screen_) return;
    screen_.reset();
    suppress();
    context_.clear_queued_input();
}

void UiShell::open_menu() {
    menu_over_screen_ = false;
    if (stock_view_) toggle_stock_view();
    context_.clear_queued_input();
    latch_held();
    // The keys held as the menu opens act in it only after they were let
    // go: those whose press came before the one that opened it. SDL's own
    // keyboard state would also hold a key pressed after it whose event is
    // still queued (F1 and Return in one slow frame), whose press is the
    // menu's.
    menu_held_keys_ = keys_down_;
    menu_.set_close_label(front_end_screen() == 2 ? "Back" : settings_only_ ? "Close" : "Resume game");
    // Its fields and dialogs take typing from the first key, however often
    // the menu was closed (which stops the text input) before.
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0 && !SDL_IsTextInputActive()) SDL_StartTextInput();
    menu_.open();
    suppress();
    menu_opened_at_ = now_seconds();
}

void UiShell::finish_menu_close() {
    perf_at_ = -1;  // the time in the menu is not counted
    perf_ = {};
    context_.clear_queued_input();
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0 && SDL_IsTextInputActive()) SDL_StopTextInput();
    suppress();
}

void UiShell::keep_typing() {
    // A text field that has the focus takes typing, however the page was
    // reached: closing the menu stops SDL's text input, and nothing else
    // starts it again for a field of the menu's own dialogs.
    if (ImGui::GetIO().WantTextInput && SDL_WasInit(SDL_INIT_VIDEO) != 0 && !SDL_IsTextInputActive())
        SDL_StartTextInput();
}

void UiShell::open_pause(int player) {
    // In a party the pause belongs to this PC's player, whichever pad asked.
    const int party = hooks_.party_player ? hooks_.party_player() : -1;
    if (party >= 0) player = party;
    const int index = ((player % 4) + 4) % 4;
    std::string health;
    if (health_cost_ == 0)
        health = "P" + std::to_string(index + 1) + " - free";
    else if (health_cost_ > 0)
        health = "P" + std::to_string(index + 1) + " - " + std::to_string(health_cost_) + " gold (you have " +
                 std::to_string(health_gold_[std::size_t(index)]) + ")";
    front_.health_line = health;
    front_.model().offer_health =
        !health.empty() || (bit(game_status_, 31) && bit(game_status_, 4u + unsigned(index)));
    front_.model().party_role = hooks_.party_role ? std::uint32_t(hooks_.party_role()) : party >= 0 ? 1u : 0u;
    front_.model().show_pause(index);
    context_.clear_queued_input();
    latch_held();
    suppress();
    out() << "Front end: pause menu opened by player " << (index + 1) << "\n";
}

void UiShell::show_title() {
    front_.model().show_title();
    context_.clear_queued_input();
    suppress();
}

void UiShell::hide_front_end() {
    if (front_end_screen() == 0) return;
    front_.model().hide();
    context_.clear_queued_input();
    suppress();
}

void UiShell::handle_front_action() {
    const int code = int(front_.model().take_action());
    switch (code) {
    case 0: return;
    case 3:
        out() << "Front end: options\n";
        open_menu();
        return;
    case 4:
        out() << "Front end: exit\n";
        if (hooks_.quit) hooks_.quit();
        return;
    case 5:
        front_.model().hide();
        context_.clear_queued_input();
        suppress();
        out() << "Front end: resume\n";
        return;
    case int(front_end::Action::exit_to_menu):
        if (hooks_.leave_party) hooks_.leave_party();
        pending_front_action_ = code;
        return;
    case int(front_end::Action::multiplayer):
    case int(front_end::Action::quick_join):
        if (hooks_.open_lobby && hooks_.open_lobby(code == int(front_end::Action::quick_join))) return;
        pending_front_action_ = code;
        return;
    case int(front_end::Action::achievements): host_action("achievements"); return;
    case int(front_end::Action::hall_of_heroes): {
        auto hall = std::make_shared<HallOfHeroesScreen>();
        hall->play_sound = [this](UiSound sound) {
            if (hooks_.ui_sound) hooks_.ui_sound(int(sound));
        };
        show_screen(hall);
        out() << "Hall of Heroes screen opened\n";
        return;
    }
    default: pending_front_action_ = code; return;
    }
}

void UiShell::request_add_health(int player) {
    front_.model().set_player(player);
    pending_front_action_ = int(front_end::Action::add_health);
}

int UiShell::take_front_end_action() { return std::exchange(pending_front_action_, 0); }

void UiShell::request_capture(const std::string& path) {
    if (path.empty() || std::find(requested_captures_.begin(), requested_captures_.end(), path) !=
                            requested_captures_.end())
        return;
    requested_captures_.push_back(path);
}

std::string UiShell::take_capture() {
    if (requested_captures_.empty()) return {};
    std::string path = std::move(requested_captures_.front());
    requested_captures_.pop_front();
    return path;
}

void UiShell::restart_performance(const UiFrameState& st) {
    perf_at_ = st.now;
    perf_presented_ = st.presented_frames;
    perf_frames_ = st.game_frames;
    perf_cycles_ = st.guest_cycles;
    perf_ = {};
}

bool UiShell::title_panel_up() const {
    return !settings_only_ && !screen_ && !menu_.is_open() && front_end_screen() == 1 &&
           !front_.model().confirming() && front_.title_shown().alpha > 0.01f;
}

bool UiShell::wants_frames() const {
    return ui::animating() || (menu_.is_open() && menu_fade_factor(now_seconds() - menu_opened_at_) < 1.0f);
}

void UiShell::begin_frame(float width, float height, double seconds) {
    context_.begin_frame(width, height, seconds);
    if (hooks_.draw_movie) hooks_.draw_movie();
    if (hooks_.draw_overlays) hooks_.draw_overlays(width, height);
}

bool UiShell::draw_ui(const UiFrameState& st, float width, float height) {
    context_.make_current();
    const double dt = last_frame_ > 0 && st.now > last_frame_ ? st.now - last_frame_ : 1.0 / 60.0;
    last_frame_ = st.now;
    // A details view opened over the title ends with the title.
    if (front_end_screen() != 1 && hero_overlay::title_details_open()) hero_overlay::close_details();
    front_.model().set_game_ready(bit(game_status_, 8));
    const bool front_end = front_.drawing();
    const bool movie = hooks_.movie_active && hooks_.movie_active();
    const bool fade_active = !(stock_view_ || menu_.is_open() || front_end) && !screen_ && !movie;
    const float fade = transition_.update(st.now, st.game_mode, fade_active, hold_);

    if (screen_ && !menu_over_screen()) {
        begin_frame(width, height, dt);
        screen_->draw(scale_);
        overlay_ = context_.end_frame();
        keep_typing();
        if (screen_->done()) {
            // "Back to game" from a lobby opened over the pause menu goes
            // back to the game, not to the pause menu under it.
            const auto* lobby = dynamic_cast<const MultiplayerScreen*>(screen_.get());
            const bool to_game = lobby != nullptr && lobby->back_to_game && front_end_screen() == 2;
            close_screen();
            if (to_game) {
                front_.model().hide();
                out() << "Front end: back to the game\n";
            }
        }
        return true;
    }
    if (menu_.is_open()) {
        if (menu_.focus_due()) context_.input().hold_presses();
        begin_frame(width, height, dt);
        menu_.draw(scale_);
        overlay_ = context_.end_frame();
        keep_typing();
        fade_vertices(overlay_, menu_fade_factor(now_seconds() - menu_opened_at_));
        if (menu_.take_closed_by_itself()) finish_menu_close();
        return true;
    }
    const bool focus_notice = !st.focused && !st.input_without_focus;
    if (front_end) {
        measure_performance(st);
        begin_frame(width, height, dt);
        front_.draw(scale_, front_end::demo_slots());
        if (title_panel_up()) {
            // The saved heroes beside the title's menu, above its footer row,
            // fading with the menu.
            const FrontEndPages::TitleShown& shown = front_.title_shown();
            hero_overlay::set_title_slot_area(true, true, shown.footer_top, shown.footer_bottom);
            const float kit_scale = ui::scale();
            hero_overlay::draw_title(hero_overlay::overlay(), now_seconds(), scale_, shown.alpha);
            ui::apply_style(kit_scale);
        }
        // The figures and the focus notice show over the title and the
        // pause as over the game.
        draw_game_notices(focus_notice);
        overlay_ = context_.end_frame();
        keep_typing();
        return true;
    }

    const bool overlays = (hooks_.overlays_live && hooks_.overlays_live()) || loading_text::state().alpha > 0;
    if (!(fade > 0.002f || settings_.show_performance || focus_notice || overlays)) {
        if (!movie) return false;
        // Only the movie: a frame of its own.
        begin_frame(width, height, dt);
        overlay_ = context_.end_frame();
        return true;
    }

    measure_performance(st);
    begin_frame(width, height, dt);
    const ImVec2 size = ImGui::GetMainViewport()->Size;
    if (fade > 0.002f && size.x > 0 && size.y > 0) {
        const int a = std::clamp(int(std::lround(255.0 * fade)), 0, 255);
        ImDrawList* fg = ImGui::GetForegroundDrawList();
        if (transition_.hold_id() != 0 && transition_.hold_id() == hold_.ready) {
            const double t = std::max(0.0, st.now - transition_.hold_at());
            const double w = std::exp(-t / 1.6);
            const int grey = int(std::lround((1.0 - 0.1 * (1.0 - w)) * 255.0));
            const float d = float((1.0 - 1.0 / (0.035 * (1.0 - w) + 1.0)) * 0.5);
            const auto held = reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(gpu::kHeldPictureKey));
            fg->AddImage(held, ImVec2(0, 0), size, ImVec2(d, d), ImVec2(1 - d, 1 - d), IM_COL32(grey, grey, grey, a));
        } else {
            fg->AddRectFilled(ImVec2(0, 0), size, IM_COL32(0, 0, 0, a));
        }
    }
    // "Loading..." once the picture has stayed covered for a moment.
    loading_text::draw(size, scale_, fade, 0);
    draw_game_notices(focus_notice);
    overlay_ = context_.end_frame();
    return true;
}

void UiShell::measure_performance(const UiFrameState& st) {
    if (perf_at_ < 0) {
        restart_performance(st);
    } else if (st.now - perf_at_ >= 0.5) {
        const double secs = st.now - perf_at_;
        auto since = [](std::uint64_t now, std::uint64_t mark) { return now >= mark ? double(now - mark) : 0.0; };
        perf_.presented_fps = since(st.presented_frames, perf_presented_) / secs;
        perf_.scanouts_per_second = since(st.game_frames, perf_frames_) / secs;
        perf_.speed_percent = since(st.guest_cycles, perf_cycles_) / 250000000.0 / secs * 100.0;
        perf_at_ = st.now;
        perf_presented_ = st.presented_frames;
        perf_frames_ = st.game_frames;
        perf_cycles_ = st.guest_cycles;
    }
}

void UiShell::draw_game_notices(bool focus_notice) {
    if (settings_.show_performance) {
        ImGui::SetNextWindowPos(ImVec2(12, 12));
        ImGui::SetNextWindowBgAlpha(0.78f);
        if (ImGui::Begin("Performance##qel-overlay", nullptr, kOverlayFlags)) {
            ImGui::Text("Presentation  %.1f FPS", perf_.presented_fps);
            ImGui::Text("Game scanouts %.1f /s", perf_.scanouts_per_second);
            ImGui::Text("Game speed    %.1f%%", perf_.speed_percent);
        }
        ImGui::End();
    }
    if (focus_notice) {
        const ImGuiViewport* vp = ImGui::GetMainViewport();
        ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y - 24.0f), ImGuiCond_Always,
                                ImVec2(0.5f, 1.0f));
        ImGui::SetNextWindowBgAlpha(0.85f);
        if (ImGui::Begin("Focus##qel-overlay", nullptr, kOverlayFlags))
            ImGui::TextUnformatted("Controls are off: another window is active. Click this window to play.");
        ImGui::End();
    }
}

void UiShell::host_action(const std::string& action) {
    static const std::string kRumble = "rumble_test:";
    if (action == "players") {
        const std::array<std::string, 4> keys = hooks_.players_keys ? hooks_.players_keys() : std::array<std::string, 4>{};
        auto players = std::make_shared<PlayersScreen>(
            hooks_.players_pads, [this](const std::array<std::string, 4>& devices) { menu_.set_player_devices(devices); },
            keys, hooks_.out);
        if (hooks_.players_key_bindings) players->set_keyboard_bindings(hooks_.players_key_bindings());
        show_screen(players);
        out() << "Players screen opened\n";
        return;
    }
    if (action == "achievements") {
        show_screen(std::make_shared<AchievementsScreen>([this](UiSound sound) {
            if (hooks_.ui_sound) hooks_.ui_sound(int(sound));
        }));
        out() << "Achievements screen opened\n";
        return;
    }
    if (action == "reimport") {
        if (data_folder_.empty()) throw std::runtime_error("This session has no data folder for imported game files.");
        if (!hooks_.import_screen) throw std::runtime_error("This session cannot import game files.");
        show_screen(hooks_.import_screen(data_folder_));
        out() << "Import screen opened (re-import)\n";
        return;
    }
    if (action == "detect_quality") {
        // The detection measures the game's own 3D scene, which a menu over
        // it would hide: the menu closes first.
        if (settings_only_)
            throw std::runtime_error("Finding the best settings needs the game running; this settings menu was "
                                     "started without it.");
        if (!hooks_.detect_quality) throw std::runtime_error("This session cannot measure the settings.");
        if (menu_.is_open()) {
            if (!menu_.close()) throw std::runtime_error("The menu cannot close while a display change waits.");
            finish_menu_close();
        }
        hooks_.detect_quality();
        out() << "Quality detection started\n";
        return;
    }
    if (action == "operator_menu") {
        // The switch opens the game's own operator menu; without a game it
        // would only close the settings menu (and end a settings-menu run).
        if (settings_only_)
            throw std::runtime_error("The operator menu needs the game running; this settings menu was started "
                                     "without it.");
        if (menu_.is_open() && menu_.close()) finish_menu_close();
        if (front_end_screen() != 0) {
            front_.model().hide();
            suppress();
        }
        operator_test_until_ = (hooks_.ticks ? hooks_.ticks() : SDL_GetTicks64()) + 1500;
        out() << "Operator test switch pressed for 1500 ms (Gameplay page)\n";
        return;
    }
    if (action.compare(0, kRumble.size(), kRumble) == 0) {
        const std::string rest = action.substr(kRumble.size());
        const std::size_t colon = rest.find(':');
        const std::string player_text = rest.substr(0, colon);
        // The decimal number the text starts with (0 when none), as atoi
        // reads it but bounded.
        auto number = [](const std::string& text) {
            const long v = std::strtol(text.c_str(), nullptr, 10);
            return int(std::clamp(v, -1000000L, 1000000L));
        };
        const int player = number(player_text);
        if (player < 0) throw std::runtime_error("No controller is assigned to this player.");
        double strength = std::clamp(double(settings_.rumble_strength), 0.0, 1.0);
        if (colon != std::string::npos) strength = std::clamp(number(rest.substr(colon + 1)) / 100.0, 0.0, 1.0);
        const auto amplitude = static_cast<std::uint32_t>(std::lround(65535.0 * strength));
        const std::string name =
            player > 3 || !hooks_.rumble ? std::string() : hooks_.rumble(player, std::uint16_t(amplitude & 0xFFFFu));
        if (name.empty()) throw std::runtime_error("No controller is assigned to this player.");
        out() << "Rumble test: player " << (player + 1) << " at " << std::lround(strength * 100.0) << "% on " << name
              << "\n";
        return;
    }
    throw std::runtime_error("unknown action " + action);
}

void UiShell::update_cursor(bool focused) {
    const int hidden = focused && !menu_.is_open() && !screen_ && front_end_screen() == 0 ? 1 : 0;
    if (hidden == cursor_hidden_) return;
    cursor_hidden_ = hidden;
    context_.make_current();
    ImGuiIO& io = ImGui::GetIO();
    if (hidden != 0)
        io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
    else
        io.ConfigFlags &= ~ImGuiConfigFlags_NoMouseCursorChange;
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0) SDL_ShowCursor(hidden != 0 ? SDL_DISABLE : SDL_ENABLE);
}

std::vector<std::string> UiCaptureTour::picture_names() {
    return {"ui_pause.ppm", "ui_options_from_pause.ppm", "ui_pc_menu.ppm"};
}

bool UiCaptureTour::step(UiShell& shell, double now) {
    if (finished()) return false;
    // Each stage: bring its page up, let it settle (the menu's fade-in, the
    // first frames), ask for the picture, and move on once it was taken.
    if (since_ < 0) {
        switch (stage_) {
        case 0:
            if (shell.front_end_screen() == 0) shell.open_pause(0);
            break;
        case 1:
            if (!shell.menu_open()) shell.open_menu();
            break;
        default:
            if (shell.menu_open() && shell.menu().close()) shell.finish_menu_close();
            shell.hide_front_end();
            shell.open_menu();
            break;
        }
        since_ = now;
        return true;
    }
    if (!requested_) {
        if (now - since_ >= 0.9) {
            shell.request_capture((std::filesystem::path(folder_) / picture_names()[std::size_t(stage_)]).string());
            requested_ = true;
        }
        return true;
    }
    if (shell.capture_pending()) return true;
    requested_ = false;
    since_ = -1;
    if (++stage_ == kStages && shell.menu_open() && shell.menu().close()) shell.finish_menu_close();
    return !finished();
}

}  // namespace qel::ui
