// The interface the platform draws over the game.
#include "runtime/host/platform/platform_interface.h"

#include <stdexcept>
#include <utility>

#include "runtime/gpu/stage_glue/stage_glue.h"
#include "runtime/host/movie_host.h"
#include "runtime/host/platform/platform_input.h"
#include "runtime/host/platform/platform_notices.h"
#include "runtime/host/platform/platform_presenting.h"
#include "runtime/host/platform/platform_settings.h"
#include "runtime/host/platform/platform_sound.h"
#include "runtime/host/platform/platform_window.h"
#include "runtime/host/ui/pc_menu/host_info.h"
#include "runtime/host/ui/ui_shell.h"

namespace qel {

// Owns the interface shell and the movie host and connects them to the platform's other parts.
// Construction makes only the movie host; start stores the parts, builds the menu callbacks and
// hooks, creates the shell from them and then attaches the parts to it. Most callbacks reach the
// parts through this object when they are called, so the parts must live as long as the shell.
// sample_play and capture_tour_step work on the running shell and therefore need start to have
// run.
PlatformInterface::PlatformInterface(const movies::MovieEnv& movies, const PcSettings& in_force, bool settings_only)
    : settings_(in_force), settings_only_(settings_only) {
    movies_ = std::make_unique<MovieHost>(movies, settings_);
}

PlatformInterface::~PlatformInterface() { close(); }

void PlatformInterface::start(const PlatformParts& parts, UiGalleryHook gallery, std::function<void()> quit) {
    // Must come first: pc_menu_sources already uses parts_.settings while it builds the callbacks.
    parts_ = parts;
    menu_callbacks_ = make_menu_callbacks(pc_menu_sources());
    menu_callbacks_.gallery = std::move(gallery);
    ui::UiShellHooks hooks;
    // A new atlas (a size the interface asks for, the theme's pictures) is
    // made on a worker: the window keeps its frames and answers its keys
    // meanwhile.
    hooks.atlas_builds = ui::AtlasBuilds::on_worker;
    hooks.quit = std::move(quit);
    hooks.ui_sound = [this](int sound) { parts_.sound->play_ui_sound(sound); };
    parts_.input->wire(hooks);
    wire_title_and_movies(hooks);
    parts_.notices->wire(hooks);
    hooks.detect_quality = [this] { parts_.settings->start_quality_autodetect(true); };
    // The hooks are moved into the shell here, so each one has to be set above this line. The
    // attach calls below need the finished shell.
    ui_ = std::make_unique<ui::UiShell>(settings_, PcMenuCallbacks(menu_callbacks_), settings_only_, std::move(hooks));
    parts_.input->wire_menu_walk();
    parts_.presenting->attach(*ui_, *movies_);
    parts_.notices->attach(*ui_);
    parts_.settings->attach(*ui_);
}

MenuCallbackSources PlatformInterface::pc_menu_sources() {
    MenuCallbackSources sources;
    sources.apply = [this](const PcSettings& s) { parts_.settings->apply(s); };
    // Called right away to obtain the function, unlike the lambdas around it, which wait until the
    // menu calls them.
    sources.save_settings = parts_.settings->save_settings();
    sources.gamepads = [this] { return menu_gamepads(parts_.input->controllers()); };
    sources.inputs = [this] { return parts_.input->menu_inputs(); };
    sources.display_capabilities = [this] {
        return menu_display_capabilities(parts_.presenting->gpu_presenter(),
                                         sdl_fullscreen_modes(parts_.window->window()));
    };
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
    // The shell does not exist yet when this is built, so ui_ is looked up at the call.
    sources.host_action = [this](const std::string& action) { ui_->host_action(action); };
    sources.audio_device_names = [] { return sdl_playback_device_names(); };
    sources.performance = [this] {
        MenuPerformance perf;
        perf.presented_fps = play_sampler_.present_fps();
        perf.sampled_scene_gpu_ms = play_sampler_.scene_gpu_ms();
        double current = 0.0;
        // Without frame statistics the current scene time keeps its default, so the 0.0 above is
        // not shown as a measurement.
        if (parts_.scene_source->frame_stats(&current, &perf.video_memory_used, &perf.video_memory_budget))
            perf.current_scene_gpu_ms = current;
        perf.rebuilding = parts_.scene_source->rebuilding();
        parts_.window->pixels(perf.output_width, perf.output_height, settings_.window_mode == "borderless");
        // Without a GPU presenter the refresh rate and display name keep their defaults.
        if (gpu::Presenter* g = parts_.presenting->gpu_presenter()) {
            const gpu::DisplayInfo d = g->display();
            perf.refresh_hz = d.refresh_hz;
            perf.display = d.output;
        }
        return perf;
    };
    sources.preview = [this](const PcSettings& s) { parts_.settings->preview(s); };
    sources.look_load = [this] {
        const gpu::PostLoadState s = gpu::post_load_state();
        return MenuLookLoad{s.loading, s.preset, s.failures, s.error, s.refused,
                            parts_.presenting->gpu_presenter() == nullptr};
    };
    sources.settings_only = settings_only_;
    return sources;
}

void PlatformInterface::wire_title_and_movies(ui::UiShellHooks& hooks) {
    // The source is checked at each call and not when the hook is made; without one the level is
    // 0.
    hooks.attract_level = [this] { return attract_level_ ? attract_level_() : 0.0; };
    hooks.import_screen = [this](const std::string& folder) {
        // Throws instead of returning an empty screen, so the shell gets a message it can show.
        if (!import_screen_factory_) throw std::runtime_error("This session cannot import game files.");
        return import_screen_factory_(folder);
    };
    hooks.draw_movie = [this] { movies_->draw(); };
    hooks.movie_active = [this] { return movies_->active(); };
    hooks.stock_view = [this](bool on) { parts_.settings->set_stock_view(on); };
}

// Also answers before start and after close, when there is no shell: false.
bool PlatformInterface::menu_or_front_end() const { return ui_ && (ui_->menu_open() || ui_->front_end_screen() != 0); }

void PlatformInterface::capture_tour_step() {
    // Without a tour this does nothing; with one it needs the shell.
    if (capture_tour_) capture_tour_->step(*ui_, ui::UiShell::now_seconds());
}

void PlatformInterface::sample_play() {
    // Starts at 0 because the result of frame_stats is not checked here; the null pointers skip
    // the memory figures.
    double scene_gpu_ms = 0.0;
    parts_.scene_source->frame_stats(&scene_gpu_ms, nullptr, nullptr);
    // The last argument tells the sampler that a menu, front-end page or other screen is up, so
    // those frames can be told from play.
    play_sampler_.sample(ui::UiShell::now_seconds(), parts_.presenting->presenter().frames_presented(), scene_gpu_ms,
                         menu_or_front_end() || ui_->screen_active());
    // Set anew on every call, so opening the menu or a screen over the title turns the camera off
    // and closing it turns it back on.
    parts_.scene_source->set_title_camera(!settings_only_ && ui_->front_end_model().title_camera_wanted() &&
                                          !ui_->menu_open() && !ui_->screen_active());
}

// An empty folder drops a running tour; any other starts a new one from its beginning.
void PlatformInterface::set_ui_capture_dir(const std::string& dir) {
    capture_tour_ = dir.empty() ? nullptr : std::make_unique<ui::UiCaptureTour>(dir);
}

// No tour counts as done, so a caller waiting for the end is not held up.
bool PlatformInterface::ui_capture_done() const { return !capture_tour_ || capture_tour_->finished(); }

// Kept apart from close, which drops the shell before the movie host; call it ahead of close.
void PlatformInterface::close_movie_texture() {
    if (movies_) movies_->shutdown_imgui();  // its texture goes before the interface
}

void PlatformInterface::close() {
    // The shell goes first because its hooks draw and query the movie host. A second call finds
    // both empty and does nothing.
    ui_.reset();
    movies_.reset();
}

}  // namespace qel
