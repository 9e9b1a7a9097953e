// The pause menu over the native scene, in a whole window run as a player
// starts it: the program over the preview scene guest (a stand-in game that
// shows a lit wall in play) with the game files, the GPU presenter on the
// machine's Vulkan device (a CPU device stands in for a GPU). The scene
// source draws the guest's frames; Escape opens the pause page, and while it
// holds the game no scene frame is drawn (the last picture stands); Escape
// resumes it and the scene is drawn again. The scene source's refresh trace,
// written when the program ends, tells each refresh drawn from each held.
// Every wait is bounded by the program's CPU time.
#include <gtest/gtest.h>
#include <signal.h>

#include <X11/keysym.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/import/release_facts.h"
#include "tests/app/child_process.h"
#include "tests/app/game_files_run.h"
#include "tests/host/program_window_view.h"
#include "tests/host/xvfb_server.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

[[maybe_unused]] const auto* const g_xvfb = test::register_xvfb("1280x1024x24");

// One refresh of the trace: drawn anew, or the last picture held.
enum class Refresh { drawn, held, other };

std::vector<Refresh> read_refreshes(const fs::path& trace) {
    std::ifstream in(trace);
    std::string line;
    std::vector<Refresh> out;
    if (!std::getline(in, line)) return out;
    std::vector<std::string> names;
    for (std::stringstream h(line); std::getline(h, line, ',');) names.push_back(line);
    int result = -1, hold = -1;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == "result") result = int(i);
        if (names[i] == "hold") hold = int(i);
    }
    if (result < 0 || hold < 0) return out;
    while (std::getline(in, line)) {
        std::vector<std::string> cells;
        for (std::stringstream c(line); std::getline(c, line, ',');) cells.push_back(line);
        if (int(cells.size()) <= std::max(result, hold)) continue;
        const bool shown = cells[std::size_t(result)] == "0";
        const std::string& h = cells[std::size_t(hold)];
        out.push_back(!shown ? Refresh::other : h == "0" ? Refresh::drawn : h == "2" ? Refresh::held : Refresh::other);
    }
    return out;
}

class PauseSceneFrames : public testing::GameFilesRun {
protected:
    void SetUp() override {
        QEL_REQUIRE_DISPLAY();
        ASSERT_EQ(fs::file_size(QEL_PREVIEW_GUEST_ELF), release_facts().game_program_size);
        write_game_files(QEL_PREVIEW_GUEST_ELF);
    }
    void TearDown() override {
        if (child_.pid > 0 && testing::child_running(child_.pid)) ::kill(child_.pid, SIGKILL);
        if (child_.pid > 0) testing::finish_child(child_);
    }
    std::string out() const { return testing::read_child_file(child_.out_file); }
    bool said(const std::string& text) const { return out().find(text) != std::string::npos; }
    // Lets the program work `cpu_seconds` of its CPU time (or end).
    void work(double cpu_seconds) {
        const double from = testing::child_cpu_seconds(child_.pid);
        testing::until_child(child_.pid, *bound_, [&] { return testing::child_cpu_seconds(child_.pid) > from + cpu_seconds; },
                             cpu_seconds + 60);
    }

    testing::StartedChild child_;
    std::optional<testing::RunBound> bound_;
    test::ProgramWindowView view_;
};

TEST_F(PauseSceneFrames, ThePausePageStopsTheScenesFramesAndEscapeResumesThem) {
    const fs::path trace = scratch.path() / "scene_trace.csv";
    // A player's start whose quality was chosen before: no detection runs.
    child_ = testing::start_child(QEL_PREVIEW_GUEST_BINARY,
                                  {"--disk", disk.string(), "--rom-zip", zip.string(), "--set", "quality_source=player"},
                                  cwd,
                                  {{"DISPLAY", test::XvfbServer::display_name()},
                                   {"SDL_VIDEODRIVER", "x11"},
                                   {"SDL_AUDIODRIVER", "dummy"},
                                   {"XDG_CACHE_HOME", cache.string()},
                                   {"XDG_DATA_HOME", (scratch.path() / "data").string()},
                                   {"QEL_ONLINE_PRESENCE", "0"},
                                   {"QEL_SCENE_TRACE", trace.string()},
                                   // A stand-in for a GPU on machines without one.
                                   {"QEL_GPU_ALLOW_CPU_DEVICE", "1"}});
    ASSERT_TRUE(child_.spawn_error.empty()) << child_.spawn_error;
    bound_.emplace(child_.pid);
    ASSERT_TRUE(view_.open());
    // The guest reaches no title: the title lifts and the game's picture shows.
    ASSERT_TRUE(testing::until_child(
        child_.pid, *bound_, [&] { return said("Front end: the game did not reach its title screen"); }, 1500))
        << out();
    work(20);  // the scene's renderer is built and draws
    const std::optional<Window> window = view_.program_window();
    ASSERT_TRUE(window);
    view_.tap(*window, XK_Escape);  // the pause page
    work(20);
    view_.tap(*window, XK_Escape);  // back to the game
    work(20);
    ::kill(child_.pid, SIGTERM);
    const testing::ChildResult r = testing::finish_child(child_, *bound_);
    ASSERT_EQ(r.code, 0) << r.out << r.err;

    const std::vector<Refresh> refreshes = read_refreshes(trace);
    ASSERT_FALSE(refreshes.empty()) << "no scene trace written\n" << r.out << r.err;
    // The pause: the stretch from the first held refresh to the last.
    std::size_t first = refreshes.size(), last = 0;
    for (std::size_t i = 0; i < refreshes.size(); ++i)
        if (refreshes[i] == Refresh::held) {
            first = std::min(first, i);
            last = i;
        }
    ASSERT_LT(first, refreshes.size()) << "no refresh held the picture under the pause page\n" << r.out;
    std::size_t before = 0, during = 0, held = 0, after = 0;
    for (std::size_t i = 0; i < refreshes.size(); ++i) {
        if (refreshes[i] == Refresh::held) ++held;
        if (refreshes[i] != Refresh::drawn) continue;
        (i < first ? before : i > last ? after : during) += 1;
    }
    EXPECT_GT(before, 0u) << "the scene was drawn before the pause";
    EXPECT_EQ(during, 0u) << "scene frames drawn while the pause page held the game (" << held << " held)";
    EXPECT_GE(held, 3u);
    EXPECT_GT(after, 0u) << "the scene was not drawn again after Escape";
}

}  // namespace
}  // namespace qel
