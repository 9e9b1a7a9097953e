// Tests of the error box stand-in without a display.
#include "runtime/app/message_box.h"

#include <gtest/gtest.h>

#include <cstdlib>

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
