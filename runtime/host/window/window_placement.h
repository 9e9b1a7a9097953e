// Window placement of a windowed start: where the window opens and at what
// size so that it lies inside the display's usable area (the screen less
// its panels), title bar included. A configured size that does not fit
// shrinks to the largest size of its own aspect that does; a size asked for
// on the command line is kept as it is and only placed so that its top left
// corner, where the title bar is, stays on the screen.
#pragma once

#include <string>

namespace qel {

struct ScreenRect {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
};

// The window frame's decoration around the drawable area (0 where no window
// manager draws one).
struct FrameBorders {
    int top = 0;
    int left = 0;
    int bottom = 0;
    int right = 0;
};

struct WindowPlacement {
    ScreenRect window;       // the drawable area, in screen coordinates
    bool on_display = false; // false: no usable area was known, the size is the one asked for
    bool fitted = false;     // the size was made smaller than the one asked for
    bool oversized = false;  // the kept (asked for) size is larger than the usable area
};

// `width` x `height` is the size asked for; `explicit_size` says it came
// from --width/--height. An empty usable area leaves the size as asked and
// `on_display` false.
WindowPlacement place_window(int width, int height, bool explicit_size, const ScreenRect& usable,
                             const FrameBorders& borders = {});

// The log line for a placement that changed or could not honour the size
// asked for (empty when the window fits as asked). `at_start`: the window
// opens so; otherwise a size picked in the menu is being shown. `borders`:
// the frame the placement made room for, named when the size alone would fit.
std::string placement_note(int width, int height, const ScreenRect& usable, const WindowPlacement& placement,
                           bool at_start = true, const FrameBorders& borders = {});

}  // namespace qel
