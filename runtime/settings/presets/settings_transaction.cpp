// Settings transaction.
#include "runtime/settings/presets/settings_transaction.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <stdexcept>

namespace qel {
namespace {

// Takes a settings change through applying, an optional timed trial and saving, and puts the saved
// settings back when a step fails or the trial ends without confirmation. draft holds the edits,
// applied is what went to the apply callback, and saved is what a restore returns to.
// apply_and_save persists at once unless the display changed; then confirm, revert, cancel or tick
// ends the trial, and tick has to be called regularly for it to run out by itself. pending covers
// the time from applying to persisting or restoring, and restore_failed marks that even the way
// back failed. Time is measured with the steady clock, so setting the system time does not shorten
// or lengthen a trial.
double now_seconds() {
    return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count()) /
           1e9;
}

// Text of the exception being handled.
std::string current_error() {
    // Throws the current exception again to learn its type. This works only inside a catch block;
    // with no exception being handled a bare throw ends the program.
    try {
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unexpected host error";
    }
}

// Only these four fields lead to a trial; any other change is saved right after it was applied.
bool display_changed(const PcSettings& a, const PcSettings& b) {
    return a.width != b.width || a.height != b.height || a.window_mode != b.window_mode ||
           a.fullscreen_refresh != b.fullscreen_refresh;
}

}  // namespace

// draft and applied are copied from saved because the parameter has been moved from by then. This
// relies on saved being declared before them, as members are initialised in declaration order.
SettingsTransaction::SettingsTransaction(PcSettings settings, Callback apply_fn, Callback persist_fn, Clock clock_fn)
    : saved(std::move(settings)),
      draft(saved),
      applied(saved),
      apply(std::move(apply_fn)),
      persist(std::move(persist_fn)),
      clock(clock_fn ? std::move(clock_fn) : Clock(&now_seconds)) {
    saved.validate();
}

// Whole seconds left, rounded up: 14.2 gives 15 and 0.3 gives 1, so 0 appears only when the time
// is over. It is also 0 without a trial, which is why callers test in_trial as well.
int SettingsTransaction::remaining() const {
    if (!in_trial || restore_failed) return 0;
    const double r = deadline - clock();
    if (r < 0) return 0;
    // The upper bound keeps the display at 15 even if the clock steps back.
    return static_cast<int>(std::ceil(std::min(kTrialSeconds, r)));
}

SettingsTransaction::Outcome SettingsTransaction::apply_and_save() {
    error.clear();
    status.clear();
    // pending is also still set after a failed restore, so nothing new is applied until revert or
    // cancel has brought the saved settings back.
    if (pending) {
        error = "Finish or revert the current display preview first";
        return failed;
    }
    try {
        draft.validate();
    } catch (...) {
        error = current_error();
        return failed;
    }
    // Neither callback runs when there is nothing to change.
    if (draft == saved) {
        status = "Settings are already saved";
        return unchanged;
    }
    // Both are set before the callback runs, because restore calls apply(saved) only while
    // pending. A callback that throws halfway is thus undone as well.
    applied = draft;
    pending = true;
    try {
        if (!apply) throw std::runtime_error("Applying settings is unavailable");
        apply(applied);
    } catch (...) {
        return restore("", "Could not apply settings: " + current_error());
    }
    if (!display_changed(saved, applied)) return persist_trial();
    in_trial = true;
    // Taken after apply has returned, so a slow mode switch does not use up trial time. With the
    // clock at 100 the trial ends at 115.
    deadline = clock() + kTrialSeconds;
    status = "Confirm the new display settings";
    return confirm_display;
}

// Serves both ways to the disk: straight from apply_and_save and from confirm. saved moves on only
// after persist has returned; if it throws, the earlier settings are applied again.
SettingsTransaction::Outcome SettingsTransaction::persist_trial() {
    try {
        if (!persist) throw std::runtime_error("Saving settings is unavailable");
        persist(applied);
    } catch (...) {
        return restore("", "Settings were not saved: " + current_error());
    }
    saved = applied;
    draft = saved;
    deadline = 0.0;
    in_trial = pending = restore_failed = false;
    error.clear();
    status = "Settings saved";
    return persisted;
}

// An error text given by the caller makes the outcome failed even when the restore itself works;
// reverted is returned only with no error at all. draft is reset too, so the edits are gone.
SettingsTransaction::Outcome SettingsTransaction::restore(const std::string& status_text,
                                                          const std::string& error_text) {
    error = error_text;
    status.clear();
    // With nothing applied there is nothing to undo, and only the records and flags are reset.
    if (pending) {
        try {
            if (!apply) throw std::runtime_error("The settings apply callback is unavailable");
            apply(saved);
        } catch (...) {
            // Keeps the first cause and adds the second: "Could not apply settings: A. Could not
            // restore previous settings: B".
            if (!error.empty()) error += ". ";
            error += "Could not restore previous settings: " + current_error();
            // pending stays set, so revert and cancel can try again, while confirm and tick leave
            // a failed restore alone.
            restore_failed = true;
            return failed;
        }
    }
    in_trial = pending = restore_failed = false;
    deadline = 0.0;
    draft = saved;
    applied = saved;
    status = status_text;
    return error.empty() ? reverted : failed;
}

// A confirmation that comes after the deadline but before the next tick reverts instead of saving.
SettingsTransaction::Outcome SettingsTransaction::confirm() {
    if (!in_trial || restore_failed) {
        error = "There is no display preview to confirm";
        return failed;
    }
    if (remaining() > 0) return persist_trial();
    return restore("Display changes reverted after 15 seconds", "");
}

// Without the restore_failed test, a failing restore would be repeated at every tick. in_trial is
// needed because remaining is 0 outside a trial too.
void SettingsTransaction::tick() {
    if (in_trial && !restore_failed && remaining() == 0)
        restore("Display changes reverted after 15 seconds", "");
}

SettingsTransaction::Outcome SettingsTransaction::revert() { return restore("Changes reverted", ""); }

// Returns false only when the saved settings could not be applied again; the transaction is then
// still pending and draft is left as it was.
bool SettingsTransaction::cancel() {
    if (pending) {
        restore("Changes discarded", "");
        if (pending) return false;
    }
    draft = saved;
    return true;
}

// Takes over settings that are already in effect and stored: no callback runs and nothing is
// validated. Copying from one record to the next also works when the argument is one of this
// object's own records.
void SettingsTransaction::adopt(const PcSettings& settings) {
    applied = settings;
    draft = applied;
    saved = draft;
    deadline = 0.0;
    in_trial = pending = restore_failed = false;
    error.clear();
    status.clear();
}

}  // namespace qel
