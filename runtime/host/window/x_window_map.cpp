// The wait for the window's map: the map's notice is taken from the event
// queue as SDL's own wait takes it; the window's destruction and a close
// request are only seen there, left for the event pass.
#include "runtime/host/window/x_window_map.h"

#include <poll.h>

#include <X11/Xlib.h>

#include "runtime/host/window/x_display_faults.h"

namespace qel {
namespace {

// What the looks at the queue saw of the window besides its map.
struct Seen {
    ::Window window = 0;
    Atom protocols = None;
    Atom delete_window = None;
    bool destroyed = false;
    bool close = false;
};

// XCheckIfEvent's predicate: takes the map's notice; notes the rest. It
// makes no request (Xlib holds the display while it runs).
Bool map_notice(Display*, XEvent* e, XPointer arg) {
    Seen& s = *reinterpret_cast<Seen*>(arg);
    if (e->type == MapNotify && e->xmap.window == s.window) return True;
    if (e->type == DestroyNotify && e->xdestroywindow.window == s.window) s.destroyed = true;
    if (e->type == ClientMessage && e->xclient.window == s.window && e->xclient.message_type == s.protocols &&
        static_cast<Atom>(e->xclient.data.l[0]) == s.delete_window)
        s.close = true;
    return False;
}

bool lost() { return window_loss() != WindowLoss::none; }

}  // namespace

MapWaitEnd map_window_and_wait(Display* d, unsigned long window, const std::function<bool()>& give_up) {
    if (lost()) return MapWaitEnd::window_lost;
    Seen seen;
    seen.window = window;
    seen.protocols = XInternAtom(d, "WM_PROTOCOLS", False);
    seen.delete_window = XInternAtom(d, "WM_DELETE_WINDOW", False);
    XWindowAttributes a{};
    const Status known = XGetWindowAttributes(d, window, &a);
    if (lost()) return MapWaitEnd::window_lost;
    if (known == 0) {
        note_window_destroyed(window);
        return MapWaitEnd::window_lost;
    }
    if (a.map_state != IsUnmapped) return MapWaitEnd::mapped;
    XMapRaised(d, window);
    XFlush(d);
    for (;;) {
        XEvent e;
        // Reads what the connection has without blocking; a connection
        // found dead here is noted by the fault handlers.
        if (XCheckIfEvent(d, &e, map_notice, reinterpret_cast<XPointer>(&seen))) return MapWaitEnd::mapped;
        if (lost()) return MapWaitEnd::window_lost;
        if (seen.destroyed) {
            note_window_destroyed(window);
            return MapWaitEnd::window_lost;
        }
        if (seen.close) return MapWaitEnd::close_asked;
        if (give_up && give_up()) return MapWaitEnd::given_up;
        // Another thread's use of the connection (the presenter's) may read
        // the notice into the queue without the socket waking this look.
        pollfd p{ConnectionNumber(d), POLLIN, 0};
        ::poll(&p, 1, 100);
    }
}

const char* map_wait_end_words(MapWaitEnd end) {
    switch (end) {
    case MapWaitEnd::mapped: return "the window is shown";
    case MapWaitEnd::window_lost: return "the window went away before it was shown";
    case MapWaitEnd::close_asked: return "a close came before the window was shown";
    case MapWaitEnd::given_up: return "an end signal came before the window was shown";
    }
    return "";
}

}  // namespace qel
