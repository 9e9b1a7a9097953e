// A close while the 3D scene's first renderer compiles, as a player's first
// start meets it: the program over the preview scene guest (a stand-in game
// whose play shows a lit wall through the 3D scene) with the game files, a
// fresh home and an empty shader cache, on the machine's Vulkan device (a
// CPU device stands in for a GPU, where the scene's pipelines take a long
// while to compile), with the GPU presenter (the SDL presenter shows the
// board's own picture and asks the scene source for none). Once the scene
// source has begun its first renderer and before that renderer is in, the
// window's close or a SIGTERM ends the program within a few of its own CPU
// seconds, exit code 0, its saves written, the builds stopped at the close;
// a compile still under way at the end is let go, not waited for (one
// pipeline of a CPU device may take many seconds). Every wait is bounded by
// the program's CPU time; the wall time of the end is printed, not judged.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>

#include "tests/app/preview_guest_window_run.h"

namespace qel {
namespace {

[[maybe_unused]] const auto* const g_xvfb = test::register_xvfb("1280x1024x24");

// The program's CPU seconds from the close to its end: an orderly end on a
// loaded machine, less than one of the scene's pipelines takes to compile on
// a CPU device (the compile of the whole renderer is a minute's work).
constexpr double kEndCpuSeconds = 6;

// The scene source's first refresh (it plans and begins its first renderer
// then) and the renderer's arrival, as the presenter log says them.
constexpr const char* kFirstRefresh = "SCENE SOURCE: settings at the first refresh";
constexpr const char* kBuiltBeside = "SCENE SOURCE: new renderer built in the background";
constexpr const char* kInstalled = "SCENE SOURCE: renderer installed";
constexpr const char* kNoWait = "the program ends without waiting for it";
constexpr const char* kBuildsStopped = "Closing: GPU builds stopped; ";

enum class How { close, sigterm };

struct Case {
    const char* what;
    How how;
};

class CloseDuringCompile : public testing::PreviewGuestWindowRun, public ::testing::WithParamInterface<Case> {
protected:
    // A player's first start: a fresh home, the CPU driver's shader cache
    // empty (the suite's runs otherwise share one), the presenter log on.
    std::map<std::string, std::string> first_start() const {
        std::map<std::string, std::string> env{{"HOME", (scratch.path() / "home").string()},
                                               {"MESA_SHADER_CACHE_DIR", (scratch.path() / "shader-cache").string()},
                                               {"QEL_PRESENT_LOG", "1"}};
        return env;
    }
    std::string err() const { return testing::read_child_file(child_.err_file); }
    bool logged(const char* text) const { return err().find(text) != std::string::npos; }
    bool renderer_in() const { return logged(kBuiltBeside) || logged(kInstalled); }
};

TEST_P(CloseDuringCompile, EndsWithinAFewCpuSecondsWithItsSavesAndItsBuildsStopped) {
    const Case& c = GetParam();
    start({}, first_start());
    if (HasFatalFailure()) return;
    std::optional<Window> window;
    ASSERT_TRUE(testing::until_child(
        child_.pid, *bound_, [&] { return (window = view_.program_window()).has_value(); }, 120))
        << "no window\n" << out();
    // The first renderer begun: the game reached its 3D scene.
    ASSERT_TRUE(testing::until_child(
        child_.pid, *bound_, [&] { return logged(kFirstRefresh) || !testing::child_running(child_.pid); }, 600))
        << "the scene source never began a renderer\n" << out() << err();
    ASSERT_TRUE(testing::child_running(child_.pid)) << out() << err();
    if (renderer_in()) GTEST_SKIP() << "the renderer was in before the close could come; nothing compiled at it";

    const double at_close = testing::child_cpu_seconds(child_.pid);
    const auto wall_from = std::chrono::steady_clock::now();
    if (c.how == How::close) view_.ask_to_close(*window);
    else ::kill(child_.pid, SIGTERM);
    testing::until_child(child_.pid, *bound_, [&] { return !testing::child_running(child_.pid); }, kEndCpuSeconds);
    const bool ended = !testing::child_running(child_.pid);
    const double used = testing::child_cpu_seconds(child_.pid) - at_close;
    const testing::ChildResult r = testing::finish_child(child_, *bound_);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_from).count();
    std::fprintf(stderr, "%s: ended %.2f s (%.2f of its CPU seconds) after the close\n", c.what, wall, used);

    EXPECT_TRUE(ended) << "still running " << used << " CPU seconds after the close\n" << r.out << r.err;
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(r.err.find("did not finish in time"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("STOP user_exit: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Play saves: "), std::string::npos) << "no saves line\n" << r.out;
    EXPECT_LT(r.out.find("Play saves: "), r.out.find("STOP user_exit: ")) << r.out;
    EXPECT_EQ(r.err.find("scene source stopped ("), std::string::npos) << "the close is no failure\n" << r.err;
    // The close met the renderer's build: its compiles stopped, those under
    // way let go (when still compiling at the end) or finished, no later one
    // begun.
    const std::size_t at = r.out.find(kBuildsStopped);
    if (at == std::string::npos && (r.err.find(kBuiltBeside) != std::string::npos ||
                                    r.err.find(kInstalled) != std::string::npos))
        GTEST_SKIP() << "the renderer came in just before the close; nothing compiled at it";
    // The first refresh plans the renderer; its build begins a moment later,
    // once the presenter has its device. A close in between meets only the
    // driver's compile for the presenter, which the program lets go.
    if (at == std::string::npos && r.out.find(kNoWait) != std::string::npos)
        GTEST_SKIP() << "the close came before the renderer's build began; the driver's compile was let go";
    ASSERT_NE(at, std::string::npos) << "the close met no build\n" << r.out << r.err;
    std::fprintf(stderr, "%s: %s%s\n", c.what, r.out.substr(at, r.out.find('\n', at) - at).c_str(),
                 r.out.find(kNoWait) != std::string::npos ? "; ended without waiting for the driver" : "");
}

INSTANTIATE_TEST_SUITE_P(GpuPresenter, CloseDuringCompile,
                         ::testing::Values(Case{"close, GPU presenter", How::close},
                                           Case{"SIGTERM, GPU presenter", How::sigterm}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.how == How::close ? "Close" : "Sigterm");
                         });

}  // namespace
}  // namespace qel
