// A DSP core over views like the board's, with a device window that disturbs
// it in the middle of a run, and random programs of straight runs, loops,
// jumps and mode changes for it; shared by the tests that compare ways of
// running the same program.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/sound/dsp/adsp2104.h"
#include "tests/sound/dsp_asm.h"

namespace qel::dsp_test {
std::span<const Adsp2104::FixedEntry> handler_table();
}

namespace qel::dsp_rig {

using namespace dspasm;

constexpr unsigned kInternal = 0x800;    // internal program words
constexpr unsigned kExternal = 0x900;    // program words also reached as data cells
constexpr unsigned kAlias = 0x3000;      // data cells over the words from kExternal, low half first
constexpr unsigned kDevice = 0x3F00;     // data addresses from here go through the bus

// What a bus access saw of the core.
struct Access {
    unsigned address;
    int kind;   // 0 data read, 1 data write, 2 program read
    uint64_t cycles;
    uint32_t pc, ppc;
    int32_t remaining;
    bool operator==(const Access&) const = default;
};

// A core over views like the board's: internal program words, external
// program words in the same cells as part of data memory, and a device
// window whose reads raise interrupts, eat cycles, switch the external
// memory off, rewrite code ahead or fail.
class Rig : public FlatBus {
public:
    std::vector<uint16_t> sram = std::vector<uint16_t>(0x3800 + 2 * 0x4000, 0);
    std::vector<uint16_t*> cells = std::vector<uint16_t*>(0x4000, nullptr);
    uint8_t journal_on = 0;
    std::vector<Adsp2104UndoWord> journal;
    bool external_enabled = true;
    Adsp2104::ProgramView program;
    Adsp2104::DataView data;
    std::vector<Access> log;
    Adsp2104 dsp{*this};

    Rig(int mode, std::span<const Adsp2104::FixedEntry> table) {
        for (unsigned a = 0; a < kDevice; ++a) cells[a] = &dm[a];
        for (unsigned j = 0; j < 0x100; ++j) cells[kAlias + j] = &sram[0x3800 + 2 * kExternal + j];
        program.internal = pm.data();
        program.internal_count = kInternal;
        program.external = sram.data();
        program.external_count = (uint32_t)sram.size();
        program.external_enabled = &external_enabled;
        data.read = cells.data();
        data.write = cells.data();
        data.journal_on = &journal_on;
        data.journal = &journal;
        dsp.set_program_view(&program);
        dsp.set_data_view(&data);
        dsp.set_translation(mode != 0);
        dsp.set_stretches(mode == 2);
        if (mode != 0) dsp.set_handler_table(table);
    }
    void put(unsigned address, uint32_t word) {
        if (address < kInternal) {
            pm[address] = word;
        } else {
            sram[0x3800 + 2 * address] = (uint16_t)word;
            sram[0x3800 + 2 * address + 1] = (uint16_t)(word >> 16);
        }
    }
    void note(unsigned address, int kind) {
        log.push_back({address, kind, dsp.cycle_count(), dsp.pc(), dsp.ppc(), dsp.remaining()});
    }
    uint16_t read_data(uint16_t a) override {
        note(a, 0);
        switch (a & 7) {
        case 1: dsp.set_irq((a >> 3) % 6, true); break;
        case 2: dsp.eat_cycles((a >> 3) & 7); break;
        case 3: external_enabled = !external_enabled; break;
        case 4: put(dsp.pc() + 1 + ((a >> 3) & 3), ld(AY1, a)); break;
        case 5: if ((a & 0xF8) == 0xF8) throw std::runtime_error("device fault"); break;
        default: break;
        }
        return dm[a & 0x3FFF];
    }
    void write_data(uint16_t a, uint16_t v) override {
        note(a, 1);
        dm[a & 0x3FFF] = v;
    }
    uint32_t read_program(uint16_t a) override {
        note(a, 2);
        return pm[a & 0x3FFF];
    }
};

// Words without a sequencer effect, chosen from their fields.
inline uint32_t random_straight(std::mt19937& rng) {
    auto pick = [&](uint32_t n) { return (uint32_t)(rng() % n); };
    static const uint32_t kAddresses[] = {0x0010, 0x0123, kAlias, kAlias + 1, kAlias + 6, kAlias + 0x41,
                                          kDevice, kDevice + 1, kDevice + 2, kDevice + 0x13, kDevice + 0x2C,
                                          kDevice + 0xFD, 0x3FFF};
    const uint32_t amf = pick(2) ? amf_alu(pick(16), pick(8), pick(4)) : amf_mac(pick(16), pick(8), pick(4));
    switch (pick(14)) {
    case 0: return alu(pick(16), pick(8), pick(4), pick(16), pick(2));
    case 1: return mac(pick(16), pick(8), pick(4), pick(16), pick(2));
    case 2: case 3: return dm_dag(pick(2), pick(16), pick(8), pick(4), pick(3) ? amf : 0, pick(2));
    case 4: return pm_dag(false, pick(16), 4 + pick(4), pick(4), pick(2) ? amf : 0, pick(2));
    case 5: case 6: return dual_read(amf & ~(1u << 18), pick(4), pick(4), pick(4), pick(4), pick(4), pick(4));
    case 7: return pick(2) ? shift_imm(pick(12), pick(8), (int)pick(64) - 32)
                           : shift_dm(pick(2), pick(16), pick(8), pick(16), pick(8), pick(4));
    case 8: return ld(pick(16), rng());
    case 9: {
        // I, M or L of either DAG; lengths stay small so that buffers wrap.
        const uint32_t code = pick(12);
        static const uint32_t kLengths[] = {0, 0, 1, 3, 4, 7, 64};
        const uint32_t value = code >= 8 ? kLengths[pick(7)] : (uint32_t)rng();
        return ldr(1 + pick(2), code, value);
    }
    case 10: return modify(pick(8), pick(4));
    case 11: return pick(2) ? dm_read(pick(3), pick(12), kAddresses[pick(std::size(kAddresses))])
                            : dm_write(pick(3), pick(16), kAddresses[pick(std::size(kAddresses))]);
    case 12: return pick(2) ? dm_imm(rng(), pick(8), pick(4)) : flag_out(rng(), pick(16));
    default: {
        static const uint32_t kOther[] = {sat_mr(), divs(0, 0), divq(1), nop(), move(0, AX0, 1, 3), move(2, 1, 0, AR)};
        return kOther[pick(std::size(kOther))];
    }
    }
}

// The straight words of the generated handler table.
inline std::vector<uint32_t> straight_table_words() {
    std::vector<uint32_t> out;
    for (const auto& e : dsp_test::handler_table()) {
        Adsp2104::Decoded d;
        Adsp2104::decode_entry(d, 0x3FF0, e.word, {});
        if (Adsp2104::straight(d)) out.push_back(e.word);
    }
    return out;
}

// A program at `at`: DAG set-up, then straight runs, counted and conditional
// DO loops, jumps, mode and mask changes, ending in a jump back to its start.
inline std::vector<uint32_t> random_program(std::mt19937& rng, unsigned at, const std::vector<uint32_t>& words) {
    auto pick = [&](uint32_t n) { return (uint32_t)(rng() % n); };
    auto straight = [&] { return !words.empty() && pick(4) != 0 ? words[pick((uint32_t)words.size())] : random_straight(rng); };
    std::vector<uint32_t> p;
    static const uint32_t kStarts[] = {0x0100, kAlias, kAlias + 0x80, kDevice, kDevice + 0xF0, 0x3FFE};
    static const uint32_t kLengths[] = {0, 0, 2, 5, 8, 64};
    static const uint32_t kSteps[] = {1, 1, 2, 0x3FFF, 0x3FF0, 9};
    for (unsigned i = 0; i < 8; ++i) {
        // Some I registers are written before their L, leaving them outside the buffer.
        const uint32_t set_i = ldr(1 + i / 4, i % 4, kStarts[pick(std::size(kStarts))] + pick(8));
        const uint32_t set_l = ldr(1 + i / 4, 8 + i % 4, kLengths[pick(std::size(kLengths))]);
        if (pick(2)) {
            p.push_back(set_i);
            p.push_back(set_l);
        } else {
            p.push_back(set_l);
            p.push_back(set_i);
            p.push_back(ldr(1 + i / 4, i % 4, kStarts[pick(std::size(kStarts))] + 0x40));
        }
        p.push_back(ldr(1 + i / 4, 4 + i % 4, kSteps[pick(std::size(kSteps))]));
    }
    while (p.size() < 110) {
        const unsigned here = at + (unsigned)p.size();
        switch (pick(8)) {
        case 0: case 1: case 2:
            for (unsigned k = pick(12) + 1; k > 0; --k) p.push_back(straight());
            break;
        case 3: case 4: {
            const unsigned body = pick(6) + 1;
            p.push_back(ldr(3, CNTR, pick(5) + 1));
            p.push_back(do_until(here + 1 + body, pick(3) ? NOT_CE : pick(14)));
            for (unsigned k = 0; k < body; ++k) p.push_back(straight());
            break;
        }
        case 5: p.push_back(jump(here + 1 + pick(4), pick(16))); break;
        case 6: p.push_back(pick(2) ? mode({{SEC_REG, pick(2) != 0}, {BIT_REV, pick(4) == 0}, {AR_SAT, pick(2) != 0},
                                            {AV_LATCH, pick(2) != 0}, {M_MODE, pick(2) != 0}})
                                    : ldr(3, IMASK, pick(64)));
                break;
        default: p.push_back(pick(2) ? stack(0x04 | 0x08 | 0x10) : ldr(3, ASTAT, pick(256))); break;
        }
    }
    p.push_back(jump(at));
    return p;
}

struct Outcome {
    unsigned ran = 0;
    std::string failure;
};

inline Outcome run(Rig& r, unsigned budget) {
    Outcome o;
    try {
        o.ran = r.dsp.execute(budget);
    } catch (const std::runtime_error& e) {
        o.failure = e.what();
    }
    return o;
}

inline void expect_same(Rig& a, Rig& b, const std::string& where) {
    Adsp2104::Snapshot sa{}, sb{};
    a.dsp.save(sa);
    b.dsp.save(sb);
    ASSERT_EQ(std::memcmp(sa.bytes, sb.bytes, sizeof sa.bytes), 0) << where << " pc " << a.dsp.pc() << "/" << b.dsp.pc()
                                                                   << " cycles " << a.dsp.cycle_count() << "/"
                                                                   << b.dsp.cycle_count();
    ASSERT_EQ(a.dm, b.dm) << where;
    ASSERT_EQ(a.pm, b.pm) << where;
    ASSERT_EQ(a.sram, b.sram) << where;
    ASSERT_EQ(a.log, b.log) << where;
    ASSERT_EQ(a.journal.size(), b.journal.size()) << where;
    ASSERT_EQ(a.external_enabled, b.external_enabled) << where;
    ASSERT_EQ(a.timer_calls, b.timer_calls) << where;
}

// Runs the rigs side by side for a number of calls with random budgets,
// interrupt lines and journal switches, and compares every rig with the first
// after each call.
inline void run_side_by_side(std::span<Rig* const> rigs, std::mt19937& rng, unsigned calls, const std::string& name) {
    for (unsigned step = 0; step < calls; ++step) {
        if (step % 23 == 0) {
            const unsigned line = rng() % 6;
            const bool level = rng() & 1;
            for (Rig* r : rigs) r->dsp.set_irq(line, level);
        }
        if (step % 41 == 0) {
            const uint8_t on = rng() & 1;
            for (Rig* r : rigs) r->journal_on = on;
        }
        static const unsigned kBudgets[] = {1, 2, 3, 5, 8, 13, 40, 250};
        const unsigned budget = kBudgets[rng() % std::size(kBudgets)];
        std::vector<Outcome> o(rigs.size());
        for (size_t k = 0; k < rigs.size(); ++k) o[k] = run(*rigs[k], budget);
        const std::string where = name + " step " + std::to_string(step) + " budget " + std::to_string(budget);
        for (size_t k = 1; k < rigs.size(); ++k) {
            ASSERT_EQ(o[0].ran, o[k].ran) << where << " rig " << k;
            ASSERT_EQ(o[0].failure, o[k].failure) << where << " rig " << k;
            expect_same(*rigs[0], *rigs[k], where + " rig " + std::to_string(k));
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
}

}  // namespace qel::dsp_rig
