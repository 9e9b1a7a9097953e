// Device floating-point environment: saves the caller's x87 and SSE state,
// loads the fixed device state and gives the caller's state back (x86-64).
#include "runtime/graphics/raster/work/device_fp_env.h"

#include <xmmintrin.h>

namespace qel::graphics::setup_math {
namespace {

// process-wide: the floating-point mode of the thread that draws
thread_local uint32_t nesting_depth = 0;

// x87 status bits: 0-5 exception flags, 6 stack fault, 7 error summary, 8-10
// and 14 condition codes, 11-13 stack top.
constexpr uint16_t x87_flag_bits = 0x003F;
constexpr uint16_t x87_dirty_bits = 0x3FFF;
constexpr uint16_t x87_kept_status_bits = 0x7F40;
constexpr uint16_t x87_precision_field = 0x0300;
constexpr uint16_t x87_precision_reserved = 0x0100;

uint16_t x87_control() {
    uint16_t cw;
    asm volatile("fnstcw %0" : "=m"(cw));
    return cw;
}

void load_x87_control(uint16_t cw) { asm volatile("fldcw %0" : : "m"(cw)); }

uint16_t x87_status() {
    uint16_t sw;
    asm volatile("fnstsw %0" : "=m"(sw));
    return sw;
}

void store_x87_environment(ScopedDeviceEnvironment::X87Environment& env) {
    // fnstenv masks all x87 exceptions afterwards; the caller reloads.
    asm volatile("fnstenv %0" : "=m"(env));
}

void load_x87_environment(const ScopedDeviceEnvironment::X87Environment& env) {
    asm volatile("fldenv %0" : : "m"(env));
}

}  // namespace

const ScopedDeviceEnvironment::X87Environment& ScopedDeviceEnvironment::default_x87() {
    static const X87Environment image{device_x87_control, 0, 0, 0, 0xFFFF, 0, 0, 0, 0, 0};
    return image;
}

uint32_t ScopedDeviceEnvironment::depth() noexcept { return nesting_depth; }

ScopedDeviceEnvironment::ScopedDeviceEnvironment() {
    if (nesting_depth != 0) {
        ++nesting_depth;
        return;
    }
    saved_mxcsr_ = _mm_getcsr();
    saved_x87_control_ = x87_control();
    const uint16_t status = x87_status();
    if (status & x87_dirty_bits) {
        saved_x87_flags_ = status & x87_flag_bits;
        load_x87_environment(default_x87());
    } else if (saved_x87_control_ != device_x87_control) {
        load_x87_control(device_x87_control);
    }
    _mm_setcsr(device_mxcsr);
    active_ = true;
    nesting_depth = 1;
}

ScopedDeviceEnvironment::~ScopedDeviceEnvironment() {
    --nesting_depth;
    if (active_) restore();
}

void ScopedDeviceEnvironment::restore() {
    if (!active_) return;
    active_ = false;
    uint16_t control = saved_x87_control_;
    // Precision 01 is reserved; the nearest meaningful setting is extended.
    if ((control & x87_precision_field) == x87_precision_reserved) control |= x87_precision_field;
    const uint16_t status = x87_status();
    if ((status & x87_flag_bits) != saved_x87_flags_) {
        X87Environment env;
        store_x87_environment(env);
        env.control = control;
        env.status = uint16_t((env.status & x87_kept_status_bits) | saved_x87_flags_);
        load_x87_environment(env);
    } else if (x87_control() != control) {
        load_x87_control(control);
    }
    _mm_setcsr(saved_mxcsr_);
}

}  // namespace qel::graphics::setup_math
