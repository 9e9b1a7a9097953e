// ADSP-2104 DSP core: construction, reset, the execute loop, stacks, the
// interrupt controller, register groups and the saved state.
#include "runtime/sound/dsp/adsp2104.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "runtime/sound/dsp/adsp2104_semantics.h"
#include "runtime/sound/sound_switches.h"

namespace qel {

namespace {
// Interrupt lines by priority (highest first) and their eligibility bits.
constexpr unsigned kPriorityLine[6] = {2, 4, 3, 1, 0, 5};
}  // namespace

// create_tables comes before reset because reset reads mask_table_ to rebuild the L masks. The
// chip type and the two register masks are set here only, and reset leaves them alone.
Adsp2104::Adsp2104(Adsp2104Bus& bus) : bus_(bus), table_(fixed_table()) {
    a_.chip_type = 2;
    x_.mstat_mask = 0x7F;
    x_.imask_mask = 0x3F;
    create_tables();
    reset();
    set_translation(translation_default());
    set_block_table(fixed_blocks());
}

Adsp2104::~Adsp2104() = default;

// Fills three lookups: a condition code against each 8-bit status value, the circular-buffer mask
// for each length, and the 14-bit address reversal.
void Adsp2104::create_tables() {
    for (unsigned c = 0; c < 16; ++c) {
        for (unsigned s = 0; s < 256; ++s) {
            bool az = s & AZ, an = s & AN, av = s & AV, ac = s & AC, as = s & AS, mv = s & MV;
            bool r = false;
            switch (c) {
            case 0: r = az; break;
            case 1: r = !az; break;
            // Signed comparison reads AN != AV as "less than", so greater-than needs both AZ clear
            // and AN equal to AV. With AN and AV both set and AZ clear, the result is true.
            case 2: r = !(az || (an != av)); break;
            case 3: r = az || (an != av); break;
            case 4: r = an != av; break;
            case 5: r = !(an != av); break;
            case 6: r = av; break;
            case 7: r = !av; break;
            case 8: r = ac; break;
            case 9: r = !ac; break;
            case 10: r = as; break;
            case 11: r = !as; break;
            case 12: r = mv; break;
            case 13: r = !mv; break;
            // Code 14 (NOT CE) depends on the counter rather than the status bits, so the table
            // cannot answer it. The false stored here is only a filler, and can_repeat_self_jump
            // rejects the code before its lookup.
            case 14: r = false; break;
            default: r = true; break;
            }
            cond_table_[c][s] = r ? 1 : 0;
        }
    }
    mask_table_ = std::make_unique<uint16_t[]>(0x4000);
    bitrev_table_ = std::make_unique<uint16_t[]>(0x4000);
    for (unsigned l = 0; l < 0x4000; ++l) {
        unsigned span = 1;
        while (span < l) span <<= 1;
        mask_table_[l] = (uint16_t)(0x3FFF & ~(span - 1));
        unsigned r = 0;
        for (unsigned b = 0; b < 14; ++b)
            if (l & (1u << b)) r |= 1u << (13 - b);
        // Bit b moves to bit 13 - b, so 0x0001 becomes 0x2000 and 0x0003 becomes 0x3000.
        bitrev_table_[l] = (uint16_t)r;
    }
}

void Adsp2104::reset() {
    // kAluY and kMacY select this cell as an operand, so it has to hold 0 in both banks.
    bank_[ZERO] = 0;
    alt_bank_[ZERO] = 0;
    for (unsigned n = 0; n < 8; ++n) {
        x_.l[n] &= 0x3FFF;
        x_.lmask[n] = mask_table_[x_.l[n]];
        x_.i[n] &= 0x3FFF;
        x_.base[n] = x_.i[n] & x_.lmask[n];
    }
    a_.pc = 0;
    a_.ppc = 0;
    // 0xFFFF lies above every 14-bit program address, so it stands for "no loop active".
    a_.loop_end = 0xFFFF;
    a_.loop_cond = 0;
    a_.keep_mask = 0xFFFFFFF0u;
    a_.idle = 0;
    // 0x55 is the four EMPTY bits together: 0x01, 0x04, 0x10 and 0x40 for the PC, counter, status
    // and loop stacks. It also clears the four overflow bits.
    a_.sstat = 0x55;
    a_.mstat = 0;
    apply_mstat();
    x_.imask = 0;
    eligible_valid_ = false;
    for (int& sp : x_.sp) sp = 0;
    std::memset(x_.flags, 0, sizeof x_.flags);
    std::memset(x_.line, 0, sizeof x_.line);
    std::memset(x_.latch, 0, sizeof x_.latch);
}

// process-wide: null cells, never written
uint16_t* const Adsp2104::kNoCells[0x4000] = {};
const uint8_t Adsp2104::kJournalOff = 0;

// Returns the cycles used, which can be one more than the budget. If a bus access eats the budget,
// remaining drops to 0 and the instruction's own cycle takes it to -1, so a budget of 100 returns
// 101.
unsigned Adsp2104::execute(unsigned budget) {
    if (budget == 0) return 0;
    // remaining is a signed 32-bit count, so a larger budget would start out negative.
    if (budget > 0x7FFFFFFFu) throw std::invalid_argument("ADSP cycle budget too large");
    x_.remaining = (int32_t)budget;
    if (!eligible_valid_) refresh_irq_eligibility();
    // Interrupts are looked at once before the first instruction. During the run they are taken
    // only where an instruction calls check_irqs, such as a write to IMASK or a status pop.
    if (eligible_) check_irqs();
    if (!program_view_) run_bus();
    else if (cache_) run_viewed<true>();
    else run_viewed<false>();
    return budget - (unsigned)x_.remaining;
}

// Program memory through the view, with or without the decode cache. The
// straight path is fetch, entry check and one call per instruction.
template <bool Cached>
void Adsp2104::run_viewed() {
    // The view and cache pointers are held for the whole run, so neither may be replaced from
    // inside an instruction or a bus call.
    Decoded* const cache = cache_.get();
    const ProgramView& view = *program_view_;
    const uint32_t* const internal = view.internal;
    const uint32_t internal_count = view.internal_count;
    // External words from 0x800 up to external_end are fetched here too,
    // while the enable byte is set; any other address goes to pm_read.
    const uint16_t* const external = view.external;
    const uint32_t cells = view.external_count;
    // Counts the external addresses from 0x800 up that have cells behind them. With 0x8000 cells
    // it is 0x4800 / 2 - 0x800 = 0x1C00, which covers 0x800 to 0x23FF. The comparison in front
    // keeps the unsigned subtraction from wrapping when there are too few cells.
    const uint32_t external_span = cells > 0x3801 + 2 * 0x800 ? (cells - 0x3801 + 1) / 2 - 0x800 : 0;
    // Stands in for a missing enable flag, so the loop can dereference the pointer without a null
    // test.
    static constexpr bool kNever = false;
    const bool* const external_enabled = view.external_enabled ? view.external_enabled : &kNever;
    // The body runs before the budget is tested, so remaining must be at least 1 on entry; execute
    // returns early for a budget of 0.
    do {
        const uint32_t pc = a_.pc;
        a_.ppc = pc;
        const unsigned address = pc & 0x3FFF;
        uint32_t word;
        // In the external test below, address - 0x800 is unsigned: an address under 0x800 wraps to
        // a huge value and fails the range check, so one comparison covers both bounds.
        if (address < internal_count)
            word = internal[address];
        else if (address - 0x800 < external_span && *external_enabled)
            word = external_word(external, address);
        else
            word = pm_read(address);
        // The trace sees the instruction before pc advances and before any of its effects.
        if (QEL_DSP_UNLIKELY((bool)trace)) trace(*this, word);
        if constexpr (Cached) {
            Decoded& entry = cache[address];
            // Comparing the fetched word with the cached one is what keeps the cache right, so
            // writes to program memory need no invalidation. A fresh entry holds 0xFFFFFFFF, which
            // is no 24-bit instruction word, so the first visit decodes.
            if (QEL_DSP_UNLIKELY(entry.word != word)) refill(address, word);
            // A run of 1 means the entry was measured and is not straight, while 0 still has to be
            // measured and so passes. pc must equal address because the stretch code works on
            // unwrapped addresses, and tracing needs single steps.
            if (x_.remaining >= (int32_t)kMinStretch && entry.run != 1 && stretches_ && pc == address && !trace) {
                // A straight stretch from here, inside one memory.
                if (address < internal_count) {
                    auto fetch = [internal](unsigned a) { return internal[a]; };
                    if (entry.run == 0) entry.run = measure_run(address, internal_count, fetch);
                    // run holds the count plus one, so a value above kMinStretch means at least
                    // four straight instructions. Masking with 0x7F drops the all-handlers flag,
                    // which only picks the template.
                    if ((entry.run & 0x7F) > kMinStretch &&
                        (entry.run & kAllHandlers ? run_stretch<true>(address, nullptr, fetch)
                                                  : run_stretch<false>(address, nullptr, fetch)))
                        continue;
                } else if (address - 0x800 < external_span && *external_enabled) {
                    auto fetch = [external](unsigned a) { return external_word(external, a); };
                    if (entry.run == 0) entry.run = measure_run(address, 0x800 + external_span, fetch);
                    if ((entry.run & 0x7F) > kMinStretch &&
                        (entry.run & kAllHandlers ? run_stretch<true>(address, external, fetch)
                                                  : run_stretch<false>(address, external, fetch)))
                        continue;
                }
            }
            // pc moves on before the instruction runs, so that a jump can simply overwrite it.
            // Only the loop end needs the full sequencer step.
            if (QEL_DSP_LIKELY(pc != a_.loop_end)) a_.pc = pc + 1;
            else advance_pc();
            if (const Handler handler = entry.handler) handler(*this);
            else interpret(word);
        } else {
            if (QEL_DSP_LIKELY(pc != a_.loop_end)) a_.pc = pc + 1;
            else advance_pc();
            interpret(word);
        }
        // The charge follows the instruction, so one that throws is not counted.
        cycles_ += 1;
        x_.remaining -= 1;
    } while (x_.remaining >= 1);
}

// Without a program view every fetch is a bus call.
void Adsp2104::run_bus() {
    // This path takes no stretches and calls advance_pc for every instruction. The cache is
    // optional here, and without it each word goes to the interpreter.
    Decoded* const cache = cache_.get();
    do {
        a_.ppc = a_.pc;
        const unsigned address = a_.pc & 0x3FFF;
        const uint32_t word = bus_.read_program((uint16_t)address);
        if (QEL_DSP_UNLIKELY((bool)trace)) trace(*this, word);
        advance_pc();
        Handler handler = nullptr;
        if (cache) {
            Decoded& entry = cache[address];
            if (QEL_DSP_UNLIKELY(entry.word != word)) refill(address, word);
            handler = entry.handler;
        }
        if (handler) handler(*this);
        else interpret(word);
        cycles_ += 1;
        x_.remaining -= 1;
    } while (x_.remaining >= 1);
}

void Adsp2104::set_handler_table(std::span<const FixedEntry> table) {
    table_ = table;
    // Entries are refreshed only when their word changes, so handlers from the old table would
    // stay in use if the cache were not wiped. The table itself is not copied and must outlive its
    // use here.
    if (cache_) std::fill_n(cache_.get(), 0x4000, Decoded{});
}

// Every row is checked before anything is stored, so a throw leaves the previous table in place.
// Strictly rising addresses give at most one run per address, and the size limit lets index + 1
// fit in 16 bits.
void Adsp2104::set_block_table(std::span<const FixedBlock> blocks) {
    if (blocks.size() >= 0xFFFF) throw std::invalid_argument("ADSP compiled run table too large");
    for (size_t k = 0; k < blocks.size(); ++k) {
        const FixedBlock& b = blocks[k];
        if (b.address > 0x3FFF || b.count == 0 || b.count > kMaxRun || b.address + b.count > 0x4000 || !b.words || !b.run ||
            (k > 0 && blocks[k - 1].address >= b.address))
            throw std::invalid_argument("ADSP compiled run table out of order or out of range");
    }
    blocks_ = blocks;
    block_at_.reset();
    if (blocks.empty()) return;
    block_at_ = std::make_unique<uint16_t[]>(0x4000);
    // The stored index is one too high so that 0 can mean "no run here": the first row stores 1,
    // and run_block subtracts it again.
    for (size_t k = 0; k < blocks.size(); ++k) block_at_[blocks[k].address] = (uint16_t)(k + 1);
}

void Adsp2104::refill(unsigned address, uint32_t word) {
    Decoded* const cache = cache_.get();
    // The old length is needed after the entry has been decoded again, to tell whether this
    // address already ended the stretches before it.
    const uint8_t run = cache[address].run;
    decode_entry(cache[address], address, word, table_);
    cache[address].routine = kKeys[(word >> 11) & (kKeyCount - 1)];
    cache[address].plain = plain_of(cache[address]);
    cache[address].run = 0;
    if (run == 1 && !straight(cache[address])) return;   // still closes every stretch before it
    // Any of the 64 entries before this one may have counted through it, so their lengths go back
    // to unmeasured. A change at 0x0010 clears 0x0000 to 0x000F and stops at the bottom of memory.
    for (unsigned k = 1; k <= kMaxRun && k <= address; ++k) cache[address - k].run = 0;
}

// The straight instructions from address (at most kMaxRun, below end),
// decoding the words ahead as they stand.
template <typename Fetch>
uint8_t Adsp2104::measure_run(unsigned address, unsigned end, Fetch fetch) {
    Decoded* const cache = cache_.get();
    // The result is n + 1, so that 0 stays free for "not measured". Five straight instructions
    // that all have handlers give 6 | 0x80 = 0x86, and a first instruction that is not straight
    // gives 1. The cap of 64 keeps the count clear of the flag bit.
    unsigned n = 0;
    bool handlers = true;
    while (n < kMaxRun && address + n < end) {
        const unsigned at = address + n;
        const uint32_t word = fetch(at);
        // refill may zero the run of the very entry being measured. That does no harm, because the
        // callers store the result after this returns.
        if (cache[at].word != word) refill(at, word);
        if (!straight(cache[at])) break;
        handlers = handlers && cache[at].handler != nullptr;
        ++n;
    }
    return (uint8_t)((n + 1) | (n > 0 && handlers ? kAllHandlers : 0u));
}

// One instruction of a stretch: its handler, or the interpreter's group.
template <bool Handlers>
QEL_DSP_INLINE void Adsp2104::call_entry(const Decoded& e, uint32_t word) {
    // With Handlers true, measure_run has found a handler for each entry of the run, so no null
    // test is made.
    if constexpr (Handlers) e.handler(*this);
    else if (const Handler handler = e.handler) handler(*this);
    else interpret(word);
}

// The compiled run for address, when its words are in memory and it fits the
// stretch: the loop's whole body when the stretch closes the loop, else at
// most its n instructions. False when none ran.
template <typename Fetch>
bool Adsp2104::run_block(unsigned address, uint32_t n, bool closes, const uint16_t* cells, Fetch fetch) {
    // The caller must have found block_at_[address] non-zero, otherwise the index wraps.
    const FixedBlock& b = blocks_[block_at_[address] - 1u];
    // n leaves out the loop end, so a run that closes the loop must have exactly n + 1
    // instructions. One that does not close it may be shorter than the stretch but never longer.
    if (closes ? b.count != n + 1 : b.count > n) return false;
    for (uint32_t k = 0; k < b.count; ++k)
        if (fetch(address + k) != b.words[k]) return false;
    uint32_t pc = address;
    // The run works on local state and reports its count and next pc, so pc, cycles and budget are
    // brought up to date only afterwards. A result of 0 means nothing ran, and the caller falls
    // back to ordinary steps.
    const uint32_t done = b.run(*this, address, (uint32_t)x_.remaining, closes, cells, pc);
    if (done == 0) return false;
    ++blocks_run_;
    a_.pc = pc;
    cycles_ += done;
    x_.remaining -= (int32_t)done;
    return true;
}

// Runs the stretch from address: its straight instructions store only ppc.
// When the stretch reaches the end of the innermost loop and that loop starts
// at address, whole passes run, the loop end with its sequencer step, as long
// as the loop goes on; the step that leaves the loop is the execute loop's.
// A compiled run for address takes the stretch's place. False when nothing
// ran.
template <bool Handlers, typename Fetch>
bool Adsp2104::run_stretch(unsigned address, const uint16_t* cells, Fetch fetch) {
    Decoded* const cache = cache_.get();
    const uint32_t loop_end = a_.loop_end;
    uint32_t n = (cache[address].run & 0x7Fu) - 1u;
    bool closes = false;
    // The unsigned difference is huge when the loop end lies before address or no loop is active,
    // so neither case shortens the stretch. From 0x20 with a loop end of 0x25 and ten straight
    // instructions, n becomes 5 and a whole pass is 6.
    if (loop_end - address < n) {
        n = loop_end - address;
        // The top of the PC stack is where the loop jumps back to, so whole passes are possible
        // only when it equals address.
        const uint32_t top = x_.sp[0] > 0 ? x_.pc_stack[x_.sp[0] - 1] : x_.pc_stack[0];
        closes = top == address;
    }
    const int32_t r0 = x_.remaining;
    // Shorter stretches cost more than single steps.
    if ((closes && (uint32_t)r0 > n ? n + 1 : std::min(n, (uint32_t)r0)) < kMinStretch) return false;
    if (block_at_ && block_at_[address] && run_block(address, n, closes, cells, fetch)) return true;
    uint32_t done = 0;   // instructions run and not yet charged
    uint32_t pc = address;
    stretch_.start = address;
    stretch_.loop_end = closes ? loop_end : ~0u;
    stretch_.cycles = cycles_;
    stretch_.remaining = r0;
    // From here until active is cleared, a bus access calls settle_stretch, which rebuilds pc, the
    // cycle count and the budget from these fields and ppc. All of them must be set before the
    // first instruction runs.
    stretch_.active = true;
    ++stretches_run_;
    // The straight instructions from address up to end, or to a changed word;
    // false when a bus access settled the state inside one.
    auto straight_part = [&](unsigned end) {
        stretch_.done = done;
        unsigned at = address;
        for (const Decoded* e = cache + address; at != end; ++e, ++at) {
            // The word is fetched again each time because a store inside the stretch may change
            // external program memory ahead of it.
            const uint32_t word = fetch(at);
            if (QEL_DSP_UNLIKELY(word != e->word)) break;
            a_.ppc = at;
            call_entry<Handlers>(*e, word);
            // Once a bus access has settled the state, the local counts are out of date, so the
            // stretch must end here without writing them back.
            if (QEL_DSP_UNLIKELY(!stretch_.active)) return false;
        }
        done += at - address;
        pc = at;
        return true;
    };
    try {
        bool more = true;   // a last, partial pass may follow the whole ones
        if (closes) {
            const Decoded& last = cache[loop_end];
            // A whole pass costs n + 1 cycles, so it starts only while more than n are left.
            while ((uint32_t)r0 - done > n) {
                if (!straight_part(loop_end)) goto settled;
                const uint32_t word = fetch(loop_end);
                // The loop end's sequencer step when the loop goes on.
                if (!(pc == loop_end && word == last.word && loop_goes_on())) {
                    more = false;
                    break;
                }
                a_.ppc = loop_end;
                a_.pc = address;
                call_entry<Handlers>(last, word);
                if (QEL_DSP_UNLIKELY(!stretch_.active)) goto settled;
                done += 1;
                pc = address;
            }
        }
        if (more) {
            // Less than a whole pass is left of a closing loop here, so this runs what fits and
            // stops before the loop end at the latest.
            const uint32_t left = (uint32_t)r0 - done;
            if (!straight_part(address + (n < left ? n : left))) goto settled;
        }
    } catch (...) {
        // Instructions finished before the throw are charged and the failing one is not, just as
        // in single steps.
        if (stretch_.active) settle_stretch();
        throw;
    }
    stretch_.active = false;
    a_.pc = pc;
    cycles_ += done;
    x_.remaining = r0 - (int32_t)done;
    // With nothing run, false makes the execute loop take a single step; otherwise it would try
    // the same stretch again without progress.
    return done != 0;
settled:
    // A bus access settled the state inside the running instruction.
    cycles_ += 1;
    // settle_stretch counted only the instructions before the running one, so its own cycle is
    // added here.
    x_.remaining -= 1;
    return true;
}

uint32_t Adsp2104::run_compiled(unsigned address, uint64_t limit) {
    if (!block_at_ || !block_at_[address] || !cache_ || !program_view_ || limit == 0) return 0;
    Decoded* const cache = cache_.get();
    const ProgramView& view = *program_view_;
    const uint32_t cells = view.external_count;
    const uint32_t external_span = cells > 0x3801 + 2 * 0x800 ? (cells - 0x3801 + 1) / 2 - 0x800 : 0;
    // run_block spends x_.remaining, so the limit is lent to it through that field and the real
    // budget is put back afterwards. Only the cycle count moves, and its difference is the number
    // of instructions run.
    const int32_t saved = x_.remaining;
    x_.remaining = (int32_t)std::min<uint64_t>(limit, 0x7FFFFFFF);
    const uint64_t before = cycles_;
    // As a stretch from here would take it: the straight instructions
    // measured from address, the whole loop body when they close the loop.
    auto take = [&](const uint16_t* external, unsigned end, auto fetch) {
        Decoded& entry = cache[address];
        if (entry.run == 0) entry.run = measure_run(address, end, fetch);
        uint32_t n = (entry.run & 0x7Fu) - 1u;
        bool closes = false;
        if (a_.loop_end - address < n) {
            n = a_.loop_end - address;
            const uint32_t top = x_.sp[0] > 0 ? x_.pc_stack[x_.sp[0] - 1] : x_.pc_stack[0];
            closes = top == address;
        }
        run_block(address, n, closes, external, fetch);
    };
    if (address < view.internal_count) {
        const uint32_t* internal = view.internal;
        take(nullptr, view.internal_count, [internal](unsigned a) { return internal[a]; });
    } else if (address - 0x800 < external_span && view.external_enabled && *view.external_enabled) {
        const uint16_t* external = view.external;
        take(external, 0x800 + external_span, [external](unsigned a) { return external_word(external, a); });
    }
    x_.remaining = saved;
    return (uint32_t)(cycles_ - before);
}

void Adsp2104::settle_stretch() {
    // k counts the instructions completed before the running one. With 12 done in earlier passes,
    // a start of 0x100 and ppc at 0x103, k is 15 and pc becomes 0x104. At the loop end pc goes
    // back to the start instead.
    const uint32_t k = stretch_.done + (a_.ppc - stretch_.start);
    a_.pc = a_.ppc == stretch_.loop_end ? stretch_.start : a_.ppc + 1;
    cycles_ = stretch_.cycles + k;
    x_.remaining = stretch_.remaining - (int32_t)k;
    stretch_.active = false;
}

void Adsp2104::set_irq(unsigned line, bool level) {
    if (line >= 10) throw std::out_of_range("ADSP IRQ line");
    // Only a rise from low to high sets the latch, so the old level must be tested before it is
    // overwritten. Lowering the line leaves the latch set. Nothing is taken here; the request
    // waits for the next check_irqs.
    if (level && !x_.line[line]) x_.latch[line] = 1;
    x_.line[line] = level ? 1 : 0;
    eligible_valid_ = false;
}

uint8_t Adsp2104::refresh_irq_eligibility() const {
    uint8_t m = 0;
    auto req = [&](unsigned line, bool edge) { return edge ? x_.latch[line] != 0 : x_.line[line] != 0; };
    if (req(2, x_.icntl & 0x04)) m |= 0x20;
    if (x_.latch[4]) m |= 0x10;
    if (x_.latch[3]) m |= 0x08;
    if (req(1, x_.icntl & 0x02)) m |= 0x04;
    if (req(0, x_.icntl & 0x01)) m |= 0x02;
    if (x_.latch[5]) m |= 0x01;
    eligible_ = m & (uint8_t)x_.imask;
    eligible_valid_ = true;
    return eligible_;
}

void Adsp2104::check_irqs() {
    uint8_t m = irq_eligible();
    if (!m) return;
    for (int k = 0; k < 6; ++k) {
        if (m & (0x20 >> k)) {
            if (generate_irq((int)kPriorityLine[k], k)) return;
        }
    }
}

bool Adsp2104::generate_irq(int line, int priority) {
    if (!(x_.imask & (0x20 >> priority))) return false;
    // A level-sensitive line still requests after this until the board lowers it; only the mask
    // below holds it off.
    x_.latch[line] = 0;
    push_pc(a_.pc);
    // The status goes on the stack before IMASK is cut down, so pop_status brings back the mask
    // from before the interrupt.
    push_status();
    // Vectors lie four words apart: priority 0 starts at 0x0004 and priority 5 at 0x0018.
    a_.pc = 0x0004 + 4 * (uint32_t)priority;
    a_.idle = 0;
    // With nesting on, only this priority and the lower ones are masked. Priority 2 clears 0x0F,
    // which includes its own bit 0x08, and leaves 0x20 and 0x10 able to interrupt. With nesting
    // off all six are masked.
    if (x_.icntl & 0x10)
        x_.imask &= (uint16_t)~(0x3F >> priority);
    else
        x_.imask &= (uint16_t)~0x3F;
    eligible_valid_ = false;
    return true;
}

// The loop is seven instructions, so pc may be at most 0x3FF9 and no active loop end may fall
// within pc to pc + 6. Any pending interrupt refuses the fold.
bool Adsp2104::can_repeat_polling_loop(uint32_t mark, uint32_t cond) const {
    if (trace || a_.chip_type != 2 || a_.pc > 0x3FF9 || mark > 0x3FFF || a_.astat > 0xFF || x_.i[7] > 0x3FFF)
        return false;
    if (bank_[ZERO] != 0 || (cond != 4 && cond != 5)) return false;
    if (!(a_.loop_end < a_.pc || a_.loop_end > a_.pc + 6)) return false;
    if (irq_eligible() != 0) return false;
    // Both values fit in 14 bits, so the sign of the 16-bit difference is simply the comparison:
    // 0x0100 - 0x0200 is 0xFF00, which is negative. An overflow flag set earlier counts only while
    // MSTAT bit 0x04 is on.
    bool an = x_.i[7] < mark;
    bool av = (a_.mstat & 0x04) && (a_.astat & AV);
    bool lt = an != av;
    return cond == 4 ? lt : !lt;
}

bool Adsp2104::repeat_polling_loop(uint32_t mark, uint32_t cond, uint64_t iterations) {
    if (iterations == 0 || !can_repeat_polling_loop(mark, cond)) return false;
    const uint32_t i7 = x_.i[7];
    // Every iteration leaves the same registers and flags, so they are written once and only the
    // cycles are multiplied, seven per iteration. pc stays at the loop's start and ppc names its
    // last instruction.
    bank_[AY0] = (uint16_t)mark;
    bank_[AR] = (uint16_t)i7;
    bank_[AF] = (uint16_t)(i7 - mark);
    uint32_t flags = 0;
    if (i7 == mark) flags |= AZ;
    if (i7 < mark) flags |= AN;
    else flags |= AC;
    a_.astat = (a_.astat & a_.keep_mask) | flags;
    a_.ppc = a_.pc + 6;
    x_.remaining = 0;
    cycles_ += 7 * iterations;
    return true;
}

bool Adsp2104::can_repeat_self_jump(uint32_t word) const {
    // The condition is in the low four bits and the target in the 14 above them. 0x18010F at pc
    // 0x0010 jumps to itself under condition 15, which is always true.
    if ((word & 0xFFFC0000u) != 0x180000u || trace) return false;
    if (a_.pc > 0x3FFF || ((word >> 4) & 0x3FFF) != a_.pc || a_.pc == a_.loop_end) return false;
    // The status bound keeps the lookup inside the table's 256 columns.
    if (a_.astat > 0xFF || (word & 15) == 14 || !cond_table_[word & 15][a_.astat]) return false;
    return irq_eligible() == 0;
}

bool Adsp2104::repeat_self_jump(uint32_t word, uint64_t executions) {
    if (!can_repeat_self_jump(word)) return false;
    if (executions == 0) return true;
    a_.ppc = a_.pc;
    x_.remaining = -1;
    cycles_ += executions;
    return true;
}

// ---- Stacks -------------------------------------------------------------

void Adsp2104::push_pc(uint32_t value) {
    // A push onto a full stack drops the value and sets an overflow bit that none of the stack
    // routines clears.
    if (x_.sp[0] >= 16) { a_.sstat |= PC_OVER; return; }
    x_.pc_stack[x_.sp[0]++] = value;
    a_.sstat &= ~PC_EMPTY;
}

uint32_t Adsp2104::pop_pc() {
    // Popping an empty stack leaves the depth at 0 and returns slot 0 again, so the last value
    // bottomed out is read repeatedly.
    if (x_.sp[0] > 0 && --x_.sp[0] == 0) a_.sstat |= PC_EMPTY;
    return x_.pc_stack[x_.sp[0]];
}

void Adsp2104::push_cntr(uint32_t value) {
    if (x_.sp[1] >= 4) { a_.sstat |= CNT_OVER; return; }
    x_.cntr_stack[x_.sp[1]++] = value;
    a_.sstat &= ~CNT_EMPTY;
}

void Adsp2104::pop_cntr() {
    if (x_.sp[1] > 0 && --x_.sp[1] == 0) a_.sstat |= CNT_EMPTY;
    a_.cntr = x_.cntr_stack[x_.sp[1]];
}

void Adsp2104::push_status() {
    if (x_.sp[2] >= 4) { a_.sstat |= STAT_OVER; return; }
    uint16_t* e = x_.status_stack[x_.sp[2]++];
    e[0] = (uint16_t)a_.mstat;
    e[1] = x_.imask;
    e[2] = (uint16_t)a_.astat;
    a_.sstat &= ~STAT_EMPTY;
}

void Adsp2104::pop_status() {
    if (x_.sp[2] > 0 && --x_.sp[2] == 0) a_.sstat |= STAT_EMPTY;
    const uint16_t* e = x_.status_stack[x_.sp[2]];
    // The three words are read in the order push_status wrote them: MSTAT, IMASK, ASTAT.
    a_.mstat = e[0];
    apply_mstat();
    x_.imask = e[1];
    eligible_valid_ = false;
    a_.astat = e[2];
    // The restored IMASK may let a waiting interrupt through. If one is taken it pushes a_.pc as
    // it stands and moves it to the vector, so pc has to be final before this call.
    check_irqs();
}

void Adsp2104::push_loop(uint32_t value) {
    if (x_.sp[3] >= 4) { a_.sstat |= LOOP_OVER; return; }
    x_.loop_stack[x_.sp[3]++] = value;
    // The end address sits above the four condition bits: 0x1235 means end 0x123 and condition 5.
    // The pair is copied out so the execute loop need not look at the stack.
    a_.loop_end = (value >> 4) & 0x3FFF;
    a_.loop_cond = value & 15;
    a_.sstat &= ~LOOP_EMPTY;
}

void Adsp2104::pop_loop() {
    if (x_.sp[3] > 0) --x_.sp[3];
    // The enclosing loop becomes current again; with none left, loop_end goes back to the value no
    // address matches.
    if (x_.sp[3] > 0) {
        uint32_t top = x_.loop_stack[x_.sp[3] - 1];
        a_.loop_end = top >> 4;
        a_.loop_cond = top & 15;
    } else {
        a_.loop_end = 0xFFFF;
        a_.loop_cond = 0;
        a_.sstat |= LOOP_EMPTY;
    }
}

// ---- Register groups ----------------------------------------------------

void Adsp2104::logerror(const char* format, ...) const {
    // Longer messages are cut to fit. The function always throws, and callers rely on it not
    // returning.
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    throw std::runtime_error(text);
}

void Adsp2104::write_reg1(unsigned code, unsigned value) {
    code &= 15;
    if (code >= 12)
        logerror("ADSP %04x: Writing to an invalid register! RGP=01 RegCode=%1X Val=%04X\n",
                 a_.ppc, code, value & 0xFFFF);
    if (code < 4) {
        x_.i[code] = value & 0x3FFF;
        x_.base[code] = x_.i[code] & x_.lmask[code];
    } else if (code < 8) {
        // Shifting bit 13 up to the sign and back extends the 14-bit value: 0x3FFF becomes -1 and
        // 0x2000 becomes -8192.
        x_.m[code - 4] = (int32_t)((value & 0x3FFF) << 18) >> 18;
    } else {
        unsigned n = code - 8;
        x_.l[n] = value & 0x3FFF;
        x_.lmask[n] = mask_table_[x_.l[n]];
        x_.base[n] = x_.i[n] & x_.lmask[n];
    }
}

void Adsp2104::write_reg2(unsigned code, unsigned value) {
    code &= 15;
    if (code >= 12) logerror("ADSP %04x: Writing to an invalid register!\n", a_.ppc);
    if (code < 4) {
        x_.i[4 + code] = value & 0x3FFF;
        x_.base[4 + code] = x_.i[4 + code] & x_.lmask[4 + code];
    } else if (code < 8) {
        x_.m[code] = (int32_t)((value & 0x3FFF) << 18) >> 18;
    } else {
        // Codes 8 to 11 map to L4 to L7 here, while M4 to M7 use their code unchanged.
        unsigned n = code - 4;
        x_.l[n] = value & 0x3FFF;
        x_.lmask[n] = mask_table_[x_.l[n]];
        x_.base[n] = x_.i[n] & x_.lmask[n];
    }
}

// Codes 12 to 15 read the L registers a second time, although writing them is an error. A negative
// M shows its low 16 bits, so -1 reads as 0xFFFF.
unsigned Adsp2104::read_reg12(unsigned group, unsigned code) const {
    unsigned off = group == 2 ? 4 : 0;
    code &= 15;
    if (code < 4) return x_.i[off + code] & 0xFFFF;
    if (code < 8) return (uint32_t)x_.m[off + code - 4] & 0xFFFF;
    if (code < 12) return x_.l[off + code - 8] & 0xFFFF;
    return x_.l[off + code - 12] & 0xFFFF;
}

int Adsp2104::read_reg3(unsigned code) {
    switch (code & 15) {
    case 0: return (int)a_.astat;
    case 1: return (int)a_.mstat;
    case 2: return (int)a_.sstat;
    case 3: return x_.imask;
    case 4: return x_.icntl;
    case 5: return (int)(a_.cntr & 0xFFFF);
    case 6: return bank_[SB];
    case 7: return x_.px;
    case 8: return (int)(bus_.sport_receive(0) & 0xFFFF);
    case 10: return (int)(bus_.sport_receive(1) & 0xFFFF);
    // Reading this code pops the PC stack, so it must be done exactly once per instruction.
    case 15: return (int)(pop_pc() & 0xFFFF);
    default:
        logerror("ADSP %04x: Reading from an invalid register! RGP=b11 RegCode=%1X\n", a_.ppc, code & 15);
    }
}

void Adsp2104::write_ifc(unsigned value) {
    x_.ifc = (uint16_t)value;
    static constexpr unsigned kLine[5] = {0, 1, 3, 4, 2};
    for (unsigned b = 0; b < 5; ++b)
        if (value & (2u << b)) x_.latch[kLine[b]] = 0;
    for (unsigned b = 0; b < 5; ++b)
        if (value & (0x80u << b)) x_.latch[kLine[b]] = 1;
    eligible_valid_ = false;
    check_irqs();
}

void Adsp2104::write_reg3(unsigned code, unsigned value) {
    switch (code & 15) {
    case 0: a_.astat = value & 0xFF; break;
    case 1: a_.mstat = value & x_.mstat_mask; apply_mstat(); break;
    // The cached eligibility must be dropped before check_irqs, or a newly unmasked interrupt
    // would be judged by the old mask.
    case 3: x_.imask = (uint16_t)(value & x_.imask_mask); eligible_valid_ = false; check_irqs(); break;
    case 4: x_.icntl = (uint8_t)(value & 0x1F); eligible_valid_ = false; check_irqs(); break;
    // Loading the counter this way saves the old count for an outer loop; code 13 replaces it
    // without a push.
    case 5: push_cntr(a_.cntr); a_.cntr = value & 0x3FFF; break;
    // The five bits are sign-extended to the whole cell, so 0x1F is stored as 0xFFFF.
    case 6: bank_[SB] = (uint16_t)(int16_t)((int32_t)((value & 0x1F) << 27) >> 27); break;
    case 7: x_.px = (uint8_t)value; break;
    case 9: bus_.sport_transmit(0, (uint16_t)value); break;
    case 11: bus_.sport_transmit(1, (uint16_t)value); break;
    case 12: write_ifc(value & 0xFFFF); break;
    case 13: a_.cntr = value & 0x3FFF; break;
    case 15: push_pc(value & 0x3FFF); break;
    default: logerror("ADSP %04x: Writing to an invalid register!\n", a_.ppc);
    }
}

// Built in place: an entry assembled first and copied in as one 16-byte
// load would wait on the two narrower stores that made it.
void Adsp2104::journal_write(uint16_t* cell) { data_view_->journal->emplace_back(cell, *cell); }

void Adsp2104::data_write_dag1(unsigned op, unsigned value) {
    unsigned i = (op >> 2) & 3, m = op & 3;
    // The write uses the address from before the modify, so post_modify must come second.
    dm_write(dag_address(i, true), (uint16_t)value);
    post_modify(i, m);
}

// ---- Accessors ----------------------------------------------------------

unsigned Adsp2104::ibase(unsigned i) const {
    if (i > 7) throw std::out_of_range("ADSP I base");
    return x_.base[i];
}
unsigned Adsp2104::ireg(unsigned i) const {
    if (i > 7) throw std::out_of_range("ADSP I register");
    return x_.i[i];
}
unsigned Adsp2104::mreg(unsigned i) const {
    if (i > 7) throw std::out_of_range("ADSP M register");
    // The full 32-bit pattern comes back, so -1 is 0xFFFFFFFF here and not the 0xFFFF that
    // read_reg12 gives.
    return (uint32_t)x_.m[i];
}
unsigned Adsp2104::lreg(unsigned i) const {
    if (i > 7) throw std::out_of_range("ADSP L register");
    return x_.l[i];
}
void Adsp2104::set_ireg(unsigned i, unsigned value) {
    if (i > 7) throw std::out_of_range("ADSP I register");
    x_.i[i] = value & 0x3FFF;
    x_.base[i] = x_.i[i] & x_.lmask[i];
}

// ---- Saved state --------------------------------------------------------

void Adsp2104::save(Snapshot& out) const {
    // The offsets are part of the stored format. Bytes 460 to 1023 and 1072 to 1119 are left as
    // the caller had them, so clear the snapshot first if its raw bytes are to be compared or
    // stored.
    std::memcpy(out.bytes + 0, &a_, sizeof a_);
    std::memcpy(out.bytes + 52, bank_, sizeof bank_);
    std::memcpy(out.bytes + 100, &x_, sizeof x_);
    std::memcpy(out.bytes + 1024, alt_bank_, sizeof alt_bank_);
    std::memcpy(out.bytes + 1120, &cycles_, sizeof cycles_);
}

// The budget left is part of the second block, so two states that differ only in it do not count
// as alike.
bool Adsp2104::same_but_position(const Snapshot& a, const Snapshot& b) {
    // The register blocks and banks as save() lays them out, without the
    // program counter and the one before it (bytes 4 to 11); the bytes
    // between them are not written, and the cycle count follows them.
    return std::memcmp(a.bytes, b.bytes, 4) == 0 &&
           std::memcmp(a.bytes + 12, b.bytes + 12, sizeof(RegsA) - 12) == 0 &&
           std::memcmp(a.bytes + 52, b.bytes + 52, sizeof(bank_) + sizeof(RegsB)) == 0 &&
           std::memcmp(a.bytes + 1024, b.bytes + 1024, sizeof(alt_bank_)) == 0;
}

void Adsp2104::restore(const Snapshot& in) {
    std::memcpy(&a_, in.bytes + 0, sizeof a_);
    std::memcpy(bank_, in.bytes + 52, sizeof bank_);
    std::memcpy(&x_, in.bytes + 100, sizeof x_);
    std::memcpy(alt_bank_, in.bytes + 1024, sizeof alt_bank_);
    std::memcpy(&cycles_, in.bytes + 1120, sizeof cycles_);
    // Eligibility is not in the snapshot and has to be worked out again from the restored lines,
    // latches and masks.
    eligible_valid_ = false;
}

// ---- Boot page and translation switch -----------------------------------

void Adsp2104::load_boot_data(const uint8_t* source, size_t source_bytes, uint32_t* dest, size_t word_count) {
    if (!source || source_bytes < 4 || !dest) throw std::invalid_argument("invalid ADSP boot buffer");
    // The fourth byte gives the page length in units of eight words, less one: 0 means 8 words and
    // 255 means 2048.
    size_t words = ((size_t)source[3] + 1) * 8;
    if (words > word_count || words > source_bytes / 4)
        throw std::out_of_range("ADSP boot page exceeds source or internal program RAM");
    // Each word takes four source bytes, high byte first, and the fourth is skipped. Bytes 0x18,
    // 0x01, 0x0F give 0x18010F.
    for (size_t k = 0; k < words; ++k)
        dest[k] = ((uint32_t)source[4 * k] << 16) | ((uint32_t)source[4 * k + 1] << 8) | source[4 * k + 2];
}

bool Adsp2104::translation_default() {
    // process-wide: the default is found once per process
    static std::once_flag once;
    static bool on = true;
    std::call_once(once, [] { on = !read_sound_switches().dsp_interpreter; });
    return on;
}

void Adsp2104::set_translation(bool on) {
    if (on) {
        // A cache that already exists is kept with its decoded entries. New entries fill as their
        // addresses are first run.
        if (!cache_) cache_ = std::make_unique<Decoded[]>(0x4000);
    } else {
        // Without the cache, execute picks the interpreting loop and run_compiled returns 0. The
        // run loops hold the raw pointer, so this must not happen while execute is running.
        cache_.reset();
    }
}

}  // namespace qel
