// Analog movement: the two guest RAM writes of the smooth stick, on a
// synthetic 8 MiB guest RAM.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include "runtime/platform/input/analog_movement.h"

namespace qel {
namespace {

// Builds a small guest RAM image, sets the stick records, runs one of the two hooks and reads the
// same RAM back. The records live outside the fixture and belong to the calling thread, so both
// ends of each test reset them; otherwise one test's stick would leak into the next. The RAM is a
// member, so each test starts with it zeroed, apart from the mode word and the player mask that
// open the gate for all four players.
class AnalogMovementTest : public ::testing::Test {
protected:
    void SetUp() override {
        put32(0x21CC00, 0x4000);
        put32(0x21CC44, 0xF);
        set_analog_movement({});
    }
    void TearDown() override { set_analog_movement({}); }

    void put32(uint32_t o, uint32_t v) { std::memcpy(ram.data() + o, &v, 4); }
    void put_float(uint32_t o, float v) { std::memcpy(ram.data() + o, &v, 4); }
    float get_float(uint32_t o) const {
        float v;
        std::memcpy(&v, ram.data() + o, 4);
        return v;
    }
    // Gives all four seats the same record, so any difference between players in a result comes
    // from the guest's own words, not from the stick.
    void all_active(float angle, float magnitude) {
        std::array<AnalogMovement, 4> r;
        for (auto& a : r) a = {true, angle, magnitude};
        set_analog_movement(r);
    }
    // A walking hero of seat p whose last animation step was at game time 10.
    void hero(uint32_t o, uint32_t p, float now) {
        put32(o, p);
        put32(o + 0x228, 10);
        uint16_t live = 1;
        std::memcpy(ram.data() + o + 0x7E, &live, 2);
        put_float(o + 0x80, 2.0f);
        put_float(o + 0x84, 0.0f);
        put_float(o + 0x90, 10.0f);
        put_float(0x21CF4C, now);
    }

    // Guest addresses index this buffer directly, and the helpers check no bounds: an offset must
    // leave room for its four bytes below 0x800000.
    std::vector<uint8_t> ram = std::vector<uint8_t>(8 << 20, 0);
};

TEST_F(AnalogMovementTest, WritesActivePlayersUnlessHeldBackByTheControlFlags) {
    struct Case {
        const char* what;
        uint32_t mode, players, flags;
        bool written[4];
    };
    // The player mask has one bit per seat: 0x5 is bits 0 and 2, so players 1 and 3 are written.
    // Of the mode's top bits, 0x4000 must be set and 0x8000 clear, which is why 0xC000 fails while
    // 0x4123 passes.
    const Case cases[] = {
        {"all four in play", 0x4000, 0xF, 0, {true, true, true, true}},
        {"mode with other bits", 0x4123, 0x5, 0, {true, false, true, false}},
        {"bit 0 holds player 1 only", 0x4000, 0xF, 0x1, {false, true, true, true}},
        {"bit 2 holds players 2 to 4", 0x4000, 0xF, 0x4, {true, false, false, false}},
        {"not in play", 0xC000, 0xF, 0, {false, false, false, false}},
        {"attract", 0x8000, 0xF, 0, {false, false, false, false}},
    };
    for (const Case& c : cases) {
        // RAM carries over between cases, so each starts from -1, a value the hook would not write
        // here; finding it afterwards proves the slot was left alone.
        for (uint32_t p = 0; p < 4; ++p) put_float(0x21D734 + 28 * p, -1.0f);
        put32(0x21CC00, c.mode);
        put32(0x21CC44, c.players);
        put32(0x21CCF0, c.flags);
        all_active(0.75f, 0.0f);
        apply_analog_movement(ram.data(), ram.size());
        for (uint32_t p = 0; p < 4; ++p) {
            EXPECT_FLOAT_EQ(get_float(0x21D734 + 28 * p), c.written[p] ? 0.75f : -1.0f) << c.what << " p" << p;
            if (c.written[p]) {
                EXPECT_FLOAT_EQ(get_float(0x21D738 + 28 * p), 0.0f) << "speed 0 inside the dead zone";
            }
        }
    }
}

TEST_F(AnalogMovementTest, InactiveRecordAndShortRamWriteNothing) {
    apply_analog_movement(ram.data(), ram.size());
    EXPECT_FLOAT_EQ(get_float(0x21D734), 0.0f);
    all_active(1.0f, 1.0f);
    // Player 4's pair starts at 0x21D734 + 28 * 3 = 0x21D788 and its second float ends at
    // 0x21D790. One byte less and nothing is written.
    apply_analog_movement(ram.data(), 0x21D78F);
    EXPECT_FLOAT_EQ(get_float(0x21D788), 0.0f);
    apply_analog_movement(ram.data(), 0x21D790);
    EXPECT_FLOAT_EQ(get_float(0x21D788), 1.0f);
}

TEST_F(AnalogMovementTest, RecordsBelongToTheThreadThatSetThem) {
    all_active(0.5f, 0.5f);
    std::thread([&] { apply_analog_movement(ram.data(), ram.size()); }).join();
    EXPECT_FLOAT_EQ(get_float(0x21D734), 0.0f);
}

TEST(AnalogFactor, ClampsTheMagnitude) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float m, k;
    };
    // Small positive magnitudes are raised to 0.35, large ones cut to 1. Zero, negative and NaN
    // give 1, which leaves the animation at its normal rate.
    for (Case c : {Case{1.0f, 1.0f}, Case{2.0f, 1.0f}, Case{0.5f, 0.5f}, Case{0.1f, 0.35f}, Case{0.0f, 1.0f},
                   Case{-0.5f, 1.0f}, Case{nan, 1.0f}})
        EXPECT_FLOAT_EQ(analog_locomotion_anim_factor(c.m), c.k) << c.m;
}

TEST_F(AnalogMovementTest, WalkingAnimationRunsAtTheSticksRate) {
    struct Case {
        float magnitude;
        float base_after;   // time base 2.0, dt 0.1
    };
    // The time base moves forward by dt * (1 - factor). At 0.5 that is 0.1 * 0.5, giving 2.05; at
    // 0.1 the factor is 0.35, giving 2.065.
    for (Case c : {Case{1.0f, 2.0f}, Case{0.5f, 2.05f}, Case{0.1f, 2.065f}}) {
        hero(0x500000, 1, 10.1f);
        all_active(0.0f, c.magnitude);
        apply_analog_locomotion_anim(ram.data(), ram.size(), 0x80500000);
        EXPECT_NEAR(get_float(0x500080), c.base_after, 1e-5f) << c.magnitude;
    }
}

TEST_F(AnalogMovementTest, AnimationHookRefusals) {
    struct Case {
        const char* what;
        uint32_t object;
        uint32_t state;
        float now;
        float a;
        bool changed;
    };
    const Case cases[] = {
        {"kseg0 hero", 0x80500000, 10, 10.1f, 0.0f, true},
        {"kseg1 alias", 0xA0500000, 10, 10.1f, 0.0f, true},
        {"user segment", 0x00500000, 10, 10.1f, 0.0f, false},
        {"kseg2", 0xC0500000, 10, 10.1f, 0.0f, false},
        {"standing", 0x80500000, 1, 10.1f, 0.0f, false},
        {"long gap", 0x80500000, 10, 10.3f, 0.0f, false},
        {"time went back", 0x80500000, 10, 9.9f, 0.0f, false},
        {"an animation ahead of the last step", 0x80500000, 10, 10.1f, 11.0f, false},
        {"an animation behind it", 0x80500000, 10, 10.1f, 9.0f, true},
    };
    for (const Case& c : cases) {
        // Must come before the two writes below, since it resets the state and the +0x84 time that
        // each case then overrides.
        hero(0x500000, 2, c.now);
        put32(0x500228, c.state);
        put_float(0x500084, c.a);
        all_active(0.0f, 0.5f);
        apply_analog_locomotion_anim(ram.data(), ram.size(), c.object);
        EXPECT_EQ(get_float(0x500080) != 2.0f, c.changed) << c.what;
    }
    // An object whose fields would pass the end of RAM.
    put32(0x7FFF00, 0);
    // The time base at +0x80 still fits, but the state at +0x228 would lie at 0x800128, past the 8
    // MiB.
    put_float(0x7FFF80, 2.0f);
    all_active(0.0f, 0.5f);
    apply_analog_locomotion_anim(ram.data(), ram.size(), 0x807FFF00);
    EXPECT_FLOAT_EQ(get_float(0x7FFF80), 2.0f);
}

}  // namespace
}  // namespace qel
