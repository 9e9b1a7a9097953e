// The achievement tracker at start-up: loaded from achievements.ini in the
// save folder, named heroes from the profile store, and its recording
// switched off for runs whose play is not the player's own.
#pragma once

#include <filesystem>

namespace qel {

struct AchievementRun {
    bool preparer = false;  // a background checkpoint preparer
    bool replay = false;    // an input replay plays
    bool autoplay = false;  // QEL_AUTOPLAY is set
    bool read_only = false; // another process writes the save folder
};

// Nothing for a preparer (it must not talk to the launcher) or an empty
// folder (the run keeps no saves). What the backups' copies of the file hold
// and the file lost is taken back.
void start_achievements(const std::filesystem::path& save_folder, const AchievementRun& run);

}  // namespace qel
