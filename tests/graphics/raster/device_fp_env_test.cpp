// Tests of the device floating-point environment scope.
#include "runtime/graphics/raster/work/device_fp_env.h"

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cstdint>

namespace {

using qel::graphics::setup_math::ScopedDeviceEnvironment;

uint16_t x87_control() {
    uint16_t cw;
    asm volatile("fnstcw %0" : "=m"(cw));
    return cw;
}

void set_x87_control(uint16_t cw) { asm volatile("fldcw %0" : : "m"(cw)); }

uint16_t x87_status() {
    uint16_t sw;
    asm volatile("fnstsw %0" : "=m"(sw));
    return sw;
}

// Replaces the x87 exception flags (masked, so nothing traps).
void set_x87_flags(uint16_t flags) {
    ScopedDeviceEnvironment::X87Environment env;
    asm volatile("fnstenv %0" : "=m"(env));
    env.status = uint16_t((env.status & ~0x00BF) | flags);
    asm volatile("fldenv %0" : : "m"(env));
}

// Restores the test thread's floating-point state whatever a case leaves.
class DeviceEnvironment : public ::testing::Test {
protected:
    void SetUp() override {
        mxcsr_ = _mm_getcsr();
        control_ = x87_control();
    }
    void TearDown() override {
        set_x87_flags(0);
        set_x87_control(control_);
        _mm_setcsr(mxcsr_);
    }

private:
    uint32_t mxcsr_ = 0;
    uint16_t control_ = 0;
};

// Work that moves the SSE and x87 state: a divide by zero, an inexact result
// and a change of rounding, as device code might leave them.
void disturb_environment() {
    volatile float zero = 0.0f;
    volatile float r = 1.0f / zero;
    volatile float third = 1.0f / 3.0f;
    (void)r;
    (void)third;
    _mm_setcsr((_mm_getcsr() & ~0x6000u) | 0x2000u);
    set_x87_control(0x0C7F);
}

struct CallerState {
    uint32_t mxcsr;
    uint16_t x87_control;
    uint16_t x87_control_after;  // what the caller gets back
};

TEST_F(DeviceEnvironment, CallerStateIsReplacedInsideAndRestoredAfter) {
    const CallerState cases[] = {
        {0x1F80, 0x037F, 0x037F},  // already the device state
        {0x7F80, 0x037F, 0x037F},  // SSE round toward zero
        {0x9FC0, 0x027F, 0x027F},  // FTZ and DAZ on; x87 double precision
        {0x1D80 | 0x21, 0x0F7F, 0x0F7F},  // divide-by-zero unmasked, sticky flags; x87 chop
        {0x3F80, 0x007F, 0x007F},  // SSE round down; x87 single precision
        {0x1F80, 0x017F, 0x037F},  // reserved x87 precision comes back as extended
    };
    for (const CallerState& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "mxcsr " << c.mxcsr << " cw " << c.x87_control);
        _mm_setcsr(c.mxcsr);
        set_x87_control(c.x87_control);
        {
            ScopedDeviceEnvironment scope;
            EXPECT_EQ(_mm_getcsr(), 0x1F80u);
            EXPECT_EQ(x87_control(), 0x037F);
            EXPECT_EQ(ScopedDeviceEnvironment::depth(), 1u);
            disturb_environment();
        }
        EXPECT_EQ(_mm_getcsr(), c.mxcsr);
        EXPECT_EQ(x87_control(), c.x87_control_after);
        EXPECT_EQ(ScopedDeviceEnvironment::depth(), 0u);
    }
}

TEST_F(DeviceEnvironment, PendingX87FlagsAreClearedInsideAndGivenBack) {
    set_x87_control(0x027F);
    set_x87_flags(0x0005);  // invalid operation and divide by zero pending
    ASSERT_EQ(x87_status() & 0x3F, 0x05);
    {
        ScopedDeviceEnvironment scope;
        EXPECT_EQ(x87_status() & 0x3FFF, 0);
        EXPECT_EQ(x87_control(), 0x037F);
        set_x87_flags(0x0020);  // device code leaves a precision flag
    }
    EXPECT_EQ(x87_status() & 0x3F, 0x05);
    EXPECT_EQ(x87_control(), 0x027F);
}

TEST_F(DeviceEnvironment, FlagsRaisedInsideDoNotLeakToACleanCaller) {
    set_x87_flags(0);
    _mm_setcsr(0x1F80);
    {
        ScopedDeviceEnvironment scope;
        set_x87_flags(0x0004);
        disturb_environment();
    }
    EXPECT_EQ(x87_status() & 0x3F, 0);
    EXPECT_EQ(_mm_getcsr(), 0x1F80u);
}

TEST_F(DeviceEnvironment, NestedScopeChangesAndRestoresNothing) {
    _mm_setcsr(0x7F80);
    {
        ScopedDeviceEnvironment outer;
        _mm_setcsr(0x5F80);  // device code changes rounding between scopes
        {
            ScopedDeviceEnvironment inner;
            EXPECT_EQ(ScopedDeviceEnvironment::depth(), 2u);
            EXPECT_EQ(_mm_getcsr(), 0x5F80u) << "an inner scope must not load the device state";
            _mm_setcsr(0x3F80);
            inner.restore();  // nothing to give back
            EXPECT_EQ(_mm_getcsr(), 0x3F80u);
        }
        EXPECT_EQ(_mm_getcsr(), 0x3F80u) << "an inner scope must not restore anything";
        EXPECT_EQ(ScopedDeviceEnvironment::depth(), 1u);
    }
    EXPECT_EQ(_mm_getcsr(), 0x7F80u);
}

TEST_F(DeviceEnvironment, ExplicitRestoreGivesTheCallerStateBackOnce) {
    _mm_setcsr(0x7F80);
    {
        ScopedDeviceEnvironment scope;
        scope.restore();
        EXPECT_EQ(_mm_getcsr(), 0x7F80u);
        _mm_setcsr(0x1F80);
    }
    EXPECT_EQ(_mm_getcsr(), 0x1F80u) << "the destructor must not restore a second time";
}

TEST_F(DeviceEnvironment, RestoredAfterAnExceptionLeavesTheScope) {
    _mm_setcsr(0x9FC0);
    set_x87_control(0x0E7F);
    try {
        ScopedDeviceEnvironment scope;
        disturb_environment();
        throw 1;
    } catch (int) {
    }
    EXPECT_EQ(_mm_getcsr(), 0x9FC0u);
    EXPECT_EQ(x87_control(), 0x0E7F);
    EXPECT_EQ(ScopedDeviceEnvironment::depth(), 0u);
}

TEST(DeviceEnvironmentImage, DefaultX87ImageIsAnEmptyDeviceEnvironment) {
    const auto& image = ScopedDeviceEnvironment::default_x87();
    EXPECT_EQ(image.control, 0x037F);
    EXPECT_EQ(image.status, 0);
    EXPECT_EQ(image.tag, 0xFFFF);
    EXPECT_EQ(image.instruction_offset | image.instruction_selector | image.operand_offset | image.operand_selector,
              0u);
}

}  // namespace
