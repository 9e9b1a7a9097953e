// Platform: the seam that joins the window layer's parts. It starts SDL and
// makes the parts in order (the settings in force, the window, the
// presentation path, the sound, the controls, the movies, the settings
// applier, the interface, the presenter's housekeeping), runs the pump over
// them, and tears them down in order. Each part lives in a file of its own:
// platform_window (the window and its display), platform_presenting
// (presenting and captures), platform_input (the controls), platform_settings
// (the settings in force and their Apply), platform_sound (the sound out),
// platform_notices (the notices over the picture and the party's presence)
// and platform_interface (the interface shell and its hooks).
#include "runtime/host/platform.h"

#include <SDL.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <string>
#include <utility>

#include "runtime/audio/host_pcm_output.h"
#include "runtime/audio/output/audio_output_path.h"
#include "runtime/audio/output/qsn_audio_output.h"
#include "runtime/gpu/device/pipeline_builds.h"
#include "runtime/host/boot_probe.h"
#include "runtime/host/input/input_players.h"
#include "runtime/host/movie_host.h"
#include "runtime/host/platform/platform_input.h"
#include "runtime/host/platform/platform_interface.h"
#include "runtime/host/platform/platform_notices.h"
#include "runtime/host/platform/platform_parts.h"
#include "runtime/host/platform/platform_presenting.h"
#include "runtime/host/platform/platform_run_words.h"
#include "runtime/host/platform/platform_settings.h"
#include "runtime/host/platform/platform_sound.h"
#include "runtime/host/platform/platform_window.h"
#include "runtime/host/window/sdl_shim.h"
#include "runtime/host/window/x_display_faults.h"
#include "runtime/host/ui/screens/notices/loading_text.h"
#include "runtime/host/ui/screens/pages/players_screen.h"
#include "runtime/host/ui/theme/emblem_art.h"
#include "runtime/host/ui/ui_shell.h"
#include "runtime/platform/files/durable_file.h"  // give_end_signals_back

namespace qel {

struct Platform::Impl {
    Options options;
    bool settings_only = false;
    BootProbe probe{false};
    bool sdl_video = false;
    bool quit_requested = false;
    bool quit_by_signal = false;        // the first quit came by a signal, not the window
    bool quit_by_signal_known = false;  // the first quit was seen
    // The window went away under the program (see x_display_faults.h): the
    // first quit came that way when set.
    WindowLoss quit_loss = WindowLoss::none;
    std::string data_folder;
    RunThreadWords words;

    // The parts, in the order they are made.
    std::unique_ptr<PlatformSettings> settings;
    std::unique_ptr<PlatformWindow> window;
    std::unique_ptr<PlatformPresenting> presenting;
    std::unique_ptr<PlatformSound> sound;
    std::unique_ptr<PlatformInput> input;
    std::unique_ptr<PlatformNotices> notices;
    std::unique_ptr<PlatformInterface> interface;

    ~Impl() {
        if (presenting) presenting->report();
        // Everything that holds SDL objects goes before SDL_Quit.
        if (sound) sound->close();
        if (input) input->close();
        if (interface) interface->close_movie_texture();
        if (presenting) presenting->drop_ui_renderer();  // its textures go before the renderer
        if (interface) interface->close();
        if (presenting) presenting->close();
        window.reset();
        // A window gone leaves SDL's display as it is (see ~PlatformWindow).
        if (sdl_video && window_loss() == WindowLoss::none) SDL_Quit();
    }

    // Takes a loss of the window as the player's close; true once one came.
    bool window_lost() {
        const WindowLoss loss = window_loss();
        if (loss == WindowLoss::none) return false;
        if (!quit_by_signal_known) quit_loss = loss;
        quit_by_signal_known = true;
        if (!quit_requested) {
            quit_requested = true;
            gpu::stop_pipeline_builds();
        }
        return true;
    }

    const PcSettings& in_force() const { return settings->settings(); }
    ui::UiShell& ui() const { return interface->ui(); }

    // The interface situation the presenter's housekeeping reads.
    PresenterTickState tick_state() {
        PresenterTickState st;
        st.stock_view = settings->stock_view();
        st.menu_open = ui().menu_open();
        st.front_end_screen = ui().front_end_screen() != 0;
        st.front_end_transition = ui().front_end_pages().drawing();
        st.movie_active = interface->movies().active();
        st.game_state = words.game_status.load();
        st.unfocused_notice = !window->focused() && !window->input_without_focus();
        st.quality_plaque_end_ms = settings->quality() ? settings->quality()->plaque_fade_out() : 0;
        st.achievement_toasts = notices->achievements_waiting();
        st.party_toasts = !notices->party_list().empty();
        st.loading_text = loading_text::state().alpha > 0;
        st.health_hint = notices->hint_live(SDL_GetTicks64());
        st.ticks_ms = SDL_GetTicks64();
        st.host_screen = ui().screen_active();
        st.performance_overlay = in_force().show_performance;
        st.interface_due = !presenting->resting() || presenting->idle_frames().wait_ms(st.ticks_ms) == 0;
        return st;
    }

    // The window notices of one event of the platform's window, before any
    // page sees it: a host screen or menu that consumes the event must not
    // keep a resize from the presenter or a focus loss from the controls.
    void window_event(const sdl::Event& e) {
        const PlatformWindow::Change change = window->event(e);
        if (change.resized) presenting->presenter().resize(change.width, change.height);
        if (change.display_changed) presenting->presenter().display_changed();
        if (change.focus_lost) input->suppress_gameplay();
    }
};

Platform::Platform(const PcSettings& settings, std::function<void(const PcSettings&)> save_settings, bool settings_only,
                   bool start_hidden)
    : Platform(settings, std::move(save_settings), settings_only, start_hidden, Options{}) {}

Platform::Platform(const PcSettings& settings, std::function<void(const PcSettings&)> save_settings, bool settings_only,
                   bool start_hidden, Options options)
    : impl_(std::make_unique<Impl>()) {
    Impl& m = *impl_;
    // An earlier run of this process closed with the builds stopped.
    gpu::resume_pipeline_builds();
    m.options = std::move(options);
    m.probe = BootProbe(m.options.environment.boot_probe);
    m.probe.mark("begin");

    // Validates first.
    m.settings = std::make_unique<PlatformSettings>(settings, std::move(save_settings), m.options.scene_source);
    m.settings_only = settings_only;
    const PcSettings& in_force = m.settings->settings();
    PlatformWindow::Setup window_setup;
    window_setup.window_size_given = m.options.window_size_given;
    window_setup.end_process = m.options.end_process;
    window_setup.vulkan = m.options.gpu_presenter && m.options.environment.presenter != "sdl";
    m.window = std::make_unique<PlatformWindow>(in_force, window_setup);
    PlatformPresenting::Setup presenting_setup;
    presenting_setup.environment = m.options.environment;
    presenting_setup.gpu_presenter = m.options.gpu_presenter;
    presenting_setup.settings_only = settings_only;
    presenting_setup.movie_captures = !m.options.movies.capture_folder.empty();
    m.presenting = std::make_unique<PlatformPresenting>(*m.window, in_force, m.words, std::move(presenting_setup));

    // SDL turns the end signals into a quit of the window only when it finds
    // them at their default action.
    give_end_signals_back();
    check_sdl(SDL_Init(SDL_INIT_VIDEO) == 0, "SDL video initialization");
    m.sdl_video = true;
    m.probe.mark("sdl_video");

    m.window->open(start_hidden);
    m.probe.mark("window");

    m.presenting->choose(*m.settings->applied()->record);
    m.probe.mark("presenter");

    // Gamepads now; the audio subsystem starts with the audio output.
    sdl::prepare_gamepads();
    check_sdl(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0, "SDL gamepad/audio initialization");
    m.sound = std::make_unique<PlatformSound>(in_force, m.words, settings_only);
    m.probe.mark("sdl_init");
    // Marks of the steps that join later (interface fonts, movies, menu)
    // keep the report's shape.
    m.probe.mark("fonts");
    // The achievement emblems are drawn off the interface thread, ready long
    // before the first toast or the Achievements page shows them.
    menu_theme::start_drawing_emblems();
    PlatformInput::Links input_links;
    input_links.party_player = [impl = &m] { return impl->notices->party_player(); };
    input_links.ui_sound = [impl = &m](int sound) { impl->sound->play_ui_sound(sound); };
    m.input = std::make_unique<PlatformInput>(in_force, *m.window, m.words, settings_only, std::move(input_links));
    PlatformNotices::Links notice_links;
    notice_links.ui_sound = [impl = &m](int sound) { impl->sound->play_ui_sound(sound); };
    notice_links.quality = [impl = &m]() -> const QualityAutodetect* { return impl->settings->quality(); };
    m.notices = std::make_unique<PlatformNotices>(in_force, *m.input, m.words, std::move(notice_links));
    m.probe.mark("gamepads");
    m.interface = std::make_unique<PlatformInterface>(m.options.movies, in_force, settings_only);
    m.probe.mark("movies");
    PlatformParts parts;
    parts.window = m.window.get();
    parts.presenting = m.presenting.get();
    parts.input = m.input.get();
    parts.sound = m.sound.get();
    parts.notices = m.notices.get();
    parts.settings = m.settings.get();
    parts.movies = &m.interface->movies();
    parts.words = &m.words;
    parts.scene_source = m.options.scene_source;
    m.settings->start(parts);
    m.interface->start(parts, m.options.ui_gallery, [impl = &m] { impl->quit_requested = true; });
    m.presenting->start_tick([impl = &m] { return impl->tick_state(); });
    m.probe.mark("menu");

    m.presenting->presenter().present_idle(m.presenting->cap());
    m.probe.mark("render");
}

Platform::~Platform() = default;

bool Platform::pump() {
    Impl& m = *impl_;
    ui::UiShell& ui = m.ui();
    // A window that went away is closed: nothing more is asked of it.
    if (m.window_lost()) return false;
    m.window->show_if_due();
    ui.set_game_status(m.words.game_status.load());
    ui.set_health_offer(m.words.health_offer_cost(), m.words.health_offer_gold());
    sdl::Event e;
    bool close_held = false;
    while (sdl::poll_event(e)) {
        m.presenting->idle_frames().input();
        const bool ours = e.window_id == m.window->id();
        m.input->on_event(e, SDL_GetTicks64());
        using T = sdl::EventType;
        const bool close_request = e.type == T::window_close_requested && ours;
        if (e.type == T::quit || close_request) {
            // With unsaved changes in the PC menu a window close asks first;
            // the quit event SDL sends along with it is the same request.
            if (close_held || (close_request && ui.hold_quit_for_menu())) {
                close_held = true;
                continue;
            }
            m.quit_requested = true;
            // SDL turns SIGTERM and SIGINT into a quit event with no close
            // of the window before it.
            if (!close_request && !m.quit_by_signal_known) m.quit_by_signal = true;
            m.quit_by_signal_known = true;
            // A renderer still being built (a quality candidate's, on a CPU
            // device a minute's work) ends with the pipeline it compiles.
            gpu::stop_pipeline_builds();
            return false;
        }
        if (e.type == T::render_targets_reset || e.type == T::render_device_reset) {
            m.presenting->targets_reset(e.type == T::render_device_reset);
            continue;
        }
        // Window notices are the platform's before any page sees the event.
        if (ours) m.window_event(e);
        const bool consumed = ui.process_event(e.raw);
        // SDL hands the dropped name over to whoever polls the event.
        if ((e.raw.type == SDL_DROPFILE || e.raw.type == SDL_DROPTEXT) && e.raw.drop.file != nullptr)
            SDL_free(e.raw.drop.file);
        if (consumed) continue;
    }
    if (m.window_lost()) return false;
    m.input->refresh_join_context(ui);
    ui.after_events(m.input->navigation_pads());
    m.notices->update();
    m.notices->tell_saves_notice(!m.window->waiting_for_first_frame());
    m.notices->tell_look_refusal();
    if (ui.take_quit_request()) m.quit_requested = true;
    m.interface->capture_tour_step();
    if (!m.quit_requested) m.input->input_pass(ui);
    ui.update_cursor(m.window->focused());
    m.sound->title_step(!m.window->waiting_for_first_frame());
    if (QualityAutodetect* quality = m.settings->quality(); quality && quality->active()) quality->tick();
    m.interface->sample_play();
    m.presenting->pump_step();
    if (m.quit_requested) gpu::stop_pipeline_builds();
    return !m.quit_requested;
}

void Platform::start_quality_autodetect() { impl_->settings->start_quality_autodetect(false); }
bool Platform::quality_autodetect_active() const {
    const QualityAutodetect* quality = impl_->settings->quality();
    return quality && quality->active();
}

// The window.
void Platform::title(const std::string& text) { impl_->window->set_title(text); }
void Platform::hide() { impl_->window->hide(); }
void Platform::request_focus() { impl_->window->request_focus(); }
void Platform::set_input_without_focus(bool on) { impl_->window->set_input_without_focus(on); }
void Platform::show_error(const std::string& title, const std::string& text) {
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title.c_str(), text.c_str(), nullptr);
}
bool Platform::focused() const { return impl_->window->focused(); }
bool Platform::gameplay_input_allowed() const {
    return impl_->window->focused() || impl_->window->input_without_focus();
}
bool Platform::hold_wanted() const {
    const Impl& m = *impl_;
    return m.in_force().pause_unfocused && m.presenting->presenter().frames_submitted() > 0 && !m.window->focused();
}
SDL_Window* Platform::native_window() const { return impl_->window->window(); }
bool Platform::window_visible() const { return PlatformWindow::drivers_show_windows(); }
int Platform::primary_display_height() const { return PlatformWindow::primary_display_height(); }
void Platform::window_pixels(std::uint32_t& width, std::uint32_t& height, bool borderless) const {
    impl_->window->pixels(width, height, borderless);
}
bool Platform::waiting_for_first_frame() const { return impl_->window->waiting_for_first_frame(); }

// Presenting.
bool Platform::presentation_due() const {
    return impl_->presenting->presenter().presentation_due(impl_->presenting->cap());
}
void Platform::present_frame(const std::shared_ptr<const VideoFrame>& frame) { impl_->presenting->present_frame(frame); }
void Platform::present_rgba(const void* rgba, int width, int height, int pitch) {
    impl_->presenting->present_rgba(rgba, width, height, pitch);
}
void Platform::present_idle() { impl_->presenting->present_idle(); }
void Platform::wait_for_change() {
    const std::uint64_t ms = impl_->presenting->idle_frames().wait_ms(SDL_GetTicks64());
    if (ms > 0) SDL_WaitEventTimeout(nullptr, static_cast<int>(ms));
}
void Platform::wait_for_change(std::uint64_t most_ms) {
    const std::uint64_t ms = std::min(impl_->presenting->idle_frames().wait_ms(SDL_GetTicks64()), most_ms);
    if (ms > 0) SDL_WaitEventTimeout(nullptr, static_cast<int>(ms));
}
bool Platform::notices_live() const { return impl_->notices->live(); }
bool Platform::interface_frame_due() const { return impl_->presenting->idle_frames().wait_ms(SDL_GetTicks64()) == 0; }
void Platform::set_resting(bool resting) { impl_->presenting->set_resting(resting); }
PresentationDiagnostics Platform::presentation_diagnostics() const {
    const Presenter& p = impl_->presenting->presenter();
    return {p.frames_presented(), p.frames_submitted(), p.frames_drawn()};
}
void Platform::report_presenter() { impl_->presenting->report(); }
bool Platform::interface_change_going_up() const { return impl_->presenting->interface_change_going_up(); }
bool Platform::capture_window(PresentedPicture& out) {
    impl_->presenting->finish_interface_uploads();
    return impl_->presenting->presenter().capture(out, impl_->presenting->cap());
}
std::uint32_t Platform::presentation_cap() const { return impl_->presenting->cap(); }
const Presenter& Platform::presenter() const { return impl_->presenting->presenter(); }
void Platform::set_output_guard(const OutputPathGuard* guard) { impl_->presenting->set_capture_guard(guard); }

// The settings.
const PcSettings& Platform::settings() const { return impl_->in_force(); }
std::uint64_t Platform::settings_generation() const { return impl_->settings->generation(); }
void Platform::apply_settings(const PcSettings& s) {
    Impl& m = *impl_;
    m.settings->apply_from_outside(s);
    m.ui().rebuild_menu(m.in_force(), m.interface->menu_callbacks());
}
std::shared_ptr<const AppliedSettings> Platform::applied_settings() const { return impl_->settings->applied(); }

// The controls.
std::vector<PlatformController> Platform::controllers() const { return impl_->input->controllers(); }
bool Platform::gameplay_suppressed() const {
    PlayerInputs* inputs = impl_->input ? impl_->input->players_if_open() : nullptr;
    return inputs && inputs->reader().gameplay_suppressed();
}
void Platform::clear_gameplay_suppressed() {
    if (PlayerInputs* inputs = impl_->input ? impl_->input->players_if_open() : nullptr)
        inputs->reader().clear_gameplay_suppressed();
}
const Pads& Platform::pads() const { return impl_->input->players().pads(); }
std::uint32_t Platform::operator_switches() const {
    // The input pass adds the operator menu's test pulse.
    return impl_->input->players().operator_switches();
}
std::uint32_t Platform::menu_operator_switches(OperatorSwitches& reader, bool keyboard, bool controllers) {
    return impl_->input->menu_operator_switches(reader, keyboard, controllers);
}
int Platform::config_player(int pad) const { return impl_->input->players().config_player(pad); }
RumbleTarget& Platform::rumble_target() { return impl_->input->players().rumble(); }

// The run thread's words.
void Platform::set_simulation_cycles(std::uint64_t cycles) { impl_->words.simulation_cycles.store(cycles); }
std::uint64_t Platform::simulation_cycles() const { return impl_->words.simulation_cycles.load(); }
void Platform::set_game_status(std::uint32_t word) { impl_->words.game_status.store(word); }
std::uint32_t Platform::game_status() const { return impl_->words.game_status.load(); }
void Platform::set_health_offer(std::int64_t cost, const std::array<std::uint32_t, 4>& gold) {
    for (std::size_t p = 0; p < 4; ++p) impl_->words.health_gold[p].store(gold[p]);
    impl_->words.health_cost.store(cost);
}
void Platform::set_hint_players(const std::array<int, 4>& health, unsigned mask) {
    impl_->notices->health_hint().set_players(health, mask);
}
void Platform::note_health_refusal(int player, std::uint32_t needed, std::uint32_t held) {
    impl_->notices->health_hint().note_refusal(player, needed, held);
}

// The sound.
bool Platform::submit_qsn_audio(const std::int16_t* samples, std::uint64_t frames, std::uint32_t rate_num,
                                std::uint32_t rate_den) {
    return qel::submit_qsn_audio(impl_->sound->audio(), host_pcm_output(), samples, frames, rate_num, rate_den, nullptr,
                                 nullptr, impl_->settings->applied()->audio);
}
bool Platform::submit_qsn_audio(const std::int16_t* samples, std::uint64_t frames, std::uint32_t rate_num,
                                std::uint32_t rate_den, const std::int16_t* music, const std::int16_t* voice) {
    return qel::submit_qsn_audio(impl_->sound->audio(), host_pcm_output(), samples, frames, rate_num, rate_den, music,
                                 voice, impl_->settings->applied()->audio);
}
double Platform::audio_queue_ms() const { return impl_->sound->audio().audio_queue_ms(); }
void Platform::set_audio_reserve_ms(int milliseconds) { impl_->sound->audio().set_audio_reserve_ms(milliseconds); }
void Platform::set_audio_paused(bool paused) { impl_->sound->audio().set_audio_paused(paused); }
AudioDiagnostics Platform::audio_diagnostics() const { return impl_->sound->audio().audio_diagnostics(); }
AudioOutputPath& Platform::audio() { return impl_->sound->audio(); }
TitleMusic& Platform::title_music() { return impl_->sound->title_music(); }
void Platform::play_ui_sound(int sound) { impl_->sound->play_ui_sound(sound); }

// The interface.
bool Platform::settings_open() const { return impl_->ui().menu_open(); }
int Platform::front_end_screen() const { return impl_->ui().front_end_screen(); }
bool Platform::front_end_confirming() const { return impl_->ui().front_end_confirming(); }
int Platform::front_end_player() const { return impl_->ui().front_end_model().player(); }
bool Platform::quit_requested() const { return impl_->quit_requested; }
bool Platform::quit_by_signal() const { return impl_->quit_by_signal; }
std::string Platform::window_loss_stop_words() const { return window_loss_words(impl_->quit_loss); }
void Platform::request_capture(const std::string& name) { impl_->ui().request_capture(name); }
void Platform::set_data_folder(const std::string& text) {
    impl_->data_folder = text;
    impl_->ui().set_data_folder(text);
}
void Platform::show_screen(std::shared_ptr<HostScreen> screen) { impl_->ui().show_screen(std::move(screen)); }
bool Platform::screen_active() const { return impl_->ui().screen_active(); }
std::string Platform::players_screen_slots() const {
    const auto* players = dynamic_cast<const PlayersScreen*>(impl_->ui().screen().get());
    if (!players) return {};
    std::string slots;
    for (const std::string& identity : players->identities()) slots += identity.empty() ? '-' : 'x';
    return slots;
}
void Platform::close_screen() { impl_->ui().close_screen(); }
void Platform::set_front_end_action(int action) { impl_->ui().set_front_end_action(action); }
void Platform::open_settings() { impl_->ui().open_menu(); }
void Platform::open_pause(int player) { impl_->ui().open_pause(player); }
int Platform::take_front_end_action() { return impl_->ui().take_front_end_action(); }
void Platform::hide_front_end() {
    ui::UiShell& ui = impl_->ui();
    if (ui.front_end_screen() == 0) return;
    ui.hide_front_end();  // the keys that chose it must not reach the game
}
void Platform::show_title() {
    impl_->ui().show_title();
    std::cout << "Front end: title screen shown" << std::endl;
}
void Platform::set_attract_level(std::function<double()> level) { impl_->interface->set_attract_level(std::move(level)); }
front_end::Model& Platform::front_end() { return impl_->ui().front_end_model(); }
void Platform::set_party_feed(PartyFeed* feed) { impl_->notices->set_party_feed(feed); }
const std::vector<party_toasts::Toast>& Platform::party_toast_list() const { return impl_->notices->party_list(); }
void Platform::set_settings_file_notes(std::vector<std::string> notes) {
    impl_->ui().menu().set_file_notes(std::move(notes));
}
void Platform::tell_saves_not_kept() { impl_->notices->owe_saves_notice(); }
void Platform::set_ui_capture_dir(const std::string& dir) { impl_->interface->set_ui_capture_dir(dir); }
bool Platform::ui_capture_done() const { return impl_->interface->ui_capture_done(); }
ui::UiShell& Platform::ui() { return impl_->ui(); }
void Platform::open_host_screen(const std::string& action) { impl_->ui().host_action(action); }
void Platform::set_import_screen_factory(std::function<std::shared_ptr<HostScreen>(const std::string&)> factory) {
    impl_->interface->set_import_screen_factory(std::move(factory));
}

// The movies.
void Platform::set_movie_shown(const movies::MovieShown& shown) { impl_->interface->movies().submit(shown); }
std::string Platform::movie_showing() const { return impl_->interface->movies().showing(); }
bool Platform::movie_active() const { return impl_->interface->movies().active(); }

}  // namespace qel
