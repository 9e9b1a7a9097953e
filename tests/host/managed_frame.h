// A window as a window manager frames it, read from the X server: the work
// area the manager publishes, and the frame it put around a client window.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <optional>

namespace qel::test {

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool inside(const Rect& o) const { return x >= o.x && y >= o.y && x + w <= o.x + o.w && y + h <= o.y + o.h; }
};

// The first work area the window manager publishes on the root window.
inline std::optional<Rect> work_area(Display* d) {
    const Atom atom = XInternAtom(d, "_NET_WORKAREA", 0);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char* data = nullptr;
    std::optional<Rect> area;
    if (XGetWindowProperty(d, DefaultRootWindow(d), atom, 0, 4, 0, XA_CARDINAL, &type, &format, &count, &left,
                           &data) == Success &&
        data != nullptr) {
        if (format == 32 && count >= 4) {
            const long* v = reinterpret_cast<const long*>(data);
            area = Rect{int(v[0]), int(v[1]), int(v[2]), int(v[3])};
        }
        XFree(data);
    }
    return area;
}

// The window manager's frame around `client`: the root's child that holds
// it, with its border.
inline std::optional<Rect> frame_of(Display* d, Window client) {
    Window w = client;
    for (int depth = 0; depth < 8; ++depth) {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(d, w, &root, &parent, &children, &count)) return std::nullopt;
        if (children != nullptr) XFree(children);
        if (parent == root || parent == 0) break;
        w = parent;
    }
    if (w == client) return std::nullopt;  // not framed
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d, w, &a)) return std::nullopt;
    return Rect{a.x, a.y, a.width + 2 * a.border_width, a.height + 2 * a.border_width};
}

}  // namespace qel::test
