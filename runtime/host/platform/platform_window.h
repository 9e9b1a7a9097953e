// The platform's window and its display: opening the window (shown at the
// program's first pump, at the first game frame, or at once), its place on
// the display's usable area with the window manager's frame, the window
// modes (windowed at a fitted size, borderless, exclusive fullscreen with its
// fallback to borderless), the display's refresh rate, and the window's
// focus with its title. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "runtime/host/window/sdl_shim.h"
#include "runtime/host/window/window_map_watch.h"
#include "runtime/host/window/window_placement.h"

struct SDL_Window;

namespace qel {

struct PcSettings;

// Throws std::runtime_error("what: SDL's error") when `ok` is false.
void check_sdl(bool ok, const char* what);

class PlatformWindow {
public:
    struct Setup {
        // The size came from --width/--height (see window_placement.h).
        bool window_size_given = false;
        // Ends the process during SDL's unbounded map wait (see window_map_watch.h).
        WindowMapWatch::EndProcess end_process = nullptr;
        // The window is made for Vulkan first (a GPU presenter may draw in it).
        bool vulkan = false;
    };
    // What an event of this window asks of the others: the presenter's new
    // size or display, and a focus loss for the controls.
    struct Change {
        bool resized = false;
        int width = 0;
        int height = 0;
        bool display_changed = false;
        bool focus_lost = false;
    };

    // `in_force`: the settings in force, read at every call (the window mode
    // applied last among them).
    PlatformWindow(const PcSettings& in_force, Setup setup);
    ~PlatformWindow();
    PlatformWindow(const PlatformWindow&) = delete;
    PlatformWindow& operator=(const PlatformWindow&) = delete;

    // Opens the window: a windowed start is shown at the first pump, a hidden
    // one at the first game frame, any other at once; a mode other than
    // windowed is applied. Throws on SDL failures.
    void open(bool start_hidden);
    SDL_Window* window() const { return window_; }
    std::uint32_t id() const { return id_; }

    // The pump's first step, and before each presentation: a windowed start's
    // window is shown when the program first takes its events.
    void show_if_due();
    // A game frame was presented: a window hidden until then is shown.
    void first_frame_presented();
    bool waiting_for_first_frame() const { return waiting_for_first_frame_; }
    // Takes the window off the screen at the close, without waiting for it.
    void hide();
    void set_title(const std::string& text);
    void request_focus();

    // Window size and mode of `s` (the settings in force are the ones left);
    // throws "label: SDL error".
    void apply_mode(const PcSettings& s);
    // The output size in pixels: the desktop mode for borderless fullscreen,
    // else the window's drawable size.
    void pixels(std::uint32_t& w, std::uint32_t& h, bool borderless) const;
    // The refresh rate the frames-per-second cap follows (0: unknown).
    std::uint32_t refresh_hz_for_cap() const;
    // The desktop mode's refresh rate of the window's display (0: unknown).
    double desktop_refresh_hz() const;

    // The window notices of one event: size and display changes, focus with
    // its title. Consumes nothing.
    Change event(const sdl::Event& e);

    bool focused() const { return focused_; }
    bool input_without_focus() const { return input_without_focus_; }
    void set_input_without_focus(bool on);

    // False when the window cannot be seen by anyone (SDL's offscreen or
    // dummy video driver, as on a machine without a display).
    static bool drivers_show_windows();
    // The height of the primary display (0: no display, or unknown).
    static int primary_display_height();

private:
    void open_hidden(bool start_hidden, bool show);
    // Shows the window with the map watch beside the wait for its map; the
    // wait ends too at the window's loss, a close request or an end signal
    // (false then: the window is left to the event pass, which ends the run).
    bool show_watched();
    void keep_frame_on_screen();
    void size_windowed(int width, int height);
    void enter_borderless();
    void read_display_refresh();

    const PcSettings& settings_;
    Setup setup_;
    SDL_Window* window_ = nullptr;
    std::uint32_t id_ = 0;
    bool waiting_for_first_frame_ = false;
    // A windowed start's window is shown when the program first takes its
    // events: from then on the main thread answers them every frame (a key
    // pressed at the first sight of the window waits for no start-up work).
    bool show_at_first_pump_ = false;
    // Where a windowed start placed the window, kept to take the window
    // manager's frame into account once the window is shown.
    ScreenRect usable_area_;
    WindowPlacement placement_;
    // The frame's decoration was not known yet when the window was shown:
    // the fit is tried again as the window manager's events come.
    bool frame_fit_pending_ = false;
    // The size that fit is for: the start's (which keeps a size given on
    // the command line), or the one picked in the menu; the start places
    // the window, a size picked later moves it only when its frame would
    // leave the usable area.
    int fit_width_ = 0, fit_height_ = 0;
    bool fit_size_given_ = false;
    bool fit_places_ = true;
    // The windowed window's last place for each size of the settings it
    // showed (apply_mode returns it there).
    std::map<std::pair<int, int>, ScreenRect> windowed_places_;
    // The refresh rate of the window's display in whole hertz (0: unknown),
    // read when the window opens, moves to another display or changes mode.
    std::uint32_t display_refresh_hz_ = 0;
    bool focused_ = true;
    bool input_without_focus_ = false;
    bool focus_hint_settled_ = false;
};

}  // namespace qel
