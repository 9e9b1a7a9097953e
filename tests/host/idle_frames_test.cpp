// Pacing of the interface-only loops over a stepped clock: a loop that
// presents at the 60 Hz cap and waits as the pacer says draws only its slow
// redraw while nothing happens, a few frames at once after input, and every
// frame while the interface animates.
#include "runtime/host/present/idle_frames.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

namespace qel {
namespace {

// Runs `ms` milliseconds of the loop from `clock`: present when 1000/60 ms
// have passed since the last presentation and the pacer has no wait left,
// else step the clock by the pacer's wait (a wait for input that times out)
// or by one millisecond. `animating` and `input_at` say, per frame time,
// whether the frame animates and whether input arrives.
int frames_in(IdleFrames& pacer, std::uint64_t& clock, std::uint64_t ms,
              const std::function<bool(std::uint64_t)>& animating = {},
              const std::function<bool(std::uint64_t)>& input_at = {}) {
    const std::uint64_t end = clock + ms;
    std::uint64_t last_present = 0;
    bool presented = false;
    int frames = 0;
    while (clock < end) {
        if (input_at && input_at(clock)) pacer.input();
        const bool cap_due = !presented || clock - last_present >= 17;
        const std::uint64_t wait = pacer.wait_ms(clock);
        if (cap_due && wait == 0) {
            pacer.drawn(clock, animating && animating(clock));
            last_present = clock;
            presented = true;
            ++frames;
        }
        clock += wait > 0 ? (input_at ? 1 : wait) : 1;
    }
    return frames;
}

TEST(IdleFrames, AnIdleScreenDrawsOnlyItsSlowRedraw) {
    IdleFrames pacer;
    std::uint64_t clock = 1000;
    // Opening: the first frames at once, then the slow redraw alone.
    const int opening = frames_in(pacer, clock, 100);
    EXPECT_EQ(opening, IdleFrames::kFramesAfterInput);
    const int idle = frames_in(pacer, clock, 10000);
    EXPECT_LE(idle, static_cast<int>(10000 / IdleFrames::kRefreshMs) + 1);
    EXPECT_GE(idle, static_cast<int>(10000 / IdleFrames::kRefreshMs) - 1);
}

TEST(IdleFrames, InputAndAnimationDrawAtTheCap) {
    struct Case {
        const char* what;
        std::function<bool(std::uint64_t)> animating;
        std::function<bool(std::uint64_t)> input;
        int least, most;  // frames in one second
    };
    const Case cases[] = {
        // An animation that runs the whole second keeps the 60 Hz cap.
        {"animating", [](std::uint64_t) { return true; }, {}, 57, 60},
        // Input every 100 ms: three frames after each, at the cap.
        {"input", {}, [](std::uint64_t t) { return t % 100 == 0; }, 25, 35},
        // An animation of 200 ms (a fade) then nothing: its frames, then the slow redraw.
        {"fade", [](std::uint64_t t) { return t < 2200; }, {}, 12, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IdleFrames pacer;
        std::uint64_t clock = 2000;
        const int frames = frames_in(pacer, clock, 1000, c.animating, c.input);
        EXPECT_GE(frames, c.least);
        EXPECT_LE(frames, c.most);
    }
}

TEST(IdleFrames, WaitCountsFromTheLastFrame) {
    IdleFrames pacer;
    EXPECT_EQ(pacer.wait_ms(5), 0u);  // nothing drawn yet
    for (int i = 0; i < IdleFrames::kFramesAfterInput; ++i) pacer.drawn(10, false);
    EXPECT_EQ(pacer.wait_ms(10), IdleFrames::kRefreshMs);
    EXPECT_EQ(pacer.wait_ms(110), IdleFrames::kRefreshMs - 100);
    EXPECT_EQ(pacer.wait_ms(10 + IdleFrames::kRefreshMs), 0u);
    EXPECT_EQ(pacer.wait_ms(5), IdleFrames::kRefreshMs);  // a clock behind the frame waits the whole period
    pacer.input();
    EXPECT_EQ(pacer.wait_ms(20), 0u);
    pacer.drawn(20, true);
    pacer.drawn(30, true);
    pacer.drawn(40, true);
    pacer.drawn(50, true);
    EXPECT_EQ(pacer.wait_ms(50), 0u) << "an animating frame always asks for the next";
}

}  // namespace
}  // namespace qel
