// The program's window as another client of the private X server sees it,
// for the whole-run tests: the shown top-level window whose title starts
// with the game's name, its place on the screen, its pixels, key presses as
// a keyboard sends them and the close request a window manager sends.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/host/window_manager.h"
#include "tests/host/xvfb_server.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace qel::test {

struct WindowGeometry {
    int x = 0, y = 0, w = 0, h = 0;
};

// A window's client area as one read saw it: its size and its pixels as
// 0xRRGGBB, row by row. A window that could not be read gives no pixels and
// a size of 0 x 0, so the size always matches the pixels.
struct WindowPicture {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;

    bool empty() const { return pixels.empty(); }
    std::uint32_t at(int x, int y) const { return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
};

class ProgramWindowView {
public:
    ProgramWindowView() : display_(XOpenDisplay(XvfbServer::display_name().c_str())) {
        // A window the program makes and drops again (SDL's helpers) may go
        // between the listing and the look at it; that is no failure.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    ~ProgramWindowView() {
        if (display_ != nullptr) XCloseDisplay(display_);
    }
    ProgramWindowView(const ProgramWindowView&) = delete;
    ProgramWindowView& operator=(const ProgramWindowView&) = delete;

    bool open() const { return display_ != nullptr; }

    // The program's window, of `width` x `height` when they are given: a
    // top-level window, or one a window manager put in a frame of its own.
    std::optional<Window> program_window(int width = 0, int height = 0) {
        XSync(display_, 0);
        return find_program_window(DefaultRootWindow(display_), width, height, 3);
    }

    // Whether a window manager put the window in a frame of its own.
    bool framed(Window w) {
        Window root_back = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display_, w, &root_back, &parent, &children, &count)) return false;
        if (children != nullptr) XFree(children);
        return parent != 0 && parent != DefaultRootWindow(display_);
    }

    // The window's place on the screen and its client area's size.
    WindowGeometry geometry(Window w) {
        XWindowAttributes a{};
        XGetWindowAttributes(display_, w, &a);
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(display_, w, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
        return {x, y, a.width, a.height};
    }

    // The pixel at (x, y) of the window's client area as 0xRRGGBB.
    std::optional<std::uint32_t> pixel(Window w, int x, int y) {
        XImage* image = XGetImage(display_, w, x, y, 1, 1, AllPlanes, ZPixmap);
        if (image == nullptr) return std::nullopt;
        const unsigned long p = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        return std::uint32_t(p & 0xFFFFFFu);
    }

    // The whole client area with its size (empty when the window cannot be
    // read).
    WindowPicture picture(Window w) {
        const WindowGeometry g = geometry(w);
        WindowPicture out;
        if (g.w <= 0 || g.h <= 0) return out;
        XImage* image = XGetImage(display_, w, 0, 0, unsigned(g.w), unsigned(g.h), AllPlanes, ZPixmap);
        if (image == nullptr) return out;
        out.width = g.w;
        out.height = g.h;
        out.pixels.reserve(std::size_t(g.w) * std::size_t(g.h));
        for (int y = 0; y < g.h; ++y)
            for (int x = 0; x < g.w; ++x) out.pixels.push_back(std::uint32_t(XGetPixel(image, x, y) & 0xFFFFFFu));
        XDestroyImage(image);
        return out;
    }

    // Presses and lets go of `key` with `modifier` (0: none) held, with the
    // window holding the keyboard focus. The modifier is held across a few
    // of the program's frames, as a hand holds it: the interface reads the
    // modifiers once a frame.
    void press(Window w, KeySym key, KeySym modifier = 0) {
        XSetInputFocus(display_, w, RevertToParent, CurrentTime);
        XFlush(display_);
        const unsigned state = modifier == XK_Control_L ? ControlMask : 0;
        const auto hold = [] { std::this_thread::sleep_for(std::chrono::milliseconds(150)); };
        if (modifier != 0) {
            send_key(w, modifier, true, 0);
            hold();
        }
        send_key(w, key, true, state);
        hold();
        send_key(w, key, false, state);
        if (modifier != 0) {
            hold();
            send_key(w, modifier, false, state);
        }
    }

    // A quick tap of `key`: pressed and let go at once, so that the
    // interface sees it down for one frame only however slow its frames are
    // (a key held across a slow frame repeats).
    void tap(Window w, KeySym key) {
        XSetInputFocus(display_, w, RevertToParent, CurrentTime);
        XFlush(display_);
        send_key(w, key, true, 0);
        send_key(w, key, false, 0);
    }

    // `key` pressed (down) or let go, with the window holding the keyboard
    // focus: a key held for as long as a test wants.
    void key(Window w, KeySym key, bool down) {
        XSetInputFocus(display_, w, RevertToParent, CurrentTime);
        XFlush(display_);
        send_key(w, key, down, 0);
    }

    // The mouse moved to (x, y) of the window, its left button pressed
    // there and let go, as a hand clicks.
    void click(Window w, int x, int y) {
        XEvent m{};
        m.xmotion.type = MotionNotify;
        m.xmotion.display = display_;
        m.xmotion.window = w;
        m.xmotion.root = DefaultRootWindow(display_);
        m.xmotion.time = next_key_time();
        m.xmotion.x = x;
        m.xmotion.y = y;
        m.xmotion.same_screen = 1;
        XSendEvent(display_, w, 1, PointerMotionMask, &m);
        for (const bool down : {true, false}) {
            XEvent b{};
            b.xbutton.type = down ? ButtonPress : ButtonRelease;
            b.xbutton.display = display_;
            b.xbutton.window = w;
            b.xbutton.root = DefaultRootWindow(display_);
            b.xbutton.time = next_key_time();
            b.xbutton.x = x;
            b.xbutton.y = y;
            b.xbutton.button = Button1;
            b.xbutton.state = down ? 0 : Button1Mask;
            b.xbutton.same_screen = 1;
            XSendEvent(display_, w, 1, down ? ButtonPressMask : ButtonReleaseMask, &b);
        }
        XFlush(display_);
    }

    // What a window manager sends when the user closes the window.
    void ask_to_close(Window w) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", 0);
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", 0));
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(display_, w, 0, NoEventMask, &e);
        XFlush(display_);
    }

    // The close a user asks of the window manager (its close button): the
    // manager sends the window its close request, pinging it first where it
    // does. Without a manager, the request a manager would send.
    void ask_manager_to_close(Window w) {
        if (!XvfbServer::running()) return;
        const bool manager = WindowManager::supporting_window(display_) != 0;
        if (!manager) {
            ask_to_close(w);
            return;
        }
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = XInternAtom(display_, "_NET_CLOSE_WINDOW", 0);
        e.xclient.format = 32;
        e.xclient.data.l[0] = CurrentTime;
        e.xclient.data.l[1] = 2;  // from a pager or a task bar: the user's own request
        XSendEvent(display_, DefaultRootWindow(display_), 0, SubstructureNotifyMask | SubstructureRedirectMask, &e);
        XFlush(display_);
    }

    // What a desktop tool does to the window (`xdotool windowclose`): it is
    // destroyed under the program, by another client.
    void destroy(Window w) {
        XDestroyWindow(display_, w);
        XSync(display_, 0);
    }

    // What `xkill` does: the server closes the connection of the client
    // that made the window (its resources, the window among them, go).
    void kill_client(Window w) {
        XKillClient(display_, w);
        XSync(display_, 0);
    }

    // What a desktop changes while the program reads nothing (a window
    // manager naming the active window on the root, a panel marking the
    // window): `count` properties of the root and one of the window, each
    // under a name no client used before, so that the program knows none of
    // the names yet. The server has sent the program their notices when
    // this returns.
    void change_desktop_properties(Window w, int count) {
        static int changes = 0;
        ++changes;
        const std::string stem = "_QEL_TEST_DESKTOP_NOTE_" + std::to_string(::getpid()) + "_" + std::to_string(changes);
        std::vector<std::string> names;
        for (int i = 0; i < count; ++i) names.push_back(stem + "_ROOT_" + std::to_string(i));
        names.push_back(stem + "_WINDOW");
        std::vector<char*> name_of;
        for (std::string& name : names) name_of.push_back(name.data());
        std::vector<Atom> atoms(names.size());
        XInternAtoms(display_, name_of.data(), static_cast<int>(names.size()), 0, atoms.data());
        const long value = changes;
        for (std::size_t i = 0; i < atoms.size(); ++i)
            XChangeProperty(display_, i + 1 < atoms.size() ? DefaultRootWindow(display_) : w, atoms[i], XA_CARDINAL,
                            32, PropModeReplace, reinterpret_cast<const unsigned char*>(&value), 1);
        XSync(display_, 0);
    }

private:
    std::optional<Window> find_program_window(Window parent, int width, int height, int depth) {
        Window root_back = 0, up = 0;
        Window* children = nullptr;
        unsigned count = 0;
        std::optional<Window> found;
        if (!XQueryTree(display_, parent, &root_back, &up, &children, &count)) return found;
        for (unsigned i = 0; i < count && !found; ++i) {
            XWindowAttributes a{};
            if (!XGetWindowAttributes(display_, children[i], &a) || a.map_state != IsViewable) continue;
            char* name = nullptr;
            if (XFetchName(display_, children[i], &name) && name != nullptr) {
                const bool ours = std::string(name).rfind("Tolvane Ashkeep", 0) == 0;
                XFree(name);
                if (ours) {
                    if (width <= 0 || (a.width == width && a.height == height)) found = children[i];
                    continue;
                }
            }
            if (depth > 1) found = find_program_window(children[i], width, height, depth - 1);
        }
        if (children != nullptr) XFree(children);
        return found;
    }

    void send_key(Window w, KeySym key, bool down, unsigned state) {
        XEvent e{};
        e.xkey.type = down ? KeyPress : KeyRelease;
        e.xkey.display = display_;
        e.xkey.window = w;
        e.xkey.root = DefaultRootWindow(display_);
        e.xkey.time = next_key_time();
        e.xkey.x = e.xkey.y = 1;
        e.xkey.same_screen = 1;
        e.xkey.state = state;
        e.xkey.keycode = XKeysymToKeycode(display_, key);
        XSendEvent(display_, w, 1, down ? KeyPressMask : KeyReleaseMask, &e);
        XFlush(display_);
    }

    // Key events carry times that rise by more than a key repeat's: SDL
    // takes a release followed by a press of the same key at (nearly) the
    // same time for the keyboard's auto-repeat, drops the release and
    // marks the press a repeat, so two taps of one key that reach the
    // program together would count as one.
    static Time next_key_time() {
        static std::atomic<Time> time{1000};
        return time.fetch_add(20);
    }

    Display* display_;
};

}  // namespace qel::test
