// Analog Devices ADSP-2104 DSP core: registers, sequencer, stacks, interrupt
// controller and the execute loop of the QSN2 sound board's processor.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace qel {

// Everything outside the core: memories, serial ports and the timer.
class Adsp2104Bus {
public:
    virtual ~Adsp2104Bus() = default;
    virtual uint32_t read_program(uint16_t address) = 0;
    virtual void write_program(uint16_t address, uint32_t word) = 0;
    virtual uint16_t read_data(uint16_t address) = 0;
    virtual void write_data(uint16_t address, uint16_t value) = 0;
    virtual uint32_t sport_receive(unsigned port) = 0;
    virtual void sport_transmit(unsigned port, uint16_t value) = 0;
    virtual void timer_enable(bool enabled) = 0;
};

// One undo-journal entry: a data cell and the value it held before a write.
struct Adsp2104UndoWord {
    uint16_t* cell;
    uint16_t previous;
};

class Adsp2104 {
public:
    // Program memory the board lets the core fetch from without a call.
    struct ProgramView {
        const uint32_t* internal = nullptr;
        uint32_t internal_count = 0;
        const uint16_t* external = nullptr;
        uint32_t external_count = 0;
        const bool* external_enabled = nullptr;
    };
    // Data memory the board lets the core read and write without a call;
    // a null cell pointer sends the access through the bus.
    struct DataView {
        uint16_t* const* read = nullptr;    // 16,384 entries
        uint16_t* const* write = nullptr;   // 16,384 entries
        const uint8_t* journal_on = nullptr;
        std::vector<Adsp2104UndoWord>* journal = nullptr;
    };

    enum class OpClass : uint8_t {
        opaque = 0,
        quiet = 1,
        control = 2,
        dag1_read = 3,
        dag1_write = 4,
        dag2_read = 5,
        dag2_write = 6,
        program_write = 7,
        direct_read = 8,
        direct_write = 9,
    };
    using Handler = void (*)(Adsp2104&);
    struct Decoded {
        uint32_t word = 0xFFFFFFFF;
        OpClass op_class = OpClass::opaque;
        // 1 + the number of straight instructions from this address, 0 while
        // not yet measured, with 0x80 added when each of them has a handler;
        // kept by the core's decode cache only.
        uint8_t run = 0;
        uint16_t address = 0;
        Handler handler = nullptr;
        // Set where the core's decode cache fills the entry: the
        // interpreter's routine for the word, and whether planned runs may
        // take it without a look at the core's state (plain_of below).
        void (*routine)(Adsp2104&, uint32_t) = nullptr;
        uint8_t plain = 0;
    };
    // The plain byte: kPlainRuns when a planned run may take the word so,
    // kPlainAccess when it then makes a data access, written (kPlainWrite)
    // at its direct address (kPlainDirect) or at the I register of bits 0
    // to 2, bit-reversed when the DAG1 mode bit says so (kPlainDag1).
    static constexpr uint8_t kPlainRuns = 0x80, kPlainAccess = 0x40, kPlainWrite = 0x20, kPlainDirect = 0x10,
                             kPlainDag1 = 0x08;
    static uint8_t plain_of(const Decoded& entry);
    // One row of the pre-decoded handler table, sorted by word.
    struct FixedEntry {
        uint32_t word;
        Handler handler;
    };

    // The saved core state; its byte layout is a stored format.
    struct Snapshot {
        uint8_t bytes[1128];
    };

    // Data registers of one bank, as 16-bit cells. MR is the 64-bit
    // accumulator held as four little-endian words (the fourth is hidden).
    enum : unsigned {
        AX0 = 0, AX1, AY0, AY1, AR, AF, MX0, MX1, MY0, MY1, PAD0, PAD1,
        MR0 = 12, MR1, MR2, MR3, MF, SI, SE, SB, SR0, SR1, ZERO, PAD2,
        BANK_WORDS = 24
    };

    explicit Adsp2104(Adsp2104Bus& bus);
    ~Adsp2104();
    Adsp2104(const Adsp2104&) = delete;
    Adsp2104& operator=(const Adsp2104&) = delete;

    void reset();
    unsigned execute(unsigned budget);
    void set_irq(unsigned line, bool level);
    void eat_cycles(unsigned n) {
        if (x_.remaining > 0) x_.remaining = (unsigned)x_.remaining > n ? x_.remaining - (int32_t)n : 0;
    }
    // After a call whose budget a bus access ended: the budget left as an
    // instruction that took exactly its cycle leaves it, so that the saved
    // state does not depend on whether the access went through the bus.
    void close_eaten_budget() {
        if (x_.remaining < 0) x_.remaining = 0;
    }
    void save(Snapshot& out) const;
    void restore(const Snapshot& in);

    static void load_boot_data(const uint8_t* source, size_t source_bytes, uint32_t* dest, size_t word_count);
    static bool translation_default();
    // Pre-decoded handlers stay on unless QEL_QSN_INTERPRETER holds a value
    // whose first character is neither the end nor '0'.
    static bool translation_for(const char* interpreter_switch) {
        return !(interpreter_switch && interpreter_switch[0] != '\0' && interpreter_switch[0] != '0');
    }
    void set_translation(bool on);
    bool translation() const { return cache_ != nullptr; }

    unsigned ibase(unsigned i) const;
    unsigned ireg(unsigned i) const;
    unsigned mreg(unsigned i) const;
    unsigned lreg(unsigned i) const;
    void set_ireg(unsigned i, unsigned value);

    // Folding whole iterations of the sound program's polling loop at PC
    // (mark K, closing condition LT or GE); true when the loop runs again.
    bool can_repeat_polling_loop(uint32_t mark, uint32_t cond) const;
    bool repeat_polling_loop(uint32_t mark, uint32_t cond, uint64_t iterations);
    // Folding whole passes of a loop that the board has seen leave the core
    // as it found it: only the cycle count moves.
    void repeat_unchanged(uint64_t cycles) { cycles_ += cycles; }
    // Folding a taken jump to itself into any number of executions.
    bool can_repeat_self_jump(uint32_t word) const;
    bool repeat_self_jump(uint32_t word, uint64_t executions);
    // The most instructions from PC that may run as one quiet prefix (0 when
    // none may): never past the top of program memory nor onto the loop end.
    uint32_t quiet_prefix_limit(uint32_t max) const;
    // Whether word touches only registers: no memory access, no branch, no
    // group-3 register and no NOT CE condition.
    static bool is_quiet_register_opcode(uint32_t word);

    // Planned runs: the core runs ahead of board time one instruction per
    // cycle and stops before the first instruction that could observe, or be
    // observed by, anything outside the core and plain memory.
    enum class PlannedStop : uint8_t {
        budget = 0,          // done reached the budget
        unplannable = 1,     // the core's state or the next instruction may not run ahead
        watch_read = 2,      // the next instruction reads the watched word
        gate_refused = 3,    // the next instruction touches an address the gate refuses
        not_one_cycle = 4,   // an executed instruction did not take exactly one cycle
    };
    enum class PlanAccess : uint8_t { refuse = 0, none = 1, data_read = 2, data_write = 3, program_write = 4 };
    // What a planned run may touch; the caller owns it and what it points to.
    struct SpecGate {
        uint16_t* const* read_ok = nullptr;    // 16,384 entries; non-null admits a read
        uint16_t* const* write_ok = nullptr;   // the same for writes
        bool (*admit)(void* context, uint16_t address, bool write) = nullptr;   // asked when the entry is null
        void* admit_context = nullptr;
        uint32_t watch_address = ~0u;    // a read of it stops the run (watch_read)
        uint32_t program_bound = 0;      // a program write below it stops the run (unplannable)
    };
    // Runs while done < budget; on a stop before an instruction, word and
    // address name it (address 0 when it has none). Leaves word and address
    // alone when done is already at the budget.
    PlannedStop run_planned(uint64_t budget, const SpecGate& gate, uint64_t& done, uint32_t& word, uint16_t& address);
    // Whether word, the instruction at PC, may run ahead and what it touches
    // (address written for the data and program rows).
    PlanAccess speculation_plan(uint32_t word, uint16_t& address) const;
    // One interpreted instruction with a budget of 1: 1 when it took exactly
    // its cycle, 2 when it ended the budget itself (IDLE, a jump to itself,
    // cycles eaten by the bus).
    unsigned execute_planned(uint32_t word);

    void check_irqs();
    bool generate_irq(int line, int priority);
    uint8_t refresh_irq_eligibility() const;
    // The eligible interrupts, from the cache while it is valid.
    uint8_t irq_eligible() const { return eligible_valid_ ? eligible_ : refresh_irq_eligibility(); }

    [[noreturn]] void logerror(const char* format, ...) const __attribute__((format(printf, 2, 3)));

    // Register groups with their side effects.
    inline void write_reg0(unsigned code, unsigned value);
    unsigned read_reg0(unsigned code) const { return bank_[kReg0[code & 15]]; }
    void write_reg1(unsigned code, unsigned value);
    void write_reg2(unsigned code, unsigned value);
    unsigned read_reg12(unsigned group, unsigned code) const;
    int read_reg3(unsigned code);
    void write_reg3(unsigned code, unsigned value);
    void data_write_dag1(unsigned op, unsigned value);

    // Computation units (defined with the semantics).
    inline void alu_op_ar(unsigned op);
    inline void alu_op_af(unsigned op);
    inline void mac_op_mr(unsigned op);
    inline void mac_op_mf(unsigned op);
    inline void shift_op(unsigned op);
    inline void shift_op_imm(unsigned op);

    static void decode_entry(Decoded& entry, unsigned address, unsigned word,
                             std::span<const FixedEntry> table);
    static void decode_entry(Decoded& entry, unsigned address, unsigned word) {
        decode_entry(entry, address, word, fixed_table());
    }
    static Handler fixed_lookup(unsigned word, std::span<const FixedEntry> table);
    static Handler fixed_lookup(unsigned word) { return fixed_lookup(word, fixed_table()); }
    // The table generated for the sound program the build is for.
    static std::span<const FixedEntry> fixed_table();
    // Handlers for one instruction word, the word folded in by the compiler:
    // the effects only, the execute loop advances the sequencer and charges
    // the cycle.
    template <uint32_t N>
    static void fixed_op(Adsp2104& core);
    // A run of straight instruction words compiled as one routine, for the
    // program address it was generated at. From address it runs whole passes
    // of the innermost loop while the loop goes on (closes: the run is the
    // loop's body up to its end) and then up to limit instructions, and
    // returns the instructions run with pc at the next one. It stops before
    // an instruction whose word differs from the fetched one (cells: the
    // external program memory it runs from, null for internal memory, whose
    // words a straight instruction cannot change) or whose memory access does
    // not reach a cell at hand; the execute loop takes that one.
    using BlockFn = uint32_t (*)(Adsp2104& core, uint32_t address, uint32_t limit, bool closes,
                                 const uint16_t* cells, uint32_t& pc);
    struct FixedBlock {
        uint32_t address;
        uint32_t count;
        const uint32_t* words;
        BlockFn run;
    };
    template <uint32_t... W>
    static uint32_t fixed_block(Adsp2104& __restrict core, uint32_t address, uint32_t limit, bool closes,
                                const uint16_t* cells, uint32_t& pc);
    // The compiled runs generated for the sound program the build is for,
    // sorted by address.
    static std::span<const FixedBlock> fixed_blocks();
    // Selects the compiled runs this core's stretches use (at most one per
    // address); each is used only where its words are in memory.
    void set_block_table(std::span<const FixedBlock> blocks);
    uint64_t blocks_run() const { return blocks_run_; }
    // Selects the handler table this core's decode cache fills from; the
    // cache refills from it.
    void set_handler_table(std::span<const FixedEntry> table);
    // An instruction that runs without a sequencer effect of its own: no
    // jump, call, loop, stack or mode change, no idle, no interrupt control,
    // no program memory write and no invalid register.
    static bool straight(const Decoded& entry);
    // Straight stretches of cached instructions run with their sequencer and
    // cycle bookkeeping charged once per stretch, and planned runs take plain
    // instructions back to back (on by default; off to compare with steps).
    void set_stretches(bool on) { stretches_ = on; }
    uint64_t stretches_run() const { return stretches_run_; }

    // Board-facing views, published once after construction.
    void set_program_view(const ProgramView* view) {
        program_view_ = view;
        pm_internal_ = view ? view->internal : nullptr;
        pm_internal_count_ = view ? view->internal_count : 0;
    }
    // Missing tables stand in as all-null cells and a journal that is off,
    // so the access paths test a cell only.
    void set_data_view(const DataView* view) {
        data_view_ = view;
        dm_read_ = view && view->read ? view->read : kNoCells;
        dm_write_ = view && view->write ? view->write : kNoCells;
        journal_on_ = view && view->journal_on ? view->journal_on : &kJournalOff;
    }

    // State accessors used by the board, its folding rules and tests.
    uint32_t pc() const { return a_.pc; }
    void set_pc(uint32_t pc) { a_.pc = pc; }
    uint32_t ppc() const { return a_.ppc; }
    uint64_t cycle_count() const { return cycles_; }
    int32_t remaining() const { return x_.remaining; }
    uint32_t astat() const { return a_.astat; }
    uint32_t sstat() const { return a_.sstat; }
    uint32_t mstat() const { return a_.mstat; }
    uint32_t cntr() const { return a_.cntr; }
    uint32_t loop_end() const { return a_.loop_end; }
    uint32_t idle() const { return a_.idle; }
    uint16_t imask() const { return x_.imask; }
    uint8_t icntl() const { return x_.icntl; }
    uint8_t px() const { return x_.px; }
    uint16_t reg(unsigned index) const { return bank_[index]; }
    void set_reg(unsigned index, uint16_t value) { bank_[index] = value; }
    int64_t mr() const {
        return (int64_t)((uint64_t)bank_[MR0] | (uint64_t)bank_[MR1] << 16 | (uint64_t)bank_[MR2] << 32 |
                         (uint64_t)bank_[MR3] << 48);
    }
    uint32_t pc_stack(unsigned i) const { return x_.pc_stack[i & 15]; }
    int pc_stack_depth() const { return x_.sp[0]; }
    bool line_latch(unsigned line) const { return x_.latch[line] != 0; }
    uint8_t flag_out() const { return x_.flags[0]; }
    uint8_t flag(unsigned i) const { return x_.flags[i]; }

    std::function<void(const Adsp2104&, unsigned)> trace;

private:
    // Register block, first part (snapshot offsets 0 to 51).
    struct RegsA {
        uint32_t chip_type;
        uint32_t pc;
        uint32_t ppc;
        uint32_t loop_end;
        uint32_t loop_cond;
        uint32_t cntr;
        uint32_t astat;
        uint32_t sstat;
        uint32_t mstat;
        uint32_t applied_mstat;
        uint32_t keep_mask;
        uint32_t idle;
        uint32_t pad;
    };
    // Register block after the primary bank (snapshot offsets 100 to 459).
    struct RegsB {
        uint32_t i[8];
        int32_t m[8];
        uint32_t l[8];
        uint32_t lmask[8];
        uint32_t base[8];
        uint8_t px;
        uint8_t px_pad[3];
        uint32_t reserved_words[2];
        uint32_t loop_stack[4];
        uint32_t cntr_stack[4];
        uint32_t pc_stack[16];
        uint16_t status_stack[4][3];
        int32_t sp[4];                 // PC, counter, status, loop
        uint8_t flags[5];              // FLAG_OUT, FLAG_IN, FL0, FL1, FL2
        uint8_t flags_pad;
        uint8_t reserved[6];
        uint16_t imask;
        uint8_t icntl;
        uint8_t icntl_pad;
        uint16_t ifc;
        uint8_t line[10];
        uint8_t latch[10];
        uint8_t pad2[2];
        int32_t remaining;
        uint32_t mstat_mask;
        uint16_t imask_mask;
        uint16_t imask_mask_pad;
    };
    static_assert(sizeof(RegsA) == 52);
    static_assert(sizeof(RegsB) == 360);

    static constexpr uint8_t kReg0[16] = {AX0, AX1, MX0, MX1, AY0, AY1, MY0, MY1,
                                          SI, SE, AR, MR0, MR1, MR2, SR0, SR1};
    static constexpr uint8_t kAluX[8] = {AX0, AX1, AR, MR0, MR1, MR2, SR0, SR1};
    static constexpr uint8_t kAluY[4] = {AY0, AY1, AF, ZERO};
    static constexpr uint8_t kMacX[8] = {MX0, MX1, AR, MR0, MR1, MR2, SR0, SR1};
    static constexpr uint8_t kMacY[4] = {MY0, MY1, MF, ZERO};
    static constexpr uint8_t kShiftIn[8] = {SI, SI, AR, MR0, MR1, MR2, SR0, SR1};

    enum : uint32_t { AZ = 0x01, AN = 0x02, AV = 0x04, AC = 0x08, AS = 0x10, AQ = 0x20, MV = 0x40, SS = 0x80 };
    enum : uint32_t { PC_EMPTY = 0x01, PC_OVER = 0x02, CNT_EMPTY = 0x04, CNT_OVER = 0x08,
                      STAT_EMPTY = 0x10, STAT_OVER = 0x20, LOOP_EMPTY = 0x40, LOOP_OVER = 0x80 };

    void create_tables();
    // Planned runs.
    bool plannable() const;
    // Two saved states alike but for the program counter, the one before it
    // and the cycle count.
    static bool same_but_position(const Snapshot& a, const Snapshot& b);
    PlanAccess plan_word(uint32_t word, uint16_t& address) const;
    PlanAccess plan_entry(const Decoded& entry, uint32_t word, uint16_t& address) const;
    bool run_plain(uint64_t end, uint64_t& done);
    unsigned dag1_address(uint32_t word) const;
    unsigned dag2_address(uint32_t word) const;
    bool status_pop_keeps_timer() const;
    // A compiled run from address of at most limit instructions, where one
    // starts there and its words are in memory; the instructions it ran.
    uint32_t run_compiled(unsigned address, uint64_t limit);
    template <bool Cached>
    void run_viewed();
    void run_bus();
    // Decodes a changed word; the stretch lengths that may reach it are
    // measured again.
    void refill(unsigned address, uint32_t word);
    template <typename Fetch>
    uint8_t measure_run(unsigned address, unsigned end, Fetch fetch);
    template <bool Handlers, typename Fetch>
    bool run_stretch(unsigned address, const uint16_t* cells, Fetch fetch);
    template <bool Handlers>
    inline void call_entry(const Decoded& entry, uint32_t word);
    // Before a bus access inside a stretch: the core state becomes that of
    // the instruction running, and the stretch ends after it.
    inline void settle() {
        if (__builtin_expect(stretch_.active, 0)) settle_stretch();
    }
    [[gnu::noinline, gnu::cold]] void settle_stretch();
    // Instruction semantics shared by the interpreter and the handlers.
    inline void advance_pc();
    inline bool condition(unsigned code);
    // The effects of op, an instruction of group G.
    template <unsigned G, bool Sure = false>
    inline void perform(uint32_t op);
    inline bool fast_access(uint32_t op) const;
    inline void alu_mac(unsigned op, bool f_form);
    // Sure: the access is known to reach a cell (and, writing, the journal is off).
    template <bool Sure = false>
    inline uint16_t dm_read(unsigned address);
    template <bool Sure = false>
    inline void dm_write(unsigned address, uint16_t value);
    // Records a cell's value in the undo journal before a write; kept out of
    // line so that the write path stays small.
    [[gnu::noinline, gnu::cold]] void journal_write(uint16_t* cell);
    template <bool Sure = false>
    inline uint32_t pm_read(unsigned address);
    static inline uint32_t external_word(const uint16_t* cells, unsigned address);
    inline unsigned dag_address(unsigned i, bool dag1) const;
    inline void post_modify(unsigned i, unsigned m);
    inline void apply_mstat();
    void pop_status();
    void push_status();
    void push_pc(uint32_t value);
    uint32_t pop_pc();
    void push_cntr(uint32_t value);
    void pop_cntr();
    void push_loop(uint32_t value);
    void pop_loop();
    void write_ifc(unsigned value);
    void set_mr(int64_t value);

    Adsp2104Bus& bus_;
    uint64_t cycles_ = 0;
    std::unique_ptr<Decoded[]> cache_;
    std::span<const FixedEntry> table_;
    std::span<const FixedBlock> blocks_;
    std::unique_ptr<uint16_t[]> block_at_;   // per address: 1 + the index of its compiled run, or 0
    uint64_t blocks_run_ = 0;
    template <typename Fetch>
    bool run_block(unsigned address, uint32_t n, bool closes, const uint16_t* cells, Fetch fetch);
    template <bool External, uint32_t Word>
    inline bool block_step(uint32_t at, const uint16_t* cells);
    template <bool External, uint32_t... W, size_t... K>
    inline uint32_t block_part(uint32_t address, uint32_t m, const uint16_t* cells, std::index_sequence<K...>);
    template <bool External, uint32_t... W>
    inline uint32_t block_run(uint32_t address, uint32_t limit, bool closes, const uint16_t* cells, uint32_t& pc);
    // The loop end's sequencer step when the loop goes on (the count taken
    // down); false, with nothing changed, when it ends.
    inline bool loop_goes_on();
    const ProgramView* program_view_ = nullptr;
    const uint32_t* pm_internal_ = nullptr;   // the program view's internal words, kept at hand
    uint32_t pm_internal_count_ = 0;
    const DataView* data_view_ = nullptr;
    // The stretch in progress: its first address, the loop end it runs
    // through (or ~0), the cycle count and budget before it and the
    // instructions run before its current pass. While active, pc, the cycle
    // count and the budget are not kept and ppc names the running instruction.
    struct Stretch {
        bool active = false;
        uint32_t start = 0;
        uint32_t loop_end = ~0u;
        uint32_t done = 0;
        uint64_t cycles = 0;
        int32_t remaining = 0;
    };
    Stretch stretch_;
    bool stretches_ = true;
    uint64_t stretches_run_ = 0;
    static constexpr unsigned kMaxRun = 64;
    static constexpr uint8_t kAllHandlers = 0x80;
    static constexpr unsigned kMinStretch = 4;   // instructions worth a stretch
    // process-wide: null cells, never written
    static uint16_t* const kNoCells[0x4000];
    static const uint8_t kJournalOff;
    uint16_t* const* dm_read_ = kNoCells;    // the data view's tables, kept at hand
    uint16_t* const* dm_write_ = kNoCells;
    const uint8_t* journal_on_ = &kJournalOff;
    mutable uint8_t eligible_ = 0;
    mutable bool eligible_valid_ = false;
    RegsA a_{};
    alignas(8) uint16_t bank_[BANK_WORDS]{};
    RegsB x_{};
    alignas(8) uint16_t alt_bank_[BANK_WORDS]{};
    uint8_t cond_table_[16][256]{};
    std::unique_ptr<uint16_t[]> mask_table_;
    std::unique_ptr<uint16_t[]> bitrev_table_;

    // The interpreter: one routine per key, bits 23 to 11 of the word, with
    // the group and the bits of the key that pick a computation or shift
    // function or a transfer direction folded in; keys that differ only in
    // other bits share a routine.
    template <unsigned K>
    static void interpret_key(Adsp2104& core, uint32_t word);
    // The bits of a key's low five (word bits 11 to 15) that group g's
    // instructions decode: the computation unit's function (bits 13 to 15),
    // the shifter's function (bits 11 to 14), the direction of a transfer or
    // IDLE (bit 15). The others are operand bits, read from the word as it runs.
    static constexpr unsigned key_bits(unsigned g) {
        if (g == 0x02) return 0x10;
        if (g == 0x0E || g == 0x0F || g == 0x10) return 0x0F;
        if (g == 0x11 || g == 0x12 || g == 0x13) return 0x1F;
        if ((g >= 0x20 && g < 0x30) || (g >= 0x50 && g < 0x80) || g >= 0xC0) return 0x1C;
        return 0;
    }
    // The key of the routine that runs the words of key k.
    static constexpr unsigned key_routine(unsigned k) { return k & (0x1FE0 | key_bits(k >> 5)); }
    using KeyFn = void (*)(Adsp2104&, uint32_t);
    static constexpr unsigned kKeyCount = 0x2000;
    template <size_t... K>
    static constexpr std::array<KeyFn, kKeyCount> make_key_table(std::index_sequence<K...>) {
        return {{&interpret_key<key_routine((unsigned)K)>...}};
    }
    static const std::array<KeyFn, kKeyCount> kKeys;
    // Runs word (advance and charge are the caller's) through the interpreter.
    void interpret(uint32_t word) { kKeys[(word >> 11) & (kKeyCount - 1)](*this, word); }
};

}  // namespace qel
