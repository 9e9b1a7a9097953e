// The window of a player's first start inside the work area of a 1920x1080
// screen under a window manager, title bar counted (see window_work_area_run.h).
#include "tests/app/window_work_area_run.h"

namespace qel {
namespace {

[[maybe_unused]] const auto* const g_xvfb = test::register_xvfb("1920x1080x24");
[[maybe_unused]] const auto* const g_manager = test::register_window_manager();

class WorkArea1080 : public testing::WindowWorkAreaRun {};

TEST_F(WorkArea1080, TheFramedDefaultWindowFitsTheWorkArea) { expect_the_frame_fits_the_work_area(1920, 1080); }

}  // namespace
}  // namespace qel
