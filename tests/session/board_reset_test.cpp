// Board resets served by the run thread: the reset kinds and their log, the
// limit of resets the player did not ask for (Exit to Menu never counts), the
// New Game wipe and the return of this PC's saves after a party.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/session/board_reset.h"
#include "runtime/session/run_thread.h"
#include "runtime/session/session_flags.h"
#include "tests/session/run_fixture.h"
#include "tests/session/session_fakes.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

// Drives run_game through a loop that raises one chosen stop, then checks whether the run thread
// reboots and carries on or hands the stop back as its result. A served reset shows up as a run
// that ends with "instruction_budget", a boot image recorded by the loop and a log line on stdout.
// The session flags are globals shared by the whole process, so they are cleared before and after
// a test, and a test sets the ones it needs before the run. Callbacks in the reset services record
// what a wipe or reset asked for.
void clear_session_flags() {
    exit_to_menu = false;
    g_new_game_wipe = 0;
    g_new_game_hero.clear();
    g_online_saves_held = false;
    g_fast_boot = 0;
}

void write_file(const fs::path& p, std::size_t size) {
    std::ofstream out(p, std::ios::binary);
    out << std::string(size, 'x');
}

class BoardResetTest : public ::testing::Test {
protected:
    void SetUp() override {
        clear_session_flags();
        // The process id keeps parallel test processes apart. For a parameterised test the name
        // contains a slash, as in "RebootFromTheHandOffAndGoOn/user_exit", so the folder is nested
        // and needs create_directories.
        dir = fs::temp_directory_path() / ("qel_board_reset_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        t.native_boot();
        t.run.platform = &platform;
    }
    void TearDown() override {
        clear_session_flags();
        fs::remove_all(dir);
    }
    // The stop has to be armed before run_game starts. It fires once, so after a served reset the
    // loop runs on until its instruction budget ends. The captured text replaces the earlier one,
    // so after two runs `out` holds only the second run's log.
    RunResult run_with_stop(const std::string& kind) {
        t.raise_once(kind);
        testing::internal::CaptureStdout();
        RunResult r = run_game(t.run);
        out = testing::internal::GetCapturedStdout();
        return r;
    }

    test::LoopRun t;
    test::FakeBackend platform;
    fs::path dir;
    std::string out;
};

// The reason begins with a space because the log line appends it directly to "Board reset 1".
struct KindCase {
    const char* stop;
    const char* reason;
};

class ResetKinds : public BoardResetTest, public ::testing::WithParamInterface<KindCase> {};

TEST_P(ResetKinds, RebootFromTheHandOffAndGoOn) {
    const KindCase& c = GetParam();
    // A user_exit is served as a reset only while this flag is set; the other two kinds need no
    // flag.
    if (std::string(c.stop) == "user_exit") exit_to_menu = true;
    t.run.reset.fast_boot = true;
    int devices = 0;
    t.run.reset.native_boot_devices = [&](Machine&) { ++devices; };
    const RunResult r = run_with_stop(c.stop);
    EXPECT_EQ(r.kind, "instruction_budget");
    EXPECT_EQ(t.boot_images, (std::vector<std::vector<std::uint8_t>>{{1, 2, 3}}));
    EXPECT_EQ(devices, 1);
    // SetUp left this at 0, so the 1 comes from the reset itself, with reset.fast_boot switched on
    // above.
    EXPECT_EQ(g_fast_boot.load(), 1) << "fast boot is entered again";
    EXPECT_FALSE(exit_to_menu.load());
    EXPECT_EQ(platform.statuses, (std::vector<std::uint32_t>{0}));
    EXPECT_FALSE(t.run.rebase_pacing.load()) << "a reset does not re-anchor the pacing";
    // The whole of stdout is compared, so an extra line printed during the reset fails the test
    // too.
    EXPECT_EQ(out, std::string("Board reset 1") + c.reason +
                       " at game time 0 s; restarting from the boot hand-off\n");
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ResetKinds,
    ::testing::Values(KindCase{"system_reset", " (requested by the game through the watchdog)"},
                      KindCase{"boot_rom_entry", " (the game jumped to the boot EPROM reset vector)"},
                      KindCase{"user_exit", " (Exit to Menu)"}),
    [](const auto& info) { return std::string(info.param.stop); });

TEST_F(BoardResetTest, WithoutNativeBootTheResetStopIsTheResult) {
    for (const char* kind : {"system_reset", "boot_rom_entry"}) {
        // A fresh loop on which native_boot() was not called, unlike the fixture's own.
        test::LoopRun u;
        u.raise_once(kind);
        EXPECT_EQ(run_game(u.run).kind, kind);
    }
    // The fixture's loop did get native_boot(), so this shows that an empty boot image alone is
    // enough to turn the reset into the run's result.
    t.run.reset.boot_image.clear();
    EXPECT_EQ(run_with_stop("system_reset").kind, "system_reset") << "no boot image";
    EXPECT_TRUE(t.boot_images.empty());
}

TEST_F(BoardResetTest, UserExitWithoutExitToMenuEndsTheRun) {
    const RunResult r = run_with_stop("user_exit");
    EXPECT_EQ(r.kind, "user_exit");
    EXPECT_TRUE(t.boot_images.empty());
}

// Both runs share the counter in t.run.reset. At 999 the system_reset is served and the counter
// becomes 1000; the boot_rom_entry that follows finds the limit reached and is returned, which is
// why only one boot image is recorded. The two kinds count against the same limit.
TEST_F(BoardResetTest, TheThousandthUnrequestedResetIsServedTheNextEndsTheRun) {
    t.run.reset.unrequested_resets = 999;
    EXPECT_EQ(run_with_stop("system_reset").kind, "instruction_budget");
    EXPECT_EQ(t.run.reset.unrequested_resets, 1000u);
    EXPECT_EQ(run_with_stop("boot_rom_entry").kind, "boot_rom_entry");
    EXPECT_EQ(t.boot_images.size(), 1u);
}

TEST_F(BoardResetTest, ExitToMenuIsNeverStoppedByTheLimit) {
    t.run.reset.unrequested_resets = kUnrequestedResetLimit;
    t.run.reset.reset_count = 5000;   // a long session driven through Exit to Menu
    exit_to_menu = true;
    EXPECT_EQ(run_with_stop("user_exit").kind, "instruction_budget");
    // The total goes up for an Exit to Menu as well, while the unrequested counter stays where it
    // was, at the limit.
    EXPECT_EQ(t.run.reset.reset_count, 5001u);
    EXPECT_EQ(t.run.reset.unrequested_resets, kUnrequestedResetLimit);
}

TEST_F(BoardResetTest, ProfileCaptureForAllFourSlotsOnAPlainReset) {
    std::vector<unsigned> masks;
    int tracking = 0;
    t.run.reset.profile_capture = true;
    t.run.reset.services.profile_capture = [&](Machine&, unsigned mask) { masks.push_back(mask); };
    t.run.reset.services.reset_tracking = [&] { ++tracking; };
    run_with_stop("system_reset");
    // 15 is binary 1111, one bit for each of the four slots, passed in a single call.
    EXPECT_EQ(masks, (std::vector<unsigned>{15}));
    EXPECT_EQ(tracking, 1);
    g_online_saves_held = true;   // a party's saves are not this PC's progress
    run_with_stop("system_reset");
    EXPECT_EQ(masks.size(), 1u);
    EXPECT_TRUE(g_online_saves_held.load()) << "only Exit to Menu outside a party brings the saves back";
}

// What the fake services were asked to do, in call order within each list.
struct WipeCalls {
    std::vector<std::pair<fs::path, bool>> backups;
    std::vector<fs::path> heroes;
    std::vector<std::string> created;
    int wiped = 0, seats = 0, tracking = 0;
};

// The callbacks keep a reference to `calls`, so it has to outlive the last run that uses these
// services.
void record_wipe(ResetServices& s, WipeCalls& calls) {
    s.backup_play_saves = [&](const fs::path& folder, bool wipe) { calls.backups.push_back({folder, wipe}); };
    s.heroes_open = [&](const fs::path& p) { calls.heroes.push_back(p); };
    s.profile_wipe = [&] { ++calls.wiped; };
    s.profile_create = [&](const std::string& hero) { calls.created.push_back(hero); };
    s.clear_seats = [&] { ++calls.seats; };
    s.reset_tracking = [&] { ++calls.tracking; };
}

TEST_F(BoardResetTest, NewGameWipeErasesThePlaySave) {
    for (const char* name : {"disk.qelovl", "timekeeper.bin", "heroes.txt", "profile.txt"}) write_file(dir / name, 8);
    WipeCalls calls;
    record_wipe(t.run.reset.services, calls);
    // The fields are the CMOS file, the disk overlay and the CMOS bytes held in memory. The bytes
    // are non-empty here so that their clearing can be seen below.
    t.run.reset.save_paths = {(dir / "timekeeper.bin").string(), (dir / "disk.qelovl").string(), {1, 2}};
    t.machine->cmos_record_bytes = {1, 2};
    g_new_game_wipe = 1;
    g_new_game_hero = "Ivy";
    g_online_saves_held = true;
    exit_to_menu = true;
    EXPECT_EQ(run_with_stop("user_exit").kind, "instruction_budget");
    EXPECT_EQ(calls.backups, (std::vector<std::pair<fs::path, bool>>{{dir, true}}));
    // The services are recorders that delete nothing, so the run thread itself removed these three
    // files.
    EXPECT_FALSE(fs::exists(dir / "disk.qelovl"));
    EXPECT_FALSE(fs::exists(dir / "timekeeper.bin"));
    EXPECT_FALSE(fs::exists(dir / "heroes.txt"));
    EXPECT_TRUE(fs::exists(dir / "profile.txt")) << "the profile file is the profiles' own business";
    EXPECT_EQ(calls.heroes, (std::vector<fs::path>{dir / "heroes.txt"}));
    EXPECT_EQ(t.blank_cmos, 1);
    EXPECT_TRUE(t.machine->cmos_record_bytes.empty());
    EXPECT_TRUE(t.run.reset.save_paths.cmos_bytes.empty());
    EXPECT_EQ(calls.wiped, 1);
    EXPECT_EQ(calls.created, (std::vector<std::string>{"Ivy"}));
    EXPECT_TRUE(g_new_game_hero.empty());
    EXPECT_EQ(calls.seats, 1);
    EXPECT_EQ(calls.tracking, 2) << "once by the wipe, once by the reset";
    EXPECT_EQ(g_new_game_wipe.load(), 0);
    // The wipe also ends the hold on this PC's saves, since there is no older progress left to
    // bring back.
    EXPECT_FALSE(g_online_saves_held.load());
    EXPECT_NE(out.find("Save: New Game - the save was erased (a copy is in " + (dir / "autobackup").string() + ")\n"),
              std::string::npos)
        << out;
    EXPECT_LT(out.find("Save: New Game"), out.find("Board reset 1 (Exit to Menu)"));
}

// With an empty CMOS path the wipe makes no backup, opens no heroes file and deletes nothing, even
// though an overlay path is set. The state in memory is still blanked and the profiles wiped. No
// profile is created because the hero name is empty.
TEST_F(BoardResetTest, NewGameWipeWithoutACmosPathKeepsTheFilesButStillBlanks) {
    write_file(dir / "disk.qelovl", 8);
    WipeCalls calls;
    record_wipe(t.run.reset.services, calls);
    t.run.reset.save_paths = {"", (dir / "disk.qelovl").string(), {}};
    g_new_game_wipe = 1;
    exit_to_menu = true;
    run_with_stop("user_exit");
    EXPECT_TRUE(calls.backups.empty());
    EXPECT_TRUE(calls.heroes.empty());
    EXPECT_TRUE(fs::exists(dir / "disk.qelovl"));
    EXPECT_EQ(t.blank_cmos, 1);
    EXPECT_EQ(calls.wiped, 1);
    EXPECT_TRUE(calls.created.empty());
    EXPECT_EQ(g_new_game_wipe.load(), 0);
}

// A plain reset neither performs nor drops a pending wipe; the flag stays at 1 for a later Exit to
// Menu.
TEST_F(BoardResetTest, WipeWaitsForExitToMenu) {
    WipeCalls calls;
    record_wipe(t.run.reset.services, calls);
    g_new_game_wipe = 1;
    run_with_stop("system_reset");
    EXPECT_EQ(calls.wiped, 0);
    EXPECT_EQ(g_new_game_wipe.load(), 1);
}

TEST_F(BoardResetTest, OwnSavesReturnAfterThePartyWithAMissingOverlay) {
    write_file(dir / "timekeeper.bin", 100);   // too short for a CMOS image
    t.run.reset.save_paths = {(dir / "timekeeper.bin").string(), (dir / "missing.qelovl").string(), {9}};
    g_online_saves_held = true;
    exit_to_menu = true;
    testing::internal::CaptureStderr();
    EXPECT_EQ(run_with_stop("user_exit").kind, "instruction_budget");
    EXPECT_EQ(test::without_interpreter_notes(testing::internal::GetCapturedStderr()), "") << "a missing overlay is discarded, not loaded";
    EXPECT_EQ(t.blank_cmos, 1) << "a short CMOS image falls back to a blank one";
    EXPECT_TRUE(t.run.reset.save_paths.cmos_bytes.empty());
    EXPECT_FALSE(g_online_saves_held.load());
    EXPECT_NE(out.find("Save: the party is over; this PC's own saves are back\n"), std::string::npos) << out;
}

TEST_F(BoardResetTest, OwnSavesWaitWhileThePartyRuns) {
    t.run.reset.save_paths = {(dir / "timekeeper.bin").string(), (dir / "disk.qelovl").string(), {9}};
    // This makes the backend report a party still in progress. The flag then stays set and the
    // CMOS is left alone, so a later Exit to Menu can bring the saves back.
    platform.launched = true;
    g_online_saves_held = true;
    exit_to_menu = true;
    run_with_stop("user_exit");
    EXPECT_TRUE(g_online_saves_held.load());
    EXPECT_EQ(t.blank_cmos, 0);
    EXPECT_EQ(out.find("Save: the party is over"), std::string::npos);
}

// The second argument is the exact number of bytes wanted. From a 10-byte file, 4 gives the first
// 4 bytes, while 11 gives an empty result and not the 10 that exist.
TEST_F(BoardResetTest, ReadWholeNeedsTheFullLength) {
    write_file(dir / "a", 10);
    EXPECT_EQ(read_whole((dir / "a").string(), 10).size(), 10u);
    EXPECT_EQ(read_whole((dir / "a").string(), 4).size(), 4u);
    EXPECT_TRUE(read_whole((dir / "a").string(), 11).empty());
    EXPECT_TRUE(read_whole((dir / "none").string(), 1).empty());
}

}  // namespace
}  // namespace qel
