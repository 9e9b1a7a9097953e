// Settings transaction: carries the menu's changes into the running program
// and onto disk, with a timed keep-or-revert trial for display changes.
#pragma once

#include <functional>
#include <string>

#include "runtime/settings/pc_settings.h"

namespace qel {

class SettingsTransaction {
public:
    enum Outcome : int { unchanged = 0, persisted = 1, confirm_display = 2, reverted = 3, failed = 4 };

    using Callback = std::function<void(const PcSettings&)>;
    using Clock = std::function<double()>;

    // Seconds a display trial waits for confirmation.
    static constexpr double kTrialSeconds = 15.0;

    // Validates `settings` (its exception leaves the constructor). An empty
    // clock measures with the steady clock.
    SettingsTransaction(PcSettings settings, Callback apply, Callback persist, Clock clock = {});

    Outcome apply_and_save();
    Outcome persist_trial();
    Outcome confirm();
    Outcome revert();
    bool cancel();
    void tick();
    int remaining() const;
    void adopt(const PcSettings& settings);
    Outcome restore(const std::string& status_text, const std::string& error_text);

    PcSettings saved;
    PcSettings draft;
    PcSettings applied;
    Callback apply;
    Callback persist;
    Clock clock;
    double deadline = 0.0;
    bool in_trial = false;
    bool pending = false;
    bool restore_failed = false;
    std::string error;
    std::string status;
};

}  // namespace qel
