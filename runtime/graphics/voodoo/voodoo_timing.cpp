// Voodoo2 video timing and device clock: the beam model derived from the
// video registers and the timed events (frame end, top of frame, vertical
// blank start and end, FIFO stall deadline) that the device runs lazily.
#include "runtime/graphics/voodoo/voodoo_device_impl.h"

#include <algorithm>
#include <limits>

namespace qel::graphics {
namespace {

using Impl = VoodooDevice::Impl;
using Time = Impl::Time;

// Time is kept as seconds plus attoseconds, and the beam as frame_position, the attoseconds since
// the last visible line ended. advance takes a cheap path while quiet_distance shows that no event
// is due; otherwise advance_to steps from event to event and runs each one at its own moment.
// recompute_timing derives line and frame lengths from the video registers and schedules the
// events again. Code that moves an event must clear quiet_valid, or the cheap path could step over
// it.
constexpr uint64_t kBusTicksPerSecond = 100'000'000;
// Attoseconds per line at the three standard line rates (10^18 / rate).
constexpr uint64_t kLine15k = 63'492'063'492'063ull;
constexpr uint64_t kLine25k = 40'000'000'000'000ull;
constexpr uint64_t kLine31k = 31'746'031'746'031ull;

uint64_t absolute_difference(uint64_t a, uint64_t b) { return a > b ? a - b : b - a; }

// Raises the vertical-retrace interrupt: sets `status_bit` in intrCtrl and
// clears bit 31 (the acknowledge bit).
void raise_retrace_interrupt(Impl& d, uint32_t status_bit) {
    // The mask has already cleared the status bit, so the addition acts as an OR and cannot carry
    // into other bits.
    const uint32_t value = (d.raster.register_value(0, voodoo_reg::intrCtrl) & (0x7FFFFFFFu & ~status_bit)) + status_bit;
    d.raster.set_device_register(voodoo_reg::intrCtrl, value, true);
    d.irq_raised = true;
    if (d.callbacks.irq) d.callbacks.irq(true);
}

}  // namespace

// Needs attoseconds below one second. Both parts are then under a second, so one carry is enough:
// 0.7 s plus 1.5 s gives 1.2 s of fraction, which becomes 0.2 s with a carry of 2. An overflow of
// the seconds fails instead of wrapping.
Time Time::plus(uint64_t delta) const {
    uint64_t carry = delta / Impl::kAttoPerSecond;
    uint64_t atto = attoseconds + delta % Impl::kAttoPerSecond;
    if (atto >= Impl::kAttoPerSecond) {
        atto -= Impl::kAttoPerSecond;
        ++carry;
    }
    if (seconds > std::numeric_limits<uint64_t>::max() - carry) voodoo_fail("clock overflow");
    return Time{seconds + carry, atto};
}

Time Time::plus_core_cycles(uint64_t cycles) const {
    uint64_t carry = cycles / Impl::kCoreClock;
    // Whole seconds are divided out first, so the product covers less than one second and stays
    // within 64 bits.
    uint64_t atto = attoseconds + (cycles % Impl::kCoreClock) * Impl::kAttoPerCoreCycle;
    if (atto >= Impl::kAttoPerSecond) {
        atto -= Impl::kAttoPerSecond;
        ++carry;
    }
    if (seconds > std::numeric_limits<uint64_t>::max() - carry) voodoo_fail("clock overflow");
    return Time{seconds + carry, atto};
}

// 250,000,000 ticks split into 2 whole seconds and 50,000,000 ticks, which add half a second of
// attoseconds.
Time Time::plus_bus_ticks(uint64_t ticks) const {
    uint64_t carry = ticks / kBusTicksPerSecond;
    uint64_t atto = attoseconds + (ticks % kBusTicksPerSecond) * Impl::kAttoPerBusTick;
    if (atto >= Impl::kAttoPerSecond) {
        atto -= Impl::kAttoPerSecond;
        ++carry;
    }
    if (seconds > std::numeric_limits<uint64_t>::max() - carry) voodoo_fail("clock overflow");
    return Time{seconds + carry, atto};
}

uint64_t Time::bus_ticks() const { return seconds * kBusTicksPerSecond + attoseconds / Impl::kAttoPerBusTick; }

// Returns 0 when later is not after earlier, and the largest 64-bit value when the gap is too long
// to express, so callers can compare the result without handling overflow.
uint64_t Time::distance(const Time& earlier, const Time& later) {
    if (later <= earlier) return 0;
    uint64_t whole = later.seconds - earlier.seconds;
    uint64_t atto = later.attoseconds;
    if (atto < earlier.attoseconds) {
        --whole;
        atto += Impl::kAttoPerSecond;
    }
    atto -= earlier.attoseconds;
    if (whole > 17) return std::numeric_limits<uint64_t>::max();
    // Below 18 x 10^18, which fits in 64 bits.
    return whole * Impl::kAttoPerSecond + atto;
}

// The frame end and top of frame are unconditional candidates, while the vertical blank events
// count only when set. The stall deadline counts only during a stall; advance_to leaves it out
// once it proves impossible to drain.
Time Impl::earliest_event(bool with_stall) const {
    Time e = frame_end_event;
    if (top_of_frame_event < e) e = top_of_frame_event;
    if (vblank_start_event && *vblank_start_event < e) e = *vblank_start_event;
    if (vblank_end_event && *vblank_end_event < e) e = *vblank_end_event;
    if (with_stall && stalled && stall_deadline && *stall_deadline < e) e = *stall_deadline;
    return e;
}

uint64_t Impl::distance_to_next_event() const { return Time::distance(device_time, earliest_event()); }

uint32_t Impl::beam_line() const {
    const uint64_t lines = (frame_position + pixel_period / 2) / line_period;
    return static_cast<uint32_t>((lines + y_end + 1) % vtotal);
}

Time Impl::next_line_event(uint32_t line) const {
    const int64_t v = vtotal;
    const int64_t rel = ((static_cast<int64_t>(line) - static_cast<int64_t>(y_end) - 1) % v + v) % v;
    uint64_t o = static_cast<uint64_t>(rel) * line_period;
    // A line less than half a pixel ahead counts as already passed.
    if (o <= frame_position + pixel_period / 2) o += frame_period;
    while (o <= frame_position) o += frame_period;
    // The steps above leave o greater than frame_position, so the event lies strictly in the
    // future and cannot fire again at once.
    return device_time.plus(o - frame_position);
}

void Impl::advance(uint64_t bus_ticks) {
    if (!quiet_valid) {
        quiet_distance = distance_to_next_event();
        quiet_valid = true;
    }
    // The first test keeps the product below one second of attoseconds. The second is strict, so
    // an advance that lands exactly on an event takes the slow path and runs it.
    if (bus_ticks <= kBusTicksPerSecond - 1 && bus_ticks * kAttoPerBusTick < quiet_distance) {
        const uint64_t delta = bus_ticks * kAttoPerBusTick;
        device_time = device_time.plus(delta);
        frame_position += delta;
        quiet_distance -= delta;
        ++event_generation;
        if (frame_position >= frame_period) voodoo_fail("cached advance crossed an unhandled screen deadline");
        return;
    }
    advance_to(device_time.plus_bus_ticks(bus_ticks));
}

void Impl::step_to(Time target) {
    if (target < device_time) voodoo_fail("clock moved backwards");
    const uint64_t delta = Time::distance(device_time, target);
    // The frame end is among the candidate events, so a step is at most one frame long and a
    // single subtraction below brings the position back into range.
    if (delta > frame_period) voodoo_fail("clock step crossed an unhandled screen deadline");
    frame_position += delta;
    if (frame_position >= frame_period) frame_position -= frame_period;
    device_time = target;
}

// Events due exactly at the target run in this call, since only a target earlier than the next
// event returns at once. The order of the blocks matters when several are due at the same moment.
void Impl::advance_to(Time target) {
    quiet_valid = false;
    ++event_generation;
    // Set when a due stall deadline cannot be drained (the drain is already
    // running further up the stack); it then no longer stops the clock.
    bool stall_blocked = false;
    for (;;) {
        const Time e = earliest_event(!stall_blocked);
        if (target < e) {
            step_to(target);
            return;
        }
        // An event time can already lie behind the clock; taking the later of the two keeps
        // step_to from failing on a backward move.
        step_to(std::max(e, device_time));

        if (frame_end_event <= device_time) {
            // Queued writes are drained before end_frame scans the remaining lines, unless bit 12
            // of fbiInit1 blanks the picture.
            if (stall_deadline && (raster.register_value(0, voodoo_reg::fbiInit1) & (1u << 12)) == 0) flush_fifos();
            if (timing_valid) end_frame();
            // Set outright so that the next frame starts exactly at this event.
            frame_position = 0;
            frame_end_event = device_time.plus(frame_period);
            ++event_generation;
        }
        if (top_of_frame_event <= device_time) {
            // update_partial ignores lines below next_scan_line, so without this reset the next
            // frame would not be drawn.
            next_scan_line = 0;
            top_of_frame_event = next_line_event(0);
            ++event_generation;
        }
        if (vblank_start_event && *vblank_start_event <= device_time) {
            vblank_start_event.reset();
            ++event_generation;
            // Drained before the count and the swap test, so a swap still queued can be seen at
            // this blank.
            if (stall_deadline) flush_fifos();
            vblank_count = std::min(vblank_count + 1, kVblankCountLimit);
            // An interval above the held maximum waits for the maximum, so a
            // retrace swap always completes.
            const uint32_t interval = std::min((swap_value >> 1) & 0xFFu, kVblankCountLimit);
            // vblank_count runs from the last completed swap, not from the request. Value 5 has
            // interval 2 and needs two blanks since that swap; if they have already passed, the
            // swap completes at the next blank.
            if (swap_waiting && (swap_value & 1u) != 0 && vblank_count >= interval) complete_swap();
            vblank_end_event = next_line_event(0);
            ++event_generation;
            in_vblank = true;
            if (callbacks.vblank) callbacks.vblank(true);
            if (raster.register_value(0, voodoo_reg::intrCtrl) & (1u << 2)) raise_retrace_interrupt(*this, 0x100);
        }
        if (vblank_end_event && *vblank_end_event <= device_time) {
            vblank_end_event.reset();
            in_vblank = false;
            if (callbacks.vblank) callbacks.vblank(false);
            vblank_start_event = next_line_event(vsync_off);
            ++event_generation;
            if (raster.register_value(0, voodoo_reg::intrCtrl) & (1u << 3)) raise_retrace_interrupt(*this, 0x200);
        }
        if (!stall_blocked && stalled && stall_deadline && *stall_deadline <= device_time) {
            flush_fifos();
            // A deadline that is still due after the drain would be picked again at once and the
            // loop would never finish.
            if (stalled && stall_deadline && *stall_deadline <= device_time) stall_blocked = true;
        }
        if (device_time == target) return;
    }
}

void Impl::recompute_timing() {
    const uint32_t hsync = raster.register_value(0, voodoo_reg::hSync);
    const uint32_t vsync = raster.register_value(0, voodoo_reg::vSync);
    const uint32_t back_porch = raster.register_value(0, voodoo_reg::backPorch);
    const uint32_t dimensions = raster.register_value(0, voodoo_reg::videoDimensions);
    // A mode takes effect only when all four registers are nonzero, so the guest may program them
    // in any order.
    if (hsync == 0 || vsync == 0 || back_porch == 0 || dimensions == 0) return;

    const uint32_t new_vsync_off = (vsync >> 16) & 0x1FFF;
    const uint32_t new_vtotal = (vsync & 0x1FFF) + new_vsync_off;
    const uint32_t new_y_start = (back_porch >> 16) & 0x1FF;
    // This also rejects a vtotal of 0, which protects the divisions and the new_vtotal - 1 below.
    // Both checks come before any member is stored, so a rejected mode leaves the old timing in
    // place.
    if (new_y_start >= new_vtotal) voodoo_fail("invalid programmed screen dimensions");
    const uint32_t new_htotal = (hsync & 0x1FF) + ((hsync >> 16) & 0x7FF) + 2;
    const uint32_t new_x_start = (back_porch & 0x1FF) + 2;
    if (new_x_start > new_htotal - 1) voodoo_fail("invalid programmed screen dimensions");

    const uint64_t c15 = new_vtotal * kLine15k;
    const uint64_t c25 = new_vtotal * kLine25k;
    const uint64_t c31 = new_vtotal * kLine31k;
    const uint64_t d15 = absolute_difference(c15, frame_period);
    const uint64_t d25 = absolute_difference(c25, frame_period);
    const uint64_t d31 = absolute_difference(c31, frame_period);
    // The registers do not give the line rate, so the candidate closest to the current
    // frame_period wins and a tie goes to the faster rate. With 525 lines the candidates are about
    // 33.3, 21.0 and 16.7 ms; a current period near 16.7 ms keeps the 31 kHz rate.
    uint64_t period = c31;
    if (d15 < d25 && d15 < d31)
        period = c15;
    else if (d25 < d31)
        period = c25;

    const uint32_t width = dimensions & 0x7FF;
    const uint32_t height = (dimensions >> 16) & 0x7FF;
    const uint32_t new_x_end = std::min(new_htotal - 1, new_x_start + (width > 0 ? width - 1 : 0));
    const uint32_t new_y_end = std::min(new_vtotal - 1, new_y_start + (height > 0 ? height - 1 : 0));

    vsync_off = new_vsync_off;
    vtotal = new_vtotal;
    y_start = new_y_start;
    htotal = new_htotal;
    x_start = new_x_start;
    frame_period = period;
    visible_width = width;
    visible_height = height;
    x_end = new_x_end;
    y_end = new_y_end;
    // A shorter new frame may already be over at the old position. Restarting it keeps the
    // subtraction for frame_end_event from wrapping.
    if (frame_position >= frame_period) frame_position = 0;
    line_period = frame_period / vtotal;
    pixel_period = frame_period / (static_cast<uint64_t>(htotal) * vtotal);
    timing_valid = true;
    frame_end_event = device_time.plus(frame_period - frame_position);
    top_of_frame_event = next_line_event(0);
    if (beam_line() == 0) next_scan_line = 0;
    vblank_start_event = next_line_event(vsync_off);
    ++event_generation;
    quiet_valid = false;

    const uint32_t frame_width = x_end - x_start + 1;
    const uint32_t frame_height = y_end - y_start + 1;
    if (frame_width != frame.width || frame_height != frame.height) {
        frame.width = frame_width;
        frame.height = frame_height;
        // A new size starts as opaque black and is scanned again from the top, since the old rows
        // no longer match the width.
        frame.pixels.assign(static_cast<size_t>(frame_width) * frame_height, 0xFF000000u);
        next_scan_line = 0;
    }
}

uint64_t Impl::quiet_bus_ticks() {
    if (!quiet_valid) {
        quiet_distance = distance_to_next_event();
        quiet_valid = true;
    }
    // Gives the most ticks that advance can take on its cheap path. A distance of exactly 3 ticks
    // gives 2, because the third would reach the event; 3.5 ticks give 3.
    return quiet_distance == 0 ? 0 : (quiet_distance - 1) / kAttoPerBusTick;
}

// Returns 0 when nothing is stalled. The top of frame is left out because it only restarts the
// scan and cannot end a stall.
uint32_t Impl::cpu_cycles_until_progress() const {
    if (!stalled) return 0;
    Time e = frame_end_event;
    if (stall_deadline && *stall_deadline < e) e = *stall_deadline;
    if (vblank_start_event && *vblank_start_event < e) e = *vblank_start_event;
    if (vblank_end_event && *vblank_end_event < e) e = *vblank_end_event;
    const uint64_t distance = Time::distance(device_time, e);
    // Rounded up so that the wait reaches the event. An event already due gives 1, as 0 means no
    // stall.
    const uint64_t cycles = distance / kAttoPerCpuCycle + (distance % kAttoPerCpuCycle != 0 ? 1 : 0);
    if (cycles == 0) return 1;
    return static_cast<uint32_t>(std::min<uint64_t>(cycles, 0xFFFFFFFFu));
}

}  // namespace qel::graphics
