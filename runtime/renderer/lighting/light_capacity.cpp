/*
 * Picks a light count from constant tables; a positive path tracing level wins outright, and
 * clamping keeps every index inside its table.
 */
#include <algorithm>

#include "runtime/renderer/lighting/light_list.h"

namespace qel::scene_render {

uint32_t light_capacity(int32_t level, int32_t gi_level, int32_t pt_level) {
    if (pt_level > 0) {
        static constexpr uint32_t kTraced[] = {40, 72, 128};
        return kTraced[std::min(pt_level, 3) - 1];
    }
    static constexpr uint32_t kLevels[] = {0, 4, 8, 16, 24};
    return kLevels[std::clamp(std::max(level, gi_level), 0, 4)];
}

}  // namespace qel::scene_render
