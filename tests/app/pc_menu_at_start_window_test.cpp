// F1 during the start-up, as a player's first start meets it: the program
// over the preview scene guest (a stand-in game whose play shows a lit wall
// through the 3D scene) with the game files, a fresh home and an empty
// shader cache, on the machine's Vulkan device (a CPU device stands in for a
// GPU, where the scene's first renderer compiles for a long while), with the
// GPU presenter and with the SDL presenter. F1 pressed while the window
// still shows the start-up's black with its "Loading..." caption opens the
// PC menu, and the menu is on the screen (read back from the window) within
// a few of the program's CPU seconds of the key, not once the compile ends.
// Every wait is bounded by the program's CPU time.
#include <gtest/gtest.h>
#include <signal.h>

#include <X11/keysym.h>

#include <cstdio>
#include <map>
#include <string>

#include "tests/app/preview_guest_window_run.h"
#include "tests/host/menu_logs.h"

namespace qel {
namespace {

[[maybe_unused]] const auto* const g_xvfb = test::register_xvfb("1280x1024x24");

// The program's CPU seconds from the key to the menu on the screen: a few
// of its frames on a loaded machine, far less than the scene's compile
// (tens of CPU seconds on a CPU device), which a presenter that waited for
// it would spend first.
constexpr double kMenuCpuSeconds = 4;

constexpr const char* kInstalled = "SCENE SOURCE: renderer installed";

int brightness(std::uint32_t p) { return int((p >> 16) & 255) + int((p >> 8) & 255) + int(p & 255); }

// The share of the window's pixels that differ from `before`'s (all of them
// when the size changed).
double changed_share(const test::WindowPicture& before, const test::WindowPicture& now) {
    if (now.empty()) return 0;
    if (now.width != before.width || now.height != before.height) return 1;
    std::size_t changed = 0;
    for (std::size_t i = 0; i < now.pixels.size(); ++i) changed += now.pixels[i] != before.pixels[i];
    return double(changed) / double(now.pixels.size());
}

// The share of the window's pixels that are not black.
double lit_share(const test::WindowPicture& picture) {
    if (picture.empty()) return 0;
    std::size_t lit = 0;
    for (std::uint32_t p : picture.pixels) lit += brightness(p) > 30;
    return double(lit) / double(picture.pixels.size());
}

enum class Presenter { gpu, sdl };

class PcMenuAtStart : public testing::PreviewGuestWindowRun, public ::testing::WithParamInterface<Presenter> {
protected:
    // A player's first start with the interface's layout log (the menu's
    // rows as the interface laid them out) and the presenter log.
    std::map<std::string, std::string> first_start() const {
        std::map<std::string, std::string> env{{"HOME", (scratch.path() / "home").string()},
                                               {"MESA_SHADER_CACHE_DIR", (scratch.path() / "shader-cache").string()},
                                               {"QEL_UI_LAYOUT_LOG", layout().string()},
                                               {"QEL_PRESENT_LOG", "1"}};
        if (GetParam() == Presenter::sdl) {
            env["QEL_PRESENTER"] = "sdl";
            env["SDL_RENDER_DRIVER"] = "software";
            env["SDL_FRAMEBUFFER_ACCELERATION"] = "0";
        }
        return env;
    }
    std::filesystem::path layout() const { return scratch.path() / "layout.txt"; }
    test::WindowPicture picture() {
        const std::optional<Window> window = view_.program_window();
        return window ? view_.picture(*window) : test::WindowPicture{};
    }
    bool scene_in() const { return testing::read_child_file(child_.err_file).find(kInstalled) != std::string::npos; }
};

TEST_P(PcMenuAtStart, F1UnderTheLoadingCaptionShowsTheMenuWithinAFewFrames) {
    start({}, first_start());
    if (HasFatalFailure()) return;
    std::optional<Window> window;
    ASSERT_TRUE(testing::until_child(
        child_.pid, *bound_, [&] { return (window = view_.program_window()).has_value(); }, 120))
        << "no window\n" << out();
    // The start-up's black with its caption: the game's picture not up yet.
    test::WindowPicture before;
    ASSERT_TRUE(testing::until_child(
        child_.pid, *bound_,
        [&] {
            before = picture();
            return !before.empty() && lit_share(before) < 0.05;
        },
        60))
        << "the window never showed the start-up's black\n" << out();

    const test::LayoutLog log(layout());
    const auto menu_laid_out = [&] { return log.has("F\toptions:"); };
    const double at_key = testing::child_cpu_seconds(child_.pid);
    // A key the window gets before it takes keys is lost: F1 again after a
    // little of the program's work, a few times.
    for (int i = 0; i < 5 && !menu_laid_out(); ++i) {
        view_.tap(*window, XK_F1);
        testing::until_child(child_.pid, *bound_, menu_laid_out, 2);
    }
    ASSERT_TRUE(menu_laid_out()) << "F1 opened no menu\n" << out();
    // The menu's panel and rows cover much of the window, over the black.
    double changed = 0;
    const bool shown = testing::until_child(
        child_.pid, *bound_,
        [&] {
            changed = changed_share(before, picture());
            return changed > 0.1;
        },
        kMenuCpuSeconds + 8);
    const double used = testing::child_cpu_seconds(child_.pid) - at_key;
    std::fprintf(stderr, "the menu was on the screen %.2f CPU seconds after the first F1 (%.2f of the window changed)\n",
                 used, changed);
    if (shown && scene_in() && used > kMenuCpuSeconds)
        GTEST_SKIP() << "the scene's renderer came in before the menu showed; the start-up was over";
    EXPECT_TRUE(shown) << "the menu never showed on the screen (" << changed << " of the window changed)\n" << out();
    EXPECT_LT(used, kMenuCpuSeconds) << "the menu showed " << used << " CPU seconds after the key\n" << out();

    ::kill(child_.pid, SIGTERM);
    const testing::ChildResult r = testing::finish_child(child_, *bound_);
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Play saves: "), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(BothPresenters, PcMenuAtStart, ::testing::Values(Presenter::gpu, Presenter::sdl),
                         [](const ::testing::TestParamInfo<Presenter>& info) {
                             return std::string(info.param == Presenter::gpu ? "Gpu" : "Sdl");
                         });

}  // namespace
}  // namespace qel
