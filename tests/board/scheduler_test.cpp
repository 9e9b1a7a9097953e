// Device scheduling: quiet windows, deferral, delivery order, failures and
// catch-up, against fake devices that record their advances.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "runtime/board/board_error.h"
#include "runtime/board/scheduler.h"
#include "runtime/board/hardware.h"

namespace qel {
namespace {

// Shared by all fake devices, so it shows the order between devices as well as the ticks each
// received. The fixture empties it for each test.
std::vector<std::pair<int, uint64_t>> calls;   // (device, ticks) in delivery order

// Stands in for a device whose next event lies quiet ticks ahead. The flags make advance fail or
// throw, and queries counts how often the scheduler asks for the deadline.
class FakeDevice : public ScheduledDevice {
public:
    explicit FakeDevice(int id) : id_(id) {}
    uint64_t quiet_bus_ticks() override {
        ++queries;
        return quiet;
    }
    bool advance(uint64_t ticks, std::string& error) override {
        // Logged before the throw and failure checks, so a device that fails is still the last
        // entry in calls.
        calls.push_back({id_, ticks});
        if (throw_on_advance) throw std::runtime_error("advance threw");
        if (fail) {
            error = fail_text;
            return false;
        }
        // Time delivered uses up the distance to the event and stops at 0 instead of wrapping;
        // kNoEvent stays as it is.
        if (quiet != kNoEvent) quiet = quiet > ticks ? quiet - ticks : 0;
        return true;
    }
    const std::string* stored_failure() const override { return &stored; }

    uint64_t quiet = kNoEvent;
    bool fail = false;
    bool throw_on_advance = false;
    std::string fail_text = "device failed";
    std::string stored;
    int queries = 0;

private:
    int id_;
};

class SchedulerTest : public ::testing::Test {
protected:
    SchedulerTest() {
        calls.clear();
        for (unsigned d = 0; d < kDeviceCount; ++d) {
            fakes.emplace_back(static_cast<int>(d));
        }
        // Pointers are taken in a second loop because emplace_back can reallocate the vector and
        // move the fakes. Nothing may be added to fakes after this.
        for (unsigned d = 0; d < kDeviceCount; ++d) s.devices[d] = &fakes[d];
        s.routing_valid = &routing;
        // Only counts the calls. It does not set routing back to true, so a test that clears
        // routing keeps it stale throughout.
        s.refresh_routing = [](void* p) { ++*static_cast<int*>(p); };
        s.routing_opaque = &refreshes;
    }
    FakeDevice& dev(Device d) { return fakes[static_cast<unsigned>(d)]; }
    std::vector<FakeDevice> fakes;
    Scheduler s;
    bool routing = true;
    int refreshes = 0;
};

TEST_F(SchedulerTest, NoEventsMeansEverythingIsDeferred) {
    EXPECT_EQ(s.quiet_bus_ticks(), kNoEvent);
    // No deadline bounds the window, so even large charges only add to deferred_ticks and
    // total_ticks without reaching a device.
    EXPECT_TRUE(s.advance_checked(1000));
    EXPECT_TRUE(s.advance_checked(1u << 30));
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(s.deferred_ticks, 1000u + (1u << 30));
    EXPECT_EQ(s.total_ticks, 1000u + (1u << 30));
}

TEST_F(SchedulerTest, ChargeExactlyTheQuietWindowIsDeferredOneMoreIsNot) {
    dev(Device::uart).quiet = 100;
    EXPECT_EQ(s.quiet_bus_ticks(), 100u);
    EXPECT_TRUE(s.advance_checked(60));
    EXPECT_TRUE(s.advance_checked(40));
    EXPECT_TRUE(calls.empty()) << "exactly the window is still quiet";
    EXPECT_EQ(s.quiet_bus_ticks(), 0u);
    // The window is used up, so this tick forces delivery: 60 + 40 = 100 deferred ticks go out
    // first, then the 1, which makes two rounds over the devices.
    EXPECT_TRUE(s.advance_checked(1));
    // The deferred 100 ticks are delivered first to every device, then the new tick.
    ASSERT_EQ(calls.size(), 2 * kDeviceCount);
    for (unsigned d = 0; d < kDeviceCount; ++d) {
        EXPECT_EQ(calls[d], std::make_pair(static_cast<int>(d), uint64_t{100}));
        EXPECT_EQ(calls[kDeviceCount + d], std::make_pair(static_cast<int>(d), uint64_t{1}));
    }
    EXPECT_EQ(s.deferred_ticks, 0u);
    EXPECT_GE(refreshes, 2);
}

TEST_F(SchedulerTest, IoasicNeverBoundsTheWindow) {
    // A deadline of 0 would close the window for other devices, but this one is left out of the
    // minimum, so 50 stands.
    dev(Device::ioasic).quiet = 0;
    dev(Device::voodoo).quiet = 50;
    EXPECT_EQ(s.quiet_bus_ticks(), 50u);
}

TEST_F(SchedulerTest, DeadlinesAreCachedUntilInvalidated) {
    dev(Device::ide).quiet = 500;
    s.quiet_bus_ticks();
    s.quiet_bus_ticks();
    EXPECT_EQ(dev(Device::ide).queries, 1);
    // invalidate takes a mask with one bit per device, and only the devices named in it lose their
    // cached deadline.
    s.invalidate(1u << static_cast<unsigned>(Device::ide));
    s.quiet_bus_ticks();
    EXPECT_EQ(dev(Device::ide).queries, 2);
    EXPECT_EQ(dev(Device::uart).queries, 1) << "only stale devices are asked again";
}

TEST_F(SchedulerTest, BoundsAreRebasedAtFullSynchronisation) {
    dev(Device::board_io).quiet = 1000;
    ASSERT_TRUE(s.advance_checked(300));
    // A full sync delivers the 300 ticks and moves the origin of the deferred time forward, so a
    // deadline 1000 ticks from the old origin is 700 from the new one.
    ASSERT_TRUE(s.sync_devices(kAllDevices));
    EXPECT_EQ(s.deferred_ticks, 0u);
    EXPECT_EQ(s.quiet_bus_ticks(), 700u) << "the cached bound moved with the origin";
}

TEST_F(SchedulerTest, TargetedSyncKeepsTheOrigin) {
    ASSERT_TRUE(s.advance_checked(40));
    // 0x1C is bits 2, 3 and 4. Those devices catch up to tick 40, but the origin stays, so
    // deferred_ticks remains 40 until the rest have caught up too.
    ASSERT_TRUE(s.sync_devices(0x1C));
    EXPECT_EQ(calls, (std::vector<std::pair<int, uint64_t>>{{2, 40}, {3, 40}, {4, 40}}));
    EXPECT_EQ(s.deferred_ticks, 40u);
    calls.clear();
    ASSERT_TRUE(s.sync_devices(kAllDevices));
    EXPECT_EQ(calls, (std::vector<std::pair<int, uint64_t>>{{0, 40}, {1, 40}, {5, 40}, {6, 40}}))
        << "devices already at the deferred time are not advanced again";
}

TEST_F(SchedulerTest, ZeroTickAdvanceSynchronisesAndRunsSoundAndVoodoo) {
    int observed = 0;
    s.cpu_observe = [](void* p, uint32_t) { ++*static_cast<int*>(p); };
    s.cpu_observe_opaque = &observed;
    ASSERT_TRUE(s.advance_checked(25));
    calls.clear();
    // A charge of zero is not deferred. It calls the CPU observer, delivers the 25 waiting ticks
    // to all seven devices, then gives devices 4 and 5 an extra advance of zero ticks.
    ASSERT_TRUE(s.advance_checked(0));
    EXPECT_EQ(observed, 1);
    std::vector<std::pair<int, uint64_t>> expected;
    for (int d = 0; d < 7; ++d) expected.push_back({d, 25});
    expected.push_back({4, 0});
    expected.push_back({5, 0});
    EXPECT_EQ(calls, expected);
}

TEST_F(SchedulerTest, FailedDeviceStopsTheLaterOnes) {
    ASSERT_TRUE(s.advance_checked(10));
    dev(Device::board_io).fail = true;
    dev(Device::uart).quiet = 0;   // force the slow path
    // Without this the cached deadlines would still say that no event is due, and the charge would
    // be deferred instead of reaching the failing device.
    s.invalidate(kAllDevices);
    EXPECT_FALSE(s.advance_checked(1));
    EXPECT_STREQ(board::last_error().text, "device failed");
    EXPECT_EQ(calls.back().first, 2);
    // Devices 0 and 1 took the 10 deferred ticks before device 2 failed. applied records how far
    // each one got from the origin, so the completed advances are not lost.
    EXPECT_EQ(s.applied[0], 10u);
    EXPECT_EQ(s.applied[3], 0u) << "devices after the failing one keep their old time";
}

TEST_F(SchedulerTest, StoredSoundFailureFailsAtOnce) {
    ASSERT_TRUE(s.advance_checked(10));
    dev(Device::sound_board).stored = "QSN2 halted";
    // The stored failure is checked before any device advances, so a full sync fails with calls
    // still empty and the 10 ticks undelivered.
    EXPECT_FALSE(s.sync_devices(kAllDevices));
    EXPECT_STREQ(board::last_error().text, "QSN2 halted");
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(s.sync_devices(0x01)) << "a targeted sync does not look at the sound board";
}

TEST_F(SchedulerTest, NestedAccessesNeverDefer) {
    s.access_depth = 1;
    EXPECT_EQ(s.quiet_bus_ticks(), 0u);
    EXPECT_TRUE(s.advance_checked(5));
    EXPECT_EQ(calls.size(), kDeviceCount) << "the charge took the slow path";
    // At access depth 1 this flag allows deferral again, since the access is only being entered.
    // At depth 2 it has no such effect, as the table in the next test shows.
    s.entering_access = true;
    calls.clear();
    EXPECT_TRUE(s.advance_checked(5));
    EXPECT_TRUE(calls.empty()) << "the outermost guard's observe callback may defer";
}

// A charge is deferred only inside a current window, at no depth but the
// entering access's, with routing current and no overflow; every other charge
// is delivered.
TEST_F(SchedulerTest, WhatACurrentQuietWindowDefers) {
    // One row is one charge against a prepared scheduler state. stale comes last with a default,
    // so only the row that needs it has to name it.
    struct Case {
        const char* name;
        int access_depth;
        bool entering;
        int advance_depth;
        bool routing;
        uint64_t deferred;   // ticks already deferred
        uint64_t ticks;
        bool defers;
        bool stale = false;   // the deadlines marked stale after the window was made, the next event nearer
    };
    const uint64_t max = ~uint64_t{0};
    const Case cases[] = {
        {"plain", 0, false, 0, true, 0, 40, true},
        {"the whole window", 0, false, 0, true, 0, 100, true},
        {"past the window", 0, false, 0, true, 0, 101, false},
        {"entering access", 1, true, 0, true, 0, 40, true},
        {"inside an access", 1, false, 0, true, 0, 40, false},
        {"nested entering", 2, true, 0, true, 0, 40, false},
        {"inside an advance", 0, false, 1, true, 0, 40, false},
        {"stale routing", 0, false, 0, false, 0, 40, false},
        {"no ticks", 0, false, 0, true, 0, 0, false},
        {"overflowing deferral", 0, false, 0, true, max - 5, 10, false},
        {"stale window", 0, false, 0, true, 0, 40, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s.reset_state();
        calls.clear();
        // Delivered charges count the fakes down, so a row with 101 ticks would leave a deadline
        // of 0 for the next row.
        for (auto& f : fakes) f.quiet = kNoEvent;
        // The overflow row needs an unbounded window, so that the overflow alone blocks deferral:
        // max - 5 plus 10 would wrap round to 4.
        dev(Device::uart).quiet = c.deferred == 0 ? 100 : kNoEvent;
        ASSERT_EQ(s.quiet_bus_ticks(), c.deferred == 0 ? 100u : kNoEvent) << "the window is current";
        // The charge of 40 fits the old window of 100 but not the new deadline of 10, so it is
        // deferred only if the scheduler wrongly trusts the old window.
        if (c.stale) {
            dev(Device::uart).quiet = 10;
            s.invalidate(kAllDevices);
        }
        // Set only after the window was computed above, because quiet_bus_ticks returns 0 inside
        // an access or with stale routing.
        s.deferred_ticks = c.deferred;
        s.access_depth = c.access_depth;
        s.entering_access = c.entering;
        s.advance_depth = c.advance_depth;
        routing = c.routing;
        const uint64_t total = s.total_ticks;
        EXPECT_TRUE(s.advance_checked(c.ticks));
        EXPECT_EQ(s.total_ticks, total + c.ticks);
        // The row with no ticks also counts as delivered, because a zero charge still advances two
        // devices by 0.
        EXPECT_EQ(calls.empty(), c.defers);
        if (c.defers) {
            EXPECT_EQ(s.deferred_ticks, c.deferred + c.ticks);
            EXPECT_EQ(s.quiet_bus_ticks(), 100 - c.ticks);
        }
        // Undone before the next row, whose opening check needs a window of 100 or kNoEvent.
        s.access_depth = 0;
        s.entering_access = false;
        s.advance_depth = 0;
        routing = true;
    }
}

TEST_F(SchedulerTest, InvalidRoutingTakesTheSlowPath) {
    routing = false;
    EXPECT_EQ(s.quiet_bus_ticks(), 0u);
    EXPECT_TRUE(s.advance_checked(3));
    EXPECT_EQ(calls.size(), kDeviceCount);
}

TEST_F(SchedulerTest, CatchUpInsideACallback) {
    ASSERT_TRUE(s.advance_checked(70));
    uint32_t gen = s.callback_generation;
    // Brings just the one device up to the deferred 70 ticks and drops the cached window, since
    // the callback may change what the device does next.
    s.catch_up_device(Device::ioasic);
    EXPECT_EQ(calls, (std::vector<std::pair<int, uint64_t>>{{3, 70}}));
    EXPECT_EQ(s.callback_generation, gen + 1);
    EXPECT_FALSE(s.quiet_valid);
    dev(Device::board_io).fail = true;
    // Failure is thrown here, where advance_checked and sync_devices return false. The depth
    // counter must unwind all the same.
    EXPECT_THROW(s.catch_up_device(Device::board_io), std::runtime_error);
    EXPECT_EQ(s.catchup_depth, 0);
}

TEST_F(SchedulerTest, ExceptionsRestoreTheDepths) {
    dev(Device::uart).quiet = 0;
    dev(Device::uart).throw_on_advance = true;
    EXPECT_THROW(s.advance_checked(1), std::runtime_error);
    EXPECT_EQ(s.advance_depth, 0);
    // An exception part way through leaves the devices at different times, so every cached
    // deadline is dropped.
    EXPECT_EQ(s.bound_valid, 0u);
    s.cpu_observe = [](void*, uint32_t) { throw std::runtime_error("observe"); };
    // Both exceptions have the same type, so the device must stop throwing for this check to prove
    // that the observer's exception gets through.
    dev(Device::uart).throw_on_advance = false;
    EXPECT_THROW(s.advance_checked(1), std::runtime_error);
    EXPECT_FALSE(s.observing_cpu);
    EXPECT_EQ(s.advance_depth, 0);
}

TEST_F(SchedulerTest, StatisticsClassifyOnlyWhenEnabled) {
    dev(Device::sound_board).quiet = 10;
    s.quiet_bus_ticks();
    EXPECT_EQ(s.stats.limiter[1], 0u);
    s.stats.enabled = true;
    // Classification happens when a window is computed. With the cached one still current,
    // enabling the statistics alone would count nothing.
    s.invalidate(kAllDevices);
    s.quiet_bus_ticks();
    EXPECT_EQ(s.stats.limiter[1], 1u) << "the sound board limited the window";
    EXPECT_EQ(s.stats.short_limiter[1], 1u);
    // The bucket is the number of bits in the window length: 10 is binary 1010, four bits.
    EXPECT_EQ(s.stats.quiet_bits[4], 1u);
    // One tick past the window of 10, so the charge is delivered and its cause is counted.
    s.advance_checked(11);
    EXPECT_EQ(s.stats.event_cause[1], 1u);
}

}  // namespace
}  // namespace qel
