// Guest interpreter, stretches: admitted plain units taken back to back with
// their step record in registers, straight blocks of words decoded once per
// start address, and the handlers that run a word with its op fixed.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "runtime/cpu/guest_cpu.h"
#include "runtime/cpu/idle/idle_loops.h"
#include "runtime/cpu/interp/interp_exec.h"
#include "runtime/cpu/interp/interp_plain.h"
#include "runtime/cpu/isa/mips_isa.h"
#include "runtime/cpu/pc_events.h"

namespace qel::interp {
namespace {

// Runs a word of the op in a stretch after its step; false, having done
// nothing, for a memory access the quick RAM path does not take.
using StretchHandler = StepEntry;
// The op's handler; null for ops a stretch leaves and for branches.
StretchHandler stretch_handler(Op op);
// The handler for a word: the floating-point unit's direct entry where it
// has one, else the op's.
StretchHandler stretch_handler(Op op, uint32_t word) {
    if (op == Op::FPU_S || op == Op::FPU_D)
        if (const StretchHandler h = format_entry(word)) return h;
    return stretch_handler(op);
}

// Straight runs of words a stretch takes, decoded once per start address:
// every word but a page's last, up to the first the stretch leaves, and a
// branch with its slot that end it. A block's words are checked against RAM
// once where the stretch comes to it, and decoded again when one differs.
// While it runs, and between passes of a loop that branches back to its
// start, only the stretch's own quick stores can write RAM: those that hit
// the block's words mark it (`watch`), and the words after such a store and
// before the next pass are then checked again, a changed word ending the
// block there.
struct BlockOp {
    uint32_t word;
    uint32_t flags;
    StretchHandler run;   // null for the branch
    mips::Op op;
    StretchKind kind;
    bool quiet_float;
    uint8_t cost;
    uint8_t width;
    uint8_t align;
};
constexpr unsigned kBlockOps = 16;
struct Block {
    uint32_t physical = ~0u;
    uint32_t count = 0;        // ops, the branch and its slot included
    uint32_t straight = 0;     // ops before the branch
    bool branch = false;       // ops[straight] is a branch, the next op its slot
    uint8_t link = 0;          // the register the branch links before its slot, 0 for none
    uint32_t total_cost = 0;
    uint32_t min_cost = 0;
    uint32_t words[kBlockOps + 2];           // the words decoded, as RAM held them
    uint32_t cost_before[kBlockOps + 1];     // of the straight ops before each
    ThreadedOp thread[kBlockOps + 1];        // the straight ops' entries, then one that stops
    BlockOp ops[kBlockOps + 2];
    // For a block that loops back to its own start through a BEQ or BNE
    // whose slot is a register op other than a NOP that writes neither of
    // the branch's registers: the straight ops' entries, the slot's and one
    // that stops. The slot then runs before the branch is decided, which
    // reads the same registers either way, and the slot of a BEQ or BNE runs
    // whether the branch is taken or not (see loop_passes).
    bool folds_slot = false;
    ThreadedOp pass[kBlockOps + 2];
};
// process-wide: the interpreter's caches of the one guest program
Block blocks[1024];

// The words of the block running: a store into them sets `hit`.
struct Watch {
    uint32_t start = ~0u;
    uint32_t bytes = 0;
    bool hit = false;
};
// process-wide: the interpreter's caches of the one guest program
Watch watch;

// A quick store of W bytes at physical p: marks the watch when it reaches
// one of the block's words (an 8-byte store covers two).
template <unsigned W>
[[gnu::always_inline]] inline bool store_hits_block(uint32_t p) {
    constexpr uint32_t kReach = W == 8 ? 4 : 0;
    if ((p & ~3u) + kReach - watch.start >= watch.bytes + kReach) return false;
    watch.hit = true;
    return true;
}

constexpr bool is_quick_store(Op op) { return op == Op::SB || op == Op::SH || op == Op::SW || op == Op::SD; }

ThreadedEntry threaded_entry(Op op, uint32_t word, StretchKind kind, bool quiet_float);
const ThreadedOp* thread_stop(const ThreadedOp* op, const ThreadedRun&) { return op; }

// Passes of a block with its slot folded that its entries may still take
// one after the other without returning (loop_passes sets it).
// process-wide: the interpreter's caches of the one guest program
uint64_t passes_left = 0;
// At most that many at once: each loop back is a jump where the compiler
// turns the call into one, and a build that does not would grow the stack
// by a pass's frames each time (an unoptimised one takes none).
#if defined(__OPTIMIZE__)
constexpr uint64_t kPassesAtOnce = 64;
#else
constexpr uint64_t kPassesAtOnce = 0;
#endif

// The slot entry of a block with its slot folded, which ends the pass: the
// slot's register op, then at the BEQ or BNE (BNE for kNe), whose registers
// the op after it holds in its rs and rt: with the branch taken and passes
// left, the block again from its start, one pass fewer left; otherwise the
// op after it, a stop, the branch not taken up.
template <Op kOp, bool kNoZero, bool kNe>
const ThreadedOp* thread_slot(const ThreadedOp* op, const ThreadedRun& run);
// Per register op: its slot entries for BEQ and BNE, guarding writes of r0
// and not; null for other ops.
ThreadedEntry slot_entry(Op op, bool no_zero, bool ne);

// The register a branch links into before its slot runs, 0 when none.
unsigned link_register(Op op, uint32_t word) {
    if (op == Op::JAL) return 31;
    if (op == Op::JALR) return mips::rd(word);
    if ((word >> 26) == 1 && (mips::rt(word) & 16)) return 31;   // REGIMM and link
    return 0;
}

// Fills a block's pass entries where its slot may run with the straight
// ops. A register op cannot raise, so the slot's entry never needs its pc.
void fold_slot(Block& b) {
    const uint32_t branch = b.ops[b.straight].word, slot = b.ops[b.straight + 1].word;
    const unsigned major = branch >> 26;
    if ((major != 4 && major != 5) || mips::simm16(branch) != -static_cast<int32_t>(b.straight + 1) ||
        b.ops[b.straight + 1].kind != StretchKind::kRegister || slot == 0)
        return;
    const Operands f = operands(slot);
    const unsigned written = (slot >> 26) == 0 ? f.rd : f.rt;
    if (written != 0 && (written == mips::rs(branch) || written == mips::rt(branch))) return;
    std::copy_n(b.thread, b.straight, b.pass);
    b.pass[b.straight] = {slot_entry(b.ops[b.straight + 1].op, writes_no_zero(slot, f), major == 5), slot, f.rs, f.rt,
                          f.rd, f.sa};
    b.pass[b.straight + 1] = {&thread_stop, branch, static_cast<uint8_t>(mips::rs(branch)),
                              static_cast<uint8_t>(mips::rt(branch)), 0, 0};
    b.folds_slot = true;
}

[[gnu::noinline]] void decode_block(Block& b, uint32_t physical, const uint8_t* ram, uint64_t ram_size) {
    b.physical = physical;
    b.count = b.straight = b.total_cost = 0;
    b.branch = false;
    b.folds_slot = false;
    b.link = 0;
    b.min_cost = 255;
    auto add = [&b](uint32_t word, const mips::OpInfo& in, StretchKind kind) {
        const bool quiet = quiet_float_word(in, word);
        const Operands f = operands(word);
        b.thread[b.count] = {threaded_entry(in.op, word, kind, quiet), word, f.rs, f.rt, f.rd, f.sa};
        b.cost_before[b.count] = b.total_cost;
        b.words[b.count] = word;
        b.ops[b.count++] = {word,    in.flags, stretch_handler(in.op, word), in.op, kind, quiet,
                            in.cost, in.width, ignored_address_bits(in.op)};
        b.total_cost += in.cost;
        b.min_cost = std::min<uint32_t>(b.min_cost, in.cost);
    };
    // The op after the straight ones stops the threaded run.
    auto end_straight = [&b] {
        b.straight = b.count;
        b.thread[b.straight] = {&thread_stop, 0, 0, 0, 0, 0};
        b.cost_before[b.straight] = b.total_cost;
    };
    // A pc-event site ends the block before it, so that its unit is taken
    // where the event can be raised (a delay slot raises none); so does the
    // head of an idle loop, whose unit begins with the idle step, a pc
    // where a game hook may act (branch or slot), whose step runs the hooks,
    // and the exception entry, which the dispatcher runs.
    for (uint32_t a = physical; b.count < kBlockOps && ((a + 4) & 0xFFFu) != 0 && uint64_t{a} + 8 <= ram_size &&
                                !is_pc_event_site(0x80000000u | a) && !idle_fast_forward_head(0x80000000u | a) &&
                                !game_hook_pc(0x80000000u | a) && !exception_entry_pc(0x80000000u | a);
         a += 4) {
        uint32_t word;
        std::memcpy(&word, ram + a, 4);
        const mips::OpInfo& in = mips::decode(word);
        const StretchKind kind = stretch_kind(in, code_name_word(word) || analog_hook_word(word));
        if (kind == StretchKind::kLeave) break;
        if (kind == StretchKind::kBranch) {
            uint32_t slot;
            std::memcpy(&slot, ram + a + 4, 4);
            const mips::OpInfo& sin = mips::decode(slot);
            const StretchKind skind = stretch_kind(sin, code_name_word(slot) || analog_hook_word(slot));
            if (skind == StretchKind::kLeave || skind == StretchKind::kBranch || game_hook_pc(0x80000000u | (a + 4)))
                break;
            end_straight();
            add(word, in, kind);
            add(slot, sin, skind);
            b.branch = true;
            b.link = static_cast<uint8_t>(link_register(in.op, word));
            fold_slot(b);
            return;
        }
        add(word, in, kind);
    }
    end_straight();
}

// The block at physical, its words checked against RAM.
[[gnu::always_inline]] inline const Block& block_at(uint32_t physical, const uint8_t* ram, uint64_t ram_size) {
    Block& b = blocks[(physical >> 2) & 1023];
    if (b.physical != physical || std::memcmp(b.words, ram + physical, 4 * b.count) != 0)
        decode_block(b, physical, ram, ram_size);
    return b;
}

// Runs a block's straight ops from k, as the threaded entries do, but with
// each word checked against RAM first: after a store into the block's words.
[[gnu::noinline]] uint32_t run_checked(GuestCpu& m, uint8_t* ram, recomp_context* ctx, const Block& b,
                                       const uint8_t* code, uint32_t pc, uint32_t k) {
    const uint32_t n = b.straight;
    for (; k < n; ++k) {
        const BlockOp& op = b.ops[k];
        uint32_t word;
        std::memcpy(&word, code + 4 * k, 4);
        if (word != op.word) break;
        if (op.kind == StretchKind::kFloat && !(op.quiet_float && quiet_float_now(ctx))) break;
        if (!op.run(m, ram, ctx, pc + 4 * k, word)) break;
    }
    return k;
}

// Runs a block's straight ops from k up to one that does not take its word
// or a floating-point word that may raise; returns where it stopped.
[[gnu::always_inline]] inline uint32_t run_straight(GuestCpu& m, uint8_t* ram, recomp_context* ctx, const Block& b,
                                                   const uint8_t* code, uint32_t pc, uint32_t k,
                                                   const uint64_t* quick_limits) {
    if (!watch.hit) {
        const ThreadedRun run{&m, m.ram.data(), ctx, b.thread, pc, quick_limits};
        const ThreadedOp* t = &b.thread[k];
        k = static_cast<uint32_t>(t->run(t, run) - b.thread);
        if (!watch.hit) return k;
    }
    return run_checked(m, ram, ctx, b, code, pc, k);
}

// A stretch: admitted plain units run back to back with the step record,
// the counters and the quiet record in registers, for as long as every unit
// is one the unit loop would take as an admitted plain step and hand straight
// back. Nothing reaches the board: memory accesses go ahead only at quick RAM
// addresses and everything else ends the stretch before its unit. Only
// floating-point instructions may raise; the step record is published to the
// context before each. On leaving, the context, the quiet record and the run
// hold exactly what the unit loop would have left at the same point.
class Stretch {
public:
    using End = StretchEnd;

    Stretch(GuestCpu& m, recomp_context* ctx, PlainRun& run)
        : m_(m), ctx_(ctx), run_(run), stats_(guest_interp_stats()), ram_(m.ram.data()), ram_size_(m.ram.size()),
          instructions_(ctx->instructions), cycles_(ctx->cycles), budget_(m.quiet.budget),
          counted_(m.quiet.counted), room_(run.room), limit_(run.instruction_limit), arm_end_(run.arm_cycle_end),
          arm_(run.arm), arm_phases_(run.arm_phases), armed_(m.quiet.armed),
          quick_limits_{quick_ram_limit<1>(ram_size_), quick_ram_limit<2>(ram_size_), quick_ram_limit<4>(ram_size_),
                        quick_ram_limit<8>(ram_size_)} {}

    // Runs from the unit at pc, with nothing pending. Ending before a unit,
    // it leaves pc there and `charged` at the last charge it made (unchanged
    // when it took no unit); ending after one, whose cost is then pending and
    // whose next pc is the context's, it leaves pc at that unit.
    [[gnu::always_inline]] End run(uint8_t* ram, uint32_t& pc, uint32_t free_page, uint64_t& charged) {
        const End end = loop(ram, pc, free_page, charged);
        flush(end == End::kAfterUnit ? next_ : pc, end == End::kAfterUnit);
        return end;
    }

private:
    [[gnu::always_inline]] End loop(uint8_t* ram, uint32_t& pc, uint32_t free_page, uint64_t& charged) {
        uint32_t unblocked = 1;   // a pc whose block has just taken nothing
        uint32_t next = 0;
        bool unit_done = false;   // a block ended with a branch unit whose next pc is `next`
        for (;;) {
            if (room_ == 0 || instructions_ >= limit_) return End::kBeforeUnit;
            if (guest_interp_stretch_blocks && (pc & ~0x20000FFFu) == free_page && pc != unblocked) {
                const Block& b = block_at(pc & 0x1FFFFFFCu, ram_, ram_size_);
                if (b.count != 0 && block_admitted(b)) {
                    watch = {b.physical, 4 * b.count, false};
                    BlockRun r = run_block(ram, pc, b, charged);
                    // A loop that branches back to the block's own start: of
                    // the next pass's checks only the charge and the block's
                    // admission remain, so the block runs again at once.
                    bool before_unit = false;
                    while (r.branch_pc != 0 && r.next == pc && r.next != r.branch_pc + 4 && pending_ < room_ &&
                           b.physical == (pc & 0x1FFFFFFCu)) {
                        // A store of the last pass into the block's words:
                        // the next pass only while they are as decoded.
                        if (watch.hit) {
                            if (words_changed(b)) break;
                            watch.hit = false;
                        }
                        bias_ = (pc >> 29) == 5 ? 0x20000000u : 0;
                        bias_changed_ = true;
                        if (!loop_back(pc, b, charged)) {
                            before_unit = true;
                            break;
                        }
                        if (!b.branch || b.ops[b.straight + 1].kind == StretchKind::kMemory) {
                            r = run_block(ram, pc, b, charged);
                            continue;
                        }
                        // Two forms, so that a loop whose slot is not
                        // folded runs no test of the folded form's.
                        r = b.folds_slot ? loop_passes<true>(ram, pc, b, charged, before_unit)
                                         : loop_passes<false>(ram, pc, b, charged, before_unit);
                        if (before_unit) break;
                    }
                    if (before_unit) continue;
                    if (r.branch_pc != 0) {
                        pc = r.branch_pc;
                        next = r.next;
                        unit_done = true;
                    } else if (r.units != 0) {
                        pc += 4 * r.units;
                        continue;
                    } else {
                        unblocked = pc;
                    }
                }
            }
            if (unit_done) {
                unit_done = false;
            } else if (!unit(ram, pc, next)) {
                return End::kBeforeUnit;
            }
            next_ = next;
            // The unit loop's next pass: the next pc in the page known to
            // hold no translated function, and the charge within the room.
            const bool same_page = next == pc + 4 && (next & 0xFFFu) != 0 && (pc & ~0x20000FFFu) == free_page;
            if (exception_entry_pc(next)) return End::kAfterUnit;
            if (!same_page) {
                if ((next & 0xC0000003u) != 0x80000000u || uint64_t{next & 0x1FFFFFFCu} + 4 > ram_size_ ||
                    ((next & ~0x20000000u) & ~0xFFFu) != free_page)
                    return End::kAfterUnit;
                bias_ = (next >> 29) == 5 ? 0x20000000u : 0;
                bias_changed_ = true;
            } else if (uint64_t{next & 0x1FFFFFFCu} + 4 > ram_size_) {
                return End::kAfterUnit;
            }
            if (pending_ >= room_) return End::kAfterUnit;
            charge(pending_);
            charged = pending_;
            pending_ = 0;
            pc = next;
        }
    }

    // The unit at pc, one instruction or a branch with its slot, taken whole
    // or not at all; `next` gets its next pc.
    // A pc-event site while a handler is registered is left to the unit
    // loop, which raises the event; so is an idle loop's head, a hooked pc
    // while a hook group is on (its full step runs the hooks) and the
    // exception entry (the unit loop hands it to the dispatcher).
    [[gnu::always_inline]] bool unit(uint8_t* ram, uint32_t pc, uint32_t& next) {
        if (pc_event_due(pc) || idle_fast_forward_head(pc) || exception_entry_pc(pc) || (hook_pcs_ && game_hook_pc(pc)))
            return false;
        uint32_t word;
        std::memcpy(&word, ram_ + (pc & 0x1FFFFFFCu), 4);
        const DecodeSlot& d = decode_at(pc & 0x1FFFFFFCu, word);
        if (d.kind == StretchKind::kBranch) return branch_unit(ram, pc, d, next);
        if (!takes(d, word, 0)) return false;
        step(pc, word, d.step_flags, 0);
        count_unit();
        if (d.kind == StretchKind::kFloat && !quiet(d.quiet_float)) publish(pc, false);
        bool plain = true;
        run_op(m_, ram, ctx_, pc, word, d.op, d.flags, plain);
        branch_pending_ = false;
        next = pc + 4;
        return true;
    }

    // Whether every step and charge of the whole block would be admitted
    // and every arming on the way would leave the quiet record as it is, so
    // that the block's counting may be done in sums.
    [[gnu::always_inline]] bool block_admitted(const Block& b) const {
        const uint64_t limit = limit_;
        if (b.total_cost >= room_ || instructions_ + b.count > limit) return false;
        if (!arm_) return true;
        if (!arm_phases_) return armed_ == 0;
        const uint64_t end = arm_end_;
        return armed_ == 1 && b.min_cost >= 1 && budget_ + 1 <= limit - instructions_ && cycles_ <= end &&
               budget_ <= end - cycles_ && room_ <= budget_ + 1;
    }

    // The loop back to the block at pc that ended with a branch unit: the
    // unit's pending cost charged, then whether the next pass is admitted.
    [[gnu::always_inline]] bool loop_back(uint32_t pc, const Block& b, uint64_t& charged) {
        next_ = pc;
        charge(pending_);
        charged = pending_;
        pending_ = 0;
        return block_admitted(b);
    }

    struct BlockRun {
        uint32_t units;       // straight units taken, all charged
        uint32_t branch_pc;   // nonzero: then the branch unit there, its last cost pending
        uint32_t next;        // after the branch unit: its next pc
    };

    // Runs the block's units from pc for as long as its words are in RAM and
    // its accesses quick.
    [[gnu::always_inline]] BlockRun run_block(uint8_t* ram, uint32_t pc, const Block& b, uint64_t& charged) {
        const uint8_t* const code = ram_ + (pc & 0x1FFFFFFCu);
        return finish_block(ram, pc, b, charged, run_straight(m_, ram, ctx_, b, code, pc, 0, quick_limits_));
    }

    // The rest of run_block once its straight ops have run up to k.
    [[gnu::always_inline]] BlockRun finish_block(uint8_t* ram, uint32_t pc, const Block& b, uint64_t& charged,
                                                 uint32_t k) {
        const uint8_t* const code = ram_ + (pc & 0x1FFFFFFCu);
        Tally tally;
        for (;; k = run_straight(m_, ram, ctx_, b, code, pc, k, quick_limits_)) {
            // A floating-point word that may raise: its step published first.
            if (k == b.straight || (watch.hit && changed(b, code, k)) || b.ops[k].kind != StretchKind::kFloat)
                break;
            const BlockOp& op = b.ops[k];
            const uint32_t at = pc + 4 * k;
            count_to(b, tally, k);
            begin_unit(at, op.word, op.cost);
            tally.counted = k + 1;
            publish(at, false);
            pending_ = 0;
            op.run(m_, ram, ctx_, at, op.word);
            tally.cost += op.cost;
            ++k;
        }
        if (k == b.straight && b.branch && (!watch.hit || (!changed(b, code, k) && !changed(b, code, k + 1)))) {
            const BlockOp& br = b.ops[k];
            const BlockOp& sl = b.ops[k + 1];
            if (sl.kind != StretchKind::kMemory || quick_access(sl.word, sl.width, sl.align, b.link)) {
                took_ = true;
                const uint32_t at = pc + 4 * k;
                const Branch t = evaluate(ctx_, at, br.word, br.op, br.flags);
                if (t.likely && !t.taken) {
                    count_to(b, tally, k);
                    begin_unit(at, br.word, br.cost);
                    branch_pending_ = true;
                    return {k, at, at + 8};
                }
                // The straight ops and the branch charged at once, the slot's step begun.
                tally.cost += br.cost;
                count_to(b, tally, k);
                instructions_ += 2;
                ++units_;
                take_slot(ram, at, sl);
                return {k, at, t.taken ? t.target : at + 8};
            }
        }
        if (k == 0) return {0, 0, 0};
        count_to(b, tally, k);
        took_ = true;
        last_pc_ = pc + 4 * (k - 1);
        last_word_ = b.ops[k - 1].word;
        branch_pending_ = false;
        charged = b.ops[k - 1].cost;
        return {k, 0, 0};
    }

    // Passes of a block that loops back to its own start through a branch
    // whose slot is no load or store, run as run_block and the loop back in
    // loop() take them, with what is the same on every pass (the threaded
    // run's fixed part, the branch and its slot, the step record the branch
    // unit leaves) set up once: from a pass just admitted, for as long as
    // each pass takes all its straight ops and branches back and the next
    // is admitted. `before_unit` is set when the next pass is not admitted
    // after its loop back; otherwise the loop back of the pass returned
    // has not been taken.
    template <bool kFold>
    [[gnu::always_inline]] BlockRun loop_passes(uint8_t* ram, uint32_t pc, const Block& b, uint64_t& charged,
                                                bool& before_unit) {
        // With the slot folded, a pass's entries run the slot too, and at
        // their end may take the next pass themselves while passes_left
        // allows: a run of them that stops before their end has not run the
        // slot of its pass (a register op cannot stop, and only a store can
        // mark the watch).
        constexpr bool fold = kFold;   // b.folds_slot
        const ThreadedOp* const first = fold ? b.pass : b.thread;
        const ThreadedRun run{&m_, m_.ram.data(), ctx_, first, pc, quick_limits_};
        const uint32_t straight = b.straight;
        const ThreadedOp* const stop = &first[fold ? straight + 1 : straight];
        const BlockOp& br = b.ops[straight];
        const BlockOp& sl = b.ops[straight + 1];
        const uint32_t at = pc + 4 * straight;
        const uint64_t straight_cost = b.cost_before[straight] + br.cost;
        // A BEQ or BNE (or its likely form) back to the block's start with a
        // register slot: passes whose loop back is known admitted run with
        // their counting left to the end of the run of them, where it is done
        // in sums (every such pass counts the same and nothing in it reads the
        // counters).
        const unsigned major = br.word >> 26;
        const bool direct = (major & 0x2Eu) == 4 && mips::branch_target(at, br.word) == pc &&
                            sl.kind == StretchKind::kRegister && b.total_cost != 0;
        const uint64_t* const r = ctx_->gpr;
        const unsigned brs = mips::rs(br.word), brt = mips::rt(br.word);
        const bool ne = (major & 1) != 0;
        uint64_t direct_left = direct ? direct_passes(b) : 0;   // passes that may go uncounted
        uint64_t uncounted = 0;
        for (;;) {
            uint64_t at_once = 0;
            if constexpr (fold) {
                at_once = std::min(direct_left, kPassesAtOnce);
                passes_left = at_once;
            }
            const ThreadedOp* const t = first->run(first, run);
            if (at_once != 0) {
                // Passes the entries took, each branching back: counted as
                // the loop below counts its own.
                const uint64_t looped = at_once - passes_left;
                uncounted += looped;
                direct_left -= looped;
            }
            if (t != stop || watch.hit) {
                count_passes(b, uncounted, at, sl, charged);
                uint32_t k = static_cast<uint32_t>(t - first);
                if (watch.hit) k = run_checked(m_, ram, ctx_, b, ram_ + (pc & 0x1FFFFFFCu), pc, k);
                return finish_block(ram, pc, b, charged, k);
            }
            took_ = true;
            Branch taken;
            if (direct_left != 0) {
                if ((r[brs] == r[brt]) != ne) {
                    if (!fold && sl.word != 0) sl.run(m_, ram, ctx_, at + 4, sl.word);
                    ++uncounted;
                    --direct_left;
                    continue;
                }
                taken = {pc, false, (br.flags & mips::kLikely) != 0};
            } else {
                taken = evaluate(ctx_, at, br.word, br.op, br.flags);
            }
            count_passes(b, uncounted, at, sl, charged);
            if (taken.likely && !taken.taken) {
                Tally none;
                count_to(b, none, straight);
                begin_unit(at, br.word, br.cost);
                branch_pending_ = true;
                return {straight, at, at + 8};
            }
            charge(straight_cost);
            instructions_ += straight + 2;
            units_ += straight + 1;
            take_slot(ram, at, sl, !fold);
            const uint32_t next = taken.taken ? taken.target : at + 8;
            // The loop back, as loop() takes it (the pc's bias is already set).
            if (next != pc || pending_ >= room_ || watch.hit || b.physical != (pc & 0x1FFFFFFCu))
                return {straight, at, next};
            if (!loop_back(pc, b, charged)) {
                before_unit = true;
                return {straight, at, next};
            }
            if (direct) direct_left = direct_passes(b);
        }
    }

    // From a pass of the block just admitted, the number of passes, this one
    // first, after each of which the loop back is admitted again: the charge
    // stays within the room and the instructions within the limit. The rest
    // of the admission holds from one pass to the next: the quiet record is
    // not armed again within them, the cost of a pass is at least its count
    // of instructions, and the budget, the room and the cycle count move by
    // that cost together.
    [[gnu::always_inline]] uint64_t direct_passes(const Block& b) const {
        const uint64_t by_room = (room_ - 1) / b.total_cost;
        const uint64_t by_limit = (limit_ - instructions_) / b.count;
        return std::min(by_room, by_limit) - 1;
    }

    // Counts n whole passes of a block looping back to its start through the
    // branch at `at` with the slot sl, each loop back taken, as loop_passes
    // would have counted them one by one.
    [[gnu::always_inline]] void count_passes(const Block& b, uint64_t& n, uint32_t at, const BlockOp& sl,
                                             uint64_t& charged) {
        if (n == 0) return;
        charge(n * b.total_cost);
        instructions_ += n * b.count;
        units_ += n * (b.straight + 1);
        last_pc_ = at + 4;
        last_word_ = sl.word;
        branch_pc_ = at;
        branch_seen_ = true;
        branch_pending_ = false;
        next_ = at - 4 * b.straight;
        charged = sl.cost;
        pending_ = 0;
        n = 0;
    }

    // The slot of the branch unit at `at`, the straight ops and the branch
    // charged: its step begun, then the slot taken (its access found quick
    // where it has one; a NOP slot does nothing) unless it has run already.
    [[gnu::always_inline]] void take_slot(uint8_t* ram, uint32_t at, const BlockOp& sl, bool run = true) {
        pending_ = sl.cost;
        last_pc_ = at + 4;
        last_word_ = sl.word;
        branch_pc_ = at;
        branch_seen_ = true;
        if (sl.kind == StretchKind::kFloat && !quiet(sl.quiet_float)) publish(at + 4, true);
        if (run && sl.word != 0) sl.run(m_, ram, ctx_, at + 4, sl.word);
        branch_pending_ = false;
    }

    // Units of a block run counted so far, and a cost due besides that of
    // the straight ops after them.
    struct Tally {
        uint32_t counted = 0;
        uint64_t cost = 0;
    };
    // Counts units [counted, n) as steps charged in full.
    [[gnu::always_inline]] void count_to(const Block& b, Tally& t, uint32_t n) {
        const uint64_t units = n - t.counted;
        instructions_ += units;
        charge(t.cost + b.cost_before[n] - b.cost_before[t.counted]);
        units_ += units;
        t.counted = n;
        t.cost = 0;
    }
    // Whether any of the block's words is no longer the one decoded, after a
    // store into them; the block is then decoded again at its next use.
    [[gnu::noinline]] bool words_changed(const Block& b) const {
        if (std::memcmp(b.words, ram_ + b.physical, 4 * b.count) == 0) return false;
        blocks[(b.physical >> 2) & 1023].physical = ~0u;
        return true;
    }
    // Whether op i's word in RAM is no longer the one decoded; the block is
    // then decoded again at its next use.
    [[gnu::always_inline]] static bool changed(const Block& b, const uint8_t* code, uint32_t i) {
        uint32_t word;
        std::memcpy(&word, code + 4 * i, 4);
        if (word == b.ops[i].word) return false;
        blocks[(b.physical >> 2) & 1023].physical = ~0u;
        return true;
    }

    // The step of a unit beginning at pc whose arming leaves the record as it is.
    [[gnu::always_inline]] void begin_unit(uint32_t pc, uint32_t word, uint64_t cost) {
        ++instructions_;
        ++units_;
        pending_ = cost;
        last_pc_ = pc;
        last_word_ = word;
    }

    // A branch unit, taken whole or not at all: the slot must be one the
    // stretch takes, at an address it can read, and both steps admitted.
    [[gnu::always_inline]] bool branch_unit(uint8_t* ram, uint32_t pc, const DecodeSlot& d, uint32_t& next) {
        const uint32_t slot_pc = pc + 4;
        if ((slot_pc & 0xC0000000u) != 0x80000000u || uint64_t{slot_pc & 0x1FFFFFFCu} + 4 > ram_size_ ||
            (hook_pcs_ && game_hook_pc(slot_pc)))
            return false;
        uint32_t slot_word;
        std::memcpy(&slot_word, ram_ + (slot_pc & 0x1FFFFFFCu), 4);
        // Neighbouring words have neighbouring decode slots: d stays.
        const uint32_t word = d.word;
        const uint16_t step_flags = d.step_flags;
        const DecodeSlot& sd = decode_at(slot_pc & 0x1FFFFFFCu, slot_word);
        if (sd.kind == StretchKind::kLeave || sd.kind == StretchKind::kBranch) return false;
        if (!takes(sd, slot_word, link_register(d.op, word))) return false;
        // The slot's step follows the branch's, with the branch's cost due.
        const uint64_t cost = step_flags & 0xFF;
        const Saved saved = save();
        step(pc, word, step_flags, 0);
        if (cost >= room_ || instructions_ >= limit_) {
            restore(saved);
            return false;
        }
        count_unit();
        const Branch b = evaluate(ctx_, pc, word, d.op, d.flags);
        if (b.likely && !b.taken) {
            branch_pending_ = true;
            next = pc + 8;
            return true;
        }
        step(slot_pc, slot_word, sd.step_flags, cost);
        branch_pc_ = pc;
        branch_seen_ = true;
        if (sd.kind == StretchKind::kFloat && !quiet(sd.quiet_float)) publish(slot_pc, true);
        bool plain = true;
        run_op(m_, ram, ctx_, slot_pc, slot_word, sd.op, sd.flags, plain);
        branch_pending_ = false;
        next = b.taken ? b.target : pc + 8;
        return true;
    }

    // Whether the stretch may take the instruction: registers only, or a
    // load or store at a quick RAM address (its base not the branch's link).
    [[gnu::always_inline]] bool takes(const DecodeSlot& d, uint32_t word, unsigned link) const {
        if (d.kind == StretchKind::kRegister || d.kind == StretchKind::kFloat) return true;
        return d.kind == StretchKind::kMemory && quick_access(word, d.width, d.align, link);
    }

    // Whether the load or store `word` of `width` bytes (less the low bits
    // `align` it ignores) reaches quick RAM, its base not the register
    // `link` that a branch writes before it.
    [[gnu::always_inline]] bool quick_access(uint32_t word, unsigned width, unsigned align, unsigned link) const {
        const unsigned base = mips::rs(word);
        if (base != 0 && base == link) return false;
        const uint64_t address = ctx_->gpr[base] + static_cast<uint64_t>(mips::simm16(word));
        return quick_ram(m_, ctx_, static_cast<uint32_t>(address) & ~align, width);
    }

    // The admitted plain step of the instruction at pc with `c` cycles due.
    [[gnu::always_inline]] void step(uint32_t pc, uint32_t word, uint16_t step_flags, uint64_t c) {
        const bool rearm = arm_ && !(armed_ && c >= 1);
        charge(c);
        ++instructions_;
        pending_ = step_flags & 0xFF;
        last_pc_ = pc;
        last_word_ = word;
        if (rearm) arm();
    }

    [[gnu::always_inline]] void charge(uint64_t c) {
        room_ -= c;
        cycles_ += c;
        budget_ -= c;
        counted_ += c;
    }

    // PlainRun::arm_admitted over the values held here.
    [[gnu::always_inline]] void arm() {
        armed_ = 0;
        const uint64_t b =
            PlainRun::arm_budget(arm_phases_, limit_, arm_end_, pending_, budget_, instructions_, cycles_);
        if (b == 0) return;
        budget_ = b;
        armed_ = 1;
        room_ = std::min(room_, b + 1);
    }

    struct Saved {
        uint64_t instructions, cycles, budget, counted, room, pending;
        uint32_t last_pc, last_word;
        uint8_t armed;
    };
    [[gnu::always_inline]] Saved save() const {
        return {instructions_, cycles_, budget_, counted_, room_, pending_, last_pc_, last_word_, armed_};
    }
    [[gnu::always_inline]] void restore(const Saved& s) {
        instructions_ = s.instructions;
        cycles_ = s.cycles;
        budget_ = s.budget;
        counted_ = s.counted;
        room_ = s.room;
        pending_ = s.pending;
        last_pc_ = s.last_pc;
        last_word_ = s.last_word;
        armed_ = s.armed;
    }

    [[gnu::always_inline]] void count_unit() {
        took_ = true;
        ++units_;
    }

    // The units taken so far, into the statistics.
    [[gnu::always_inline]] void count_units() {
        stats_.units += units_;
        stats_.stretch_units += units_;
        units_ = 0;
    }

    // The context as the unit loop leaves it while the instruction just
    // stepped at pc runs (in the delay slot of branch_pc_ when `slot`).
    // Whether a floating-point word can raise nothing now.
    [[gnu::always_inline]] bool quiet(bool quiet_float) const {
        return quiet_float && quiet_float_now(ctx_);
    }

    [[gnu::always_inline]] void publish(uint32_t pc, bool slot) {
        count_units();
        stats_.continuation = 0;
        ctx_->instructions = instructions_;
        ctx_->cycles = cycles_;
        m_.quiet.budget = budget_;
        m_.quiet.counted = counted_;
        m_.quiet.armed = armed_;
        ctx_->pc = pc;
        ctx_->pending_cycles = pending_;
        ctx_->last_pc = last_pc_;
        ctx_->last_word = last_word_;
        ctx_->branch_pending = 0;
        ctx_->in_delay_slot = slot;
        if (branch_seen_) ctx_->branch_pc = branch_pc_;
        if (bias_changed_) ctx_->pc_bias = bias_;
    }

    [[gnu::always_inline]] void flush(uint32_t pc, bool after_unit) {
        if (!took_) return;
        count_units();
        stats_.continuation = pc;
        ctx_->instructions = instructions_;
        ctx_->cycles = cycles_;
        m_.quiet.budget = budget_;
        m_.quiet.counted = counted_;
        m_.quiet.armed = armed_;
        run_.room = room_;
        ctx_->pc = pc;
        ctx_->pending_cycles = after_unit ? pending_ : 0;
        ctx_->last_pc = last_pc_;
        ctx_->last_word = last_word_;
        ctx_->branch_pending = branch_pending_;
        ctx_->in_delay_slot = 0;
        if (branch_seen_) ctx_->branch_pc = branch_pc_;
        if (bias_changed_) ctx_->pc_bias = bias_;
    }

    GuestCpu& m_;
    recomp_context* const ctx_;
    PlainRun& run_;
    GuestInterpStats& stats_;
    const uint8_t* const ram_;
    const uint64_t ram_size_;
    uint64_t instructions_, cycles_, budget_, counted_, room_;
    const uint64_t limit_, arm_end_;   // the run's instruction limit and arming cycle end
    const bool arm_, arm_phases_;
    const bool hook_pcs_ = run_.hook_pcs;
    uint8_t armed_;
    uint64_t units_ = 0;   // taken and not yet in the statistics
    uint64_t pending_ = 0;
    uint32_t next_ = 0, last_pc_ = 0, last_word_ = 0, branch_pc_ = 0, bias_ = 0;
    bool took_ = false, branch_pending_ = false, branch_seen_ = false, bias_changed_ = false;
    const uint64_t quick_limits_[4];
};

constexpr uint8_t kOpWidth[] = {
    0,
#define QEL_MIPS_WIDTH(name, mn, mask, match, form, cost, width, flags) width,
    QEL_MIPS_OPS(QEL_MIPS_WIDTH)
#undef QEL_MIPS_WIDTH
};

// The op's step as a function of its word: the interpreter's own instruction
// with the op fixed, so that only what the op uses is decoded.
template <Op kOp>
bool stretch_op(GuestCpu& m, uint8_t* ram, recomp_context* ctx, uint32_t pc, uint32_t word) {
    bool plain = true;
    if constexpr (stretch_kind_of(kOp) == StretchKind::kMemory) {
        constexpr unsigned kWidth = kOpWidth[static_cast<unsigned>(kOp)];
        constexpr uint32_t kAlign = ignored_address_bits(kOp);
        const uint64_t address = ctx->gpr[mips::rs(word)] + static_cast<uint64_t>(mips::simm16(word));
        const uint32_t a = static_cast<uint32_t>(address) & ~kAlign;
        if (!quick_ram<kWidth>(m, ctx, a)) return false;
        run_op<true>(m, m.ram.data(), ctx, pc, word, kOp, 0, plain);
        if constexpr (is_quick_store(kOp)) store_hits_block<kWidth>(a & 0x1FFFFFFFu);
        return true;
    }
    run_op(m, ram, ctx, pc, word, kOp, 0, plain);
    return true;
}

// The op's threaded entry. A stretch runs in kernel mode only (a plain run
// starts there and nothing a stretch takes changes the mode), so a quick
// access needs the address test alone.
// The op's register and shift fields come decoded with its word; with
// kNoZero, writes_no_zero holds for them.
template <Op kOp, bool kNoZero>
const ThreadedOp* thread_op(const ThreadedOp* op, const ThreadedRun& run) {
    GuestCpu& m = *run.m;
    uint8_t* const ram = run.ram;
    recomp_context* const ctx = run.ctx;
    const uint32_t word = op->word;
    const Operands f{op->rs, op->rt, op->rd, op->sa};
    const uint32_t pc = run.pc(op);
    bool plain = true;
    if constexpr (stretch_kind_of(kOp) == StretchKind::kMemory) {
        constexpr unsigned kWidth = kOpWidth[static_cast<unsigned>(kOp)];
        constexpr uint32_t kAlign = ignored_address_bits(kOp);
        const uint64_t address = ctx->gpr[f.rs] + static_cast<uint64_t>(mips::simm16(word));
        const uint32_t a = static_cast<uint32_t>(address) & ~kAlign;
        if (!quick_ram_below<kWidth>(run.quick_limits[kWidthShift<kWidth>], a)) return op;
        run_decoded<true, kNoZero>(m, ram, ctx, pc, word, f, kOp, 0, plain);
        if constexpr (is_quick_store(kOp))
            if (store_hits_block<kWidth>(a & 0x1FFFFFFFu)) return op + 1;
    } else {
        if constexpr (stretch_kind_of(kOp) == StretchKind::kFloat)
            if (!quiet_float_now(ctx)) return op;
        run_decoded<false, kNoZero>(m, ram, ctx, pc, word, f, kOp, 0, plain);
    }
    ++op;
    return op->run(op, run);
}

template <Op kOp, bool kNoZero, bool kNe>
const ThreadedOp* thread_slot(const ThreadedOp* op, const ThreadedRun& run) {
    recomp_context* const ctx = run.ctx;
    const Operands f{op->rs, op->rt, op->rd, op->sa};
    bool plain = true;
    run_decoded<false, kNoZero>(*run.m, run.ram, ctx, 0, op->word, f, kOp, 0, plain);
    ++op;
    const uint64_t* const r = ctx->gpr;
    if (passes_left == 0 || (r[op->rs] == r[op->rt]) == kNe) return op;
    --passes_left;
    return run.first->run(run.first, run);
}

template <Op kOp>
constexpr ThreadedEntry slot_entry_of(bool no_zero, bool ne) {
    if constexpr (stretch_kind_of(kOp) == StretchKind::kRegister) {
        if (no_zero) return ne ? &thread_slot<kOp, true, true> : &thread_slot<kOp, true, false>;
        return ne ? &thread_slot<kOp, false, true> : &thread_slot<kOp, false, false>;
    } else {
        return nullptr;
    }
}

// Per op, by [no_zero][ne].
constexpr ThreadedEntry kSlotEntries[][2][2] = {
    {{nullptr, nullptr}, {nullptr, nullptr}},
#define QEL_MIPS_SLOT(name, mn, mask, match, form, cost, width, flags)                  \
    {{slot_entry_of<Op::name>(false, false), slot_entry_of<Op::name>(false, true)}, \
     {slot_entry_of<Op::name>(true, false), slot_entry_of<Op::name>(true, true)}},
    QEL_MIPS_OPS(QEL_MIPS_SLOT)
#undef QEL_MIPS_SLOT
};

ThreadedEntry slot_entry(Op op, bool no_zero, bool ne) { return kSlotEntries[static_cast<unsigned>(op)][no_zero][ne]; }

template <Op kOp>
constexpr StretchHandler handler_of() {
    constexpr StretchKind kind = stretch_kind_of(kOp);
    if constexpr (kind == StretchKind::kRegister || kind == StretchKind::kMemory || kind == StretchKind::kFloat)
        return &stretch_op<kOp>;
    else
        return nullptr;
}

constexpr StretchHandler kStretchHandlers[] = {
    nullptr,
#define QEL_MIPS_HANDLER(name, mn, mask, match, form, cost, width, flags) handler_of<Op::name>(),
    QEL_MIPS_OPS(QEL_MIPS_HANDLER)
#undef QEL_MIPS_HANDLER
};

StretchHandler stretch_handler(Op op) { return kStretchHandlers[static_cast<unsigned>(op)]; }

template <Op kOp, bool kNoZero>
constexpr ThreadedEntry thread_entry_of() {
    constexpr StretchKind kind = stretch_kind_of(kOp);
    if constexpr (kind == StretchKind::kRegister || kind == StretchKind::kMemory || kind == StretchKind::kFloat)
        return &thread_op<kOp, kNoZero>;
    else
        return &thread_stop;
}

// Per op: the entry that guards writes of r0, and the one for words whose
// writes reach no r0.
constexpr ThreadedEntry kThreadEntries[][2] = {
    {&thread_stop, &thread_stop},
#define QEL_MIPS_THREAD(name, mn, mask, match, form, cost, width, flags) \
    {thread_entry_of<Op::name, false>(), thread_entry_of<Op::name, true>()},
    QEL_MIPS_OPS(QEL_MIPS_THREAD)
#undef QEL_MIPS_THREAD
};

// A straight op's threaded entry: a floating-point word that may raise even
// while quiet_float_now holds stops the run, so that its step is published
// first; the unit's direct entry where it has one.
ThreadedEntry threaded_entry(Op op, uint32_t word, StretchKind kind, bool quiet_float) {
    if (kind == StretchKind::kFloat) {
        if (!quiet_float) return &thread_stop;
        if (const ThreadedEntry e = format_thread_entry(word)) return e;
    }
    return kThreadEntries[static_cast<unsigned>(op)][writes_no_zero(word, operands(word))];
}

}  // namespace

// Its own call, so that the stretch's state stays in registers.
[[gnu::noinline]] StretchEnd run_stretch(GuestCpu& m, uint8_t* ram, recomp_context* ctx, PlainRun& run, uint32_t& pc,
                                         uint32_t free_page, uint64_t& charged) {
    Stretch stretch(m, ctx, run);
    // FCR31 owed by threaded FP words is brought up to date as the stretch
    // ends: inside it only FP words read or write it, and each of those
    // settles first. (A stretch that a guest exception or a stop ends
    // settles as the run's tracking ends.)
    const StretchEnd end = stretch.run(ram, pc, free_page, charged);
    fp_settle();
    return end;
}

}  // namespace qel::interp
