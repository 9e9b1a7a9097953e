// QSN2 run-ahead: the same seeded host script (commands, replies, resets,
// downloads through the mailbox and the FIFO, checkpoints saved and loaded
// while a window is open) drives a lock-step board, a run-ahead board and a
// board that steps every instruction, and all three produce the same PCM,
// the same latch traces and the same final state; plus the window rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "runtime/state/state_archive.h"
#include "runtime/sound/qsn2.h"
#include "tests/sound/qsn2_fixture.h"

namespace qel {
namespace {

using namespace dspasm;
using qsn_test::Host;

std::vector<uint32_t> layout(std::vector<std::pair<unsigned, std::vector<uint32_t>>> parts) {
    std::vector<uint32_t> out(256, nop());
    for (auto& [at, words] : parts)
        for (size_t k = 0; k < words.size(); ++k) out[at + k] = words[k];
    return out;
}

constexpr unsigned kMain = 0x60, kPoll = 0x80, kFlagWait = 0x88, kCallOut = 0xA0;
constexpr uint32_t kPollLoopMark = 3;

std::vector<uint32_t> polling_loop(unsigned at, uint32_t mark) {
    return {0x80B5DA, 0x227A0F, call(kCallOut, NE), ld(AY0, mark), 0x0D02A3, 0x26E20F, jump(at, LT)};
}

// A sound program with every kind of stretch run-ahead meets: a counted
// loop over DRAM samples, SRAM and external program memory (which it
// writes), the polling loop woken by the timer, a wait on a RAM flag, a
// timer interrupt that writes PCM frames, and a host-command interrupt that
// replies and sets the polling word.
std::vector<uint32_t> busy_program() {
    const std::vector<uint32_t> init = {
        ldr(3, ICNTL, 0x04), ld(AY0, 0), ld(AY1, 0x0101), ld(MX1, 0x1234), ld(SE, 1),
        ld(AX0, 0x0800), dm_write(0, AX0, 0x0480),              // board RAM on
        ld(AX0, 0x0001), dm_write(0, AX0, 0x0481),              // DRAM window at 0x0000
        ldr(1, 0, 0x3800), ldr(1, 8, 256), ldr(1, 4, 1),        // I0, L0, M0: autobuffer
        ldr(1, 9, 256), ldr(1, 1, 0x3802), ldr(1, 5, 1),        // L1, I1, M1: frames written
        ldr(1, 2, 0), ldr(1, 10, 64), ldr(1, 6, 1),             // I2, L2, M2: DRAM samples
        ldr(2, 0, 0x0900), ldr(2, 8, 16), ldr(2, 4, 1),         // I4, L4, M4: program words
        ldr(2, 3, 0), ldr(2, 7, 1),                             // I7, M7: polling-loop mark
        ld(AX0, 0x0002), dm_write(0, AX0, 0x3FEF),
        ld(AX0, 0x0800), dm_write(0, AX0, 0x3FFF),
        ld(AX0, 0), dm_write(0, AX0, 0x3FFB),
        ld(AX0, 1499), dm_write(0, AX0, 0x3FFD), dm_write(0, AX0, 0x3FFC),
        move(3, TX1, 0, AX0),
        ldr(3, IMASK, 0x21), mode({{TIMER, true}}), jump(kMain)};
    const std::vector<uint32_t> main = {
        ldr(3, CNTR, 24), do_until(kMain + 10, NOT_CE),
        dm_dag(false, AX0, 2, 2), alu(X_PLUS_Y, XAX0, YAY0), move(0, AY0, 0, AR),
        dm_read(0, AX0, 0x2000), alu(X_PLUS_Y, XAX0, YAY0), move(0, AY0, 0, AR),
        dm_write(0, AR, 0x0900), pm_dag(true, AR, 4, 4),
        dm_write(0, AY0, 0x3813), jump(kPoll)};
    std::vector<uint32_t> poll = polling_loop(kPoll, kPollLoopMark);
    poll.push_back(ldr(2, 3, 0));   // I7 = 0
    const std::vector<uint32_t> flag_wait = {
        dm_read(0, AR, 0x3810), alu(X_PLUS_Y, XAR, YZERO), jump(kFlagWait, EQ),
        ld(AX0, 0), dm_write(0, AX0, 0x3810), jump(kMain)};
    const std::vector<uint32_t> timer = {
        dm_write(0, AR, 0x3812), dm_read(0, AX1, 0x3811), alu(X_PLUS_Y, XAX1, YAY1), dm_write(0, AR, 0x3811),
        dm_dag(true, AR, 1, 1), dm_read(0, AX1, 0x3813), dm_dag(true, AX1, 1, 1), modify(7, 3),
        dm_write(0, AY1, 0x3810), dm_read(0, AR, 0x3812), rti()};
    const std::vector<uint32_t> command = {
        dm_read(0, SI, 0x400), dm_write(0, SI, 0x400), shift(LSH_LO, 0), dm_write(0, SR0, 0x401),
        dm_write(0, SI, 0x0B5D), rti()};
    const std::vector<uint32_t> call_out = {ld(AX0, 0), dm_write(0, AX0, 0x0B5D), dm_write(0, AR, 0x0901), rts()};
    return layout({{0x00, {jump(0x20)}},
                   {0x04, {jump(0xB0)}},
                   {0x08, {rti()}}, {0x0C, {rti()}}, {0x10, {rti()}}, {0x14, {rti()}},
                   {0x18, {jump(0xC0)}},
                   {0x20, init},
                   {kMain, main},
                   {kPoll, poll},
                   {kFlagWait, flag_wait},
                   {kCallOut, call_out},
                   {0xB0, command},
                   {0xC0, timer}});
}

std::vector<uint8_t> save_state(Qsn2& board) {
    std::vector<uint8_t> out;
    StateArchive ar = StateArchive::saving(out);
    board.state(ar);
    return out;
}

void load_state(Qsn2& board, const std::vector<uint8_t>& bytes) {
    StateArchive ar = StateArchive::loading(bytes);
    board.state(ar);
    ar.finish();
}

// run_ahead_long: a run-ahead board whose host goes far past the quiet time
// it is given, as a host charging one long burst does.
enum class Drive { lockstep, run_ahead, stepped, run_ahead_long };

// One board under the script, with what the host saw of it.
struct Rig {
    Host host;
    Drive drive;
    std::mt19937_64 rng;
    std::vector<std::string> trace;
    std::vector<uint8_t> saved;
    uint64_t now = 0;   // bus ticks of host time

    Rig(Drive d, uint64_t seed, std::vector<uint8_t> rom = qsn_test::synthetic_rom(busy_program()))
        : host(std::move(rom)), drive(d), rng(seed * 7 + (int)d) {
        Qsn2& b = *host.board;
        b.set_input_empty_callback([this](bool v) { note("input_empty", v); });
        b.set_output_full_callback([this](bool v) { note("output_full", v); });
        b.set_output_published_callback([this] { note("published", 0); });
        if (d == Drive::run_ahead || d == Drive::run_ahead_long) b.set_run_ahead(true);
        // A bound trace makes the board step every instruction, no folds.
        if (d == Drive::stepped) b.dsp().trace = [](const Adsp2104&, unsigned) {};
    }
    void note(const char* what, uint64_t value) {
        trace.push_back(std::string(what) + " " + std::to_string(value) + " @" + std::to_string(host.board->cycles()));
    }
    // Advances to host time `until`, in steps the board's quiet time
    // suggests (the run-ahead board sometimes stops short of a window or
    // goes past it).
    void run_to(uint64_t until) {
        Qsn2& b = *host.board;
        while (now < until) {
            uint64_t step = until - now;
            if (drive == Drive::lockstep) {
                step = std::min<uint64_t>(step, 1 + rng() % 3000);
            } else if (drive == Drive::run_ahead) {
                const uint64_t q = std::max<uint64_t>(b.quiet_bus_ticks(), 1);
                switch (rng() % 4) {
                case 0: step = std::min(step, q); break;
                case 1: step = std::min(step, 1 + rng() % q); break;
                case 2: step = std::min(step, q + 1 + rng() % 500); break;
                default: step = std::min(step, q); break;
                }
            } else if (drive == Drive::run_ahead_long) {
                step = std::min<uint64_t>(step, b.quiet_bus_ticks() + 1 + rng() % 400000);
            }
            ASSERT_TRUE(b.advance_bus_ticks(step)) << b.last_error();
            now += step;
        }
    }
};

// The host operations of the script; each one is applied at the same host
// time to every rig.
struct Op {
    int kind;
    uint64_t at;
    uint32_t a, b;
};

void apply(Rig& r, const Op& op) {
    Qsn2& b = *r.host.board;
    r.run_to(op.at);
    if (::testing::Test::HasFatalFailure()) return;
    uint16_t w = 0;
    switch (op.kind) {
    case 0:   // a sound command
        ASSERT_TRUE(b.data_write((uint16_t)(0x0100 + op.a % 0x0E00)));
        break;
    case 1:   // read and acknowledge a reply when one waits
        ASSERT_TRUE(b.control_read(w));
        r.note("control", w);
        if (!(w & 0x0400)) {
            ASSERT_TRUE(b.data_read(w));
            r.note("reply", w);
            ASSERT_TRUE(b.acknowledge());
        }
        break;
    case 2: {   // stage 1: SRAM words or external program words through the mailbox
        if (b.transfer().stage != 0 || b.transfer().state != 0) break;
        const bool program = op.a & 1;
        const uint16_t start = program ? 0x0A00 : 0x2000, n = (uint16_t)(1 + op.b % 8);
        for (uint16_t x : {(uint16_t)0x001A, start, (uint16_t)(start + n - 1), (uint16_t)(program ? 0 : 1)})
            ASSERT_TRUE(b.data_write(x));
        for (unsigned k = 0; k < (program ? 2u * n : n); ++k) ASSERT_TRUE(b.data_write((uint16_t)(op.b * 31 + k * 7)));
        break;
    }
    case 3: {   // stage 2: DRAM samples through the FIFO, all at once or left to the watchdog
        if (b.transfer().state != 0) break;
        if (b.transfer().stage == 0) {
            ASSERT_TRUE(b.data_write(0x002A));
        }
        const uint32_t start = op.a % 48, n = 1 + op.b % 40;
        for (uint16_t x : {(uint16_t)0x55D0, (uint16_t)0, (uint16_t)start, (uint16_t)0, (uint16_t)(start + n - 1)})
            ASSERT_TRUE(b.data_write(x));
        for (uint32_t k = 0; k < n; ++k) r.host.fifo.push_back((uint16_t)(op.a * 13 + k * 257));
        const uint32_t announced = (op.b & 4) ? n - 1 : n;   // one short waits for the watchdog
        ASSERT_TRUE(b.fifo_notify(std::max<uint32_t>(announced, 1), 512));
        break;
    }
    case 4:   // a reset pulse
        ASSERT_TRUE(b.reset_line(true));
        r.run_to(r.now + 2000 + op.a % 5000);
        if (::testing::Test::HasFatalFailure()) return;
        ASSERT_TRUE(b.reset_line(false));
        break;
    case 5:
        r.saved = save_state(b);
        break;
    case 6:
        if (!r.saved.empty()) load_state(b, r.saved);
        break;
    default:
        break;
    }
    r.note("op", (uint64_t)op.kind);
}

// `count` host operations from bus tick 600,000 on, `spread` ticks apart at
// most.
std::vector<Op> script(uint64_t seed, int count = 90, uint64_t spread = 90000) {
    std::mt19937_64 rng(seed);
    std::vector<Op> ops;
    uint64_t at = 600000;   // the program is running by then
    static constexpr int kWeights[] = {0, 0, 0, 1, 1, 1, 1, 2, 3, 3, 4, 5, 6};
    for (int k = 0; k < count; ++k) {
        at += 2000 + rng() % spread;
        ops.push_back({kWeights[rng() % std::size(kWeights)], at, (uint32_t)rng(), (uint32_t)rng()});
    }
    return ops;
}

void same_output(const Rig& a, const Rig& b, const std::string& where) {
    ASSERT_EQ(a.trace.size(), b.trace.size()) << where;
    for (size_t k = 0; k < a.trace.size(); ++k) ASSERT_EQ(a.trace[k], b.trace[k]) << where << " trace entry " << k;
    ASSERT_EQ(a.host.blocks.size(), b.host.blocks.size()) << where;
    for (size_t k = 0; k < a.host.blocks.size(); ++k) {
        ASSERT_EQ(a.host.blocks[k].at_cycle, b.host.blocks[k].at_cycle) << where << " block " << k;
        ASSERT_EQ(a.host.blocks[k].samples, b.host.blocks[k].samples) << where << " block " << k;
    }
}

TEST(RunAhead, SameOutputAsLockStepAndSingleStepsUnderASeededScript) {
    for (uint64_t seed : {1u, 2u, 3u}) {
        const std::string where = "seed " + std::to_string(seed);
        Rig lock(Drive::lockstep, seed), ahead(Drive::run_ahead, seed), stepped(Drive::stepped, seed);
        for (const Op& op : script(seed)) {
            for (Rig* r : {&lock, &ahead, &stepped}) {
                apply(*r, op);
                ASSERT_FALSE(::testing::Test::HasFatalFailure()) << where;
            }
            ASSERT_EQ(lock.host.board->cycles(), ahead.host.board->cycles()) << where;
        }
        for (Rig* r : {&lock, &ahead, &stepped}) r->run_to(r->now + 400000);
        same_output(lock, ahead, where + " lock-step against run-ahead");
        same_output(lock, stepped, where + " lock-step against single steps");
        EXPECT_GT(lock.host.blocks.size(), 20u) << where;
        // Every board word the checkpoint holds, with the window settled.
        const std::vector<uint8_t> final_lock = save_state(*lock.host.board);
        EXPECT_TRUE(final_lock == save_state(*ahead.host.board)) << where;
        EXPECT_TRUE(final_lock == save_state(*stepped.host.board)) << where;

        const Qsn2::Stats& s = ahead.host.board->stats();
        EXPECT_GT(s.sessions, 0u) << where;
        EXPECT_GT(s.commits, 0u) << where;
        EXPECT_GT(s.rollbacks, 0u) << where;
        EXPECT_GT(s.reexecuted, 0u) << where;
        EXPECT_GT(s.ahead_cycles, 100000u) << where;
        EXPECT_GT(s.polling_fold, 0u) << where;
        EXPECT_GT(s.program_writes, 0u) << where;
        const Qsn2::Stats& l = lock.host.board->stats();
        EXPECT_EQ(l.sessions + l.commits + l.rollbacks + l.ahead_cycles + l.unsafe + l.deadline + l.cap, 0u) << where;
    }
}

// Seconds of board time under a sparser script, for programs the run-ahead
// meets word by word in other ways: a blank ROM (the DSP runs off its boot
// page into program memory that reads as all ones, and on past the top of
// program memory), a ROM erased but for its boot length (a boot page of
// all-ones words), the busy program, and a boot loader that spins on the
// mailbox status until the script's stage-2 download starts it mixing. The run-ahead board keeps the
// lock-step board's PCM, latch traces and final state, and runs nearly all
// of its cycles ahead, also when its host advances it far past the quiet
// time it gives.
TEST(RunAhead, EveryProgramKeepsItsOutputOverSecondsOfBoardTime) {
    std::vector<uint8_t> erased(32768, 0xFF);
    erased[3] = 0;
    struct Case {
        const char* name;
        std::vector<uint8_t> rom;
        bool sound;   // the program sends PCM
        bool waits;   // it waits on the host in a loop the board folds
    };
    const Case cases[] = {
        {"blank", std::vector<uint8_t>(32768, 0), false, false},
        {"erased", erased, false, false},
        {"busy", qsn_test::synthetic_rom(busy_program()), true, false},
        {"boot loader", qsn_test::synthetic_rom(qsn_test::boot_loader_program()), true, true},
    };
    for (const Case& c : cases) {
        const std::string where = c.name;
        Rig lock(Drive::lockstep, 5, c.rom), ahead(Drive::run_ahead, 5, c.rom), long_ahead(Drive::run_ahead_long, 5, c.rom);
        for (const Op& op : script(5, 40, 5000000)) {   // about a second of board time
            for (Rig* r : {&lock, &ahead, &long_ahead}) {
                apply(*r, op);
                ASSERT_FALSE(::testing::Test::HasFatalFailure()) << where;
            }
        }
        for (Rig* r : {&lock, &ahead, &long_ahead}) r->run_to(r->now + 100000000);   // and one more
        same_output(lock, ahead, where);
        same_output(lock, long_ahead, where + " with long advances");
        if (c.sound) {
            EXPECT_GT(lock.host.blocks.size(), 500u) << where;
        }
        EXPECT_TRUE(save_state(*lock.host.board) == save_state(*ahead.host.board)) << where;
        EXPECT_TRUE(save_state(*lock.host.board) == save_state(*long_ahead.host.board)) << where << " with long advances";
        // Whether the host keeps to the quiet time or goes far past it, the
        // board runs nearly all of its cycles ahead or folded.
        for (Rig* r : {&ahead, &long_ahead}) {
            const Qsn2::Stats& s = r->host.board->stats();
            const uint64_t cycles = r->host.board->cycles();
            const std::string how = r == &ahead ? where : where + " with long advances";
            EXPECT_GT(cycles, 25000000u) << how;
            EXPECT_GT(s.ahead_cycles + s.polling_fold + s.self_jump_fold * 2 + s.wait_fold, cycles * 9 / 10)
                << how << ": " << s.unsafe << " stops at unsafe words, " << s.scalar << " single steps";
            EXPECT_EQ(s.wait_fold > 0, c.waits) << how;
        }
        EXPECT_EQ(lock.host.board->stats().wait_fold, 0u) << where << ": lock-step folds no wait";
    }
}

// ---- The window rules -------------------------------------------------

// A loop the gate admits throughout: register work, internal data RAM and
// a program write into external program memory.
std::vector<uint32_t> spinning_work() {
    return layout({{0x00, {ld(AX0, 0x0800), dm_write(0, AX0, 0x0480), ldr(2, 0, 0x0900), ldr(2, 8, 16),
                           ldr(2, 4, 1), ld(AY0, 3)}},
                   {0x06, {alu(X_PLUS_Y, XAX0, YAY0), move(0, AX0, 0, AR), dm_write(0, AR, 0x3820),
                           pm_dag(true, AR, 4, 4), jump(0x06)}}});
}

// A board with run-ahead on (the fixture's callbacks point into the Host,
// so it is built in place).
struct AheadHost : Host {
    explicit AheadHost(const std::vector<uint32_t>& program) : Host(qsn_test::synthetic_rom(program)) {
        board->set_run_ahead(true);
    }
};

TEST(RunAhead, CommitsGrowTheChunkAndKeepTheBoardExact) {
    AheadHost h(spinning_work());
    Host lock(qsn_test::synthetic_rom(spinning_work()));
    Qsn2& b = *h.board;
    EXPECT_EQ(b.chunk(), 64u);
    const uint32_t expected[] = {128, 256, 512, 1024, 2048, 4096, 8192, 16384, 16384, 16384};
    uint64_t ticks = 0;
    for (uint32_t chunk : expected) {
        const uint64_t q = b.quiet_bus_ticks();
        ASSERT_GT(b.ahead(), 0u);
        ASSERT_TRUE(b.advance_bus_ticks(q + 25));   // the whole window and a little more
        ticks += q + 25;
        EXPECT_EQ(b.ahead(), 0u);
        EXPECT_EQ(b.chunk(), chunk);
    }
    EXPECT_EQ(b.stats().commits, 10u);
    EXPECT_GT(b.stats().program_writes, 1000u) << "the admitted program write ran ahead";
    ASSERT_TRUE(lock.board->advance_bus_ticks(ticks));
    EXPECT_TRUE(save_state(b) == save_state(*lock.board));
}

TEST(RunAhead, SettleRollsBackToBoardTime) {
    AheadHost h(spinning_work());
    Host lock(qsn_test::synthetic_rom(spinning_work()));
    Qsn2& b = *h.board;
    // Nothing ahead: settling changes nothing, not even the counters.
    const Qsn2::Stats before = b.stats();
    b.settle();
    EXPECT_EQ(std::memcmp(&before, &b.stats(), sizeof before), 0);
    EXPECT_EQ(b.holdoff(), 0u);

    // Settled right after the window opened: nothing to re-execute.
    ASSERT_GT(b.quiet_bus_ticks(), 0u);
    ASSERT_GT(b.ahead(), 0u);
    const uint64_t discarded = b.ahead();
    b.settle();
    EXPECT_EQ(b.stats().rollbacks, 1u);
    EXPECT_EQ(b.stats().discarded, discarded);
    EXPECT_EQ(b.stats().reexecuted, 0u);
    EXPECT_EQ(b.dsp().cycle_count(), 0u);
    EXPECT_EQ(b.holdoff(), b.cycles() + 256);
    b.quiet_bus_ticks();
    EXPECT_EQ(b.ahead(), 0u) << "no new window inside the hold-off";

    // Part of a window covered by board time, then a host write.
    uint64_t ticks = 0;
    auto advance = [&](uint64_t t) {
        ticks += t;
        return b.advance_bus_ticks(t);
    };
    ASSERT_TRUE(advance(300 * 25 / 4));
    for (int k = 0; k < 3; ++k) ASSERT_TRUE(advance(std::max<uint64_t>(b.quiet_bus_ticks(), 1)));
    ASSERT_GT(b.quiet_bus_ticks(), 0u);
    ASSERT_GT(b.ahead(), 10u);
    ASSERT_TRUE(advance(b.ahead() / 2 * 25 / 4));
    const uint64_t consumed = b.consumed();
    ASSERT_GT(consumed, 0u);
    ASSERT_TRUE(b.data_write(0x0123));
    EXPECT_EQ(b.ahead(), 0u);
    EXPECT_EQ(b.stats().rollbacks, 2u);
    EXPECT_EQ(b.stats().reexecuted, consumed);
    EXPECT_EQ(b.chunk(), 64u);
    ASSERT_TRUE(lock.board->advance_bus_ticks(ticks));
    ASSERT_TRUE(lock.board->data_write(0x0123));
    EXPECT_TRUE(save_state(b) == save_state(*lock.board));
}

TEST(RunAhead, StepStopsAtTheDeadlineAndTheWindowCap) {
    AheadHost h(spinning_work());
    Qsn2& b = *h.board;
    b.schedule_at(Qsn2::irq1_clear, 1, 0);
    b.speculate();   // no cycle before the event
    EXPECT_EQ(b.stats().deadline, 1u);
    EXPECT_EQ(b.ahead(), 0u);
    EXPECT_EQ(b.stats().sessions, 0u);
    ASSERT_TRUE(b.advance_dsp_cycles(3));
    while (b.ahead() < Qsn2::kWindowCap) {
        const uint64_t before = b.ahead();
        b.speculate();
        ASSERT_GT(b.ahead(), before);
    }
    EXPECT_EQ(b.stats().sessions, 1u);
    const uint64_t caps = b.stats().cap;
    b.speculate();
    EXPECT_EQ(b.stats().cap, caps + 1);
    EXPECT_EQ(b.ahead(), Qsn2::kWindowCap);
    ASSERT_TRUE(b.advance_dsp_cycles(Qsn2::kWindowCap));
    EXPECT_EQ(b.stats().commits, 1u);
}

TEST(RunAhead, PollingLoopFoldsInsideAWindow) {
    // Two instructions, then the polling loop: six iterations of 7 cycles
    // reach the seventh read, then iterations cost 8 until less than one
    // fits in the first chunk of 64.
    const std::vector<uint32_t> program = layout(
        {{0x00, {ldr(2, 3, 0x100), jump(0x20)}}, {0x20, polling_loop(0x20, 0x200)}, {kCallOut, {rts()}}});
    AheadHost h(program);
    Qsn2& b = *h.board;
    b.speculate();
    EXPECT_EQ(b.ahead(), 60u);
    EXPECT_EQ(b.stats().polling_fold, 56u);
    EXPECT_EQ(b.stats().cap, 1u);
    Host lock(qsn_test::synthetic_rom(program));
    ASSERT_TRUE(b.advance_dsp_cycles(61));
    ASSERT_TRUE(lock.board->advance_dsp_cycles(61));
    EXPECT_TRUE(save_state(b) == save_state(*lock.board));
}

TEST(RunAhead, BoardEffectsAreRefusedWhileAhead) {
    AheadHost h(spinning_work());
    Qsn2& b = *h.board;
    ASSERT_GT(b.quiet_bus_ticks(), 0u);
    ASSERT_GT(b.ahead(), 0u);
    try {
        b.schedule_at(Qsn2::ack1, b.cycles() + 10, 0);
        ADD_FAILURE() << "no refusal";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "QSN run-ahead reached a board effect: timer scheduling");
    }
    EXPECT_THROW(b.require_bus_time("SPORT transmit"), std::logic_error);
    // Switching to lock-step settles first.
    b.set_run_ahead(false);
    EXPECT_EQ(b.ahead(), 0u);
    EXPECT_FALSE(b.run_ahead());
    EXPECT_NO_THROW(b.require_bus_time("SPORT transmit"));
    EXPECT_EQ(b.quiet_bus_ticks(), b.quiet_bus_ticks());
    EXPECT_EQ(b.ahead(), 0u) << "lock-step never runs ahead";
}

}  // namespace
}  // namespace qel
