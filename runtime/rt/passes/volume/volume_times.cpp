/*
 * Turns four raw GPU timestamps into three durations in milliseconds, rejecting implausible sets
 * before the output is touched.
 */
#include "runtime/rt/passes/volume/volume_times.h"

#include <cstdio>
#include <cstdlib>
#include "runtime/rt/rt_switches.h"

namespace qel::rt {

bool split_volume_stamps(const std::uint64_t (&t)[4], std::uint64_t frequency, VolumeTimes& out) {
    // The order check also keeps the unsigned differences below from wrapping.
    if (frequency == 0 || !(t[0] <= t[1] && t[1] <= t[2] && t[2] <= t[3])) return false;
    const double ms = 1000.0 / double(frequency);
    if (double(t[3] - t[0]) * ms >= 1000.0) return false;
    // At 10,000,000 ticks per second, 5000 ticks are 0.5 ms.
    out.volume_ms = double(t[1] - t[0]) * ms;
    out.contact_ms = double(t[2] - t[1]) * ms;
    out.apply_ms = double(t[3] - t[2]) * ms;
    if (rt_switches().fog_timing)
        std::fprintf(stderr, "vol timing: volume %.4f contact %.4f apply %.4f\n", out.volume_ms, out.contact_ms,
                     out.apply_ms);
    return true;
}

}  // namespace qel::rt
