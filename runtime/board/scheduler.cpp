// Device scheduling on bus time: the quiet window, deferral, full and
// targeted synchronisation, and per-device catch-up.
#include "runtime/board/scheduler.h"

#include <algorithm>
#include <bit>
#include <stdexcept>

#include "runtime/board/board_error.h"

namespace qel {
namespace {

// Statistics order of the per-device counters: board I/O, sound board, UART,
// IDE, Voodoo, timers.
constexpr unsigned kStatsOrder[6] = {2, 4, 0, 1, 5, 6};

// Lowers the counter on every way out of a scope, including early returns and exceptions thrown by
// a device.
struct DepthGuard {
    int& depth;
    explicit DepthGuard(int& d) : depth(d) { ++depth; }
    ~DepthGuard() { --depth; }
};

}  // namespace

// process-wide: the scheduler of the process's one board, which the generated code reaches without a run
std::atomic<Scheduler*> scheduler_instance{nullptr};

// The static initializer runs once even when threads race for it. The object is never deleted, so
// the pointer stays valid. The release store pairs with the acquire load in board_scheduler(), so
// a thread that sees the pointer also sees the finished object.
Scheduler& make_board_scheduler() {
    // process-wide: the scheduler of the process's one board, which the generated code reaches without a run
    static Scheduler* const s = [] {
        auto* made = new Scheduler();
        scheduler_instance.store(made, std::memory_order_release);
        return made;
    }();
    return *s;
}

// Drops deferred ticks without delivering them and marks every bound stale. Wiring, depth
// counters, total_ticks and statistics are kept.
void Scheduler::reset_state() {
    deferred_ticks = 0;
    std::fill(std::begin(applied), std::end(applied), 0);
    std::fill(std::begin(bound), std::end(bound), 0);
    bound_valid = 0;
    quiet_remaining = 0;
    quiet_valid = false;
}

// Besides answering, it copies the stored failure into the last-error text, so callers can simply
// return false.
bool Scheduler::sound_failed() {
    ScheduledDevice* s = devices[static_cast<unsigned>(Device::sound_board)];
    if (!s) return false;
    const std::string* f = s->stored_failure();
    if (!f || f->empty()) return false;
    board::set_error_text(*f);
    return true;
}

// Bounds and applied ticks count from the last rebase. With 100 ticks deferred, a device that has
// received 40 and reports 90 quiet ticks gets bound 130, which leaves a window of 30. Only devices
// with stale bounds are queried again.
void Scheduler::rebuild_quiet() {
    for (unsigned d = 0; d < kDeviceCount; ++d) {
        if (bound_valid & (1u << d)) continue;
        uint64_t q = devices[d] ? devices[d]->quiet_bus_ticks() : kNoEvent;
        // Saturates at kNoEvent, since a wrapped sum would look like an event in the near future.
        bound[d] = q > kNoEvent - applied[d] ? kNoEvent : applied[d] + q;
        ++stats.bound_queries;
    }
    bound_valid = kAllDevices;
    uint64_t m = kNoEvent;
    for (unsigned d = 0; d < kDeviceCount; ++d)
        if (d != static_cast<unsigned>(Device::ioasic)) m = std::min(m, bound[d]);
    // A bound already passed gives 0 instead of wrapping, so the next charge takes the long way.
    quiet_remaining = m == kNoEvent ? kNoEvent : (m < deferred_ticks ? 0 : m - deferred_ticks);
    quiet_valid = true;
    if (stats.enabled) {
        int winner = 0;
        for (int i = 1; i < 6; ++i)
            if (bound[kStatsOrder[i]] < bound[kStatsOrder[winner]]) winner = i;
        ++stats.quiet_builds;
        ++stats.limiter[winner];
        if (quiet_remaining < 64) ++stats.short_limiter[winner];
        stats.last_limiter = winner;
        // Histogram by bit width: 1000 ticks fall in bucket 10, and everything from 19 bits up,
        // including kNoEvent, shares bucket 19.
        unsigned bits = quiet_remaining == 0 ? 0 : static_cast<unsigned>(std::bit_width(quiet_remaining));
        ++stats.quiet_bits[std::min(bits, 19u)];
    }
}

uint64_t Scheduler::quiet_bus_ticks() {
    bool entering_only = access_depth == 1 && entering_access;
    // Answers 0 whenever advance_checked would refuse to defer for the same reasons, so a caller
    // does not count on a window it cannot use.
    if (advance_depth != 0 || !routing_valid || !*routing_valid || (access_depth != 0 && !entering_only)) return 0;
    if (!quiet_valid) rebuild_quiet();
    return quiet_remaining;
}

bool Scheduler::advance_device(Device d, uint64_t ticks) {
    ScheduledDevice* dev = devices[static_cast<unsigned>(d)];
    if (!dev) return true;
    std::string error;
    if (!dev->advance(ticks, error)) {
        board::set_error_text(std::move(error));
        return false;
    }
    if (d == Device::sound_board || d == Device::voodoo) board::clear_error();
    return true;
}

// Moves the origin to the present: bound 130 with 100 deferred becomes 30. Every device must
// already have received all deferred ticks, because applied is cleared here and any remainder
// would be lost.
void Scheduler::rebase() {
    for (unsigned d = 0; d < kDeviceCount; ++d)
        if ((bound_valid & (1u << d)) && bound[d] != kNoEvent)
            bound[d] = bound[d] > deferred_ticks ? bound[d] - deferred_ticks : 0;
    std::fill(std::begin(applied), std::end(applied), 0);
    deferred_ticks = 0;
}

// The catch-up before a slow-path advance is a full synchronisation.
bool Scheduler::full_catch_up() { return sync_devices(kAllDevices); }

bool Scheduler::advance_checked(uint64_t ticks) {
    total_ticks += ticks;
    // The usual charge: inside a current quiet window, with no access but the
    // one entering, the ticks are only deferred. Anything else, a window to
    // rebuild included, goes the long way.
    const bool entering_only = access_depth == 1 && entering_access;
    // A zero charge is never deferred; it reaches the devices as a zero advance. The sum test
    // guards against overflow, which the window cannot do when quiet_remaining is kNoEvent.
    if (ticks != 0 && advance_depth == 0 && (access_depth == 0 || entering_only) && routing_valid && *routing_valid &&
        quiet_valid && ticks <= quiet_remaining && deferred_ticks + ticks >= deferred_ticks) [[likely]] {
        deferred_ticks += ticks;
        quiet_remaining -= ticks;
        if (clears_error_on_defer) board::clear_error();
        return true;
    }
    return advance_outside_quiet(ticks);
}

// Retries the deferral with a rebuilt window, and failing that delivers the backlog and then moves
// every device by the new ticks.
bool Scheduler::advance_outside_quiet(uint64_t ticks) {
    bool routing_ok = routing_valid && *routing_valid;
    bool entering_only = access_depth == 1 && entering_access;
    if (ticks != 0 && advance_depth == 0 && routing_ok && (access_depth == 0 || entering_only)) {
        if (!quiet_valid) rebuild_quiet();
        if (ticks <= quiet_remaining && deferred_ticks + ticks >= deferred_ticks) {
            deferred_ticks += ticks;
            quiet_remaining -= ticks;
            if (clears_error_on_defer) board::clear_error();
            return true;
        }
    }
    if (stats.enabled && ticks != 0) {
        if (access_depth != 0 || advance_depth != 0)
            ++stats.nested;
        else if (!routing_ok)
            ++stats.routing;
        else if (stats.last_limiter >= 0)
            ++stats.event_cause[stats.last_limiter];
    }
    // The backlog must go out first, so that devices receive bus time in order.
    if (deferred_ticks != 0 && !full_catch_up()) return false;

    // While this is raised, charges made from device callbacks are not deferred and
    // quiet_bus_ticks reports 0.
    ++advance_depth;
    quiet_valid = false;
    bool result = true;
    try {
        // The flag stops the observer from being entered again if it charges cycles itself.
        if (cpu_observe && !observing_cpu) {
            observing_cpu = true;
            cpu_observe(cpu_observe_opaque, kAllDevices);
            observing_cpu = false;
        }
        if (deferred_ticks != 0 && !sync_devices(kAllDevices)) {
            result = false;
        } else if (ticks == 0) {
            ++stats.zero_advances;
            if (sound_failed()) {
                result = false;
            } else if (!advance_device(Device::sound_board, 0) || !advance_device(Device::voodoo, 0)) {
                result = false;
            } else {
                board::clear_error();
                refresh();
            }
        } else {
            ++stats.events;
            stats.event_ticks += ticks;
            if (sound_failed()) {
                result = false;
            } else {
                // Devices run in enum order, and the first failure stops the loop; those already
                // advanced keep their progress.
                for (unsigned d = 0; d < kDeviceCount && result; ++d)
                    result = advance_device(static_cast<Device>(d), ticks);
                if (result) refresh();
            }
        }
    } catch (...) {
        // Restores the state by hand before rethrowing; a depth left above zero would block
        // deferral for good.
        observing_cpu = false;
        bound_valid = 0;
        quiet_valid = false;
        --advance_depth;
        throw;
    }
    // Every device may have moved, so no earlier bound can be relied on.
    bound_valid = 0;
    quiet_valid = false;
    --advance_depth;
    return result;
}

// Delivers to each selected device what it still lacks: with 100 deferred and 40 applied, 60
// ticks. A partial mask leaves deferred_ticks standing for the others, while a full one ends in a
// rebase.
bool Scheduler::sync_devices(uint32_t mask) {
    if (deferred_ticks == 0) return true;
    DepthGuard depth(catchup_depth);
    uint32_t selected = mask & kAllDevices;
    if (mask == kAllDevices) {
        if (sound_failed()) return false;
    } else if (selected == 0) {
        return true;
    }
    bool advanced = false;
    for (unsigned d = 0; d < kDeviceCount; ++d) {
        if (!(selected & (1u << d))) continue;
        uint64_t delta = deferred_ticks - applied[d];
        if (delta == 0) continue;
        // Recorded before the advance, so a callback that catches up the same device finds nothing
        // outstanding and does not deliver the ticks twice.
        applied[d] = deferred_ticks;
        ++stats.device_deliveries;
        advanced = true;
        if (!advance_device(static_cast<Device>(d), delta)) return false;
    }
    // No rebase here, since unselected devices may still lag behind.
    if (mask != kAllDevices) {
        if (advanced) ++stats.sync_targeted;
        return true;
    }
    ++stats.flushes;
    stats.flush_ticks += deferred_ticks;
    ++stats.sync_full;
    rebase();
    refresh();
    return true;
}

void Scheduler::catch_up_device(Device d) {
    ++callback_generation;
    if (catchup_depth != 0) ++stats.catchup_callbacks;
    unsigned i = static_cast<unsigned>(d);
    if (deferred_ticks != 0) {
        DepthGuard depth(catchup_depth);
        uint64_t delta = deferred_ticks - applied[i];
        if (delta != 0) {
            applied[i] = deferred_ticks;
            ++stats.device_deliveries;
            // Failure becomes an exception because the function returns nothing and the calling
            // callback must not go on to act on the device.
            if (!advance_device(d, delta)) throw std::runtime_error(board::last_error().text);
            ++stats.sync_targeted;
        }
    }
    // Done even when no ticks were due: the callback is about to change the device, so its next
    // event may move.
    invalidate(1u << i);
}

}  // namespace qel
