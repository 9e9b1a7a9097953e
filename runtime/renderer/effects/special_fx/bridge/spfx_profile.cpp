/*
 * Splits the time of one scan into phases and prints it as one text line. start() zeroes the state
 * and sets a running mark, each mark() charges the ticks since that mark to a phase, and
 * before_finish() takes a reading in milliseconds. line() divides that reading by the sum of the
 * ticks to get the length of a tick, so the tick clock needs no known frequency. A line() without
 * a before_finish() since start() shows 0 for every phase and for the total.
 */
#include "runtime/renderer/effects/special_fx/bridge/spfx_profile.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <numeric>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

namespace qel::spfx {

std::uint64_t cpu_ticks() {
#if defined(__x86_64__) || defined(__i386__)
    return __rdtsc();
#else
    return std::uint64_t(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
#endif
}

namespace {

double steady_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

SpfxScanProfile::SpfxScanProfile(Ticks ticks, Millis millis)
    : clock_(ticks ? std::move(ticks) : Ticks(cpu_ticks)), millis_(millis ? std::move(millis) : Millis(steady_ms)) {}

void SpfxScanProfile::start() {
    ticks_.fill(0);
    counts = {};
    start_ = mark_ = clock_();
    start_ms_ = millis_();
    before_finish_ms_ = 0;
}

void SpfxScanProfile::mark(SpfxPhase phase) {
    // One reading both ends this phase and starts the next, so no ticks are lost between them; a
    // phase marked twice adds up.
    const std::uint64_t now = clock_();
    ticks_[std::size_t(phase)] += now - mark_;
    mark_ = now;
}

void SpfxScanProfile::before_finish() { before_finish_ms_ = millis_() - start_ms_; }

std::string SpfxScanProfile::line(const spfx::SpfxCore::StageTimes& s) const {
    const std::uint64_t sum = std::accumulate(ticks_.begin(), ticks_.end(), std::uint64_t{0});
    // With 400 ticks in all and 2 ms measured, a tick is 0.005 ms and a phase of 100 ticks shows
    // 0.5. The floor of 1 avoids a division by zero when nothing was marked.
    const double per_tick = before_finish_ms_ / double(std::max<std::uint64_t>(sum, 1));
    const auto ms = [&](SpfxPhase p) { return double(ticks_[std::size_t(p)]) * per_tick; };
    const double total = double(clock_() - start_) * per_tick;
    char text[512];
    std::snprintf(text, sizeof text,
                  "spfxprof pre %.4f plain %.4f geo %.4f cls %.4f body %.4f add %.4f polys %.4f psys %.4f finish %.4f "
                  "prepare %.4f total %.4f trig %.4f emit %.4f recipes %.4f moves %.4f scaler %.4f lights %.4f gc %.4f "
                  "| objs %u plain %u meshes %u batches %u hits %u\n",
                  ms(SpfxPhase::pre), ms(SpfxPhase::plain), ms(SpfxPhase::geo), ms(SpfxPhase::cls), ms(SpfxPhase::body),
                  ms(SpfxPhase::add), ms(SpfxPhase::polys), ms(SpfxPhase::psys), ms(SpfxPhase::finish),
                  ms(SpfxPhase::prepare), total, s.trig, s.emit, s.recipes, s.moves, s.scaler, s.lights, s.gc,
                  counts.objs, counts.plain, counts.meshes, counts.batches, counts.hits);
    return text;
}

}  // namespace qel::spfx
