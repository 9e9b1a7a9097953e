// Device scheduling on bus time: the board's devices are advanced lazily by
// the bus ticks of the CPU's retired cycles, deferred while no device event
// can fall inside them, and caught up before anything observes a device.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace qel {

// The seven scheduled devices, in scheduling order.
enum class Device : unsigned { uart, ide, board_io, ioasic, sound_board, voodoo, nile_timers };
constexpr unsigned kDeviceCount = 7;
constexpr uint32_t kAllDevices = 127;
constexpr uint64_t kNoEvent = ~uint64_t{0};

// What the scheduler needs of one device. A missing device (null slot) has no
// events and advances without effect.
class ScheduledDevice {
public:
    virtual ~ScheduledDevice() = default;
    // Whole bus ticks that may pass before the device's next event.
    virtual uint64_t quiet_bus_ticks() = 0;
    // Advances by `ticks`; false on failure with the text in `error`. On
    // success `error` is left alone unless the device says otherwise.
    virtual bool advance(uint64_t ticks, std::string& error) = 0;
    // A failure the device holds (the sound board); empty while healthy.
    virtual const std::string* stored_failure() const { return nullptr; }
};

struct ClockStats {
    bool enabled = false;
    uint64_t flushes = 0, flush_ticks = 0, events = 0, event_ticks = 0, zero_advances = 0, quiet_builds = 0;
    // Per device in the order board I/O, sound board, UART, IDE, Voodoo, timers.
    uint64_t limiter[6] = {}, short_limiter[6] = {}, event_cause[6] = {};
    uint64_t quiet_bits[20] = {};
    uint64_t nested = 0, routing = 0;
    uint64_t sync_full = 0, sync_targeted = 0, device_deliveries = 0, bound_queries = 0, catchup_callbacks = 0;
    uint64_t accesses = 0, nile = 0, ide = 0, voodoo = 0, config = 0, cs[9] = {}, cs6_ioasic = 0, cs6_fifo = 0;
    uint64_t access_voodoo_only = 0, access_marlo_only = 0, access_sound_group = 0;
    int last_limiter = -1;
};

class Scheduler {
public:
    ScheduledDevice* devices[kDeviceCount] = {};
    // Interrupt routing of the system controller: whether it is current, and
    // the refresh run after deliveries.
    const bool* routing_valid = nullptr;
    void (*refresh_routing)(void* opaque) = nullptr;
    void* routing_opaque = nullptr;
    // Installed by the Machine when a disk is attached.
    void (*cpu_observe)(void* opaque, uint32_t mask) = nullptr;
    void* cpu_observe_opaque = nullptr;
    // Set when a sound board or a graphics device exists: a deferred charge
    // then clears the last-error text as a real advance of theirs would.
    bool clears_error_on_defer = false;

    uint64_t deferred_ticks = 0;
    uint64_t applied[kDeviceCount] = {};
    uint64_t bound[kDeviceCount] = {};
    uint32_t bound_valid = 0;
    uint64_t quiet_remaining = 0;
    bool quiet_valid = false;
    int advance_depth = 0;
    int catchup_depth = 0;
    int access_depth = 0;
    bool entering_access = false;
    bool observing_cpu = false;
    uint32_t callback_generation = 0;
    uint64_t total_ticks = 0;   // every tick handed to advance_checked (soak time)
    ClockStats stats;

    uint64_t quiet_bus_ticks();
    // On a cache line of its own: every charge of the CPU's cycles calls it.
    [[gnu::aligned(64)]] bool advance_checked(uint64_t ticks);
    bool sync_devices(uint32_t mask);
    bool advance_device(Device d, uint64_t ticks);
    // Brings one device to the deferred bus time before a board callback acts
    // on it; throws std::runtime_error with the last-error text on failure.
    void catch_up_device(Device d);
    // Marks the deadlines of the devices in `mask` stale.
    void invalidate(uint32_t mask) {
        bound_valid &= ~mask;
        quiet_valid = false;
    }
    void reset_state();

private:
    // advance_checked past a charge deferred inside a current quiet window.
    [[gnu::noinline]] bool advance_outside_quiet(uint64_t ticks);
    void rebuild_quiet();
    bool full_catch_up();
    void rebase();
    void refresh() {
        if (refresh_routing) refresh_routing(routing_opaque);
    }
    bool sound_failed();
};

// The board's scheduler, made on first use; one load away after that.
// process-wide: the scheduler of the process's one board, which the generated code reaches without a run
extern std::atomic<Scheduler*> scheduler_instance;
Scheduler& make_board_scheduler();
inline Scheduler& board_scheduler() {
    Scheduler* s = scheduler_instance.load(std::memory_order_acquire);
    return s ? *s : make_board_scheduler();
}

}  // namespace qel
