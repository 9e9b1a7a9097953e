// Tiny ADSP-2104 assembler for tests: builds 24-bit instruction words from
// their fields, and a fake bus with flat program and data memories.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "runtime/sound/dsp/adsp2104.h"

namespace qel::dspasm {

// Group-0 register codes.
enum R0 : uint32_t { AX0, AX1, MX0, MX1, AY0, AY1, MY0, MY1, SI, SE, AR, MR0, MR1, MR2, SR0, SR1 };
// Group-3 register codes.
enum R3 : uint32_t { ASTAT, MSTAT, SSTAT, IMASK, ICNTL, CNTR, SB, PX, RX0, TX0, RX1, TX1, IFC, OWRCNTR, R3_14, TOPPC };
// The values follow the four-bit condition field in the low bits of an instruction word, so the
// order must not change. TRUE is 15 and means unconditional, which is why the builders use it as
// the default.
enum Cond : uint32_t { EQ, NE, GT, LE, LT, GE, AV, NOT_AV, AC, NOT_AC, NEG, POS, MV, NOT_MV, NOT_CE, TRUE };
// ALU functions (bits 16-13) and X / Y operand selectors.
enum Alu : uint32_t { PASS_Y, Y_PLUS_1, X_PLUS_Y_C, X_PLUS_Y, NOT_Y, NEG_Y, X_MINUS_Y_C, X_MINUS_Y,
                      Y_MINUS_1, Y_MINUS_X, Y_MINUS_X_C, NOT_X, AND, OR, XOR, ABS };
// These three-bit codes differ from the R0 codes. AR is 10 in R0 but XAR is 2 here, and passing AR
// as x would set bit 11, which belongs to the Y field.
enum AluX : uint32_t { XAX0, XAX1, XAR, XMR0, XMR1, XMR2, XSR0, XSR1 };
enum AluY : uint32_t { YAY0, YAY1, YAF, YZERO };
// Shifter functions (bits 14-11).
enum Sh : uint32_t { LSH_HI, LSH_HI_OR, LSH_LO, LSH_LO_OR, ASH_HI, ASH_HI_OR, ASH_LO, ASH_LO_OR,
                     NORM_HI, NORM_HI_OR, NORM_LO, NORM_LO_OR, EXP_HI, EXP_HIX, EXP_LO, EXPADJ };

constexpr uint32_t nop() { return 0x000000; }
constexpr uint32_t idle() { return 0x028000; }
// The mask lets a negative value be passed and keeps it out of the opcode bits. ld(AX0, 1) gives
// 0x400010.
constexpr uint32_t ld(uint32_t reg0, uint32_t imm16) { return 0x400000 | (imm16 & 0xFFFF) << 4 | reg0; }
// Only 14 bits of immediate fit, because the group takes bits 19-18. ldr(3, CNTR, 5) gives
// 0x3C0055.
constexpr uint32_t ldr(uint32_t group, uint32_t reg, uint32_t imm14) {
    return 0x300000 | group << 18 | (imm14 & 0x3FFF) << 4 | reg;
}
// Bit 17 tells an ALU operation from a MAC one, and af (bit 18) sends the result to AF instead of
// AR. alu(X_PLUS_Y, XAX0, YAY0) gives 0x22600F.
constexpr uint32_t alu(uint32_t fn, uint32_t x, uint32_t y, uint32_t cond = TRUE, bool af = false) {
    return 0x200000 | (af ? 1u : 0u) << 18 | 1u << 17 | fn << 13 | y << 11 | x << 8 | cond;
}
constexpr uint32_t mac(uint32_t fn, uint32_t x, uint32_t y, uint32_t cond = TRUE, bool mf = false) {
    return 0x200000 | (mf ? 1u : 0u) << 18 | fn << 13 | y << 11 | x << 8 | cond;
}
// ALU (bit 17 set) or MAC field value for the multifunction forms.
constexpr uint32_t amf_alu(uint32_t fn, uint32_t x, uint32_t y) { return 1u << 17 | fn << 13 | y << 11 | x << 8; }
// The AF/MF destination bit is not part of this field; dm_dag and pm_dag take it separately as f.
constexpr uint32_t amf_mac(uint32_t fn, uint32_t x, uint32_t y) { return fn << 13 | y << 11 | x << 8; }
constexpr uint32_t alu_move(uint32_t amf, uint32_t dst, uint32_t src) { return 0x280000 | amf | dst << 4 | src; }
// jump(0x14) gives 0x18014F: the address sits in bits 17-4 and the condition below it.
constexpr uint32_t jump(uint32_t addr, uint32_t cond = TRUE) { return 0x180000 | (addr & 0x3FFF) << 4 | cond; }
constexpr uint32_t call(uint32_t addr, uint32_t cond = TRUE) { return 0x1C0000 | (addr & 0x3FFF) << 4 | cond; }
// end is the address of the last instruction inside the loop, not the one after it. do_until(0x25,
// 14) gives 0x14025E.
constexpr uint32_t do_until(uint32_t end, uint32_t term) { return 0x140000 | (end & 0x3FFF) << 4 | term; }
constexpr uint32_t rts(uint32_t cond = TRUE) { return 0x0A0000 | cond; }
constexpr uint32_t rti(uint32_t cond = TRUE) { return 0x0A0010 | cond; }
// i must be 4 to 7, since only those index registers can hold a jump target. A smaller i makes i -
// 4 wrap and overwrites the opcode bits.
constexpr uint32_t jump_i(uint32_t i, bool is_call = false, uint32_t cond = TRUE) {
    return 0x0B0000 | (i - 4) << 6 | (is_call ? 0x10u : 0u) | cond;
}
// The address is split: its low 12 bits go to bits 15-4 and its top two to bits 3-2, where other
// jumps keep the condition. flag_in_jump(0x1234, true) gives 0x032346.
constexpr uint32_t flag_in_jump(uint32_t addr, bool on_flag_in, bool is_call = false) {
    return 0x030000 | (addr & 0xFFF) << 4 | ((addr >> 12) & 3) << 2 | (on_flag_in ? 2u : 0u) | (is_call ? 1u : 0u);
}
constexpr uint32_t flag_out(uint32_t bits, uint32_t cond = TRUE) { return 0x020000 | (bits & 0xFF0) | cond; }
constexpr uint32_t dm_read(uint32_t group, uint32_t reg, uint32_t addr) { return 0x800000 | group << 18 | (addr & 0x3FFF) << 4 | reg; }
constexpr uint32_t dm_write(uint32_t group, uint32_t reg, uint32_t addr) { return 0x900000 | group << 18 | (addr & 0x3FFF) << 4 | reg; }
// reg = DM(I, M) or DM(I, M) = reg, with an optional ALU/MAC field; i and m 0-7
// (the DAG follows from i).
constexpr uint32_t dm_dag(bool write, uint32_t reg0, uint32_t i, uint32_t m, uint32_t amf = 0, bool f = false) {
    // m must come from the same DAG as i, because only its low two bits are encoded and bit 20
    // picks the DAG for both. A read into AX0 with i = 5 and m = 6 gives 0x700006.
    return 0x600000 | (i >= 4 ? 1u : 0u) << 20 | (write ? 1u : 0u) << 19 | (f ? 1u : 0u) << 18 | amf | reg0 << 4 | (i & 3) << 2 | (m & 3);
}
// There is no DAG bit, as program memory is addressed through I4-I7 and M4-M7 only. So i = 4 and i
// = 0 encode the same word.
constexpr uint32_t pm_dag(bool write, uint32_t reg0, uint32_t i, uint32_t m, uint32_t amf = 0, bool f = false) {
    return 0x500000 | (write ? 1u : 0u) << 19 | (f ? 1u : 0u) << 18 | amf | reg0 << 4 | (i & 3) << 2 | (m & 3);
}
constexpr uint32_t dm_imm(uint32_t data, uint32_t i, uint32_t m) {
    return 0xA00000 | (i >= 4 ? 1u : 0u) << 20 | (data & 0xFFFF) << 4 | (i & 3) << 2 | (m & 3);
}
// dd: AX0, AX1, MX0, MX1 (0-3); pd: AY0, AY1, MY0, MY1 (0-3).
constexpr uint32_t dual_read(uint32_t amf, uint32_t dd, uint32_t dmi, uint32_t dmm, uint32_t pd, uint32_t pmi, uint32_t pmm) {
    return 0xC00000 | pd << 20 | dd << 18 | amf | (pmi & 3) << 6 | (pmm & 3) << 4 | (dmi & 3) << 2 | (dmm & 3);
}
constexpr uint32_t move(uint32_t dg, uint32_t dr, uint32_t sg, uint32_t sr) {
    return 0x0D0000 | dg << 10 | sg << 8 | dr << 4 | sr;
}
constexpr uint32_t shift(uint32_t fn, uint32_t x, uint32_t cond = TRUE) { return 0x0E0000 | fn << 11 | x << 8 | cond; }
// The shift count is an eight-bit two's complement number in place of the condition, so n = -4 is
// stored as 0xFC.
constexpr uint32_t shift_imm(uint32_t fn, uint32_t x, int n) { return 0x0F0000 | fn << 11 | x << 8 | ((uint32_t)n & 0xFF); }
constexpr uint32_t shift_move(uint32_t fn, uint32_t x, uint32_t dst, uint32_t src) { return 0x100000 | fn << 11 | x << 8 | dst << 4 | src; }
// The DAG and direction bits are 16 and 15 here, not 20 and 19 as in dm_dag.
constexpr uint32_t shift_dm(bool write, uint32_t fn, uint32_t x, uint32_t reg0, uint32_t i, uint32_t m) {
    return 0x120000 | (i >= 4 ? 1u : 0u) << 16 | (write ? 1u : 0u) << 15 | fn << 11 | x << 8 | reg0 << 4 | (i & 3) << 2 | (m & 3);
}
constexpr uint32_t shift_pm(bool write, uint32_t fn, uint32_t x, uint32_t reg0, uint32_t i, uint32_t m) {
    return 0x110000 | (write ? 1u : 0u) << 15 | fn << 11 | x << 8 | reg0 << 4 | (i & 3) << 2 | (m & 3);
}
constexpr uint32_t modify(uint32_t i, uint32_t m) { return 0x090000 | (i & 7) << 2 | (m & 3); }
constexpr uint32_t divs(uint32_t y, uint32_t x) { return 0x060000 | y << 11 | x << 8; }
constexpr uint32_t divq(uint32_t x) { return 0x070000 | x << 8; }
constexpr uint32_t sat_mr() { return 0x050000; }
// Stack control: pop PC (0x10), loop (0x08), counter (0x04); push status 2, pop status 3.
constexpr uint32_t stack(uint32_t bits) { return 0x040000 | bits; }
// Mode control: enable (true) or disable each given mode bit pair.
enum Mode : uint32_t { SEC_REG = 4, BIT_REV = 6, AV_LATCH = 8, AR_SAT = 10, GO_MODE = 2, M_MODE = 12, TIMER = 14 };
// Each mode owns two bits starting at its enum value: 3 enables, 2 disables and 0 leaves it
// unchanged. Enabling AR_SAT and disabling SEC_REG gives 0x0C0C20. A mode listed both ways ends up
// enabled, because the bits are ORed.
constexpr uint32_t mode(std::initializer_list<std::pair<Mode, bool>> modes) {
    uint32_t w = 0x0C0000;
    for (auto [m, on] : modes) w |= (on ? 3u : 2u) << m;
    return w;
}

// A bus with flat 16K-word program and data memories.
class FlatBus : public Adsp2104Bus {
public:
    // Zero is the NOP word, so a core running past the loaded program executes NOPs.
    std::vector<uint32_t> pm = std::vector<uint32_t>(0x4000, 0);
    std::vector<uint16_t> dm = std::vector<uint16_t>(0x4000, 0);
    std::vector<bool> timer_calls;
    std::vector<std::pair<unsigned, uint16_t>> transmits;
    unsigned receives = 0;
    uint16_t receive_value = 0;
    Adsp2104* core = nullptr;      // for eat_cycles from inside an access
    // The default of -1 never matches, since a 16-bit address converts to a non-negative int.
    int eat_at = -1;               // data address whose read eats cycles
    unsigned eat = 0;

    uint32_t read_program(uint16_t a) override { return pm[a & 0x3FFF]; }
    void write_program(uint16_t a, uint32_t w) override { pm[a & 0x3FFF] = w & 0xFFFFFF; }
    uint16_t read_data(uint16_t a) override {
        // The cycles are eaten before the value is fetched. The address is compared unmasked, so a
        // read of 0x4005 does not trigger eat_at = 5 although it returns the same word.
        if ((int)a == eat_at && core) core->eat_cycles(eat);
        return dm[a & 0x3FFF];
    }
    void write_data(uint16_t a, uint16_t v) override { dm[a & 0x3FFF] = v; }
    uint32_t sport_receive(unsigned) override { ++receives; return receive_value; }
    void sport_transmit(unsigned port, uint16_t v) override { transmits.push_back({port, v}); }
    void timer_enable(bool on) override { timer_calls.push_back(on); }

    // Words go straight into pm without the 24-bit mask of write_program, and addresses past
    // 0x3FFF wrap to 0.
    void load(const std::vector<uint32_t>& words, unsigned at = 0) {
        for (size_t k = 0; k < words.size(); ++k) pm[(at + k) & 0x3FFF] = words[k];
    }
};

}  // namespace qel::dspasm
