// Device floating-point environment: the one fixed x87/SSE state in which all
// Voodoo float conversions run, whatever the calling thread has set.
#pragma once

#include <cstdint>

namespace qel::graphics::setup_math {

// Puts the calling thread into the device environment (SSE: round to nearest
// even, all exceptions masked, FTZ/DAZ off, flags clear; x87: control word
// 0x037F) and hands the caller its own environment back at the end of the
// scope. Only the outermost scope on a thread acts; nested scopes only count.
class ScopedDeviceEnvironment {
public:
    // The 28-byte x87 environment (protected-mode 32-bit layout) loaded when
    // the caller's x87 status is not clean: control 0x037F, status 0, all
    // registers empty, all pointers 0.
    struct X87Environment {
        uint16_t control;
        uint16_t unused0;
        uint16_t status;
        uint16_t unused1;
        uint16_t tag;
        uint16_t unused2;
        uint32_t instruction_offset;
        uint32_t instruction_selector;
        uint32_t operand_offset;
        uint32_t operand_selector;
    };
    static_assert(sizeof(X87Environment) == 28);

    static const X87Environment& default_x87();

    static constexpr uint16_t device_x87_control = 0x037F;
    static constexpr uint32_t device_mxcsr = 0x1F80;

    ScopedDeviceEnvironment();
    ~ScopedDeviceEnvironment();
    ScopedDeviceEnvironment(const ScopedDeviceEnvironment&) = delete;
    ScopedDeviceEnvironment& operator=(const ScopedDeviceEnvironment&) = delete;

    // Gives the caller's saved environment back now (the destructor then does
    // nothing more). A nested scope has nothing to give back.
    void restore();

    // Nesting depth of device scopes on the calling thread.
    static uint32_t depth() noexcept;

private:
    uint16_t saved_x87_control_ = device_x87_control;
    uint16_t saved_x87_flags_ = 0;
    uint32_t saved_mxcsr_ = device_mxcsr;
    bool active_ = false;
};

}  // namespace qel::graphics::setup_math
