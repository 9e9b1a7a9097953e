// Achievements: the record of a built-in achievement and the process-wide
// tracker through which unlocks reach the interface. The tracker is fed on
// the run thread and emptied on the main thread, under its own lock.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

namespace qel::achievements {

enum class Tier : std::uint8_t { Quick = 0, Seasoned = 1, Heroic = 2, Legendary = 3 };

// One built-in achievement; definitions live for the whole process.
struct Definition {
    int id = 0;                        // 1..40, also the cell of its emblem
    const char* title = nullptr;
    const char* description = nullptr;
    int points = 0;                    // 5, 10, 25 or 50 by tier
    Tier tier = Tier::Quick;
};

// "Quick", "Seasoned", "Heroic" or "Legendary"; empty above 3.
const char* tier_name(Tier tier);

class Tracker {
public:
    // Records an unlock (any thread).
    void unlock(const Definition* definition);
    // The definitions unlocked since the previous call, in unlock order;
    // the tracker's list is left empty.
    std::vector<const Definition*> take_new_unlocks();

private:
    std::mutex mutex_;
    std::vector<const Definition*> new_unlocks_;
};

Tracker& tracker();

}  // namespace qel::achievements
