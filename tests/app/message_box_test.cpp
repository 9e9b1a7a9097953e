// Tests of the error box stand-in without a display.
#include "runtime/app/message_box.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace qel {
namespace {

TEST(ErrorBox, WithoutDisplayGoesToStandardError) {
    ::unsetenv("DISPLAY");
    ::setenv("WAYLAND_DISPLAY", "", 1);
    EXPECT_FALSE(error_box_display_present());
    ::testing::internal::CaptureStderr();
    show_error_box("Tolvane Ashkeep", "The ROM archive was not found:\nroms/tolvank.zip");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Tolvane Ashkeep: The ROM archive was not found:\nroms/tolvank.zip\n");
    ::unsetenv("WAYLAND_DISPLAY");
}

}  // namespace
}  // namespace qel

namespace qel {
namespace {

TEST(ErrorBox, TextIsWrappedToTheBoxWidthAndCutWhenVeryLong) {
    struct Case {
        std::string text;
        std::size_t columns, max_lines;
        std::string box;
    };
    const Case cases[] = {
        {"short text", 20, 5, "short text"},
        {"one two three four five six", 10, 5, "one two\nthree four\nfive six"},
        // A word longer than the width (a path) is split within itself.
        {"/a/very/long/path/name here", 8, 5, "/a/very/\nlong/pat\nh/name\nhere"},
        // Line ends of the text stay, empty lines too.
        {"first\n\nsecond line here", 8, 5, "first\n\nsecond\nline\nhere"},
        // More lines than fit: the last one says where the rest is.
        {"a b c d e f", 1, 3, "a\nb\n... (the whole message is on standard error and in the log)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(message_box_text(c.text, c.columns, c.max_lines), c.box);
    }
    // A settings line of 64 KiB in the text gives a box of bounded size.
    const std::string huge = "line 3 of /home/u/qel_settings.ini is longer than 65536 bytes: " + std::string(70000, 'x');
    const std::string box = message_box_text(huge);
    std::size_t lines = 1, longest = 0, run = 0;
    for (char ch : box) {
        if (ch == '\n') {
            ++lines;
            run = 0;
        } else {
            longest = std::max(longest, ++run);
        }
    }
    EXPECT_LE(lines, 30u);
    EXPECT_LE(longest, 80u);
}

}  // namespace
}  // namespace qel
