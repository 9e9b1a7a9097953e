// The pictures a window shows, counted as the X server sees them: a
// presenter puts each frame into the window, which damages it from its top
// row down, and the server reports every damage it takes (the Damage
// extension's raw rectangles) to a connection of this counter's own.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

#include "tests/host/xvfb_server.h"

namespace qel::test {

class WindowFrames {
public:
    explicit WindowFrames(Window window) : display_(XOpenDisplay(XvfbServer::display_name().c_str())) {
        int error_base = 0;
        if (display_ == nullptr || !XDamageQueryExtension(display_, &event_base_, &error_base)) return;
        damage_ = XDamageCreate(display_, window, XDamageReportRawRectangles);
        XSync(display_, 0);
    }
    ~WindowFrames() {
        if (display_ == nullptr) return;
        if (damage_ != 0) XDamageDestroy(display_, damage_);
        XCloseDisplay(display_);
    }
    WindowFrames(const WindowFrames&) = delete;
    WindowFrames& operator=(const WindowFrames&) = delete;

    bool watching() const { return damage_ != 0; }

    // Takes the reports the server sent so far; the frames since the counter
    // was made (or last restarted): the damages that began at the window's
    // top row.
    int count() {
        if (damage_ == 0) return 0;
        XSync(display_, 0);
        while (XPending(display_) > 0) {
            XEvent e;
            XNextEvent(display_, &e);
            if (e.type != event_base_ + XDamageNotify) continue;
            const auto& d = reinterpret_cast<const XDamageNotifyEvent&>(e);
            if (d.area.y == 0) ++frames_;
        }
        return frames_;
    }
    void restart() {
        count();
        frames_ = 0;
    }

private:
    Display* display_ = nullptr;
    int event_base_ = 0;
    Damage damage_ = 0;
    int frames_ = 0;
};

}  // namespace qel::test
