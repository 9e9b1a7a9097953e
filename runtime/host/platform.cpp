// Platform facade: window lifecycle, presentation path choice, event pump,
// window modes, the controls' input pass and the sound out.
#include "runtime/host/platform.h"

#include <SDL.h>

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <array>
#include <limits>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <utility>

#include "runtime/audio/output/audio_output_path.h"
#include "runtime/audio/host_pcm_output.h"
#include "runtime/audio/output/qsn_audio_output.h"
#include "runtime/audio/title_music.h"
#include "runtime/audio/ui_sounds.h"
#include "runtime/gpu/device/pipeline_builds.h"
#include "runtime/gpu/frame_store.h"
#include "runtime/gpu/presenter/gpu_presenter.h"
#include "runtime/gpu/stage_glue/stage_glue.h"
#include "runtime/host/ui/pc_menu/host_info.h"
#include "runtime/host/ui/pc_menu/keys/option_choices.h"
#include "runtime/host/ui/theme/emblem_art.h"
#include "runtime/host/boot_probe.h"
#include "runtime/host/present/gpu_window_presenter.h"
#include "runtime/host/present/idle_frames.h"
#include "runtime/host/settings/menu_callbacks.h"
#include "runtime/host/present/presentation_options.h"
#include "runtime/host/present/presenter_tick.h"
#include "runtime/host/settings/quality_autodetect.h"
#include "runtime/host/settings/sdl_display_part.h"
#include "runtime/host/settings/settings_apply.h"
#include "runtime/host/movie_host.h"
#include "runtime/host/input/input_players.h"
#include "runtime/host/input/virtual_pads.h"
#include "runtime/host/input/navigation_pads.h"
#include "runtime/host/present/picture_signals.h"
#include "runtime/host/input/operator_switches.h"
#include "runtime/host/present/sdl_presenter.h"
#include "runtime/host/health_hint_pass.h"
#include "runtime/host/party_feed.h"
#include "runtime/host/sdl_shim.h"
#include "runtime/host/window_icon.h"
#include "runtime/host/window_map_watch.h"
#include "runtime/host/window_placement.h"
#include "runtime/host/x_display_faults.h"
#include "runtime/platform/files/durable_file.h"
#include <imgui.h>

#include "runtime/host/ui/heroes/hero_overlay.h"
#include "runtime/host/ui/heroes/select_art.h"
#include "runtime/host/ui/screens/notices/achievement_toasts.h"
#include "runtime/host/ui/screens/notices/loading_text.h"
#include "runtime/host/ui/screens/pages/players_screen.h"
#include "runtime/host/ui/screens/notices/party_toasts.h"
#include "runtime/host/ui/screens/notices/quality_toast.h"
#include "runtime/host/ui/sdl_ui_renderer.h"
#include "runtime/host/ui/ui_capture.h"
#include "runtime/host/ui/ui_shell.h"
#include "runtime/host/ui/ui_layout.h"
#include "runtime/host/ui/pc_menu/menu_diagnostics.h"
#include "runtime/platform/files/output_path_guard.h"
#include "runtime/platform/process/steady_clock.h"
#include "runtime/profile/profile_play.h"
#include "runtime/settings/bridge/renderer_record.h"
#include "runtime/settings/pc_settings.h"
#include "runtime/settings/presets/named_presets.h"

namespace qel {
namespace {

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string(what) + ": " + SDL_GetError());
}


// False for SDL's offscreen and dummy video drivers (a machine without a
// display, headless runs): nobody can see their windows.
bool video_driver_shows_windows() {
    const char* d = SDL_GetCurrentVideoDriver();
    return d != nullptr && std::string(d) != "offscreen" && std::string(d) != "dummy";
}

// How long a windowed start waits for the window manager to tell the frame
// it will put around the window, before the window is shown: a manager that
// answers lets the window open at a size that fits with its frame.
constexpr int kFrameExtentsWaitMs = 250;

// How long the window says that the run keeps no saves.
constexpr std::uint64_t kSavesNoticeMs = 12000;

// SDL's X11 driver, whose map wait for a shown window has no bound.
std::unique_ptr<WindowMapWatch> x11_map_watch(WindowMapWatch::EndProcess end_process) {
    const char* d = SDL_GetCurrentVideoDriver();
    if (d == nullptr || std::string(d) != "x11") return nullptr;
    return std::make_unique<WindowMapWatch>(end_process);
}

bool offscreen_video_driver() {
    static const bool offscreen = [] {
        const char* d = SDL_GetCurrentVideoDriver();
        return d != nullptr && std::string(d) == "offscreen";
    }();
    return offscreen;
}

// The GPU presenter as the display part and the menu see it; follows the
// window presenter's GPU path, which goes away on a fallback.
class GpuPresenterView final : public gpu::Presenter {
public:
    void bind(gpu::GpuPresenter* p) { p_ = p; }
    void resize(std::uint32_t w, std::uint32_t h) override { p_->resize(w, h); }
    void display_changed() override { p_->display_changed(); }
    void set_options(const gpu::PresentOptions& o) override { p_->set_options(o); }
    void submit_cpu_image(const std::uint32_t* px, std::uint32_t w, std::uint32_t h, std::uint64_t seq) override {
        p_->submit_cpu_image(px, w, h, seq);
    }
    void set_overlay(std::unique_ptr<gpu::OverlayFrame> overlay) override { p_->set_overlay(std::move(overlay)); }
    bool gpu_source_active() const override { return false; }  // the window path draws CPU pictures
    bool healthy() const override { return p_->healthy(); }
    std::string error() const override { return p_->error(); }
    gpu::DisplayInfo display() const override { return p_->display(); }
    gpu::PresenterStats statistics() const override { return p_->statistics(); }
    bool capture_back_buffer(const std::string& path, std::uint32_t timeout_ms) override {
        return p_->capture_back_buffer(path, timeout_ms);
    }

private:
    gpu::GpuPresenter* p_ = nullptr;
};

// The compiled key map in the input reader's form.
std::array<std::array<int, 10>, 4> key_scancodes(const KeyMap& map) {
    std::array<std::array<int, 10>, 4> keys{};
    for (std::size_t p = 0; p < keys.size() && p < map.size(); ++p)
        for (std::size_t a = 0; a < keys[p].size() && a < map[p].size(); ++a) keys[p][a] = static_cast<int>(map[p][a]);
    return keys;
}

// The keyboard bindings of the settings as scancodes (0: unbound).
std::array<std::array<int, 10>, 4> key_scancodes(const PcSettings& s, InputSource& source) {
    std::array<std::array<int, 10>, 4> keys{};
    for (std::size_t p = 0; p < keys.size(); ++p)
        for (std::size_t a = 0; a < keys[p].size() && a < s.key_bindings[p].size(); ++a)
            keys[p][a] = source.scancode_of(s.key_bindings[p][a]);
    return keys;
}

// The connected controllers with the seat each sits in (-1: none).
std::vector<PlatformController> controllers_of(const PlayerSeats& seats) {
    std::vector<PlatformController> out;
    for (const SeatDevice& d : seats.devices()) {
        PlatformController c;
        c.identity = d.identity;
        c.name = d.name;
        c.id = static_cast<int>(d.instance_id);
        for (int seat = 0; seat < PlayerSeats::kSeats; ++seat)
            if (seats.seat_device(seat) == &d) c.seat = seat;
        out.push_back(std::move(c));
    }
    return out;
}

}  // namespace

struct Platform::Impl {
    PcSettings settings;
    std::atomic<std::uint64_t> settings_generation{1};  // the start's settings, then one per Apply
    std::function<void(const PcSettings&)> save_settings;
    bool settings_only = false;
    Options options;
    BootProbe probe{false};

    bool sdl_video = false;
    SDL_Window* window = nullptr;
    std::uint32_t window_id = 0;
    std::unique_ptr<Presenter> presenter;
    bool waiting_for_first_frame = false;
    // A windowed start's window is shown when the program first takes its
    // events: from then on the main thread answers them every frame (a key
    // pressed at the first sight of the window waits for no start-up work).
    bool show_at_first_pump = false;
    bool resting = false;  // the main loop rests under a page
    // Where a windowed start placed the window, kept to take the window
    // manager's frame into account once the window is shown.
    ScreenRect usable_area;
    WindowPlacement placement;

    bool focused = true;
    bool input_without_focus = false;
    bool focus_hint_settled = false;
    bool quit_requested = false;
    bool quit_by_signal = false;        // the first quit came by a signal, not the window
    bool quit_by_signal_known = false;  // the first quit was seen
    // The window went away under the program (see x_display_faults.h): the
    // first quit came that way when set.
    WindowLoss quit_loss = WindowLoss::none;
    // Takes a loss of the window as the player's close; true once one came.
    bool window_lost();

    std::atomic<RasterOptions> render_options{RasterOptions{}};
    // The renderer record of the settings in force, replaced whole at each
    // Apply; the run thread hands it on to the board.
    mutable std::mutex renderer_record_mutex;
    std::shared_ptr<const RendererRecord> renderer_record;
    std::atomic<std::uint64_t> simulation_cycles{0};
    std::atomic<std::uint32_t> game_status{0};
    std::atomic<std::int64_t> health_cost{-1};
    std::array<std::atomic<std::uint32_t>, 4> health_gold{};
    std::string data_folder;
    IdleFrames idle_frames;  // the pacing of the interface-only loops
    // The windowed window's last place for each size of the settings it
    // showed (apply_window returns it there).
    std::map<std::pair<int, int>, ScreenRect> windowed_places;

    // Controls: the seats and the input pass (slot moves go through profile
    // play's request and done words, which the run thread's step answers).
    SdlInputSource input_source;
    std::unique_ptr<PlayerInputs> inputs;
    // Sound: the title music plays on the output path and goes first.
    std::unique_ptr<AudioOutputPath> audio;
    std::unique_ptr<TitleMusic> title_music;
    // The interface sounds on their own device, opened at the first sound,
    // at the master volume.
    UiSounds ui_sounds;
    std::function<double()> attract_level;  // the attract curtain's level, read by the front end
    void play_ui_sound(int sound) {
        if (sound >= 0 && sound < kUiSoundCount) ui_sounds.play(static_cast<UiSound>(sound), settings.volume);
    }
    // Notices over every page: the queued achievement toasts (one shows at
    // a time) and the party's toasts.
    std::deque<achievement_toasts::Toast> achievement_queue;
    std::vector<party_toasts::Toast> party_list;
    void update_achievement_toasts() {
        achievement_toasts::take_unlocks(achievement_queue, achievements::tracker(),
                                         [this] { play_ui_sound(int(UiSound::note_1)); });
        update_party_toasts(party_list, party_feed, SDL_GetTicks64(), std::cout);
        if (party_feed != nullptr) {
            party_feed->watch_presence(ui->front_end_screen() == 1 && !ui->screen_active() && !ui->menu_open());
            const net::MultiplayerPresence p = party_feed->presence();
            ui->front_end_model().presence = {p.known, p.players_online, p.open_games};
            leave_ended_party_game();
        }
    }
    // A party whose launched game ended (the host ended it, this machine
    // left or lost it) leaves the front end in a game no party plays: it
    // exits to the title menu, and the board restarts.
    PartyGameWatch party_game;
    void leave_ended_party_game() {
        if (!party_game.ended(party_feed->party_launched(), party_feed->party_synchronizing())) return;
        if (ui->front_end_screen() == 1) return;
        std::cout << "Multiplayer: the party's game ended; back to the title menu" << std::endl;
        ui->set_front_end_action(int(front_end::Action::exit_to_menu));
    }
    PartyFeed* party_feed = nullptr;
    // Start on a party's second controller: told, at most once every 5 s
    // (the stored tick is never 0), that one controller plays per PC.
    std::uint64_t extra_pad_notice_at = 0;
    // The window's one notice that this run keeps no saves, owed until the
    // window shows.
    bool saves_notice_owed = false;
    void tell_saves_notice() {
        if (!saves_notice_owed || waiting_for_first_frame || show_at_first_pump) return;
        saves_notice_owed = false;
        const std::uint64_t now = std::max<std::uint64_t>(SDL_GetTicks64(), 1);
        party_toasts::Toast t;
        t.kind = 6;  // a warning
        t.message = Platform::kSavesNotKeptNotice;
        party_toasts::push(party_list, std::move(t), now);
        // Longer than a passing notice: it concerns the whole run.
        party_list.back().expires_at = now + kSavesNoticeMs;
        std::cout << "Window notice: " << Platform::kSavesNotKeptNotice << std::endl;
    }
    void extra_pad_notice() {
        const std::uint64_t now = std::max<std::uint64_t>(SDL_GetTicks64(), 1);
        if (extra_pad_notice_at != 0 && now - extra_pad_notice_at < kExtraPadNoticeMs) return;
        extra_pad_notice_at = now;
        party_toasts::Toast t;
        t.message = kExtraPadNotice;
        party_toasts::push(party_list, std::move(t), now);
    }
    // Every pump: the title's joins stay off in normal play (only the
    // diagnostic demo context, drawn with the title, switches them on until
    // the next pump); the players' controller assignments ("auto" for one
    // bound to a session that is gone), the connected pads and each
    // player's START key.
    void refresh_join_context() {
        front_end::JoinContext c;
        c.enabled = false;
        const std::vector<SeatPadInfo> pads = inputs ? inputs->seats().join_pads(-1) : std::vector<SeatPadInfo>{};
        for (const SeatPadInfo& p : pads)
            c.pads.push_back({p.instance_id, p.identity, p.name, p.type_label.empty() ? "Controller" : p.type_label});
        for (std::size_t p = 0; p < c.devices.size(); ++p) {
            const std::string& d = settings.gamepad_device[p];
            const bool gone_session = d.find(":session:") != std::string::npos &&
                                      std::none_of(pads.begin(), pads.end(),
                                                   [&](const SeatPadInfo& pad) { return pad.identity == d; });
            c.devices[p] = d.empty() || gone_session ? "auto" : d;
            c.join_keys[p] = start_scancode(p);
        }
        ui->front_end_model().set_join_context(std::move(c));
    }
    // Player p's START key as a scancode (0: none), looked up again only
    // when its binding changed: the join context is refreshed every pump.
    std::array<std::string, 4> start_key_names;
    std::array<std::uint32_t, 4> start_key_codes{};
    std::uint32_t start_scancode(std::size_t p) {
        const std::string& key = settings.key_bindings[p][kStartAction];
        if (key != start_key_names[p]) {
            start_key_names[p] = key;
            start_key_codes[p] = key.empty() ? 0u : std::uint32_t(SDL_GetScancodeFromName(key.c_str()));
        }
        return start_key_codes[p];
    }
    // A CRT look whose preset is refused while the menu is closed (the one
    // the settings file chose, at the start): said on the standard output
    // with its reason and in a notice over the picture, once per refusal.
    // The open menu says it on the look's row and in its status line.
    std::uint64_t look_refusals_told = 0;
    void tell_look_refusal() {
        const gpu::PostLoadState s = gpu::post_load_state();
        if (!s.refused || s.failures <= look_refusals_told) return;
        look_refusals_told = s.failures;
        if (ui->menu_open()) return;
        std::cout << "CRT filter: " << pc_menu::crt_look_note(settings, false, true, s.error) << std::endl;
        party_toasts::Toast t;
        t.kind = 6;
        t.message = "The CRT look could not be loaded: F1, Enhancements says why";
        party_toasts::push(party_list, std::move(t), std::max<std::uint64_t>(SDL_GetTicks64(), 1));
    }
    static constexpr std::size_t kStartAction = 7;  // up, down, left, right, fight, magic, turbo, start, ...
    std::optional<float> plaque_alpha(std::uint64_t now) const {
        return quality ? quality->plaque_opacity(now) : std::nullopt;
    }
    void draw_overlays(float width, float height) {
        const std::uint64_t now = SDL_GetTicks64();
        const ImGuiViewport* vp = ImGui::GetMainViewport();
        ImDrawList* fg = ImGui::GetForegroundDrawList();
        // The open menu's value column is where the toasts show: they wait
        // for the menu to close.
        if (ui->menu_open())
            achievement_toasts::hold(achievement_queue);
        else
            achievement_toasts::draw(fg, vp->Pos, vp->Size, settings.ui_scale, achievement_queue, now);
        // Over a host screen the party's notices start below its heading.
        const float heading = ui->screen_active() ? std::clamp(ui->screen()->heading_bottom() - vp->Pos.y, 0.0f,
                                                               0.5f * vp->Size.y)
                                                  : 0.0f;
        party_toasts::draw(fg, ImVec2(vp->Pos.x, vp->Pos.y + heading), vp->Size, settings.ui_scale, party_list, now);
        // The buy-health hint shows only over the game itself.
        if (!ui->menu_open() && ui->front_end_screen() == 0 && !ui->screen_active())
            health_hint.draw(fg, vp, hint_frame(now));
        // The hero art over the game's own character-select screen.
        if (select_art_wanted())
            hero_overlay::draw_select(hero_overlay::overlay(), steady_seconds(), settings.ui_scale,
                                      settings.aspect_mode == "original" || settings.widescreen, select_prompts());
        if (const std::optional<float> alpha = plaque_alpha(now)) {
            const QualityPlaque& q = quality->plaque();
            // Over a host screen (the pause page) it stands below the heading.
            quality_toast::draw(fg, ImVec2(width, height), settings.ui_scale,
                                quality_toast::Content{q.title, q.body, q.note, q.progress}, *alpha, heading);
        }
    }
    bool overlays_live() {
        const std::uint64_t now = SDL_GetTicks64();
        return !achievement_queue.empty() || !party_list.empty() || plaque_alpha(now) || hint_live(now) ||
               select_art_wanted();
    }
    // Only over the game itself, while a player stands on its select screen.
    bool select_art_wanted() {
        return ui && !ui->menu_open() && ui->front_end_screen() == 0 && !ui->screen_active() &&
               hero_overlay::overlay().select_wanted(steady_seconds());
    }
    // Each seat's browse prompts: the style of the controller on it (the
    // prompt-style override first), none for a seat without a controller.
    std::array<int, 4> select_prompts() const {
        std::array<int, 4> out = {-1, -1, -1, -1};
        if (!inputs) return out;
        const int forced = prompt_style_override();
        const std::vector<SeatPadInfo> pads = inputs->seats().join_pads(forced);
        for (std::size_t k = 0; k < out.size(); ++k) {
            const std::uint32_t id = inputs->seats().seat_devices()[k];
            for (const SeatPadInfo& p : pads)
                if (id != 0 && p.instance_id == id) out[k] = p.glyph_style >= 0 && p.glyph_style <= 2 ? p.glyph_style : 0;
        }
        return out;
    }
    HealthHintPass health_hint;
    HealthHintPass::Frame hint_frame(std::uint64_t now) {
        return {&settings, inputs.get(), health_offer_cost(), health_offer_gold(),
                party_feed != nullptr ? party_feed->party_player() : -1, now};
    }
    bool hint_live(std::uint64_t now) {
        return ui && !ui->menu_open() && ui->front_end_screen() == 0 && !ui->screen_active() &&
               health_hint.live(hint_frame(now));
    }
    // Interface: the pages and their frame, drawn by the SDL renderer path.
    std::unique_ptr<ui::UiShell> ui;
    std::unique_ptr<ui::SdlUiRenderer> ui_renderer;
    std::uint64_t sdl_hold_served = 0;  // the last hold request the SDL path answered
    const OutputPathGuard* capture_guard = nullptr;
    std::unique_ptr<ui::UiCaptureTour> capture_tour;
    std::function<std::shared_ptr<HostScreen>(const std::string& data_folder)> import_screen_factory;
    // The high-definition movies over the game's cinematics.
    std::unique_ptr<MovieHost> movies;
    // Settings taking effect: the applier over the window and presenters,
    // the stage pairs it last handed over, and the menu's callbacks kept
    // for rebuilding the menu.
    std::unique_ptr<SdlDisplayPart> display;
    std::unique_ptr<SettingsApplier> applier;
    GpuPresenterView gpu_view;
    bool native_grid_view = false;
    // The settings in force when the stock arcade view came on.
    PcSettings stock_view_settings;
    PcMenuCallbacks menu_callbacks;
    // First-start quality detection, the play readout beside it, and the
    // GPU presenter's housekeeping of every pump.
    std::unique_ptr<QualityAutodetect> quality;
    PlaySampler play_sampler;
    std::unique_ptr<PresenterTick> presenter_tick;
    // The menu's navigation walk drives a virtual controller of its own.
    std::unique_ptr<VirtualPads> walk_pads;

    ~Impl() {
        if (options.environment.present_log && presenter) std::cerr << presenter_report(gpu_presenter());
        // Everything that holds SDL objects goes before SDL_Quit.
        title_music.reset();
        ui_sounds.close();
        audio.reset();
        pc_menu::set_walk_controller({});
        walk_pads.reset();
        inputs.reset();  // closes the gamepads
        if (movies) movies->shutdown_imgui();  // its texture goes before the interface
        ui_renderer.reset();  // its textures go before the renderer
        ui.reset();
        movies.reset();
        presenter.reset();  // the renderer goes before its window
        gpu::remove_presenter_stages();  // no presenter thread uses the stage any more
        if (window_loss() != WindowLoss::none) {
            // SDL's release of a window waits for its unmap, which a window
            // gone (or a connection lost) never sends: the process ends
            // next, and what SDL holds of the display goes with it.
            window = nullptr;
            sdl_video = false;
        }
        if (window != nullptr) {
            sdl::untrack_window(window);
            SDL_DestroyWindow(window);
        }
        if (sdl_video) SDL_Quit();
    }

    void apply_window(const PcSettings& s);
    void enter_borderless();
    void open_window(bool start_hidden, bool show);
    void show_window_if_due();
    void keep_frame_on_screen();
    // The frame's decoration was not known yet when the window was shown:
    // the fit is tried again as the window manager's events come.
    bool frame_fit_pending = false;
    // The size that fit is for: the start's (which keeps a size given on
    // the command line), or the one picked in the menu; the start places
    // the window, a size picked later moves it only when its frame would
    // leave the usable area.
    int fit_width = 0, fit_height = 0;
    bool fit_size_given = false;
    bool fit_places = true;
    void size_windowed(int width, int height);
    void window_pixels(std::uint32_t& w, std::uint32_t& h, bool borderless) const;
    std::uint32_t presentation_cap() const;
    // The refresh rate of the window's display in whole hertz (0: unknown),
    // read when the window opens, moves to another display or changes mode.
    std::uint32_t display_refresh_hz = 0;
    void read_display_refresh();
    void choose_presenter();
    void input_pass();
    // The window notices of one event of the platform's window: size and
    // display changes for the presenter, focus for the focus state and title.
    // Consumes nothing.
    void window_event(const sdl::Event& e);
    void title_step();
    void start_ui();
    MenuCallbackSources pc_menu_sources();
    void wire_players_screen(ui::UiShellHooks& hooks);
    void wire_title_and_movies(ui::UiShellHooks& hooks);
    void wire_navigation(ui::UiShellHooks& hooks);
    void wire_party_screens(ui::UiShellHooks& hooks);
    void wire_menu_walk();
    void attach_ui_drawing();
    void start_quality_autodetect(bool asked = false);
    void start_applier();
    void start_presenter_tick();
    void set_stock_view(bool on);
    // The run thread's health offer as the interface takes it.
    int health_offer_cost() const {
        const std::int64_t c = health_cost.load();
        return c < 0 ? -1 : static_cast<int>(std::min<std::int64_t>(c, std::numeric_limits<int>::max()));
    }
    std::array<int, 4> health_offer_gold() const {
        std::array<int, 4> g{};
        for (std::size_t p = 0; p < 4; ++p)
            g[p] = static_cast<int>(std::min<std::uint32_t>(health_gold[p].load(), std::numeric_limits<int>::max()));
        return g;
    }
    bool menu_or_front_end() const { return ui && (ui->menu_open() || ui->front_end_screen() != 0); }
    // The single road by which settings take effect while the game runs.
    void apply(const PcSettings& s);
    void set_renderer_record(std::shared_ptr<const RendererRecord> record);
    // The picture of `s` without applying or saving it.
    void preview(const PcSettings& s);
    gpu::Presenter* gpu_presenter();
    MenuDisplayCapabilities display_capabilities();
    void draw_ui(SDL_Renderer* renderer);
    // The interface's frame on a window nobody sees, in place of drawing:
    // true when a reader wants this presentation's pixels (a held picture
    // to take, a capture asked for), which is then drawn in full.
    bool unseen_ui_frame();
    // Whether the SDL path's window is seen by nobody, so that only readers
    // get pictures: SDL's offscreen or dummy driver, outside the settings
    // menu's runs (whose passes are its drawn frames) and without the movie
    // test captures (which read the presented pictures as they come).
    bool window_unseen() const {
        return !video_driver_shows_windows() && !settings_only && options.movies.capture_folder.empty();
    }
    // unseen_ui_frame ran the interface's frame of this presentation, which
    // drew (`unseen_frame_drew`): draw_ui draws it without running another.
    bool unseen_frame_ran = false;
    bool unseen_frame_drew = false;
    // The interface frame for the GPU presenter, at the window's pixel size;
    // false when nothing needed drawing.
    bool draw_gpu_ui();
    ui::UiFrameState ui_frame_state() const;
    // Before a picture goes to the GPU presenter: the interface overlay goes
    // with it (the forced presenter tick), and a pending interface capture
    // is taken of the picture shown. Nothing on the SDL renderer path.
    void before_present();
    // The pending interface captures on the GPU presenter, read back from
    // the next picture it shows (the overlay it has with it).
    void take_gpu_captures();
    Pads navigation_pads();
    // One flag, the pad reader's: its input pass clears it once every
    // gameplay input is at rest, and live input asks the platform for it
    // before the operator switches reach the game.
    void suppress_gameplay() {
        if (inputs) inputs->reader().suppress_gameplay();
    }
};

gpu::Presenter* Platform::Impl::gpu_presenter() {
    auto* path = dynamic_cast<GpuWindowPresenter*>(presenter.get());
    gpu::GpuPresenter* g = path != nullptr ? path->gpu() : nullptr;
    if (g == nullptr) return nullptr;
    gpu_view.bind(g);
    return &gpu_view;
}

MenuDisplayCapabilities Platform::Impl::display_capabilities() {
    return menu_display_capabilities(gpu_presenter(), sdl_fullscreen_modes(window));
}

void Platform::Impl::start_applier() {
    SdlDisplayHooks hooks;
    hooks.apply_window = [this](const PcSettings& s) { apply_window(s); };
    hooks.renderer = [this]() -> SDL_Renderer* {
        auto* sdl_path = dynamic_cast<SdlPresenter*>(presenter.get());
        return sdl_path != nullptr ? sdl_path->renderer() : nullptr;
    };
    hooks.frame_texture = [this]() -> SDL_Texture* {
        auto* sdl_path = dynamic_cast<SdlPresenter*>(presenter.get());
        return sdl_path != nullptr ? sdl_path->frame_texture() : nullptr;
    };
    hooks.presenter = [this] { return gpu_presenter(); };
    hooks.window_pixels = [this](std::uint32_t& w, std::uint32_t& h, bool borderless) { window_pixels(w, h, borderless); };
    hooks.stage_sink = [](const RendererRecord& record, bool native_grid) {
        gpu::apply_presentation_settings(record, native_grid);
    };
    hooks.native_grid_view = [this] { return native_grid_view; };
    hooks.scene_source = options.scene_source;
    display = std::make_unique<SdlDisplayPart>(std::move(hooks));

    ApplyEffects effects;
    effects.drop_held_frame = [this] { presenter->drop_held_frame(); };
    effects.clear_pacing = [this] { presenter->clear_pacing(); };
    effects.set_prompt_style = [](const std::string& glyph_style) { set_prompt_style(glyph_style); };
    effects.assign_devices = [this] { inputs->apply_settings(applier->settings()); };
    effects.restart_performance_window = [this] {
        if (!ui) return;
        ui::UiFrameState st;
        st.now = ui::UiShell::now_seconds();
        st.presented_frames = presenter->frames_presented();
        st.game_frames = presenter->frames_submitted();
        st.guest_cycles = simulation_cycles.load();
        ui->restart_performance(st);
    };
    applier = std::make_unique<SettingsApplier>(settings, *display, std::move(effects));
}

void Platform::Impl::set_renderer_record(std::shared_ptr<const RendererRecord> record) {
    std::lock_guard lock(renderer_record_mutex);
    renderer_record = std::move(record);
}

void Platform::Impl::apply(const PcSettings& s) {
    applier->apply(s);  // a failed display change is rolled back and rethrown
    settings = applier->settings();
    settings_generation.fetch_add(1, std::memory_order_release);
    render_options.store(applier->requested_render_options());
    // The record the applier made of them: one per Apply.
    const std::shared_ptr<const RendererRecord> record = applier->renderer_record();
    set_renderer_record(record);
    inputs->reader().set_key_bindings(key_scancodes(applier->key_map()));
    audio->set_volume(applier->volume());
    audio->set_device_name(applier->audio_device());
    presenter->apply_settings(settings, *record);
    movies->follow_settings(settings);
    if (ui) ui->set_settings(settings);
}

void Platform::Impl::preview(const PcSettings& s) {
    applier->preview_settings(s);
    movies->follow_settings(s);
}

// The stock arcade view: the arcade-original look of the settings in force,
// applied without saving; leaving it applies those settings again.
void Platform::Impl::set_stock_view(bool on) {
    PcSettings next = stock_view_settings;
    if (on) {
        stock_view_settings = settings;
        next = settings;
        apply_arcade_original(next);
    }
    const bool was = native_grid_view;
    native_grid_view = on;  // the presentation stages read it while applying
    try {
        apply(next);
    } catch (...) {
        native_grid_view = was;
        throw;
    }
}

void Platform::Impl::start_presenter_tick() {
    PresenterTick::Hooks hooks;
    hooks.presenter = [this] { return gpu_presenter(); };
    // The window presenter falls back to the SDL renderer by itself.
    hooks.state = [this] {
        PresenterTickState st;
        st.stock_view = native_grid_view;
        st.menu_open = ui->menu_open();
        st.front_end_screen = ui->front_end_screen() != 0;
        st.front_end_transition = ui->front_end_pages().drawing();
        st.movie_active = movies->active();
        st.game_state = game_status.load();
        st.unfocused_notice = !focused && !input_without_focus;
        st.quality_plaque_end_ms = quality ? quality->plaque_fade_out() : 0;
        st.achievement_toasts = !achievement_queue.empty();
        st.party_toasts = !party_list.empty();
        st.loading_text = loading_text::state().alpha > 0;
        st.health_hint = hint_live(SDL_GetTicks64());
        st.ticks_ms = SDL_GetTicks64();
        st.host_screen = ui->screen_active();
        st.performance_overlay = settings.show_performance;
        st.interface_due = !resting || idle_frames.wait_ms(st.ticks_ms) == 0;
        return st;
    };
    // The interface frame goes to the GPU presenter as the overlay record
    // the shell built (its texture ids are the shell's registry's).
    hooks.draw_ui = [this] { return draw_gpu_ui(); };
    hooks.snapshot_overlay = [this] { return std::make_unique<gpu::OverlayFrame>(std::move(ui->overlay())); };
    const std::int64_t start_ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
    presenter_tick = std::make_unique<PresenterTick>(std::move(hooks), options.environment, start_ns, ui->transition(),
                                                     ui->picture_hold());
}

void Platform::Impl::start_ui() {
    menu_callbacks = make_menu_callbacks(pc_menu_sources());
    menu_callbacks.gallery = options.ui_gallery;
    ui::UiShellHooks hooks;
    // A new atlas (a size the interface asks for, the theme's pictures) is
    // made on a worker: the window keeps its frames and answers its keys
    // meanwhile.
    hooks.atlas_builds = ui::AtlasBuilds::on_worker;
    hooks.suppress_gameplay = [this] { suppress_gameplay(); };
    hooks.quit = [this] { quit_requested = true; };
    hooks.ui_sound = [this](int sound) { play_ui_sound(sound); };
    wire_players_screen(hooks);
    wire_title_and_movies(hooks);
    wire_navigation(hooks);
    wire_party_screens(hooks);
    hooks.extra_pad_notice = [this] { extra_pad_notice(); };
    hooks.draw_overlays = [this](float w, float h) { draw_overlays(w, h); };
    hooks.overlays_live = [this] { return overlays_live(); };
    hooks.detect_quality = [this] { start_quality_autodetect(true); };
    ui = std::make_unique<ui::UiShell>(settings, PcMenuCallbacks(menu_callbacks), settings_only, std::move(hooks));
    wire_menu_walk();
    attach_ui_drawing();
}

// The PC menu's sources: the settings it applies, previews and saves, the
// devices and inputs it shows, the techniques this machine runs and the
// performance figures.
MenuCallbackSources Platform::Impl::pc_menu_sources() {
    MenuCallbackSources sources;
    sources.apply = [this](const PcSettings& s) { apply(s); };
    sources.save_settings = save_settings;
    sources.gamepads = [this] {
        return menu_gamepads(controllers_of(inputs->seats()));
    };
    sources.inputs = [this] {
        std::array<MenuInputSnapshot, 4> out{};
        const Pads& pads = inputs->pads();
        for (std::size_t p = 0; p < out.size(); ++p) {
            out[p].buttons = pads[p].buttons;
            out[p].stick_x = pads[p].stick_x;
            out[p].stick_y = pads[p].stick_y;
            out[p].controller_present = pads[p].has_controller != 0;
        }
        return out;
    };
    sources.display_capabilities = [this] { return display_capabilities(); };
    // The menu's own check of the shipped files first; where it says a
    // technique could run, the presentation stages know whether this
    // graphics card and driver run it.
    sources.technique_status = [](const std::string& technique, std::string& reason) {
        const MenuTechniqueStatus own = pc_menu_technique_status(technique, pc_menu_host_info());
        if (!own.available) {
            reason = own.reason;
            return false;
        }
        std::string why;
        if (gpu::presentation_technique_status(technique, &why) == 0) {
            reason = why;
            return false;
        }
        return true;
    };
    sources.host_action = [this](const std::string& action) { ui->host_action(action); };
    sources.audio_device_names = [] { return sdl_playback_device_names(); };
    sources.performance = [this] {
        MenuPerformance perf;
        perf.presented_fps = play_sampler.present_fps();
        perf.sampled_scene_gpu_ms = play_sampler.scene_gpu_ms();
        double current = 0.0;
        if (options.scene_source->frame_stats(&current, &perf.video_memory_used, &perf.video_memory_budget))
            perf.current_scene_gpu_ms = current;
        perf.rebuilding = options.scene_source->rebuilding();
        window_pixels(perf.output_width, perf.output_height, settings.window_mode == "borderless");
        if (gpu::Presenter* g = gpu_presenter()) {
            const gpu::DisplayInfo d = g->display();
            perf.refresh_hz = d.refresh_hz;
            perf.display = d.output;
        }
        return perf;
    };
    sources.preview = [this](const PcSettings& s) { preview(s); };
    sources.look_load = [this] {
        const gpu::PostLoadState s = gpu::post_load_state();
        return MenuLookLoad{s.loading, s.preset, s.failures, s.error, s.refused, gpu_presenter() == nullptr};
    };
    sources.settings_only = settings_only;
    return sources;
}

// The Players screen: the pads and keys of each seat.
void Platform::Impl::wire_players_screen(ui::UiShellHooks& hooks) {
    hooks.players_pads = [this] {
        std::vector<PlayersScreenPad> out;
        if (!inputs) return out;
        for (const SeatPadInfo& p : inputs->seats().join_pads(-1))
            out.push_back({p.instance_id - 1, p.identity, p.name, p.type_label.empty() ? "Controller" : p.type_label});
        return out;
    };
    hooks.players_keys = [this] {
        std::array<std::string, 4> keys;
        for (std::size_t p = 0; p < keys.size(); ++p)
            for (const std::string& k : settings.key_bindings[p])
                if (!k.empty()) keys[p] += (keys[p].empty() ? "" : " ") + k;
        return keys;
    };
    hooks.players_key_bindings = [this] {
        std::array<std::vector<std::string>, 4> keys;
        for (std::size_t p = 0; p < keys.size(); ++p)
            for (const std::string& k : settings.key_bindings[p])
                if (!k.empty()) keys[p].push_back(k);
        return keys;
    };
}

// The title's attract level, the controls screen's rumble test, the import
// screen and the movies.
void Platform::Impl::wire_title_and_movies(ui::UiShellHooks& hooks) {
    hooks.attract_level = [this] { return attract_level ? attract_level() : 0.0; };
    hooks.rumble = [this](int player, std::uint16_t amplitude) -> std::string {
        const SeatDevice* d = inputs->seats().seat_device(player);
        if (d == nullptr) return "";
        if (d->gamepad != nullptr) SDL_GameControllerRumble(d->gamepad, amplitude, amplitude, amplitude != 0 ? 400 : 0);
        return d->name;
    };
    hooks.import_screen = [this](const std::string& folder) {
        if (!import_screen_factory) throw std::runtime_error("This session cannot import game files.");
        return import_screen_factory(folder);
    };
    hooks.draw_movie = [this] { movies->draw(); };
    hooks.movie_active = [this] { return movies->active(); };
    hooks.stock_view = [this](bool on) { set_stock_view(on); };
}

// The screens' navigation by pads: the latched releases and held buttons,
// each pad's seat.
void Platform::Impl::wire_navigation(ui::UiShellHooks& hooks) {
    hooks.latch_navigation_release = [this](const SDL_Event& e) { inputs->latch_navigation_release(e); };
    hooks.latch_held_navigation = [this] { latch_held_navigation(inputs->seats(), input_source); };
    hooks.seat_of_pad = [this](SDL_JoystickID id) { return inputs->seat_of_sdl_pad(id); };
    hooks.navigation_latched = [this](const SDL_Event& e) {
        const PlayerSeats& seats = inputs->seats();
        if (e.type == SDL_CONTROLLERBUTTONDOWN)
            return seats.navigation_button_latched(PlayerSeats::seat_id(e.cbutton.which), e.cbutton.button);
        if (e.type == SDL_CONTROLLERAXISMOTION && e.caxis.value != 0)
            return seats.navigation_axis_latched(PlayerSeats::seat_id(e.caxis.which), e.caxis.axis,
                                                 e.caxis.value > 0 ? 1 : -1);
        return false;
    };
}

// The party's screens: the player and role, leaving, the lobby.
void Platform::Impl::wire_party_screens(ui::UiShellHooks& hooks) {
    hooks.party_player = [this] { return party_feed != nullptr ? party_feed->party_player() : -1; };
    hooks.party_role = [this] { return party_feed != nullptr ? party_feed->party_role() : 0; };
    // The party's end that this leaving makes is not a second exit.
    hooks.leave_party = [this] {
        if (party_feed == nullptr) return;
        party_feed->leave_party();
        party_game.ended(party_feed->party_launched(), party_feed->party_synchronizing());
    };
    hooks.open_lobby = [this](bool quick_join) { return party_feed != nullptr && party_feed->open_lobby(quick_join); };
}

// The menu walk's virtual controller.
void Platform::Impl::wire_menu_walk() {
    pc_menu::set_walk_controller([this]() -> pc_menu::WalkButton {
        try {
            walk_pads = std::make_unique<VirtualPads>();
            const std::uint32_t id = walk_pads->attach();
            return [this, id](int button, bool down) {
                try {
                    walk_pads->set_button(id, button, down);
                } catch (const std::exception& e) {
                    std::cerr << "Nav walk: " << e.what() << "\n";
                }
            };
        } catch (const std::exception& e) {
            std::cerr << "Nav walk: " << e.what() << "\n";
            walk_pads.reset();
            return {};
        }
    });
}

// The interface drawn by the presenter in use: the movies' textures, the
// SDL renderer's overlay, and the SDL renderer that takes over from a GPU
// presenter that stops.
void Platform::Impl::attach_ui_drawing() {
    movies->attach(ui->context().textures());
    if (auto* sdl_path = dynamic_cast<SdlPresenter*>(presenter.get())) {
        ui_renderer = std::make_unique<ui::SdlUiRenderer>(sdl_path->renderer());
        sdl_path->set_overlay_drawer([this](SDL_Renderer* r) { draw_ui(r); });
        if (window_unseen()) sdl_path->set_unseen_frame([this] { return unseen_ui_frame(); });
    }
    // When the GPU presenter stops, the SDL renderer that takes over draws
    // the interface; it has none of the textures the GPU presenter was sent.
    if (auto* gpu_path = dynamic_cast<GpuWindowPresenter*>(presenter.get())) {
        gpu_path->set_fallback_hook([this](SdlPresenter& sdl) {
            ui_renderer = std::make_unique<ui::SdlUiRenderer>(sdl.renderer());
            ui->context().textures().resend_all();
            ui->picture_hold().supported = false;  // no presenter holds pictures any more
            sdl.set_overlay_drawer([this](SDL_Renderer* r) { draw_ui(r); });
        });
    }
}

void Platform::Impl::draw_ui(SDL_Renderer* renderer) {
    int w = 0, h = 0;
    if (SDL_GetRendererOutputSize(renderer, &w, &h) != 0 || w <= 0 || h <= 0) return;
    if (unseen_frame_ran) {
        // The frame ran already, for a capture it asked for.
        unseen_frame_ran = false;
        if (unseen_frame_drew) ui_renderer->draw(ui->overlay());
    } else {
        ui::PictureHold& hold = ui->picture_hold();
        read_picture_signals(hold);  // what the screen fade waits for
        // This path holds pictures itself: a new request keeps the game's
        // picture drawn so far, under the interface.
        hold.supported = true;
        if (const std::uint64_t asked = hold.request.load(); asked != sdl_hold_served) {
            sdl_hold_served = asked;
            hold.ready = ui_renderer->hold_picture() ? asked : 0;
        }
        if (ui->draw_ui(ui_frame_state(), float(w), float(h))) ui_renderer->draw(ui->overlay());
        idle_frames.drawn(SDL_GetTicks64(), ui->wants_frames());
    }
    while (ui->capture_pending()) ui::save_ui_capture(renderer, ui->take_capture(), capture_guard, std::cout);
    movies->capture_due(renderer, capture_guard, std::cout);
}

bool Platform::Impl::unseen_ui_frame() {
    ui::PictureHold& hold = ui->picture_hold();
    read_picture_signals(hold);
    hold.supported = true;
    // A hold reads the picture under the interface: this one is drawn.
    if (hold.request.load() != sdl_hold_served) return true;
    int w = 0, h = 0;
    if (!sdl::get_window_size_in_pixels(window, &w, &h) || w <= 0 || h <= 0) return false;
    unseen_frame_drew = ui->draw_ui(ui_frame_state(), float(w), float(h));
    idle_frames.drawn(SDL_GetTicks64(), ui->wants_frames());
    unseen_frame_ran = ui->capture_pending();
    // The textures the frame sent are kept for the pictures a reader wants
    // (a picture drawn now takes them with the frame).
    if (unseen_frame_drew && !unseen_frame_ran) ui_renderer->apply_textures(ui->overlay());
    return unseen_frame_ran;
}

ui::UiFrameState Platform::Impl::ui_frame_state() const {
    ui::UiFrameState st;
    st.now = ui::UiShell::now_seconds();
    st.focused = focused;
    st.input_without_focus = input_without_focus;
    st.presented_frames = presenter->frames_presented();
    st.game_frames = presenter->frames_submitted();
    st.guest_cycles = simulation_cycles.load();
    return st;
}

bool Platform::Impl::draw_gpu_ui() {
    int w = 0, h = 0;
    if (!sdl::get_window_size_in_pixels(window, &w, &h) || w <= 0 || h <= 0) return false;
    const bool drawn = ui->draw_ui(ui_frame_state(), float(w), float(h));
    idle_frames.drawn(SDL_GetTicks64(), ui->wants_frames());
    return drawn;
}

void Platform::Impl::before_present() {
    show_window_if_due();
    presenter_tick->tick(true);
    // A movie test capture that fell due shows the interface frame just
    // handed to the GPU presenter (the SDL path takes its own when it draws).
    if (gpu_presenter() != nullptr) movies->capture_due(*presenter, presentation_cap(), capture_guard, std::cout);
    take_gpu_captures();
}

void Platform::Impl::take_gpu_captures() {
    if (gpu_presenter() == nullptr || !ui->capture_pending()) return;
    // The SDL path's capture, read back through the GPU presenter.
    const ui::CaptureReader read = [this](int& w, int& h, std::vector<std::uint8_t>& rgb) {
        PresentedPicture pic;
        if (!presenter->capture(pic, presentation_cap()) || pic.width <= 0 || pic.height <= 0 ||
            pic.pixels.size() != std::size_t(pic.width) * std::size_t(pic.height))
            return false;
        w = pic.width;
        h = pic.height;
        rgb.resize(pic.pixels.size() * 3);
        for (std::size_t i = 0; i < pic.pixels.size(); ++i)
            for (int c = 0; c < 3; ++c) rgb[3 * i + std::size_t(c)] = std::uint8_t(pic.pixels[i] >> (8 * c));
        return true;
    };
    while (ui->capture_pending()) ui::save_ui_capture(read, ui->take_capture(), capture_guard, std::cout);
}

// Interface navigation from the seated controllers: the d-pad and the left
// stick move, South accepts, East goes back; an input held since a page
// opened waits for its release.
Pads Platform::Impl::navigation_pads() { return qel::navigation_pads(inputs->seats(), input_source); }

void Platform::Impl::input_pass() {
    const std::uint64_t now = SDL_GetTicks64();
    PadPassState state;
    state.settings_only = settings_only;
    state.focused = focused;
    state.input_without_focus = input_without_focus;
    state.fortynine_way = settings.joystick_mode == "49way";
    state.game_status = game_status.load();
    state.party_player = party_feed != nullptr ? party_feed->party_player() : -1;
    state.now_ticks = now;
    state.menu_open = ui->menu_open();
    state.front_end_screen_open = ui->front_end_screen() != 0;
    state.host_screen_open = ui->screen_active();
    state.operator_test_until = ui->operator_test_until();
    SlotMovePass moves;
    moves.moves_possible = !settings_only;
    moves.blocked = !(focused || input_without_focus) || inputs->reader().gameplay_suppressed();
    moves.now_ticks = now;
    play_ui_sound(inputs->read(settings, input_source, state, moves));
    const int health = inputs->reader().take_health_request();
    if (health >= 0) ui->request_add_health(health);
    if (state.operator_test_until != 0 && now >= state.operator_test_until) ui->end_operator_test();
}

void Platform::Impl::window_event(const sdl::Event& e) {
    using T = sdl::EventType;
    if (frame_fit_pending && settings.window_mode == "windowed" &&
        (e.type == T::window_shown || e.type == T::window_exposed || e.type == T::window_moved ||
         e.type == T::window_focus_gained))
        keep_frame_on_screen();
    switch (e.type) {
    case T::window_resized:
    case T::window_pixel_size_changed:
    case T::window_maximized:
    case T::window_restored:
    case T::window_enter_fullscreen:
    case T::window_leave_fullscreen: {
        read_display_refresh();   // an exclusive mode has a rate of its own
        int w = 0, h = 0;
        sdl::get_window_size_in_pixels(window, &w, &h);
        if (w > 0 && h > 0) presenter->resize(w, h);
        break;
    }
    case T::window_display_changed:
        read_display_refresh();
        presenter->display_changed();
        break;
    case T::window_focus_lost:
    case T::window_focus_gained:
        focused = e.type == T::window_focus_gained;
        if (!focused) suppress_gameplay();
        if (!focus_hint_settled) {
            focus_hint_settled = true;
            SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, input_without_focus ? "1" : "0");
        }
        check(sdl::set_window_title(window, focused ? Platform::kFocusedTitle : Platform::kUnfocusedTitle),
              "window title");
        break;
    default: break;
    }
}

void Platform::Impl::title_step() {
    TitleMusicInputs in;
    in.game_status = game_status.load();
    in.window_shown = !waiting_for_first_frame;
    in.settings_only = settings_only;
    in.attract_sound_off = settings.attract_sound == "off";
    in.volume = settings.volume;
    in.menu_music_volume = settings.menu_music_volume;
    in.output_gain_db = host_output_gain_db();
    title_music->update(in, std::chrono::steady_clock::now());
}

void Platform::Impl::open_window(bool start_hidden, bool show) {
    const int W = settings.width, H = settings.height;
    std::uint32_t flags = SDL_WINDOW_RESIZABLE | sdl::kWindowHighPixelDensity;
    // A shown window is made hidden first, so that its frame can be asked
    // of the window manager and the window opens at a size that fits with it.
    flags |= SDL_WINDOW_HIDDEN;
    // A windowed start opens inside the usable area of the first display,
    // where SDL's own centring would put a window larger than the screen
    // above and left of it, title bar and all. Other modes take the screen
    // when the window mode is applied; a window nobody sees (the offscreen
    // and dummy drivers of headless runs) keeps the size asked for.
    placement = WindowPlacement{};
    placement.window = {0, 0, W, H};
    SDL_Rect bounds{};
    const bool placed = video_driver_shows_windows() && settings.window_mode == "windowed" &&
                        sdl::get_display_usable_bounds(0, bounds);
    fit_width = W;
    fit_height = H;
    fit_size_given = options.window_size_given;
    fit_places = true;
    if (placed) {
        usable_area = {bounds.x, bounds.y, bounds.w, bounds.h};
        placement = place_window(W, H, options.window_size_given, usable_area);
    }
    const ScreenRect& r = placement.window;
    auto create = [&](std::uint32_t f) {
        return placement.on_display ? sdl::create_window_at(kWindowTitle, r.x, r.y, r.w, r.h, f)
                                    : sdl::create_window(kWindowTitle, r.w, r.h, f);
    };
    // A GPU presenter needs a Vulkan window; where SDL cannot make one the
    // window is made without, and the SDL renderer presents.
    const bool try_gpu = options.gpu_presenter && options.environment.presenter != "sdl";
    window = try_gpu ? create(flags | SDL_WINDOW_VULKAN) : nullptr;
    if (window == nullptr) window = create(flags);
    if (window == nullptr) throw std::runtime_error(SDL_GetError());
    FrameBorders b;
    if (placed && !start_hidden &&
        sdl::ask_frame_extents(window, kFrameExtentsWaitMs, &b.top, &b.left, &b.bottom, &b.right)) {
        const WindowPlacement framed = place_window(W, H, options.window_size_given, usable_area, b);
        sdl::set_window_size(window, framed.window.w, framed.window.h);
        sdl::set_window_position(window, framed.window.x, framed.window.y);
        placement = framed;
    }
    if (placed) {
        const std::string note = placement_note(W, H, usable_area, placement, true, b);
        if (!note.empty()) std::cout << note << std::endl;
    }
    if (start_hidden || !show) return;
    // A shown window is mapped before SDL hands it over.
    const std::unique_ptr<WindowMapWatch> watch = x11_map_watch(options.end_process);
    sdl::show_window(window);
}

void Platform::Impl::show_window_if_due() {
    if (!show_at_first_pump) return;
    show_at_first_pump = false;
    {
        const std::unique_ptr<WindowMapWatch> watch = x11_map_watch(options.end_process);
        sdl::show_window(window);
    }
    keep_frame_on_screen();
}

void Platform::Impl::keep_frame_on_screen() {
    // The decoration is known once a window manager has framed the shown
    // window; the frame then has to fit the usable area too.
    if (!placement.on_display) return;
    FrameBorders b;
    // A window manager tells the frame's size some time after it framed the
    // window: until then the check waits for its next event.
    frame_fit_pending = true;
    if (!sdl::get_window_borders_size(window, &b.top, &b.left, &b.bottom, &b.right)) return;
    if (b.top <= 0 && b.left <= 0 && b.bottom <= 0 && b.right <= 0) return;
    frame_fit_pending = false;
    const WindowPlacement framed = place_window(fit_width, fit_height, fit_size_given, usable_area, b);
    const ScreenRect& r = framed.window;
    if (r.w != placement.window.w || r.h != placement.window.h) sdl::set_window_size(window, r.w, r.h);
    int x = 0, y = 0;
    sdl::get_window_position(window, &x, &y);
    const bool inside = x - b.left >= usable_area.x && y - b.top >= usable_area.y &&
                        x + r.w + b.right <= usable_area.x + usable_area.w &&
                        y + r.h + b.bottom <= usable_area.y + usable_area.h;
    if (fit_places || !inside) sdl::set_window_position(window, r.x, r.y);
    if (framed.fitted && !placement.fitted)
        std::cout << placement_note(fit_width, fit_height, usable_area, framed, fit_places, b) << std::endl;
    placement = framed;
}

// A windowed size picked in the menu goes inside the usable area of the
// window's display, frame included, as a windowed start does; the settings
// keep the size asked for. A window that would run off that area is moved
// back onto it.
void Platform::Impl::size_windowed(int width, int height) {
    SDL_Rect bounds{};
    if (!video_driver_shows_windows() ||
        !sdl::get_display_usable_bounds(sdl::display_for_window(window), bounds)) {
        check(sdl::set_window_size(window, width, height), "window size");
        return;
    }
    usable_area = {bounds.x, bounds.y, bounds.w, bounds.h};
    FrameBorders b;
    if (!sdl::get_window_borders_size(window, &b.top, &b.left, &b.bottom, &b.right)) b = FrameBorders{};
    // Right after a fullscreen mode SDL still reports no frame: the window
    // manager frames the window again some time later, and the fit is made
    // again then, with the frame it put around it.
    fit_width = width;
    fit_height = height;
    fit_size_given = false;
    fit_places = false;
    frame_fit_pending = b.top <= 0 && b.left <= 0 && b.bottom <= 0 && b.right <= 0;
    const WindowPlacement fit = place_window(width, height, false, usable_area, b);
    const ScreenRect& r = fit.window;
    check(sdl::set_window_size(window, r.w, r.h), "window size");
    int x = 0, y = 0;
    sdl::get_window_position(window, &x, &y);
    const bool inside = x - b.left >= usable_area.x && y - b.top >= usable_area.y &&
                        x + r.w + b.right <= usable_area.x + usable_area.w &&
                        y + r.h + b.bottom <= usable_area.y + usable_area.h;
    if (!inside) check(sdl::set_window_position(window, r.x, r.y), "window position");
    if (fit.fitted) std::cout << placement_note(width, height, usable_area, fit, false, b) << std::endl;
    placement = fit;
}

void Platform::Impl::enter_borderless() {
    check(sdl::set_window_fullscreen(window, true), "borderless fullscreen");
    sdl::sync_window(window);
}

void Platform::Impl::apply_window(const PcSettings& s) {
    const int W = s.width, H = s.height;
    const std::uint32_t R = s.fullscreen_refresh;
    // Where the window lies now, for the size it shows: a change back to
    // that size (a display trial reverted) returns it there, as it was
    // placed and fitted to the screen, not at the bare size asked for.
    // A rollback of a failed change (the settings shown are the target)
    // keeps the place noted when that change began.
    const bool rollback = settings.width == W && settings.height == H && settings.window_mode == s.window_mode;
    const bool windowed_now = settings.window_mode == "windowed" && !sdl::window_is_fullscreen(window);
    if (windowed_now && !rollback) {
        ScreenRect now;
        sdl::get_window_position(window, &now.x, &now.y);
        sdl::get_window_size(window, &now.w, &now.h);
        if (now.w > 0 && now.h > 0) windowed_places[{settings.width, settings.height}] = now;
    }
    if (sdl::window_is_fullscreen(window)) check(sdl::set_window_fullscreen(window, false), "leave fullscreen");
    check(sdl::set_window_fullscreen_mode(window, nullptr), "clear fullscreen mode");
    const auto place = windowed_places.find({W, H});
    if (s.window_mode == "windowed" && place != windowed_places.end()) {
        const ScreenRect& r = place->second;
        check(sdl::set_window_size(window, r.w, r.h), "window size");
        check(sdl::set_window_position(window, r.x, r.y), "window position");
        return;
    }
    if (s.window_mode == "windowed") {
        size_windowed(W, H);
        return;
    }
    check(sdl::set_window_size(window, W, H), "window size");
    if (s.window_mode == "borderless") {
        enter_borderless();
        return;
    }
    // Exclusive fullscreen: only the exact size, and the refresh within 1 Hz
    // when one is asked for; anything else falls back to borderless.
    std::string reason;
    sdl::DisplayMode mode;
    const int display = sdl::display_for_window(window);
    if (!sdl::get_closest_fullscreen_display_mode(display, W, H, static_cast<float>(R), true, mode) || mode.w != W ||
        mode.h != H || (R != 0 && std::fabs(mode.refresh_rate - static_cast<float>(R)) > 1.0f)) {
        reason = "mode unavailable";
    } else if (!sdl::set_window_fullscreen_mode(window, &mode) || !sdl::set_window_fullscreen(window, true)) {
        reason = SDL_GetError();
    } else {
        return;
    }
    check(sdl::set_window_fullscreen(window, false), "leave failed exclusive fullscreen");
    check(sdl::set_window_fullscreen_mode(window, nullptr), "clear failed fullscreen mode");
    std::cout << "Exclusive fullscreen " << W << "x" << H;
    if (R != 0) std::cout << " at " << R << " Hz";
    std::cout << " unavailable (" << reason << "), using borderless fullscreen" << std::endl;
    enter_borderless();
}

void Platform::Impl::window_pixels(std::uint32_t& w, std::uint32_t& h, bool borderless) const {
    if (borderless || (sdl::window_is_fullscreen(window) && sdl::window_fullscreen_mode(window) == nullptr)) {
        sdl::DisplayMode desktop;
        if (sdl::get_desktop_display_mode(sdl::display_for_window(window), desktop)) {
            const float density = desktop.pixel_density > 0 ? desktop.pixel_density : 1.0f;
            const long dw = std::lround(desktop.w * density);
            const long dh = std::lround(desktop.h * density);
            if (dw > 0 && dh > 0) {
                w = static_cast<std::uint32_t>(dw);
                h = static_cast<std::uint32_t>(dh);
                return;
            }
        }
    }
    int pw = 0, ph = 0;
    sdl::get_window_size_in_pixels(window, &pw, &ph);
    w = pw > 0 ? static_cast<std::uint32_t>(pw) : 0;
    h = ph > 0 ? static_cast<std::uint32_t>(ph) : 0;
}

std::uint32_t Platform::Impl::presentation_cap() const {
    const bool menu_or_front_end = ui && (ui->menu_open() || ui->front_end_screen() != 0);
    return qel::presentation_cap(settings, menu_or_front_end, offscreen_video_driver() ? 60 : display_refresh_hz);
}

void Platform::Impl::read_display_refresh() {
    SDL_DisplayMode mode{};
    const int display = SDL_GetWindowDisplayIndex(window);
    display_refresh_hz = display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0
                             ? static_cast<std::uint32_t>(mode.refresh_rate)
                             : 0;
}

void Platform::Impl::choose_presenter() {
    if (options.gpu_presenter && options.environment.presenter != "sdl") {
        PresenterConfig config;
        config.window = window;
        window_pixels(config.width, config.height, settings.window_mode == "borderless");
        config.settings = &settings;
        std::string error;
        presenter = options.gpu_presenter(config, error);
        // Through the standard stream, so that the session log has it too.
        if (!presenter)
            std::cerr << "Vulkan presenter unavailable (" << (error.empty() ? "no window handle" : error)
                      << "); using the SDL renderer\n";
    }
    if (!presenter) presenter = std::make_unique<SdlPresenter>(window, settings);
    // The menu's host information names the graphics device and says
    // whether it traces rays.
    if (gpu::Presenter* g = gpu_presenter()) {
        // The upscale stage works inside the GPU presenter's frames.
        gpu::install_presenter_stages(*renderer_record);
        if (options.environment.present_log) std::cerr << presenter_attached_line(g);
        const gpu::DisplayInfo d = g->display();
        set_pc_menu_graphics_device(d.adapter, d.driver);
        set_pc_menu_ray_tracing(d.ray_tracing,
                                d.ray_tracing ? "" : "the graphics device " + d.adapter + " has no hardware ray tracing");
    }
}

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

    settings.validate();
    m.settings = settings;
    m.save_settings = std::move(save_settings);
    m.settings_only = settings_only;
    m.render_options.store(raster_options(settings));
    m.set_renderer_record(std::make_shared<const RendererRecord>(applied_renderer_record(settings)));

    // SDL turns the end signals into a quit of the window only when it finds
    // them at their default action.
    give_end_signals_back();
    check(SDL_Init(SDL_INIT_VIDEO) == 0, "SDL video initialization");
    m.sdl_video = true;
    m.probe.mark("sdl_video");

    m.show_at_first_pump = !start_hidden && settings.window_mode == "windowed";
    m.open_window(start_hidden, !m.show_at_first_pump);
    m.read_display_refresh();
    m.window_id = SDL_GetWindowID(m.window);
    sdl::own_window_faults(m.window);
    sdl::track_window(m.window);
    m.waiting_for_first_frame = start_hidden;
    set_window_icon(m.window);  // an icon SDL cannot take leaves the default

    if (start_hidden) {
        m.focused = true;
        m.focus_hint_settled = false;
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    } else {
        const bool has_focus = (SDL_GetWindowFlags(m.window) & SDL_WINDOW_INPUT_FOCUS) != 0;
        m.focused = m.focus_hint_settled = has_focus;
        if (!has_focus) SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    }
    if (settings.window_mode != "windowed") m.apply_window(settings);
    m.probe.mark("window");

    m.choose_presenter();
    m.probe.mark("presenter");

    // Gamepads now; the audio subsystem starts with the audio output.
    sdl::prepare_gamepads();
    check(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0, "SDL gamepad/audio initialization");
    m.audio = std::make_unique<AudioOutputPath>();
    m.audio->set_volume(settings.volume);
    m.audio->set_device_name(settings.audio_device);
    m.title_music = std::make_unique<TitleMusic>(*m.audio);
    m.probe.mark("sdl_init");
    // Marks of the steps that join later (interface fonts, movies, menu)
    // keep the report's shape.
    m.probe.mark("fonts");
    // The achievement emblems are drawn off the interface thread, ready long
    // before the first toast or the Achievements page shows them.
    menu_theme::start_drawing_emblems();
    m.inputs =
        std::make_unique<PlayerInputs>(profile_play::move_request, profile_play::move_done, std::cout, std::cerr);
    m.inputs->reader().set_key_bindings(key_scancodes(settings, m.input_source));
    m.inputs->start(settings);
    m.inputs->set_ui_sound([impl = &m](int sound) { impl->play_ui_sound(sound); });
    set_prompt_style(settings.glyph_style);
    m.probe.mark("gamepads");
    m.movies = std::make_unique<MovieHost>(m.options.movies, settings);
    m.probe.mark("movies");
    m.start_applier();
    m.start_ui();
    m.start_presenter_tick();
    m.probe.mark("menu");

    m.presenter->present_idle(m.presentation_cap());
    m.probe.mark("render");
}

Platform::~Platform() = default;

bool Platform::Impl::window_lost() {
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

bool Platform::pump() {
    Impl& m = *impl_;
    // A window that went away is closed: nothing more is asked of it.
    if (m.window_lost()) return false;
    m.show_window_if_due();
    m.ui->set_game_status(m.game_status.load());
    m.ui->set_health_offer(m.health_offer_cost(), m.health_offer_gold());
    sdl::Event e;
    bool close_held = false;
    while (sdl::poll_event(e)) {
        m.idle_frames.input();
        const bool ours = e.window_id == m.window_id;
        m.inputs->on_event(e, SDL_GetTicks64());
        using T = sdl::EventType;
        const bool close_request = e.type == T::window_close_requested && ours;
        if (e.type == T::quit || close_request) {
            // With unsaved changes in the PC menu a window close asks first;
            // the quit event SDL sends along with it is the same request.
            if (close_held || (close_request && m.ui->hold_quit_for_menu())) {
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
            m.presenter->targets_reset(e.type == T::render_device_reset);
            if (m.ui_renderer) {
                m.ui_renderer->forget_textures();
                m.ui->context().textures().resend_all();
            }
            continue;
        }
        // Window notices are the platform's before any page sees the event:
        // a host screen or menu that consumes it must not keep a resize from
        // the presenter or a focus loss from the focus state.
        if (ours) m.window_event(e);
        const bool consumed = m.ui->process_event(e.raw);
        // SDL hands the dropped name over to whoever polls the event.
        if ((e.raw.type == SDL_DROPFILE || e.raw.type == SDL_DROPTEXT) && e.raw.drop.file != nullptr)
            SDL_free(e.raw.drop.file);
        if (consumed) continue;
    }
    if (m.window_lost()) return false;
    m.refresh_join_context();
    m.ui->after_events(m.navigation_pads());
    m.update_achievement_toasts();
    m.tell_saves_notice();
    m.tell_look_refusal();
    if (m.ui->take_quit_request()) m.quit_requested = true;
    if (m.capture_tour) m.capture_tour->step(*m.ui, ui::UiShell::now_seconds());
    if (!m.quit_requested) m.input_pass();
    m.ui->update_cursor(m.focused);
    m.title_step();
    if (m.quality && m.quality->active()) m.quality->tick();
    double scene_gpu_ms = 0.0;
    m.options.scene_source->frame_stats(&scene_gpu_ms, nullptr, nullptr);
    m.play_sampler.sample(ui::UiShell::now_seconds(), m.presenter->frames_presented(), scene_gpu_ms,
                          m.menu_or_front_end() || m.ui->screen_active());
    // The scene's title camera moves while the title screen shows alone.
    m.options.scene_source->set_title_camera(!m.settings_only && m.ui->front_end_model().title_camera_wanted() &&
                                             !m.ui->menu_open() && !m.ui->screen_active());
    // The GPU presenter shows the interface's frames by itself, also while
    // a page rests over a still game and the main loop hands it no picture:
    // a capture asked for meanwhile is taken of the next frame, drawn now.
    const bool capture_owed = m.gpu_presenter() != nullptr && m.ui->capture_pending();
    m.presenter_tick->tick(capture_owed);
    if (capture_owed) m.take_gpu_captures();
    if (m.quit_requested) gpu::stop_pipeline_builds();
    return !m.quit_requested;
}

void Platform::start_quality_autodetect() { impl_->start_quality_autodetect(); }

void Platform::Impl::start_quality_autodetect(bool asked) {
    Impl& m = *this;
    QualityHost h;
    h.menu_or_host_screen_open = [&m] { return m.ui->menu_open() || m.ui->screen_active(); };
    h.picture_covered = [&m] {
        const front_end::Model& title = m.ui->front_end_model();
        return m.ui->front_end_screen() == 1 && (title.boot_black() || !title.game_ready());
    };
    h.environment = [&m] {
        sdl::DisplayMode mode;
        const double refresh =
            sdl::get_desktop_display_mode(sdl::display_for_window(m.window), mode) ? mode.refresh_rate : 0.0;
        return quality_environment(m.gpu_presenter(), refresh, false, [](const std::string&) { return false; });
    };
    gpu::SceneSourceLink* scene_source = m.options.scene_source;
    h.scene_building = [scene_source] { return scene_source->rebuilding(); };
    h.scene_gpu_ms = [scene_source] {
        double g = 0.0;
        scene_source->frame_stats(&g, nullptr, nullptr);
        return g;
    };
    h.settings_in_force = [&m] { return m.settings; };
    h.preview = [&m](const PcSettings& s) { m.preview(s); };
    h.apply = [&m](const PcSettings& s) { m.apply(s); };
    h.apply_and_save = [&m](const PcSettings& s, std::string& error) { return m.ui->menu().apply_and_save(s, error); };
    m.quality = std::make_unique<QualityAutodetect>(std::move(h));
    m.quality->start(asked);
}

bool Platform::quality_autodetect_active() const { return impl_->quality && impl_->quality->active(); }

void Platform::title(const std::string& text) { check(sdl::set_window_title(impl_->window, text.c_str()), "window title"); }

void Platform::hide() {
    impl_->show_at_first_pump = false;
    // SDL's hide waits for the window's unmap, which a window gone never sends.
    if (window_loss() != WindowLoss::none) return;
    sdl::withdraw_window(impl_->window);
}

void Platform::request_focus() {
    // (On Windows the foreground window is also taken over; X11 window
    // managers decide that themselves.)
    SDL_SetHint(SDL_HINT_FORCE_RAISEWINDOW, "1");
    sdl::raise_window(impl_->window);
}

void Platform::set_input_without_focus(bool on) {
    Impl& m = *impl_;
    m.input_without_focus = on;
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, on || !m.focus_hint_settled ? "1" : "0");
}

void Platform::show_error(const std::string& title, const std::string& text) {
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title.c_str(), text.c_str(), nullptr);
}

bool Platform::presentation_due() const { return impl_->presenter->presentation_due(impl_->presentation_cap()); }

void Platform::present_frame(const std::shared_ptr<const VideoFrame>& frame) {
    Impl& m = *impl_;
    m.before_present();
    m.presenter->present_frame(frame, m.presentation_cap());
    if (m.waiting_for_first_frame && window_loss() == WindowLoss::none) {
        {
            const std::unique_ptr<WindowMapWatch> watch = x11_map_watch(m.options.end_process);
            check(sdl::show_window(m.window), "show first game frame");
        }
        m.waiting_for_first_frame = false;
        if (m.settings.window_mode == "windowed") m.keep_frame_on_screen();
    }
}

void Platform::present_rgba(const void* rgba, int width, int height, int pitch) {
    impl_->before_present();
    impl_->presenter->present_rgba(rgba, width, height, pitch, impl_->presentation_cap());
}

void Platform::present_idle() {
    impl_->before_present();
    impl_->presenter->present_idle(impl_->presentation_cap());
}

void Platform::wait_for_change() {
    const std::uint64_t ms = impl_->idle_frames.wait_ms(SDL_GetTicks64());
    if (ms > 0) SDL_WaitEventTimeout(nullptr, static_cast<int>(ms));
}

void Platform::wait_for_change(std::uint64_t most_ms) {
    const std::uint64_t ms = std::min(impl_->idle_frames.wait_ms(SDL_GetTicks64()), most_ms);
    if (ms > 0) SDL_WaitEventTimeout(nullptr, static_cast<int>(ms));
}

bool Platform::notices_live() const { return impl_->overlays_live(); }
bool Platform::interface_frame_due() const { return impl_->idle_frames.wait_ms(SDL_GetTicks64()) == 0; }

void Platform::set_resting(bool resting) { impl_->resting = resting; }

bool Platform::waiting_for_first_frame() const { return impl_->waiting_for_first_frame; }

PresentationDiagnostics Platform::presentation_diagnostics() const {
    const Presenter& p = *impl_->presenter;
    return {p.frames_presented(), p.frames_submitted(), p.frames_drawn()};
}

bool Platform::capture_window(PresentedPicture& out) {
    return impl_->presenter->capture(out, impl_->presentation_cap());
}

std::uint32_t Platform::presentation_cap() const { return impl_->presentation_cap(); }

void Platform::window_pixels(std::uint32_t& width, std::uint32_t& height, bool borderless) const {
    impl_->window_pixels(width, height, borderless);
}

const PcSettings& Platform::settings() const { return impl_->settings; }

std::uint64_t Platform::settings_generation() const {
    return impl_->settings_generation.load(std::memory_order_acquire);
}

void Platform::apply_settings(const PcSettings& s) {
    Impl& m = *impl_;
    if (m.ui->menu_open()) m.applier->apply_from_outside(s, true);  // throws: the menu holds the change
    m.native_grid_view = false;
    m.apply(s);
    m.ui->drop_stock_view();
    m.ui->rebuild_menu(m.settings, m.menu_callbacks);
}
bool Platform::settings_open() const { return impl_->ui->menu_open(); }
int Platform::front_end_screen() const { return impl_->ui->front_end_screen(); }
bool Platform::front_end_confirming() const { return impl_->ui->front_end_confirming(); }
int Platform::front_end_player() const { return impl_->ui->front_end_model().player(); }
std::vector<PlatformController> Platform::controllers() const {
    return controllers_of(impl_->inputs->seats());
}
bool Platform::focused() const { return impl_->focused; }
bool Platform::gameplay_suppressed() const { return impl_->inputs && impl_->inputs->reader().gameplay_suppressed(); }
void Platform::clear_gameplay_suppressed() {
    if (impl_->inputs) impl_->inputs->reader().clear_gameplay_suppressed();
}
bool Platform::quit_requested() const { return impl_->quit_requested; }
bool Platform::quit_by_signal() const { return impl_->quit_by_signal; }
std::string Platform::window_loss_stop_words() const { return window_loss_words(impl_->quit_loss); }
bool Platform::gameplay_input_allowed() const { return impl_->focused || impl_->input_without_focus; }

bool Platform::hold_wanted() const {
    const Impl& m = *impl_;
    return m.settings.pause_unfocused && m.presenter->frames_submitted() > 0 && !m.focused;
}

const Presenter& Platform::presenter() const { return *impl_->presenter; }
SDL_Window* Platform::native_window() const { return impl_->window; }

RasterOptions Platform::requested_render_options() const { return impl_->render_options.load(); }
std::shared_ptr<const RendererRecord> Platform::requested_renderer_record() const {
    std::lock_guard lock(impl_->renderer_record_mutex);
    return impl_->renderer_record;
}
void Platform::set_simulation_cycles(std::uint64_t cycles) { impl_->simulation_cycles.store(cycles); }
std::uint64_t Platform::simulation_cycles() const { return impl_->simulation_cycles.load(); }
void Platform::set_game_status(std::uint32_t word) { impl_->game_status.store(word); }
void Platform::set_health_offer(std::int64_t cost, const std::array<std::uint32_t, 4>& gold) {
    for (std::size_t p = 0; p < 4; ++p) impl_->health_gold[p].store(gold[p]);
    impl_->health_cost.store(cost);
}
void Platform::set_hint_players(const std::array<int, 4>& health, unsigned mask) {
    impl_->health_hint.set_players(health, mask);
}
void Platform::note_health_refusal(int player, std::uint32_t needed, std::uint32_t held) {
    impl_->health_hint.note_refusal(player, needed, held);
}
std::uint32_t Platform::game_status() const { return impl_->game_status.load(); }
const Pads& Platform::pads() const { return impl_->inputs->pads(); }
std::uint32_t Platform::operator_switches() const {
    // The input pass adds the operator menu's test pulse.
    return impl_->inputs->operator_switches();
}
std::uint32_t Platform::menu_operator_switches(OperatorSwitches& reader, bool keyboard, bool controllers) {
    Impl& m = *impl_;
    const OperatorSwitches::Controllers listed = [&m]() -> const std::vector<SeatDevice>& {
        return m.inputs->seats().devices();
    };
    return reader.read(m.settings, m.input_source, listed, keyboard, controllers);
}
int Platform::config_player(int pad) const { return impl_->inputs->config_player(pad); }
bool Platform::window_visible() const { return video_driver_shows_windows(); }

int Platform::primary_display_height() const {
    SDL_Rect bounds{};
    if (!video_driver_shows_windows() || !sdl::get_display_bounds(0, bounds)) return 0;
    return bounds.h > 0 ? bounds.h : 0;
}

RumbleTarget& Platform::rumble_target() { return impl_->inputs->rumble(); }

bool Platform::submit_qsn_audio(const std::int16_t* samples, std::uint64_t frames, std::uint32_t rate_num,
                                std::uint32_t rate_den) {
    return qel::submit_qsn_audio(*impl_->audio, host_pcm_output(), samples, frames, rate_num, rate_den);
}

bool Platform::submit_qsn_audio(const std::int16_t* samples, std::uint64_t frames, std::uint32_t rate_num,
                                std::uint32_t rate_den, const std::int16_t* music, const std::int16_t* voice) {
    return qel::submit_qsn_audio(*impl_->audio, host_pcm_output(), samples, frames, rate_num, rate_den, music, voice);
}

double Platform::audio_queue_ms() const { return impl_->audio->audio_queue_ms(); }
void Platform::set_audio_reserve_ms(int milliseconds) { impl_->audio->set_audio_reserve_ms(milliseconds); }
void Platform::set_audio_paused(bool paused) { impl_->audio->set_audio_paused(paused); }
AudioDiagnostics Platform::audio_diagnostics() const { return impl_->audio->audio_diagnostics(); }
AudioOutputPath& Platform::audio() { return *impl_->audio; }
TitleMusic& Platform::title_music() { return *impl_->title_music; }

void Platform::request_capture(const std::string& name) {
    impl_->ui->request_capture(name);
}
void Platform::set_data_folder(const std::string& text) {
    impl_->data_folder = text;
    impl_->ui->set_data_folder(text);
}

void Platform::show_screen(std::shared_ptr<HostScreen> screen) { impl_->ui->show_screen(std::move(screen)); }
void Platform::play_ui_sound(int sound) { impl_->play_ui_sound(sound); }
bool Platform::screen_active() const { return impl_->ui->screen_active(); }
std::string Platform::players_screen_slots() const {
    const auto* players = dynamic_cast<const PlayersScreen*>(impl_->ui->screen().get());
    if (!players) return {};
    std::string slots;
    for (const std::string& identity : players->identities()) slots += identity.empty() ? '-' : 'x';
    return slots;
}
void Platform::close_screen() { impl_->ui->close_screen(); }
void Platform::set_front_end_action(int action) { impl_->ui->set_front_end_action(action); }
void Platform::open_settings() { impl_->ui->open_menu(); }
void Platform::open_pause(int player) { impl_->ui->open_pause(player); }
int Platform::take_front_end_action() { return impl_->ui->take_front_end_action(); }
void Platform::hide_front_end() {
    Impl& m = *impl_;
    if (m.ui->front_end_screen() == 0) return;
    m.ui->hide_front_end();  // the keys that chose it must not reach the game
}
void Platform::show_title() {
    impl_->ui->show_title();
    std::cout << "Front end: title screen shown" << std::endl;
}
void Platform::set_attract_level(std::function<double()> level) { impl_->attract_level = std::move(level); }
front_end::Model& Platform::front_end() { return impl_->ui->front_end_model(); }
void Platform::set_party_feed(PartyFeed* feed) { impl_->party_feed = feed; }
const std::vector<party_toasts::Toast>& Platform::party_toast_list() const { return impl_->party_list; }
void Platform::set_output_guard(const OutputPathGuard* guard) { impl_->capture_guard = guard; }
void Platform::set_settings_file_notes(std::vector<std::string> notes) {
    impl_->ui->menu().set_file_notes(std::move(notes));
}
void Platform::tell_saves_not_kept() { impl_->saves_notice_owed = true; }
void Platform::set_ui_capture_dir(const std::string& dir) {
    impl_->capture_tour = dir.empty() ? nullptr : std::make_unique<ui::UiCaptureTour>(dir);
}
bool Platform::ui_capture_done() const { return !impl_->capture_tour || impl_->capture_tour->finished(); }
ui::UiShell& Platform::ui() { return *impl_->ui; }
void Platform::open_host_screen(const std::string& action) { impl_->ui->host_action(action); }
void Platform::set_movie_shown(const movies::MovieShown& shown) { impl_->movies->submit(shown); }
std::string Platform::movie_showing() const { return impl_->movies->showing(); }
bool Platform::movie_active() const { return impl_->movies->active(); }
void Platform::set_import_screen_factory(std::function<std::shared_ptr<HostScreen>(const std::string&)> factory) {
    impl_->import_screen_factory = std::move(factory);
}

}  // namespace qel
