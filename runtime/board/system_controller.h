// NEC Vrc5074 ("Nile") system controller: the 512-byte register file at
// physical 0x1FA00000, its four timers and the routing of sixteen interrupt
// sources onto the CPU's six interrupt lines.
#pragma once

#include <cstdint>
#include <string>

namespace qel {

class SystemController {
public:
    static constexpr uint32_t kRegisterBytes = 512;

    // Clears registers, live counts, pending sources, lines and the routing cache.
    void reset();

    // Register write/read at a window offset (4-aligned, below 0x200). False
    // with `error` set when the offset or value is refused; a refused write
    // changes nothing.
    bool write_reg(uint32_t offset, uint32_t value);
    bool read_reg(uint32_t offset, uint32_t& value) const;

    // Routing refresh: source 4 follows the UART's output, then lines and the
    // interrupt status words are recomputed when sources or routing changed.
    void update(bool uart_irq);
    // Level of PCI interrupt n (sources 8 + n); refreshes the routing.
    void set_pci_irq(unsigned n, bool level, bool uart_irq);

    // Advances the enabled timers by n bus ticks.
    void advance_timers(uint64_t ticks);
    // Bus ticks before an enabled timer has an event (all ones: none).
    uint64_t timer_quiet_ticks() const;

    uint32_t word(uint32_t offset) const { return regs_[offset / 4]; }
    uint8_t lines() const { return lines_; }
    uint16_t pending() const { return pending_; }
    bool routing_valid() const { return routing_valid_; }
    void invalidate_routing() { routing_valid_ = false; }
    uint64_t live_count(unsigned timer) const { return remain_[timer]; }

    // Bumped by every stored write that can change the physical decode.
    uint64_t decode_generation = 0;
    // Text of the last refusal.
    const char* error = "";

    // Raw state for state capture and checkpoints.
    uint32_t regs_[kRegisterBytes / 4] = {};
    uint64_t remain_[4] = {};
    uint16_t pending_ = 0;
    uint8_t lines_ = 0;
    bool routing_valid_ = false;
    uint16_t routed_pending_ = 0;
    uint64_t routed_controls_ = 0;

private:
    bool timer_enabled(unsigned t) const { return regs_[(0x1C4 + 16 * t) / 4] & 1; }
    uint64_t intctrl() const { return regs_[0x88 / 4] | uint64_t{regs_[0x8C / 4]} << 32; }
};

// Whether a 4-aligned offset below 0x200 is one the controller decodes.
bool system_controller_offset_accepted(uint32_t offset);

}  // namespace qel
