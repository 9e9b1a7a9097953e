// Voodoo2 video timing and device clock: time arithmetic, the beam model
// derived from the video registers, the event loop and its interrupt and
// vertical-blank callbacks.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/graphics/voodoo/voodoo_device.h"
#include "runtime/graphics/voodoo/voodoo_device_impl.h"

namespace qel::graphics {
namespace {

using Impl = VoodooDevice::Impl;
using Time = Impl::Time;

// Drives a device through its registers and its clock and compares the outcome with hand-computed
// times. All times are in attoseconds, where one bus tick is 10'000'000'000 of them. The rig
// records callbacks as the clock reaches their events, and the tests also set and read the
// device's inner state directly, to place the beam or a cached distance exactly where a boundary
// lies. Periods are integer divisions rounded down, so expected values repeat the same division
// instead of using rounded decimals.
constexpr uint64_t kSecond = 1'000'000'000'000'000'000ull;
constexpr uint16_t kFbi = 0x100;

// A 64 x 48 mode: htotal 80, vtotal 60 (vsync off 52), x start 6, y start 4.
constexpr uint32_t kHSync = 8 | (70u << 16);
// The low half is the sync length and the high half the rest of the frame: 8 + 52 gives the 60
// lines.
constexpr uint32_t kVSync = 8 | (52u << 16);
constexpr uint32_t kBackPorch = 4 | (4u << 16);
constexpr uint32_t kDimensions = 64 | (48u << 16);
// One second divided by 15'750 lines, rounded down.
constexpr uint64_t kLine15k = 63'492'063'492'063ull;
constexpr uint64_t kPeriod = 60 * kLine15k;

struct Event {
    std::string kind;
    bool level;
    uint64_t time;  // attoseconds since 0
    bool operator==(const Event&) const = default;
};

// The sum fits 64 bits only up to about 18.4 s, which the times converted here stay below.
uint64_t atto(const Time& t) { return t.seconds * kSecond + t.attoseconds; }

// Records each callback of one device. The event lists are declared before the device, so they
// exist before the callbacks can fire and outlive the device on destruction.
struct Rig {
    std::vector<Event> events;
    std::vector<uint64_t> frame_sequences;
    VoodooDevice device{callbacks()};
    // Bound once at construction; after a device reset the state has to be fetched through impl()
    // again.
    Impl& d = device.impl();

    VoodooDevice::Callbacks callbacks() {
        VoodooDevice::Callbacks c;
        // The lambda looks up the device only when it is called. That matters because callbacks()
        // runs while the device member is still waiting to be constructed.
        c.vblank = [this](bool level) { events.push_back({"vblank", level, atto(device.impl().device_time)}); };
        c.irq = [this](bool level) { events.push_back({"irq", level, atto(device.impl().device_time)}); };
        c.frame = [this](const VoodooDevice::Frame& f) { frame_sequences.push_back(f.sequence); };
        return c;
    }
    // Writes the four registers the timing needs. The mode takes effect with the last missing one,
    // so after the first call each single write can already recompute it.
    void program(uint32_t hsync = kHSync, uint32_t vsync = kVSync, uint32_t back_porch = kBackPorch,
                 uint32_t dimensions = kDimensions) {
        d.execute_register(kFbi | voodoo_reg::hSync, hsync, true);
        d.execute_register(kFbi | voodoo_reg::vSync, vsync, true);
        d.execute_register(kFbi | voodoo_reg::backPorch, back_porch, true);
        d.execute_register(kFbi | voodoo_reg::videoDimensions, dimensions, true);
    }
};

// Passes only when a runtime_error with exactly this text is thrown; a normal return is recorded
// as a failure too.
void expect_failure(const std::function<void()>& f, const std::string& message) {
    try {
        f();
        ADD_FAILURE() << "no exception, expected " << message;
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), message);
    }
}

TEST(VoodooTime, ArithmeticCarriesAndSaturates) {
    EXPECT_EQ(Time{}.plus(kSecond + 5), (Time{1, 5}));
    EXPECT_EQ((Time{0, kSecond - 1}).plus(2), (Time{1, 1}));
    EXPECT_EQ(Time{}.plus_bus_ticks(150'000'000), (Time{1, kSecond / 2}));
    // A core cycle is 1/90'000'000 s: 90'000'000 cycles make the full second and the odd one adds
    // 11.1 ns, rounded down.
    EXPECT_EQ(Time{}.plus_core_cycles(90'000'001), (Time{1, 11'111'111'111ull}));
    EXPECT_EQ((Time{2, 30'000'000'000ull}).bus_ticks(), 200'000'003u);
    // The added attosecond carries into a seconds count that is already at its maximum.
    expect_failure([] { (void)(Time{~0ull, kSecond - 1}).plus(1); }, "Voodoo2 device: clock overflow");

    struct Case {
        Time earlier, later;
        uint64_t distance;
    };
    const Case cases[] = {
        {{5, 0}, {4, 0}, 0},
        {{5, 10}, {5, 10}, 0},
        {{5, kSecond - 1}, {6, 0}, 1},
        {{0, 0}, {17, 5}, 17 * kSecond + 5},
        {{0, kSecond - 1}, {18, 0}, 17 * kSecond + 1},
        {{0, 0}, {18, 0}, ~0ull},
        {{3, 5}, {21, 4}, 17 * kSecond + kSecond - 1},
        {{3, 5}, {21, 5}, ~0ull},
    };
    // A later time that lies before the earlier one gives 0. Differences stay exact up to one
    // attosecond below 18 s, and from 18 s on the result is all ones, meaning too far to express.
    for (const Case& c : cases) EXPECT_EQ(Time::distance(c.earlier, c.later), c.distance);
}

TEST(VoodooTiming, FreshDeviceRunsFrameEventsWithoutFrames) {
    Rig rig;
    // One second divided by 57, rounded down; the line period is this over 384 lines, and the
    // pixel period over 196'608 pixels.
    EXPECT_EQ(rig.d.frame_period, 17'543'859'649'122'807ull);
    EXPECT_EQ(rig.d.line_period, 45'687'134'502'923ull);
    EXPECT_EQ(rig.d.pixel_period, 89'232'684'576ull);
    rig.device.advance(100'000'000);
    // 57 frame ends at 1 s - 1 as; the 58th is one period after it.
    EXPECT_EQ(rig.d.device_time, (Time{1, 0}));
    EXPECT_EQ(rig.d.frame_position, 1u);
    EXPECT_EQ(atto(rig.d.frame_end_event), 58 * 17'543'859'649'122'807ull);
    // Frame ends keep happening on an unprogrammed device, but they deliver no frame, raise no
    // callback and leave the frame counter alone.
    EXPECT_TRUE(rig.frame_sequences.empty());
    EXPECT_TRUE(rig.events.empty());
    EXPECT_EQ(rig.d.frame_counter, 0u);
}

TEST(VoodooTiming, FastPathKeepsTheCachedDistance) {
    Rig rig;
    const uint32_t generation = rig.device.event_generation();
    rig.device.advance(1000);
    EXPECT_TRUE(rig.d.quiet_valid);
    // The cache now holds what is left until the frame end: 1000 ticks, or 10 us, less than the
    // full period.
    EXPECT_EQ(rig.d.quiet_distance, 17'543'859'649'122'807ull - 1000 * 10'000'000'000ull);
    EXPECT_EQ(rig.device.event_generation(), generation + 1);
    rig.device.advance(100'000'000);  // never the fast path
    EXPECT_FALSE(rig.d.quiet_valid);
}

TEST(VoodooTiming, QuietBusTicksRoundsTheDistanceDown) {
    Rig rig;
    const std::pair<uint64_t, uint64_t> cases[] = {
        {0, 0}, {1, 0}, {10'000'000'000ull, 0}, {10'000'000'001ull, 1}, {25'000'000'000ull, 2}};
    // A tick that lands exactly on the event isn't quiet, hence (distance - 1) / tick:
    // 10'000'000'000 gives 0 and one attosecond more gives 1. A distance of 0 must give 0 and not
    // wrap around.
    for (const auto& [distance, ticks] : cases) {
        rig.d.quiet_valid = true;
        rig.d.quiet_distance = distance;
        EXPECT_EQ(rig.device.quiet_bus_ticks(), ticks) << distance;
    }
    rig.d.quiet_valid = false;
    // With no valid cache the answer comes from the next event, the frame end one period away.
    EXPECT_EQ(rig.device.quiet_bus_ticks(), (17'543'859'649'122'807ull - 1) / 10'000'000'000ull);
}

TEST(VoodooTiming, CpuCyclesUntilProgress) {
    Rig rig;
    // A device that isn't stalled has nothing to wait for.
    EXPECT_EQ(rig.device.cpu_cycles_until_progress(), 0u);
    rig.d.stalled = true;
    rig.d.stall_deadline = Time{0, 1'000'000'000'000ull};  // 1 us: 250 cycles of 4 ns
    EXPECT_EQ(rig.device.cpu_cycles_until_progress(), 250u);
    rig.d.stall_deadline = Time{0, 1'000'000'000'001ull};
    // Rounded up, so that the CPU never wakes before the deadline: one attosecond past 250 cycles
    // costs a whole extra cycle.
    EXPECT_EQ(rig.device.cpu_cycles_until_progress(), 251u);
    rig.d.stall_deadline = Time{};  // due now
    // A deadline already reached still gives one cycle, since 0 is the answer for no stall.
    EXPECT_EQ(rig.device.cpu_cycles_until_progress(), 1u);
    rig.d.stall_deadline.reset();
    // The top-of-frame event does not count, the frame end does.
    rig.d.top_of_frame_event = Time{0, 4'000'000'000ull};
    // The top-of-frame event is one 4 ns cycle away and would give 1 if it counted; the result is
    // the frame end, rounded up.
    EXPECT_EQ(rig.device.cpu_cycles_until_progress(), (17'543'859'649'122'807ull + 3'999'999'999ull) / 4'000'000'000ull);
}

TEST(VoodooTiming, ProgrammedModeGivesGeometryAndPeriods) {
    Rig rig;
    rig.program();
    EXPECT_TRUE(rig.d.timing_valid);
    EXPECT_EQ(rig.d.htotal, 80u);
    EXPECT_EQ(rig.d.vtotal, 60u);
    EXPECT_EQ(rig.d.vsync_off, 52u);
    EXPECT_EQ(rig.d.x_start, 6u);
    EXPECT_EQ(rig.d.y_start, 4u);
    EXPECT_EQ(rig.d.x_end, 69u);
    EXPECT_EQ(rig.d.y_end, 51u);
    // Sixty lines take 3.81, 2.40 or 1.90 ms at the three line rates; 3.81 ms is the closest to
    // the 17.54 ms in force before.
    EXPECT_EQ(rig.d.frame_period, kPeriod);
    EXPECT_EQ(rig.d.line_period, kLine15k);
    EXPECT_EQ(rig.d.pixel_period, kPeriod / 4800);
    EXPECT_EQ(rig.d.frame.width, 64u);
    EXPECT_EQ(rig.d.frame.height, 48u);
    EXPECT_EQ(rig.d.frame.pixels, std::vector<uint32_t>(64 * 48, 0xFF000000u));
    EXPECT_EQ(atto(rig.d.frame_end_event), kPeriod);
    EXPECT_EQ(atto(rig.d.top_of_frame_event), 8 * kLine15k);  // line 0 is 8 lines after line 52
    ASSERT_TRUE(rig.d.vblank_start_event.has_value());
    EXPECT_EQ(atto(*rig.d.vblank_start_event), kPeriod);  // line 52 is the frame end itself
}

TEST(VoodooTiming, FramePeriodFollowsTheNearestLineRate) {
    Rig rig;
    // vtotal 401: 25.46 ms, 16.04 ms, 12.73 ms; from 17.54 ms the 25 kHz one.
    rig.program(kHSync, 1 | (400u << 16));
    // The candidates are 7.9, 1.5 and 4.8 ms away from the period in force, so the middle one
    // wins.
    EXPECT_EQ(rig.d.frame_period, 401 * 40'000'000'000'000ull);
    // The second choice starts from 16.04 ms instead of 17.54 ms and must settle on the same rate.
    rig.program(kHSync, 1 | (400u << 16));
    EXPECT_EQ(rig.d.frame_period, 401 * 40'000'000'000'000ull);
}

TEST(VoodooTiming, IncompleteOrInvalidTimingChangesNothing) {
    Rig rig;
    rig.d.execute_register(kFbi | voodoo_reg::hSync, kHSync, true);
    rig.d.execute_register(kFbi | voodoo_reg::vSync, kVSync, true);
    rig.d.execute_register(kFbi | voodoo_reg::videoDimensions, kDimensions, true);
    // With the back porch still unwritten, the three other registers leave the default timing in
    // place.
    EXPECT_FALSE(rig.d.timing_valid);
    EXPECT_EQ(rig.d.vtotal, 384u);
    // y start 60 equals vtotal 60.
    expect_failure([&] { rig.d.execute_register(kFbi | voodoo_reg::backPorch, 4 | (60u << 16), true); },
                   "Voodoo2 device: invalid programmed screen dimensions");
    EXPECT_FALSE(rig.d.timing_valid);
    EXPECT_EQ(rig.d.vtotal, 384u);
    EXPECT_EQ(rig.d.frame_period, 17'543'859'649'122'807ull);
    // x start 80 exceeds htotal - 1.
    expect_failure([&] { rig.d.execute_register(kFbi | voodoo_reg::backPorch, 78 | (4u << 16), true); },
                   "Voodoo2 device: invalid programmed screen dimensions");
    EXPECT_FALSE(rig.d.vblank_start_event.has_value());
}

TEST(VoodooTiming, EventHalfAPixelAheadCountsAsPassed) {
    Rig rig;
    rig.program();
    // Line 0 lies 8 lines after the frame end.
    rig.d.frame_position = 8 * kLine15k - rig.d.pixel_period / 2;
    EXPECT_EQ(atto(rig.d.next_line_event(0)), kPeriod + rig.d.pixel_period / 2);
    EXPECT_EQ(rig.d.beam_line(), 0u);
    rig.d.frame_position = 8 * kLine15k - rig.d.pixel_period / 2 - 1;
    EXPECT_EQ(atto(rig.d.next_line_event(0)), rig.d.pixel_period / 2 + 1);
    // One attosecond more than half a pixel and the event is still ahead, with the beam on the
    // last line of the frame.
    EXPECT_EQ(rig.d.beam_line(), 59u);
}

TEST(VoodooTiming, VerticalBlankAndRetraceInterruptTable) {
    Rig rig;
    rig.program();
    // Interrupts at vblank start (bit 2) and vblank end (bit 3).
    rig.d.execute_register(kFbi | voodoo_reg::intrCtrl, 0x0C, true);
    // Runs two periods and nine lines, just past the second end of vertical blank at eight lines.
    rig.device.advance((2 * kPeriod + 9 * kLine15k) / 10'000'000'000ull);
    // Nothing acknowledges the interrupt in between, so the callback repeats a high level without
    // a low one before it. At equal times vblank comes before irq.
    const std::vector<Event> expected = {
        {"vblank", true, kPeriod},
        {"irq", true, kPeriod},
        {"vblank", false, kPeriod + 8 * kLine15k},
        {"irq", true, kPeriod + 8 * kLine15k},
        {"vblank", true, 2 * kPeriod},
        {"irq", true, 2 * kPeriod},
        {"vblank", false, 2 * kPeriod + 8 * kLine15k},
        {"irq", true, 2 * kPeriod + 8 * kLine15k},
    };
    EXPECT_EQ(rig.events, expected);
    EXPECT_EQ(rig.frame_sequences, (std::vector<uint64_t>{0, 1}));
    // The programmed 0x0C stays, and bits 8 and 9 are added once both interrupts have occurred.
    EXPECT_EQ(rig.d.raster.register_value(0, voodoo_reg::intrCtrl), 0x30Cu);
    EXPECT_TRUE(rig.d.irq_raised);
    EXPECT_FALSE(rig.d.in_vblank);
    EXPECT_EQ(rig.d.vblank_count, 2u);

    // Acknowledging lowers the line; the level callbacks show it at once.
    rig.events.clear();
    // Bit 31 acknowledges; the low bits repeat the enables so that they stay on.
    rig.d.execute_register(kFbi | voodoo_reg::intrCtrl, 0x8000000C, true);
    EXPECT_EQ(rig.events, (std::vector<Event>{{"irq", false, atto(rig.d.device_time)}}));
    EXPECT_FALSE(rig.d.irq_raised);
}

TEST(VoodooTiming, VblankCountIsHeldAt250) {
    Rig rig;
    rig.program();
    // The period isn't a whole number of ticks, so one extra tick carries the clock past the 300th
    // frame end.
    rig.device.advance(300 * kPeriod / 10'000'000'000ull + 1);
    EXPECT_EQ(rig.d.vblank_count, 250u);
    EXPECT_EQ(rig.d.frame_counter, 300u);
}

TEST(VoodooTiming, ClockFailures) {
    Rig rig;
    // One second lies beyond the first frame end at 17.54 ms, and step_to may not pass an event.
    expect_failure([&] { rig.d.step_to(Time{1, 0}); },
                   "Voodoo2 device: clock step crossed an unhandled screen deadline");
    rig.device.advance(10);
    expect_failure([&] { rig.d.step_to(Time{}); }, "Voodoo2 device: clock moved backwards");
    // A cached distance that lies about the next event is caught.
    rig.d.quiet_valid = true;
    rig.d.quiet_distance = ~0ull;
    // 20 ms passes the frame end at 17.54 ms, while the false cache claims there is nothing in the
    // way.
    expect_failure([&] { rig.device.advance(2'000'000); },
                   "Voodoo2 device: cached advance crossed an unhandled screen deadline");
}

TEST(VoodooTiming, ResetStartsTheClockOverWithTheSameCallbacks) {
    Rig rig;
    rig.program();
    rig.device.advance(kPeriod / 10'000'000'000ull + 1);
    ASSERT_EQ(rig.frame_sequences.size(), 1u);
    rig.device.reset();
    // Fetched again because the rig's own reference was bound before the reset.
    Impl& fresh = rig.device.impl();
    EXPECT_EQ(fresh.device_time, Time{});
    EXPECT_FALSE(fresh.timing_valid);
    EXPECT_EQ(fresh.frame_counter, 0u);
    // The first frame waits for the timing to be programmed again.
    rig.device.advance(100'000'000);
    EXPECT_EQ(rig.frame_sequences.size(), 1u);
    fresh.execute_register(kFbi | voodoo_reg::hSync, kHSync, true);
    fresh.execute_register(kFbi | voodoo_reg::vSync, kVSync, true);
    fresh.execute_register(kFbi | voodoo_reg::backPorch, kBackPorch, true);
    fresh.execute_register(kFbi | voodoo_reg::videoDimensions, kDimensions, true);
    rig.device.advance(kPeriod / 10'000'000'000ull + 1);
    // The sequence restarts at 0, and the frame reaches the same list as before the reset.
    EXPECT_EQ(rig.frame_sequences, (std::vector<uint64_t>{0, 0}));
}

}  // namespace
}  // namespace qel::graphics
