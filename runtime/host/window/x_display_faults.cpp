// The X connection faults' owner: Xlib's process-wide protocol and I/O error
// handlers and the connection's I/O exit handler, which note and return.
#include "runtime/host/window/x_display_faults.h"

#include <X11/Xlib.h>
#include <xcb/xcb.h>

#include <atomic>
#include <cstdio>
#include <string>

namespace qel {
namespace {

// process-wide: Xlib's error handlers are the process's and are handed no argument of ours: they note here
std::atomic<int> g_loss{static_cast<int>(WindowLoss::none)};
std::atomic<unsigned long> g_window{0};
// The display's name, for the look at whether it still takes a connection.
std::string& display_name() {
    // process-wide: Xlib's error handlers are the process's and are handed no argument of ours: they note here
    static std::string name;
    return name;
}
// process-wide: Xlib's error handlers are the process's and are handed no argument of ours: they note here
std::atomic<bool> g_installed{false};
// The connection the window was made on (SDL's).
// process-wide: Xlib's error handlers are the process's and are handed no argument of ours: they note here
std::atomic<Display*> g_display{nullptr};
// A request on the window failed: it may be gone, which the event pass
// asks the server (the handler may make no request of its own).
std::atomic<bool> g_suspected{false};

// The first loss stands: a window destroyed whose connection then fails
// was destroyed.
void note(WindowLoss loss) {
    int none = static_cast<int>(WindowLoss::none);
    g_loss.compare_exchange_strong(none, static_cast<int>(loss));
}

int on_protocol_error(Display* display, XErrorEvent* e) {
    const unsigned long window = g_window.load();
    const bool about_window = window != 0 && e->resourceid == window &&
                              (e->error_code == BadWindow || e->error_code == BadDrawable);
    if (about_window) {
        g_suspected.store(true);
        return 0;
    }
    // Once the window is gone, every request SDL still makes on it (and on
    // what hangs off it) fails the same way until the run has ended.
    if (window_loss() != WindowLoss::none) return 0;
    char text[160] = {};
    XGetErrorText(display, e->error_code, text, sizeof text);
    std::fprintf(stderr, "X server error: %s (request %d.%d, resource 0x%lx); going on\n", text,
                 static_cast<int>(e->request_code), static_cast<int>(e->minor_code), e->resourceid);
    return 0;
}

// Whether the display takes a new connection: the server still runs.
bool display_still_there() {
    int screen = 0;
    xcb_connection_t* c = xcb_connect(display_name().empty() ? nullptr : display_name().c_str(), &screen);
    const bool there = xcb_connection_has_error(c) == 0;
    xcb_disconnect(c);
    return there;
}

// SDL's own wait for the window's map (its show, when it finds the window
// unmapped) ends only at the map's notice, and on a dead connection it
// spins, each read returning at once with nothing: the notice is put in the
// connection's queue, so that a wait under way or about to begin ends at
// once. Nothing else reads the queue after the loss.
void release_map_waits(Display* display) {
    const unsigned long window = g_window.load();
    if (display == nullptr || display != g_display.load() || window == 0) return;
    XEvent e{};
    e.xmap.type = MapNotify;
    e.xmap.send_event = True;
    e.xmap.display = display;
    e.xmap.event = window;
    e.xmap.window = window;
    XPutBackEvent(display, &e);
}

int on_io_error(Display* display) {
    release_map_waits(display);
    if (window_loss() == WindowLoss::none) {
        const bool there = display_still_there();
        note(there ? WindowLoss::connection_closed : WindowLoss::display_gone);
        std::fprintf(stderr, "%s; ending the run as a close of the window\n",
                     there ? "The game window's connection to the X server was closed (by another program or the "
                             "server)"
                           : "The X display went away");
    }
    return 0;
}

// Xlib's default here ends the process; returning leaves the connection
// dead, each later call on it without effect.
void on_io_exit(Display*, void*) {}

}  // namespace

void own_x_faults(Display* display, unsigned long window) {
    g_window.store(window);
    if (display == nullptr) return;
    g_display.store(display);
    if (!g_installed.exchange(true)) {
        display_name() = DisplayString(display);
        XSetErrorHandler(on_protocol_error);
        XSetIOErrorHandler(on_io_error);
    }
    XSetIOErrorExitHandler(display, on_io_exit, nullptr);
}

WindowLoss window_loss() { return static_cast<WindowLoss>(g_loss.load()); }

void note_window_destroyed(unsigned long window) {
    if (window == 0 || window != g_window.load() || window_loss() != WindowLoss::none) return;
    std::fprintf(stderr, "The game window was destroyed by another program; ending the run as a close of the "
                         "window\n");
    note(WindowLoss::destroyed);
}

const char* window_loss_words(WindowLoss loss) {
    switch (loss) {
    case WindowLoss::none: return "";
    case WindowLoss::destroyed: return "host window destroyed by another program";
    case WindowLoss::connection_closed: return "host window's connection to the X server was closed";
    case WindowLoss::display_gone: return "the X display went away";
    }
    return "";
}

bool take_suspected_loss() { return g_suspected.exchange(false); }

unsigned long faults_window() { return g_window.load(); }

void forget_window_loss() {
    g_loss.store(static_cast<int>(WindowLoss::none));
    g_suspected.store(false);
}

}  // namespace qel
