// The achievement tracker at start-up: loaded from achievements.ini in the
// save folder with the profile store's shown names, recording off (with the
// reason the achievements screen shows) for runs whose play is not the
// player's own, and not loaded at all by a background preparer or a run
// without saves.
#include <gtest/gtest.h>

#include <fstream>

#include "runtime/app/saves/achievement_start.h"
#include "runtime/profile/achievements.h"
#include "runtime/profile/profile_store.h"
#include "tests/support/scratch_dir.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

TEST(AchievementStart, RecordingIsSwitchedOffWithItsReasonForRunsThatAreNotThePlayersOwn) {
    const struct {
        const char* what;
        AchievementRun run;
        bool loads;
        bool tracking;
        const char* reason;
    } cases[] = {
        {"a play run", {}, true, true, ""},
        {"an input replay", {false, true, false}, true, false, "an input replay is playing"},
        {"the auto-player", {false, false, true}, true, false, "the auto-player is running"},
        {"a replay with the auto-player", {false, true, true}, true, false, "an input replay is playing"},
        {"a background preparer", {true, false, false}, false, false, "the castle checkpoint is being prepared"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::ScratchDir dir;
        std::ofstream(dir.path() / "achievements.ini") << "unlocked.first_blood=5\n";
        achievements::tracker().set_tracking(true, "");
        ::testing::internal::CaptureStdout();
        start_achievements(dir.path(), c.run);
        const std::string out = ::testing::internal::GetCapturedStdout();
        const std::string line =
            "Achievements: 1 of 40 unlocked (" + (dir.path() / "achievements.ini").string() + ")\n";
        EXPECT_EQ(out == line, c.loads) << out;
        const achievements::Snapshot s = achievements::tracker().snapshot();
        EXPECT_EQ(s.tracking, c.tracking);
        EXPECT_EQ(s.reason, c.reason);
    }
}

TEST(AchievementStart, ARunWithoutSavesLoadsNothing) {
    achievements::tracker().set_tracking(true, "");
    ::testing::internal::CaptureStdout();
    start_achievements({}, {});
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(achievements::tracker().snapshot().tracking);
}

TEST(AchievementStart, HeroRecordsAreKeptUnderTheShownNameOfTheSeatedProfile) {
    test::ScratchDir dir;
    ::testing::internal::CaptureStdout();
    start_achievements(dir.path(), {});
    ::testing::internal::GetCapturedStdout();
    achievements::tracker().set_tracking(true, "");
    profile::set_shown_name(0, "ANN");
    std::uint32_t frame = 0, kills = 0;
    const auto read = [&](std::uint32_t a) -> std::uint32_t {
        switch (a) {
        case 0x8021CC18: return frame;
        case 0x8021CC00: return 0x400F;
        case 0x8021CBE8: return 0x0101;
        case 0x8021CC44: return 1;
        case 0x8021E3F0 + 0x008: return 3;  // class 3
        case 0x8021E3F0 + 0x0C8: return 1;
        case 0x8021E3F0 + 0x1CC: return kills;
        default: return 0;
        }
    };
    ::testing::internal::CaptureStdout();
    for (; frame < 3; ++frame, kills += 2) achievements::tracker().poll(read);
    ::testing::internal::GetCapturedStdout();
    profile::set_shown_name(0, "");
    EXPECT_EQ(achievements::tracker().hero_record("ANN", 3).kills, 4u);
    // Unsaved from here on, so the exit-time save writes nothing into the
    // scratch folder once it is gone.
    ::testing::internal::CaptureStdout();
    achievements::tracker().load("", "1.0");
    ::testing::internal::GetCapturedStdout();
}

}  // namespace
}  // namespace qel
