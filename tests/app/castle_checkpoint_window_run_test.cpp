// The castle checkpoint as a player's starts meet it: the built program
// started in a window with the game files (the castle probe, a stand-in
// game that walks the start-up words into castle gameplay), a fresh home
// and an empty cache folder, under a private X server. The first start
// boots natively, takes the castle checkpoint itself (the machine's memory
// images copied into the checkpoint's buffer), stores it with the player's
// saves and plays on; a SIGTERM, as a desktop's log-out sends it, ends it.
// Later starts with the same saves restore that checkpoint.
// Every wait is bounded by the program's CPU time, not by the wall clock.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "tests/app/castle_probe_window_run.h"
#include "tests/app/child_process.h"
#include "tests/app/player_window_environment.h"
#include "tests/host/program_window_view.h"
#include "tests/host/window_manager.h"
#include "tests/host/xvfb_server.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

[[maybe_unused]] const auto* const g_xvfb = test::register_xvfb("1280x1024x24");
[[maybe_unused]] const auto* const g_manager = test::register_window_manager();

class CastleCheckpointStarts : public testing::CastleProbeWindowRun {
protected:
    std::string out() const { return testing::read_child_file(child_.out_file); }

    // One start as a player's: waits for its window, then for `line` (or
    // `other`, when given) in its output, then ends the program as a
    // desktop's log-out does (SIGTERM) and waits for the end. The run's
    // output, then its standard error.
    std::string start_until(const fs::path& home, const std::string& line, const std::string& other = {}) {
        child_ = testing::start_child(QEL_PORT_BINARY, {"--disk", disk.string(), "--rom-zip", zip.string()}, cwd,
                                      testing::player_window_environment(home, cache, home / "layout.txt"));
        EXPECT_TRUE(child_.spawn_error.empty()) << child_.spawn_error;
        if (!child_.spawn_error.empty()) return {};
        testing::RunBound bound(child_.pid);
        test::ProgramWindowView view;
        EXPECT_TRUE(view.open());
        std::optional<Window> window;
        EXPECT_TRUE(testing::until_child(
            child_.pid, bound, [&] { return (window = view.program_window()).has_value(); }, 120))
            << "no window\n" << out();
        EXPECT_TRUE(testing::until_child(
            child_.pid, bound,
            [&] {
                const std::string o = out();
                return o.find(line) != std::string::npos || (!other.empty() && o.find(other) != std::string::npos);
            },
            300))
            << "no \"" << line << "\"\n" << out();
        ::kill(child_.pid, SIGTERM);
        const bool ended = testing::until_child(
            child_.pid, bound, [&] { return !testing::child_running(child_.pid); }, 20);
        if (!ended) ::kill(child_.pid, SIGKILL);
        const testing::ChildResult r = testing::finish_child(child_, bound);
        testing::expect_presenter_line(r.err, testing::WindowPresenter::vulkan);
        EXPECT_TRUE(ended) << "still running 20 CPU seconds after the SIGTERM\n" << r.out << r.err;
        child_.pid = -1;
        EXPECT_EQ(r.code, 0) << r.out << r.err;
        return r.out + r.err;
    }
};

TEST_F(CastleCheckpointStarts, TheFirstStartTakesTheCastleCheckpointAndALaterStartRestoresIt) {
    const fs::path home = scratch.path() / "home";
    fs::create_directories(home);
    const std::string first = start_until(home, "Fast boot: saved castle checkpoint");
    EXPECT_EQ(first.find("Fast boot: restored"), std::string::npos) << first;
    EXPECT_EQ(first.find("Castle cache write skipped"), std::string::npos) << first;
    // The checkpoint in the player's saves, whole: the images it copied
    // are most of it (8 MiB of guest RAM alone).
    const fs::path stored = home / "data" / "TolvaneAK" / "saves" / "castle-boot.cache";
    ASSERT_TRUE(fs::exists(stored)) << first;
    EXPECT_GT(fs::file_size(stored), 64u << 10) << "a castle checkpoint of " << fs::file_size(stored) << " bytes";

    // The checkpoint is keyed to the saves the start found: the first found
    // none, so the second, finding the saves the first left, may take it
    // again. From then on a start finds the saves its checkpoint was taken
    // with and restores it: the game is in castle gameplay at once, with no
    // native boot and no checkpoint taken again, and none is ever refused.
    const std::string second =
        start_until(home, "Fast boot: saved castle checkpoint", "Fast boot: restored castle gameplay at ");
    const std::string third =
        start_until(home, "Fast boot: restored castle gameplay at ", "Fast boot: saved castle checkpoint");
    for (const std::string* run : {&first, &second, &third})
        EXPECT_EQ(run->find("Castle cache unavailable"), std::string::npos) << *run;
    EXPECT_NE(third.find("Fast boot: restored castle gameplay at "), std::string::npos) << third;
    EXPECT_EQ(third.find("Loaded game executable"), std::string::npos) << third;
    EXPECT_EQ(third.find("Fast boot: saved castle checkpoint"), std::string::npos) << third;
}

}  // namespace
}  // namespace qel
