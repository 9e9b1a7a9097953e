// The widescreen gameplay hook on the stand-in game code: its factors and
// switches, install and removal of the guest patch, the patched routines run
// in the interpreter, refusals that leave the game untouched, the census,
// the log and the exit report.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include "runtime/widescreen_gameplay/widescreen_hook.h"
#include "tests/support/scratch_dir.h"
#include "tests/widescreen_gameplay/wide_game_fixture.h"

namespace qel::wide_test {
namespace {

// Guest addresses that the tests set and read directly. Views lie kViewStride apart, with an
// extent at +0x24 and 1 / sqrt(extent² + 1) at +0x34; the two belong together, so whoever changes
// one has to recompute the other.
constexpr std::uint32_t kView0 = 0x8024AF60u;
constexpr std::uint32_t kViewStride = 0x138u;
constexpr std::uint32_t kLimitLeft = 0x8021CECCu;
constexpr std::uint32_t kLimitRight = 0x8021CF38u;
constexpr std::uint32_t kCameraPointer = 0x8021D1F4u;
constexpr std::uint32_t kStateWord = 0x8021CC00u;
constexpr std::uint32_t kCreatures = 0x80220BB4u;
// Points into the middle of a player record: the census test writes x and z below it, at -0x84 and
// -0x7C, and the screen x above it, at +0x768.
constexpr std::uint32_t kPlayers = 0x8021E4B8u;

// ---- Reading an aspect and the factors ----------------------------------------

TEST(WideAspect, ParsesAsTheSwitchesWriteIt) {
    struct Case {
        const char* text;
        float value;
    };
    // A ratio and a plain number follow different rules. "3:4" is kept at 0.75 though it is
    // narrower than 4:3, while the plain numbers 1.3 and 4 both fall back to 4/3 and 1.6 is kept.
    // A zero divisor gives 4/3; "window" and "0:1" give 0.
    const Case cases[] = {{"", 4.0f / 3.0f},      {"4:3", 4.0f / 3.0f},   {"16:9", 16.0f / 9.0f},
                          {"21:9", 21.0f / 9.0f}, {"16:0", 4.0f / 3.0f},  {"0:1", 0.0f},
                          {"window", 0.0f},       {"1.6", 1.6f},          {"1.3", 4.0f / 3.0f},
                          {"4", 4.0f / 3.0f},     {"wide", 4.0f / 3.0f}, {"3:4", 0.75f}};
    for (const Case& c : cases) EXPECT_FLOAT_EQ(widescreen::parse_aspect(c.text), c.value) << c.text;
}

struct FactorCase {
    // Becomes part of the gtest name, so it must be unique and hold nothing but letters, digits
    // and underscores.
    const char* name;
    // Null leaves the switch out of the table, so Switches::get returns null for it.
    const char* wide_aspect;  // QEL_WIDE_ASPECT, or null
    float scene_aspect;
    const char* safe_area;    // QEL_SAFE_AREA, or null
    // Expected factors: view_extent is the aspect divided by 4/3 and not below 1, and play_extent
    // is view_extent * safe, again not below 1. With 16:9 and a safe area of 0.75 that is 1.3333
    // and 1.3333 * 0.75 = 1.0.
    float view_extent, play_extent, safe;
    bool installs;
};

// WideGame::SetUp empties the switch table before each case, so a switch set by one case can't
// reach the next.
class WideFactors : public WideGame, public ::testing::WithParamInterface<FactorCase> {};

TEST_P(WideFactors, FollowTheAspectAndTheSafeArea) {
    const FactorCase& c = GetParam();
    Switches::values()["QEL_WIDE_ACTIVATION"] = "1";
    if (c.wide_aspect) Switches::values()["QEL_WIDE_ASPECT"] = c.wide_aspect;
    if (c.safe_area) Switches::values()["QEL_SAFE_AREA"] = c.safe_area;
    Switches::aspect() = c.scene_aspect;
    // The first event also builds the hook, so the switches and the aspect have to be in place
    // before this call.
    frames(1);
    const widescreen::HookState& s = hook().state();
    EXPECT_NEAR(s.view_extent, c.view_extent, 1e-5);
    EXPECT_NEAR(s.play_extent, c.play_extent, 1e-5);
    EXPECT_FLOAT_EQ(s.safe_area, c.safe);
    EXPECT_EQ(s.installed, c.installs);
    // Checks the tag word in guest memory beside the hook's own flag: a refused or needless
    // install must not leave a tag behind.
    EXPECT_EQ(word(0x8000F000) == 0x50475357u, c.installs);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WideFactors,
    ::testing::Values(FactorCase{"scene_16_9", nullptr, 16.0f / 9.0f, nullptr, 1.3333333f, 1.3333333f, 1.0f, true},
                      FactorCase{"scene_16_10", nullptr, 1.6f, nullptr, 1.2f, 1.2f, 1.0f, true},
                      FactorCase{"scene_21_9", nullptr, 21.0f / 9.0f, nullptr, 1.75f, 1.75f, 1.0f, true},
                      FactorCase{"scene_5_4", nullptr, 1.25f, nullptr, 1.0f, 1.0f, 1.0f, false},
                      FactorCase{"scene_1_34", nullptr, 1.34f, nullptr, 1.005f, 1.005f, 1.0f, false},
                      FactorCase{"no_scene_source", nullptr, 0.0f, nullptr, 1.0f, 1.0f, 1.0f, false},
                      FactorCase{"safe_area_three_quarters", nullptr, 16.0f / 9.0f, "0.75", 1.3333333f, 1.0f, 0.75f,
                                 true},
                      FactorCase{"safe_area_below_half", nullptr, 16.0f / 9.0f, "0.2", 1.3333333f, 1.0f, 0.5f, true},
                      FactorCase{"safe_area_above_one", nullptr, 16.0f / 9.0f, "2", 1.3333333f, 1.3333333f, 1.0f,
                                 true},
                      FactorCase{"safe_area_no_number", nullptr, 16.0f / 9.0f, "wide", 1.3333333f, 1.3333333f, 1.0f,
                                 true},
                      FactorCase{"switch_widens_a_4_3_scene", "16:9", 4.0f / 3.0f, nullptr, 1.3333333f, 1.3333333f,
                                 1.0f, true},
                      FactorCase{"switch_window", "window", 16.0f / 9.0f, nullptr, 1.0f, 1.0f, 1.0f, false},
                      FactorCase{"switch_3_4", "3:4", 16.0f / 9.0f, nullptr, 1.0f, 1.0f, 1.0f, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Install, the patched routines and removal ---------------------------------

class WideHook : public WideGame {
protected:
    // Some tests call this again for each of their cases. It starts from a new machine and an
    // empty switch table, so a case has to set its own switches after it.
    void SetUp() override {
        WideGame::SetUp();
        Switches::values()["QEL_WIDE_ACTIVATION"] = "1";
        // The game's views, limits and a camera looking down +z.
        for (std::uint32_t i = 0; i < 4; ++i) {
            // The four extents are 0.5, 0.75, 1.0 and 1.25. They all differ, so a view widened
            // from another view's value shows up.
            put_real(kView0 + kViewStride * i + 0x24, 0.5f + 0.25f * i);
            put_real(kView0 + kViewStride * i + 0x34, 1.0f / std::sqrt((0.5f + 0.25f * i) * (0.5f + 0.25f * i) + 1));
        }
        // The limits are signed words; the cast stores -100 in two's complement and the tests cast
        // it back before comparing.
        put(kLimitLeft, static_cast<std::uint32_t>(-100));
        put(kLimitRight, 300);
        put(kCameraPointer, kCamera);
        // The rows are packed, three floats of 4 bytes each, so the diagonal entries lie 16 bytes
        // apart: 0x94, 0xA4 and 0xB4.
        put_real(kCamera + 0x94, 1.0f);  // r0 = (1, 0, 0)
        put_real(kCamera + 0xA4, 1.0f);  // r1 = (0, 1, 0)
        put_real(kCamera + 0xB4, 1.0f);  // r2 = (0, 0, 1)
    }
    std::vector<std::uint8_t> snapshot() const { return {machine_->ram.begin(), machine_->ram.end()}; }
    // The words that differ from `before`, outside the patch region.
    std::vector<std::uint32_t> changed_outside_region(const std::vector<std::uint8_t>& before) const {
        // The patch region is left out because its image stays in memory after a removal.
        // Everything else is compared word by word, so code, limits and views are all covered.
        std::vector<std::uint32_t> changed;
        for (std::uint32_t off = 0; off < before.size(); off += 4) {
            const std::uint32_t a = 0x80000000u + off;
            if (a >= 0x8000F000u && a < 0x8000F800u) continue;
            if (std::memcmp(before.data() + off, machine_->ram.data() + off, 4) != 0) changed.push_back(a);
        }
        return changed;
    }
    // An enemy that the game's flag rule answers "not on screen" for: flag
    // 0x4000, a visible record of kind 2 without bit 0x10, no link.
    void wide_only_enemy() {
        // The object reaches its record through the pointer at +4. The word at +0xBC is what the
        // on-screen test later receives as its second argument, hence the recognisable 0x1234.
        put(kObject + 0xAC, 0x4000);
        put(kObject + 4, kObject + 0x200);
        put(kObject + 0x200, 2);
        put(kObject + 0x204, 0);
        put(kObject + 0x54, 0);
        put(kObject + 0xBC, 0x1234);
    }
};

TEST_F(WideHook, InstallsAtSixteenByNineAndWidensLimitsAndViews) {
    frames(1);
    const widescreen::HookState& s = hook().state();
    ASSERT_TRUE(s.installed) << messages();
    EXPECT_EQ(s.installs, 1u);
    EXPECT_EQ(word(0x8000F000), 0x50475357u);
    EXPECT_FLOAT_EQ(real(0x8000F004), 1.3333333f);
    for (const widescreen::Target& t : widescreen::kTargets) {
        // A MIPS jump also executes the word after it, so the patch takes two words for each
        // routine: the jump and a zero, which is a nop.
        EXPECT_EQ(word(t.address), t.jump) << t.name;
        EXPECT_EQ(word(t.address + 4), 0u) << t.name;
    }
    // This jump sits 0x38 bytes into the routine at kPlacedTest, not at its start. Its target
    // field 0x3DC0 times 4 is 0xF700, an address inside the patch region.
    EXPECT_EQ(word(0x8003F888), 0x08003DC0u);
    // Limits about their centre 100: half width 200 * 4/3.
    EXPECT_EQ(static_cast<std::int32_t>(word(kLimitLeft)), -166);
    // The exact values are 100 - 266.67 = -166.67 and 100 + 266.67 = 366.67. Both are cut toward
    // zero; rounding down would give -167 on the left.
    EXPECT_EQ(static_cast<std::int32_t>(word(kLimitRight)), 366);
    for (std::uint32_t i = 0; i < 4; ++i) {
        // For each view the patch region holds 16 bytes with the widened extent at +0 and the
        // game's own at +8. The pair lets the draw wrapper put the game's value back.
        const float e0 = 0.5f + 0.25f * i, e1 = e0 * 1.3333333f;
        EXPECT_FLOAT_EQ(real(kView0 + kViewStride * i + 0x24), e1);
        // The second value has to follow the new extent: for view 0 it goes from 0.8944 at 0.5 to
        // 0.8321 at 0.6667.
        EXPECT_NEAR(real(kView0 + kViewStride * i + 0x34), 1.0f / std::sqrt(e1 * e1 + 1), 1e-6);
        EXPECT_FLOAT_EQ(real(0x8000F040 + 16 * i), e1);
        EXPECT_FLOAT_EQ(real(0x8000F048 + 16 * i), e0);
    }
    // The camera axis and k = 1 - 1 / view_extent².
    EXPECT_FLOAT_EQ(real(0x8000F090), 1.0f);
    EXPECT_FLOAT_EQ(real(0x8000F094), 0.0f);
    // For 16:9, 1 / 1.3333² is 0.5625, which leaves 0.4375. The placed-creature test uses this
    // factor.
    EXPECT_NEAR(real(0x8000F09C), 0.4375f, 1e-6);
}

// Four events in a row see the same view. If each widened what it found, 0.5 would grow to about
// 1.58 instead of staying at 0.6667.
TEST_F(WideHook, WideningTwiceNeverCompounds) {
    frames(3);
    hook().on_event(ram(), widescreen::kViewHook);
    EXPECT_FLOAT_EQ(real(kView0 + 0x24), 0.5f * 1.3333333f);
    EXPECT_EQ(static_cast<std::int32_t>(word(kLimitLeft)), -166);
    EXPECT_EQ(static_cast<std::int32_t>(word(kLimitRight)), 366);
}

TEST_F(WideHook, TheReplacementAsksTheOnScreenTestWhereTheGameAnswersNo) {
    wide_only_enemy();
    put(kAnswer, 1);
    // Called before the first frame, so the unpatched routine runs. It returns 0 although kAnswer
    // is 1, which shows that the later 1 comes from the patch.
    EXPECT_EQ(call(0x8003D6D4, kObject), 0u);  // the game's own rule
    frames(1);
    EXPECT_EQ(call(0x8003D6D4, kObject), 1u);
    EXPECT_EQ(word(kSeenA0), kObject + 0x3C);
    EXPECT_EQ(word(kSeenA1), 0x1234u);
    EXPECT_EQ(word(0x8000F014), 1u);  // calls
    EXPECT_EQ(word(0x8000F00C), 1u);  // wide-only answers
    put(kAnswer, 0);
    // When the test also says no, the call is counted but the wide-only counter stays at 1: that
    // one counts extra yes answers, not questions.
    EXPECT_EQ(call(0x8003D6D4, kObject), 0u);
    EXPECT_EQ(word(0x8000F014), 2u);
    EXPECT_EQ(word(0x8000F00C), 1u);
}

TEST_F(WideHook, TheReplacementKeepsTheGamesOwnAnswers) {
    struct Case {
        const char* name;
        std::uint32_t flags, record_word4, link, kind_and_bits;
        std::uint32_t answer;  // the on-screen test's
        std::uint32_t expected;
        bool asks;
    };
    // The word at +0x200 holds the kind in its low byte and the bits in the byte above, so 0x1002
    // is kind 2 with bit 0x10. That case expects 0x10 itself, not 1, because the replacement must
    // return the same value as the game. With a link, kind 0 does not decide the answer: without
    // the bit the test is asked.
    const Case cases[] = {
        {"no_flag_asks_the_test", 0, 0, 0, 2, 7, 7, true},
        {"hidden_record_asks_the_test", 0x4000, 2, 0, 2, 7, 7, true},
        {"kind_other_than_two_is_on_screen", 0x4000, 0, 0, 3, 7, 1, false},
        {"bit_0x10_is_on_screen", 0x4000, 0, 0, 0x1002, 7, 0x10, false},
        {"linked_bit_0x10_is_on_screen", 0x4000, 0, 1, 0x1000, 7, 0x10, false},
        {"linked_without_bit_asks_the_test", 0x4000, 0, 1, 0, 5, 5, true},
    };
    wide_only_enemy();
    frames(1);
    for (const Case& c : cases) {
        put(kObject + 0xAC, c.flags);
        put(kObject + 0x204, c.record_word4);
        put(kObject + 0x200, c.kind_and_bits);
        put(kObject + 0x54, c.link ? kObject + 0x300 : 0);
        // The linked block's first word leads back to the same record, so linked and unlinked
        // cases read the bits set above.
        put(kObject + 0x300, kObject + 0x200);
        put(kAnswer, c.answer);
        // Cleared for each case; a value left from the case before would look as if the test had
        // been asked again.
        put(kSeenA0, 0);
        EXPECT_EQ(call(0x8003D6D4, kObject), c.expected) << c.name;
        EXPECT_EQ(word(kSeenA0) == kObject + 0x3C, c.asks) << c.name;
    }
}

// The wrapper has to put the routine's own words back to call it, and then write the jump again.
// Without the second step only the first draw would be wrapped.
TEST_F(WideHook, TheDrawWrapperDrawsWithTheUnwidenedViewsAndRestoresItsJump) {
    frames(1);
    EXPECT_EQ(call(0x800A6474, 0), 0u);
    EXPECT_EQ(word(kSeenDraws), 1u);
    EXPECT_FLOAT_EQ(real(kSeenDrawExtent), 0.5f);  // the game's 4:3 extent while it draws
    EXPECT_FLOAT_EQ(real(kView0 + 0x24), 0.5f);    // until the next hook widens it again
    EXPECT_EQ(word(0x800A6474), 0x08003C80u);
    EXPECT_EQ(word(0x800A6478), 0u);
    EXPECT_EQ(word(0x8000F010), 1u);
    hook().on_event(ram(), widescreen::kViewHook);
    EXPECT_FLOAT_EQ(real(kView0 + 0x24), 0.5f * 1.3333333f);
    // A view the game has rewritten since keeps the game's value.
    put_real(kView0 + kViewStride + 0x24, 0.9f);
    call(0x800A6474, 0);
    // The wrapper puts back the game's extent only where the view still holds the widened one.
    // View 1 was widened from 0.75 to 1.0 and then set to 0.9, which matches neither, so 0.75 must
    // not overwrite it.
    EXPECT_FLOAT_EQ(real(kView0 + kViewStride + 0x24), 0.9f);
}

TEST_F(WideHook, TheCameraFitMeasuresTheSpanAgainstThePlayExtent) {
    struct Case {
        const char* safe_area;
        float span, half, vertical, expected;
    };
    // The result is the larger of span / (half * play_extent) and the vertical ratio. In the third
    // case 1 / (2 * 1.3333) = 0.375 loses to 0.9.
    const Case cases[] = {{"1", 4.0f, 2.0f, 0.5f, 1.5f},      // 4 / (2 * 4/3)
                          {"0.75", 4.0f, 2.0f, 0.5f, 2.0f},   // play_extent 1: the game's ratio
                          {"1", 1.0f, 2.0f, 0.9f, 0.9f}};     // the vertical ratio is larger
    for (const Case& c : cases) {
        // Gives each case a new machine, so the call counter checked below starts again from zero.
        SetUp();
        Switches::values()["QEL_SAFE_AREA"] = c.safe_area;
        put_real(kArgs, c.span);
        put_real(kArgs + 4, c.half);
        put_real(kArgs + 8, c.vertical);
        // No frame has run yet, so this measures the unpatched routine as the baseline.
        call(0x80056DF0, kArgs);
        EXPECT_FLOAT_EQ(fp_result(), std::max(c.span / c.half, c.vertical)) << "game, " << c.safe_area;
        frames(1);
        call(0x80056DF0, kArgs);
        EXPECT_NEAR(fp_result(), c.expected, 1e-6) << c.safe_area;
        EXPECT_EQ(word(0x8000F018), 1u);
        // Drops the hook. SetUp does not, and hook() would otherwise keep the one built from the
        // previous case's switches.
        TearDown();
    }
}

TEST_F(WideHook, ThePlacedCreatureReachGrowsSidewaysOnly) {
    struct Case {
        const char* name;
        bool mechanism;
        float dx, dz, distance, expected;
    };
    // Dividing the sideways part by 1.3333 turns 30 into 22.5, and 22.5² + 40² = 2106.25 equals
    // 2500 - 0.4375 * 900, a distance of about 45.89. With no sideways part nothing changes.
    const Case cases[] = {
        {"sideways_part_divided", false, 30.0f, 40.0f, 50.0f, std::sqrt(2500.0f - 0.4375f * 900.0f)},
        {"depth_unchanged", false, 0.0f, 50.0f, 50.0f, 50.0f},
        {"mechanism_test_unchanged", true, 30.0f, 40.0f, 50.0f, 50.0f},
    };
    for (const Case& c : cases) {
        SetUp();
        // Has to stand between SetUp, which clears the flag, and the first frame, at which the
        // hook copies it.
        if (c.mechanism) Switches::mechanism_test() = true;
        put_real(kArgs, c.dx);
        put_real(kArgs + 4, 0.0f);
        put_real(kArgs + 8, c.dz);
        put_real(kArgs + 12, c.distance);
        frames(1);
        ASSERT_EQ(word(0x8003F888), 0x08003DC0u) << c.name;
        call(kPlacedTest, kArgs);
        EXPECT_NEAR(real(kArgs + 16), c.expected, 1e-4) << c.name;
        // The word at +20 must be 50 in each case, even where the one at +16 shrinks.
        EXPECT_FLOAT_EQ(real(kArgs + 20), 50.0f) << c.name;
        EXPECT_EQ(word(0x8000F01C), 1u) << c.name;
        TearDown();
    }
}

TEST_F(WideHook, AFourByThreeViewRemovesThePatchAndRestoresEveryWord) {
    // Taken before the first event, so it holds the game's own limits, views and code words.
    const std::vector<std::uint8_t> before = snapshot();
    frames(1);
    ASSERT_TRUE(hook().state().installed);
    Switches::aspect() = 4.0f / 3.0f;
    frames(1);
    EXPECT_FALSE(hook().state().installed);
    EXPECT_EQ(hook().state().uninstalls, 1u);
    EXPECT_EQ(changed_outside_region(before), std::vector<std::uint32_t>{});
    EXPECT_EQ(word(0x8000F000), 0x50475357u);  // the image stays for the next install
}

// The region is in use at the second install, but by the hook's own tagged image, so it must be
// accepted. The counters go on from 1 to 2; an install that wrote the image anew would reset them.
TEST_F(WideHook, ASecondInstallFindsTheTagAndKeepsTheCounters) {
    wide_only_enemy();
    put(kAnswer, 1);
    frames(1);
    call(0x8003D6D4, kObject);
    Switches::aspect() = 4.0f / 3.0f;
    frames(1);
    Switches::aspect() = 16.0f / 9.0f;
    frames(1);
    EXPECT_EQ(hook().state().installs, 2u);
    call(0x8003D6D4, kObject);
    EXPECT_EQ(word(0x8000F014), 2u);
    EXPECT_EQ(word(0x8000F00C), 2u);
}

TEST_F(WideHook, AnOverwrittenJumpIsInstalledAgainInTheSameFrame) {
    frames(1);
    // The game reloads its code: every routine has its own words again.
    for (const widescreen::Target& t : widescreen::kTargets) {
        put(t.address, t.first);
        put(t.address + 4, t.second);
    }
    // A single event has to notice the lost jumps and write them again, which raises the install
    // count to 2.
    frames(1);
    EXPECT_TRUE(hook().state().installed);
    EXPECT_EQ(hook().state().installs, 2u);
    EXPECT_EQ(word(0x8003D6D4), 0x08003C40u);
}

// At 4:3 the hook would normally not install. Here the patch runs with factors of 1, so limits and
// extents keep the game's values and k = 1 - 1 / 1 = 0.
TEST_F(WideHook, TheMechanismTestInstallsAtFourByThreeWithFactorsOfOne) {
    Switches::mechanism_test() = true;
    Switches::aspect() = 4.0f / 3.0f;
    frames(2);
    EXPECT_TRUE(hook().state().installed);
    EXPECT_FLOAT_EQ(real(0x8000F004), 1.0f);
    EXPECT_EQ(static_cast<std::int32_t>(word(kLimitLeft)), -100);
    EXPECT_EQ(static_cast<std::int32_t>(word(kLimitRight)), 300);
    EXPECT_FLOAT_EQ(real(kView0 + 0x24), 0.5f);
    EXPECT_FLOAT_EQ(real(0x8000F09C), 0.0f);
}

// ---- Refusals ------------------------------------------------------------------

TEST_F(WideHook, UnrecognisedGameCodeIsRefusedOnceAndLeftUntouched) {
    // Word 50 lies far behind the two words the patch replaces, so the digest has to cover the
    // routine's body too. The digests were taken in SetUp, before this change.
    put(0x80056DF0 + 50 * 4, 0x00000001u);  // one changed word of CameraFitExtent
    const std::vector<std::uint8_t> before = snapshot();
    // Forty frames pass more than one of the sixteen-frame rereads of the switches, and the
    // refusal must still be reported a single time.
    frames(40);
    EXPECT_EQ(messages(), "WIDE gameplay: not installed: CameraFitExtent differs from the expected game code\n");
    EXPECT_TRUE(hook().state().refused);
    EXPECT_EQ(hook().state().installs, 0u);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), machine_->ram.begin()));
}

TEST_F(WideHook, AProgramWhoseWordsDifferFromTheInjectedDigestsIsRefused) {
    // The guest code is untouched and one bit of the expected digest is flipped. This must come
    // before the first frame, at which the hook is given the digests.
    digests_.of[widescreen::kMbDrawFrame] ^= 1;
    const std::vector<std::uint8_t> before = snapshot();
    frames(2);
    EXPECT_EQ(messages(), "WIDE gameplay: not installed: MBDrawFrame differs from the expected game code\n");
    EXPECT_TRUE(std::equal(before.begin(), before.end(), machine_->ram.begin()));
}

TEST_F(WideHook, AnOccupiedPatchRegionIsRefused) {
    // The last word of the region, so the check has to look at all 0x800 bytes and not just at the
    // tag.
    put(0x8000F7FC, 1);
    const std::vector<std::uint8_t> before = snapshot();
    frames(3);
    EXPECT_EQ(messages(), "WIDE gameplay: not installed: patch region 0x8000F000 is in use\n");
    EXPECT_TRUE(std::equal(before.begin(), before.end(), machine_->ram.begin()));
}

// ---- Switches ------------------------------------------------------------------

TEST_F(WideHook, WithBothSwitchesOffNothingIsWrittenAndNothingReported) {
    // Removes the activation that SetUp switched on.
    Switches::values().clear();
    const std::vector<std::uint8_t> before = snapshot();
    frames(100);
    hook().on_event(ram(), widescreen::kViewHook);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), machine_->ram.begin()));
    // Writes to the same stream as the hook's messages, so the empty text below covers both.
    hook().report(messages_);
    EXPECT_EQ(messages(), "");
}

TEST_F(WideHook, SwitchingOffTakesEffectAtTheNextSixteenthFrame) {
    frames(5);
    Switches::values()["QEL_WIDE_ACTIVATION"] = "0";
    frames(10);  // frames 6..15 are counted with the activation as read at frame 0
    EXPECT_TRUE(hook().state().installed);
    frames(1);  // frames is 15 before this event: not yet
    EXPECT_TRUE(hook().state().installed);
    frames(1);  // 16: read again, off
    EXPECT_FALSE(hook().state().installed);
    // The event that finds the activation off is not counted: the count was 16 before it and stays
    // there.
    EXPECT_EQ(hook().state().frames, 16u);
    // Off with the census off: read at every event, so on again at once.
    Switches::values()["QEL_WIDE_ACTIVATION"] = "1";
    frames(1);
    EXPECT_TRUE(hook().state().installed);
}

TEST_F(WideHook, AnyTextButZeroSwitchesOn) {
    // Even the word "false" means on, so a user has to write 0 to switch it off.
    Switches::values()["QEL_WIDE_ACTIVATION"] = "false";
    frames(1);
    EXPECT_TRUE(hook().state().active);
}

TEST_F(WideHook, TheCensusAloneCountsAndLeavesAnInstalledPatchInPlace) {
    Switches::values()["QEL_WIDE_CENSUS"] = "1";
    frames(1);
    ASSERT_TRUE(hook().state().installed);
    Switches::values()["QEL_WIDE_ACTIVATION"] = "0";
    // The count goes from 1 to 16 over the first fifteen events; the sixteenth finds 16 and reads
    // the activation again.
    frames(16);
    EXPECT_FALSE(hook().state().active);
    EXPECT_TRUE(hook().state().installed);
    // Shows that the patch still works with the activation off: while the census keeps it
    // installed, a view must go on being widened.
    put_real(kView0 + 0x24, 0.5f);  // the game puts its extent back; the view hook widens it
    hook().on_event(ram(), widescreen::kViewHook);
    EXPECT_FLOAT_EQ(real(kView0 + 0x24), 0.5f * 1.3333333f);
}

// ---- Census, log and report ----------------------------------------------------

TEST_F(WideHook, TheCensusSortsCreaturesAndPlayersByViewBand) {
    put_real(kCamera + 0x14, 500.0f);
    put_real(kCamera + 0x24, 1.0f);  // the 4:3 edge at x = z
    put(kStateWord, 0x400F);
    put_real(0x8022C324, 20.0f);
    auto creature = [&](std::uint32_t slot, std::uint32_t id, float x, float z) {
        const std::uint32_t a = kCreatures + 0x368 * slot;
        put(a, id);
        put_real(a + 0x28, x);
        put_real(a + 0x30, z);
    };
    // The bands compare |x| / z with the 4:3 edge at 1 and the wide edge at 1.3333: 0.5 is centre,
    // 1.2 is side and 2.0 is beyond. A point behind the camera is beyond even at x = 0.
    creature(0, 11, 5.0f, 10.0f);    // centre
    creature(1, 12, 12.0f, 10.0f);   // side band (within 4/3)
    creature(2, 13, 20.0f, 10.0f);   // beyond
    creature(3, 14, 0.0f, -1.0f);    // behind the camera: beyond
    put(kPlayers, 1);
    // At -12 / 10 the player is in the left side band, so the sign of x must not matter.
    put_real(kPlayers - 0x84, -12.0f);
    put_real(kPlayers - 0x7C, 10.0f);
    put_real(kPlayers + 0x768, 321.5f);
    frames(1);
    // The ratio becomes 0.6, still centre, so this adds one moving frame without changing the
    // band.
    creature(0, 11, 6.0f, 10.0f);    // moving
    frames(1);
    const widescreen::HookState& s = hook().state();
    EXPECT_EQ(s.centre_frames, 2u);
    EXPECT_EQ(s.centre_moving, 1u);
    EXPECT_EQ(s.side_frames, 2u);
    EXPECT_EQ(s.side_moving, 0u);
    // Two creatures beyond the view over two frames.
    EXPECT_EQ(s.beyond_frames, 4u);
    EXPECT_EQ(s.first_seen_centre, 1u);
    EXPECT_EQ(s.first_seen_side, 1u);
    EXPECT_EQ(s.first_seen_outside, 2u);
    EXPECT_EQ(s.player_side_frames, 2u);
    EXPECT_EQ(s.camera_distance_samples, 2u);
    // Outside the play states every creature is new again.
    put(kStateWord, 0x4000);
    frames(1);
    // A play state again. The census has now seen three frames, giving centre 3, side 3 and beyond
    // 6, while the hook itself has counted four.
    put(kStateWord, 0x4010);
    frames(1);
    EXPECT_EQ(hook().state().first_seen_centre, 2u);

    hook().report(messages_);
    const std::string report = messages();
    EXPECT_NE(report.find("WIDE census: creature-frames centre in 4:3 view 3 (moving 1), in the wide side bands 3 "
                          "(moving 0), beyond 6; creatures first seen in the side bands 2, in 4:3 2, outside the view "
                          "4; player-frames in the side bands 3; mean camera distance 20.000\n"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("WIDE gameplay: aspect 4:3 -> 1.7778 view_extent 1.3333 play_extent 1.3333 safe_area 1.00 "
                          "frames 4 installs 1 uninstalls 0 limits -166..366 (4:3 -100..300) EnemyIsOnScreen calls 0 "
                          "wide-only 0 wrapped draws 0 CameraFitExtent calls 0 placed-creature tests 0 player screen x "
                          "321.5..321.5\n"),
              std::string::npos)
        << report;
}

// The range starts inverted, with a huge minimum and an equally huge negative maximum, so that the
// first player seen replaces both. With no player it is printed as it started.
TEST_F(WideHook, WithNoPlayerSeenTheReportGivesTheEmptyRange) {
    Switches::values().clear();
    Switches::values()["QEL_WIDE_CENSUS"] = "1";
    Switches::values()["QEL_SCENE_ASPECT"] = "";
    frames(2);
    hook().report(messages_);
    const std::string report = messages();
    EXPECT_NE(report.find("WIDE gameplay: aspect  -> "), std::string::npos) << report;
    EXPECT_NE(report.find("player screen x 1000000000.0..-1000000000.0\n"), std::string::npos) << report;
}

TEST_F(WideHook, TheLogHasALineEverySixtyFrames) {
    test::ScratchDir scratch;
    const std::string log = (scratch.path() / "wide.log").string();
    Switches::values()["QEL_WIDE_LOG"] = log;
    put(kStateWord, 0x400F);
    put(kPlayers, 1);
    put_real(kPlayers + 0x768, 12.25f);
    // One frame past 120, so the test also shows that no line is written for a frame between the
    // multiples of sixty.
    frames(121);
    // The hook is still alive when the log is read, so its lines must have reached the file by the
    // time the report returns.
    hook().report(messages_);
    std::ifstream in(log);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The screen x 12.25 lies exactly between two one-digit values and is printed as 12.2, rounded
    // to the even digit.
    EXPECT_EQ(text,
              "frame 60 state 400F aspect 1.7778 view 1.3333 play 1.3333 installed 1 L -166 R 366 eis 0 eis_wide 0 "
              "draws 0 fit 0 camdist 0.00 px 12.2 - - -\n"
              "frame 120 state 400F aspect 1.7778 view 1.3333 play 1.3333 installed 1 L -166 R 366 eis 0 eis_wide 0 "
              "draws 0 fit 0 camdist 0.00 px 12.2 - - -\n");
}

}  // namespace
}  // namespace qel::wide_test
