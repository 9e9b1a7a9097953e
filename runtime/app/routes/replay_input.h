// Replay input route: answers the guest's reads of its controls from an input
// replay, sampled at the CPU cycles elapsed since the route was made. Both
// board input callbacks (I/O ASIC ports and the serial 8-way words) point at
// it while it is installed.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/app/shutdown/run_audits.h"
#include "runtime/host/input/input_replay.h"
#include "runtime/machine/machine.h"

namespace qel {

class ReplayInput {
public:
    // The origin is the machine's CPU cycle count now.
    ReplayInput(Machine* machine, InputReplay replay);
    // Removes the callbacks if installed.
    ~ReplayInput();
    ReplayInput(const ReplayInput&) = delete;
    ReplayInput& operator=(const ReplayInput&) = delete;

    // Installs both input callbacks with this route as user pointer.
    void install();
    void uninstall() noexcept;

    // The word of I/O ASIC port `port` and of serial input `index` at the
    // current replay time. A machine whose cycle count is below the origin
    // throws std::runtime_error "input replay clock precedes origin": the
    // error leaves the board's read and ends the run on the run thread.
    // Any other read the replay refuses (a port or index above 3, the clock
    // going back) answers the last words and keeps the first such failure
    // for failure().
    std::uint32_t ioasic_word(std::uint32_t port);
    std::uint32_t sio_word(std::uint32_t index);
    static std::uint32_t ioasic_callback(std::uint32_t port, void* user);
    static std::uint32_t sio_callback(std::uint32_t index, void* user);

    // The first refused read ("" while there was none), for the run to report.
    const std::string& failure() const { return failure_; }
    std::uint64_t origin() const { return origin_; }
    // A replay resume moves the origin to the cycle count at which the
    // resumed replay began.
    void set_origin(std::uint64_t origin) { origin_ = origin; }
    const InputReplay& replay() const { return replay_; }

    // The replay audit; end_cpu_cycle is the machine's cycle count now.
    InputReplayAuditData audit() const;

private:
    // Throws when the machine's cycle count is below the origin.
    std::uint64_t replay_time() const;
    const CabinetInputs& sampled(std::uint64_t time);
    void refuse(const char* what) noexcept;

    Machine* machine_;
    InputReplay replay_;
    std::uint64_t origin_;
    std::string failure_;
    bool installed_ = false;
};

}  // namespace qel
