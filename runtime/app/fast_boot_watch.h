// Fast-boot watch: what the run hook runs instead of pacing while a fast boot
// hides the game's start-up. It skips the start-up screens, waits for the
// castle gameplay to settle, raises the castle checkpoint when one is to be
// prepared, drives the fly-over phase of a preparer and ends the fast boot
// (clearing g_fast_boot) once the castle qualified or the time limit passed.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>

#include "runtime/session/run_context.h"

namespace qel {

class FastBootWatch {
public:
    // CPU-cycle limits: castle condition held, fly-over phase, whole watch.
    static constexpr std::uint64_t kCastleSettleCycles = 500000000;
    static constexpr std::uint64_t kWatchCycles = 45000000000;

    // `run` is the run thread's context (machine, fly-over marks and flags);
    // its flyover_director is pointed at this watch's marks.
    FastBootWatch(RunContext& run, std::chrono::steady_clock::time_point program_start, std::ostream& out);
    FastBootWatch(const FastBootWatch&) = delete;
    FastBootWatch& operator=(const FastBootWatch&) = delete;

    // One call between slices while g_fast_boot is 1; true when it ended the
    // fast boot. Throws qel::Stop "castle_checkpoint", "flyover_done" or
    // "castle_timeout" for the run thread to serve.
    bool operator()(std::uint64_t cycles);

    // The castle checkpoint is to be taken (cleared when its stop is raised).
    bool castle_checkpoint_wanted = false;
    // Publishes the game status word when the fast boot ends (empty: none).
    std::function<void(std::uint32_t)> set_game_status;

    FlyoverDirectorMarks marks;

private:
    bool flyover_step();

    RunContext& run_;
    std::chrono::steady_clock::time_point program_start_;
    std::ostream& out_;
    bool armed_ = false;
    bool boot_left_ = false;
    bool screens_done_ = false;
    std::uint32_t castle_watch_state_ = 0;
    std::uint32_t castle_watch_fields_ = 0;
    std::uint64_t castle_watch_cycles_ = 0;
    std::uint64_t boot_watch_start_ = 0;
    bool realm_mask_built_ = false;
};

}  // namespace qel
