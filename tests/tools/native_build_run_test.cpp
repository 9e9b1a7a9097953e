// tools/run.sh as a player starts it (run.sh --play --headless --disk D
// --rom-zip Z, a fresh home and an empty cache folder) with a new disk,
// building a stand-in of the project (fixtures/run_project: the cache
// entries, targets and folders run.sh reads, its sources found by globs
// checked at every build; a translation of three small units, two with
// marked loops, and one without code, compiled through the loop-head
// placement and a launcher the test fails or holds; the test build's own
// programs as qel_port). The disk holds the game-work probe.
// A native build that fails is said in one line, and the game then plays in
// the interpreter; the next start does not build it again until asked. A
// build stopped halfway (Ctrl+C, a closed terminal) starts no game and
// leaves nothing the next start takes as done: that start builds only the
// units left, showing them as it goes, and the game plays as native code.
// The sound program's capture is a program that fails: said in one line,
// the DSP runs in its interpreter, and the next start does not capture again.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "tests/app/child_process.h"
#include "tests/app/game_files_run.h"
#include "tests/support/text_file.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

const std::string kInterpreted = "Native code: none in this build; the game program runs in the interpreter";
const std::string kNative = " translated functions for this disk's program";

class NativeBuildRun : public testing::GameFilesRun {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(write_game_files(QEL_TEST_GAME_WORK_PROBE_ELF));
        fs::create_directories(state);
        fs::create_directories(saves);
        // The units' compiler: fails while `fail` exists, with its words;
        // holds the second unit while `hold` does, saying so in `held`, and
        // then interrupts the build tool above it (Ninja alone) while
        // `interrupt` does.
        std::ofstream(launcher) << "#!/bin/sh\n"
                                   "state='"
                                << state.string()
                                << "'\n"
                                   "case \"$*\" in *unit_001.cpp*)\n"
                                   "  if [ -e \"$state/interrupt\" ]; then\n"
                                   "    p=$PPID\n"
                                   "    while [ \"$p\" -gt 1 ] && [ \"$(cat /proc/$p/comm)\" != ninja ]; do\n"
                                   "      p=$(cut -d ' ' -f 4 /proc/$p/stat)\n"
                                   "    done\n"
                                   "    [ \"$(cat /proc/$p/comm)\" = ninja ] && kill -INT \"$p\"\n"
                                   "  fi\n"
                                   "  while [ -e \"$state/hold\" ]; do touch \"$state/held\"; sleep 0.05; done ;;\n"
                                   "esac\n"
                                   "if [ -e \"$state/fail\" ]; then\n"
                                   "  cat \"$state/fail\" >&2\n"
                                   "  exit 1\n"
                                   "fi\n"
                                   "exec \"$@\"\n";
        fs::permissions(launcher, fs::perms::owner_all);
    }

    testing::StartedChild start(const std::vector<std::string>& extra_args = {}, const char* build_jobs = "1") {
        std::vector<std::string> args{QEL_RUN_SCRIPT};
        args.insert(args.end(), extra_args.begin(), extra_args.end());
        for (const std::string& a : {std::string("--play"), std::string("--headless"), std::string("--save-dir"),
                                     saves.string(), std::string("--disk"), disk.string(), std::string("--rom-zip"),
                                     zip.string()})
            args.push_back(a);
        return testing::start_child("/bin/bash", args, cwd,
                                    {{"QEL_SOURCE_DIR", QEL_RUN_PROJECT},
                                     {"QEL_BUILD_DIR", build.string()},
                                     {"QEL_EXTRACT_TOOL", QEL_EXTRACT_PROGRAM},
                                     {"QEL_CAPTURE_TOOL", "/bin/false"},
                                     {"QEL_STAND_IN_PORT", QEL_PORT_BINARY},
                                     {"QEL_STAND_IN_NATIVE_PORT", QEL_NATIVE_PORT_BINARY},
                                     {"QEL_STAND_IN_UNIT_LAUNCHER", launcher.string()},
                                     {"QEL_STAND_IN_LOOP_HEADS", QEL_LOOP_HEADS_BINARY},
                                     {"CMAKE_BUILD_PARALLEL_LEVEL", build_jobs},
                                     {"QEL_STAND_IN_STATE", state.string()},
                                     {"XDG_CACHE_HOME", cache.string()}},
                                    true);
    }

    // Plays until the game has started its run (its native-code line), and
    // with `frames` until the probe's frames have gone on long enough to
    // count kills; then closes it as a player closes the window.
    testing::ChildResult play(testing::StartedChild& child, bool frames) {
        testing::RunBound bound(child.pid);
        const fs::path totals = saves / "achievements.ini";
        testing::until_child(child.pid, bound, [&] {
            const std::string out = testing::read_text(child.out_file);
            if (out.find("Native code: ") == std::string::npos) return false;
            return !frames || testing::read_text(totals).find("\nunlocked.first_blood=") != std::string::npos;
        }, 600);
        if (testing::child_running(child.pid)) ::kill(child.pid, SIGTERM);
        return testing::finish_child(child, bound);
    }

    static int count(const std::string& text, const std::string& what) {
        int n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }

    fs::path build = scratch.path() / "build";
    fs::path state = scratch.path() / "state";
    fs::path saves = scratch.path() / "saves";
    fs::path launcher = scratch.path() / "unit_launcher.sh";
    fs::path log = build / "game_program" / "translate.log";
};

// How the build's messages read names the cause in the line, when it is one
// the player can mend.
TEST_F(NativeBuildRun, AFailedNativeBuildSaysWhatItCanOfTheCause) {
    const struct {
        const char* message;
        const char* cause;
    } causes[] = {
        {"c++: fatal error: Killed signal terminated program cc1plus", ": the memory ran out"},
        {"unit_001.cpp:1: fatal error: error writing to /tmp/ccA1.s: No space left on device", ": the disk is full"},
        {"unit_001.cpp:1:30: error: expected ';' before '}' token", ""},
    };
    for (const auto& c : causes) {
        SCOPED_TRACE(c.message);
        fs::remove_all(build);
        std::ofstream(state / "fail") << c.message << "\n";
        testing::StartedChild first = start();
        const testing::ChildResult failed = play(first, false);
        EXPECT_EQ(failed.code, 0) << failed.out << failed.err;
        EXPECT_NE(failed.out.find(std::string(" s") + c.cause + " (the messages are in " + log.string() +
                                  "); the game program runs in the interpreter\n"),
                  std::string::npos)
            << failed.out;
        EXPECT_NE(testing::read_text(log).find(c.message), std::string::npos);
        EXPECT_NE(failed.out.find(kInterpreted), std::string::npos) << failed.out;
    }
}

TEST_F(NativeBuildRun, AFailedNativeBuildIsOneLineAndTheGamePlaysInTheInterpreter) {
    std::ofstream(state / "fail") << "c++: fatal error: Killed signal terminated program cc1plus\n";
    testing::StartedChild first = start();
    const testing::ChildResult failed = play(first, true);
    ASSERT_EQ(failed.code, 0) << failed.out << failed.err;
    EXPECT_EQ(count(failed.out, "run.sh: the native build failed after "), 1) << failed.out;
    EXPECT_NE(failed.out.find(" s: the memory ran out (the messages are in " + log.string() +
                              "); the game program runs in the interpreter\n"),
              std::string::npos)
        << failed.out;
    EXPECT_NE(testing::read_text(log).find("Killed signal terminated program cc1plus"), std::string::npos);
    EXPECT_NE(failed.out.find(kInterpreted), std::string::npos) << failed.out;
    EXPECT_NE(failed.out.find("STOP user_exit"), std::string::npos) << failed.out;
    const std::string capture_log = (build / "sound_program" / "capture.log").string();
    EXPECT_NE(failed.out.find("run.sh: the sound program was not captured (the messages are in " + capture_log +
                              "); the DSP runs in the interpreter\n"),
              std::string::npos)
        << failed.out;

    // Nothing changed: no second try, and the game starts at once.
    testing::StartedChild second = start();
    const testing::ChildResult again = play(second, false);
    EXPECT_EQ(again.code, 0) << again.out << again.err;
    EXPECT_EQ(again.out.find("run.sh: building the native code"), std::string::npos) << again.out;
    EXPECT_NE(again.out.find("run.sh: the native build of this game program failed before (the messages are in " +
                             log.string() +
                             "); the game program runs in the interpreter; run.sh --native-again builds it again\n"),
              std::string::npos)
        << again.out;
    EXPECT_NE(again.out.find(kInterpreted), std::string::npos) << again.out;
    EXPECT_NE(again.out.find("run.sh: the sound program's handlers failed before (the messages are in " +
                             capture_log + "); the DSP runs in the interpreter; run.sh --native-again tries again\n"),
              std::string::npos)
        << again.out;
    EXPECT_EQ(again.out.find("not captured"), std::string::npos) << again.out;

    // Asked, with the compiler mended: the native code is built, and the
    // game plays as native code.
    fs::remove(state / "fail");
    testing::StartedChild third = start({"--native-again"});
    const testing::ChildResult native = play(third, true);
    EXPECT_EQ(native.code, 0) << native.out << native.err;
    EXPECT_NE(native.out.find("run.sh: native code built in "), std::string::npos) << native.out;
    // What the loop-head placement did in the units, summed: the short loop,
    // and the inner of the nested ones (the outer holds it).
    EXPECT_NE(native.out.find(" s; 2 of 3 marked loops placed\n"), std::string::npos) << native.out;
    EXPECT_NE(native.out.find(kNative), std::string::npos) << native.out;
    EXPECT_NE(native.out.find("STOP user_exit"), std::string::npos) << native.out;
}

// A translation that fails while another step of the build still runs (the
// build tool waits for it) shows no unit of the plan as being built: the
// progress ends at the failure. Before, the line went on to "building unit 1
// of 3" until the build ended.
TEST_F(NativeBuildRun, AFailedTranslationShowsNoUnitBeingBuilt) {
    std::ofstream(state / "translation_fails") << "";
    std::ofstream(state / "hold_parts") << "";
    testing::StartedChild first = start({}, "2");
    testing::RunBound bound(first.pid);
    // The parts step is let go once the failure is in the log and the line
    // has had its updates (one a second) to show what followed it.
    std::optional<std::chrono::steady_clock::time_point> failed_at;
    const bool ended = testing::until_child(first.pid, bound, [&] {
        if (!failed_at && testing::read_text(log).find("\nFAILED: ") != std::string::npos)
            failed_at = std::chrono::steady_clock::now();
        if (failed_at && std::chrono::steady_clock::now() - *failed_at > std::chrono::seconds(3))
            fs::remove(state / "hold_parts");
        return testing::read_text(first.out_file).find("Native code: ") != std::string::npos;
    }, 600);
    if (testing::child_running(first.pid)) ::kill(first.pid, SIGTERM);
    const testing::ChildResult r = testing::finish_child(first, bound);
    fs::remove(state / "hold_parts");
    fs::remove(state / "translation_fails");
    ASSERT_TRUE(ended) << r.out << r.err;
    EXPECT_NE(testing::read_text(log).find("the stand-in translator failed"), std::string::npos);
    EXPECT_EQ(r.out.find("  building unit "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("run.sh: the native build failed after "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(kInterpreted), std::string::npos) << r.out;
}

// Ctrl+C reaches the terminal's foreground job with SIGINT; a terminal that
// closes sends SIGHUP; a signal may also reach the build tool alone, which
// run.sh then learns only from the tool's own words.
TEST_F(NativeBuildRun, AStoppedBuildStartsNoGameAndTheNextStartBuildsWhatIsLeft) {
    const struct {
        const char* name;
        int signal;   // to the whole job, or 0: Ninja alone is interrupted
    } stops[] = {{"Ctrl+C", SIGINT}, {"a closed terminal", SIGHUP}, {"the build tool alone interrupted", 0}};
    for (const auto& stop : stops) {
        SCOPED_TRACE(stop.name);
        const int signal = stop.signal;
        fs::remove_all(build);
        std::ofstream(state / "hold") << "";
        fs::remove(state / "held");
        if (signal == 0) std::ofstream(state / "interrupt") << "";
        testing::StartedChild first = start();
        testing::RunBound bound(first.pid);
        const bool holding = testing::until_child(first.pid, bound, [&] {
            // A start that took the stop for a failure goes on to the game.
            if (signal == 0)
                return !testing::child_running(first.pid) ||
                       testing::read_text(first.out_file).find("Native code: ") != std::string::npos;
            return fs::exists(state / "held") &&
                   testing::read_text(first.out_file).find("  building unit ") != std::string::npos;
        }, 600);
        if (holding && signal != 0) ::kill(-first.pid, signal);
        if (signal == 0 && testing::child_running(first.pid)) ::kill(-first.pid, SIGTERM);
        const testing::ChildResult stopped = testing::finish_child(first, bound);
        fs::remove(state / "interrupt");
        ASSERT_TRUE(holding) << stopped.out << stopped.err;
        EXPECT_EQ(stopped.code, 130) << stopped.out << stopped.err;
        EXPECT_NE(stopped.out.find("run.sh: building the native code of the game program of " + disk.string() +
                                   " (once; the messages go to " + log.string() +
                                   ")\n  building the translator and the program\n"),
                  std::string::npos)
            << stopped.out;
        // The units counted are the three with code, the one held among them
        // (a dry run that checked the globs first planned none: "building").
        if (signal != 0) {
            EXPECT_TRUE(std::regex_search(stopped.out, std::regex("\n  building unit [12] of 3[,\n]"))) << stopped.out;
        }
        EXPECT_NE(stopped.out.find("run.sh: the build was stopped; the next start goes on with it\n"), std::string::npos)
            << stopped.out;
        EXPECT_EQ(stopped.out.find("Native code: "), std::string::npos) << "no game started\n" << stopped.out;
        EXPECT_FALSE(fs::exists(build / "game_program" / "native_built.txt"));
        EXPECT_FALSE(fs::exists(build / "game_program" / "native_failed.txt")) << "a stop is no failure";

        fs::remove(state / "hold");
        testing::StartedChild next = start();
        const testing::ChildResult played = play(next, signal == SIGINT);
        EXPECT_EQ(played.code, 0) << played.out << played.err;
        // The units built before the stop are not built again, and the one
        // without code is not counted.
        const std::regex resumed("\n  building unit 1 of ([12]), the time left is reckoned after the first unit\n");
        EXPECT_TRUE(std::regex_search(played.out, resumed)) << played.out;
        EXPECT_EQ(played.out.find("  translating the game program"), std::string::npos) << played.out;
        EXPECT_EQ(played.out.find("  building the translator"), std::string::npos) << played.out;
        EXPECT_NE(played.out.find("run.sh: native code built in "), std::string::npos) << played.out;
        EXPECT_NE(played.out.find(kNative), std::string::npos) << played.out;
        EXPECT_TRUE(fs::exists(build / "game_program" / "native_built.txt"));
    }
}

}  // namespace
}  // namespace qel
