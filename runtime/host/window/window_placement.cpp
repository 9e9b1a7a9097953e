// Window placement of a windowed start.
#include "runtime/host/window/window_placement.h"

#include <algorithm>
#include <cstdint>

namespace qel {

WindowPlacement place_window(int width, int height, bool explicit_size, const ScreenRect& usable,
                             const FrameBorders& borders) {
    WindowPlacement p;
    p.window = {0, 0, width, height};
    if (usable.w <= 0 || usable.h <= 0 || width <= 0 || height <= 0) return p;
    p.on_display = true;
    const FrameBorders b{std::max(borders.top, 0), std::max(borders.left, 0), std::max(borders.bottom, 0),
                         std::max(borders.right, 0)};
    // The room for the drawable area once the frame's decoration is taken off.
    const int room_w = std::max(usable.w - b.left - b.right, 1);
    const int room_h = std::max(usable.h - b.top - b.bottom, 1);
    int w = width, h = height;
    if (w > room_w || h > room_h) {
        if (explicit_size) {
            p.oversized = true;
        } else {
            // The largest size of the same aspect: the side that overflows
            // more sets the scale; the other side is rounded down so it fits.
            const std::int64_t W = width, H = height;
            if (W * room_h >= H * room_w) {
                w = room_w;
                h = static_cast<int>(std::max<std::int64_t>(H * room_w / W, 1));
            } else {
                h = room_h;
                w = static_cast<int>(std::max<std::int64_t>(W * room_h / H, 1));
            }
            p.fitted = true;
        }
    }
    // Centred in the usable area; a frame larger than it starts at its top
    // left corner, so the title bar can be reached.
    const int frame_w = w + b.left + b.right, frame_h = h + b.top + b.bottom;
    const int frame_x = usable.x + std::max((usable.w - frame_w) / 2, 0);
    const int frame_y = usable.y + std::max((usable.h - frame_h) / 2, 0);
    p.window = {frame_x + b.left, frame_y + b.top, w, h};
    return p;
}

std::string placement_note(int width, int height, const ScreenRect& usable, const WindowPlacement& p,
                           bool at_start, const FrameBorders& borders) {
    std::string asked = std::to_string(width) + "x" + std::to_string(height);
    // A size that fits the area by itself is made smaller for its frame.
    const int frame_w = width + std::max(borders.left, 0) + std::max(borders.right, 0);
    const int frame_h = height + std::max(borders.top, 0) + std::max(borders.bottom, 0);
    if (p.fitted && width <= usable.w && height <= usable.h && (frame_w > width || frame_h > height))
        asked += " with its frame (" + std::to_string(frame_w) + "x" + std::to_string(frame_h) +
                 ": the window manager's title bar and borders)";
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    const std::string area = std::to_string(usable.w) + "x" + std::to_string(usable.h);
    const std::string shown = std::to_string(p.window.w) + "x" + std::to_string(p.window.h);
    if (p.fitted && !at_start)
        return "Window: " + asked + " does not fit the display's usable area " + area + "; showing it at " + shown +
               " (the settings keep " + size + ")";
    if (p.fitted)
        return "Window: " + asked + " does not fit the display's usable area " + area + "; opening it at " + shown +
               " (the settings keep " + size + "; --width and --height open a larger window)";
    if (p.oversized)
        return "Window: " + asked + " as asked is larger than the display's usable area " + area +
               "; placed at its top left corner";
    return {};
}

}  // namespace qel
