// The board's view of the devices on its bus. The device models implement
// these (directly or through a small adapter in the board assembly); tests
// substitute fakes.
#pragma once

#include <cstdint>

namespace qel {

// NS16550 on the system controller's serial block.
class UartPort {
public:
    virtual ~UartPort() = default;
    virtual uint8_t read(unsigned reg, bool side_effects) = 0;   // may throw std::exception
    virtual void write(unsigned reg, uint8_t value) = 0;        // may throw std::exception
    virtual bool irq_output() const = 0;
};

// IDE controller on PCI I/O cycles and the bus-master configuration mirror.
class IdePort {
public:
    virtual ~IdePort() = default;
    virtual uint32_t taskfile_read(unsigned offset, unsigned size) = 0;
    virtual void taskfile_write(unsigned offset, unsigned size, uint32_t value) = 0;
    virtual uint32_t control_read(unsigned offset, unsigned size) = 0;
    virtual void control_write(unsigned offset, unsigned size, uint32_t value) = 0;
    virtual uint32_t busmaster_read(unsigned offset, unsigned size) = 0;
    virtual void busmaster_write(unsigned offset, unsigned size, uint32_t value) = 0;
};

// Voodoo2 16 MiB memory window on PCI memory cycles.
class VoodooPort {
public:
    virtual ~VoodooPort() = default;
    virtual uint32_t read(uint32_t offset, uint32_t lanes) = 0;                 // may throw std::exception
    virtual void write(uint32_t offset, uint32_t data, uint32_t lanes) = 0;     // may throw std::exception
    virtual bool stalled() const = 0;
    virtual uint32_t cpu_cycles_until_progress() const = 0;
    virtual uint32_t event_generation() const = 0;
    virtual void set_init_enable(uint32_t value, uint32_t mask) = 0;

    // Where the device keeps its stall flag and event generation, for the
    // bus's guard, which reads them around every access, to read without a
    // call; null where a port keeps them elsewhere (the calls serve).
    const bool* stall_flag = nullptr;
    const uint32_t* generation_word = nullptr;
    bool stalled_now() const { return stall_flag ? *stall_flag : stalled(); }
    uint32_t generation_now() const { return generation_word ? *generation_word : event_generation(); }

    // The device's own store and its state, for the bus's short path to
    // call without the calls through the port and the device's class; null
    // where a port has none (write serves).
    using WriteEntry = void (*)(void* state, uint32_t offset, uint32_t data, uint32_t lanes);
    WriteEntry write_entry = nullptr;
    void* write_state = nullptr;
    void write_now(uint32_t offset, uint32_t data, uint32_t lanes) {
        if (write_entry)
            write_entry(write_state, offset, data, lanes);
        else
            write(offset, data, lanes);
    }
};

}  // namespace qel
