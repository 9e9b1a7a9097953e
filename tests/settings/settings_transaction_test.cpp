// Settings transaction: apply and save, the 15-second display trial with a
// fake clock, roll-backs and their failures.
#include <gtest/gtest.h>

#include <stdexcept>

#include "runtime/settings/presets/settings_transaction.h"

namespace qel {
namespace {

using Outcome = SettingsTransaction::Outcome;

// Runs a SettingsTransaction against apply and save callbacks that log what they receive and can
// fail on request, with a clock that the test moves by hand. A test edits the draft, calls
// apply_and_save, then checks the outcome, the status or error text and the two logs. A display
// change opens a trial that confirm, cancel, adopt or the passing of time ends, while a volume
// change goes straight on to the save. A roll-back shows up as a further entry in applied_log.
class Transaction : public ::testing::Test {
protected:
    // The callbacks capture the fixture, not copies of its fields, so a test may change the clock
    // or the failure switches after this call. The transaction must not outlive the fixture.
    SettingsTransaction make() {
        return SettingsTransaction(
            PcSettings(),
            [this](const PcSettings& s) {
                // Logged before the possible throw, so a failed attempt counts as a call too.
                applied_log.push_back(s);
                if (apply_failures > 0) {
                    // Counted down before throwing: with 1, the first apply fails and the
                    // roll-back after it succeeds.
                    --apply_failures;
                    // An int is no std::exception, so the transaction has no what() text to report
                    // and must fall back on its own wording.
                    if (apply_throws_int) throw 7;
                    throw std::runtime_error(apply_error);
                }
            },
            [this](const PcSettings& s) {
                persisted_log.push_back(s);
                if (persist_fails) throw std::runtime_error("disk full");
            },
            [this] { return now; });
    }
    // Starting away from zero keeps a running deadline, here 115, distinct from the cleared value
    // 0.0.
    double now = 100.0;
    std::vector<PcSettings> applied_log, persisted_log;
    int apply_failures = 0;
    bool apply_throws_int = false;
    std::string apply_error = "device lost";
    bool persist_fails = false;
};

TEST_F(Transaction, NonDisplayChangeIsAppliedAndSavedAtOnce) {
    SettingsTransaction t = make();
    t.draft.volume = 0.4f;
    EXPECT_EQ(t.apply_and_save(), Outcome::persisted);
    EXPECT_EQ(t.status, "Settings saved");
    EXPECT_FALSE(t.in_trial);
    EXPECT_FALSE(t.pending);
    EXPECT_EQ(t.remaining(), 0);
    EXPECT_EQ(t.saved.volume, 0.4f);
    ASSERT_EQ(persisted_log.size(), 1u);
    EXPECT_EQ(persisted_log[0].volume, 0.4f);
}

TEST_F(Transaction, UnchangedDraftCallsNothing) {
    SettingsTransaction t = make();
    EXPECT_EQ(t.apply_and_save(), Outcome::unchanged);
    EXPECT_EQ(t.status, "Settings are already saved");
    EXPECT_TRUE(applied_log.empty());
    EXPECT_TRUE(persisted_log.empty());
}

TEST_F(Transaction, DisplayTrialRevertsAfterFifteenSeconds) {
    SettingsTransaction t = make();
    t.draft.height = 720;
    EXPECT_EQ(t.apply_and_save(), Outcome::confirm_display);
    EXPECT_EQ(t.status, "Confirm the new display settings");
    EXPECT_TRUE(t.in_trial);
    EXPECT_EQ(t.remaining(), 15);
    // The seconds left are rounded up, so the count shows 1 until the time is really over.
    now += 0.8;
    EXPECT_EQ(t.remaining(), 15);  // 14.2 s left reads 15
    // Set from the start value rather than added to, so the 0.8 above does not shift it: 0.3 s are
    // left.
    now = 100.0 + 14.7;
    EXPECT_EQ(t.remaining(), 1);
    now = 100.0 + 14.9;
    t.tick();
    EXPECT_TRUE(t.in_trial);
    EXPECT_EQ(applied_log.size(), 1u);
    // The deadline itself counts as expired: 114.9 keeps the trial, 115.0 ends it.
    now = 100.0 + 15.0;
    t.tick();
    EXPECT_FALSE(t.in_trial);
    EXPECT_FALSE(t.pending);
    EXPECT_EQ(t.status, "Display changes reverted after 15 seconds");
    ASSERT_EQ(applied_log.size(), 2u);
    // Entry 0 is the 720 trial, entry 1 the roll-back to the default height.
    EXPECT_EQ(applied_log[1].height, 1080);
    EXPECT_EQ(t.draft.height, 1080);
    EXPECT_TRUE(persisted_log.empty());
}

TEST_F(Transaction, ConfirmInTimePersistsLateConfirmReverts) {
    SettingsTransaction t = make();
    t.draft.window_mode = "fullscreen";
    t.apply_and_save();
    now += 10;
    EXPECT_EQ(t.confirm(), Outcome::persisted);
    EXPECT_EQ(t.saved.window_mode, "fullscreen");

    // The second trial starts at 110 and would end at 125, so the confirm at 125.5 comes too late.
    t.draft.fullscreen_refresh = 144;
    EXPECT_EQ(t.apply_and_save(), Outcome::confirm_display);
    now += 15.5;
    // No tick ran in between; confirm checks the deadline itself and rolls back instead of saving.
    EXPECT_EQ(t.confirm(), Outcome::reverted);
    EXPECT_EQ(t.status, "Display changes reverted after 15 seconds");
    EXPECT_EQ(t.saved.fullscreen_refresh, 0u);
    EXPECT_EQ(t.confirm(), Outcome::failed);
    EXPECT_EQ(t.error, "There is no display preview to confirm");
}

TEST_F(Transaction, SecondApplyDuringTrialFails) {
    SettingsTransaction t = make();
    t.draft.width = 1280;
    t.apply_and_save();
    // Volume alone would need no trial, but an open one blocks any further apply.
    t.draft.volume = 0.1f;
    EXPECT_EQ(t.apply_and_save(), Outcome::failed);
    EXPECT_EQ(t.error, "Finish or revert the current display preview first");
    // The failure clears the confirmation prompt that the first call had left in status.
    EXPECT_EQ(t.status, "");
    EXPECT_TRUE(t.in_trial);
    EXPECT_EQ(t.remaining(), 15);
}

TEST_F(Transaction, InvalidDraftChangesNothing) {
    SettingsTransaction t = make();
    // Validation comes before the apply callback, so the host never sees the bad value.
    t.draft.gamma = 9.0f;
    EXPECT_EQ(t.apply_and_save(), Outcome::failed);
    EXPECT_EQ(t.error, "gamma must be between 0.5 and 2.5");
    EXPECT_FALSE(t.pending);
    EXPECT_TRUE(t.applied == PcSettings());
    EXPECT_TRUE(applied_log.empty());
}

TEST_F(Transaction, ApplyFailureRollsBack) {
    SettingsTransaction t = make();
    t.draft.volume = 0.3f;
    apply_failures = 1;
    apply_throws_int = true;
    EXPECT_EQ(t.apply_and_save(), Outcome::failed);
    EXPECT_EQ(t.error, "Could not apply settings: Unexpected host error");
    EXPECT_FALSE(t.pending);
    // The failed attempt, then the roll-back with the saved settings; the draft loses its edit as
    // well.
    ASSERT_EQ(applied_log.size(), 2u);
    EXPECT_TRUE(applied_log[1] == PcSettings());
    EXPECT_TRUE(t.draft == PcSettings());
}

TEST_F(Transaction, FailedSaveWithFailedRollBackBreaksUntilRevertWorks) {
    SettingsTransaction t = make();
    t.draft.volume = 0.3f;
    persist_fails = true;
    apply_failures = 0;
    // The roll-back after the failed save fails too.
    t.apply = [this](const PcSettings& s) {
        applied_log.push_back(s);
        // The size is tested after the push, so the first apply passes and every later one throws
        // until the callback is replaced.
        if (applied_log.size() >= 2) throw std::runtime_error("B");
    };
    EXPECT_EQ(t.apply_and_save(), Outcome::failed);
    EXPECT_EQ(t.error, "Settings were not saved: disk full. Could not restore previous settings: B");
    EXPECT_TRUE(t.restore_failed);
    // The new volume was applied but neither saved nor undone, so the change stays pending.
    EXPECT_TRUE(t.pending);
    EXPECT_EQ(t.confirm(), Outcome::failed);
    EXPECT_EQ(t.error, "There is no display preview to confirm");
    const std::size_t calls = applied_log.size();
    // tick does not retry the failed roll-back; only the explicit revert below does that.
    t.tick();
    EXPECT_EQ(applied_log.size(), calls);
    EXPECT_EQ(t.apply_and_save(), Outcome::failed);
    EXPECT_FALSE(t.cancel());
    t.apply = [this](const PcSettings& s) { applied_log.push_back(s); };
    EXPECT_EQ(t.revert(), Outcome::reverted);
    EXPECT_FALSE(t.restore_failed);
    EXPECT_FALSE(t.pending);
    EXPECT_TRUE(t.saved == PcSettings());
}

TEST_F(Transaction, EmptyCallbacks) {
    SettingsTransaction t(PcSettings(), {}, {}, [this] { return now; });
    t.draft.volume = 0.5f;
    EXPECT_EQ(t.apply_and_save(), Outcome::failed);
    // The roll-back is tried even though nothing could be applied, and its own failure is appended
    // to the first message.
    EXPECT_EQ(t.error,
              "Could not apply settings: Applying settings is unavailable. Could not restore previous settings: "
              "The settings apply callback is unavailable");
    // With a working apply the roll-back succeeds, so the error names the missing save alone.
    SettingsTransaction u(PcSettings(), [](const PcSettings&) {}, {}, [this] { return now; });
    u.draft.volume = 0.5f;
    EXPECT_EQ(u.apply_and_save(), Outcome::failed);
    EXPECT_EQ(u.error, "Settings were not saved: Saving settings is unavailable");
    EXPECT_FALSE(u.pending);
}

TEST_F(Transaction, CancelAndAdopt) {
    SettingsTransaction t = make();
    t.error = "old";
    t.draft.volume = 0.2f;
    // Nothing was applied, so cancel only resets the draft and leaves the old error standing.
    EXPECT_TRUE(t.cancel());
    EXPECT_TRUE(t.draft == PcSettings());
    EXPECT_EQ(t.error, "old");

    t.draft.width = 1024;
    t.apply_and_save();
    EXPECT_TRUE(t.cancel());
    EXPECT_EQ(t.status, "Changes discarded");
    EXPECT_FALSE(t.in_trial);

    t.draft.width = 800;
    t.apply_and_save();
    const std::size_t applies = applied_log.size();
    PcSettings other;
    other.volume = 0.9f;
    // adopt takes the settings as already in force: it closes the trial without calling apply or
    // save.
    t.adopt(other);
    EXPECT_FALSE(t.in_trial);
    EXPECT_FALSE(t.pending);
    EXPECT_EQ(t.deadline, 0.0);
    EXPECT_TRUE(t.saved == other && t.draft == other && t.applied == other);
    EXPECT_EQ(applied_log.size(), applies);
    EXPECT_TRUE(persisted_log.empty());
}

TEST_F(Transaction, RevertWithNothingPending) {
    SettingsTransaction t = make();
    t.draft.volume = 0.2f;
    // With nothing applied, revert still succeeds and drops the edit, without a call to the host.
    EXPECT_EQ(t.revert(), Outcome::reverted);
    EXPECT_EQ(t.status, "Changes reverted");
    EXPECT_TRUE(t.draft == PcSettings());
    EXPECT_TRUE(applied_log.empty());
}

TEST(TransactionConstruction, InvalidSavedSettingsThrowAndEmptyClockUsesSteadyClock) {
    PcSettings bad;
    bad.width = 10;
    EXPECT_THROW(SettingsTransaction(bad, {}, {}), std::runtime_error);
    // The clock argument is left out, so the constructor has to supply one.
    SettingsTransaction t(PcSettings(), [](const PcSettings&) {}, [](const PcSettings&) {});
    ASSERT_TRUE(static_cast<bool>(t.clock));
    t.draft.width = 1600;
    EXPECT_EQ(t.apply_and_save(), SettingsTransaction::confirm_display);
    // Real time passes here; rounding up keeps the value at 15 as long as less than a second has
    // gone by.
    EXPECT_EQ(t.remaining(), 15);
}

}  // namespace
}  // namespace qel
