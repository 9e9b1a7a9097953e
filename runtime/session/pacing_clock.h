// The clock and the sleep behind the run hook's pacing: the steady clock in
// nanoseconds and one precise sleep step. The real clock sleeps on
// CLOCK_MONOTONIC with an absolute deadline; tests substitute a fake.
#pragma once

#include <cstdint>

namespace qel {

class PacingClock {
public:
    virtual ~PacingClock() = default;
    // Steady-clock time in nanoseconds.
    virtual std::int64_t now_ns() = 0;
    // Sleeps about `ns` nanoseconds (the pacing asks for at most 2 ms at a
    // time; a diagnostic stall may ask for more).
    virtual void sleep_ns(std::int64_t ns) = 0;
};

// The process's steady clock (CLOCK_MONOTONIC, the clock of
// std::chrono::steady_clock). Sleeps use clock_nanosleep with an absolute
// deadline rounded to the 100 ns steps of the timer and fall back to
// std::this_thread::sleep_for when the system refuses it.
class SteadyPacingClock final : public PacingClock {
public:
    std::int64_t now_ns() override;
    void sleep_ns(std::int64_t ns) override;
};

// The one steady clock shared by the run hook and the host pause.
PacingClock& steady_pacing_clock();

// Asks for the smallest timer slack on the calling thread, so short sleeps
// wake close to their deadline. Returns false when the system refuses.
bool set_minimal_timer_slack();

}  // namespace qel
