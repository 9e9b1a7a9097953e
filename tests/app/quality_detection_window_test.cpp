// A player's first start, in a window, with the default settings: the
// program over the preview scene guest (a stand-in game that shows a lit
// wall in play and never reaches an attract sequence or a title screen) on
// the machine's Vulkan device (a CPU device stands in for a GPU). The
// skipped start-up and the title's cover lift on their own, the quality
// detection measures the picture a player sees with its box on screen, and
// the game's picture shows afterwards. A close while a candidate's renderer
// is built ends the process after at most the pipelines being compiled at
// that moment. Every wait is bounded by the program's CPU time.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "runtime/platform/process/processors.h"
#include "runtime/renderer/shader/scene_shader_compiler.h"
#include "tests/app/preview_guest_window_run.h"

namespace qel {
namespace {


[[maybe_unused]] const auto* const g_xvfb = test::register_xvfb("1280x1024x24");

int brightness(std::uint32_t p) { return int((p >> 16) & 255) + int((p >> 8) & 255) + int(p & 255); }

// The detection's box: a dark panel across the middle column near the top of
// the window, over a picture that is not dark below it.
bool shows_box(const test::WindowPicture& picture) {
    if (picture.empty()) return false;
    const int w = picture.width, h = picture.height;
    int dark_top = 0, lit_middle = 0;
    for (int y = 0; y < h * 3 / 10; ++y) dark_top += brightness(picture.at(w / 2, y)) < 150;
    for (int y = h * 4 / 10; y < h * 6 / 10; ++y) lit_middle += brightness(picture.at(w / 2, y)) >= 150;
    return dark_top >= h / 25 && lit_middle >= h / 10;
}

// Share of the window's pixels that are not black.
double lit_share(const test::WindowPicture& picture) {
    if (picture.empty()) return 0;
    std::size_t lit = 0;
    for (std::uint32_t p : picture.pixels) lit += brightness(p) > 30;
    return double(lit) / double(picture.pixels.size());
}

class FirstStartWindow : public testing::PreviewGuestWindowRun {
protected:
    bool measuring() const { return std::regex_search(out(), std::regex("Quality detection: [0-9]+ candidates")); }
    // Waits for `done` within the run's bound and `cpu_seconds` of the
    // program's CPU time.
    bool eventually(double cpu_seconds, const std::function<bool()>& done) {
        return testing::until_child(child_.pid, *bound_, done, cpu_seconds);
    }
    test::WindowPicture picture() {
        const std::optional<Window> window = view_.program_window();
        if (!window) return {};
        return view_.picture(*window);
    }
};

TEST_F(FirstStartWindow, TheCoverLiftsTheBoxShowsWhileItMeasuresAndThePictureFollows) {
    start();
    // The detection waits for the picture a player sees; a CPU device takes
    // a while to build the first renderer.
    ASSERT_TRUE(eventually(1500, [&] { return measuring() || said("Quality detection: stopped"); })) << out();
    const std::string before = out();
    EXPECT_NE(before.find("Fast boot: start-up screens skipped"), std::string::npos) << before;
    EXPECT_NE(before.find("Front end: the game did not reach its title screen; its own picture is shown"),
              std::string::npos)
        << before;
    // The game's own picture is on the screen.
    double lit = 0;
    EXPECT_TRUE(eventually(300, [&] {
        lit = lit_share(picture());
        return lit > 0.5;
    })) << "the window stayed dark: " << lit << " of it lit\n"
        << out();
    if (!measuring())
        GTEST_SKIP() << "the stand-in drew no scene in the detection's 90 s on this machine; nothing measured";

    // Its box is on the screen over the game's picture while it measures
    // (once, only with its result), and with the result for a few seconds
    // after it.
    bool box = false, while_measuring = false;
    double result_cpu = -1;
    eventually(900, [&] {
        const bool measured = said("per frame, budget ");
        if (shows_box(picture())) {
            box = true;
            while_measuring = while_measuring || !measured;
        }
        if (measured && result_cpu < 0) result_cpu = testing::child_cpu_seconds(child_.pid);
        return while_measuring || (measured && testing::child_cpu_seconds(child_.pid) > result_cpu + 20);
    });
    EXPECT_TRUE(box) << "no box of the detection was seen\n" << out();
    EXPECT_TRUE(while_measuring) << "the box was seen with the result only\n" << out();

    ASSERT_TRUE(eventually(1500, [&] { return said("per frame, budget "); })) << out();
    // Then the game's picture.
    lit = 0;
    EXPECT_TRUE(eventually(300, [&] {
        lit = lit_share(picture());
        return lit > 0.5;
    })) << "the window stayed dark: " << lit << " of it lit\n"
        << out();
    ::kill(child_.pid, SIGTERM);
    const testing::ChildResult r = testing::finish_child(child_, *bound_);
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("no 3D scene was drawn"), std::string::npos) << r.out;
}

TEST_F(FirstStartWindow, AClosedWindowStopsACandidatesRendererAfterThePipelinesInFlight) {
    start();
    ASSERT_TRUE(eventually(1500, [&] { return measuring() || said("Quality detection: stopped"); })) << out();
    if (!measuring())
        GTEST_SKIP() << "the stand-in drew no scene in the detection's 90 s on this machine; no candidate was built";
    // The first candidate is shown, its renderer built in the background:
    // a little of the program's own work later the window is closed, as a
    // desktop asks (SDL turns the signal into a quit request).
    const double cpu = testing::child_cpu_seconds(child_.pid);
    eventually(60, [&] { return testing::child_cpu_seconds(child_.pid) > cpu + 4; });
    ASSERT_FALSE(said("per frame, budget ")) << "the detection ended before the close\n" << out();
    ::kill(child_.pid, SIGTERM);
    const testing::ChildResult r = testing::finish_child(child_, *bound_);
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("STOP user_exit: "), std::string::npos) << r.out;

    // The close stopped the builds: of the compiles under way then, none but
    // those finished, and no further one began. On a CPU device a renderer
    // is a minute of compiles, so a close that waited for it would have
    // finished every one.
    unsigned long long in_flight = 0, finished = 0, refused = 0;
    const std::size_t at = r.out.find("Closing: GPU builds stopped; ");
    ASSERT_NE(at, std::string::npos) << "no build was stopped by the close\n" << r.out << r.err;
    ASSERT_EQ(std::sscanf(r.out.c_str() + at,
                          "Closing: GPU builds stopped; %llu compiling at the close (%llu finished after it), %llu "
                          "not started",
                          &in_flight, &finished, &refused),
              3)
        << r.out;
    EXPECT_LE(finished, in_flight);
    // A renderer's start-up batch compiles on as many threads as the
    // processors this process (and so the program) may use allow; the
    // presenter may compile one of its own beside it.
    const unsigned batch = scene_render::compile_workers(1000, usable_processors());
    EXPECT_LE(in_flight, batch + 1u) << "the batch of " << batch << " threads and the presenter compile at most";
    EXPECT_GT(in_flight + refused, 0u) << r.out;
    EXPECT_EQ(r.err.find("scene source stopped ("), std::string::npos) << "the stop is no failure\n" << r.err;
}

}  // namespace
}  // namespace qel
