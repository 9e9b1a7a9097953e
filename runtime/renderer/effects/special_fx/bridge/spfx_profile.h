// The special-effects scan's profile (QEL_SPFX_PROF): the scan's phases in
// time-stamp ticks, turned into milliseconds by the scan's own steady-clock
// time, with the director's stage times and the scan's counts, as one
// "spfxprof" line per frame on standard error.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "runtime/renderer/effects/special_fx/director/spfx_core.h"

namespace qel::spfx {

// The processor's time-stamp counter (a steady nanosecond count where there
// is none).
std::uint64_t cpu_ticks();

enum class SpfxPhase : std::uint8_t { pre, plain, geo, cls, body, add, polys, psys, finish, prepare };
constexpr std::size_t kSpfxPhases = 10;

struct SpfxScanCounts {
    std::uint32_t objs = 0;     // draw-order slots visited
    std::uint32_t plain = 0;    // objects skipped as plain
    std::uint32_t meshes = 0;   // objects processed with a mesh
    std::uint32_t batches = 0;  // submeshes looked at
    std::uint32_t hits = 0;     // submeshes that reached the draw state
};

class SpfxScanProfile {
public:
    using Ticks = std::function<std::uint64_t()>;
    using Millis = std::function<double()>;
    // Empty clocks: the time-stamp counter and the steady clock.
    explicit SpfxScanProfile(Ticks ticks = {}, Millis millis = {});

    // The scan starts: every phase at 0, the first phase begins now.
    void start();
    // The ticks since the last mark belong to `phase`.
    void mark(SpfxPhase phase);
    // The steady-clock time from start() to now becomes the scan's time
    // before the director finishes its frame.
    void before_finish();
    SpfxScanCounts counts;

    // The line: each phase is its ticks times (the milliseconds before
    // finish / the sum of all phase ticks, at least 1); total runs from
    // start() to now.
    std::string line(const spfx::SpfxCore::StageTimes& stages) const;

    std::uint64_t phase_ticks(SpfxPhase phase) const { return ticks_[std::size_t(phase)]; }

private:
    Ticks clock_;
    Millis millis_;
    std::array<std::uint64_t, kSpfxPhases> ticks_{};
    std::uint64_t start_ = 0, mark_ = 0;
    double start_ms_ = 0, before_finish_ms_ = 0;
};

}  // namespace qel::spfx
