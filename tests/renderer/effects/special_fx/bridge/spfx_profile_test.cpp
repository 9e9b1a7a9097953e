// The scan's profile line: each phase's ticks are turned into milliseconds
// by the scan's steady-clock time before the director finishes over the sum
// of all phase ticks; total runs from the start; the director's stage times
// and the scan's counts follow. Both clocks are stepped by hand.
#include "runtime/renderer/effects/special_fx/bridge/spfx_profile.h"

#include <gtest/gtest.h>

namespace qel::spfx {
namespace {

struct Clocks {
    std::uint64_t ticks = 1000;
    double ms = 50;
    SpfxScanProfile profile{[this] { return ticks; }, [this] { return ms; }};
};

TEST(SpfxScanProfile, PhasesAreTicksScaledByTheScansTimeBeforeFinish) {
    Clocks c;
    c.profile.start();
    // 10 ticks per phase step: pre 10, plain 20 (two marks), geo 30, cls 40,
    // body 50, add 60, polys 70, psys 80; then finish 20 and prepare 20.
    const std::pair<SpfxPhase, std::uint64_t> steps[] = {
        {SpfxPhase::pre, 10},   {SpfxPhase::plain, 10}, {SpfxPhase::geo, 30},   {SpfxPhase::plain, 10},
        {SpfxPhase::cls, 40},   {SpfxPhase::body, 50},  {SpfxPhase::add, 60},   {SpfxPhase::polys, 70},
        {SpfxPhase::psys, 80},
    };
    for (const auto& [phase, n] : steps) {
        c.ticks += n;
        c.profile.mark(phase);
    }
    c.ms += 7.2;  // 360 ticks so far
    c.profile.before_finish();
    c.ticks += 20;
    c.profile.mark(SpfxPhase::finish);
    c.ticks += 20;
    c.profile.mark(SpfxPhase::prepare);
    c.ticks += 100;  // the print comes later than the last mark
    EXPECT_EQ(c.profile.phase_ticks(SpfxPhase::plain), 20u);
    c.profile.counts = {5, 2, 3, 4, 1};
    spfx::SpfxCore::StageTimes stages;
    stages.trig = 0.5, stages.emit = 0.25, stages.recipes = 0.125, stages.moves = 1, stages.scaler = 2;
    stages.lights = 3, stages.gc = 4;
    // 7.2 ms over 400 ticks: 0.018 ms a tick; total 500 ticks.
    EXPECT_EQ(c.profile.line(stages),
              "spfxprof pre 0.1800 plain 0.3600 geo 0.5400 cls 0.7200 body 0.9000 add 1.0800 polys 1.2600 psys 1.4400 "
              "finish 0.3600 prepare 0.3600 total 9.0000 trig 0.5000 emit 0.2500 recipes 0.1250 moves 1.0000 "
              "scaler 2.0000 lights 3.0000 gc 4.0000 | objs 5 plain 2 meshes 3 batches 4 hits 1\n");
}

TEST(SpfxScanProfile, AScanWithoutTicksDividesByOneAndStartForgetsTheLastScan) {
    Clocks c;
    c.profile.start();
    c.ticks += 40;
    c.profile.mark(SpfxPhase::geo);
    c.profile.counts.objs = 9;
    c.profile.start();  // a new scan: nothing of the old one stays
    c.ms += 3;
    c.profile.before_finish();
    EXPECT_EQ(c.profile.phase_ticks(SpfxPhase::geo), 0u);
    EXPECT_EQ(c.profile.line({}),
              "spfxprof pre 0.0000 plain 0.0000 geo 0.0000 cls 0.0000 body 0.0000 add 0.0000 polys 0.0000 psys 0.0000 "
              "finish 0.0000 prepare 0.0000 total 0.0000 trig 0.0000 emit 0.0000 recipes 0.0000 moves 0.0000 "
              "scaler 0.0000 lights 0.0000 gc 0.0000 | objs 0 plain 0 meshes 0 batches 0 hits 0\n");
}

}  // namespace
}  // namespace qel::spfx
