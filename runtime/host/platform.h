// Platform facade: the one object through which the program reaches the PC's
// window. It opens the window (shown, or hidden until the first game frame),
// picks the presentation path (a GPU presenter when one is offered, else the
// SDL renderer), pumps window events (quit and close, resize, display and
// renderer resets, focus with its title and pause rules), applies the window
// mode with exclusive fullscreen falling back to borderless, and tears all of
// it down in order. Main thread only unless an operation says otherwise.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/host/platform_environment.h"
#include "runtime/host/presenter.h"

struct SDL_Window;

namespace qel {

struct PcSettings;
struct VideoFrame;

struct PlatformController {
    std::string identity;
    std::string name;
    int id = 0;
    int seat = -1;  // 0-3, -1 when on no seat
};

struct PresentationDiagnostics {
    std::uint64_t frames_presented = 0;
    std::uint64_t frames_submitted = 0;
};

class Platform {
public:
    static constexpr const char* kWindowTitle = "Tolvane Ashkeep \u2014 native PC port";
    static constexpr const char* kFocusedTitle = "Tolvane Ashkeep";
    static constexpr const char* kUnfocusedTitle =
        "Tolvane Ashkeep - click this window to play (controls are off while it is not focused)";

    struct Options {
        PlatformEnvironment environment = PlatformEnvironment::from_process();
        // The GPU presenter's factory; empty where none is built.
        PresenterFactory gpu_presenter;
    };

    // Validates the settings (their error propagates before any SDL call),
    // starts SDL video, opens the window and the presentation path. Throws
    // std::runtime_error on SDL failures ("SDL video initialization: ...").
    Platform(const PcSettings& settings, std::function<void(const PcSettings&)> save_settings, bool settings_only,
             bool start_hidden);
    Platform(const PcSettings& settings, std::function<void(const PcSettings&)> save_settings, bool settings_only,
             bool start_hidden, Options options);
    ~Platform();
    Platform(const Platform&) = delete;
    Platform& operator=(const Platform&) = delete;

    // One event pass; false once the user asked to quit (a quit or
    // window-close event ends the pass at once, leaving later events queued).
    bool pump();

    void title(const std::string& text);
    void hide();
    void request_focus();
    void set_input_without_focus(bool on);
    void show_error(const std::string& title, const std::string& text);

    // Presentation (the main loop's calls).
    bool presentation_due() const;
    void present_frame(const std::shared_ptr<const VideoFrame>& frame);
    void present_rgba(const void* rgba, int width, int height, int pitch);
    void present_idle();
    bool waiting_for_first_frame() const;
    PresentationDiagnostics presentation_diagnostics() const;
    // Presents once more and reads the window's pixels back; false when the
    // presentation path cannot read back.
    bool capture_window(PresentedPicture& out);
    // The frames-per-second cap of the SDL path (0 = none).
    std::uint32_t presentation_cap() const;
    // The output size in pixels: the desktop mode for borderless fullscreen,
    // else the window's drawable size.
    void window_pixels(std::uint32_t& width, std::uint32_t& height, bool borderless) const;

    // State the rest of the program reads.
    const PcSettings& settings() const;
    bool settings_open() const;
    int front_end_screen() const;
    std::vector<PlatformController> controllers() const;
    bool focused() const;
    bool gameplay_suppressed() const;
    void clear_gameplay_suppressed();
    bool quit_requested() const;
    // Gameplay input reaches the game: the window has focus, or input
    // without focus is allowed.
    bool gameplay_input_allowed() const;
    // The host pause the window asks for: with pause_unfocused on, once the
    // first frame was shown, while the window has no focus.
    bool hold_wanted() const;
    const Presenter& presenter() const;
    SDL_Window* native_window() const;

    // Run-thread words (single aligned atomics).
    std::uint32_t requested_render_options() const;
    void set_simulation_cycles(std::uint64_t cycles);
    void set_game_status(std::uint32_t word);
    std::uint32_t game_status() const;
    void request_capture(const std::string& name);
    void set_data_folder(const std::string& text);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace qel
