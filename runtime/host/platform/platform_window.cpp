// The platform's window and its display.
#include "runtime/host/platform/platform_window.h"

#include <SDL.h>

#include <cmath>
#include <iostream>
#include <memory>
#include <stdexcept>

#include "runtime/host/platform.h"
#include "runtime/host/window/window_icon.h"
#include "runtime/host/window/x_display_faults.h"
#include "runtime/settings/pc_settings.h"

namespace qel {
namespace {

// How long a windowed start waits for the window manager to tell the frame
// it will put around the window, before the window is shown: a manager that
// answers lets the window open at a size that fits with its frame.
constexpr int kFrameExtentsWaitMs = 250;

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

}  // namespace

void check_sdl(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string(what) + ": " + SDL_GetError());
}

// False for SDL's offscreen and dummy video drivers (a machine without a
// display, headless runs): nobody can see their windows.
bool PlatformWindow::drivers_show_windows() {
    const char* d = SDL_GetCurrentVideoDriver();
    return d != nullptr && std::string(d) != "offscreen" && std::string(d) != "dummy";
}

int PlatformWindow::primary_display_height() {
    SDL_Rect bounds{};
    if (!drivers_show_windows() || !sdl::get_display_bounds(0, bounds)) return 0;
    return bounds.h > 0 ? bounds.h : 0;
}

PlatformWindow::PlatformWindow(const PcSettings& in_force, Setup setup) : settings_(in_force), setup_(setup) {}

PlatformWindow::~PlatformWindow() {
    // SDL's release of a window waits for its unmap, which a window gone (or
    // a connection lost) never sends: the process ends next, and what SDL
    // holds of the display goes with it.
    if (window_loss() != WindowLoss::none) return;
    if (window_ != nullptr) {
        sdl::untrack_window(window_);
        SDL_DestroyWindow(window_);
    }
}

void PlatformWindow::open(bool start_hidden) {
    show_at_first_pump_ = !start_hidden && settings_.window_mode == "windowed";
    open_hidden(start_hidden, !show_at_first_pump_);
    read_display_refresh();
    id_ = SDL_GetWindowID(window_);
    sdl::track_window(window_);
    waiting_for_first_frame_ = start_hidden;
    set_window_icon(window_);  // an icon SDL cannot take leaves the default

    if (start_hidden) {
        focused_ = true;
        focus_hint_settled_ = false;
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    } else {
        const bool has_focus = (SDL_GetWindowFlags(window_) & SDL_WINDOW_INPUT_FOCUS) != 0;
        focused_ = focus_hint_settled_ = has_focus;
        if (!has_focus) SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    }
    if (settings_.window_mode != "windowed") apply_mode(settings_);
}

void PlatformWindow::open_hidden(bool start_hidden, bool show) {
    const int W = settings_.width, H = settings_.height;
    std::uint32_t flags = SDL_WINDOW_RESIZABLE | sdl::kWindowHighPixelDensity;
    // A shown window is made hidden first, so that its frame can be asked
    // of the window manager and the window opens at a size that fits with it.
    flags |= SDL_WINDOW_HIDDEN;
    // A windowed start opens inside the usable area of the first display,
    // where SDL's own centring would put a window larger than the screen
    // above and left of it, title bar and all. Other modes take the screen
    // when the window mode is applied; a window nobody sees (the offscreen
    // and dummy drivers of headless runs) keeps the size asked for.
    placement_ = WindowPlacement{};
    placement_.window = {0, 0, W, H};
    SDL_Rect bounds{};
    const bool placed = drivers_show_windows() && settings_.window_mode == "windowed" &&
                        sdl::get_display_usable_bounds(0, bounds);
    fit_width_ = W;
    fit_height_ = H;
    fit_size_given_ = setup_.window_size_given;
    fit_places_ = true;
    if (placed) {
        usable_area_ = {bounds.x, bounds.y, bounds.w, bounds.h};
        placement_ = place_window(W, H, setup_.window_size_given, usable_area_);
    }
    const ScreenRect& r = placement_.window;
    auto create = [&](std::uint32_t f) {
        return placement_.on_display ? sdl::create_window_at(Platform::kWindowTitle, r.x, r.y, r.w, r.h, f)
                                     : sdl::create_window(Platform::kWindowTitle, r.w, r.h, f);
    };
    // A GPU presenter needs a Vulkan window; where SDL cannot make one the
    // window is made without, and the SDL renderer presents.
    window_ = setup_.vulkan ? create(flags | SDL_WINDOW_VULKAN) : nullptr;
    if (window_ == nullptr) window_ = create(flags);
    if (window_ == nullptr) throw std::runtime_error(SDL_GetError());
    // From here on the window's X faults are the program's: the waits for
    // the manager's frame and for the map below meet them too.
    sdl::own_window_faults(window_);
    FrameBorders b;
    if (placed && !start_hidden &&
        sdl::ask_frame_extents(window_, kFrameExtentsWaitMs, &b.top, &b.left, &b.bottom, &b.right)) {
        const WindowPlacement framed = place_window(W, H, setup_.window_size_given, usable_area_, b);
        sdl::set_window_size(window_, framed.window.w, framed.window.h);
        sdl::set_window_position(window_, framed.window.x, framed.window.y);
        placement_ = framed;
    }
    if (placed) {
        const std::string note = placement_note(W, H, usable_area_, placement_, true, b);
        if (!note.empty()) std::cout << note << std::endl;
    }
    if (start_hidden || !show) return;
    // A shown window is mapped before SDL hands it over.
    show_watched();
}

bool PlatformWindow::show_watched() {
    const std::unique_ptr<WindowMapWatch> watch = x11_map_watch(setup_.end_process);
    const MapWaitEnd end = sdl::show_window_unless(window_, [&] { return watch != nullptr && watch->end_signal_came(); });
    if (end == MapWaitEnd::mapped) return true;
    std::cerr << "Window: " << map_wait_end_words(end) << "; the run goes on to its end" << std::endl;
    return false;
}

void PlatformWindow::show_if_due() {
    if (!show_at_first_pump_ || window_loss() != WindowLoss::none) return;
    show_at_first_pump_ = false;
    if (show_watched()) keep_frame_on_screen();
}

void PlatformWindow::first_frame_presented() {
    if (!waiting_for_first_frame_ || window_loss() != WindowLoss::none) return;
    // Shown or not, the window is not asked for again: a wait ended
    // without the map ends the run.
    waiting_for_first_frame_ = false;
    if (show_watched() && settings_.window_mode == "windowed") keep_frame_on_screen();
}

void PlatformWindow::hide() {
    show_at_first_pump_ = false;
    // SDL's hide waits for the window's unmap, which a window gone never sends.
    if (window_loss() != WindowLoss::none) return;
    sdl::withdraw_window(window_);
}

void PlatformWindow::set_title(const std::string& text) {
    if (window_loss() != WindowLoss::none) return;  // no window to name
    check_sdl(sdl::set_window_title(window_, text.c_str()), "window title");
}

void PlatformWindow::request_focus() {
    // (On Windows the foreground window is also taken over; X11 window
    // managers decide that themselves.)
    SDL_SetHint(SDL_HINT_FORCE_RAISEWINDOW, "1");
    sdl::raise_window(window_);
}

void PlatformWindow::set_input_without_focus(bool on) {
    input_without_focus_ = on;
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, on || !focus_hint_settled_ ? "1" : "0");
}

void PlatformWindow::keep_frame_on_screen() {
    // The decoration is known once a window manager has framed the shown
    // window; the frame then has to fit the usable area too.
    if (!placement_.on_display) return;
    FrameBorders b;
    // A window manager tells the frame's size some time after it framed the
    // window: until then the check waits for its next event.
    frame_fit_pending_ = true;
    if (!sdl::get_window_borders_size(window_, &b.top, &b.left, &b.bottom, &b.right)) return;
    if (b.top <= 0 && b.left <= 0 && b.bottom <= 0 && b.right <= 0) return;
    frame_fit_pending_ = false;
    const WindowPlacement framed = place_window(fit_width_, fit_height_, fit_size_given_, usable_area_, b);
    const ScreenRect& r = framed.window;
    if (r.w != placement_.window.w || r.h != placement_.window.h) sdl::set_window_size(window_, r.w, r.h);
    int x = 0, y = 0;
    sdl::get_window_position(window_, &x, &y);
    const bool inside = x - b.left >= usable_area_.x && y - b.top >= usable_area_.y &&
                        x + r.w + b.right <= usable_area_.x + usable_area_.w &&
                        y + r.h + b.bottom <= usable_area_.y + usable_area_.h;
    if (fit_places_ || !inside) sdl::set_window_position(window_, r.x, r.y);
    if (framed.fitted && !placement_.fitted)
        std::cout << placement_note(fit_width_, fit_height_, usable_area_, framed, fit_places_, b) << std::endl;
    placement_ = framed;
}

// A windowed size picked in the menu goes inside the usable area of the
// window's display, frame included, as a windowed start does; the settings
// keep the size asked for. A window that would run off that area is moved
// back onto it.
void PlatformWindow::size_windowed(int width, int height) {
    SDL_Rect bounds{};
    if (!drivers_show_windows() || !sdl::get_display_usable_bounds(sdl::display_for_window(window_), bounds)) {
        check_sdl(sdl::set_window_size(window_, width, height), "window size");
        return;
    }
    usable_area_ = {bounds.x, bounds.y, bounds.w, bounds.h};
    FrameBorders b;
    if (!sdl::get_window_borders_size(window_, &b.top, &b.left, &b.bottom, &b.right)) b = FrameBorders{};
    // Right after a fullscreen mode SDL still reports no frame: the window
    // manager frames the window again some time later, and the fit is made
    // again then, with the frame it put around it.
    fit_width_ = width;
    fit_height_ = height;
    fit_size_given_ = false;
    fit_places_ = false;
    frame_fit_pending_ = b.top <= 0 && b.left <= 0 && b.bottom <= 0 && b.right <= 0;
    const WindowPlacement fit = place_window(width, height, false, usable_area_, b);
    const ScreenRect& r = fit.window;
    check_sdl(sdl::set_window_size(window_, r.w, r.h), "window size");
    int x = 0, y = 0;
    sdl::get_window_position(window_, &x, &y);
    const bool inside = x - b.left >= usable_area_.x && y - b.top >= usable_area_.y &&
                        x + r.w + b.right <= usable_area_.x + usable_area_.w &&
                        y + r.h + b.bottom <= usable_area_.y + usable_area_.h;
    if (!inside) check_sdl(sdl::set_window_position(window_, r.x, r.y), "window position");
    if (fit.fitted) std::cout << placement_note(width, height, usable_area_, fit, false, b) << std::endl;
    placement_ = fit;
}

void PlatformWindow::enter_borderless() {
    check_sdl(sdl::set_window_fullscreen(window_, true), "borderless fullscreen");
    sdl::sync_window(window_);
}

void PlatformWindow::apply_mode(const PcSettings& s) {
    const int W = s.width, H = s.height;
    const std::uint32_t R = s.fullscreen_refresh;
    // Where the window lies now, for the size it shows: a change back to
    // that size (a display trial reverted) returns it there, as it was
    // placed and fitted to the screen, not at the bare size asked for.
    // A rollback of a failed change (the settings shown are the target)
    // keeps the place noted when that change began.
    const bool rollback = settings_.width == W && settings_.height == H && settings_.window_mode == s.window_mode;
    const bool windowed_now = settings_.window_mode == "windowed" && !sdl::window_is_fullscreen(window_);
    if (windowed_now && !rollback) {
        ScreenRect now;
        sdl::get_window_position(window_, &now.x, &now.y);
        sdl::get_window_size(window_, &now.w, &now.h);
        if (now.w > 0 && now.h > 0) windowed_places_[{settings_.width, settings_.height}] = now;
    }
    if (sdl::window_is_fullscreen(window_)) check_sdl(sdl::set_window_fullscreen(window_, false), "leave fullscreen");
    check_sdl(sdl::set_window_fullscreen_mode(window_, nullptr), "clear fullscreen mode");
    const auto place = windowed_places_.find({W, H});
    if (s.window_mode == "windowed" && place != windowed_places_.end()) {
        const ScreenRect& r = place->second;
        check_sdl(sdl::set_window_size(window_, r.w, r.h), "window size");
        check_sdl(sdl::set_window_position(window_, r.x, r.y), "window position");
        return;
    }
    if (s.window_mode == "windowed") {
        size_windowed(W, H);
        return;
    }
    check_sdl(sdl::set_window_size(window_, W, H), "window size");
    if (s.window_mode == "borderless") {
        enter_borderless();
        return;
    }
    // Exclusive fullscreen: only the exact size, and the refresh within 1 Hz
    // when one is asked for; anything else falls back to borderless.
    std::string reason;
    sdl::DisplayMode mode;
    const int display = sdl::display_for_window(window_);
    if (!sdl::get_closest_fullscreen_display_mode(display, W, H, static_cast<float>(R), true, mode) || mode.w != W ||
        mode.h != H || (R != 0 && std::fabs(mode.refresh_rate - static_cast<float>(R)) > 1.0f)) {
        reason = "mode unavailable";
    } else if (!sdl::set_window_fullscreen_mode(window_, &mode) || !sdl::set_window_fullscreen(window_, true)) {
        reason = SDL_GetError();
    } else {
        return;
    }
    check_sdl(sdl::set_window_fullscreen(window_, false), "leave failed exclusive fullscreen");
    check_sdl(sdl::set_window_fullscreen_mode(window_, nullptr), "clear failed fullscreen mode");
    std::cout << "Exclusive fullscreen " << W << "x" << H;
    if (R != 0) std::cout << " at " << R << " Hz";
    std::cout << " unavailable (" << reason << "), using borderless fullscreen" << std::endl;
    enter_borderless();
}

void PlatformWindow::pixels(std::uint32_t& w, std::uint32_t& h, bool borderless) const {
    if (borderless || (sdl::window_is_fullscreen(window_) && sdl::window_fullscreen_mode(window_) == nullptr)) {
        sdl::DisplayMode desktop;
        if (sdl::get_desktop_display_mode(sdl::display_for_window(window_), desktop)) {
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
    sdl::get_window_size_in_pixels(window_, &pw, &ph);
    w = pw > 0 ? static_cast<std::uint32_t>(pw) : 0;
    h = ph > 0 ? static_cast<std::uint32_t>(ph) : 0;
}

std::uint32_t PlatformWindow::refresh_hz_for_cap() const { return offscreen_video_driver() ? 60 : display_refresh_hz_; }

double PlatformWindow::desktop_refresh_hz() const {
    sdl::DisplayMode mode;
    return sdl::get_desktop_display_mode(sdl::display_for_window(window_), mode) ? mode.refresh_rate : 0.0;
}

void PlatformWindow::read_display_refresh() {
    SDL_DisplayMode mode{};
    const int display = SDL_GetWindowDisplayIndex(window_);
    display_refresh_hz_ = display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0
                              ? static_cast<std::uint32_t>(mode.refresh_rate)
                              : 0;
}

PlatformWindow::Change PlatformWindow::event(const sdl::Event& e) {
    using T = sdl::EventType;
    Change change;
    if (frame_fit_pending_ && settings_.window_mode == "windowed" &&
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
        read_display_refresh();  // an exclusive mode has a rate of its own
        int w = 0, h = 0;
        sdl::get_window_size_in_pixels(window_, &w, &h);
        if (w > 0 && h > 0) {
            change.resized = true;
            change.width = w;
            change.height = h;
        }
        break;
    }
    case T::window_display_changed:
        read_display_refresh();
        change.display_changed = true;
        break;
    case T::window_focus_lost:
    case T::window_focus_gained:
        focused_ = e.type == T::window_focus_gained;
        change.focus_lost = !focused_;
        if (!focus_hint_settled_) {
            focus_hint_settled_ = true;
            SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, input_without_focus_ ? "1" : "0");
        }
        check_sdl(sdl::set_window_title(window_, focused_ ? Platform::kFocusedTitle : Platform::kUnfocusedTitle),
                  "window title");
        break;
    default: break;
    }
    return change;
}

}  // namespace qel
