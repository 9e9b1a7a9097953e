// Test bench of the accepted idle loops: the four polling loops placed at their
// addresses in guest RAM, a small executor that runs them as the slow form of
// translated code does (checked step before every instruction, then the
// instruction's effect), and a fake "vertical blank" device whose events write
// the guest words the loops poll.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "runtime/board/hardware.h"
#include "runtime/machine/machine.h"
#include "runtime/board/scheduler.h"
#include "runtime/cpu/cpu_internal.h"
#include "runtime/cpu/idle/idle_loops.h"
#include "runtime/cpu/stop.h"

namespace qel_test {

struct IdleLoop {
    const char* name;
    uint32_t head;
    std::vector<uint32_t> words;
    bool idle_step;   // begun by the idle variant of the checked step
};

inline const IdleLoop kLoopA{"field_wait", 0x800158EC,
                             {0x3C0C8022, 0x8D82CC94, 0x00441023, 0xACA2CC98, 0x0043102A, 0x1440FFFA, 0x00000000},
                             true};
inline const IdleLoop kLoopB{"swap_wait", 0x800158B8, {0x8CC3CC40, 0x8C82CC80, 0x1462FFFD, 0x3C02A420}, true};
inline const IdleLoop kLoopC{"tick_change", 0x800136D0, {0x8C62CC94, 0x1202FFFE, 0x00000000}, false};
inline const IdleLoop kLoopD{"count_delay", 0x80010FA0, {0x00000000, 0x00621823, 0x0064082B, 0x5420FFFC, 0x40034800},
                             true};

enum Reg : unsigned { at = 1, v0 = 2, v1 = 3, a0 = 4, a1 = 5, a2 = 6, t4 = 12, s0 = 16 };

inline uint64_t sext(uint32_t v) { return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(v))); }

// A device with an event every `period` bus ticks. Each event adds 1 to the
// guest word at 0x21CC94 and copies the word at 0x21CC40 to 0x21CC80, as the
// game's vertical-blank handler advances its tick and completes a swap.
class VblankDevice : public qel::ScheduledDevice {
public:
    VblankDevice(qel::Machine& m, uint64_t period) : m_(m), period_(period), remaining_(period) {}
    uint64_t quiet_bus_ticks() override { return period_ == 0 ? qel::kNoEvent : remaining_ - 1; }
    bool advance(uint64_t ticks, std::string&) override {
        advanced += ticks;
        if (period_ == 0) return true;
        while (ticks >= remaining_) {
            ticks -= remaining_;
            remaining_ = period_;
            fire();
        }
        remaining_ -= ticks;
        return true;
    }
    uint64_t advanced = 0;
    uint64_t events = 0;
    uint64_t remaining() const { return remaining_; }

private:
    void fire() {
        ++events;
        uint8_t* ram = m_.ram.data();
        uint32_t tick;
        std::memcpy(&tick, ram + 0x21CC94, 4);
        ++tick;
        std::memcpy(ram + 0x21CC94, &tick, 4);
        std::memcpy(ram + 0x21CC80, ram + 0x21CC40, 4);
    }
    qel::Machine& m_;
    uint64_t period_;
    uint64_t remaining_;
};

// Everything guest-visible after a run, plus the counters that must not
// depend on how the loop was run.
struct Outcome {
    std::string stop;   // empty when the loop exited
    uint32_t stop_pc = 0;
    recomp_context ctx{};
    uint64_t count_sync_cycles = 0;
    uint64_t timer_interrupts = 0;
    uint64_t device_ticks = 0;
    uint64_t device_events = 0;
    uint64_t device_remaining = 0;
    std::vector<uint8_t> data;   // the loops' data page
};

inline void expect_same(const Outcome& a, const Outcome& b) {
    EXPECT_EQ(a.stop, b.stop);
    EXPECT_EQ(a.stop_pc, b.stop_pc);
    for (unsigned r = 0; r < 32; ++r) EXPECT_EQ(a.ctx.gpr[r], b.ctx.gpr[r]) << "gpr " << r;
    for (unsigned r = 0; r < 32; ++r) EXPECT_EQ(a.ctx.cp0[r], b.ctx.cp0[r]) << "cp0 " << r;
    EXPECT_EQ(a.ctx.pc, b.ctx.pc);
    EXPECT_EQ(a.ctx.last_pc, b.ctx.last_pc);
    EXPECT_EQ(a.ctx.last_word, b.ctx.last_word);
    EXPECT_EQ(a.ctx.branch_pc, b.ctx.branch_pc);
    EXPECT_EQ(a.ctx.in_delay_slot, b.ctx.in_delay_slot);
    EXPECT_EQ(a.ctx.branch_pending, b.ctx.branch_pending);
    EXPECT_EQ(a.ctx.ll_bit, b.ctx.ll_bit);
    EXPECT_EQ(a.ctx.timer_pending, b.ctx.timer_pending);
    EXPECT_EQ(a.ctx.timer_armed, b.ctx.timer_armed);
    EXPECT_EQ(a.ctx.instructions, b.ctx.instructions);
    EXPECT_EQ(a.ctx.cycles, b.ctx.cycles);
    EXPECT_EQ(a.ctx.pending_cycles, b.ctx.pending_cycles);
    EXPECT_EQ(a.ctx.count_phase, b.ctx.count_phase);
    EXPECT_EQ(a.ctx.bus_tick_remainder, b.ctx.bus_tick_remainder);
    EXPECT_EQ(a.count_sync_cycles, b.count_sync_cycles);
    EXPECT_EQ(a.timer_interrupts, b.timer_interrupts);
    EXPECT_EQ(a.device_ticks, b.device_ticks);
    EXPECT_EQ(a.device_events, b.device_events);
    EXPECT_EQ(a.device_remaining, b.device_remaining);
    EXPECT_TRUE(a.data == b.data) << "guest data words differ";
}

// Which accelerations a run allows.
struct Accel {
    bool fast_forward;
    bool runner;
};

class IdleBench {
public:
    explicit IdleBench(uint64_t period = 0) : m(8 << 20), ctx(&m.ctx), device(m, period) {
        qel_hardware_quiet_bus_ticks();   // the board exists before its slot is borrowed
        qel::board_scheduler().reset_state();
        saved_ = qel::board_scheduler().devices[kSlot];
        qel::board_scheduler().devices[kSlot] = &device;
        qel::board_scheduler().invalidate(qel::kAllDevices);
        qel_hardware_advance_checked(0);   // brings the interrupt routing up to date
        m.program_loaded = true;
        m.executing = true;
        m.options.interpreter_costs = true;
        m.lazy_cpu_clock_active = true;
        m.lazy_bus_clock_active = true;
        m.instruction_budget_end = 10'000'000;
        m.options.stop_pc = ~uint64_t{0};
        ctx->cp0[kCp0Status] = 0;
        ctx->pending_cycles = 1;   // the instruction before the loop
        ctx->last_pc = 0x80010000;
        ctx->cp0[kCp0Count] = 0x1000;
        for (const IdleLoop* l : {&kLoopA, &kLoopB, &kLoopC, &kLoopD}) place(*l);
    }
    ~IdleBench() {
        qel::board_scheduler().devices[kSlot] = saved_;
        qel::board_scheduler().reset_state();
        qel::board_scheduler().invalidate(qel::kAllDevices);
    }
    IdleBench(const IdleBench&) = delete;
    IdleBench& operator=(const IdleBench&) = delete;

    void place(const IdleLoop& l) { std::memcpy(m.ram.data() + (l.head & 0x1FFFFFFF), l.words.data(), 4 * l.words.size()); }
    void poke(uint32_t physical, uint32_t v) { std::memcpy(m.ram.data() + physical, &v, 4); }
    uint32_t peek(uint32_t physical) const {
        uint32_t v;
        std::memcpy(&v, m.ram.data() + physical, 4);
        return v;
    }

    // Runs the loop from its head (plus `bias`) until it exits or a stop ends
    // the run, the way translated code's slow form runs it.
    Outcome run(const IdleLoop& l, Accel accel, uint32_t bias = 0) {
        m.options.idle_fast_forward = accel.fast_forward;
        m.options.idle_loop_runner = accel.runner;
        ctx->pc_bias = bias;
        uint32_t head = l.head + bias;
        uint32_t exit = head + 4 * static_cast<uint32_t>(l.words.size());
        Outcome o;
        try {
            uint32_t pc = head;
            while (pc != exit) {
                uint32_t word = peek(pc & 0x1FFFFFFF);
                if (pc == head) {
                    if (l.idle_step)
                        qel_step_idle_loop(ctx, pc, word, 1);
                    else
                        qel_step_predecoded(ctx, pc, word, 1);
                    ++entries;
                    if (qel_run_accepted_idle_loop(ctx, pc)) {
                        ++runner_exits;
                        pc = exit;
                        continue;
                    }
                } else {
                    qel_step_predecoded(ctx, pc, word, qel_step_flags(word));
                }
                pc = execute(pc, word);
            }
        } catch (const qel::Stop& s) {
            o.stop = s.kind;
            o.stop_pc = s.pc;
        }
        m.executing = false;
        m.materialize_cpu_clock();
        qel_hardware_advance_checked(0);
        o.ctx = *ctx;
        o.count_sync_cycles = m.count_sync_cycles;
        o.timer_interrupts = m.timer_interrupts;
        o.device_ticks = device.advanced;
        o.device_events = device.events;
        o.device_remaining = device.remaining();
        o.data.assign(m.ram.data() + 0x21C000, m.ram.data() + 0x21D000);
        return o;
    }

    qel::Machine m;
    recomp_context* ctx;
    VblankDevice device;
    int entries = 0;
    int runner_exits = 0;

private:
    static constexpr unsigned kSlot = static_cast<unsigned>(qel::Device::uart);

    uint64_t& r(unsigned i) { return ctx->gpr[i]; }

    // The effect of one loop instruction; branches run their delay slot.
    uint32_t execute(uint32_t pc, uint32_t word) {
        unsigned op = word >> 26, rs = (word >> 21) & 31, rt = (word >> 16) & 31, rd = (word >> 11) & 31;
        uint64_t imm = sext(static_cast<uint32_t>(static_cast<int16_t>(word & 0xFFFF)));
        uint8_t* ram = m.ram.data();
        switch (op) {
            case 0x0F: r(rt) = sext((word & 0xFFFF) << 16); break;
            case 0x23: r(rt) = sext(static_cast<uint32_t>(qel_load32(ctx, ram, r(rs) + imm))); break;
            case 0x2B: qel_store32(ctx, ram, r(rs) + imm, r(rt)); break;
            case 0x10: r(rt) = sext(static_cast<uint32_t>(qel_cp0_read(ctx, rd, 0))); break;
            case 0x00:
                switch (word & 0x3F) {
                    case 0x00: break;   // nop
                    case 0x23: r(rd) = sext(static_cast<uint32_t>(r(rs) - r(rt))); break;
                    case 0x2A: r(rd) = static_cast<int64_t>(r(rs)) < static_cast<int64_t>(r(rt)); break;
                    case 0x2B: r(rd) = r(rs) < r(rt); break;
                    default: ADD_FAILURE() << "unexpected word " << word; break;
                }
                break;
            case 0x04: case 0x05: case 0x15: {
                bool taken = (r(rs) == r(rt)) == (op == 0x04);
                if (op == 0x15 && !taken) return pc + 8;   // likely: the delay slot is annulled
                ctx->in_delay_slot = 1;
                ctx->branch_pc = pc;
                uint32_t slot = peek((pc + 4) & 0x1FFFFFFF);
                qel_step_predecoded(ctx, pc + 4, slot, qel_step_flags(slot));
                execute(pc + 4, slot);
                ctx->in_delay_slot = 0;
                return taken ? pc + 4 + static_cast<uint32_t>(imm << 2) : pc + 8;
            }
            default: ADD_FAILURE() << "unexpected word " << word; break;
        }
        r(0) = 0;
        return pc + 4;
    }

    qel::ScheduledDevice* saved_ = nullptr;
};

}  // namespace qel_test
