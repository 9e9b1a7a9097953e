// A stand-in window manager for the whole runs about the window's map: a
// client of the suite's private X server holding the root's redirect, as a
// manager does (no other manager may run beside it), so that every map
// request of a window comes to it. It loses the first `lose` map requests
// (a big number: all, the program then waiting for the map as long as the
// test likes), maps the windows of the later ones, and grants every
// configure request as asked.
#pragma once

#include <optional>

#include <X11/Xlib.h>

#include "tests/host/xvfb_server.h"

namespace qel::test {

class StandInWindowManager {
public:
    // Loses every map request.
    static constexpr int kAll = 1 << 20;

    explicit StandInWindowManager(int lose)
        : lose_(lose), d_(XOpenDisplay(XvfbServer::display_name().c_str())) {
        if (d_ == nullptr) return;
        XSelectInput(d_, DefaultRootWindow(d_), SubstructureRedirectMask);
        XSync(d_, False);
    }
    ~StandInWindowManager() {
        if (d_ != nullptr) XCloseDisplay(d_);
    }
    StandInWindowManager(const StandInWindowManager&) = delete;
    StandInWindowManager& operator=(const StandInWindowManager&) = delete;

    bool open() const { return d_ != nullptr; }

    // Handles the requests that came; the map requests seen so far.
    int step() {
        if (d_ == nullptr) return 0;
        XSync(d_, False);
        while (XPending(d_) > 0) {
            XEvent e{};
            XNextEvent(d_, &e);
            if (e.type == MapRequest) {
                if (!first_) first_ = e.xmaprequest.window;
                if (++requests_ > lose_) XMapWindow(d_, e.xmaprequest.window);
            } else if (e.type == ConfigureRequest) {
                grant(e.xconfigurerequest);
            }
        }
        XFlush(d_);
        return requests_;
    }

    // The window of the first map request (after a step that saw one).
    std::optional<Window> first_request() const { return first_; }

private:
    void grant(const XConfigureRequestEvent& r) {
        XWindowChanges c{};
        c.x = r.x;
        c.y = r.y;
        c.width = r.width;
        c.height = r.height;
        c.border_width = r.border_width;
        c.sibling = r.above;
        c.stack_mode = r.detail;
        XConfigureWindow(d_, r.window, static_cast<unsigned>(r.value_mask), &c);
    }

    int lose_;
    int requests_ = 0;
    std::optional<Window> first_;
    Display* d_;
};

}  // namespace qel::test
