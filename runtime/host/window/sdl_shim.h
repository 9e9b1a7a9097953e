// SDL shim: the SDL3-shaped calls the window layer uses, over SDL2. Events
// arrive with SDL3's kinds (window events split out, fullscreen entry and
// exit derived from the window flags), fullscreen takes SDL3's model of a
// window-held exclusive mode (none = borderless), and display modes carry a
// pixel density. Main thread only, like SDL's video calls.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "runtime/host/window/x_window_map.h"

namespace qel::sdl {

// SDL3's event kinds, for the events this program tells apart.
enum class EventType {
    other,
    quit,
    window_shown,
    window_hidden,
    window_exposed,
    window_moved,
    window_resized,
    window_pixel_size_changed,
    window_minimized,
    window_maximized,
    window_restored,
    window_mouse_enter,
    window_mouse_leave,
    window_focus_gained,
    window_focus_lost,
    window_close_requested,
    window_display_changed,
    window_enter_fullscreen,
    window_leave_fullscreen,
    display_orientation,
    display_added,
    display_removed,
    render_targets_reset,
    render_device_reset,
    key_down,
    key_up,
    text_input,
    mouse_motion,
    mouse_button_down,
    mouse_button_up,
    mouse_wheel,
    gamepad_added,
    gamepad_removed,
    gamepad_button_down,
    gamepad_button_up,
    gamepad_axis_motion,
};

struct Event {
    EventType type = EventType::other;
    std::uint32_t window_id = 0;  // window, key and mouse events
    std::int32_t data1 = 0;       // window events: size or display index
    std::int32_t data2 = 0;
    SDL_Scancode scancode = SDL_SCANCODE_UNKNOWN;  // key events
    bool repeat = false;                           // key events
    std::int32_t which = 0;                        // gamepad instance id or display index
    std::int32_t axis_value = 0;                   // gamepad axis motion
    SDL_Event raw{};                               // the SDL2 event; zero for derived events
};

// SDL_PollEvent. Also reports SDL_EVENT_WINDOW_ENTER_FULLSCREEN and
// ..._LEAVE_FULLSCREEN for tracked windows whose fullscreen flag changed since
// the last look (SDL2 has no such events).
bool poll_event(Event& out);

// Windows whose fullscreen state and exclusive mode the shim keeps.
void track_window(SDL_Window* window);
void untrack_window(SDL_Window* window);

// The window's faults on X11 (destroyed by another client, its connection
// lost) are noted by x_display_faults.h instead of ending the process; the
// event pass notes its destruction. Nothing elsewhere.
void own_window_faults(SDL_Window* window);
// False once the window went away under the program (asked of the X server
// on X11, which notes the loss); true elsewhere.
bool window_still_there(SDL_Window* window);

// SDL_CreateWindow with SDL3's arguments (centred). SDL3's high pixel
// density flag is SDL2's SDL_WINDOW_ALLOW_HIGHDPI.
constexpr std::uint32_t kWindowHighPixelDensity = SDL_WINDOW_ALLOW_HIGHDPI;
SDL_Window* create_window(const char* title, int width, int height, std::uint32_t flags);
// The same at a given place (SDL3 takes it as creation properties).
SDL_Window* create_window_at(const char* title, int x, int y, int width, int height, std::uint32_t flags);
// SDL_GetDisplayBounds: the whole display in screen units.
bool get_display_bounds(int display, SDL_Rect& out);
// SDL_GetDisplayUsableBounds: the display less the panels a desktop keeps
// free (the whole display where the window system names none).
bool get_display_usable_bounds(int display, SDL_Rect& out);
// SDL_GetWindowBordersSize: the window manager's decoration; false where
// SDL cannot tell (no window manager, or not known yet).
bool get_window_borders_size(SDL_Window* window, int* top, int* left, int* bottom, int* right);
bool set_window_position(SDL_Window* window, int x, int y);
// The window's place and its size in screen units (SDL_GetWindowPosition, SDL_GetWindowSize).
bool get_window_position(SDL_Window* window, int* x, int* y);
bool get_window_size(SDL_Window* window, int* w, int* h);

struct DisplayMode {
    int display = 0;  // SDL2 display index
    int w = 0;
    int h = 0;
    float pixel_density = 1.0f;
    float refresh_rate = 0.0f;  // Hz, 0 = unspecified
};

int display_for_window(SDL_Window* window);
bool get_desktop_display_mode(int display, DisplayMode& out);
// SDL_GetClosestFullscreenDisplayMode: the display's mode nearest to w x h at
// `refresh` (0 = any). False when the display offers none of that size or
// larger.
bool get_closest_fullscreen_display_mode(int display, int w, int h, float refresh, bool include_high_density,
                                         DisplayMode& out);
// Test seam: answers get_closest_fullscreen_display_mode in place of SDL's own
// mode list while set; an empty function restores SDL's list.
using ClosestModeSource = std::function<bool(int display, int w, int h, float refresh, DisplayMode& out)>;
void set_closest_mode_source(ClosestModeSource source);

// SDL3 fullscreen: a window holds an exclusive mode or none (borderless
// desktop fullscreen); set_window_fullscreen enters or leaves it.
bool set_window_fullscreen_mode(SDL_Window* window, const DisplayMode* mode);
const DisplayMode* window_fullscreen_mode(SDL_Window* window);  // null: none
bool set_window_fullscreen(SDL_Window* window, bool fullscreen);
bool window_is_fullscreen(SDL_Window* window);
// SDL_SyncWindow: lets pending window changes reach SDL's state.
bool sync_window(SDL_Window* window);

bool get_window_size_in_pixels(SDL_Window* window, int* w, int* h);
bool set_window_size(SDL_Window* window, int w, int h);
bool set_window_title(SDL_Window* window, const char* title);
bool show_window(SDL_Window* window);
// Shows the window, on X11 through the program's own map wait
// (x_window_map.h), ended by the window's loss, a close request or
// `give_up` as well as by the map: SDL is told of the show only once the
// window is mapped, and otherwise takes it as hidden until a map the
// window manager makes later reaches it as an event.
MapWaitEnd show_window_unless(SDL_Window* window, const std::function<bool()>& give_up);
bool hide_window(SDL_Window* window);
// Takes the window off the screen without waiting for it to go: SDL2's hide
// on X11 waits for the unmap, which comes only once the window manager and
// the server have done it (seconds on a loaded machine, while the server
// takes a CPU device's images). Elsewhere the same as hide_window.
bool withdraw_window(SDL_Window* window);
// The frame a window manager will put around the (not yet shown) window,
// asked of it before the window is mapped: false where no manager says it is
// there, or none answers within `wait_ms` (polled every 5 ms).
bool ask_frame_extents(SDL_Window* window, int wait_ms, int* top, int* left, int* bottom, int* right);
bool raise_window(SDL_Window* window);
bool set_render_vsync(SDL_Renderer* renderer, int vsync);

// ---- Gamepads: SDL3's gamepad calls over SDL2's game controllers ----
// SDL3 names a gamepad by its joystick instance id; SDL2 opens and queries
// by device index, which the shim finds for the id. Buttons and axes use
// SDL3's numbers (0..25 and 0..5); SDL2 has no buttons 21..25 (misc2 ..
// misc6), which therefore never read as pressed.
using Gamepad = SDL_GameController;
constexpr int kGamepadButtonCount = 26;

// Positional button names (South is the bottom button on every controller):
// sets SDL_HINT_GAMECONTROLLER_USE_BUTTON_LABELS off. Call before the game
// controller subsystem starts, so the mappings it reads follow it.
void prepare_gamepads();
// SDL_GetGamepads: instance ids of the connected joysticks that are gamepads.
std::vector<std::uint32_t> gamepads();
// SDL_OpenGamepad: null (with SDL's error set) when the id is not connected.
Gamepad* open_gamepad(std::uint32_t instance_id);
void close_gamepad(Gamepad* gamepad);
std::uint32_t gamepad_instance_id(Gamepad* gamepad);
// SDL_GetGamepadGUIDForID formatted by SDL_GUIDToString (32 hexadecimal
// characters); empty when the id is not connected.
std::string gamepad_guid_for_id(std::uint32_t instance_id);
// Name, serial and path: empty when SDL has none.
std::string gamepad_name(Gamepad* gamepad);
std::string gamepad_serial(Gamepad* gamepad);
std::string gamepad_path(Gamepad* gamepad);
// SDL_GetGamepadType's SDL2 value (SDL_GameControllerType).
int gamepad_type(Gamepad* gamepad);
// SDL_GetGamepadButton: 1 pressed, 0 released or a button SDL2 lacks.
int gamepad_button(Gamepad* gamepad, int button);
// SDL_GetGamepadAxis: -32768..32767 (triggers 0..32767); 0 for an unknown axis.
int gamepad_axis(Gamepad* gamepad, int axis);

}  // namespace qel::sdl
