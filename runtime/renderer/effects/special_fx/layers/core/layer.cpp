/*
 * Converts tick counts to milliseconds, testing their order first because the unsigned difference
 * would wrap.
 */
#include "runtime/renderer/effects/special_fx/layers/core/layer.h"

namespace qel::spfx {

double timestamp_ms(std::uint64_t begin, std::uint64_t end, std::uint64_t frequency) {
    if (frequency == 0 || end <= begin) return 0.0;
    return double(end - begin) * 1000.0 / double(frequency);
}

}  // namespace qel::spfx
