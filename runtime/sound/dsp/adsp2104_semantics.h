// ADSP-2104 instruction semantics: the sequencer step, address generation,
// the computation units and the per-group effects. The interpreter and the
// pre-decoded handlers both expand these inline, so a handler is the same code
// with its instruction word folded in by the compiler.
#pragma once

#include <bit>

#include "runtime/sound/dsp/adsp2104.h"

// The handlers gain from constant folding only when a body is expanded where its instruction word
// is a constant. Plain inline leaves that choice to the compiler, so the attribute forces it.
#define QEL_DSP_INLINE inline __attribute__((always_inline))
#define QEL_DSP_LIKELY(x) __builtin_expect(!!(x), 1)
#define QEL_DSP_UNLIKELY(x) __builtin_expect(!!(x), 0)

namespace qel {

// Code 14 has a side effect, so an instruction must evaluate its condition exactly once, and
// before anything that depends on the counter. With cntr at 2 the call leaves 1 and returns true;
// with cntr at 1 it reaches 0, pops the counter stack and returns false.
QEL_DSP_INLINE bool Adsp2104::condition(unsigned code) {
    if (code == 14) {
        // NOT CE: every evaluation counts down.
        a_.cntr -= 1;
        if ((int32_t)a_.cntr > 0) return true;
        pop_cntr();
        return false;
    }
    // The other codes are pure lookups: one row for each code, one column for each value of the
    // low eight status bits.
    return cond_table_[code][a_.astat & 0xFF] != 0;
}

// Runs before the instruction at the old pc takes effect. A jump then simply overwrites a_.pc, and
// a call or loop setup finds the address of the following instruction already there to push.
// Reaching loop_end is the rare case, in which the loop either restarts or is unwound.
QEL_DSP_INLINE void Adsp2104::advance_pc() {
    if (QEL_DSP_LIKELY(a_.pc != a_.loop_end)) {
        a_.pc += 1;
        return;
    }
    // The top of the PC stack holds the first address of the loop body, pushed by the loop
    // instruction (groups 0x14 to 0x17). It is read without a pop because each further pass needs
    // it again. With an empty stack slot 0 is read, which keeps the index from going below the
    // array.
    uint32_t top = x_.sp[0] > 0 ? x_.pc_stack[x_.sp[0] - 1] : x_.pc_stack[0];
    if (a_.loop_cond == 14) {
        // The counter falls once for each pass, at the loop end. Starting from 3 it goes to 2 and
        // 1, both back to the top, then to 0, which leaves the loop: three passes in all.
        a_.cntr -= 1;
        if ((int32_t)a_.cntr > 0) {
            a_.pc = top;
        } else {
            // Leaving a counted loop releases one entry from each of the three stacks it used. The
            // address that pop_pc yields is not needed, since execution goes on one past the loop
            // end.
            pop_cntr();
            pop_loop();
            pop_pc();
            a_.pc += 1;
        }
    } else if (cond_table_[a_.loop_cond & 15][a_.astat & 0xFF]) {
        // A true table entry means another pass; the loop ends when the entry turns false. The
        // flags tested are those from before the loop's last instruction, which has yet to run.
        a_.pc = top;
    } else {
        // A loop on a flag condition took nothing from the counter stack, so the counter stays as
        // it is here.
        pop_loop();
        pop_pc();
        a_.pc += 1;
    }
}

template <bool Sure>
QEL_DSP_INLINE uint16_t Adsp2104::dm_read(unsigned address) {
    // Data addresses are 14 bits wide and wrap, so 0x4001 reads cell 1. The mask also keeps the
    // index inside the pointer table.
    address &= 0x3FFF;
    // Sure drops the null test, so this form may run only after fast_access has accepted the
    // instruction; otherwise a null pointer would be dereferenced.
    if constexpr (Sure) return *dm_read_[address];
    if (const uint16_t* cell = dm_read_[address]; QEL_DSP_LIKELY(cell != nullptr)) return *cell;
    // A null entry marks an address with no directly reachable cell. The access goes to the bus,
    // and settle() must come before it.
    settle();
    return bus_.read_data((uint16_t)address);
}

template <bool Sure>
QEL_DSP_INLINE void Adsp2104::dm_write(unsigned address, uint16_t value) {
    address &= 0x3FFF;
    // This form skips the journal as well as the null test. fast_access refuses data writes while
    // *journal_on_ is 1, so no write that belongs in the journal comes this way.
    if constexpr (Sure) {
        *dm_write_[address] = value;
        return;
    }
    if (uint16_t* cell = dm_write_[address]; QEL_DSP_LIKELY(cell != nullptr)) {
        // The journal call comes before the store, while the cell still holds its old value. The
        // switch is read through its pointer on each write, so turning it on takes effect at the
        // next one.
        if (QEL_DSP_UNLIKELY(*journal_on_ == 1)) journal_write(cell);
        *cell = value;
        return;
    }
    settle();
    bus_.write_data((uint16_t)address, value);
}

// The cell pair of an external program word, the high half second: on a
// little-endian host one 32-bit load.
QEL_DSP_INLINE uint32_t Adsp2104::external_word(const uint16_t* cells, unsigned address) {
    // Each program word takes two 16-bit cells, counted from cell 0x3800. Address 0x800 therefore
    // starts at 0x3800 + 0x1000 = 0x4800 and also uses 0x4801. There is no bounds check here, so
    // the caller must know that both cells exist.
    const uint16_t* pair = cells + 0x3800 + 2 * address;
    if constexpr (std::endian::native == std::endian::little) {
        uint32_t w;
        // memcpy makes the 32-bit load legal whatever the alignment of the pair and without
        // breaking the aliasing rules. Cells 0x3456 and 0x0012 give 0x00123456, as the other
        // branch does.
        __builtin_memcpy(&w, pair, sizeof w);
        return w;
    } else {
        return ((uint32_t)pair[1] << 16) | pair[0];
    }
}

template <bool Sure>
QEL_DSP_INLINE uint32_t Adsp2104::pm_read(unsigned address) {
    address &= 0x3FFF;
    // Sure promises an address below pm_internal_count_, which is the only kind of program read
    // that fast_access lets through.
    if constexpr (Sure) return pm_internal_[address];
    // Internal memory is tested first, so it wins wherever the two ranges would overlap.
    if (QEL_DSP_LIKELY(address < pm_internal_count_)) return pm_internal_[address];
    const ProgramView* v = program_view_;
    // Without a view there is nothing to read directly, and each program read outside internal
    // memory becomes a bus access.
    if (QEL_DSP_UNLIKELY(!v)) {
        settle();
        return bus_.read_program((uint16_t)address);
    }
    // external_enabled points to a live switch that is read at each access, so a change applies to
    // the next read without rebuilding the view.
    if (address >= 0x800 && v->external_enabled && *v->external_enabled) {
        uint32_t cell = 0x3800 + 2 * address;
        // Testing cell + 1 makes sure that the high half of the pair lies inside the view too. The
        // largest cell is 0x3800 + 2 * 0x3FFF = 0xB7FE, so the sum cannot overflow.
        if (QEL_DSP_LIKELY(cell + 1 < v->external_count)) return external_word(v->external, address);
        settle();
        return bus_.read_program((uint16_t)address);
    }
    // With a view present, an address that neither memory serves reads as all ones and does not
    // touch the bus. A data move from it loads 0xFFFF and sets px to 0xFF.
    return 0xFFFFFFFF;
}

QEL_DSP_INLINE unsigned Adsp2104::dag_address(unsigned i, bool dag1) const {
    unsigned a = x_.i[i] & 0x3FFF;
    if (dag1 && (a_.mstat & 0x02)) a = bitrev_table_[a];
    return a;
}

QEL_DSP_INLINE void Adsp2104::post_modify(unsigned i, unsigned m) {
    // Inside the buffer (and always with L = 0) the offset from the base is
    // below L; at most one correction applies otherwise: L is added below the
    // base and taken away from base + L on.
    const uint32_t next = (x_.i[i] + (uint32_t)x_.m[m]) & 0x3FFF;
    // The subtraction is unsigned on purpose: a position below the base wraps to a huge offset, so
    // the single comparison further down catches both ends of the buffer.
    const uint32_t offset = next - x_.base[i];
    const uint32_t len = x_.l[i];
    // With base 0x100 and L = 0x10, I = 0x10E and M = 3 give next = 0x111 and offset 0x11,
    // corrected to 0x101. I = 0x101 and M = -3 give 0xFE, a negative offset, corrected to 0x10E.
    // With L = 0, len - 1u is the largest unsigned value, so the test can never succeed.
    if (QEL_DSP_UNLIKELY(offset > len - 1u)) {
        x_.i[i] = (int32_t)offset < 0 ? next + len : next - len;
        return;
    }
    x_.i[i] = next;
}

// Must follow a change of a_.mstat to carry out its side effects. applied_mstat remembers the
// value last acted on, so setting a mode that is already set changes nothing.
QEL_DSP_INLINE void Adsp2104::apply_mstat() {
    uint32_t changed = a_.mstat ^ a_.applied_mstat;
    // The register sets are exchanged by copying, so bank_ is the active set at all times and no
    // register access has to test which one is selected. The test on changed matters: a second
    // swap for the same value would bring the old set back.
    if (changed & 0x01) {
        uint16_t tmp[BANK_WORDS];
        __builtin_memcpy(tmp, bank_, sizeof tmp);
        __builtin_memcpy(bank_, alt_bank_, sizeof tmp);
        __builtin_memcpy(alt_bank_, tmp, sizeof tmp);
    }
    // keep_mask selects the status bits that survive an ALU operation. It normally drops the low
    // four (AZ, AN, AV, AC); mode bit 0x04 lies at the position of AV, so with it set the mask is
    // 0xFFFFFFF4 and an overflow stays until something else clears it.
    a_.keep_mask = (a_.mstat & 0x04) | 0xFFFFFFF0u;
    a_.applied_mstat = a_.mstat;
    if (changed & 0x20) bus_.timer_enable((a_.mstat & 0x20) != 0);
}

QEL_DSP_INLINE void Adsp2104::write_reg0(unsigned code, unsigned value) {
    switch (code & 15) {
    // SE is an 8-bit register kept sign-extended in a 16-bit word: 0xF1 is stored as 0xFFF1, or
    // -15. The shifter compares the whole word with -15, so the extension is needed.
    case 9: bank_[SE] = (uint16_t)(int16_t)(int8_t)value; break;
    // Loading MR1 also spreads its sign over MR2, so 0x8000 makes MR2 0xFFFF. A program that wants
    // its own value in MR2 has to write MR1 first.
    case 12:
        bank_[MR1] = (uint16_t)value;
        bank_[MR2] = (value & 0x8000) ? 0xFFFF : 0x0000;
        break;
    case 13: bank_[MR2] = (uint16_t)(int16_t)(int8_t)value; break;
    default: bank_[kReg0[code & 15]] = (uint16_t)value; break;
    }
}

// ---- ALU ----------------------------------------------------------------

#define QEL_ALU_BODY(DEST)                                                            \
    const uint32_t x = bank_[kAluX[(op >> 8) & 7]];                                   \
    const uint32_t y = bank_[kAluY[(op >> 11) & 3]];                                  \
    /* A sum is r = a + b + carry-in over 16 bits, b inverted for a subtraction. */   \
    /* The new flags gather in f; the status word is read and written at the    */   \
    /* end, which keeps fewer values live across the function.                  */   \
    uint32_t r = 0, a = 0, b = 0, f = 0, drop = 0;                                    \
    bool sum = false;                                                                 \
    switch ((op >> 13) & 15) {                                                        \
    case 0: r = y; break;                                                             \
    case 1: a = y; r = y + 1; sum = true; break;                                      \
    case 2: a = x; b = y; r = x + y + ((a_.astat >> 3) & 1); sum = true; break;       \
    case 3: a = x; b = y; r = x + y; sum = true; break;                               \
    case 4: r = ~y; break;                                                            \
    case 5: b = y ^ 0xFFFF; r = b + 1; sum = true; break;                             \
    case 6: a = x; b = y ^ 0xFFFF; r = a + b + ((a_.astat >> 3) & 1); sum = true; break; \
    case 7: a = x; b = y ^ 0xFFFF; r = a + b + 1; sum = true; break;                  \
    case 8: r = y - 1; if (y == 0x8000) f = AV; if (y == 0) f |= AC; break;           \
    case 9: a = y; b = x ^ 0xFFFF; r = a + b + 1; sum = true; break;                  \
    case 10: a = y; b = x ^ 0xFFFF; r = a + b + ((a_.astat >> 3) & 1); sum = true; break; \
    case 11: r = ~x; break;                                                           \
    case 12: r = x & y; break;                                                        \
    case 13: r = x | y; break;                                                        \
    case 14: r = x ^ y; break;                                                        \
    default:                                                                          \
        drop = AS;                                                                    \
        if (x & 0x8000) { f = AS; r = 0u - x; } else { r = x; }                       \
        if (x == 0x8000) f |= AV;                                                     \
        break;                                                                        \
    }                                                                                 \
    bank_[DEST] = (uint16_t)r;                                                        \
    f |= (r >> 14) & AN;                                                              \
    f |= ((r & 0xFFFF) - 1) >> 31; /* AZ */                                           \
    /* Of a sum, bit 15 of (a ^ r) & (b ^ r) is set when a and b agree in    */      \
    /* sign and r does not (AV) and bit 16 is the carry out (AC): both sit   */      \
    /* three places above their flags.                                       */      \
    if (sum) f |= (((a ^ r) & (b ^ r)) >> 13) & (AV | AC);                            \
    const uint32_t st = (a_.astat & (a_.keep_mask & ~drop)) | f;                      \
    a_.astat = st;

// The macro leaves st, the new status word, in scope for the saturation step. 0x7FFF + 1 gives r =
// 0x8000 with AV and no AC, so AR becomes 0x7FFF; 0x8000 + 0xFFFF overflows with AC set and gives
// 0x8000. The flags keep describing the wrapped sum. Since st is the merged word, an AV held by
// keep_mask triggers saturation too.
QEL_DSP_INLINE void Adsp2104::alu_op_ar(unsigned op) {
    QEL_ALU_BODY(AR)
    if (QEL_DSP_UNLIKELY((a_.mstat & 0x08) && (st & AV)))
        bank_[AR] = (uint16_t)(0x7FFF + ((st >> 3) & 1));   // 0x8000 with AC
}

// Sets the flags just as the AR form does, but AF keeps the wrapped result even when mode bit 0x08
// asks for saturation.
QEL_DSP_INLINE void Adsp2104::alu_op_af(unsigned op) {
    QEL_ALU_BODY(AF)
}
#undef QEL_ALU_BODY

// ---- MAC ----------------------------------------------------------------

QEL_DSP_INLINE void Adsp2104::set_mr(int64_t value) {
    bank_[MR0] = (uint16_t)value;
    bank_[MR1] = (uint16_t)(value >> 16);
    bank_[MR2] = (uint16_t)(value >> 32);
    bank_[MR3] = (uint16_t)(value >> 48);
}

// Declares fn, p and tie for the function around it. Function 0 returns from that function, so MR,
// MF and MV stay untouched. Functions 1 to 3 take both inputs as signed; from 4 on, the low two
// bits choose the signedness. With mode bit 0x10 clear the product is doubled for fractions:
// 0x4000 * 0x4000 = 0x10000000 becomes 0x20000000, that is 0.5 * 0.5 = 0.25. tie marks a product
// whose low half is exactly one half of the rounding unit.
#define QEL_MAC_PRODUCT                                                             \
    unsigned fn = (op >> 13) & 15;                                                  \
    if (fn == 0) return;                                                            \
    uint32_t xr = bank_[kMacX[(op >> 8) & 7]];                                      \
    uint32_t yr = bank_[kMacY[(op >> 11) & 3]];                                     \
    unsigned form = fn < 4 ? 0 : (fn & 3); /* 0 SS, 1 SU, 2 US, 3 UU */             \
    int64_t xs = (form & 2) ? (int64_t)xr : (int64_t)(int16_t)xr;                   \
    int64_t ys = (form & 1) ? (int64_t)yr : (int64_t)(int16_t)yr;                   \
    uint32_t p32 = (uint32_t)(uint64_t)(xs * ys);                                   \
    if (!(a_.mstat & 0x10)) p32 <<= 1;                                              \
    int64_t p = (int64_t)(int32_t)p32;                                              \
    bool tie = (p32 & 0xFFFF) == 0x8000;

QEL_DSP_INLINE void Adsp2104::mac_op_mr(unsigned op) {
    QEL_MAC_PRODUCT
    uint64_t acc = (uint64_t)mr();
    uint64_t sum;
    switch (fn) {
    // Adding 0x8000 rounds at bit 16, and a tie then goes to the even neighbour. A product of
    // 0x18000 becomes 0x20000 and stays; 0x28000 becomes 0x30000 and is brought down to 0x20000.
    case 1: sum = (uint64_t)p + 0x8000; if (tie) sum &= ~(uint64_t)0x1FFFF; break;
    case 2: sum = acc + (uint64_t)p + 0x8000; if (tie) sum &= ~(uint64_t)0x10000; break;
    case 3: sum = acc - (uint64_t)p + 0x8000; if (tie) sum &= ~(uint64_t)0x10000; break;
    default:
        // Functions 4 to 7 replace the accumulator, 8 to 11 add to it and 12 to 15 subtract from
        // it, all without rounding.
        if (fn < 8) sum = (uint64_t)p;
        else if (fn < 12) sum = acc + (uint64_t)p;
        else sum = acc - (uint64_t)p;
        break;
    }
    set_mr((int64_t)sum);
    // MV when bits 31 to 39 are not all equal. Plus 1, they are 0 or 1 exactly
    // when all are equal, so t is 0 then; t + 0x1FE reaches bit 9 (shifted to
    // MV) exactly when t is not 0.
    const uint32_t t = ((uint32_t)(sum >> 31) + 1) & 0x1FE;
    const uint32_t mv = ((t + 0x1FE) >> 3) & MV;
    a_.astat = (a_.astat & ~MV) | mv;
}

// The result is bits 16 to 31 alone, and carries only travel upward, so 32-bit arithmetic gives
// the same bits as the wide accumulator. MR and the status word are left unchanged.
QEL_DSP_INLINE void Adsp2104::mac_op_mf(unsigned op) {
    QEL_MAC_PRODUCT
    uint32_t acc = (uint32_t)(uint64_t)mr();
    uint32_t pl = (uint32_t)p;
    uint32_t sum;
    switch (fn) {
    case 1: sum = pl + 0x8000; if (tie) sum &= ~0x1FFFFu; break;
    case 2: sum = acc + pl + 0x8000; if (tie) sum &= ~0x10000u; break;
    case 3: sum = acc - pl + 0x8000; if (tie) sum &= ~0x10000u; break;
    default:
        if (fn < 8) sum = pl;
        else if (fn < 12) sum = acc + pl;
        else sum = acc - pl;
        break;
    }
    bank_[MF] = (uint16_t)(sum >> 16);
}
#undef QEL_MAC_PRODUCT

// ---- Shifter ------------------------------------------------------------

namespace adsp_detail {
// __builtin_clz is undefined for 0, so that input gets its own answer of 32.
QEL_DSP_INLINE unsigned clz32(uint32_t v) { return v ? (unsigned)__builtin_clz(v) : 32u; }
}  // namespace adsp_detail

// For fn 0 to 7 a positive n shifts left. Cases 4 and 5 normalise and turn the direction round:
// they shift left by -n, so they can use an exponent directly. For x = 0x0F00, exp_hi stores 17 -
// 20 = -3, and normalising by -3 gives 0x7800 in SR1. Shifts by 32 or more are undefined in C++,
// hence the range tests on n. An odd fn below 12 ORs the result into SR, so a double word can be
// built in two steps; the exponent forms return before SR is written.
#define QEL_SHIFT_BODY(COUNT, IMM)                                                  \
    unsigned fn = (op >> 11) & 15;                                                  \
    uint32_t x = bank_[kShiftIn[(op >> 8) & 7]];                                    \
    int n = (COUNT);                                                                \
    uint32_t v = 0;                                                                 \
    switch (fn >> 1) {                                                              \
    case 0: case 1: {                                                               \
        uint32_t s = fn < 2 ? x << 16 : x;                                          \
        if (n <= 0) v = n < -31 ? 0 : s >> -n;                                      \
        else v = n >= 32 ? 0 : s << n;                                              \
        break;                                                                      \
    }                                                                               \
    case 2: {                                                                       \
        int32_t s = (int32_t)(x << 16);                                             \
        if (n <= 0) v = n < -31 ? (uint32_t)(s >> 31) : (uint32_t)(s >> -n);        \
        else v = n >= 32 ? 0 : (uint32_t)s << n;                                    \
        break;                                                                      \
    }                                                                               \
    case 3: {                                                                       \
        int32_t s = (int16_t)x;                                                     \
        if (n <= 0) v = (uint32_t)(s >> (-n > 31 ? 31 : -n));                       \
        else v = n >= 32 ? 0 : (uint32_t)s << n;                                    \
        break;                                                                      \
    }                                                                               \
    case 4:                                                                         \
        if (n <= 0) v = n < -31 ? 0 : (x << 16) << -n;                              \
        else v = (((a_.astat & AC) ? 0x80000000u : 0u) | (x << 15)) >> ((n - 1) & 31); \
        break;                                                                      \
    case 5:                                                                         \
        if (n <= 0) v = n < -31 ? 0 : x << -n;                                      \
        else v = n >= 32 ? 0 : x >> n;                                              \
        break;                                                                      \
    default: {                                                                      \
        if (IMM) return;                                                            \
        uint32_t sign = (x & 0x8000) ? 0xFFFF : 0;                                  \
        auto exp_hi = [&]() {                                                       \
            if (sign) a_.astat |= SS; else a_.astat &= ~SS;                         \
            int e = (x == 0 || x == 0xFFFF) ? -15 : 17 - (int)adsp_detail::clz32(x ^ sign); \
            bank_[SE] = (uint16_t)(int16_t)e;                                       \
        };                                                                          \
        if (fn == 12) {                                                             \
            exp_hi();                                                               \
        } else if (fn == 13) {                                                      \
            if (a_.astat & AV) {                                                    \
                bank_[SE] = 1;                                                      \
                if (sign) a_.astat &= ~SS; else a_.astat |= SS;                     \
            } else {                                                                \
                exp_hi();                                                           \
            }                                                                       \
        } else if (fn == 14) {                                                      \
            if ((int16_t)bank_[SE] == -15) {                                        \
                uint32_t e = x ^ ((a_.astat & SS) ? 0xFFFFu : 0u);                  \
                int r = e == 0 ? -31                                                \
                    : -15 - (int)adsp_detail::clz32(((uint32_t)(int32_t)(int16_t)e << 16) | 0x8000u); \
                bank_[SE] = (uint16_t)(int16_t)r;                                   \
            }                                                                       \
        } else {                                                                    \
            uint32_t m = (x & 0x8000) ? (~x & 0xFFFF) : x;                          \
            int e = m == 0 ? -15 : 17 - (int)adsp_detail::clz32(m);                 \
            int sb = (int16_t)bank_[SB];                                            \
            if (e > sb || sb > 0) bank_[SB] = (uint16_t)(int16_t)e;                 \
        }                                                                           \
        return;                                                                     \
    }                                                                               \
    }                                                                               \
    if (fn & 1) v |= ((uint32_t)bank_[SR1] << 16) | bank_[SR0];                     \
    bank_[SR0] = (uint16_t)v;                                                       \
    bank_[SR1] = (uint16_t)(v >> 16);

// The count is the low byte of SE, taken as signed. The exponent forms for a double word run high
// half first: SE = -15 then says that the high half was all sign, and only then does fn 14 look at
// the low half. High 0x0000 and low 0x00F0 end with SE = -23.
QEL_DSP_INLINE void Adsp2104::shift_op(unsigned op) { QEL_SHIFT_BODY((int8_t)bank_[SE], false) }
// The count comes from the low byte of the instruction and SE is not read. With IMM true the
// exponent forms do nothing.
QEL_DSP_INLINE void Adsp2104::shift_op_imm(unsigned op) { QEL_SHIFT_BODY((int8_t)(op & 0xFF), true) }
#undef QEL_SHIFT_BODY

// ---- Instruction groups -------------------------------------------------

QEL_DSP_INLINE void Adsp2104::alu_mac(unsigned op, bool f_form) {
    // Bit 17 separates the ALU from the MAC. The f form sends the result to AF or MF, which leaves
    // AR or MR intact.
    if (op & 0x20000) {
        if (f_form) alu_op_af(op); else alu_op_ar(op);
    } else {
        if (f_form) mac_op_mf(op); else mac_op_mr(op);
    }
}

namespace adsp_detail {
QEL_DSP_INLINE unsigned read_reg_any(Adsp2104& c, unsigned group, unsigned code) {
    if (group == 0) return c.read_reg0(code);
    // Group 3 values are cut to 16 bits here, so a wider or negative result cannot carry extra
    // high bits into the destination.
    if (group == 3) return (unsigned)c.read_reg3(code) & 0xFFFF;
    return c.read_reg12(group, code);
}
QEL_DSP_INLINE void write_reg_any(Adsp2104& c, unsigned group, unsigned code, unsigned value) {
    switch (group) {
    case 0: c.write_reg0(code, value); break;
    case 1: c.write_reg1(code, value); break;
    case 2: c.write_reg2(code, value); break;
    default: c.write_reg3(code, value); break;
    }
}
}  // namespace adsp_detail

// Whether every data and program memory access of op reaches a cell (a data
// write with the journal off) or internal program memory, so that perform<true>
// runs it without a call. Only I registers and views are read, which the
// instruction's effects before its accesses leave as they are.
QEL_DSP_INLINE bool Adsp2104::fast_access(uint32_t op) const {
    const unsigned g = (op >> 16) & 0xFF;
    auto dm_in = [&](unsigned address) { return dm_read_[address & 0x3FFF] != nullptr; };
    // The journal state is part of the test because dm_write<true> does not look at it.
    auto dm_out = [&](unsigned address) { return dm_write_[address & 0x3FFF] != nullptr && *journal_on_ != 1; };
    auto pm_in = [&](unsigned address) { return (address & 0x3FFF) < pm_internal_count_; };
    // A program write (bit 15 set) is refused at once, since perform hands it to the bus in either
    // form.
    if (g == 0x11) return !(op & 0x8000) && pm_in(dag_address(4 + ((op >> 2) & 3), false));
    if (g == 0x12 || g == 0x13) {
        const bool dag1 = g == 0x12;
        const unsigned a = dag_address((dag1 ? 0 : 4) + ((op >> 2) & 3), dag1);
        return (op & 0x8000) ? dm_out(a) : dm_in(a);
    }
    // The groups below 0x50 that do touch memory, 0x11 to 0x13, have been dealt with above, so the
    // rest pass. The order of these tests matters.
    if (g < 0x50) return true;
    if (g < 0x60) return !(op & 0x80000) && pm_in(dag_address(4 + ((op >> 2) & 3), false));
    if (g < 0x80) {
        const bool dag1 = (op & 0x100000) == 0;
        const unsigned a = dag_address((dag1 ? 0 : 4) + ((op >> 2) & 3), dag1);
        return (op & 0x80000) ? dm_out(a) : dm_in(a);
    }
    // The address is part of the instruction here, so with a constant word the question comes down
    // to one table entry.
    if (g < 0xA0) return (op & 0x100000) ? dm_out((op >> 4) & 0x3FFF) : dm_in((op >> 4) & 0x3FFF);
    if (g < 0xC0) {
        const bool dag1 = (op & 0x100000) == 0;
        return dm_out(dag_address((dag1 ? 0 : 4) + ((op >> 2) & 3), dag1));
    }
    // Both addresses can be checked up front: the first access steps one of I0 to I3, while the
    // second uses one of I4 to I7, so neither changes the other's address.
    return dm_in(dag_address((op >> 2) & 3, true)) && pm_in(dag_address(4 + ((op >> 6) & 3), false));
}

template <unsigned G, bool Sure>
QEL_DSP_INLINE void Adsp2104::perform(uint32_t op) {
    using adsp_detail::read_reg_any;
    using adsp_detail::write_reg_any;
    // G is the top byte of the 24-bit instruction. As a template argument it lets if constexpr
    // drop the other groups, so each instantiation holds the code of a single group.
    static_assert(G < 0x100);
    constexpr unsigned g = G;
    if constexpr (g == 0x00 || g == 0x01 || g == 0x08) {
        return;
    } else if constexpr (g == 0x02) {
        if (op & 0x8000) {
            a_.idle = 1;
            // Idle also gives up the cycles left in the current run.
            x_.remaining = 0;
            return;
        }
        if (!condition(op & 15)) return;
        {
            // Flag out: the high bit of each pair clears, then the low bit toggles.
            static constexpr unsigned kSlot[4] = {0, 2, 3, 4};
            for (unsigned f = 0; f < 4; ++f) {
                unsigned bits = (op >> (4 + 2 * f)) & 3;
                // Slot 1 is absent from kSlot; group 0x03 tests it as its input. A pair of 3
                // clears and then toggles, which sets the pin; 2 clears it, 1 toggles it and 0
                // leaves it.
                uint8_t& pin = x_.flags[kSlot[f]];
                if (bits & 2) pin = 0;
                if (bits & 1) pin ^= 1;
            }
        }
        return;
    } else if constexpr (g == 0x03) {
        bool want = (op & 2) != 0;
        if ((x_.flags[1] != 0) != want) return;
        // The target is split in the word: bits 4 to 15 give its low twelve bits and bits 2 and 3
        // its top two. An op of 0x031236 jumps to 0x1000 | 0x123 = 0x1123 when the flag is set.
        uint32_t target = ((op & 0x0C) << 10) | ((op >> 4) & 0x0FFF);
        if (op & 1) push_pc(a_.pc);
        a_.pc = target;
        return;
    } else if constexpr (g == 0x04) {
        if (op & 0x10) pop_pc();
        if (op & 0x08) pop_loop();
        if (op & 0x04) pop_cntr();
        if ((op & 3) == 2) push_status();
        else if ((op & 3) == 3) pop_status();
        return;
    } else if constexpr (g == 0x05) {
        // Clamps MR to the 32-bit range when the last MAC overflowed it. The direction comes from
        // bit 7 of MR2, the sign of the 40-bit value, since MR1 can no longer be trusted for it.
        // MV itself is not cleared.
        if (a_.astat & MV) {
            if (bank_[MR2] & 0x80) {
                bank_[MR2] = 0xFFFF; bank_[MR1] = 0x8000; bank_[MR0] = 0x0000;
            } else {
                bank_[MR2] = 0x0000; bank_[MR1] = 0x7FFF; bank_[MR0] = 0xFFFF;
            }
        }
        return;
    } else if constexpr (g == 0x06) {
        uint32_t y = bank_[kAluY[(op >> 11) & 3]];
        uint32_t x = bank_[kAluX[(op >> 8) & 7]];
        // First step of a signed division: the quotient's sign is the exclusive or of the operand
        // signs. AF and AY0 shift left as one 32-bit value, and the quotient bit enters at the
        // bottom of AY0.
        uint32_t aq = ((y ^ x) >> 15) & 1;
        uint32_t ay0 = bank_[AY0];
        if (aq) a_.astat |= AQ; else a_.astat &= ~AQ;
        bank_[AF] = (uint16_t)((y << 1) | (ay0 >> 15));
        bank_[AY0] = (uint16_t)((ay0 << 1) | aq);
        return;
    } else if constexpr (g == 0x07) {
        {
        uint32_t x = bank_[kAluX[(op >> 8) & 7]];
        // One non-restoring division step: AQ from the step before decides between adding and
        // subtracting the divisor, so AQ, AF and AY0 must survive between steps. With AF = 3, x =
        // 2, AY0 = 0 and AQ clear, r is 1, the new AQ is 0, AF becomes 2 and AY0 gains a quotient
        // bit of 1.
        uint32_t r = (bank_[AF] + ((a_.astat & AQ) ? x : (0u - x))) & 0xFFFF;
        uint32_t aq = ((x ^ r) >> 15) & 1;
        uint32_t ay0 = bank_[AY0];
        if (aq) a_.astat |= AQ; else a_.astat &= ~AQ;
        bank_[AF] = (uint16_t)((r << 1) | (ay0 >> 15));
        bank_[AY0] = (uint16_t)((ay0 << 1) | (1 - aq));
        return;
    }
    } else if constexpr (g == 0x09) {
        unsigned i = (op >> 2) & 7;
        // Bit 4 selects the upper half for both registers, so I4 to I7 are stepped by M4 to M7 and
        // never by M0 to M3.
        unsigned m = ((op >> 2) & 4) | (op & 3);
        post_modify(i, m);
        return;
    } else if constexpr (g == 0x0A) {
        if (!condition(op & 15)) return;
        // Only a taken return pops. Bit 4 also restores the saved status, as a return from an
        // interrupt needs.
        a_.pc = pop_pc();
        if (op & 0x10) pop_status();
        return;
    } else if constexpr (g == 0x0B) {
        if (!condition(op & 15)) return;
        {
            uint32_t target = x_.i[4 + ((op >> 6) & 3)] & 0x3FFF;
            if (op & 0x10) push_pc(a_.pc);
            a_.pc = target;
        }
        return;
    } else if constexpr (g == 0x0C) {
        static constexpr uint8_t kPairShift[7] = {4, 6, 8, 10, 2, 12, 14};
        static constexpr uint8_t kBit[7] = {0x01, 0x02, 0x04, 0x08, 0x40, 0x10, 0x20};
        for (unsigned k = 0; k < 7; ++k) {
            unsigned pair = (op >> kPairShift[k]) & 3;
            // In each pair the high bit says whether to change the mode and the low bit gives the
            // new value: 2 clears, 3 sets, and 0 or 1 leave it.
            if (pair & 2) {
                if (pair & 1) a_.mstat |= kBit[k]; else a_.mstat &= ~(uint32_t)kBit[k];
            }
        }
        // Called once after all seven pairs, so the bank exchange and the timer see only the final
        // mode word.
        apply_mstat();
        return;
    } else if constexpr (g == 0x0D) {
        {
        unsigned v = read_reg_any(*this, (op >> 8) & 3, op & 15);
        write_reg_any(*this, (op >> 10) & 3, (op >> 4) & 15, v);
        return;
    }
    } else if constexpr (g == 0x0E) {
        if (condition(op & 15)) shift_op(op);
        return;
    } else if constexpr (g == 0x0F) {
        shift_op_imm(op);
        return;
    } else if constexpr (g == 0x10) {
        shift_op(op);
        write_reg0((op >> 4) & 15, read_reg0(op & 15));
        return;
    } else if constexpr (g == 0x11) {
        unsigned i = 4 + ((op >> 2) & 3), m = 4 + (op & 3);
        unsigned reg = (op >> 4) & 15;
        if (op & 0x8000) {
            // The register supplies the upper 16 bits of the 24-bit word and px the low 8. It is
            // read before the shift, so the store sends the value from before this instruction.
            uint32_t word = ((uint32_t)read_reg0(reg) << 8) | x_.px;
            unsigned addr = dag_address(i, false);
            bus_.write_program((uint16_t)addr, word);
            post_modify(i, m);
            shift_op(op);
        } else {
            // On a load the order is reversed: the shift comes first, so that it works on the old
            // register contents even when the load replaces its input.
            shift_op(op);
            uint32_t word = pm_read<Sure>(dag_address(i, false));
            post_modify(i, m);
            write_reg0(reg, (word >> 8) & 0xFFFF);
            x_.px = (uint8_t)word;
        }
        return;
    } else if constexpr (g == 0x12 || g == 0x13) {
        {
        bool dag1 = g == 0x12;
        unsigned i = (dag1 ? 0 : 4) + ((op >> 2) & 3), m = (dag1 ? 0 : 4) + (op & 3);
        unsigned reg = (op >> 4) & 15;
        if (op & 0x8000) {
            // Store before shift, load after it: either way both halves of the instruction see the
            // registers as they were at its start.
            uint16_t value = (uint16_t)read_reg0(reg);
            dm_write<Sure>(dag_address(i, dag1), value);
            post_modify(i, m);
            shift_op(op);
        } else {
            shift_op(op);
            uint16_t value = dm_read<Sure>(dag_address(i, dag1));
            post_modify(i, m);
            write_reg0(reg, value);
        }
        return;
    }
    } else if constexpr (g == 0x14 || g == 0x15 || g == 0x16 || g == 0x17) {
        // The low 18 bits hold the loop's end and its condition. The pc pushed next is already
        // that of the following instruction, which makes it the top that advance_pc returns to.
        push_loop(op & 0x3FFFF);
        push_pc(a_.pc);
        return;
    } else if constexpr (g == 0x18 || g == 0x19 || g == 0x1A || g == 0x1B) {
        if (condition(op & 15)) {
            uint32_t target = (op >> 4) & 0x3FFF;
            a_.pc = target;
            // a_.ppc is the address of the instruction now running, so this is a jump to itself.
            // The rest of the cycles are given up instead of spinning through them.
            if (target == a_.ppc) x_.remaining = 0;
        }
        return;
    } else if constexpr (g == 0x1C || g == 0x1D || g == 0x1E || g == 0x1F) {
        if (condition(op & 15)) {
            // The return address is pushed only when the call is taken; a push on a failed
            // condition would leave the stack unbalanced.
            push_pc(a_.pc);
            a_.pc = (op >> 4) & 0x3FFF;
        }
        return;
    } else if constexpr (g < 0x28) {  // 0x20 to 0x27
        if (condition(op & 15)) alu_mac(op, (op & 0x40000) != 0);
        return;
    } else if constexpr (g < 0x30) {
        // The source is read before the computation and written after it. Moving AR while the ALU
        // writes AR therefore copies the old AR, and a destination that is also an input does not
        // disturb the result.
        unsigned v = read_reg0(op & 15);
        alu_mac(op, (op & 0x40000) != 0);
        write_reg0((op >> 4) & 15, v);
        return;
    } else if constexpr (g < 0x40) {
        uint32_t v = (op >> 4) & 0x3FFF;
        // Sign-extends the 14-bit immediate by moving its bit 13 up to bit 31 and back: 0x2000
        // becomes 0xE000, while 0x1FFF stays as it is.
        v = (uint32_t)(int32_t)((int32_t)(v << 18) >> 18) & 0xFFFF;
        write_reg_any(*this, (op >> 18) & 3, op & 15, v);
        return;
    } else if constexpr (g < 0x50) {
        write_reg0(op & 15, (op >> 4) & 0xFFFF);
        return;
    } else if constexpr (g < 0x60) {
        unsigned i = 4 + ((op >> 2) & 3), m = 4 + (op & 3);
        unsigned reg = (op >> 4) & 15;
        bool f_form = (op & 0x40000) != 0;
        if (op & 0x80000) {
            // As in group 0x11, the stored word is put together before the computation can change
            // its register, and a load is written back after it.
            uint32_t word = ((uint32_t)read_reg0(reg) << 8) | x_.px;
            bus_.write_program((uint16_t)dag_address(i, false), word);
            post_modify(i, m);
            alu_mac(op, f_form);
        } else {
            alu_mac(op, f_form);
            uint32_t word = pm_read<Sure>(dag_address(i, false));
            post_modify(i, m);
            write_reg0(reg, (word >> 8) & 0xFFFF);
            x_.px = (uint8_t)word;
        }
        return;
    } else if constexpr (g < 0x80) {
        bool dag1 = (op & 0x100000) == 0;
        unsigned i = (dag1 ? 0 : 4) + ((op >> 2) & 3), m = (dag1 ? 0 : 4) + (op & 3);
        unsigned reg = (op >> 4) & 15;
        bool f_form = (op & 0x40000) != 0;
        if (op & 0x80000) {
            // The value is taken before alu_mac runs, so storing AR beside an operation that
            // writes AR sends the old result.
            uint16_t value = (uint16_t)read_reg0(reg);
            dm_write<Sure>(dag_address(i, dag1), value);
            post_modify(i, m);
            alu_mac(op, f_form);
        } else {
            alu_mac(op, f_form);
            uint16_t value = dm_read<Sure>(dag_address(i, dag1));
            post_modify(i, m);
            write_reg0(reg, value);
        }
        return;
    } else if constexpr (g < 0xA0) {
        unsigned group = (op >> 18) & 3;
        unsigned address = (op >> 4) & 0x3FFF;
        if (op & 0x100000) {
            unsigned v = read_reg_any(*this, group, op & 15);
            dm_write<Sure>(address, (uint16_t)v);
        } else {
            write_reg_any(*this, group, op & 15, dm_read<Sure>(address));
        }
        return;
    } else if constexpr (g < 0xC0) {
        uint16_t data = (uint16_t)((op >> 4) & 0xFFFF);
        if (op & 0x100000) {
            unsigned i = 4 + ((op >> 2) & 3), m = 4 + (op & 3);
            dm_write<Sure>(dag_address(i, false), data);
            post_modify(i, m);
        } else {
            if constexpr (Sure) {
                unsigned i = (op >> 2) & 3, m = op & 3;
                dm_write<true>(dag_address(i, true), data);
                post_modify(i, m);
            } else {
                data_write_dag1(op, data);
            }
        }
        return;
    } else {
        // 0xC0 to 0xFF: ALU/MAC with a DAG1 data read and a DAG2 program read.
        alu_mac(op, false);
        {
            // The computation has already run on the old inputs, so the two loads can refill them
            // for the next instruction. This one writes register codes 0 to 3, the program read
            // codes 4 to 7.
            unsigned i = (op >> 2) & 3, m = op & 3;
            uint16_t value = dm_read<Sure>(dag_address(i, true));
            post_modify(i, m);
            write_reg0((op >> 18) & 3, value);
        }
        {
            unsigned i = 4 + ((op >> 6) & 3), m = 4 + ((op >> 4) & 3);
            uint32_t word = pm_read<Sure>(dag_address(i, false));
            post_modify(i, m);
            write_reg0(4 + ((op >> 20) & 3), (word >> 8) & 0xFFFF);
            x_.px = (uint8_t)word;
        }
    }
}

// The execute loop advances the sequencer before the interpreter or a
// handler runs and charges the cycle after it. The word's bits are those of
// the key where it decodes them, so the compiler folds what they select.
template <unsigned K>
void Adsp2104::interpret_key(Adsp2104& core, uint32_t word) {
    // K holds instruction bits 11 to 23, and key_bits says which of bits 11 to 15 the key really
    // decodes. Those are masked out of the word and come from K as constants. Any bit the key does
    // not decode must be 0 in K, or the OR would force it into every instruction.
    constexpr uint32_t decoded = key_bits(K >> 5) << 11;
    core.perform<(K >> 5)>(((uint32_t)K << 11) | (word & 0xFFFF & ~decoded));
}

// A handler whose accesses all reach memory at hand runs without a call; any
// other runs through the interpreter's table (so that the handler units do
// not compile the interpreter again), from the start of the instruction.
template <uint32_t N>
void Adsp2104::fixed_op(Adsp2104& core) {
    // fast_access changes nothing, so falling back to the interpreter starts the instruction
    // afresh with no effect applied twice.
    if (QEL_DSP_LIKELY(core.fast_access(N))) core.perform<(N >> 16) & 0xFF, true>(N);
    else core.interpret(N);
}

// One instruction of a compiled run: false, with nothing done, when its word
// is no longer in memory or its access needs the bus.
template <bool External, uint32_t Word>
QEL_DSP_INLINE bool Adsp2104::block_step(uint32_t at, const uint16_t* cells) {
    // External program memory can be rewritten while a compiled run exists, so the word is
    // compared each time. Both tests come before any effect, which lets the caller resume at this
    // same instruction.
    if (External && QEL_DSP_UNLIKELY(external_word(cells, at) != Word)) return false;
    if (QEL_DSP_UNLIKELY(!fast_access(Word))) return false;
    perform<(Word >> 16) & 0xFF, true>(Word);
    return true;
}

// The first m words of a compiled run from address; the number that ran.
template <bool External, uint32_t... W, size_t... K>
QEL_DSP_INLINE uint32_t Adsp2104::block_part(uint32_t address, uint32_t m, const uint16_t* cells,
                                             std::index_sequence<K...>) {
    // The fold stops at the first false term, so k counts an unbroken run from the start. With m =
    // 2 and four words, words 0 and 1 run, 2 < 2 fails and the result is 2.
    uint32_t k = 0;
    (void)(((K < m) && block_step<External, W>(address + (uint32_t)K, cells) && (++k, true)) && ...);
    return k;
}

// Makes the decision advance_pc makes at the loop end, but on the last pass it changes nothing: a
// counter of 1 returns false and stays 1. The decrement and the stack pops are left to the normal
// step.
QEL_DSP_INLINE bool Adsp2104::loop_goes_on() {
    if (a_.loop_cond == 14) {
        if ((int32_t)(a_.cntr - 1) <= 0) return false;
        a_.cntr -= 1;
        return true;
    }
    return cond_table_[a_.loop_cond & 15][a_.astat & 0xFF] != 0;
}

// A compiled run from internal memory, or from the external cells whose
// words it compares as it goes.
template <bool External, uint32_t... W>
QEL_DSP_INLINE uint32_t Adsp2104::block_run(uint32_t address, uint32_t limit, bool closes, const uint16_t* cells,
                                            uint32_t& pc) {
    constexpr uint32_t N = sizeof...(W);
    static constexpr uint32_t kWords[N] = {W...};
    constexpr auto all = std::make_index_sequence<N>{};
    uint32_t done = 0;   // instructions of whole passes
    uint32_t k = 0;      // instructions of the pass in progress
    if (closes) {
        constexpr uint32_t last = N - 1;   // the loop end
        // Only whole passes are run here, so done never exceeds limit and the unsigned difference
        // stays valid. With N = 4 and limit = 10, two passes give done = 8, and the call after the
        // loop runs 2 more.
        while (limit - done >= N) {
            k = block_part<External, W...>(address, last, cells, all);
            if (k != last) goto out;
            if (External && QEL_DSP_UNLIKELY(external_word(cells, address + last) != kWords[last])) goto out;
            // The last word must pass all its checks before loop_goes_on, which counts the counter
            // down. A refusal after that would make the normal step count the same pass again.
            if (QEL_DSP_UNLIKELY(!fast_access(kWords[last]))) goto out;
            // The decision precedes the last instruction, just as the sequencer advances before an
            // instruction runs, so flags set by that instruction count from the next pass on. When
            // the loop is to end, k is last and pc points at the loop end, which is left to the
            // caller.
            if (!loop_goes_on()) goto out;
            perform<(kWords[last] >> 16) & 0xFF, true>(kWords[last]);
            done += N;
            k = 0;
        }
    }
    // For a closing run fewer than N instructions remain at this point, so the loop end is never
    // run here without its loop decision.
    k = block_part<External, W...>(address, limit - done < N ? limit - done : N, cells, all);
out:
    pc = address + k;
    // a_.ppc must name the last instruction that ran. After whole passes with nothing following,
    // that is the loop end; when nothing ran at all it keeps its value.
    if (k != 0) a_.ppc = address + k - 1;
    else if (done != 0) a_.ppc = address + N - 1;
    return done + k;
}

// The core is reached only through c while a run goes (the cells it reads
// and writes are board memory), so the compiler keeps values across them.
template <uint32_t... W>
uint32_t Adsp2104::fixed_block(Adsp2104& __restrict c, uint32_t address, uint32_t limit, bool closes,
                               const uint16_t* cells, uint32_t& pc) {
    // Null cells mean a run from internal memory. Choosing once here keeps the word comparison out
    // of the internal version altogether.
    return cells ? c.block_run<true, W...>(address, limit, closes, cells, pc)
                 : c.block_run<false, W...>(address, limit, closes, cells, pc);
}

}  // namespace qel
