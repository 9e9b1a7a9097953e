// Machine checkpoint QELNET1: byte-exact round trips, the refusals of every
// checked field, truncation, limits, and transactional loads that leave the
// machine exactly as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "runtime/board/board.h"
#include "runtime/board/board_checkpoint.h"
#include "runtime/board/hardware.h"
#include "runtime/machine/machine.h"
#include "runtime/state/state_archive.h"
#include "runtime/sound/qsn2.h"
#include "tests/support/checkpoint_fixture.h"
#include "tests/sound/qsn2_fixture.h"

namespace qel {
namespace {

using test::failure_of;

// The offsets below count from the first byte of a checkpoint: 8 bytes of magic, a 4-byte profile
// and an 8-byte RAM size make up the 20 bytes before the context. kRamAt = 20 + 1651 = 1671 holds
// for every RAM size, which is why the fuzz tests reuse it with 4 MiB. kBoardAt and whatever is
// derived from it hold only for a machine with kRam bytes.
constexpr uint64_t kRam = 8 << 20;
constexpr size_t kContextAt = 20;
constexpr size_t kContextBytes = 1651;
constexpr size_t kRamAt = kContextAt + kContextBytes;
constexpr size_t kBoardAt = kRamAt + kRam;

// Offsets of context fields within the checkpoint.
constexpr size_t ctx_at(size_t offset) { return kContextAt + offset; }
// The CP0 registers are saved as 8-byte values from context offset 549, so register 12 (Status)
// starts at 549 + 96 = 645 and register 1 (Random) at 557. A field added to or resized in the
// saved context moves the later offsets here and kContextBytes with them.
constexpr size_t kStatusShadow = ctx_at(528), kFr = ctx_at(532), kCp0Status = ctx_at(549 + 8 * 12),
                 kCp0RandomAt = ctx_at(549 + 8 * 1), kPc = ctx_at(1573), kLastPc = ctx_at(1577), kPcBias = ctx_at(1589),
                 kInDelaySlot = ctx_at(1593), kBranchPending = ctx_at(1594), kLlSize = ctx_at(1602),
                 kPendingCycles = ctx_at(1619), kCountPhase = ctx_at(1635), kBusTickRemainder = ctx_at(1643);
// Board sections: boot ROM digest, then 1,324 bytes of controller, PCI and
// glue before the UART's presence flag.
constexpr size_t kUartPresence = kBoardAt + 8 + 547 + 776 + 1;

// Overwrites four bytes in place in host byte order. memcpy allows the unaligned offsets used
// here, but nothing grows the vector, so at + 4 must not pass its end.
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }
void put64(std::vector<uint8_t>& b, size_t at, uint64_t v) { std::memcpy(b.data() + at, &v, 8); }

// What a refused load must leave alone besides the checkpointed state.
struct Surroundings {
    // A successful load sets or clears these fields instead of reading them from the bytes, so
    // comparing two saves would not notice a change in them.
    bool program_loaded;
    uint64_t budget, counted, count_sync, next_poll, deadline;
    uint8_t armed;
    std::deque<uint8_t> output;
    std::array<int32_t, 4> characters;

    // Copies values, so the snapshot stays fixed while the machine moves on. The output and the
    // code characters come from global state rather than from `m`.
    explicit Surroundings(const Machine& m)
        : program_loaded(m.program_loaded), budget(m.quiet.budget), counted(m.quiet.counted),
          count_sync(m.count_sync_cycles), next_poll(m.next_host_poll), deadline(m.fault.deadline),
          armed(m.quiet.armed), output(board::the_board().output), characters(code_characters::state()) {}
    bool operator==(const Surroundings&) const = default;
};

class Checkpoint : public ::testing::Test {
protected:
    // The board is global and outlives each test, so it is reset before the machine is varied.
    // `saved` is then the common starting point that the tests copy and edit.
    void SetUp() override {
        qel_hardware_reset();
        test::vary_machine(m, 1);
        saved = m.save_network_state();
    }

    // Loads transactionally, expects `text`, and checks that nothing moved.
    void expect_refused(const std::vector<uint8_t>& bytes, const std::string& text, const char* what) {
        // The sentinels differ from what a completed load leaves (program_loaded true, budget 0,
        // deadline 0), so a refused load that had already rebuilt these fields would show. They
        // are set before both snapshots are taken. The machine must be at an instruction boundary
        // here, because the helper itself saves.
        m.program_loaded = false;
        m.quiet.budget = 17;
        m.quiet.counted = 3;
        m.count_sync_cycles = 11;
        m.next_host_poll = 12;
        m.fault.deadline = 99;
        board::the_board().output = {'o', 'k'};
        const std::vector<uint8_t> before = m.save_network_state();
        const Surroundings around(m);
        EXPECT_EQ(failure_of([&] { m.load_network_state(bytes, true); }), text) << what;
        EXPECT_TRUE(m.save_network_state() == before) << what << ": state restored exactly";
        EXPECT_TRUE(Surroundings(m) == around) << what << ": rebuilt fields kept";
        // The context points back at its owner. A rollback that copied a context from elsewhere
        // without rebinding it would leave this pointer wrong while the saved bytes still matched.
        EXPECT_EQ(m.ctx.machine, &m);
    }

    Machine m{kRam};
    std::vector<uint8_t> saved;
};

// Checks fixed positions first, then loads into a second machine varied with another seed, so a
// field the load skipped would keep a differing value and show up in the second save.
TEST_F(Checkpoint, LayoutAndByteExactRoundTrip) {
    ASSERT_GT(saved.size(), kBoardAt + 16);
    EXPECT_EQ(std::memcmp(saved.data(), "QELNET1\0", 8), 0);
    // The varied RAM holds the low byte of 4099 + 1 = 4100 = 0x1004 at this address, that is 0x04.
    // Finding it at kRamAt + 4099 confirms both the context size and that RAM is stored without a
    // prefix of its own.
    EXPECT_EQ(saved[kRamAt + 4099], static_cast<uint8_t>(4099 + 1)) << "RAM follows the context";
    uint32_t pc;
    std::memcpy(&pc, saved.data() + kPc, 4);
    EXPECT_EQ(pc, 0x80001004u);
    int32_t characters[4];
    std::memcpy(characters, saved.data() + saved.size() - 16, 16);
    EXPECT_EQ(characters[0], -1);
    EXPECT_EQ(characters[2], 25);

    Machine other(kRam);
    test::vary_machine(other, 9);
    // The code characters are shared by both machines, so they are cleared here. Otherwise the
    // values from the fixture could pass for loaded ones.
    code_characters::state() = {0, 0, 0, 0};
    other.load_network_state(saved, false);
    EXPECT_EQ(other.save_network_state(), saved) << "a load followed by a save reproduces the bytes";
    EXPECT_EQ(std::memcmp(other.ctx.gpr, m.ctx.gpr, sizeof m.ctx.gpr), 0);
    EXPECT_EQ(other.ram[4099], m.ram[4099]);
    EXPECT_EQ(code_characters::state()[1], 3);
}

// Pointers into a machine and host-side bookkeeping have no meaning in another machine, so a load
// has to derive them again. The fields are first given values that a load must replace.
TEST_F(Checkpoint, LoadRebuildsWhatIsNotCarried) {
    Machine other(kRam);
    other.quiet.budget = 5;
    other.quiet.armed = 1;
    other.fault.deadline = 1234;
    other.pending_hotspot_cycles = 7;
    other.load_network_state(saved, true);
    EXPECT_EQ(other.ctx.machine, &other);
    EXPECT_EQ(other.ctx.quiet, &other.quiet);
    // With FR clear, an odd single-precision register is the upper half of the even 64-bit
    // register below it, hence the address one 32-bit word into fpr[0]. Keeping the pointer of the
    // saving machine would make this one write into the other's registers.
    EXPECT_EQ(other.ctx.fpr_odd_single, reinterpret_cast<uint32_t*>(&other.ctx.fpr[0]) + 1) << "FR clear";
    EXPECT_TRUE(other.program_loaded);
    EXPECT_EQ(other.quiet.budget, 0u);
    EXPECT_EQ(other.quiet.armed, 0);
    // Both marks are taken from the loaded counters. Left at their old values, they would be
    // measured against cycle and instruction counts that have just jumped.
    EXPECT_EQ(other.count_sync_cycles, other.ctx.cycles);
    EXPECT_EQ(other.next_host_poll, other.ctx.instructions);
    EXPECT_EQ(other.fault.deadline, 0u);
    EXPECT_EQ(other.pending_hotspot_cycles, 0u);
}

TEST_F(Checkpoint, EveryCheckedFieldRefusesAndRestores) {
    // `edit` damages one aspect of a good checkpoint, and `text` is the exact message expected, so
    // a case that is refused by some other check fails.
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> edit;
        const char* text;
    };
    // The code characters are the last 16 bytes and are addressed from the end: end - 16 is the
    // first, end - 4 the fourth.
    const size_t end = saved.size();
    // Neighbouring cases separate checks that look alike. A UART presence byte of 0 is a valid
    // boolean that disagrees with the board, giving a profile mismatch, while 2 is no boolean at
    // all and is refused as such. Likewise 26 and -2 lie one step outside the accepted code
    // characters, -1 to 25.
    const std::vector<Case> cases = {
        {"magic", [](auto& b) { b[6] = '2'; }, "unsupported network checkpoint"},
        {"magic terminator", [](auto& b) { b[7] = 1; }, "unsupported network checkpoint"},
        {"profile", [](auto& b) { b[8] = 1; }, "checkpoint CPU execution profile mismatch"},
        {"ram size", [](auto& b) { put64(b, 12, 16 << 20); }, "checkpoint RAM profile mismatch"},
        {"status copy", [](auto& b) { b[kStatusShadow] ^= 1; }, "checkpoint CPU state is inconsistent"},
        {"fr flag", [](auto& b) { b[kFr] = 1; }, "checkpoint CPU state is inconsistent"},
        {"fr set in both", [](auto& b) {
             // Bit 2 of byte 3 is bit 26 of the little-endian word, the FR bit of Status. Setting
             // it in both copies keeps them equal, so the check that compares them passes and the
             // separate FR flag, still 0, is what disagrees.
             b[kStatusShadow + 3] |= 4;
             b[kCp0Status + 3] |= 4;
         }, "checkpoint CPU state is inconsistent"},
        {"pc bias", [](auto& b) { put32(b, kPcBias, 0x20000004); }, "checkpoint CPU state is inconsistent"},
        {"delay slot", [](auto& b) { b[kInDelaySlot] = 1; }, "checkpoint CPU state is inconsistent"},
        {"branch pending flag", [](auto& b) { b[kBranchPending] = 2; }, "checkpoint CPU state is inconsistent"},
        {"branch before its delay slot",
         [](auto& b) {
             // Makes the branch the last instruction executed: with pc at 0x80001004, last_pc
             // becomes 0x80001000. The delay slot is then still to run, which is no boundary a
             // checkpoint may describe.
             uint32_t pc;
             std::memcpy(&pc, b.data() + kPc, 4);
             put32(b, kLastPc, pc - 4);
             b[kBranchPending] = 1;
         }, "checkpoint CPU state is inconsistent"},
        {"ll width", [](auto& b) { b[kLlSize] = 3; }, "checkpoint CPU state is inconsistent"},
        {"pending cycles", [](auto& b) { put64(b, kPendingCycles, 1u << 20); }, "checkpoint CPU state is inconsistent"},
        {"count phase", [](auto& b) { put64(b, kCountPhase, 2); }, "checkpoint CPU state is inconsistent"},
        {"tick remainder", [](auto& b) { put64(b, kBusTickRemainder, 5); }, "checkpoint CPU state is inconsistent"},
        {"random index", [](auto& b) { put64(b, kCp0RandomAt, 48); }, "checkpoint CPU state is inconsistent"},
        {"boot ROM", [](auto& b) { b[kBoardAt] ^= 1; }, "checkpoint boot ROM mismatch"},
        {"UART presence", [](auto& b) { b[kUartPresence] = 0; }, "checkpoint device profile mismatch"},
        {"UART presence byte", [](auto& b) { b[kUartPresence] = 2; }, "invalid checkpoint boolean"},
        {"code character 26", [end](auto& b) { put32(b, end - 16, 26); }, "checkpoint code character out of range"},
        {"code character -2", [end](auto& b) { put32(b, end - 4, uint32_t(-2)); },
         "checkpoint code character out of range"},
        {"trailing byte", [](auto& b) { b.push_back(0); }, "checkpoint trailing bytes"},
    };
    for (const Case& c : cases) {
        // A fresh copy per case keeps the edits from adding up, so each message belongs to one
        // edit.
        std::vector<uint8_t> bytes = saved;
        c.edit(bytes);
        expect_refused(bytes, c.text, c.name);
    }
}

// The memories (guest RAM, the graphics memories) go in only once the whole
// checkpoint has been accepted: one that differs from the machine in all of
// them and is refused at its very end leaves them as they were, and accepted
// it carries every one of them.
TEST_F(Checkpoint, MemoriesGoInOnlyWithAnAcceptedCheckpoint) {
    // The reset board's graphics memories are the longest run of zeros after
    // the guest RAM (whose varied bytes are never 4 KiB apart).
    size_t run_at = 0, run = 0;
    // `n` counts the zeros ending at byte i, so a run starts at i + 1 - n: zeros at 100 to 102
    // give n = 3 at i = 102 and a start of 100. The strict comparison keeps the first of two
    // equally long runs.
    for (size_t i = kBoardAt, n = 0; i < saved.size(); ++i) {
        n = saved[i] == 0 ? n + 1 : 0;
        if (n > run) run = n, run_at = i + 1 - n;
    }
    // The edits below reach from 1 MiB to 9 MiB into the run, so a run of at least 10 MiB keeps
    // them inside the zeros and off any checked field.
    ASSERT_GE(run, size_t{10} << 20) << "the frame buffer and both texture memories";
    std::vector<uint8_t> other = saved;
    // A step of 64 KiB + 1 touches 128 bytes across the 8 MiB, each at a different offset within
    // its 64 KiB block, so a copy that missed a block would be noticed. XOR with a nonzero value
    // guarantees that each chosen byte differs.
    for (size_t i = kRamAt + 1; i < kBoardAt; i += 65537) other[i] ^= 0x5A;
    for (size_t i = run_at + (1u << 20); i < run_at + (9u << 20); i += 65537) other[i] = 0xA5;
    std::vector<uint8_t> refused = other;
    // The last code character is the last value in the checkpoint, so everything before it has
    // been read by the time 26 is refused.
    put32(refused, refused.size() - 4, 26);
    expect_refused(refused, "checkpoint code character out of range", "memories before a late refusal");
    // One load is transactional and the way back is plain, so both paths have to carry the
    // memories.
    m.load_network_state(other, true);
    EXPECT_TRUE(m.save_network_state() == other) << "every memory carried";
    m.load_network_state(saved, false);
    EXPECT_TRUE(m.save_network_state() == saved) << "and back, by a plain load";
}

// A save over an earlier buffer is the same checkpoint as a fresh save, in
// the buffer's own storage once it has held one, and loads as that one does.
TEST_F(Checkpoint, ASaveOverAnEarlierBufferIsTheSameCheckpoint) {
    Machine other(kRam);
    test::vary_machine(other, 9);
    const std::vector<uint8_t> other_state = other.save_network_state();
    struct Case {
        const char* name;
        std::vector<uint8_t> buffer;
        bool storage_kept;
    };
    // The flag follows from capacity: a buffer at least as long as a checkpoint has room for the
    // new one, while the empty and the cut ones must grow. For those two the address is simply not
    // compared.
    Case cases[] = {{"empty", {}, false},
                    {"this machine's earlier checkpoint", saved, true},
                    {"another machine's checkpoint", other_state, true},
                    {"a cut checkpoint", std::vector<uint8_t>(saved.begin(), saved.begin() + kRamAt + 100), false},
                    {"longer than a checkpoint", std::vector<uint8_t>(saved.size() + 12345, 0x77), true}};
    for (Case& c : cases) {
        // Changes a register and the last RAM byte each round, so stale bytes left in the buffer
        // cannot equal the new checkpoint, not even where the buffer began as this machine's own.
        ++m.ctx.gpr[5];
        m.ram[kRam - 1] ^= 0x3C;
        const uint8_t* storage = c.buffer.data();
        m.save_network_state(c.buffer);
        EXPECT_TRUE(c.buffer == m.save_network_state()) << c.name;
        if (c.storage_kept) {
            EXPECT_EQ(c.buffer.data(), storage) << c.name << ": no new storage";
        }
        other.load_network_state(c.buffer, true);
        EXPECT_EQ(other.ctx.gpr[5], m.ctx.gpr[5]) << c.name;
        EXPECT_EQ(other.ram[kRam - 1], m.ram[kRam - 1]) << c.name;
    }
}

// A save over a buffer that fails, before the bytes or in the middle of
// them, leaves it empty: a load of it is refused and changes nothing.
TEST_F(Checkpoint, AFailedSaveOverABufferLeavesNothingToLoad) {
    std::vector<uint8_t> buffer = saved;
    // A set delay-slot flag makes the save fail at its first check. It has to be cleared before
    // expect_refused, whose own saves would otherwise throw.
    m.ctx.in_delay_slot = 1;
    EXPECT_EQ(failure_of([&] { m.save_network_state(buffer); }), "checkpoint requires an unwound instruction boundary");
    EXPECT_TRUE(buffer.empty()) << "refused before any byte";
    m.ctx.in_delay_slot = 0;
    expect_refused(buffer, "truncated checkpoint", "the emptied buffer");

    // The graphics device without its routine: refused after guest RAM has
    // been written over the buffer.
    buffer = saved;
    // Takes away the routine that the save calls for the graphics device. The CPU state is valid
    // this time, so the failure comes only once the board is being written.
    set_graphics_checkpoint(nullptr);
    EXPECT_EQ(failure_of([&] { m.save_network_state(buffer); }), "graphics device has no checkpoint routine");
    EXPECT_TRUE(buffer.empty()) << "refused in the middle";
    qel_hardware_reset();
}

// Loads the two ends of the accepted range, -1 and 25, into the first two characters. Together
// with the refusals of -2 and 26 this pins both limits.
TEST_F(Checkpoint, CodeCharacterBoundsLoad) {
    std::vector<uint8_t> bytes = saved;
    put32(bytes, bytes.size() - 16, uint32_t(-1));
    put32(bytes, bytes.size() - 12, 25);
    m.load_network_state(bytes, true);
    EXPECT_EQ(code_characters::state()[0], -1);
    EXPECT_EQ(code_characters::state()[1], 25);
}

TEST_F(Checkpoint, TruncationAnywhereIsRefused) {
    const size_t n = saved.size();
    // The cuts fall inside fields and exactly between them: 7 is within the magic, 8 just after
    // it, 19 one byte short of the whole RAM size. At the end, n - 17 drops the graphics flag and
    // the characters, n - 16 only the characters, and n - 1 a single byte. A cut on a section
    // border must be refused as well, since the prefix before it is complete in itself.
    for (size_t cut : {size_t{0}, size_t{1}, size_t{7}, size_t{8}, size_t{19}, kContextAt + 1, kRamAt - 1, kRamAt,
                       kRamAt + kRam / 2, kBoardAt, kBoardAt + 4, kUartPresence, kUartPresence + 100, n - 17,
                       n - 16, n - 1}) {
        std::vector<uint8_t> bytes(saved.begin(), saved.begin() + cut);
        expect_refused(bytes, "truncated checkpoint", ("cut at " + std::to_string(cut)).c_str());
    }
}

TEST_F(Checkpoint, SizeLimitIsCheckedBeforeReading) {
    std::vector<uint8_t> exact = saved;
    // Padding a good checkpoint to the limit shows that the limit is inclusive: the content is
    // read through, and only the padding is refused.
    exact.resize(64 << 20, 0);
    EXPECT_EQ(failure_of([&] { m.load_network_state(exact, false); }), "checkpoint trailing bytes")
        << "exactly 64 MiB passes the size check";
    std::vector<uint8_t> over = saved;
    over.resize((64 << 20) + 1, 0);
    // The damaged magic would give a different message if it were looked at first, so the limit
    // text proves the order of the checks.
    over[0] = 'X';
    // The load that follows is not transactional, so no rollback could hide a write. An unchanged
    // pc means that nothing was stored.
    m.ctx.pc = 0x80004444;
    EXPECT_EQ(failure_of([&] { m.load_network_state(over, false); }), "checkpoint exceeds limit");
    EXPECT_EQ(m.ctx.pc, 0x80004444u) << "nothing read";
    EXPECT_EQ(failure_of([&] { m.load_network_state(over, true); }), "checkpoint exceeds limit");
}

TEST_F(Checkpoint, ProfilesAndRamSizesMustMatch) {
    m.options.diagnostic_clock = true;
    const std::vector<uint8_t> diagnostic = m.save_network_state();
    m.options.diagnostic_clock = false;
    // The machine now has a clock option of its own that differs from the one saved, so two
    // non-default profiles are compared, not just one against the default.
    m.options.interpreter_costs = true;
    expect_refused(diagnostic, "checkpoint CPU execution profile mismatch", "clock profile");
    m.options.interpreter_costs = false;
    // Each option is set alone and cleared again, so that every refusal is due to one profile bit.
    for (auto flag : {&RunOptions::drc_hotspots, &RunOptions::dispatch_exceptions}) {
        m.options.*flag = true;
        expect_refused(saved, "checkpoint CPU execution profile mismatch", "profile bit");
        m.options.*flag = false;
    }
    // Flipped rather than set, so the option differs from its value at the save whatever its
    // default is.
    m.options.idle_fast_forward = !m.options.idle_fast_forward;
    EXPECT_NO_THROW(m.load_network_state(saved, true)) << "other run options are not part of the profile";

    // A 16 MiB checkpoint is also longer than this machine expects. The RAM profile text shows
    // that the size in the header is compared before any RAM is taken.
    Machine large(16 << 20);
    const std::vector<uint8_t> from_large = large.save_network_state();
    expect_refused(from_large, "checkpoint RAM profile mismatch", "16 MiB into 8 MiB");
}

// A transactional load first saves the machine as its backup, so whatever forbids a save forbids
// that load too, with the save's message, even though the bytes offered are good.
TEST_F(Checkpoint, RefusedOutsideAnInstructionBoundary) {
    m.ctx.in_delay_slot = 1;
    EXPECT_EQ(failure_of([&] { m.save_network_state(); }), "checkpoint requires an unwound instruction boundary");
    EXPECT_EQ(failure_of([&] { m.load_network_state(saved, true); }),
              "checkpoint requires an unwound instruction boundary")
        << "the backup of a transactional load cannot be taken";
    m.ctx.in_delay_slot = 0;
    // A branch stepped, its delay slot not yet begun.
    m.ctx.branch_pending = 1;
    // branch_pending together with last_pc one instruction behind pc describes a branch whose
    // delay slot comes next.
    m.ctx.last_pc = m.ctx.pc - 4;
    EXPECT_EQ(failure_of([&] { m.save_network_state(); }), "checkpoint requires an unwound instruction boundary");
    EXPECT_EQ(failure_of([&] { m.load_network_state(saved, true); }),
              "checkpoint requires an unwound instruction boundary");
    m.ctx.branch_pending = 0;
    m.executing = true;
    EXPECT_EQ(failure_of([&] { m.save_network_state(); }), "checkpoint requires an unwound instruction boundary");
    // A plain load takes no backup, so it needs its own check for a running machine and reports it
    // with its own text.
    EXPECT_EQ(failure_of([&] { m.load_network_state(saved, false); }), "checkpoint restore during execution");
    m.executing = false;
}

TEST_F(Checkpoint, RefusedInsideADeviceStep) {
    Scheduler& s = board_scheduler();
    // Raises one depth counter at a time, as if the call came from within a device step. The plain
    // load is refused as well, so the board makes this check on loading and not only for the
    // backup. Each counter is lowered again because the scheduler is shared with later tests.
    for (int* depth : {&s.advance_depth, &s.access_depth, &s.catchup_depth}) {
        ++*depth;
        EXPECT_EQ(failure_of([&] { m.save_network_state(); }), "hardware checkpoint is not at a safe boundary");
        EXPECT_EQ(failure_of([&] { m.load_network_state(saved, false); }),
                  "hardware checkpoint is not at a safe boundary");
        --*depth;
    }
}

// Bounded random mutator: edits, cuts and insertions at positions that `pick`
// chooses must end in a clear refusal or a load, never a crash, and a refused
// transactional load restores the machine; `exercise` then runs an accepted
// one for a while. Returns the refusals.
int mutate(Machine& m, const std::vector<uint8_t>& original, size_t floor, int rounds, uint64_t seed,
           const std::function<size_t(std::mt19937_64&, size_t)>& pick,
           const std::function<void()>& exercise = nullptr) {
    // The fixed seed lets a failing round be repeated.
    std::mt19937_64 rng(seed);
    int refused = 0;
    for (int round = 0; round < rounds; ++round) {
        std::vector<uint8_t> bytes = original;
        // One to four edits per round, drawn from five outcomes: two flip a single bit, one
        // replaces a byte, one cuts 1 to 64 bytes off the end and one inserts a byte, which shifts
        // all that follows.
        const unsigned edits = 1 + rng() % 4;
        for (unsigned e = 0; e < edits; ++e) {
            switch (rng() % 5) {
            case 0:
            case 1: bytes[pick(rng, bytes.size())] ^= static_cast<uint8_t>(1u << (rng() % 8)); break;
            case 2: bytes[pick(rng, bytes.size())] = static_cast<uint8_t>(rng()); break;
            case 3: bytes.resize(bytes.size() - 1 - rng() % 64); break;
            default: bytes.insert(bytes.begin() + (long)pick(rng, bytes.size()), static_cast<uint8_t>(rng())); break;
            }
            // Leaves the edit loop once the buffer no longer reaches past `floor`. The pickers
            // subtract the RAM size from the length and take a remainder, so a shorter buffer
            // would wrap around or divide by zero.
            if (bytes.size() <= floor) break;
        }
        const std::vector<uint8_t> before = m.save_network_state();
        try {
            // Only runtime_error counts as a refusal. Any other exception leaves this function and
            // fails the test.
            m.load_network_state(bytes, true);
        } catch (const std::runtime_error&) {
            ++refused;
            EXPECT_EQ(m.save_network_state(), before) << "round " << round;
            continue;
        }
        // An accepted mutation must itself save and load again.
        const std::vector<uint8_t> again = m.save_network_state();
        m.load_network_state(again, false);
        if (exercise) exercise();
        // Brings back the starting state after an accepted mutation, so that rounds do not build
        // on each other.
        m.load_network_state(original, false);
    }
    // The callers require more than zero, since a run in which every mutation was accepted would
    // not have exercised the refusals.
    return refused;
}

TEST(CheckpointFuzz, MutatedCheckpointsNeverCrash) {
    qel_hardware_reset();
    Machine m(4 << 20);
    test::vary_machine(m, 3);
    const std::vector<uint8_t> original = m.save_network_state();
    const size_t ram_at = kRamAt, ram_end = kRamAt + (4 << 20);
    // Draws from the length without RAM and moves positions at or beyond ram_at past it: 1670
    // stays, while 1671 becomes 1671 + 4194304 = 4195975, the first byte after RAM. Without this
    // nearly all edits would land in RAM, where any byte value is acceptable.
    auto outside_ram = [&](std::mt19937_64& rng, size_t n) {
        size_t at = rng() % (n - (ram_end - ram_at));
        return at < ram_at ? at : at + (ram_end - ram_at);
    };
    EXPECT_GT(mutate(m, original, ram_end, 300, 20261219, outside_ram), 0);
}

// The same with a sound board: half of the edits land in the sound section's
// fields around its memories, the rest anywhere outside guest RAM.
TEST(CheckpointFuzz, MutatedSoundCheckpointsNeverCrash) {
    test::reset_board_without_graphics();
    Machine m(4 << 20);
    test::vary_machine(m, 4);
    const std::vector<uint8_t> rom = qsn_test::synthetic_rom();
    ASSERT_TRUE(qel_hardware_attach_qsn_rom(rom.data(), rom.size()));
    auto pcm = [](const int16_t*, uint64_t, uint32_t, uint32_t, void*) {};
    qel_hardware_set_qsn_pcm_callback(pcm, nullptr);
    // Runs the board so that the saved section holds the state of a sound board at work rather
    // than that of a fresh attach.
    for (int i = 0; i < 2000; ++i) ASSERT_TRUE(qel_hardware_advance_checked(1000));
    const std::vector<uint8_t> original = m.save_network_state();

    // Section layout: fingerprint and download state (40 bytes), program
    // RAM, data RAM and SRAM, the DRAM count and words, then registers,
    // time, events, latch queue and the core's snapshot; the graphics flag
    // and the code characters (17 bytes) close the checkpoint.
    std::vector<uint8_t> section;
    // Saves the sound section by itself to learn its length, then counts back from the end of the
    // checkpoint. The board must not advance between the two saves, or the lengths might no longer
    // correspond.
    StateArchive ar = StateArchive::saving(section);
    board::the_board().qsn->state(ar);
    const size_t section_at = original.size() - 17 - section.size();
    // Adds up the parts before the registers: 40 + 2048 + 1024 + 131072 + 8 = 134192 bytes, plus
    // two for each DRAM word. A change to the section's layout has to be repeated here, or the
    // edits miss their targets without any test failing.
    const size_t registers_at = section_at + 8 + 32 + 4 * 512 + 2 * 512 + 2 * 65536 + 8 + 2 * Qsn2::kDramWords;
    const size_t registers_bytes = section_at + section.size() - registers_at;
    const size_t ram_at = kRamAt, ram_end = kRamAt + (4 << 20);
    // Outcomes 0 to 2 aim at the section's head, its registers and later fields, and the DRAM
    // count; the last skips guest RAM as the previous test does. Positions near the end are
    // clamped to n - 1 because earlier cuts may have shortened the buffer.
    auto pick = [&](std::mt19937_64& rng, size_t n) -> size_t {
        switch (rng() % 4) {
        case 0: return section_at + rng() % 40;
        case 1: return std::min(n - 1, registers_at + rng() % registers_bytes);
        case 2: return std::min(n - 1, registers_at - 2 * Qsn2::kDramWords - 8 + rng() % 8);   // DRAM count
        default: {
            size_t at = rng() % (n - (ram_end - ram_at));
            return at < ram_at ? at : at + (ram_end - ram_at);
        }
        }
    };
    // Board time on an accepted state may end in a board failure, never in
    // anything worse.
    auto exercise = [] {
        for (int i = 0; i < 200; ++i)
            if (!qel_hardware_advance_checked(1000)) break;
    };
    EXPECT_GT(mutate(m, original, ram_end, 150, 20261220, pick, exercise), 0);
    // The callback and the sound board are global, so both are removed before another test uses
    // the board.
    qel_hardware_set_qsn_pcm_callback(nullptr, nullptr);
    qel_hardware_detach_qsn();
}

}  // namespace
}  // namespace qel
