// The buy-health hint through the platform in a real window under a private
// X server: the run thread's health offer and players in play make the
// badge of player 1 appear in their HUD plate of the centred 4:3 picture,
// and nowhere else; an open host screen hides it. The picture is read back
// at the plates. On a failure (or with QEL_TEST_KEEP_PICTURES set) it is
// kept as health_hint_window.png in the working folder.
#include <gtest/gtest.h>
#include "tests/host/kept_picture.h"

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "runtime/host/platform.h"
#include "runtime/host/ui/host_screen.h"
#include "tests/host/window_fixture.h"
#include "tests/host/xvfb_server.h"

namespace qel {
namespace {

[[maybe_unused]] const auto* const g_xvfb = test::register_xvfb();

constexpr int kW = 1280, kH = 720;

// A host screen that draws nothing of its own.
class Blank final : public HostScreen {
public:
    bool process_event(const SDL_Event&) override { return false; }
    bool done() const override { return false; }
    void draw(float) override {}
};

// Pixels of the badge's warm lettering in a band of the picture.
int warm_pixels(const PresentedPicture& pic, int x0, int x1, int y0, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const std::uint32_t c = pic.at(x, y);
            const int r = int(c & 0xFF), g = int(c >> 8 & 0xFF), b = int(c >> 16 & 0xFF);
            if (r > 150 && g > 100 && r > b + 40) ++n;
        }
    return n;
}

void keep(const PresentedPicture& pic, const char* name, bool failed) { test::keep_picture(pic, name, failed); }

TEST(HealthHintWindow, TheLowPlayersBadgeShowsInTheirPlateAndAHostScreenHidesIt) {
    QEL_REQUIRE_DISPLAY();
    PcSettings settings = test::window_settings(kW, kH);
    settings.widescreen = true;  // the HUD keeps its centred 4:3 place
    Platform p(settings, nullptr, true, false, test::sdl_window_options());
    p.set_health_offer(100, {500, 500, 0, 0});
    // Player 1 low and in play; player 2 just as low but not in play.
    p.set_hint_players({300, 300, 0, 0}, 0b0001);
    // The 4:3 picture spans x 160-1120; the plates of players 1 and 2 are
    // 0.3-21.9 % and 22.2-43.6 % of its width; the badges sit on the line
    // 97.25 % down (y 700). The badge fades in over 0.28 s of the
    // interface's frame time, which counts at most 0.1 s a frame, so one
    // round of at least three frames can bring it in. The bound counts
    // rounds, which a loaded machine does not shorten.
    const int line = 700;
    PresentedPicture pic;
    constexpr int kRoundBound = 25;
    int round = 0;
    do {
        test::run_for(p, 0.4);
        ASSERT_TRUE(p.capture_window(pic));
    } while (warm_pixels(pic, 163, 370, line - 16, kH) <= 40 && ++round < kRoundBound);
    ASSERT_EQ(pic.width, kW);
    ASSERT_EQ(pic.height, kH);
    EXPECT_GT(warm_pixels(pic, 163, 370, line - 16, kH), 40) << "player 1's badge";
    EXPECT_EQ(warm_pixels(pic, 373, 578, line - 16, kH), 0) << "player 2 is not in play";
    EXPECT_EQ(warm_pixels(pic, 0, 160, 0, kH), 0) << "nothing outside the 4:3 picture";
    EXPECT_EQ(warm_pixels(pic, 160, 1120, 0, line - 30), 0) << "nothing above the badge line";
    keep(pic, "health_hint_window.png", HasFailure());

    p.show_screen(std::make_shared<Blank>());
    test::run_for(p, 0.3);
    ASSERT_TRUE(p.capture_window(pic));
    EXPECT_EQ(warm_pixels(pic, 163, 370, line - 16, kH), 0) << "a host screen is open";
    keep(pic, "health_hint_window_screen.png", HasFailure());
}

}  // namespace
}  // namespace qel
