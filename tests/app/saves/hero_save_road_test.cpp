// The road of one hero save on a machine's guest RAM: a profile hero seated
// for player 1 plays, the autosave asks for a console save, the game's own
// commit runs at its commit point and writes a new passport block, the run
// thread's console play counts the commit and writes the play saves at
// once, and the capture keeps the new block in profile.txt, which a reload
// reads back. A profile.txt that cannot be written loses nothing: the store
// keeps the block and writes it once the disk takes it again.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/app/saves/saves.h"
#include "runtime/cpu/context.h"
#include "runtime/machine/machine.h"
#include "runtime/platform/files/durable_file.h"
#include "runtime/profile/console_service.h"
#include "runtime/profile/profile_play.h"
#include "runtime/profile/profile_store.h"
#include "runtime/session/console_play.h"
#include "runtime/session/session_flags.h"
#include "tests/board/support/temp_dir.h"
#include "tests/session/session_fakes.h"

namespace qel {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint64_t kRecord0 = 0x21E3F0, kBlock0 = 0x19E218;
constexpr std::int64_t kMinute = 60'000'000'000;

Bytes passport(std::uint8_t mark) {
    Bytes b(512, mark);
    b[0] = 0x20;
    b[1] = 0x01;
    return b;
}

int failing_rename(const char*, const char*) {
    errno = EIO;
    return -1;
}

struct HeroSaveRoad : ::testing::Test {
    HeroSaveRoad() : machine(std::make_unique<Machine>(4u << 20)), run(*machine), play(*machine, run, out, clock) {}

    void SetUp() override {
        profile::set_store_sources({[this] { return wall_seconds; }, [] { return 7u; }});
        profile::open(dir.path());
        const profile::CreateResult ada = profile::create("ADA");
        ASSERT_TRUE(ada.ok) << ada.error;
        hero = ada.hero;
        profile_play::clear_seats();
        profile_play::reset_tracking();
        profile_play::Seat seat;
        seat.name = hero.name;
        seat.initials = hero.initials;
        seat.code = hero.code;
        profile_play::set_seat(0, seat);

        // A game in progress; player 1 chooses a class for the hero the game
        // took from the entry, saving allowed by the operator.
        put32(0x21CC00, 0x400F);
        put32(0x21CC44, 1);
        machine->ram[0x21CBCB] = 1;
        put32(kRecord0 + 0xC8, 4);
        std::memcpy(machine->ram.data() + kRecord0 + 0x208, hero.initials.c_str(), 4);
        std::memcpy(machine->ram.data() + kRecord0 + 0x220, hero.code.c_str(), 4);
        put_block(passport(0x11));

        g_console_style = ConsoleStyle{};
        g_console_style.console_saves = true;
        links.play_save = [this](Machine&, bool forced) { play_saves.push_back(forced); };
        links.capture = [this](Machine& m, unsigned mask) { profile_capture(m, mask, capture_log); };
        play.links = &links;
    }
    void TearDown() override {
        reset_durable_file_hooks();
        g_console_style = ConsoleStyle{};
        profile_play::clear_seats();
        profile_play::reset_tracking();
        profile::set_store_sources({});
        profile::hold_writes(false);
        profile::open({});
    }

    void put32(std::uint64_t offset, std::uint32_t v) { std::memcpy(machine->ram.data() + offset, &v, 4); }
    void put_block(const Bytes& b) { std::memcpy(machine->ram.data() + kBlock0, b.data(), b.size()); }
    console::Ram ram() { return {machine->ram.data(), machine->ram.size()}; }
    // One slice of the run thread's console play.
    void slice() {
        play.before_game_rate();
        play.after_game_rate();
    }
    // The guest reaches the commit point; the game's commit routine writes
    // `saved` as the hero's block and returns there.
    void guest_commits(const Bytes& saved) {
        ASSERT_EQ(console::step(&ctx, ram(), 0x80020280, 0x3C028022), 0x80064A8Cu);
        put_block(saved);
        ASSERT_EQ(console::step(&ctx, ram(), 0x80020280, 0x3C028022), 0u);
    }
    std::optional<Bytes> stored_after_reload() {
        profile::open(dir.path());
        const std::optional<profile::Hero> h = profile::find("ADA");
        if (!h) return std::nullopt;
        return h->block;
    }

    test::TempDir dir;
    std::unique_ptr<Machine> machine;
    RunContext run;
    std::ostringstream out, capture_log;
    test::FakeClock clock;
    RunConsoleLinks links;
    ConsolePlay play;
    recomp_context ctx{};
    profile::Hero hero;
    std::vector<bool> play_saves;
    std::uint64_t wall_seconds = 1000;
};

TEST_F(HeroSaveRoad, ACommittedSaveIsInTheProfilesAfterAReload) {
    slice();  // the first block the hero plays with is kept
    ASSERT_EQ(stored_after_reload(), passport(0x11));

    put32(kRecord0 + 0xC8, 1);  // in play: the autosave minute runs from here
    clock.advance(kMinute - 1);
    slice();
    EXPECT_FALSE(console::save_busy());
    clock.advance(1);
    slice();  // the minute is up: the game is asked to save player 1
    EXPECT_TRUE(console::save_busy());
    slice();  // the next slice arms the commit
    EXPECT_TRUE(qel_console_save_armed);
    guest_commits(passport(0x22));
    EXPECT_TRUE(play_saves.empty());
    slice();
    EXPECT_NE(out.str().find("Play saves: the game saved the heroes in play (1 commit)\n"), std::string::npos)
        << out.str();
    EXPECT_EQ(play_saves, std::vector<bool>{true}) << "the play saves are written at once";
    EXPECT_NE(capture_log.str().find("Save: ADA (player 1) progress kept\n"), std::string::npos) << capture_log.str();
    EXPECT_EQ(stored_after_reload(), passport(0x22));
}

TEST_F(HeroSaveRoad, AProfileFileThatCannotBeWrittenLosesNothing) {
    slice();
    ASSERT_EQ(stored_after_reload(), passport(0x11));

    durable_file_hooks().rename_file = failing_rename;
    testing::internal::CaptureStderr();
    put_block(passport(0x33));
    slice();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("Profiles: cannot save " + (dir.path() / "profile.txt").string()), std::string::npos) << said;
    EXPECT_EQ(profile::find("ADA")->block, passport(0x33)) << "kept in memory";

    // The disk takes writes again: the next slices write the block, after
    // the retry pause, with nothing else changed.
    reset_durable_file_hooks();
    slice();
    wall_seconds += 5;
    slice();
    EXPECT_EQ(stored_after_reload(), passport(0x33));
}

// Regression: a save that failed moments before the end waited for a retry
// that never came; the exit writes it however recent the failure.
TEST_F(HeroSaveRoad, AHeroSaveThatFailedJustBeforeTheEndIsWrittenAtExit) {
    slice();
    durable_file_hooks().rename_file = failing_rename;
    testing::internal::CaptureStderr();
    put_block(passport(0x44));
    slice();
    (void)testing::internal::GetCapturedStderr();
    reset_durable_file_hooks();
    hero_files().save_pending();  // too soon for the retry
    {
        profile::Hero kept = *profile::find("ADA");
        ASSERT_EQ(kept.block, passport(0x44));
    }
    hero_files().save_now();  // the exit
    EXPECT_EQ(stored_after_reload(), passport(0x44));
}

// A run whose save folder another copy of the program writes keeps every
// change in memory.
TEST_F(HeroSaveRoad, HeldHeroFilesWriteNothing) {
    slice();
    ASSERT_EQ(stored_after_reload(), passport(0x11));
    hero_files().hold_writes();
    put_block(passport(0x55));
    slice();
    ASSERT_TRUE(profile::create("BOB").ok);
    EXPECT_EQ(profile::find("ADA")->block, passport(0x55)) << "kept in memory";
    hero_files().save_now();
    profile::hold_writes(false);
    EXPECT_EQ(stored_after_reload(), passport(0x11)) << "the file is as it was";
    EXPECT_FALSE(profile::find("BOB"));
}

}  // namespace
}  // namespace qel
