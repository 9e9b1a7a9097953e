// NEC Vrc5074 system controller: registers with behaviour, timers and the
// interrupt routing. Everything else in the register file is plain storage.
#include "runtime/board/system_controller.h"

#include <algorithm>

namespace qel {
namespace {

constexpr uint64_t kNone = ~uint64_t{0};

// The decode windows: SDRAM0/1, CS2..CS7, low word of CS8, PCIW0/1, PCIINIT0/1.
bool window_word(uint32_t offset) {
    return offset <= 0x040 || offset == 0x060 || offset == 0x068 || offset == 0x0F0 || offset == 0x0F8;
}

}  // namespace

bool system_controller_offset_accepted(uint32_t offset) {
    if (offset >= 0x200 || (offset & 3)) return false;
    // Both words of an 8-byte register share one verdict: 0x0BC rounds down to 0x0B8 and is
    // accepted, 0x0B4 rounds down to 0x0B0 and is refused.
    uint32_t g = offset & ~7u;
    return g <= 0x040 || (g >= 0x060 && g <= 0x0A8) || g == 0x0B8 || (g >= 0x0C0 && g <= 0x0D0) ||
           (g >= 0x0E0 && g <= 0x100) || (g >= 0x110 && g <= 0x140) || (g >= 0x150 && g <= 0x158) || g == 0x178 ||
           (g >= 0x180 && g <= 0x1F8);
}

void SystemController::reset() {
    std::fill(std::begin(regs_), std::end(regs_), 0u);
    std::fill(std::begin(remain_), std::end(remain_), 0u);
    pending_ = 0;
    lines_ = 0;
    routing_valid_ = false;
    routed_pending_ = 0;
    routed_controls_ = 0;
    error = "";
}

// Every refusal has to come before the first change to remain_ or regs_; the cascade test inside
// the timer block therefore precedes the load and freeze of the live count.
bool SystemController::write_reg(uint32_t offset, uint32_t value) {
    if (!system_controller_offset_accepted(offset)) {
        error = "undefined VRC5074 register write";
        return false;
    }
    if (offset == 0x080 && (value & 3)) {
        error = "VRC5074 reset requested";
        return false;
    }
    if ((offset == 0x180 || offset == 0x198) && (value & (1u << 28))) {
        error = "VRC5074 DMA transfers not implemented";
        return false;
    }
    if (offset >= 0x1C0 && offset < 0x200) {
        unsigned t = (offset - 0x1C0) / 16;
        uint32_t slot = (offset - 0x1C0) % 16;
        if (slot == 4) {
            if (value & 2) {
                error = "VRC5074 cascaded timing not verified";
                return false;
            }
            // The old enable bit has to be read before regs_ is stored below. A 0 to 1 change
            // loads the live count from the counter word, a 1 to 0 change freezes the live count
            // into that word, and rewriting 1 leaves a running timer undisturbed.
            bool was = timer_enabled(t);
            bool now = value & 1;
            if (now && !was) remain_[t] = regs_[(0x1C8 + 16 * t) / 4];
            if (!now && was) regs_[(0x1C8 + 16 * t) / 4] = static_cast<uint32_t>(remain_[t]);
        } else if (slot == 8 && timer_enabled(t)) {
            remain_[t] = value;
        }
    }
    regs_[offset / 4] = value;
    error = "";
    if (window_word(offset)) ++decode_generation;
    if (offset == 0x088 || offset == 0x08C) {
        update((pending_ >> 4) & 1);
    } else if (offset >= 0x090 && offset < 0x0A0) {
        // The store above has overwritten a computed status word; dropping the cache makes the
        // next update() rebuild all four.
        routing_valid_ = false;
    } else if (offset == 0x0A0) {
        // Ones clear their source, except 8 to 11, which this write cannot clear: pending 0x0160
        // written with 0x0140 becomes 0x0120.
        pending_ &= static_cast<uint16_t>(~(value & ~0x0F00u));
        update((pending_ >> 4) & 1);
    }
    return true;
}

bool SystemController::read_reg(uint32_t offset, uint32_t& value) const {
    if (!system_controller_offset_accepted(offset)) return false;
    if (offset >= 0x1C8 && offset < 0x200 && (offset - 0x1C0) % 16 == 8) {
        unsigned t = (offset - 0x1C0) / 16;
        if (timer_enabled(t)) {
            value = static_cast<uint32_t>(remain_[t]);
            return true;
        }
    }
    value = regs_[offset / 4];
    return true;
}

void SystemController::update(bool uart_irq) {
    pending_ = static_cast<uint16_t>(uart_irq ? pending_ | 0x10 : pending_ & ~0x10);
    uint64_t controls = intctrl();
    if (routing_valid_ && pending_ == routed_pending_ && controls == routed_controls_) return;
    uint32_t stat[4] = {};
    uint8_t lines = 0;
    for (unsigned i = 0; i < 16; ++i) {
        if (!((pending_ >> i) & 1)) continue;
        unsigned field = (controls >> (4 * i)) & 0xF;
        unsigned line = field & 7;
        if (!(field & 8) || line >= 6) continue;
        lines |= uint8_t(1u << line);
        stat[line / 2] |= 1u << (i + 16 * (line % 2));
    }
    regs_[0x90 / 4] = stat[0];
    regs_[0x94 / 4] = stat[1];
    regs_[0x98 / 4] = stat[2];
    regs_[0x9C / 4] = 0;
    lines_ = lines;
    routed_pending_ = pending_;
    routed_controls_ = controls;
    routing_valid_ = true;
}

void SystemController::set_pci_irq(unsigned n, bool level, bool uart_irq) {
    // n = 3 gives source 11; n from 8 to 31 has no pending bit, so such a call only refreshes the
    // routing.
    unsigned bit = (8 + (n % 32));
    if (bit < 16) pending_ = static_cast<uint16_t>(level ? pending_ | (1u << bit) : pending_ & ~(1u << bit));
    update(uart_irq);
}

// Expired timers only mark pending_; the CPU lines follow at the next update().
void SystemController::advance_timers(uint64_t n) {
    for (unsigned t = 0; t < 4; ++t) {
        if (!timer_enabled(t)) continue;
        uint64_t& live = remain_[t];
        if (t < 2) {
            live = live > n ? live - n : 0;
            continue;
        }
        if (n >= live) {
            pending_ |= t == 2 ? 0x40 : 0x20;
            uint64_t period = uint64_t{regs_[(0x1C0 + 16 * t) / 4]} + 1;
            // Several periods may elapse in one call. With a reload word of 9, 3 ticks left and n
            // = 5, the period is 10, 2 ticks are left over and the count becomes 8.
            live = period - (n - live) % period;
        } else {
            live -= n;
        }
    }
}

uint64_t SystemController::timer_quiet_ticks() const {
    uint64_t q = kNone;
    for (unsigned t = 0; t < 4; ++t) {
        if (!timer_enabled(t)) continue;
        uint64_t live = remain_[t];
        if (t < 2) {
            // live - 1 ticks can pass without reaching zero. Timers 0 and 1 stop at zero and then
            // have no further event.
            if (live > 0) q = std::min(q, live - 1);
        } else {
            q = std::min(q, live > 0 ? live - 1 : 0);
        }
    }
    return q;
}

}  // namespace qel
