// The window of a player's first start inside the work area of a 1280x720
// screen under a window manager, title bar counted (see window_work_area_run.h).
#include "tests/app/window_work_area_run.h"

namespace qel {
namespace {

[[maybe_unused]] const auto* const g_xvfb = test::register_xvfb("1280x720x24");
[[maybe_unused]] const auto* const g_manager = test::register_window_manager();

class WorkArea720 : public testing::WindowWorkAreaRun {};

TEST_F(WorkArea720, TheFramedDefaultWindowFitsTheWorkArea) { expect_the_frame_fits_the_work_area(1280, 720); }

}  // namespace
}  // namespace qel
