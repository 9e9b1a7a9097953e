// Achievements: tier names and the unlock tracker.
#include "runtime/profile/achievements.h"

#include <utility>

namespace qel::achievements {

const char* tier_name(Tier tier) {
    switch (tier) {
    case Tier::Quick: return "Quick";
    case Tier::Seasoned: return "Seasoned";
    case Tier::Heroic: return "Heroic";
    case Tier::Legendary: return "Legendary";
    }
    return "";
}

void Tracker::unlock(const Definition* definition) {
    if (definition == nullptr) return;
    std::lock_guard<std::mutex> lock(mutex_);
    new_unlocks_.push_back(definition);
}

std::vector<const Definition*> Tracker::take_new_unlocks() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(new_unlocks_, {});
}

Tracker& tracker() {
    static Tracker* t = new Tracker();
    return *t;
}

}  // namespace qel::achievements
