// The achievement tracker at start-up.
#include "runtime/app/saves/achievement_start.h"
#include "runtime/app/saves/save_backups.h"

#include <string>
#include <vector>

#include "runtime/profile/achievements.h"
#include "runtime/profile/profile_store.h"

namespace qel {

// Sets up the shared achievement tracker in an order that depends on the kind of run. A preparer
// is handled first and leaves before the file is loaded, even when a save folder is given.
void start_achievements(const std::filesystem::path& save_folder, const AchievementRun& run) {
    achievements::Tracker& t = achievements::tracker();
    if (run.preparer) {
        t.set_tracking(false, "the castle checkpoint is being prepared");
        return;
    }
    if (save_folder.empty()) return;
    // These runs still load the file below; only tracking is off. A replay's reason wins when the
    // auto-player is on too.
    if (run.replay)
        t.set_tracking(false, "an input replay is playing");
    else if (run.autoplay)
        t.set_tracking(false, "the auto-player is running");
    t.set_name_source([](unsigned player) { return profile::shown_name(int(player)); });
    // What a damaged or replaced file lost, the backups' copies give back.
    std::vector<std::string> copies;
    for (const std::filesystem::path& copy : backed_up_copies(save_folder, kAchievementsSaveName))
        copies.push_back(copy.string());
    t.load((save_folder / kAchievementsSaveName).string(), "1.0", !run.read_only, copies);
}

}  // namespace qel
