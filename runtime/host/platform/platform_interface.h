// The interface the platform draws over the game: the interface shell (the
// PC menu, the front end, the host screens) with the hooks its pages read of
// the other parts, the PC menu's sources, the high-definition movies drawn
// as interface textures, the play readout of the performance page, and the
// host-page capture tour. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "runtime/gpu/movies/movie_env.h"
#include "runtime/host/settings/menu_callbacks.h"
#include "runtime/host/settings/quality_autodetect.h"
#include "runtime/host/ui/pc_menu/ui_gallery_hook.h"
#include "runtime/host/platform/platform_parts.h"

namespace qel::ui {
class UiShell;
class UiCaptureTour;
struct UiShellHooks;
}

namespace qel {

class HostScreen;

class PlatformInterface {
public:

    // The movies over the game's cinematics (the interface comes with start).
    PlatformInterface(const movies::MovieEnv& movies, const PcSettings& in_force, bool settings_only);
    ~PlatformInterface();
    PlatformInterface(const PlatformInterface&) = delete;
    PlatformInterface& operator=(const PlatformInterface&) = delete;

    // The interface shell over the parts (its movies among them), handed to
    // those that read it; `gallery`: the PC menu's gallery of other screens,
    // `quit`: the front end chose Exit.
    void start(const PlatformParts& parts, UiGalleryHook gallery, std::function<void()> quit);

    ui::UiShell& ui() { return *ui_; }
    const ui::UiShell& ui() const { return *ui_; }
    MovieHost& movies() { return *movies_; }
    const MovieHost& movies() const { return *movies_; }
    // The menu's callbacks, for rebuilding the menu over new settings.
    const PcMenuCallbacks& menu_callbacks() const { return menu_callbacks_; }

    // The capture tour's step of a pump.
    void capture_tour_step();
    // The pump's last look at the scene: the play readout's sample, and the
    // scene's title camera, which moves while the title screen shows alone.
    void sample_play();
    bool menu_or_front_end() const;

    void set_attract_level(std::function<double()> level) { attract_level_ = std::move(level); }
    void set_import_screen_factory(std::function<std::shared_ptr<HostScreen>(const std::string&)> factory) {
        import_screen_factory_ = std::move(factory);
    }
    // `--ui-capture DIR`: the pumps take a picture of each host page there.
    void set_ui_capture_dir(const std::string& dir);
    bool ui_capture_done() const;

    // The movies' interface texture, before the interface renderer goes.
    void close_movie_texture();
    // The interface, then the movies (before the presenter).
    void close();

private:
    // The PC menu's sources: the settings it applies, previews and saves,
    // the devices and inputs it shows, the techniques this machine runs and
    // the performance figures.
    MenuCallbackSources pc_menu_sources();
    // The title's attract level, the import screen and the movies.
    void wire_title_and_movies(ui::UiShellHooks& hooks);

    const PcSettings& settings_;
    bool settings_only_ = false;
    PlatformParts parts_;
    std::unique_ptr<MovieHost> movies_;
    std::unique_ptr<ui::UiShell> ui_;
    PcMenuCallbacks menu_callbacks_;
    PlaySampler play_sampler_;
    std::unique_ptr<ui::UiCaptureTour> capture_tour_;
    std::function<std::shared_ptr<HostScreen>(const std::string& data_folder)> import_screen_factory_;
    std::function<double()> attract_level_;  // the attract curtain's level, read by the front end
};

}  // namespace qel
