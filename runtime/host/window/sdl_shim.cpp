// SDL shim: SDL3's event kinds, display modes and fullscreen model over SDL2.
#include "runtime/host/window/sdl_shim.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <SDL_syswm.h>

#include "runtime/host/window/x_display_faults.h"
#include "runtime/host/window/x_window_map.h"

#include <cmath>
#include <deque>
#include <utility>
#include <vector>

namespace qel::sdl {
namespace {

struct Tracked {
    SDL_Window* window = nullptr;
    bool was_fullscreen = false;
    bool has_mode = false;
    DisplayMode mode;
};

std::vector<Tracked>& tracked() {
    // process-wide: SDL's windows and events are the process's, and the shim keeps what it adds to them
    static std::vector<Tracked> windows;
    return windows;
}

Tracked* find(SDL_Window* window) {
    for (Tracked& t : tracked())
        if (t.window == window) return &t;
    return nullptr;
}

std::deque<Event>& pending() {
    // process-wide: SDL's windows and events are the process's, and the shim keeps what it adds to them
    static std::deque<Event> events;
    return events;
}

ClosestModeSource& mode_source() {
    // process-wide: SDL's windows and events are the process's, and the shim keeps what it adds to them
    static ClosestModeSource source;
    return source;
}

DisplayMode from_sdl(int display, const SDL_DisplayMode& m) {
    DisplayMode out;
    out.display = display;
    out.w = m.w;
    out.h = m.h;
    out.refresh_rate = static_cast<float>(m.refresh_rate);
    out.pixel_density = 1.0f;
    return out;
}

EventType window_event_type(Uint8 kind) {
    switch (kind) {
    case SDL_WINDOWEVENT_SHOWN: return EventType::window_shown;
    case SDL_WINDOWEVENT_HIDDEN: return EventType::window_hidden;
    case SDL_WINDOWEVENT_EXPOSED: return EventType::window_exposed;
    case SDL_WINDOWEVENT_MOVED: return EventType::window_moved;
    case SDL_WINDOWEVENT_RESIZED: return EventType::window_resized;
    // SDL2 reports every size change here, the pixel size included.
    case SDL_WINDOWEVENT_SIZE_CHANGED: return EventType::window_pixel_size_changed;
    case SDL_WINDOWEVENT_MINIMIZED: return EventType::window_minimized;
    case SDL_WINDOWEVENT_MAXIMIZED: return EventType::window_maximized;
    case SDL_WINDOWEVENT_RESTORED: return EventType::window_restored;
    case SDL_WINDOWEVENT_ENTER: return EventType::window_mouse_enter;
    case SDL_WINDOWEVENT_LEAVE: return EventType::window_mouse_leave;
    case SDL_WINDOWEVENT_FOCUS_GAINED: return EventType::window_focus_gained;
    case SDL_WINDOWEVENT_FOCUS_LOST: return EventType::window_focus_lost;
    case SDL_WINDOWEVENT_CLOSE: return EventType::window_close_requested;
    case SDL_WINDOWEVENT_DISPLAY_CHANGED: return EventType::window_display_changed;
    default: return EventType::other;
    }
}

Event translate(const SDL_Event& e) {
    Event out;
    out.raw = e;
    switch (e.type) {
    case SDL_QUIT: out.type = EventType::quit; break;
    case SDL_WINDOWEVENT:
        out.type = window_event_type(e.window.event);
        out.window_id = e.window.windowID;
        out.data1 = e.window.data1;
        out.data2 = e.window.data2;
        break;
    case SDL_DISPLAYEVENT:
        out.which = static_cast<std::int32_t>(e.display.display);
        out.data1 = e.display.data1;
        out.type = e.display.event == SDL_DISPLAYEVENT_ORIENTATION    ? EventType::display_orientation
                   : e.display.event == SDL_DISPLAYEVENT_CONNECTED    ? EventType::display_added
                   : e.display.event == SDL_DISPLAYEVENT_DISCONNECTED ? EventType::display_removed
                                                                      : EventType::other;
        break;
    case SDL_RENDER_TARGETS_RESET: out.type = EventType::render_targets_reset; break;
    case SDL_RENDER_DEVICE_RESET: out.type = EventType::render_device_reset; break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        out.type = e.type == SDL_KEYDOWN ? EventType::key_down : EventType::key_up;
        out.window_id = e.key.windowID;
        out.scancode = e.key.keysym.scancode;
        out.repeat = e.key.repeat != 0;
        break;
    case SDL_TEXTINPUT:
        out.type = EventType::text_input;
        out.window_id = e.text.windowID;
        break;
    case SDL_MOUSEMOTION:
        out.type = EventType::mouse_motion;
        out.window_id = e.motion.windowID;
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        out.type = e.type == SDL_MOUSEBUTTONDOWN ? EventType::mouse_button_down : EventType::mouse_button_up;
        out.window_id = e.button.windowID;
        break;
    case SDL_MOUSEWHEEL:
        out.type = EventType::mouse_wheel;
        out.window_id = e.wheel.windowID;
        break;
    // SDL3 names gamepads by instance id in both the added and removed
    // events; SDL2's added event carries the device index.
    case SDL_CONTROLLERDEVICEADDED:
        out.type = EventType::gamepad_added;
        out.which = SDL_JoystickGetDeviceInstanceID(e.cdevice.which);
        break;
    case SDL_CONTROLLERDEVICEREMOVED:
        out.type = EventType::gamepad_removed;
        out.which = e.cdevice.which;
        break;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
        out.type = e.type == SDL_CONTROLLERBUTTONDOWN ? EventType::gamepad_button_down : EventType::gamepad_button_up;
        out.which = e.cbutton.which;
        break;
    case SDL_CONTROLLERAXISMOTION:
        out.type = EventType::gamepad_axis_motion;
        out.which = e.caxis.which;
        out.axis_value = e.caxis.value;
        break;
    default: break;
    }
    return out;
}

// Queues an entry or exit event for every tracked window whose fullscreen
// flag differs from the one last seen.
void derive_fullscreen_events() {
    for (Tracked& t : tracked()) {
        const bool now = window_is_fullscreen(t.window);
        if (now == t.was_fullscreen) continue;
        t.was_fullscreen = now;
        Event e;
        e.type = now ? EventType::window_enter_fullscreen : EventType::window_leave_fullscreen;
        e.window_id = SDL_GetWindowID(t.window);
        pending().push_back(e);
    }
}

// The window whose faults are owned (see own_window_faults).
SDL_Window*& faults_sdl_window() {
    // process-wide: Xlib's error handlers are the process's and are handed no argument of ours: they note here
    static SDL_Window* window = nullptr;
    return window;
}

// Names the X window SDL has now for the owned window: SDL makes a window
// anew for some renderers, destroying the one it had.
void follow_fault_window() {
    SDL_Window* window = faults_sdl_window();
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window == nullptr || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    if (info.info.x11.window != faults_window()) own_x_faults(info.info.x11.display, info.info.x11.window);
}

// The window system's own events, asked for only to see a window destroyed
// by another client (SDL2 drops that notice): taken here, never passed on.
bool take_window_system_event(const SDL_Event& e) {
    if (e.type != SDL_SYSWMEVENT) return false;
    const SDL_SysWMmsg* m = e.syswm.msg;
    if (m != nullptr && m->subsystem == SDL_SYSWM_X11 && m->msg.x11.event.type == DestroyNotify) {
        follow_fault_window();
        note_window_destroyed(m->msg.x11.event.xdestroywindow.window);
    }
    return true;
}

// SDL2 asks the server the name of every property of the root window that
// changes (only to see a colour profile change, which the program does not
// follow) and reads the name it gets without a check: a change whose notice
// is still unread when the connection is killed ends the process there, the
// name never coming. SDL's connection no longer hears of the root's
// property changes; the rest of what it asked of the root stays.
void stop_root_property_notices(Display* d) {
    const ::Window root = DefaultRootWindow(d);
    XWindowAttributes a{};
    if (XGetWindowAttributes(d, root, &a) == 0 || (a.your_event_mask & PropertyChangeMask) == 0) return;
    XSelectInput(d, root, a.your_event_mask & ~PropertyChangeMask);
    XSync(d, False);
}

}  // namespace

bool poll_event(Event& out) {
    // A window gone has no more events to give, and a connection lost takes
    // no more calls: SDL is not asked again.
    if (window_loss() != WindowLoss::none) return false;
    // A request on the window failed: the server says whether it is gone.
    if (take_suspected_loss()) window_still_there(faults_sdl_window());
    if (pending().empty()) {
        SDL_Event e;
        bool got = SDL_PollEvent(&e);
        while (got && take_window_system_event(e)) got = SDL_PollEvent(&e);
        if (got) {
            pending().push_back(translate(e));
            if (e.type == SDL_WINDOWEVENT) derive_fullscreen_events();
        } else {
            derive_fullscreen_events();
        }
    }
    if (pending().empty()) return false;
    out = pending().front();
    pending().pop_front();
    return true;
}

void track_window(SDL_Window* window) {
    if (window == nullptr || find(window) != nullptr) return;
    Tracked t;
    t.window = window;
    t.was_fullscreen = window_is_fullscreen(window);
    tracked().push_back(t);
}

void untrack_window(SDL_Window* window) {
    // The program's own close of the window is no loss.
    if (window != nullptr && window == faults_sdl_window()) {
        faults_sdl_window() = nullptr;
        own_x_faults(nullptr, 0);
    }
    auto& list = tracked();
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->window == window) {
            list.erase(it);
            break;
        }
    }
    // Derived events of a window that is gone would name a dead window id.
    const std::uint32_t id = window != nullptr ? SDL_GetWindowID(window) : 0;
    auto& queue = pending();
    for (auto it = queue.begin(); it != queue.end();) {
        if (it->raw.type == 0 && it->window_id == id) it = queue.erase(it);
        else ++it;
    }
}

void own_window_faults(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window == nullptr || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    faults_sdl_window() = window;
    own_x_faults(info.info.x11.display, info.info.x11.window);
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    stop_root_property_notices(info.info.x11.display);
}

bool window_still_there(SDL_Window* window) {
    if (window_loss() != WindowLoss::none) return false;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window == nullptr || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return true;
    // A connection that fails is noted by the fault handlers; a window the
    // server no longer knows, here.
    if (window == faults_sdl_window()) follow_fault_window();
    XWindowAttributes a{};
    const Status ok = XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &a);
    if (ok == 0 && window_loss() == WindowLoss::none) note_window_destroyed(info.info.x11.window);
    return ok != 0 && window_loss() == WindowLoss::none;
}

SDL_Window* create_window(const char* title, int width, int height, std::uint32_t flags) {
    return SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, flags);
}

SDL_Window* create_window_at(const char* title, int x, int y, int width, int height, std::uint32_t flags) {
    return SDL_CreateWindow(title, x, y, width, height, flags);
}

bool get_display_bounds(int display, SDL_Rect& out) { return SDL_GetDisplayBounds(display, &out) == 0; }

bool get_display_usable_bounds(int display, SDL_Rect& out) { return SDL_GetDisplayUsableBounds(display, &out) == 0; }

bool get_window_borders_size(SDL_Window* window, int* top, int* left, int* bottom, int* right) {
    return SDL_GetWindowBordersSize(window, top, left, bottom, right) == 0;
}

bool set_window_position(SDL_Window* window, int x, int y) {
    SDL_SetWindowPosition(window, x, y);
    return true;
}

bool get_window_position(SDL_Window* window, int* x, int* y) {
    SDL_GetWindowPosition(window, x, y);
    return true;
}

bool get_window_size(SDL_Window* window, int* w, int* h) {
    SDL_GetWindowSize(window, w, h);
    return true;
}

int display_for_window(SDL_Window* window) {
    const int index = SDL_GetWindowDisplayIndex(window);
    return index < 0 ? 0 : index;
}

bool get_desktop_display_mode(int display, DisplayMode& out) {
    SDL_DisplayMode m;
    if (SDL_GetDesktopDisplayMode(display, &m) != 0) return false;
    out = from_sdl(display, m);
    return true;
}

bool get_closest_fullscreen_display_mode(int display, int w, int h, float refresh, bool /*include_high_density*/,
                                         DisplayMode& out) {
    if (mode_source()) return mode_source()(display, w, h, refresh, out);
    SDL_DisplayMode want{};
    want.w = w;
    want.h = h;
    want.refresh_rate = static_cast<int>(std::lround(refresh));
    SDL_DisplayMode got;
    if (SDL_GetClosestDisplayMode(display, &want, &got) == nullptr) return false;
    out = from_sdl(display, got);
    return true;
}

void set_closest_mode_source(ClosestModeSource source) { mode_source() = std::move(source); }

bool set_window_fullscreen_mode(SDL_Window* window, const DisplayMode* mode) {
    track_window(window);
    Tracked* t = find(window);
    if (mode == nullptr) {
        t->has_mode = false;
        return true;
    }
    SDL_DisplayMode m{};
    m.w = mode->w;
    m.h = mode->h;
    m.refresh_rate = static_cast<int>(std::lround(mode->refresh_rate));
    if (SDL_SetWindowDisplayMode(window, &m) != 0) return false;
    t->has_mode = true;
    t->mode = *mode;
    return true;
}

const DisplayMode* window_fullscreen_mode(SDL_Window* window) {
    const Tracked* t = find(window);
    return t != nullptr && t->has_mode ? &t->mode : nullptr;
}

bool set_window_fullscreen(SDL_Window* window, bool fullscreen) {
    Uint32 flags = 0;
    if (fullscreen) flags = window_fullscreen_mode(window) != nullptr ? SDL_WINDOW_FULLSCREEN : SDL_WINDOW_FULLSCREEN_DESKTOP;
    return SDL_SetWindowFullscreen(window, flags) == 0;
}

bool window_is_fullscreen(SDL_Window* window) { return (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0; }

bool sync_window(SDL_Window* /*window*/) {
    // SDL2 applies window changes as it makes them; pumping takes in the
    // window system's answers.
    SDL_PumpEvents();
    return true;
}

bool get_window_size_in_pixels(SDL_Window* window, int* w, int* h) {
    SDL_GetWindowSizeInPixels(window, w, h);
    return true;
}

bool set_window_size(SDL_Window* window, int w, int h) {
    SDL_SetWindowSize(window, w, h);
    return true;
}

bool set_window_title(SDL_Window* window, const char* title) {
    SDL_SetWindowTitle(window, title);
    return true;
}

bool show_window(SDL_Window* window) {
    SDL_ShowWindow(window);
    return true;
}

MapWaitEnd show_window_unless(SDL_Window* window, const std::function<bool()>& give_up) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window == nullptr || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
        show_window(window);
        return MapWaitEnd::mapped;
    }
    if ((SDL_GetWindowFlags(window) & SDL_WINDOW_SHOWN) != 0) return MapWaitEnd::mapped;
    const MapWaitEnd end = map_window_and_wait(info.info.x11.display, info.info.x11.window, give_up);
    if (end == MapWaitEnd::mapped) show_window(window);
    return end;
}

bool hide_window(SDL_Window* window) {
    SDL_HideWindow(window);
    return true;
}

bool withdraw_window(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return hide_window(window);
    // The server unmaps the window at once; SDL, finding it unmapped, then
    // takes it as hidden without waiting for the unmap's event.
    Display* d = info.info.x11.display;
    XWithdrawWindow(d, info.info.x11.window, DefaultScreen(d));
    XSync(d, False);
    return hide_window(window);
}

bool ask_frame_extents(SDL_Window* window, int wait_ms, int* top, int* left, int* bottom, int* right) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    Display* d = info.info.x11.display;
    const ::Window w = info.info.x11.window;
    const ::Window root = DefaultRootWindow(d);
    // Only a manager that says it is there (and so may answer) is asked.
    const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", True);
    const Atom request = XInternAtom(d, "_NET_REQUEST_FRAME_EXTENTS", True);
    const Atom extents = XInternAtom(d, "_NET_FRAME_EXTENTS", False);
    if (check == None || request == None) return false;
    const auto property = [&](::Window on, Atom name, Atom type, long count, std::vector<long>& out) {
        Atom got = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        const bool ok = XGetWindowProperty(d, on, name, 0, count, False, type, &got, &format, &items, &after, &data) ==
                            Success &&
                        got == type && format == 32 && items == static_cast<unsigned long>(count);
        if (ok) out.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + count);
        if (data != nullptr) XFree(data);
        return ok;
    };
    std::vector<long> values;
    if (!property(root, check, XA_WINDOW, 1, values)) return false;
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = request;
    e.xclient.format = 32;
    XSendEvent(d, root, False, SubstructureNotifyMask | SubstructureRedirectMask, &e);
    XFlush(d);
    for (int waited = 0;; waited += 5) {
        if (property(w, extents, XA_CARDINAL, 4, values)) {
            *left = static_cast<int>(values[0]);
            *right = static_cast<int>(values[1]);
            *top = static_cast<int>(values[2]);
            *bottom = static_cast<int>(values[3]);
            return true;
        }
        if (waited >= wait_ms) return false;
        SDL_Delay(5);
    }
}

bool raise_window(SDL_Window* window) {
    SDL_RaiseWindow(window);
    return true;
}

bool set_render_vsync(SDL_Renderer* renderer, int vsync) { return SDL_RenderSetVSync(renderer, vsync) == 0; }

// ---- Gamepads ----

namespace {

// The device index of a connected joystick instance, or -1.
int device_index_of(std::uint32_t instance_id) {
    const int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i)
        if (static_cast<std::uint32_t>(SDL_JoystickGetDeviceInstanceID(i)) == instance_id) return i;
    return -1;
}

std::string text_or_empty(const char* text) { return text ? std::string(text) : std::string(); }

}  // namespace

void prepare_gamepads() { SDL_SetHint(SDL_HINT_GAMECONTROLLER_USE_BUTTON_LABELS, "0"); }

std::vector<std::uint32_t> gamepads() {
    std::vector<std::uint32_t> ids;
    const int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i) {
        if (!SDL_IsGameController(i)) continue;
        const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
        if (id >= 0) ids.push_back(static_cast<std::uint32_t>(id));
    }
    return ids;
}

Gamepad* open_gamepad(std::uint32_t instance_id) {
    const int index = device_index_of(instance_id);
    if (index < 0) {
        SDL_SetError("There is no gamepad with instance id %u", static_cast<unsigned>(instance_id));
        return nullptr;
    }
    return SDL_GameControllerOpen(index);
}

void close_gamepad(Gamepad* gamepad) {
    if (gamepad) SDL_GameControllerClose(gamepad);
}

std::uint32_t gamepad_instance_id(Gamepad* gamepad) {
    SDL_Joystick* joystick = gamepad ? SDL_GameControllerGetJoystick(gamepad) : nullptr;
    const SDL_JoystickID id = joystick ? SDL_JoystickInstanceID(joystick) : -1;
    return id < 0 ? 0 : static_cast<std::uint32_t>(id);
}

std::string gamepad_guid_for_id(std::uint32_t instance_id) {
    const int index = device_index_of(instance_id);
    if (index < 0) return {};
    char text[33] = {};
    SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(index), text, sizeof text);
    return text;
}

std::string gamepad_name(Gamepad* gamepad) { return gamepad ? text_or_empty(SDL_GameControllerName(gamepad)) : ""; }
std::string gamepad_serial(Gamepad* gamepad) {
    return gamepad ? text_or_empty(SDL_GameControllerGetSerial(gamepad)) : "";
}
std::string gamepad_path(Gamepad* gamepad) { return gamepad ? text_or_empty(SDL_GameControllerPath(gamepad)) : ""; }
int gamepad_type(Gamepad* gamepad) { return gamepad ? SDL_GameControllerGetType(gamepad) : SDL_CONTROLLER_TYPE_UNKNOWN; }

int gamepad_button(Gamepad* gamepad, int button) {
    // SDL3's buttons 0..20 are SDL2's in the same order (the paddles too).
    if (!gamepad || button < 0 || button >= SDL_CONTROLLER_BUTTON_MAX) return 0;
    return SDL_GameControllerGetButton(gamepad, static_cast<SDL_GameControllerButton>(button)) ? 1 : 0;
}

int gamepad_axis(Gamepad* gamepad, int axis) {
    if (!gamepad || axis < 0 || axis >= SDL_CONTROLLER_AXIS_MAX) return 0;
    return SDL_GameControllerGetAxis(gamepad, static_cast<SDL_GameControllerAxis>(axis));
}

}  // namespace qel::sdl
