// Window placement of a windowed start: a configured size that does not fit
// the display's usable area becomes the largest one of its aspect that does,
// frame included, centred; a size asked for on the command line is kept and
// starts at the usable area's top left corner when it is too large; the
// note for the log says which of the two happened.
#include <gtest/gtest.h>

#include <algorithm>

#include "runtime/host/window/window_placement.h"

namespace qel {
namespace {

TEST(WindowPlacement, FitsTheUsableArea) {
    struct Case {
        const char* name;
        int w, h;
        bool explicit_size;
        ScreenRect usable;
        FrameBorders borders;
        ScreenRect want;
        bool fitted, oversized;
    };
    const ScreenRect laptop{0, 0, 1280, 800};
    const Case cases[] = {
        {"wide, too large", 1920, 1080, false, laptop, {}, {0, 40, 1280, 720}, true, false},
        {"fits, centred", 1024, 600, false, laptop, {}, {128, 100, 1024, 600}, false, false},
        {"exactly the area", 1280, 800, false, laptop, {}, {0, 0, 1280, 800}, false, false},
        {"tall, too large", 1000, 1500, false, laptop, {}, {373, 0, 533, 800}, true, false},
        // A panel on top and a second display to the left: the area's own
        // origin counts.
        {"panel and offset", 1920, 1080, false, {1920, 32, 1280, 768}, {}, {1920, 56, 1280, 720}, true, false},
        // The window manager's frame has to fit as well: the title bar
        // stays inside the area.
        {"frame taken off", 1920, 1080, false, laptop, {30, 2, 2, 2}, {2, 55, 1276, 717}, true, false},
        {"frame, fits", 800, 600, false, laptop, {30, 2, 2, 2}, {240, 114, 800, 600}, false, false},
        // Asked for on the command line: kept, placed on the screen.
        {"asked, too large", 1600, 1000, true, laptop, {}, {0, 0, 1600, 1000}, false, true},
        {"asked, too large, framed", 1600, 1000, true, laptop, {30, 2, 2, 2}, {2, 30, 1600, 1000}, false, true},
        {"asked, fits", 1024, 600, true, laptop, {}, {128, 100, 1024, 600}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WindowPlacement p = place_window(c.w, c.h, c.explicit_size, c.usable, c.borders);
        EXPECT_TRUE(p.on_display);
        EXPECT_EQ(p.window.x, c.want.x);
        EXPECT_EQ(p.window.y, c.want.y);
        EXPECT_EQ(p.window.w, c.want.w);
        EXPECT_EQ(p.window.h, c.want.h);
        EXPECT_EQ(p.fitted, c.fitted);
        EXPECT_EQ(p.oversized, c.oversized);
        if (!c.oversized) {
            // Frame and all inside the usable area.
            EXPECT_GE(p.window.x - c.borders.left, c.usable.x);
            EXPECT_GE(p.window.y - c.borders.top, c.usable.y);
            EXPECT_LE(p.window.x + p.window.w + c.borders.right, c.usable.x + c.usable.w);
            EXPECT_LE(p.window.y + p.window.h + c.borders.bottom, c.usable.y + c.usable.h);
        }
        if (c.fitted) {
            // The aspect is kept to within the rounding of one pixel.
            EXPECT_NEAR(double(p.window.w) * c.h, double(p.window.h) * c.w, double(std::max(c.w, c.h)));
        }
    }
}

TEST(WindowPlacement, UnknownAreaKeepsTheSizeAsked) {
    const WindowPlacement p = place_window(1920, 1080, false, {0, 0, 0, 0});
    EXPECT_FALSE(p.on_display);
    EXPECT_FALSE(p.fitted);
    EXPECT_EQ(p.window.w, 1920);
    EXPECT_EQ(p.window.h, 1080);
}

TEST(WindowPlacement, NoteSaysWhatHappened) {
    const ScreenRect laptop{0, 0, 1280, 800};
    EXPECT_EQ(placement_note(1920, 1080, laptop, place_window(1920, 1080, false, laptop)),
              "Window: 1920x1080 does not fit the display's usable area 1280x800; opening it at 1280x720 (the "
              "settings keep 1920x1080; --width and --height open a larger window)");
    EXPECT_EQ(placement_note(1600, 1000, laptop, place_window(1600, 1000, true, laptop)),
              "Window: 1600x1000 as asked is larger than the display's usable area 1280x800; placed at its top left "
              "corner");
    EXPECT_EQ(placement_note(1024, 600, laptop, place_window(1024, 600, false, laptop)), "");
    // A size picked in the menu: no command-line advice.
    EXPECT_EQ(placement_note(3840, 2160, laptop, place_window(3840, 2160, false, laptop), false),
              "Window: 3840x2160 does not fit the display's usable area 1280x800; showing it at 1280x720 (the "
              "settings keep 3840x2160)");
    EXPECT_EQ(placement_note(1024, 600, laptop, place_window(1024, 600, false, laptop), false), "");
    // A size that fits the area by itself is made smaller for its frame: the
    // line names the frame as the reason.
    const ScreenRect full_hd{0, 0, 1920, 1080};
    const FrameBorders frame{24, 1, 1, 1};
    EXPECT_EQ(placement_note(1920, 1080, full_hd, place_window(1920, 1080, false, full_hd, frame), true, frame),
              "Window: 1920x1080 with its frame (1922x1105: the window manager's title bar and borders) does not fit "
              "the display's usable area 1920x1080; opening it at 1875x1055 (the settings keep 1920x1080; --width "
              "and --height open a larger window)");
    // A size too large by itself needs no word on its frame.
    EXPECT_EQ(placement_note(1920, 1080, laptop, place_window(1920, 1080, false, laptop, frame), true, frame)
                  .rfind("Window: 1920x1080 does not fit the display's usable area 1280x800; opening it at ", 0),
              0u);
}

}  // namespace
}  // namespace qel
