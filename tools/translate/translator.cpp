// The translator: block discovery, stub decisions and emission of the fixed
// translated-function form. Every emitted instruction carries its guest
// address, word and disassembly; labels are named after guest pcs.
#include "tools/translate/translator.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "runtime/cpu/isa/mips_isa.h"
#include "tools/translate/loop_heads.h"
#include "tools/translate/native_spans.h"

namespace qel::translate {
namespace {

using namespace qel::mips;

constexpr unsigned kMaxBlockInstructions = 128;

std::string fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string fmt(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string out(static_cast<size_t>(n), '\0');
    std::vsnprintf(out.data(), out.size() + 1, format, args);
    va_end(args);
    return out;
}

std::string name_of(uint32_t start, bool gap) { return fmt(gap ? "qel_gap_%08X" : "func_%08X", start); }

struct Insn {
    uint32_t pc = 0;
    uint32_t word = 0;
    const OpInfo* in = nullptr;
    uint32_t flags = 0;   // step flags
    unsigned cost() const { return flags & 0xFF; }
};

struct Block {
    uint32_t start = 0;
    std::vector<Insn> insns;
    bool stub = false;
};

class Program {
public:
    Program(const ElfImage& elf, std::vector<FunctionRange> funcs, const std::map<uint32_t, uint32_t>& patched)
        : elf_(elf), funcs_(std::move(funcs)), patched_(patched) {}
    const std::vector<FunctionRange>& functions() const { return funcs_; }
    const FunctionRange* find(uint32_t pc) const {
        auto it = std::upper_bound(funcs_.begin(), funcs_.end(), pc,
                                   [](uint32_t v, const FunctionRange& f) { return v < f.start; });
        if (it == funcs_.begin()) return nullptr;
        --it;
        return pc - it->start < it->size ? &*it : nullptr;
    }
    Insn insn(uint32_t pc) const {
        Insn i;
        i.pc = pc;
        auto p = patched_.find(pc);
        if (p != patched_.end()) i.word = p->second;
        else elf_.word_at(pc, i.word);   // a word outside the file reads as 0 (a NOP)
        i.in = &decode(i.word);
        i.flags = step_flags(i.word);
        return i;
    }

private:
    const ElfImage& elf_;
    std::vector<FunctionRange> funcs_;
    const std::map<uint32_t, uint32_t>& patched_;
};

// Block code names guest register n as G[n], a local of the translated
// function, so the host compiler keeps it in a host register across the
// block and the blocks chained to it; G[0] is the constant 0.
std::string to_locals(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t k = 0; k < text.size(); ++k) {
        const bool word_char = k > 0 && (std::isalnum(static_cast<unsigned char>(text[k - 1])) || text[k - 1] == '_');
        if (text[k] == 'R' && k + 1 < text.size() && text[k + 1] == '[' && !word_char) out += 'G';
        else out += text[k];
    }
    return out;
}

// The registers block code (in locals form) reads or writes, and those it writes.
void scan_locals(const std::string& text, uint32_t& touched, uint32_t& written) {
    for (size_t at = text.find("G["); at != std::string::npos; at = text.find("G[", at + 2)) {
        if (at > 0 && (std::isalnum(static_cast<unsigned char>(text[at - 1])) || text[at - 1] == '_')) continue;
        const size_t close = text.find(']', at);
        if (close == std::string::npos) break;
        const unsigned n = static_cast<unsigned>(std::stoul(text.substr(at + 2, close - at - 2)));
        if (n == 0 || n > 31) continue;
        touched |= 1u << n;
        if (text.compare(close, 4, "] = ") == 0) written |= 1u << n;
    }
}

// The registers in mask go back to the context.
std::string register_stores(uint32_t mask) {
    std::string out;
    for (unsigned n = 1; n < 32; ++n)
        if (mask & (1u << n)) out += fmt("ctx->gpr[%u] = G[%u]; ", n, n);
    return out;
}

std::string loads(uint32_t mask) {
    std::string out;
    for (unsigned n = 1; n < 32; ++n)
        if (mask & (1u << n)) out += fmt("G[%u] = ctx->gpr[%u]; ", n, n);
    return out;
}

bool has(const Insn& i, uint32_t flag) { return (i.in->flags & flag) != 0; }
bool is_branch(const Insn& i) { return has(i, kDelay); }

// Static target of a branch or jump, when it has one.
bool static_target(const Insn& i, uint32_t& target) {
    if (has(i, kJumpAbs)) {
        target = jump_target(i.pc, i.word);
        return true;
    }
    if (has(i, kCondBranch)) {
        target = branch_target(i.pc, i.word);
        return true;
    }
    return false;
}

bool odd_double_fpr(const Insn& i) {
    switch (i.in->op) {
        case Op::LDC1:
        case Op::SDC1: return (ft(i.word) & 1) != 0;
        case Op::DMFC1:
        case Op::DMTC1: return (fs(i.word) & 1) != 0;
        default: return false;
    }
}

// Instructions a block cannot run natively: they need runtime state, belong
// to the floating-point work, are refused, or are an odd double FPR access
// whose validity depends on Status.FR.
bool needs_slow(const Insn& i) {
    return i.in->op == Op::kInvalid || has(i, kRuntime | kFpLater | kRefused) || odd_double_fpr(i);
}

bool may_fault(const Insn& i) { return has(i, kLoad | kStore | kMayFault); }

// A whole-width load into a general register, and the store of the same width.
bool plain_load(const Insn& i) {
    switch (i.in->op) {
        case Op::LB:
        case Op::LBU:
        case Op::LH:
        case Op::LHU:
        case Op::LW:
        case Op::LWU:
        case Op::LD: return true;
        default: return false;
    }
}
bool plain_store(const Insn& i) {
    switch (i.in->op) {
        case Op::SB:
        case Op::SH:
        case Op::SW:
        case Op::SD: return true;
        default: return false;
    }
}

// An accepted span the slow form runs natively, with the words it was derived from.
struct PlannedSpan {
    SpanSite site;
    std::vector<uint32_t> words;
};
using SpanPlan = std::map<uint32_t, PlannedSpan>;

// What a unit is made of: a whole function, or one part of a long one (its
// first with the function's entry switch, slow-form dispatch, wrapper and
// block table), each with the symbols of other pieces it names.
struct Piece {
    std::string name;   // the function's, or its part's
    std::string text;
    uint64_t instructions = 0;
    std::set<std::string> declared;   // extern "C" host functions it names
    bool head = false;                // holds the function's entry switch
};

// The translation of one function.
class FunctionEmitter {
public:
    FunctionEmitter(const Program& prog, const FunctionRange& f, const Options& opt,
                    const std::set<uint32_t>& targets, const SpanPlan& spans)
        : prog_(prog), f_(f), light_(f.size / 4 > opt.long_function_instructions), opt_(opt), spans_(spans) {
        end_ = f.start + f.size;
        plan(targets);
        plan_parts();
        plan_locals();
        plan_forwards();
    }

    std::vector<Piece> emit();
    unsigned block_count() const { return static_cast<unsigned>(blocks_.size()); }
    bool light() const { return light_; }
    unsigned parts() const { return parts_; }
    unsigned stub_count() const {
        unsigned n = 0;
        for (const Block& b : blocks_) n += b.stub;
        return n;
    }

private:
    enum class Mode { kBlock, kSlow };

    // Where a cold path of a block instruction continues, and how much to refund.
    struct Cold {
        uint32_t c = 0;
        uint32_t d = 0;
        std::string resume;   // code after a returning cold path (empty: just continue)
    };

    bool inside(uint32_t pc) const { return pc >= f_.start && pc < end_; }
    bool idle_head(uint32_t pc) const { return opt_.idle_heads.count(pc) || opt_.plain_idle_heads.count(pc); }
    uint32_t idle_loop_exit(uint32_t head) const;
    std::string pcb(uint32_t pc) const { return fmt("0x%08xu + ctx->pc_bias", pc); }
    std::string comment(const Insn& i) const {
        return fmt("// %08x: %08x  %s", i.pc, i.word, disassemble(i.word, i.pc).c_str());
    }
    std::string slow_label() const { return f_.name + "_slow"; }
    std::string enter_name(const FunctionRange& g) const { return g.name + "_enter"; }

    void plan(const std::set<uint32_t>& targets);
    // An exit of the block being emitted; `pending` is the cost left pending
    // there (its last instruction's, or the branch's when a likely branch
    // nullified its delay slot).
    std::string exit_to(uint32_t target, Mode mode, uint32_t pending);
    std::string exit_to(uint32_t target, Mode mode) { return exit_to(target, mode, cur_last_cost()); }
    // The held charges and the state of the block being emitted go to the
    // context (nothing when nothing is held).
    std::string flush_here() const;
    // Leaving the blocks: the registers in mask go back to the context, then the held charges.
    std::string stores(uint32_t mask) const { return register_stores(mask) + flush_here(); }
    uint32_t cur_last_cost() const { return cur_ ? cur_->insns.back().cost() : 0; }
    // A block whose code calls nothing that may change the admission's
    // conditions (armed batching, the RAM window, LL bit, kernel mode, no
    // branch pending): a block entered from it needs only the credit and the
    // code word checked.
    static bool keeps_conditions(const Block& b) {
        for (const Insn& i : b.insns)
            if (i.in->op == Op::CACHE) return false;
        return true;
    }
    std::string op_code(const Insn& i, Mode mode, const Cold& cold);
    // A fault operation in a block first rewinds the up-front accounting.
    std::string op_plain(const Insn& i, Mode mode, const Cold& cold);
    std::string mem_code(const Insn& i, Mode mode, const Cold& cold);
    std::string branch_condition(const Insn& i) const;
    void emit_block(std::ostringstream& out, const Block& b);
    // The block's instructions and exits; the copy (rest) carries a label at
    // every entry of the rest and resumes its cold paths in itself.
    void emit_body(std::ostringstream& out, const Block& b, bool rest);
    void plan_locals();
    // Indices of the instructions after a load or store whose cold path may
    // resume the block there.
    static std::vector<size_t> cold_resumes(const Block& b) {
        std::vector<size_t> out;
        const size_t n = b.insns.size();
        const size_t body_end = n >= 2 && is_branch(b.insns[n - 2]) ? n - 2 : n;
        for (size_t k = 0; k < body_end; ++k)
            if (n - 1 - k > 0 && has(b.insns[k], kLoad | kStore)) out.push_back(k + 1);
        return out;
    }
    // A block whose branch goes back to its own start. Its cold paths resume
    // in the copy of the block, as the entry switch does, so that the loop
    // has a single entry and the host compiler lays it out as a loop.
    static bool loops_on_itself(const Block& b) {
        const size_t n = b.insns.size();
        if (b.stub || n < 2 || !is_branch(b.insns[n - 2]) || has(b.insns[n - 2], kJumpReg)) return false;
        uint32_t target = 0;
        return static_target(b.insns[n - 2], target) && target == b.start;
    }
    // Indices of the instructions after a load or store where a cold path
    // resumes the block itself (not its copy).
    std::vector<size_t> cold_resumes_inside(const Block& b) const {
        return resumes_in_copy(b) ? std::vector<size_t>{} : cold_resumes(b);
    }
    // A loop on itself resumes its cold paths in its copy; in the light form,
    // which has no copies, every block resumes in itself.
    bool resumes_in_copy(const Block& b) const { return !light_ && loops_on_itself(b); }
    // Indices of the instructions where the rest of a block may be entered:
    // none in the light form, whose slow form runs to the block's end.
    std::vector<size_t> rest_entries(const Block& b) const {
        std::vector<size_t> out;
        if (b.stub || light_) return out;
        const size_t n = b.insns.size();
        const size_t last = n >= 2 && is_branch(b.insns[n - 2]) ? n - 2 : n - 1;
        for (size_t k = 1; k <= last && k < n; ++k) out.push_back(k);
        return out;
    }
    std::string write_back() const { return mode_ == Mode::kBlock ? stores(wb_mask_) : std::string(); }
    // The slow form over [lo, hi) (the whole function, or a piece of it).
    void emit_slow(std::ostringstream& out, uint32_t lo, uint32_t hi);
    void emit_span(std::ostringstream& out, const PlannedSpan& span);

    const Program& prog_;
    const FunctionRange& f_;
    // A function longer than the options' long_function_instructions gets
    // the light form, which the host compiler builds in about linear time:
    // no block copies (a block's rest is not entered from its middle), no
    // words carried from a loop's store to its load.
    const bool light_;
    // The light form's blocks are cut into parts of consecutive blocks, each
    // a host function of at most the options' part_instructions: a transfer
    // to a block of another part leaves like one to another function.
    void plan_parts();
    std::vector<unsigned> part_of_;   // per block; all 0 outside the light form
    unsigned parts_ = 1;
    std::string part_name(unsigned k) const { return fmt("%s_part%u", f_.name.c_str(), k); }
    bool same_part(size_t a, size_t b) const { return part_of_[a] == part_of_[b]; }
    // The light form's slow form is cut the same way: piece k steps the
    // instructions of part k's blocks, and func_X_slow hands a pc to its
    // piece. Each part goes with its piece of the slow form, so that the
    // units can spread a long function.
    std::vector<uint32_t> part_start_;   // the first pc of each part
    unsigned part_at(uint32_t pc) const {
        return static_cast<unsigned>(std::upper_bound(part_start_.begin(), part_start_.end(), pc) - part_start_.begin()) - 1;
    }
    std::string slow_piece_name(unsigned k) const { return fmt("%s_slow%u", f_.name.c_str(), k); }
    int slow_piece_ = -1;   // the piece of the slow form being emitted (-1: the whole)
    // Continuing the slow form at pc: in the piece being emitted, or through
    // the piece that holds pc.
    std::string slow_goto(uint32_t pc) const {
        if (slow_piece_ < 0 || part_at(pc) == static_cast<unsigned>(slow_piece_)) return fmt("goto s_%08X;", pc);
        return fmt("ctx->pc = %s; return reinterpret_cast<void*>(&%s);", pcb(pc).c_str(),
                   slow_piece_name(part_at(pc)).c_str());
    }
    std::vector<Piece> emit_parts();
    bool holds_span(uint32_t lo, uint32_t hi) const {
        for (const auto& [pc, span] : spans_)
            if (pc >= lo && pc < hi) return true;
        return false;
    }
    bool emitting_rest_ = false;   // emit_body is writing a block's copy
    // The copy of a block that does not loop on itself lies in the
    // function's rest function (func_X_rest, built as the slow form is): it
    // runs only where a run enters a block in its middle, and the blocks'
    // function builds in about half the time without it. A loop's copy,
    // where its cold paths go on, stays beside the loop.
    bool copy_in_rest_fn(const Block& b) const { return !loops_on_itself(b) && !rest_entries(b).empty(); }
    bool in_rest_fn_ = false;   // emitting the rest function: a block of the function is left for
    std::string rest_fn_name() const { return f_.name + "_rest"; }
    // The host function that admits the rest of block b from its middle.
    std::string rest_way(const Block& b) const { return copy_in_rest_fn(b) ? rest_fn_name() : enter_name(f_); }
    void emit_copy(std::ostringstream& out, const Block& b);
    const Options& opt_;
    const SpanPlan& spans_;
    std::set<std::string> refs_;   // other functions' entry switches the code names
    uint32_t end_ = 0;
    std::vector<Block> blocks_;
    std::map<uint32_t, size_t> block_at_;
    // Blocks keep the guest registers they use in the locals G[1..31]; the
    // slow form and the runtime see them in ctx->gpr (R). Per block: the
    // registers loaded when it is entered from outside the blocks, the
    // registers that may be newer in G than in R when it is entered from
    // another block, and those it writes.
    std::vector<uint32_t> load_mask_, dirty_in_, writes_;
    std::vector<bool> chained_;   // reached from another block
    // Loads of a block that loops on itself whose word the block's own store
    // left in RAM on the pass before: per block, load index -> store index.
    // The local qel_fwd_N holds the word at the store's address whenever the
    // address is in the RAM window: read from RAM where the block is entered
    // other than by the loop's own chain and after every cold path, and set
    // by the store; the load takes it from there.
    void plan_forwards();
    std::vector<std::map<size_t, size_t>> fwd_;
    std::map<uint32_t, unsigned> fwd_id_;   // pc of a forwarding store -> N
    unsigned fwd_count_ = 0;
    bool fwd_on_ = false;                   // emitting the first body of a block with forwards
    std::string fwd_refresh_;               // reads the current block's qel_fwd_N from RAM
    std::string fwd_refresh_code(size_t block) const;
    // What a cold path of the current block runs after its runtime call.
    std::string after_cold() const {
        return fwd_refresh_.empty() ? std::string() : " " + fwd_refresh_.substr(0, fwd_refresh_.size() - 1);
    }
    std::map<uint32_t, unsigned> fwd_load_now_;   // pc of a forwarded load of the current block -> N
    Mode mode_ = Mode::kSlow;     // the form being emitted
    const Block* cur_ = nullptr;  // the block being emitted
    uint32_t wb_mask_ = 0;        // registers to store back at the block's exits and runtime calls
    // The blocks each block's code goes to directly (its static targets in
    // the function that are blocks of their own).
    std::vector<std::vector<size_t>> next_;
    std::set<std::string> loop_heads_;   // the labels that chains back from later blocks go to
    // The mark of each loop head after its label, in the piece of the
    // function's code that holds it (loop_heads.h: it leaves the code as it
    // is without it).
    void mark_loop_heads(std::vector<Piece>& pieces) const;
    // Whether the blocks' code goes from block `from` to block `to` (in the
    // light form, without leaving the part that holds them).
    bool reaches(size_t from, size_t to) const;
};

void FunctionEmitter::plan(const std::set<uint32_t>& targets) {
    std::set<uint32_t> leaders{f_.start};
    for (auto it = targets.lower_bound(f_.start); it != targets.end() && *it < end_; ++it) leaders.insert(*it);
    for (const std::set<uint32_t>* list :
         {&opt_.forced_stubs, &opt_.block_starts, &opt_.pc_events, &opt_.idle_heads, &opt_.plain_idle_heads})
        for (auto it = list->lower_bound(f_.start); it != list->end() && *it < end_; ++it)
            if ((*it & 3) == 0) leaders.insert(*it);
    for (uint32_t pc = f_.start; pc < end_; pc += 4) {
        Insn i = prog_.insn(pc);
        if (is_branch(i) && pc + 8 < end_) leaders.insert(pc + 8);
        if (has(i, kEndsBlock) && pc + 4 < end_) leaders.insert(pc + 4);
    }
    // Leaders only grow upward while blocks are cut, so one ordered pass sees all.
    for (auto it = leaders.begin(); it != leaders.end(); ++it) {
        Block b;
        b.start = *it;
        uint32_t pc = *it;
        for (;;) {
            Insn i = prog_.insn(pc);
            b.insns.push_back(i);
            if (is_branch(i)) {
                b.insns.push_back(prog_.insn(pc + 4));
                break;
            }
            if (has(i, kEndsBlock)) break;
            pc += 4;
            if (pc >= end_ || leaders.count(pc)) break;
            if (b.insns.size() >= kMaxBlockInstructions) {
                leaders.insert(pc);
                break;
            }
        }
        for (size_t k = 0; k < b.insns.size(); ++k) {
            const Insn& i = b.insns[k];
            if (needs_slow(i) || opt_.forced_stubs.count(i.pc) || opt_.pc_events.count(i.pc) || idle_head(i.pc))
                b.stub = true;
            if (k + 1 == b.insns.size() && k > 0 && is_branch(b.insns[k - 1]) && is_branch(i)) b.stub = true;
        }
        block_at_[b.start] = blocks_.size();
        blocks_.push_back(std::move(b));
    }
}

void FunctionEmitter::plan_parts() {
    part_of_.assign(blocks_.size(), 0);
    part_start_ = {f_.start};
    if (!light_) return;
    unsigned held = 0;
    for (size_t b = 0; b < blocks_.size(); ++b) {
        const unsigned n = static_cast<unsigned>(blocks_[b].insns.size());
        if (held > 0 && held + n > opt_.part_instructions) {
            ++parts_;
            held = 0;
            part_start_.push_back(blocks_[b].start);
        }
        part_of_[b] = parts_ - 1;
        held += n;
    }
}

// Which registers each block keeps in locals. The blocks of a function form a
// graph of direct gotos; a register written by a block may be newer in G than
// in the context at every block reachable from it (dirty_in_), and a block
// entered from outside loads every register that the blocks it reaches may
// read or store back, so each local that is read or stored holds the guest
// value.
void FunctionEmitter::plan_locals() {
    const size_t count = blocks_.size();
    std::vector<uint32_t> touched(count, 0);
    std::vector<std::vector<size_t>>& next = next_;
    next.assign(count, {});
    writes_.assign(count, 0);
    dirty_in_.assign(count, 0);
    load_mask_.assign(count, 0);
    chained_.assign(count, false);
    mode_ = Mode::kBlock;
    wb_mask_ = 0;
    for (size_t b = 0; b < count; ++b) {
        const Block& blk = blocks_[b];
        if (blk.stub) continue;
        cur_ = &blk;
        const size_t n = blk.insns.size();
        const bool ends_in_branch = n >= 2 && is_branch(blk.insns[n - 2]);
        std::string text;
        for (size_t k = 0; k < n; ++k) {
            const Insn& i = blk.insns[k];
            if (ends_in_branch && k == n - 2) {
                text += fmt("(uint32_t)R[%u]; ", rs(i.word)) + branch_condition(i) + "; ";
                if (has(i, kLink)) text += fmt("R[%u] = link; ", i.in->op == Op::JALR ? rd(i.word) : 31);
                continue;
            }
            text += op_code(i, Mode::kBlock, Cold{}) + "\n";
        }
        scan_locals(to_locals(text), touched[b], writes_[b]);
        std::vector<uint32_t> targets;
        const Insn& last = blk.insns.back();
        if (ends_in_branch) {
            const Insn& br = blk.insns[n - 2];
            uint32_t t = 0;
            if (!has(br, kJumpReg) && static_target(br, t)) targets.push_back(t);
            if (has(br, kCondBranch)) targets.push_back(br.pc + 8);
        } else if (!has(last, kEndsBlock)) {
            targets.push_back(last.pc + 4);
        }
        for (uint32_t t : targets) {
            if (!inside(t)) continue;
            auto it = block_at_.find(t);
            if (it == block_at_.end() || blocks_[it->second].stub || !same_part(b, it->second)) continue;
            next[b].push_back(it->second);
            chained_[it->second] = true;
        }
    }
    mode_ = Mode::kSlow;
    cur_ = nullptr;
    for (bool changed = true; changed;) {
        changed = false;
        for (size_t b = 0; b < count; ++b)
            for (size_t s : next[b]) {
                const uint32_t out = dirty_in_[b] | writes_[b];
                if ((dirty_in_[s] | out) != dirty_in_[s]) {
                    dirty_in_[s] |= out;
                    changed = true;
                }
            }
    }
    for (size_t b = 0; b < count; ++b) {
        if (blocks_[b].stub) continue;
        std::vector<bool> seen(count, false);
        std::vector<size_t> work{b};
        seen[b] = true;
        while (!work.empty()) {
            const size_t at = work.back();
            work.pop_back();
            load_mask_[b] |= touched[at] | dirty_in_[at];
            for (size_t s : next[at])
                if (!seen[s]) {
                    seen[s] = true;
                    work.push_back(s);
                }
        }
    }
}

// A pass of a self-looping block that is entered by the loop's own chain
// follows the pass before with nothing in between but the block's code: a
// load whose address register the block never writes reads what the block's
// last store of the same width to the same address left there, when that
// store took the RAM window and no store after it, nor any before the load,
// may touch those bytes (another store is accepted only through the same
// register at bytes apart). A cold path may run the board, which may write
// RAM: the words are read again after it.
constexpr unsigned kMaxForwardAccesses = 4;

void FunctionEmitter::plan_forwards() {
    fwd_.assign(blocks_.size(), {});
    if (light_) return;
    for (size_t b = 0; b < blocks_.size(); ++b) {
        const Block& blk = blocks_[b];
        const size_t n = blk.insns.size();
        if (blk.stub || n < 2 || !is_branch(blk.insns[n - 2]) || !keeps_conditions(blk) || blk.insns.back().cost() == 0)
            continue;
        uint32_t target = 0;
        const Insn& br = blk.insns[n - 2];
        if (has(br, kJumpReg) || has(br, kLink) || !static_target(br, target) || target != blk.start) continue;
        // Only short loops over memory: over a block of many accesses the host
        // compiler's value-range work on the carried words takes minutes.
        bool plain = true;
        unsigned accesses = 0;
        for (const Insn& i : blk.insns) {
            accesses += has(i, kLoad | kStore) ? 1 : 0;
            const Op op = i.in->op;
            if (op == Op::SYNC || op == Op::PREF || op == Op::CACHE || has(i, kRuntime) ||
                (has(i, kLoad | kStore) && !plain_load(i) && !plain_store(i)))
                plain = false;
        }
        if (!plain || accesses > kMaxForwardAccesses) continue;
        const auto apart = [](const Insn& x, const Insn& y) {
            const int32_t ox = simm16(x.word), oy = simm16(y.word);
            return rs(x.word) == rs(y.word) && (ox + int32_t{x.in->width} <= oy || oy + int32_t{y.in->width} <= ox);
        };
        for (size_t l = 0; l < n; ++l) {
            const Insn& ld = blk.insns[l];
            if (!plain_load(ld) || (writes_[b] & (1u << rs(ld.word)))) continue;
            size_t st = n;
            for (size_t j = l + 1; j < n; ++j) {
                const Insn& x = blk.insns[j];
                if (plain_store(x) && rs(x.word) == rs(ld.word) && simm16(x.word) == simm16(ld.word) &&
                    x.in->width == ld.in->width)
                    st = j;
            }
            if (st == n) continue;
            bool clear = true;
            for (size_t j = 0; j < n; ++j)
                if ((j < l || j > st) && has(blk.insns[j], kStore) && !apart(blk.insns[j], ld)) clear = false;
            if (!clear) continue;
            fwd_[b][l] = st;
            if (!fwd_id_.count(blk.insns[st].pc)) fwd_id_[blk.insns[st].pc] = fwd_count_++;
        }
    }
}

std::string FunctionEmitter::fwd_refresh_code(size_t block) const {
    std::string out;
    std::set<size_t> stores;
    for (const auto& [l, st] : fwd_[block]) stores.insert(st);
    for (size_t st : stores) {
        const Insn& i = blocks_[block].insns[st];
        out += fmt("{ const uint32_t qel_fa = (uint32_t)(G[%u] + (uint64_t)(int64_t)%d); if (QEL_IN_WINDOW(qel_fa, %u)) "
                   "qel_fwd_%u = qel_ram_read(ram, qel_fa, %u); } ",
                   rs(i.word), simm16(i.word), i.in->width, fwd_id_.at(i.pc), i.in->width);
    }
    return out;
}

std::string FunctionEmitter::flush_here() const {
    if (!cur_) throw std::logic_error("a block exit emitted outside a block");
    const Insn& last = cur_->insns.back();
    return fmt("qel_held_flush_at(ctx, qel_held, %u, %s, 0x%08xu); ", last.cost(), pcb(last.pc).c_str(), last.word);
}

std::string FunctionEmitter::exit_to(uint32_t target, Mode mode, uint32_t pending) {
    // Leaving the blocks stores the registers the blocks may have changed;
    // another block of this function keeps them in the locals.
    const std::string wb = mode == Mode::kBlock ? stores(wb_mask_) : std::string();
    if (inside(target)) {
        auto it = block_at_.find(target);
        if (it != block_at_.end() && mode == Mode::kBlock && cur_ && !same_part(block_at_.at(cur_->start), it->second))
            return fmt("%sQEL_EXIT_FUNC(0x%08xu, %s);", wb.c_str(), target, part_name(part_of_[it->second]).c_str());
        if (it != block_at_.end() && mode == Mode::kBlock && in_rest_fn_) {
            if (blocks_[it->second].stub)
                return fmt("%sctx->pc = %s; goto %s;", wb.c_str(), pcb(target).c_str(), slow_label().c_str());
            return fmt("%sQEL_EXIT_FUNC(0x%08xu, %s);", wb.c_str(), target, enter_name(f_).c_str());
        }
        if (it != block_at_.end()) {
            if (mode == Mode::kBlock) {
                const Block& next = blocks_[it->second];
                if (next.stub) return fmt("%sgoto blk_%08X;", wb.c_str(), target);
                // From a block that kept the conditions, with a cost pending,
                // the next block is admitted on its credit and code word; its
                // charge joins the held ones. Otherwise, and when refused, the
                // held charges and this block's state go to the context first.
                if (pending == 0 || !cur_ || !keeps_conditions(*cur_))
                    return fmt("%sgoto blk_%08X_c;", flush_here().c_str(), target);
                uint32_t c = 0;
                for (size_t j = 0; j + 1 < next.insns.size(); ++j) c += next.insns[j].cost();
                // The loop's own chain keeps the forwarded words. A chain
                // back to a block at or before this one, from which the
                // blocks' code comes back here, closes a loop of the blocks:
                // its head is marked for the placement of loop heads in the
                // assembly (tools/translate/loop_heads.h).
                const char* body = fwd_on_ && target == cur_->start ? "l" : "a";
                if (opt_.loop_marks && target <= cur_->start && !emitting_rest_ &&
                    reaches(it->second, block_at_.at(cur_->start)))
                    loop_heads_.insert(fmt("blk_%08X_%s", target, body));
                return fmt("QEL_CHAIN(0x%08xu, 0x%08xu, %zu, %u, blk_%08X_%s, %sgoto blk_%08X_rare;);", target,
                           next.insns[0].word, next.insns.size(), pending + c, target, body, flush_here().c_str(),
                           target);
            }
            if (blocks_[it->second].stub) return slow_goto(target);
            return fmt("QEL_SLOW_CHAIN_ENTER(0x%08xu, %s);", target, enter_name(f_).c_str());
        }
        if (mode == Mode::kSlow && (target & 3) == 0) return slow_goto(target);
        return fmt("%sctx->pc = %s; goto %s;", wb.c_str(), pcb(target).c_str(), slow_label().c_str());
    }
    if ((target & 3) == 0) {
        if (const FunctionRange* g = prog_.find(target)) {
            refs_.insert(enter_name(*g));
            return fmt("%sQEL_EXIT_FUNC(0x%08xu, %s);", wb.c_str(), target, enter_name(*g).c_str());
        }
    }
    return fmt("%sQEL_EXIT_DISPATCH(0x%08xu);", wb.c_str(), target);
}

std::string FunctionEmitter::branch_condition(const Insn& i) const {
    unsigned s = rs(i.word), t = rt(i.word);
    switch (i.in->op) {
        case Op::BEQ:
        case Op::BEQL: return s == t ? "true" : fmt("R[%u] == R[%u]", s, t);
        case Op::BNE:
        case Op::BNEL: return s == t ? "false" : fmt("R[%u] != R[%u]", s, t);
        case Op::BLEZ:
        case Op::BLEZL: return fmt("(int64_t)R[%u] <= 0", s);
        case Op::BGTZ:
        case Op::BGTZL: return fmt("(int64_t)R[%u] > 0", s);
        case Op::BLTZ:
        case Op::BLTZL:
        case Op::BLTZAL:
        case Op::BLTZALL: return fmt("(int64_t)R[%u] < 0", s);
        case Op::BGEZ:
        case Op::BGEZL:
        case Op::BGEZAL:
        case Op::BGEZALL: return fmt("(int64_t)R[%u] >= 0", s);
        case Op::BC1F:
        case Op::BC1T:
        case Op::BC1FL:
        case Op::BC1TL: return fmt("qel_fp_branch_taken(ctx, 0x%08xu)", i.word);
        default: return "true";
    }
}

std::string reg_write(unsigned r, const std::string& value) {
    if (r == 0) return "/* r0 stays 0 */";
    return fmt("R[%u] = %s;", r, value.c_str());
}

std::string FunctionEmitter::mem_code(const Insn& i, Mode mode, const Cold& cold) {
    const Op op = i.in->op;
    const unsigned s = rs(i.word), t = rt(i.word);
    const std::string addr = fmt("(uint32_t)(R[%u] + (uint64_t)(int64_t)%d)", s, simm16(i.word));
    unsigned w = i.in->width;
    bool partial = op == Op::LWL || op == Op::LWR || op == Op::LDL || op == Op::LDR;
    std::string a = partial ? (w == 4 ? "(a & ~3u)" : "(a & ~7u)") : "a";
    std::string k = partial ? (w == 4 ? "a & 3u" : "a & 7u") : "";
    std::string out = fmt("{ const uint32_t a = %s; ", addr.c_str());
    if (has(i, kLoad)) {
        std::string dst;
        switch (op) {
            case Op::LB: dst = reg_write(t, "qel_sx8(v)"); break;
            case Op::LBU:
            case Op::LHU:
            case Op::LWU:
            case Op::LD: dst = reg_write(t, "v"); break;
            case Op::LH: dst = reg_write(t, "qel_sx16(v)"); break;
            case Op::LW: dst = reg_write(t, "qel_sx32(v)"); break;
            case Op::LWL: dst = reg_write(t, fmt("qel::mips::lwl_merge(R[%u], (uint32_t)v, %s)", t, k.c_str())); break;
            case Op::LWR: dst = reg_write(t, fmt("qel::mips::lwr_merge(R[%u], (uint32_t)v, %s)", t, k.c_str())); break;
            case Op::LDL: dst = reg_write(t, fmt("qel::mips::ldl_merge(R[%u], v, %s)", t, k.c_str())); break;
            case Op::LDR: dst = reg_write(t, fmt("qel::mips::ldr_merge(R[%u], v, %s)", t, k.c_str())); break;
            case Op::LWC1: dst = fmt("*qel_fpr_word(ctx, %u) = (uint32_t)v;", t); break;
            case Op::LDC1: dst = fmt("ctx->fpr[%u] = v;", t); break;
            default: dst = "/* unknown load */"; break;
        }
        if (mode == Mode::kSlow)
            return out + fmt("const uint64_t v = qel_slow_load(ctx, ram, %s, %u); %s }", a.c_str(), w, dst.c_str());
        // A cold load's result also goes to the context: the block may go on in the slow form.
        const std::string dst_back =
            (op == Op::LWC1 || op == Op::LDC1 || t == 0) ? std::string() : fmt(" ctx->gpr[%u] = R[%u];", t, t);
        std::string read = fmt("qel_ram_read(ram, %s, %u)", a.c_str(), w);
        if (fwd_on_) {
            auto f = fwd_load_now_.find(i.pc);
            if (f != fwd_load_now_.end()) read = fmt("qel_fwd_%u", f->second);
        }
        const std::string refresh = after_cold();
        out += fmt("uint64_t v; if (QEL_LIKELY(QEL_IN_WINDOW(%s, %u))) { v = %s; } else { "
                   "%suint32_t synced = 0; v = qel_cold_load(ctx, ram, %s, %u, %s, 0x%08xu, %u, %u, &synced); %s%s%s%s%s } "
                   "%s }",
                   a.c_str(), w, read.c_str(), write_back().c_str(), a.c_str(), w, pcb(i.pc).c_str(), i.word, cold.c,
                   cold.d, dst.c_str(), dst_back.c_str(), refresh.c_str(), cold.resume.empty() ? "" : " ",
                   cold.resume.c_str(), dst.c_str());
        return out;
    }
    std::string value;
    switch (op) {
        case Op::SWC1: value = fmt("*qel_fpr_word(ctx, %u)", t); break;
        case Op::SDC1: value = fmt("ctx->fpr[%u]", t); break;
        default: value = fmt("R[%u]", t); break;
    }
    out += fmt("const uint64_t v = %s; ", value.c_str());
    if (mode == Mode::kSlow) return out + fmt("qel_slow_store(ctx, ram, a, %u, v); }", w);
    std::string keep;
    if (fwd_on_) {
        auto f = fwd_id_.find(i.pc);
        static const char* const kWord[] = {"", "(uint8_t)v", "(uint16_t)v", "", "(uint32_t)v", "", "", "", "v"};
        if (f != fwd_id_.end())
            keep = fmt(" qel_fwd_%u = %s;", f->second, kWord[w]);
    }
    const std::string refresh = after_cold();
    out += fmt("if (QEL_LIKELY(QEL_IN_WINDOW(a, %u))) { qel_ram_write(ram, a, %u, v);%s } else { %suint32_t synced = 0; "
               "qel_cold_store(ctx, ram, a, %u, v, %s, 0x%08xu, %u, %u, &synced);%s%s%s } }",
               w, w, keep.c_str(), write_back().c_str(), w, pcb(i.pc).c_str(), i.word, cold.c, cold.d, refresh.c_str(),
               cold.resume.empty() ? "" : " ", cold.resume.c_str());
    return out;
}

// Instructions that only the slow form runs, then the common semantics.
std::string FunctionEmitter::op_code(const Insn& i, Mode mode, const Cold& cold) {
    const uint32_t w = i.word;
    const unsigned s = rs(w), t = rt(w), d = rd(w);
    const int32_t imm = simm16(w);
    if (mode == Mode::kSlow && needs_slow(i)) {
        switch (i.in->op) {
            // A read into r0 still happens: reading Count or Cause brings the clock up to date.
            case Op::MFC0:
                return t == 0 ? fmt("(void)qel_cp0_read(ctx, %u, %u);", d, w & 7)
                              : reg_write(t, fmt("qel_sx32(qel_cp0_read(ctx, %u, %u))", d, w & 7));
            case Op::DMFC0:
                return t == 0 ? fmt("(void)qel_cp0_read(ctx, %u, %u);", d, w & 7)
                              : reg_write(t, fmt("qel_cp0_read(ctx, %u, %u)", d, w & 7));
            case Op::MTC0: return fmt("qel_cp0_write(ctx, %u, %u, (uint32_t)R[%u]);", d, w & 7, t);
            case Op::DMTC0: return fmt("qel_cp0_write(ctx, %u, %u, R[%u]);", d, w & 7, t);
            case Op::TLBR:
            case Op::TLBWI:
            case Op::TLBWR:
            case Op::TLBP: return fmt("qel_tlb(ctx, %u, %s);", funct(w), pcb(i.pc).c_str());
            case Op::ERET: return "qel_eret(ram, ctx); return nullptr;";
            case Op::LL:
            case Op::LLD: {
                std::string call = fmt("%s(ctx, ram, (uint32_t)(R[%u] + (uint64_t)(int64_t)%d))",
                                       i.in->op == Op::LL ? "qel_ll32" : "qel_ll64", s, imm);
                return t == 0 ? call + ";" : reg_write(t, call);
            }
            case Op::SC:
            case Op::SCD: {
                std::string call = fmt("%s(ctx, ram, (uint32_t)(R[%u] + (uint64_t)(int64_t)%d), R[%u])",
                                       i.in->op == Op::SC ? "qel_sc32" : "qel_sc64", s, imm, t);
                return t == 0 ? call + ";" : reg_write(t, call);
            }
            case Op::SWL:
            case Op::SWR:
            case Op::SDL:
            case Op::SDR: {
                const char* fn = i.in->op == Op::SWL ? "qel_swl" : i.in->op == Op::SWR ? "qel_swr"
                               : i.in->op == Op::SDL ? "qel_sdl" : "qel_sdr";
                return fmt("%s(ctx, ram, (uint32_t)(R[%u] + (uint64_t)(int64_t)%d), R[%u]);", fn, s, imm, t);
            }
            case Op::LDC1:
            case Op::SDC1:
            case Op::DMFC1:
            case Op::DMTC1:
                if (odd_double_fpr(i)) {
                    unsigned n = i.in->op == Op::LDC1 || i.in->op == Op::SDC1 ? t : d;
                    return fmt("if (!ctx->fr) qel_fail(ctx, \"invalid odd double FPR in FR=0\", %s, %u); %s",
                               pcb(i.pc).c_str(), n, op_plain(i, mode, cold).c_str());
                }
                break;
            default:
                // Floating point runs through the runtime exactly as the interpreter runs it.
                if (has(i, kFpLater)) return fmt("qel_fp_instruction(ram, ctx, %s, 0x%08xu);", pcb(i.pc).c_str(), w);
                return fmt("qel_unsupported_instruction(ctx, %s, 0x%08xu);", pcb(i.pc).c_str(), w);
        }
    }
    return op_plain(i, mode, cold);
}

std::string FunctionEmitter::op_plain(const Insn& i, Mode mode, const Cold& cold) {
    const uint32_t w = i.word;
    const unsigned s = rs(w), t = rt(w), d = rd(w), sh = sa(w);
    const int32_t imm = simm16(w);
    const uint32_t uimm = imm16(w);
    // A fault leaves the blocks: the registers go back to the context first.
    std::string rewind = mode == Mode::kBlock ? write_back() : std::string();
    if (mode == Mode::kBlock && cold.d > 0)
        rewind += fmt("qel_fault_rewind(ctx, %u, %u, %u, %s, 0x%08xu); ", cold.c, cold.d, i.cost(), pcb(i.pc).c_str(), w);
    auto trap = [&](const std::string& cond) {
        return fmt("if (%s) { %sqel_trap(ctx, %s); }", cond.c_str(), rewind.c_str(), pcb(i.pc).c_str());
    };
    auto hilo = [&](const char* fn) {
        return fmt("{ const qel::mips::HiLo r = qel::mips::%s(R[%u], R[%u]); ctx->hi = r.hi; ctx->lo = r.lo; }", fn, s, t);
    };
    switch (i.in->op) {
        case Op::SLL: return w == 0 ? "/* nop */" : reg_write(d, fmt("qel_sx32((uint32_t)R[%u] << %u)", t, sh));
        case Op::SRL: return reg_write(d, fmt("qel_sx32((uint32_t)R[%u] >> %u)", t, sh));
        case Op::SRA: return reg_write(d, fmt("qel_sx32((uint32_t)((int32_t)R[%u] >> %u))", t, sh));
        case Op::SLLV: return reg_write(d, fmt("qel_sx32((uint32_t)R[%u] << (R[%u] & 31))", t, s));
        case Op::SRLV: return reg_write(d, fmt("qel_sx32((uint32_t)R[%u] >> (R[%u] & 31))", t, s));
        case Op::SRAV: return reg_write(d, fmt("qel_sx32((uint32_t)((int32_t)R[%u] >> (R[%u] & 31)))", t, s));
        case Op::MOVF:
        case Op::MOVT:
            return d == 0 ? "/* r0 stays 0 */"
                          : fmt("if ((ctx->fp_cc[%u] != 0) == %s) R[%u] = R[%u];", (w >> 18) & 7,
                                i.in->op == Op::MOVT ? "true" : "false", d, s);
        case Op::MOVZ: return d == 0 ? "/* r0 stays 0 */" : fmt("if (R[%u] == 0) R[%u] = R[%u];", t, d, s);
        case Op::MOVN: return d == 0 ? "/* r0 stays 0 */" : fmt("if (R[%u] != 0) R[%u] = R[%u];", t, d, s);
        case Op::SYSCALL: return fmt("%sqel_syscall(ram, ctx, %s);", rewind.c_str(), pcb(i.pc).c_str());
        case Op::BREAK: return fmt("%sqel_break(ram, ctx, %s);", rewind.c_str(), pcb(i.pc).c_str());
        case Op::SYNC: return "qel_sync();";
        case Op::MFHI: return reg_write(d, "ctx->hi");
        case Op::MTHI: return fmt("ctx->hi = R[%u];", s);
        case Op::MFLO: return reg_write(d, "ctx->lo");
        case Op::MTLO: return fmt("ctx->lo = R[%u];", s);
        case Op::DSLLV: return reg_write(d, fmt("R[%u] << (R[%u] & 63)", t, s));
        case Op::DSRLV: return reg_write(d, fmt("R[%u] >> (R[%u] & 63)", t, s));
        case Op::DSRAV: return reg_write(d, fmt("(uint64_t)((int64_t)R[%u] >> (R[%u] & 63))", t, s));
        case Op::MULT: return hilo("mult32");
        case Op::MULTU: return hilo("multu32");
        case Op::DIV: return hilo("div32");
        case Op::DIVU: return hilo("divu32");
        case Op::DMULT: return hilo("dmult64");
        case Op::DMULTU: return hilo("dmultu64");
        case Op::DDIV: return hilo("ddiv64");
        case Op::DDIVU: return hilo("ddivu64");
        case Op::ADD:
        case Op::SUB:
            return fmt("{ int32_t r; if (__builtin_%s_overflow((int32_t)R[%u], (int32_t)R[%u], &r)) { %sqel_overflow(ctx, "
                       "%s); } %s }",
                       i.in->op == Op::ADD ? "add" : "sub", s, t, rewind.c_str(), pcb(i.pc).c_str(),
                       reg_write(d, "qel_sx32((uint32_t)r)").c_str());
        case Op::ADDU: return reg_write(d, fmt("qel_sx32(R[%u] + R[%u])", s, t));
        case Op::SUBU: return reg_write(d, fmt("qel_sx32(R[%u] - R[%u])", s, t));
        case Op::AND: return reg_write(d, fmt("R[%u] & R[%u]", s, t));
        case Op::OR: return reg_write(d, fmt("R[%u] | R[%u]", s, t));
        case Op::XOR: return reg_write(d, fmt("R[%u] ^ R[%u]", s, t));
        case Op::NOR: return reg_write(d, fmt("~(R[%u] | R[%u])", s, t));
        case Op::SLT: return reg_write(d, fmt("(uint64_t)((int64_t)R[%u] < (int64_t)R[%u])", s, t));
        case Op::SLTU: return reg_write(d, fmt("(uint64_t)(R[%u] < R[%u])", s, t));
        case Op::DADD:
        case Op::DSUB:
            return fmt("{ int64_t r; if (__builtin_%s_overflow((int64_t)R[%u], (int64_t)R[%u], &r)) { %sqel_overflow(ctx, "
                       "%s); } %s }",
                       i.in->op == Op::DADD ? "add" : "sub", s, t, rewind.c_str(), pcb(i.pc).c_str(),
                       reg_write(d, "(uint64_t)r").c_str());
        case Op::DADDU: return reg_write(d, fmt("R[%u] + R[%u]", s, t));
        case Op::DSUBU: return reg_write(d, fmt("R[%u] - R[%u]", s, t));
        case Op::TGE: return trap(fmt("(int64_t)R[%u] >= (int64_t)R[%u]", s, t));
        case Op::TGEU: return trap(fmt("R[%u] >= R[%u]", s, t));
        case Op::TLT: return trap(fmt("(int64_t)R[%u] < (int64_t)R[%u]", s, t));
        case Op::TLTU: return trap(fmt("R[%u] < R[%u]", s, t));
        case Op::TEQ: return trap(fmt("R[%u] == R[%u]", s, t));
        case Op::TNE: return trap(fmt("R[%u] != R[%u]", s, t));
        case Op::DSLL: return reg_write(d, fmt("R[%u] << %u", t, sh));
        case Op::DSRL: return reg_write(d, fmt("R[%u] >> %u", t, sh));
        case Op::DSRA: return reg_write(d, fmt("(uint64_t)((int64_t)R[%u] >> %u)", t, sh));
        case Op::DSLL32: return reg_write(d, fmt("R[%u] << %u", t, sh + 32));
        case Op::DSRL32: return reg_write(d, fmt("R[%u] >> %u", t, sh + 32));
        case Op::DSRA32: return reg_write(d, fmt("(uint64_t)((int64_t)R[%u] >> %u)", t, sh + 32));
        case Op::TGEI: return trap(fmt("(int64_t)R[%u] >= (int64_t)%d", s, imm));
        case Op::TGEIU: return trap(fmt("R[%u] >= (uint64_t)(int64_t)%d", s, imm));
        case Op::TLTI: return trap(fmt("(int64_t)R[%u] < (int64_t)%d", s, imm));
        case Op::TLTIU: return trap(fmt("R[%u] < (uint64_t)(int64_t)%d", s, imm));
        case Op::TEQI: return trap(fmt("(int64_t)R[%u] == (int64_t)%d", s, imm));
        case Op::TNEI: return trap(fmt("(int64_t)R[%u] != (int64_t)%d", s, imm));
        case Op::ADDI:
            return fmt("{ int32_t r; if (__builtin_add_overflow((int32_t)R[%u], (int32_t)%d, &r)) { %sqel_overflow(ctx, "
                       "%s); } %s }",
                       s, imm, rewind.c_str(), pcb(i.pc).c_str(), reg_write(t, "qel_sx32((uint32_t)r)").c_str());
        case Op::ADDIU: return reg_write(t, fmt("qel_sx32(R[%u] + (uint64_t)(int64_t)%d)", s, imm));
        case Op::SLTI: return reg_write(t, fmt("(uint64_t)((int64_t)R[%u] < (int64_t)%d)", s, imm));
        case Op::SLTIU: return reg_write(t, fmt("(uint64_t)(R[%u] < (uint64_t)(int64_t)%d)", s, imm));
        case Op::ANDI: return reg_write(t, fmt("R[%u] & 0x%xu", s, uimm));
        case Op::ORI: return reg_write(t, fmt("R[%u] | 0x%xu", s, uimm));
        case Op::XORI: return reg_write(t, fmt("R[%u] ^ 0x%xu", s, uimm));
        case Op::LUI: return reg_write(t, fmt("0x%016llxull", (unsigned long long)sx32(uint64_t{uimm} << 16)));
        case Op::DADDI:
            return fmt("{ int64_t r; if (__builtin_add_overflow((int64_t)R[%u], (int64_t)%d, &r)) { %sqel_overflow(ctx, "
                       "%s); } %s }",
                       s, imm, rewind.c_str(), pcb(i.pc).c_str(), reg_write(t, "(uint64_t)r").c_str());
        case Op::DADDIU: return reg_write(t, fmt("R[%u] + (uint64_t)(int64_t)%d", s, imm));
        case Op::MFC1: return reg_write(t, fmt("qel_sx32(*qel_fpr_word(ctx, %u))", d));
        case Op::MTC1: return fmt("*qel_fpr_word(ctx, %u) = (uint32_t)R[%u];", d, t);
        case Op::DMFC1: return reg_write(t, fmt("ctx->fpr[%u]", d));
        case Op::DMTC1: return fmt("ctx->fpr[%u] = R[%u];", d, t);
        case Op::CACHE:
            return fmt("%s%s(ctx, %u, R[%u] + (uint64_t)(int64_t)%d, %s);", write_back().c_str(),
                       mode == Mode::kBlock ? "qel_block_cache_op" : "qel_cache", t, s, imm, pcb(i.pc).c_str());
        case Op::PREF: return "qel_pref();";
        default:
            if (has(i, kLoad | kStore)) return mem_code(i, mode, cold);
            return fmt("qel_unsupported_instruction(ctx, %s, 0x%08xu);", pcb(i.pc).c_str(), w);
    }
}

void FunctionEmitter::emit_block(std::ostringstream& out, const Block& b) {
    const size_t n = b.insns.size();
    const Insn& last = b.insns.back();
    out << fmt("blk_%08X:  // %zu instruction%s%s\n", b.start, n, n == 1 ? "" : "s", b.stub ? ", slow stub" : "");
    if (b.stub) {
        out << fmt("    ctx->pc = %s; goto %s;\n", pcb(b.start).c_str(), slow_label().c_str());
        return;
    }
    const size_t index = block_at_.at(b.start);
    cur_ = &b;
    // Entered from outside the blocks: the registers of the blocks it reaches
    // come from the context. From another block they are already in G.
    if (load_mask_[index]) {
        std::string l = loads(load_mask_[index]);
        l.pop_back();
        out << "    " << l << "\n";
    }
    if (chained_[index]) out << fmt("blk_%08X_c:\n", b.start);
    mode_ = Mode::kBlock;
    wb_mask_ = dirty_in_[index] | writes_[index];
    const std::string refused =
        dirty_in_[index] ? fmt("blk_%08X_w", b.start) : slow_label();
    std::vector<uint32_t> cost(n);
    for (size_t k = 0; k < n; ++k) cost[k] = b.insns[k].cost();
    auto cycles_from = [&](size_t k) {
        uint32_t c = 0;
        for (size_t j = k; j + 1 < n; ++j) c += cost[j];
        return c;
    };
    // Entered with nothing held: the full admission test; the rare cases and
    // a refusal go to the rare admission after the body.
    out << fmt("    QEL_ADMIT(0x%08xu, 0x%08xu, %zu, %u, blk_%08X_rare);\n", b.start, b.insns[0].word, n, cycles_from(0),
               b.start);
    out << fmt("blk_%08X_a:\n", b.start);
    fwd_on_ = !fwd_[index].empty();
    if (fwd_on_) {
        fwd_refresh_ = fwd_refresh_code(index);
        for (const auto& [l, st] : fwd_[index]) fwd_load_now_[b.insns[l].pc] = fwd_id_.at(b.insns[st].pc);
        out << "    " << fwd_refresh_.substr(0, fwd_refresh_.size() - 1) << fmt("\nblk_%08X_l:\n", b.start);
    }

    emit_body(out, b, false);
    fwd_on_ = false;
    fwd_refresh_.clear();
    fwd_load_now_.clear();
    out << fmt("blk_%08X_rare:\n    if (qel_block_enter_rare(ctx, ram, 0x%08xu, 0x%08xu, %zu, %u, %u, %s, 0x%08xu)) goto "
               "blk_%08X_a;\n    ctx->pc = %s; goto %s;\n",
               b.start, b.start, b.insns[0].word, n, cycles_from(0), cost[n - 1], pcb(last.pc).c_str(), last.word,
               b.start, pcb(b.start).c_str(), refused.c_str());
    if (dirty_in_[index])
        out << fmt("blk_%08X_w:\n    %sgoto %s;\n", b.start, stores(dirty_in_[index]).c_str(), slow_label().c_str());

    // Where the rest of the block is entered: after a cold path, into the
    // block (its registers are in G), and from the entry switch (a return
    // from an exception, a run that stopped inside the block) into a copy of
    // the block, so that a loop through the block keeps a single entry. A
    // loop on itself resumes its cold paths in the copy as well.
    auto resume_switch = [&](const char* label, const char* target, const std::vector<size_t>& entries,
                             const std::string& words) {
        out << fmt("blk_%08X_%s: {\n", b.start, label);
        if (words == "qel_bw") {
            out << "    static const uint32_t qel_bw[] = {";
            for (size_t k = 0; k < n; ++k) out << fmt("%s0x%08xu", k ? ", " : "", b.insns[k].word);
            out << "};\n";
        }
        out << "    switch (ctx->pc - ctx->pc_bias) {\n";
        for (size_t r : entries) {
            const Insn& i = b.insns[r];
            out << fmt("        case 0x%08xu: QEL_RESUME(&%s[%zu], 0x%08xu, %zu, %u, %u, 0x%08xu, 0x%08xu, %s_%08X_%08X, "
                       "%s);\n",
                       i.pc, words.c_str(), r, i.pc, n - r, cycles_from(r), cost[n - 1], last.pc, last.word, target,
                       b.start, i.pc, slow_label().c_str());
        }
        out << fmt("        default: goto %s;\n    }\n}\n", slow_label().c_str());
    };
    const std::vector<size_t> cold = cold_resumes_inside(b);
    if (!cold.empty()) resume_switch("r", "res", cold, "qel_bw");
    if (!rest_entries(b).empty() && !copy_in_rest_fn(b)) emit_copy(out, b);
    mode_ = Mode::kSlow;
    cur_ = nullptr;
}

// The way into the copy, from the entry switch and from the slow form: the
// rest's index from the pc, one admission over the block's tables, then the
// label of that index; then the copy.
void FunctionEmitter::emit_copy(std::ostringstream& out, const Block& b) {
    const size_t n = b.insns.size();
    const Insn& last = b.insns.back();
    const size_t index = block_at_.at(b.start);
    const std::vector<size_t> rest = rest_entries(b);
    cur_ = &b;
    wb_mask_ = dirty_in_[index] | writes_[index];
    out << fmt("blk_%08X_m: {\n", b.start);
    if (load_mask_[index]) {
        std::string l = loads(load_mask_[index]);
        l.pop_back();
        out << "    " << l << "\n";
    }
    out << fmt("    const uint32_t qel_r = qel_rest_index(ctx, 0x%08xu, %zu);\n", b.start, rest.back());
    out << fmt("    if (!qel_r || !qel_block_rest_admit(ctx, ram, qel_bw_%08X, qel_bc_%08X, 0x%08xu, %zu, qel_r, %u, "
               "%s, 0x%08xu)) goto %s;\n",
               b.start, b.start, b.start, n, last.cost(), pcb(last.pc).c_str(), last.word, slow_label().c_str());
    out << "    switch (qel_r) {\n";
    for (size_t r : rest) out << fmt("        case %zu: goto rest_%08X_%08X;\n", r, b.start, b.insns[r].pc);
    out << fmt("        default: goto %s;\n    }\n}\n", slow_label().c_str());
    mode_ = Mode::kBlock;
    emit_body(out, b, true);
    mode_ = Mode::kSlow;
    cur_ = nullptr;
}

void FunctionEmitter::emit_body(std::ostringstream& out, const Block& b, bool rest) {
    emitting_rest_ = rest;
    struct RestDone {
        bool& flag;
        ~RestDone() { flag = false; }
    } rest_done{emitting_rest_};
    const size_t n = b.insns.size();
    const Insn& last = b.insns.back();
    std::vector<uint32_t> cost(n);
    for (size_t k = 0; k < n; ++k) cost[k] = b.insns[k].cost();
    auto cycles_from = [&](size_t k) {
        uint32_t c = 0;
        for (size_t j = k; j + 1 < n; ++j) c += cost[j];
        return c;
    };
    const std::vector<size_t> entries = rest ? rest_entries(b) : cold_resumes_inside(b);
    const bool resume_in_copy = rest || resumes_in_copy(b);
    auto label = [&](size_t k) {
        if (std::find(entries.begin(), entries.end(), k) != entries.end())
            out << fmt("%s_%08X_%08X:\n", rest ? "rest" : "res", b.start, b.insns[k].pc);
    };
    const bool ends_in_branch = n >= 2 && is_branch(b.insns[n - 2]);
    const size_t body_end = ends_in_branch ? n - 2 : n;
    for (size_t k = rest ? 1 : 0; k < body_end; ++k) {   // the copy is never entered at the first instruction
        const Insn& i = b.insns[k];
        label(k);
        Cold cold;
        cold.d = static_cast<uint32_t>(n - 1 - k);
        cold.c = cycles_from(k);
        // A cold path of a loop on itself, or of the copy, goes on in the
        // copy at the next instruction: its registers are in G already, so
        // it takes the rest's admission there directly, not the entry
        // switch's way in, which loads them from the context.
        if (cold.d > 0 && has(i, kLoad | kStore))
            cold.resume = resume_in_copy
                              ? fmt("ctx->pc = %s; QEL_RESUME(&qel_bw_%08X[%zu], 0x%08xu, %zu, %u, %u, 0x%08xu, 0x%08xu, "
                                    "rest_%08X_%08X, %s);",
                                    pcb(i.pc + 4).c_str(), b.start, k + 1, i.pc + 4, n - (k + 1), cycles_from(k + 1),
                                    cost[n - 1], last.pc, last.word, b.start, i.pc + 4, slow_label().c_str())
                              : fmt("ctx->pc = %s; goto blk_%08X_r;", pcb(i.pc + 4).c_str(), b.start);
        out << "    " << comment(i) << "\n    " << to_locals(op_code(i, Mode::kBlock, cold)) << "\n";
    }
    if (ends_in_branch) {
        const Insn& br = b.insns[n - 2];
        const Insn& ds = b.insns[n - 1];
        label(n - 2);
        out << "    " << comment(br) << "\n    {\n";
        uint32_t target = 0;
        bool indirect = has(br, kJumpReg);
        if (indirect) out << fmt("        const uint32_t target = (uint32_t)G[%u];\n", rs(br.word));
        else if (has(br, kCondBranch))
            out << fmt("        const bool taken = %s;\n", to_locals(branch_condition(br)).c_str());
        static_target(br, target);
        if (has(br, kLink)) {
            unsigned link = br.in->op == Op::JALR ? rd(br.word) : 31;
            if (link != 0) out << fmt("        G[%u] = qel_sx32(%s + 8);\n", link, pcb(br.pc).c_str());
        }
        // A nullified delay slot changes the held block's state: it goes to
        // the context first.
        if (has(br, kLikely))
            out << fmt("        if (!taken) { %sqel_likely_nullify(ctx, %u, %s, 0x%08xu); %s }\n", flush_here().c_str(),
                       cost[n - 2], pcb(br.pc).c_str(), br.word, exit_to(br.pc + 8, Mode::kBlock, cost[n - 2]).c_str());
        out << fmt("        ctx->branch_pc = %s;\n", pcb(br.pc).c_str());
        bool flag = may_fault(ds);
        if (flag) out << "        ctx->in_delay_slot = 1;\n";
        out << "        " << comment(ds) << "\n        " << to_locals(op_code(ds, Mode::kBlock, Cold{})) << "\n";
        if (flag) out << "        ctx->in_delay_slot = 0;\n";
        if (indirect) {
            out << "        " << stores(wb_mask_) << "return qel_exit_indirect(ctx, target);\n";
        } else if (has(br, kCondBranch)) {
            // A loop's branch back is expected taken: the host compiler then
            // sees a hot loop and aligns its head (-falign-loops).
            out << fmt("        if (%s) { %s }\n", target == b.start ? "QEL_LIKELY(taken)" : "taken",
                       exit_to(target, Mode::kBlock).c_str());
            out << "        " << exit_to(br.pc + 8, Mode::kBlock) << "\n";
        } else {
            out << "        " << exit_to(target, Mode::kBlock) << "\n";
        }
        out << "    }\n";
    } else if (has(last, kEndsBlock)) {
        out << "    " << stores(wb_mask_) << "return nullptr;\n";
    } else {
        out << "    " << exit_to(last.pc + 4, Mode::kBlock) << "\n";
    }
}

// The instruction after the first branch back to an idle-loop head.
uint32_t FunctionEmitter::idle_loop_exit(uint32_t head) const {
    for (uint32_t pc = head; pc + 4 < end_; pc += 4) {
        Insn i = prog_.insn(pc);
        if (!is_branch(i)) continue;
        uint32_t target = 0;
        if (pc != head && static_target(i, target) && target == head) return pc + 8;
        break;
    }
    throw std::runtime_error("idle-loop head " + fmt("0x%08x", head) + " has no branch back to it");
}

void FunctionEmitter::emit_slow(std::ostringstream& out, uint32_t lo, uint32_t hi) {
    // Stepping inside a block (after a refused admission, a return into the
    // block, a new run that starts there) goes back to the rest of the block
    // as soon as chaining is allowed and the rest would be admitted: through
    // the entry switch, whose way into the block's copy admits it.
    // (The light form has no rest entries.)
    std::map<uint32_t, std::string> rest_at;   // entry pc -> the leave for the rest
    for (const Block& b : blocks_)
        for (size_t r : rest_entries(b))
            rest_at[b.insns[r].pc] = fmt("QEL_SLOW_REST(qel_bw_%08X, qel_bc_%08X, 0x%08xu, %zu, %zu, %s);", b.start,
                                         b.start, b.start, b.insns.size(), r, rest_way(b).c_str());
    out << (slow_piece_ < 0 ? slow_label() : slow_piece_name(static_cast<unsigned>(slow_piece_)))
        << ":\n    switch (ctx->pc - ctx->pc_bias) {\n";
    for (uint32_t pc = lo; pc < hi; pc += 4) out << fmt("        case 0x%08xu: goto s_%08X;\n", pc, pc);
    out << fmt("        default: qel_invalid_entry(ctx, %s, %s);\n    }\n", pcb(f_.start).c_str(), pcb(end_).c_str());
    for (uint32_t pc = lo; pc < hi; pc += 4) {
        Insn i = prog_.insn(pc);
        out << fmt("s_%08X:  ", pc) << comment(i) << "\n";
        if (idle_head(pc)) {
            // The runner returns 1 when it ran the loop to its exit; 0 leaves
            // the head stepped and its effect still to do.
            const bool idle_step = opt_.idle_heads.count(pc) != 0;
            out << fmt("    %s(ctx, %s, 0x%08xu, 0x001u);\n", idle_step ? "qel_step_idle_loop" : "qel_step_predecoded",
                       pcb(pc).c_str(), i.word);
            out << fmt("    if (qel_run_accepted_idle_loop(ctx, %s)) { %s }\n", pcb(pc).c_str(),
                       exit_to(idle_loop_exit(pc), Mode::kSlow).c_str());
        } else {
            out << fmt("    qel_step_predecoded(ctx, %s, 0x%08xu, 0x%03xu);\n", pcb(pc).c_str(), i.word, i.flags);
        }
        const bool event = opt_.pc_events.count(pc) != 0;
        if (!is_branch(i)) {
            auto span = spans_.find(pc);
            if (span != spans_.end()) emit_span(out, span->second);
            out << "    " << op_code(i, Mode::kSlow, Cold{}) << "\n";
            if (event) out << fmt("    qel_pc_event_site(ctx, ram, %s);\n", pcb(pc).c_str());
            uint32_t next = pc + 4;
            if (auto rest = rest_at.find(next); rest != rest_at.end()) out << "    " << rest->second << "\n";
            if (!inside(next)) {
                out << "    " << exit_to(next, Mode::kSlow) << "\n";
            } else {
                auto it = block_at_.find(next);
                if (it != block_at_.end() && !blocks_[it->second].stub)
                    out << "    " << exit_to(next, Mode::kSlow) << "\n";
            }
            continue;
        }
        Insn ds = prog_.insn(pc + 4);
        out << "    {\n";
        uint32_t target = 0;
        bool indirect = has(i, kJumpReg);
        if (indirect) out << fmt("        const uint32_t target = (uint32_t)R[%u];\n", rs(i.word));
        else if (has(i, kCondBranch)) out << fmt("        const bool taken = %s;\n", branch_condition(i).c_str());
        static_target(i, target);
        if (has(i, kLink)) {
            unsigned link = i.in->op == Op::JALR ? rd(i.word) : 31;
            if (link != 0) out << fmt("        R[%u] = qel_sx32(%s + 8);\n", link, pcb(pc).c_str());
        }
        // A jump's event comes after the jump is stepped, before its delay slot.
        if (event) out << fmt("        qel_pc_event_site(ctx, ram, %s);\n", pcb(pc).c_str());
        if (has(i, kLikely)) out << fmt("        if (!taken) { %s }\n", exit_to(pc + 8, Mode::kSlow).c_str());
        out << fmt("        ctx->in_delay_slot = 1;\n        ctx->branch_pc = %s;\n", pcb(pc).c_str());
        out << "        " << comment(ds) << "\n";
        out << fmt("        qel_step_predecoded(ctx, %s, 0x%08xu, 0x%03xu);\n", pcb(pc + 4).c_str(), ds.word, ds.flags);
        if (is_branch(ds)) {
            out << fmt("        qel_unsupported_instruction(ctx, %s, 0x%08xu);\n", pcb(pc + 4).c_str(), ds.word);
        } else {
            out << "        " << op_code(ds, Mode::kSlow, Cold{}) << "\n";
        }
        out << "        ctx->in_delay_slot = 0;\n";
        if (indirect) {
            out << "        return qel_exit_indirect(ctx, target);\n";
        } else if (has(i, kCondBranch)) {
            out << fmt("        if (taken) { %s }\n", exit_to(target, Mode::kSlow).c_str());
            out << "        " << exit_to(pc + 8, Mode::kSlow) << "\n";
        } else {
            out << "        " << exit_to(target, Mode::kSlow) << "\n";
        }
        out << "    }\n";
    }
    // A piece's last instruction goes on in the next piece.
    if (hi < end_) out << "    " << slow_goto(hi) << "\n";
    else out << "    return nullptr;\n";
}

// An accepted span, right after its first instruction was stepped: the span
// runs natively when the runtime admits it and is published as stepped;
// otherwise control falls through to stepping the instructions one by one.
void FunctionEmitter::emit_span(std::ostringstream& out, const PlannedSpan& span) {
    const SpanSite& site = span.site;
    const uint32_t start = site.start;
    const unsigned last = site.length - 1;
    std::vector<unsigned> gprs, fprs;
    for (unsigned k = 0; k < last; ++k) span_word_writes(span.words[k], gprs, fprs);
    // A load outside the RAM window leaves the span to be stepped, after
    // `undo` put back what the begin changed.
    const std::string stepped = fmt("qel_stepped_%08X", start);
    auto native = [&](unsigned k, const char* indent, const std::string& undo) {
        const Insn i = prog_.insn(start + 4 * k);
        out << indent << comment(i) << "\n" << indent;
        if (plain_span_word(i.word)) out << op_code(i, Mode::kSlow, Cold{});
        else if (span_load(i.word)) out << native_load_statement(i.word, undo + "goto " + stepped + ";");
        else out << native_fp_statement(i.word);
        out << "\n";
    };
    auto keep = [&](const char* indent) {
        for (unsigned r : gprs) out << fmt("%sconst uint64_t qel_kept_r%u = R[%u];\n", indent, r, r);
        for (unsigned r : fprs) out << fmt("%sconst uint32_t qel_kept_f%u = *qel_fpr_word(ctx, %u);\n", indent, r, r);
    };
    auto restore = [&](const char* indent) {
        for (unsigned r : gprs) out << fmt("%sR[%u] = qel_kept_r%u;\n", indent, r, r);
        for (unsigned r : fprs) out << fmt("%s*qel_fpr_word(ctx, %u) = qel_kept_f%u;\n", indent, r, r);
    };
    const Insn final_insn = prog_.insn(start + 4 * last);
    out << fmt("    {   // accepted %s: %u instructions\n", site.name, site.length);
    if (site.prefix) {
        out << "        const uint32_t qel_fcr31 = ctx->fcr31;\n";
        out << fmt("        if (qel_begin_accepted_arithmetic_prefix(ctx, %s) && qel_begin_accepted_arithmetic_fp_batch(ctx)) {\n",
                   pcb(start).c_str());
        keep("            ");
        for (unsigned k = 0; k < last; ++k) native(k, "            ", "");
        // The admission keeps enabled traps out of the batch for the game's
        // polynomial; other words that raise one are stepped instead.
        out << "            if (QEL_LIKELY(!qel_fp_end_will_trap(ctx))) {\n";
        out << "                qel_flush_accepted_arithmetic_fp_batch(ctx);\n";
        out << "                qel_fp_begin(ctx);\n";
        out << "                " << comment(final_insn) << "\n";
        out << fmt("                const float qel_r = %s;\n", fp_expression(final_insn.word).c_str());
        out << fmt("                qel_fp_end_accepted_arithmetic_prefix(ctx, %s);\n", pcb(final_insn.pc).c_str());
        out << fmt("                qel_span_set_s(ctx, %u, qel_r);\n", fd(final_insn.word));
        out << fmt("                qel_commit_accepted_arithmetic_prefix(ctx, %s);\n", pcb(start).c_str());
        out << "                " << exit_to(final_insn.pc + 4, Mode::kSlow) << "\n";
        out << "            }\n";
        out << "        " << stepped << ":\n";
        restore("            ");
        out << "            ctx->fcr31 = qel_fcr31;\n";
        out << "        }\n";
    } else {
        out << "        uint32_t qel_state[2];\n";
        out << fmt("        if (qel_begin_accepted_matrix_fp_span(ctx, %s, %u, qel_state)) {\n", pcb(start).c_str(),
                   site.index);
        keep("            ");
        for (unsigned k = 0; k < last; ++k)
            native(k, "            ", "ctx->fcr31 = qel_state[0]; qel::fpu::write_mxcsr(qel_state[1]); ");
        out << fmt("            if (qel_finish_accepted_matrix_fp_span(ctx, %s, %u, qel_state)) {\n", pcb(start).c_str(),
                   site.index);
        out << "                " << comment(final_insn) << "\n";
        out << "                " << op_code(final_insn, Mode::kSlow, Cold{}) << "\n";
        out << "                " << exit_to(final_insn.pc + 4, Mode::kSlow) << "\n";
        out << "            }\n";
        out << "        " << stepped << ":\n";
        restore("            ");
        out << "        }\n";
    }
    out << "    }\n";
}

bool FunctionEmitter::reaches(size_t from, size_t to) const {
    std::vector<bool> seen(next_.size(), false);
    std::vector<size_t> work{from};
    seen[from] = true;
    while (!work.empty()) {
        const size_t at = work.back();
        work.pop_back();
        if (at == to) return true;
        for (size_t s : next_[at])
            if (!seen[s] && same_part(at, s)) {
                seen[s] = true;
                work.push_back(s);
            }
    }
    return false;
}

void FunctionEmitter::mark_loop_heads(std::vector<Piece>& pieces) const {
    for (const std::string& head : loop_heads_) {
        const std::string label = "\n" + head + ":\n";
        bool marked = false;
        for (Piece& p : pieces) {
            const std::size_t at = p.text.find(label);
            if (at == std::string::npos) continue;
            p.text.insert(at + label.size(), "    " + loop_head_mark(head) + "\n");
            marked = true;
            break;
        }
        if (!marked) throw std::logic_error("a loop head without its label: " + head);
    }
}

// The head of a host function holding blocks: the register locals and the
// held charges when it has a block that is not a stub.
std::string block_function_head(bool has_blocks, unsigned head_pad) {
    std::string out = "    uint64_t* const R = ctx->gpr;\n";
    if (head_pad) out += fmt("    __asm__ volatile(\".nops %u\");\n", head_pad);
    if (has_blocks)
        out += "    uint64_t G[32];\n    G[0] = 0;\n    qel_held_counts qel_held{};\n    QuietCycles* const qel_q = ctx->quiet;\n";
    return out;
}

std::vector<Piece> FunctionEmitter::emit() {
    if (light_) return emit_parts();
    std::ostringstream out;
    const std::string& X = f_.name;
    out << fmt("// ---- %s: 0x%08x..0x%08x, %u instructions, %zu block%s\n", X.c_str(), f_.start, end_, f_.size / 4,
               blocks_.size(), blocks_.size() == 1 ? "" : "s");
    // The slow form is a function of its own, entered by a tail transfer,
    // built as the header's QEL_SLOW_FORM says (one holding an accepted span,
    // which runs natively there, as the unit is): the host compiler sees the
    // blocks and the stepped instructions apart.
    out << fmt("static void* %s(uint8_t* __restrict ram, recomp_context* ctx);\n", slow_label().c_str());
    bool rest_fn = false;
    for (const Block& b : blocks_) rest_fn |= copy_in_rest_fn(b);
    if (rest_fn) out << fmt("static void* %s(uint8_t* __restrict ram, recomp_context* ctx);\n", rest_fn_name().c_str());
    // Each block's words, for the admissions of its rest (in its copy, in its
    // cold paths' resumes and in the slow form), and the cycles each rest
    // charges up front (the costs of its instructions but the block's last),
    // read by the admission of the rest at the index it is entered at.
    for (const Block& b : blocks_) {
        if (rest_entries(b).empty()) continue;
        const size_t n = b.insns.size();
        out << fmt("static const uint32_t qel_bw_%08X[] = {", b.start);
        for (size_t k = 0; k < n; ++k) out << fmt("%s0x%08xu", k ? ", " : "", b.insns[k].word);
        out << fmt("};\nstatic const uint32_t qel_bc_%08X[] = {", b.start);
        for (size_t k = 0; k < n; ++k) {
            uint32_t c = 0;
            for (size_t j = k; j + 1 < n; ++j) c += b.insns[j].cost();
            out << fmt("%s%u", k ? ", " : "", c);
        }
        out << "};\n";
    }
    out << fmt("extern \"C\" void* %s_enter(uint8_t* __restrict ram, recomp_context* ctx) {\n", X.c_str());
    out << block_function_head(stub_count() < blocks_.size(), opt_.head_pad);
    for (unsigned k = 0; k < fwd_count_; ++k) out << fmt("    uint64_t qel_fwd_%u = 0;\n", k);
    out << "    switch (ctx->pc - ctx->pc_bias) {\n";
    for (const Block& b : blocks_) {
        out << fmt("        case 0x%08xu: goto blk_%08X;\n", b.start, b.start);
        for (size_t k : rest_entries(b))
            out << (copy_in_rest_fn(b)
                        ? fmt("        case 0x%08xu: return reinterpret_cast<void*>(&%s);\n", b.insns[k].pc,
                              rest_fn_name().c_str())
                        : fmt("        case 0x%08xu: goto blk_%08X_m;\n", b.insns[k].pc, b.start));
    }
    out << fmt("        default: goto %s;\n    }\n", slow_label().c_str());
    for (const Block& b : blocks_) emit_block(out, b);
    const std::string slow_exit =
        fmt("%s:\n    return reinterpret_cast<void*>(&%s);\n}\n", slow_label().c_str(), slow_label().c_str());
    out << slow_exit;
    if (rest_fn) {
        // The rest function: the copies of the blocks that do not loop on
        // themselves, entered in their middle, leaving for any other block
        // of the function as for another function's.
        out << fmt("static QEL_SLOW_FORM void* %s(uint8_t* __restrict ram, recomp_context* ctx) {\n",
                   rest_fn_name().c_str());
        out << block_function_head(true, 0);
        out << "    switch (ctx->pc - ctx->pc_bias) {\n";
        for (const Block& b : blocks_)
            if (copy_in_rest_fn(b))
                for (size_t k : rest_entries(b))
                    out << fmt("        case 0x%08xu: goto blk_%08X_m;\n", b.insns[k].pc, b.start);
        out << fmt("        default: goto %s;\n    }\n", slow_label().c_str());
        in_rest_fn_ = true;
        for (const Block& b : blocks_)
            if (copy_in_rest_fn(b)) emit_copy(out, b);
        in_rest_fn_ = false;
        out << slow_exit;
    }
    out << fmt("static %svoid* %s(uint8_t* __restrict ram, recomp_context* ctx) {\n",
               holds_span(f_.start, end_) ? "" : "QEL_SLOW_FORM ", slow_label().c_str());
    out << "    uint64_t* const R = ctx->gpr;\n";
    emit_slow(out, f_.start, end_);
    out << "}\n";
    out << fmt("extern \"C\" __attribute__((weak)) void %s(uint8_t* ram, recomp_context* ctx) {\n"
               "    qel_run_chain(ram, ctx, &%s_enter);\n}\n",
               X.c_str(), X.c_str());
    out << fmt("static const qel_block_entry %s_blocks[] = {\n", X.c_str());
    for (const Block& b : blocks_) out << fmt("    {0x%08xu, 0, &%s},\n", b.start, enter_name(f_).c_str());
    out << "};\n";
    out << fmt("__attribute__((constructor)) static void %s_blocks_register() {\n"
               "    qel_register_blocks(%s_blocks, %zu);\n}\n\n",
               X.c_str(), X.c_str(), blocks_.size());
    std::vector<Piece> pieces = {{X, out.str(), f_.size / 4, refs_, true}};
    pieces[0].declared.insert(enter_name(f_));
    mark_loop_heads(pieces);
    return pieces;
}

// The light form: the entry switch hands each block's pc to the part that
// holds the block, each part a host function with the entry switch of its
// own blocks; func_X_slow hands a pc to the piece of the slow form that holds
// it. Part k and piece k of the slow form make piece k of the function, the
// first with the entry switch, the slow form's dispatch, the wrapper and the
// block table; every host function of the function is extern "C", so that
// its pieces may lie in different units.
std::vector<Piece> FunctionEmitter::emit_parts() {
    const std::string& X = f_.name;
    std::vector<Piece> pieces(parts_);
    std::set<std::string> own = {enter_name(f_), slow_label()};
    for (unsigned k = 0; k < parts_; ++k) {
        own.insert(part_name(k));
        own.insert(slow_piece_name(k));
    }
    std::ostringstream head;
    head << fmt("// ---- %s: 0x%08x..0x%08x, %u instructions, %zu block%s, light form in %u part%s\n", X.c_str(),
                f_.start, end_, f_.size / 4, blocks_.size(), blocks_.size() == 1 ? "" : "s", parts_,
                parts_ == 1 ? "" : "s");
    head << fmt("extern \"C\" void* %s(uint8_t* __restrict ram, recomp_context* ctx) {\n", enter_name(f_).c_str());
    head << "    switch (ctx->pc - ctx->pc_bias) {\n";
    for (size_t b = 0; b < blocks_.size(); ++b)
        head << fmt("        case 0x%08xu: return reinterpret_cast<void*>(&%s);\n", blocks_[b].start,
                    part_name(part_of_[b]).c_str());
    head << fmt("        default: return reinterpret_cast<void*>(&%s);\n    }\n}\n", slow_label().c_str());
    head << fmt("extern \"C\" void* %s(uint8_t* __restrict ram, recomp_context* ctx) {\n", slow_label().c_str());
    head << "    const uint32_t p = ctx->pc - ctx->pc_bias;\n";
    for (unsigned k = 0; k < parts_; ++k) {
        const uint32_t hi = k + 1 < parts_ ? part_start_[k + 1] : end_;
        head << fmt("    if (p >= 0x%08xu && p < 0x%08xu) return reinterpret_cast<void*>(&%s);\n", part_start_[k], hi,
                    slow_piece_name(k).c_str());
    }
    head << fmt("    qel_invalid_entry(ctx, %s, %s);\n}\n", pcb(f_.start).c_str(), pcb(end_).c_str());
    head << fmt("extern \"C\" __attribute__((weak)) void %s(uint8_t* ram, recomp_context* ctx) {\n"
                "    qel_run_chain(ram, ctx, &%s_enter);\n}\n",
                X.c_str(), X.c_str());
    head << fmt("static const qel_block_entry %s_blocks[] = {\n", X.c_str());
    for (size_t b = 0; b < blocks_.size(); ++b)
        head << fmt("    {0x%08xu, 0, &%s},\n", blocks_[b].start, part_name(part_of_[b]).c_str());
    head << "};\n";
    head << fmt("__attribute__((constructor)) static void %s_blocks_register() {\n"
                "    qel_register_blocks(%s_blocks, %zu);\n}\n",
                X.c_str(), X.c_str(), blocks_.size());
    for (unsigned k = 0; k < parts_; ++k) {
        const uint32_t lo = part_start_[k], hi = k + 1 < parts_ ? part_start_[k + 1] : end_;
        std::ostringstream out;
        if (k == 0) out << head.str();
        else out << fmt("// ---- %s part %u of %u: 0x%08x..0x%08x\n", X.c_str(), k, parts_, lo, hi);
        bool has_blocks = false;
        for (size_t b = 0; b < blocks_.size(); ++b) has_blocks |= part_of_[b] == k && !blocks_[b].stub;
        out << fmt("extern \"C\" void* %s(uint8_t* __restrict ram, recomp_context* ctx) {\n", part_name(k).c_str());
        out << block_function_head(has_blocks, 0);
        out << "    switch (ctx->pc - ctx->pc_bias) {\n";
        for (size_t b = 0; b < blocks_.size(); ++b)
            if (part_of_[b] == k) out << fmt("        case 0x%08xu: goto blk_%08X;\n", blocks_[b].start, blocks_[b].start);
        out << fmt("        default: goto %s;\n    }\n", slow_label().c_str());
        for (size_t b = 0; b < blocks_.size(); ++b)
            if (part_of_[b] == k) emit_block(out, blocks_[b]);
        out << fmt("%s:\n    return reinterpret_cast<void*>(&%s);\n}\n", slow_label().c_str(), slow_label().c_str());
        out << fmt("extern \"C\" %svoid* %s(uint8_t* __restrict ram, recomp_context* ctx) {\n",
                   holds_span(lo, hi) ? "" : "QEL_SLOW_FORM ", slow_piece_name(k).c_str());
        out << "    uint64_t* const R = ctx->gpr;\n";
        slow_piece_ = static_cast<int>(k);
        emit_slow(out, lo, hi);
        slow_piece_ = -1;
        out << "}\n\n";
        pieces[k].name = k == 0 ? X : part_name(k);
        pieces[k].text = out.str();
        pieces[k].instructions = (hi - lo) / 4;
        pieces[k].head = k == 0;
    }
    // Every piece names the function's own host functions and those its
    // blocks leave for.
    for (Piece& p : pieces) {
        p.declared = refs_;
        p.declared.insert(own.begin(), own.end());
    }
    mark_loop_heads(pieces);
    return pieces;
}

// The static constructor that hands the runtime the program's words at the
// spans this translation runs natively; the tables of other spans stay 0.
std::string span_words_registration(const SpanPlan& spans) {
    const std::vector<uint32_t>* tables[4] = {};   // prefix, row 0, row 1, tail
    unsigned present = 0;
    for (const auto& [pc, p] : spans) {
        const unsigned t = p.site.prefix ? 0 : p.site.index == 0 ? 1 : p.site.index == 3 ? 3 : 2;
        tables[t] = &p.words;
        present |= p.site.prefix ? 1u : 2u << p.site.index;   // bit 0 the prefix, bit 1 + s matrix span s
    }
    const unsigned sizes[4] = {33, 7, 7, 6};
    std::ostringstream out;
    out << "\n// The program's words at the accepted spans that the slow forms run natively.\n";
    out << "__attribute__((constructor)) static void qel_accepted_span_words_register() {\n";
    out << "    static const qel::AcceptedSpanWords words = {\n";
    for (unsigned t = 0; t < 4; ++t) {
        out << "        {";
        for (unsigned k = 0; k < sizes[t]; ++k)
            out << fmt("%s0x%08xu", k ? ", " : "", tables[t] ? (*tables[t])[k] : 0u);
        out << "},\n";
    }
    out << fmt("        0x%xu,   // the spans present\n    };\n    qel::set_accepted_span_words(words);\n}\n", present);
    return out.str();
}

// The units' pieces, [first, last) each: consecutive pieces, cut so that the
// units left hold about as many guest instructions each, about
// options.unit_instructions (more when the build has room for fewer units);
// a piece longer than a unit's share stands alone.
std::vector<std::pair<size_t, size_t>> unit_cuts(const std::vector<Piece>& pieces, const Options& options) {
    std::vector<std::pair<size_t, size_t>> cuts;
    uint64_t remaining = 0;
    for (const Piece& p : pieces) remaining += p.instructions;
    size_t next = 0;
    while (next < pieces.size()) {
        uint64_t left = std::max<uint64_t>(1, (remaining + options.unit_instructions - 1) / options.unit_instructions);
        if (options.units != 0) left = std::min<uint64_t>(left, std::max<uint64_t>(1, options.units - cuts.size()));
        const uint64_t share = (remaining + left - 1) / left;
        const size_t first = next;
        uint64_t held = 0;
        // The last unit takes what is left; another takes the next piece
        // while it is below its share and the piece brings it nearer.
        while (next < pieces.size()) {
            const uint64_t size = pieces[next].instructions;
            if (next > first && left > 1 &&
                (held >= share || (held + size > share && held + size - share >= share - held)))
                break;
            held += size;
            ++next;
        }
        remaining -= held;
        cuts.emplace_back(first, next);
    }
    return cuts;
}

}  // namespace

std::vector<FunctionRange> collect_functions(const ElfImage& elf) {
    std::map<uint32_t, uint32_t> named;   // start -> size
    for (const ElfSymbol& s : elf.symbols()) {
        if (s.type != kSttFunc || s.size == 0) continue;
        if ((s.value & 3) != 0 || s.value < 0x80000000u || s.value >= 0xA0000000u) continue;
        uint32_t size = (s.size + 3) & ~3u;
        auto it = named.find(s.value);
        if (it == named.end() || it->second < size) named[s.value] = size;
    }
    std::vector<FunctionRange> out;
    for (auto it = named.begin(); it != named.end(); ++it) {
        uint32_t size = it->second;
        auto next = std::next(it);
        if (next != named.end() && it->first + size > next->first) size = next->first - it->first;
        out.push_back({it->first, size, false, name_of(it->first, false)});
    }
    // Gaps: words of executable sections that no named function covers.
    std::vector<FunctionRange> gaps;
    for (const ElfSection& sec : elf.sections()) {
        if (!(sec.flags & kShfExecInstr) || sec.type != 1 || sec.size < 4) continue;
        uint32_t lo = (sec.addr + 3) & ~3u, hi = (sec.addr + sec.size) & ~3u;
        if (lo < 0x80000000u || hi > 0xA0000000u) continue;
        uint32_t pc = lo;
        for (const FunctionRange& f : out) {
            if (f.start + f.size <= pc || f.start >= hi) continue;
            if (f.start > pc) gaps.push_back({pc, f.start - pc, true, name_of(pc, true)});
            pc = std::max(pc, f.start + f.size);
        }
        if (pc < hi) gaps.push_back({pc, hi - pc, true, name_of(pc, true)});
    }
    out.insert(out.end(), gaps.begin(), gaps.end());
    std::sort(out.begin(), out.end(), [](const FunctionRange& a, const FunctionRange& b) { return a.start < b.start; });
    // Every translated word must come from the program's loaded code.
    for (const FunctionRange& f : out) {
        bool loaded = false;
        for (const ElfSegment& seg : elf.segments())
            if (f.start >= seg.vaddr && uint64_t{f.start} + f.size <= uint64_t{seg.vaddr} + seg.filesz) loaded = true;
        if (!loaded)
            throw std::runtime_error(fmt("%s (0x%08x, %u bytes) lies outside the program's loaded code", f.name.c_str(),
                                         f.start, f.size));
    }
    return out;
}

Translation translate(const ElfImage& elf, const Options& options) {
    if (options.unit_instructions == 0) throw std::runtime_error("instructions per unit must be nonzero");
    Translation tr;
    tr.functions = collect_functions(elf);
    Program prog(elf, tr.functions, options.patched_words);

    // Every static branch or jump target anywhere starts a block where it lands.
    std::set<uint32_t> targets;
    for (const FunctionRange& f : tr.functions)
        for (uint32_t pc = f.start; pc < f.start + f.size; pc += 4) {
            uint32_t t;
            if (static_target(prog.insn(pc), t) && (t & 3) == 0) targets.insert(t);
        }
    // Code addresses stored in the program's data (jump tables, function and
    // handler pointers) are likely indirect targets: they start blocks too, so
    // a JR there finds a registered block instead of leaving for the slow form.
    // A data word that only looks like an address merely splits a block.
    if (options.data_targets) {
        for (const ElfSection& sec : elf.sections()) {
            if (sec.type != 1 || !(sec.flags & 0x2) || (sec.flags & kShfExecInstr)) continue;   // allocated data
            for (uint32_t a = (sec.addr + 3) & ~3u; uint64_t{a} + 4 <= uint64_t{sec.addr} + sec.size; a += 4) {
                uint32_t w;
                if (elf.word_at(a, w) && (w & 3) == 0 && prog.find(w)) targets.insert(w);
            }
        }
    }

    // The accepted spans: where the program holds code at a site, the slow
    // form runs the span natively when its words have a native form and no
    // listed pc (hook, event, idle head) falls inside it.
    SpanPlan spans;
    const std::vector<uint32_t>* row1 = nullptr;   // spans 1 and 2 share one table
    for (const SpanSite& site : span_sites()) {
        const FunctionRange* f = prog.find(site.start);
        if (!f) continue;
        std::vector<uint32_t> words;
        if (uint64_t{site.start} + 4ull * site.length <= uint64_t{f->start} + f->size)
            for (unsigned k = 0; k < site.length; ++k) words.push_back(prog.insn(site.start + 4 * k).word);
        std::string why = span_refusal(site, words);
        for (unsigned k = 0; why.empty() && k < site.length; ++k) {
            const uint32_t pc = site.start + 4 * k;
            for (const std::set<uint32_t>* list :
                 {&options.forced_stubs, &options.pc_events, &options.idle_heads, &options.plain_idle_heads})
                if (list->count(pc)) why = fmt("the listed pc 0x%08x lies inside it", pc);
        }
        if (why.empty() && (site.index == 1 || site.index == 2) && !site.prefix && row1 && *row1 != words)
            why = "its words differ from those of the other row it shares a table with";
        if (!why.empty()) {
            tr.refused_spans.push_back(fmt("%s at 0x%08x: ", site.name, site.start) + why);
            continue;
        }
        PlannedSpan& p = spans[site.start] = PlannedSpan{site, words};
        if (!site.prefix && (site.index == 1 || site.index == 2) && !row1) row1 = &p.words;
        tr.spans.push_back({site.name, site.start, f->name});
    }

    std::vector<Piece> pieces;
    std::vector<size_t> function_of;   // per piece
    for (size_t k = 0; k < tr.functions.size(); ++k) {
        FunctionEmitter fe(prog, tr.functions[k], options, targets, spans);
        for (Piece& p : fe.emit()) {
            pieces.push_back(std::move(p));
            function_of.push_back(k);
        }
        tr.blocks += fe.block_count();
        tr.stub_blocks += fe.stub_count();
        if (fe.light()) tr.light_functions.push_back({tr.functions[k].name, tr.functions[k].size / 4, fe.parts(), 0});
    }
    const std::vector<std::pair<size_t, size_t>> cuts = unit_cuts(pieces, options);
    for (size_t number = 0; number < cuts.size(); ++number) {
        const auto [first, last] = cuts[number];
        uint64_t instructions = 0;
        std::set<std::string> decl;
        std::string bodies;
        for (size_t k = first; k < last; ++k) {
            instructions += pieces[k].instructions;
            decl.insert(pieces[k].declared.begin(), pieces[k].declared.end());
            bodies += pieces[k].text;
            // The units a long function's pieces lie in.
            for (LightFunction& f : tr.light_functions)
                if (f.name == tr.functions[function_of[k]].name && (k == first || function_of[k - 1] != function_of[k]))
                    ++f.units;
        }
        std::ostringstream unit;
        unit << fmt("// Translated guest code, unit %zu: %s .. %s (%zu piece%s, %llu instructions). Generated by "
                    "qel_translate.\n",
                    number, pieces[first].name.c_str(), pieces[last - 1].name.c_str(), last - first,
                    last - first == 1 ? "" : "s", static_cast<unsigned long long>(instructions));
        unit << "#include \"runtime/cpu/translated_abi.h\"\n\n";
        for (const std::string& d : decl) unit << "extern \"C\" void* " << d << "(uint8_t* ram, recomp_context* ctx);\n";
        unit << "\n" << bodies;
        tr.units.push_back(unit.str());
    }

    std::ostringstream table;
    table << "// The translated program's function table, sorted by start. Generated by qel_translate.\n";
    table << "#include \"runtime/cpu/runtime.h\"\n";
    if (!spans.empty()) table << "#include \"runtime/cpu/idle/accepted_spans.h\"\n";
    table << "\nextern \"C\" {\n";
    for (const FunctionRange& f : tr.functions) table << "void " << f.name << "(uint8_t* ram, recomp_context* ctx);\n";
    if (tr.functions.empty()) {
        table << "const qel_function_entry qel_functions[1] = {{0, 0, nullptr, nullptr}};\n";
    } else {
        table << "const qel_function_entry qel_functions[] = {\n";
        for (const FunctionRange& f : tr.functions)
            table << fmt("    {0x%08xu, 0x%xu, &%s, \"%s\"},\n", f.start, f.size, f.name.c_str(), f.name.c_str());
        table << "};\n";
    }
    table << fmt("const uint32_t qel_function_count = %zu;\n}\n", tr.functions.size());
    if (!spans.empty()) table << span_words_registration(spans);
    tr.function_table = table.str();
    return tr;
}

namespace {

// One hex number of a list line, with or without 0x.
bool parse_hex(std::string tok, uint32_t& value) {
    if (tok.size() > 2 && tok[0] == '0' && (tok[1] == 'x' || tok[1] == 'X')) tok = tok.substr(2);
    if (tok.empty() || tok.size() > 8 || tok.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return false;
    value = static_cast<uint32_t>(std::stoul(tok, nullptr, 16));
    return true;
}

// Calls `line` with the tokens of every line that is not blank or a comment.
template <typename F>
void for_each_list_line(const std::string& text, const std::string& origin, F line) {
    std::istringstream in(text);
    std::string raw;
    unsigned number = 0;
    while (std::getline(in, raw)) {
        ++number;
        size_t hash = raw.find('#');
        if (hash != std::string::npos) raw.erase(hash);
        std::istringstream fields(raw);
        std::vector<std::string> tokens;
        for (std::string t; fields >> t;) tokens.push_back(t);
        if (tokens.empty()) continue;
        line(tokens, origin + " line " + std::to_string(number) + ": ");
    }
}

std::string read_text(const std::string& path, const char* what) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error(std::string("cannot open ") + what + ": " + path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

uint32_t list_pc(const std::string& tok, const std::string& where) {
    uint32_t pc;
    if (!parse_hex(tok, pc)) throw std::runtime_error(where + "not a guest pc: " + tok);
    if (pc & 3) throw std::runtime_error(where + "pc is not word-aligned: " + tok);
    return pc;
}

}  // namespace

std::set<uint32_t> parse_pc_list(const std::string& text, const std::string& origin) {
    std::set<uint32_t> pcs;
    for_each_list_line(text, origin, [&](const std::vector<std::string>& t, const std::string& where) {
        if (t.size() != 1) throw std::runtime_error(where + "expected one pc: " + t[0] + " " + t[1]);
        pcs.insert(list_pc(t[0], where));
    });
    return pcs;
}

std::map<uint32_t, uint32_t> parse_word_list(const std::string& text, const std::string& origin) {
    std::map<uint32_t, uint32_t> words;
    for_each_list_line(text, origin, [&](const std::vector<std::string>& t, const std::string& where) {
        if (t.size() != 2) throw std::runtime_error(where + "expected a pc and a word");
        uint32_t pc = list_pc(t[0], where), word;
        if (!parse_hex(t[1], word)) throw std::runtime_error(where + "not an instruction word: " + t[1]);
        if (!words.emplace(pc, word).second) throw std::runtime_error(where + "pc listed twice: " + t[0]);
    });
    return words;
}

std::map<uint32_t, uint32_t> read_word_list(const std::string& path) {
    return parse_word_list(read_text(path, "word list"), path);
}

std::set<uint32_t> read_pc_list(const std::string& path) { return parse_pc_list(read_text(path, "pc list"), path); }

}  // namespace qel::translate
