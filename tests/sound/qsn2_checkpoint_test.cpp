// QSN2 checkpoint section: a board saved mid-run and loaded into a fresh one
// continues exactly as the original, re-saves to the same bytes, and a
// damaged or foreign section is refused with its text while the loading
// board stays as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/state/state_archive.h"
#include "runtime/sound/qsn2.h"
#include "tests/sound/qsn2_fixture.h"

namespace qel {
namespace {

using namespace qsn_test;

// Offsets of the section's fields, each from the end of the one before.
constexpr size_t kTransferAt = 8, kProgramAt = kTransferAt + 32, kDataRamAt = kProgramAt + 2048,
                 kSramAt = kDataRamAt + 1024, kDramCountAt = kSramAt + 131072, kDramAt = kDramCountAt + 8,
                 kSdrcAt = kDramAt + 2 * Qsn2::kDramWords, kControlAt = kSdrcAt + 8, kRomBankAt = kControlAt + 64,
                 kDramPageAt = kRomBankAt + 4, kSdrcEnabledAt = kDramPageAt + 4, kLatchAt = kSdrcEnabledAt + 1,
                 kSignalledAt = kLatchAt + 12, kPollAt = kSignalledAt + 3, kCyclesAt = kPollAt + 6,
                 kControlReadAt = kCyclesAt + 8, kTickPhaseAt = kCyclesAt + 32, kTimerFlagsAt = kTickPhaseAt + 8,
                 kTimerStartAt = kTimerFlagsAt + 2, kTimerScaleAt = kTimerStartAt + 12,
                 kAutobufferAt = kTimerStartAt + 24, kAudioTimeAt = kAutobufferAt + 16,
                 kAudioDivisorAt = kAudioTimeAt + 16 + 4, kTimersAt = kAudioTimeAt + 28,
                 kNextDueAt = kTimersAt + 8 * 24, kSyncAt = kNextDueAt + 8, kCoreAfterSync = 8, kCoreBytes = 1128;

// Saving and loading go through the same board.state() call, and the archive's direction decides
// whether bytes are written or read. The refusal tests save one board before and after a failed
// load and compare the bytes, so saving must not alter the board.
std::vector<uint8_t> save(Qsn2& board) {
    std::vector<uint8_t> out;
    StateArchive ar = StateArchive::saving(out);
    board.state(ar);
    return out;
}

// A refusal leaves here as an exception: when state() throws, finish() is never reached. Tests
// that expect success call this directly, those that expect a text go through refusal().
void load(Qsn2& board, const std::vector<uint8_t>& bytes) {
    StateArchive ar = StateArchive::loading(bytes);
    board.state(ar);
    ar.finish();
}

// Catches std::runtime_error and nothing wider, so an exception of another type escapes and fails
// the test instead of passing as a refusal. A load that succeeds yields no text, which then fails
// the comparison with the expected one.
std::string refusal(Qsn2& board, const std::vector<uint8_t>& bytes) {
    try {
        load(board, bytes);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

// Copies bytes because the fields are packed without alignment: kLatchAt follows a one-byte flag
// and is therefore odd, so a cast pointer would be misaligned. Values are in the byte order of the
// machine running the test. There is no range check, so at + sizeof(T) must stay within the
// vector.
template <class T>
T get(const std::vector<uint8_t>& b, size_t at) {
    T v;
    std::memcpy(&v, b.data() + at, sizeof v);
    return v;
}
// Overwrites in place and never changes the length, so the fields behind the edit keep their
// offsets. T has to be the width of the stored field, which is why callers spell it out; a wider
// one would spill into the next field.
template <class T>
void put(std::vector<uint8_t>& b, size_t at, T v) {
    std::memcpy(b.data() + at, &v, sizeof v);
}

// One mailbox exchange with the sound program: it answers word << 1.
void exchange(Host& h, uint16_t word) {
    // The ASSERT macros return from this helper alone, so after a failed exchange the caller goes
    // on with its next line, although the test is already marked as failed.
    ASSERT_TRUE(h.board->data_write(word));
    ASSERT_TRUE(h.wait_reply(5000)) << word;
    uint16_t reply = 0;
    ASSERT_TRUE(h.board->data_read(reply));
    // The shift is done in int, so the cast drops a carry out of bit 15: 0x8001 would be expected
    // back as 0x0002.
    EXPECT_EQ(reply, (uint16_t)(word << 1));
    // The acknowledgement is queued and takes effect when the board next runs. script() advances
    // the board right afterwards; PendingLatchEffectsTravel stops here to catch the effect still
    // waiting.
    ASSERT_TRUE(h.board->acknowledge());
}

// Mailbox traffic between stretches of free running, in bus ticks so that
// the tick phase takes part.
void script(Host& h, uint16_t first, unsigned rounds) {
    // Word and stretch length both change each round: from 0x0100 the words go 0x0100, 0x0103,
    // 0x0106, and the stretches 20011, 20018, 20025 ticks. Two boards can be compared only if both
    // get the same first word and the same number of rounds.
    for (unsigned i = 0; i < rounds; ++i) {
        exchange(h, (uint16_t)(first + 3 * i));
        ASSERT_TRUE(h.board->advance_bus_ticks(20011 + 7 * i));
    }
}

struct Observed {
    uint64_t cycles, dsp_cycles, frames;
    uint32_t tick_phase, pc;
    uint16_t latch, control;
    std::vector<PcmRecord> blocks;
};

// from_block skips audio made before the checkpoint: the saved board still holds those blocks in
// its host, while a freshly loaded one starts with an empty list. It must not exceed
// blocks.size().
Observed observe(Host& h, size_t from_block) {
    // The values are matched to Observed by position. Several neighbours share a type, so swapping
    // two of them would still compile and compare the wrong things.
    return {h.board->cycles(), h.board->dsp().cycle_count(), h.board->frames_out(), h.board->tick_phase(),
            h.board->dsp().pc(), h.board->latch_control(), h.board->output_control(),
            std::vector<PcmRecord>(h.blocks.begin() + (long)from_block, h.blocks.end())};
}

void expect_same(const Observed& a, const Observed& b) {
    EXPECT_EQ(a.cycles, b.cycles);
    EXPECT_EQ(a.dsp_cycles, b.dsp_cycles);
    // The total has to match although the fresh board did not itself produce the earlier audio, so
    // the frame count must travel in the checkpoint.
    EXPECT_EQ(a.frames, b.frames);
    EXPECT_EQ(a.tick_phase, b.tick_phase);
    EXPECT_EQ(a.pc, b.pc);
    EXPECT_EQ(a.latch, b.latch);
    EXPECT_EQ(a.control, b.control);
    // The sizes are asserted first because the loop indexes both lists with the length of the
    // first one.
    ASSERT_EQ(a.blocks.size(), b.blocks.size());
    for (size_t i = 0; i < a.blocks.size(); ++i) {
        EXPECT_EQ(a.blocks[i].samples, b.blocks[i].samples) << "block " << i;
        EXPECT_EQ(a.blocks[i].at_cycle, b.blocks[i].at_cycle) << "block " << i;
        EXPECT_EQ(a.blocks[i].den, b.blocks[i].den) << "block " << i;
    }
}

class Qsn2CheckpointTest : public ::testing::Test {
protected:
    // Runs anew for each test, so a test may advance or alter the running board freely. A fatal
    // failure here keeps the test body from running on an unusable checkpoint.
    void SetUp() override {
        script(running, 0x0100, 12);
        ASSERT_FALSE(running.blocks.empty()) << "the run produced audio before the checkpoint";
        saved = save(*running.board);
    }
    Host running;
    std::vector<uint8_t> saved;
};

TEST_F(Qsn2CheckpointTest, LayoutAndSize) {
    // The queue is a count of 8 bytes followed by 4 bytes per waiting effect. With none waiting,
    // the core snapshot starts right after the count.
    EXPECT_EQ(saved.size(), kSyncAt + 8 + 4 * 0 + kCoreBytes) << "no latch effect was waiting";
    // Comparing fields spread over the section with the live board guards the offset table: a
    // field that grew or moved would shift those behind it, and the edits in the damage test would
    // then hit the wrong bytes.
    EXPECT_EQ(get<uint64_t>(saved, kDramCountAt), Qsn2::kDramWords);
    EXPECT_EQ(get<uint64_t>(saved, kCyclesAt), running.board->cycles());
    EXPECT_EQ(get<uint32_t>(saved, kTickPhaseAt), running.board->tick_phase());
    EXPECT_EQ(get<uint64_t>(saved, kNextDueAt), running.board->next_due());
    EXPECT_EQ(get<uint16_t>(saved, kLatchAt), running.board->latch_control());
    EXPECT_EQ(get<uint32_t>(saved, kSyncAt + kCoreAfterSync), 2u) << "the core's chip type opens its snapshot";
}

TEST_F(Qsn2CheckpointTest, LoadedBoardContinuesExactlyAndResavesTheSameBytes) {
    Host fresh;
    // The failure is set before the load so that the check below shows the load clearing it, not a
    // board that had never failed.
    fresh.board->fail("left over from before");
    ASSERT_NO_THROW(load(*fresh.board, saved));
    EXPECT_FALSE(fresh.board->failed()) << "a load ends a failure";
    EXPECT_EQ(save(*fresh.board), saved);

    // Taken before the script adds blocks; read later, it would cut off the very audio that is to
    // be compared.
    const size_t running_from = running.blocks.size();
    script(running, 0x0200, 10);
    script(fresh, 0x0200, 10);
    ASSERT_GT(running.blocks.size(), running_from) << "audio went on after the checkpoint";
    expect_same(observe(running, running_from), observe(fresh, 0));
    EXPECT_EQ(save(*fresh.board), save(*running.board));
}

TEST_F(Qsn2CheckpointTest, PendingLatchEffectsTravel) {
    // The host's acknowledgement waits in the sync queue for board time.
    exchange(running, 0x0321);
    ASSERT_TRUE(running.board->sync_pending());
    const std::vector<uint8_t> queued = save(*running.board);
    ASSERT_EQ(get<uint64_t>(queued, kSyncAt), 1u);
    Host fresh;
    load(*fresh.board, queued);
    EXPECT_EQ(save(*fresh.board), queued);
    EXPECT_EQ(fresh.board->latch_control() & 0x0400, 0) << "the output latch is still full";
    // One cycle of board time is enough to apply the loaded effect: bit 0x0400, clear just before,
    // is then set, and the flags read 0x0C00.
    ASSERT_TRUE(fresh.run_cycles(1));
    EXPECT_FALSE(fresh.board->sync_pending());
    EXPECT_EQ(fresh.board->latch_control(), 0x0C00);
}

TEST_F(Qsn2CheckpointTest, DownloadInProgressCarriesOn) {
    // Stage 2, a transfer of four DRAM words saved after the second word.
    exchange(running, 0x002A);
    for (uint16_t w : {0x55D1, 0x0000, 0x1000, 0x0000, 0x1003, 0x1111, 0x2222})
        ASSERT_TRUE(running.board->data_write(w));
    // The header names first word 0x1000 and last word 0x1003, both included, so four words are
    // due. Two have arrived, and state 5 means the board is still taking data.
    ASSERT_EQ(running.board->transfer().state, 5u);
    const std::vector<uint8_t> bytes = save(*running.board);
    Host fresh;
    load(*fresh.board, bytes);
    for (Host* h : {&running, &fresh}) {
        ASSERT_TRUE(h->board->data_write(0x3333));
        ASSERT_TRUE(h->board->data_write(0x4444));
        ASSERT_TRUE(h->wait_reply());
        uint16_t sum = 0;
        ASSERT_TRUE(h->board->data_read(sum));
        // The reply sums all four words, 0xAAAA, two of them sent before the save. The loaded
        // board can give it only if the partial sum was saved as well.
        EXPECT_EQ(sum, (uint16_t)(0x1111 + 0x2222 + 0x3333 + 0x4444));
        EXPECT_EQ(h->board->dram()[0x1003], 0x4444);
        EXPECT_EQ(h->board->dram()[0x1000], 0x1111);
    }
    EXPECT_EQ(save(*fresh.board), save(*running.board));
}

TEST_F(Qsn2CheckpointTest, DataMapIsRebuiltForTheLoadingBoard) {
    // A DRAM window at 0x3000 on page 3, and an instruction that reads it.
    Host a(synthetic_rom(place({{0, {jump(0)}}})));
    // The mapping registers are written first because the writes to 0x3000 and 0x0900 go through
    // the map they set up. With page 3 selected, address 0x3000 lands on DRAM word 3 * 1024 =
    // 3072.
    a.board->write_data(0x480, 0x0800);
    a.board->write_data(0x482, 3);
    a.board->write_data(0x481, 2);
    a.board->write_data(0x3000, 0x9999);
    a.board->write_data(0x0900, 0x1234);
    a.board->write_program(0x10, dm_read(0, AX0, 0x3000));
    a.board->dsp().set_pc(0x10);
    const std::vector<uint8_t> bytes = save(*a.board);
    // The first board is destroyed before the load, so a pointer carried over from it could not
    // quietly keep working on its memory.
    a.board.reset();

    Host b(synthetic_rom(place({{0, {jump(0)}}})));
    load(*b.board, bytes);
    EXPECT_EQ(b.board->read_data(0x0900), 0x1234);
    EXPECT_EQ(b.board->dram()[3 * 1024], 0x9999);
    // Instruction and program counter both come from the checkpoint, since this ROM's own program
    // is a single jump. The read goes through the core itself, a different path from the
    // read_data() call above.
    b.board->dsp().execute(1);
    EXPECT_EQ(b.board->dsp().reg(Adsp2104::AX0), 0x9999) << "the core's direct pointers reach this board's DRAM";
    b.board->write_data(0x3001, 0x5555);
    EXPECT_EQ(b.board->dram()[3 * 1024 + 1], 0x5555);
}

TEST_F(Qsn2CheckpointTest, ForeignRomIsRefusedFirst) {
    std::vector<uint8_t> other = synthetic_rom();
    // One flipped bit is enough to make the ROM foreign, while the checkpoint itself stays intact.
    other[32767] ^= 1;
    Host foreign(other);
    ASSERT_TRUE(foreign.run_cycles(777));
    const std::vector<uint8_t> before = save(*foreign.board);
    EXPECT_EQ(refusal(*foreign.board, saved), "checkpoint sound ROM mismatch");
    EXPECT_EQ(save(*foreign.board), before);
}

// Every checked field: the edit, the text, and a board left exactly as it was.
TEST_F(Qsn2CheckpointTest, DamagedFieldsAreRefusedAndChangeNothing) {
    const uint64_t cycles = running.board->cycles();
    const size_t core = kSyncAt + kCoreAfterSync;
    // Which event is armed depends on the running program, so the first armed one is looked up.
    // Timer records are 24 bytes each, so index 2 would start 48 bytes into the table.
    unsigned armed = 0;
    while (armed < Qsn2::kTimerCount && running.board->timer((Qsn2::TimerId)armed).due == Qsn2::kNotArmed) ++armed;
    ASSERT_LT(armed, (unsigned)Qsn2::kTimerCount) << "the running program has an event armed";
    const size_t armed_due = kTimersAt + 24 * armed;

    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> edit;
        const char* text;
    };
    const char* invalid = "invalid QSN checkpoint";
    // Each case damages one thing and keeps the rest consistent, so the expected text belongs to
    // that check. The DRAM counts sit on either side of the limit: 33,554,432 words pass it and
    // then run out of input, one more is refused outright.
    const std::vector<Case> cases = {
        {"fingerprint", [](auto& b) { b[3] ^= 0x10; }, "checkpoint sound ROM mismatch"},
        {"download stage", [](auto& b) { put<uint32_t>(b, kTransferAt, 2); }, invalid},
        {"stage-1 state", [](auto& b) { put<uint32_t>(b, kTransferAt + 4, 5); }, invalid},
        {"download type", [](auto& b) { put<uint32_t>(b, kTransferAt + 8, 3); }, invalid},
        {"FIFO words", [](auto& b) { put<uint32_t>(b, kTransferAt + 12, 513); }, invalid},
        {"stage-2 data beyond the DRAM",
         [](auto& b) {
             // Stage and state are set together, because state 5 while still in stage 1 is refused
             // by a check of its own. Two words starting at the last DRAM word would end one past
             // the memory.
             put<uint32_t>(b, kTransferAt, 1);
             put<uint32_t>(b, kTransferAt + 4, 5);
             put<uint32_t>(b, kTransferAt + 16, Qsn2::kDramWords - 1);
             put<uint32_t>(b, kTransferAt + 20, Qsn2::kDramWords);
             put<uint32_t>(b, kTransferAt + 24, 2);
         },
         invalid},
        {"DRAM count over the limit", [](auto& b) { put<uint64_t>(b, kDramCountAt, (64ull << 20) / 2 + 1); },
         "checkpoint array exceeds limit"},
        {"DRAM count beyond the input", [](auto& b) { put<uint64_t>(b, kDramCountAt, (64ull << 20) / 2); },
         "truncated checkpoint"},
        {"short DRAM",
         [](auto& b) {
             // The surplus DRAM bytes are removed along with the lowered count, so the later
             // fields still line up and the refusal is about the DRAM size, not about a misread
             // field.
             put<uint64_t>(b, kDramCountAt, 1);
             b.erase(b.begin() + kDramAt + 2, b.begin() + kSdrcAt);
         },
         invalid},
        {"unused SDRC word", [](auto& b) { put<uint16_t>(b, kSdrcAt + 6, 1); }, invalid},
        {"ROM window past the data space", [](auto& b) { put<uint16_t>(b, kSdrcAt, 0x0022); }, invalid},
        {"mapping flag against register 0", [](auto& b) { b[kSdrcEnabledAt] = 1; }, invalid},
        {"ROM bank offset", [](auto& b) { put<uint32_t>(b, kRomBankAt, 4097); }, invalid},
        {"DRAM page offset", [](auto& b) { put<uint32_t>(b, kDramPageAt, Qsn2::kDramWords); }, invalid},
        {"boolean", [](auto& b) { b[kSignalledAt + 2] = 2; }, "invalid checkpoint boolean"},
        {"latch flags", [](auto& b) { put<uint16_t>(b, kLatchAt, 0x0C01); }, invalid},
        {"control read in the future", [=](auto& b) { put<uint64_t>(b, kControlReadAt, cycles + 1); }, invalid},
        {"tick phase", [](auto& b) { put<uint32_t>(b, kTickPhaseAt, 25); }, invalid},
        {"timer flag", [](auto& b) { b[kTimerFlagsAt] = 7; }, "invalid checkpoint boolean"},
        {"timer scale", [](auto& b) { put<uint32_t>(b, kTimerScaleAt, 0); }, invalid},
        {"timer start in the future", [=](auto& b) { put<uint64_t>(b, kTimerStartAt, cycles + 1); }, invalid},
        {"autobuffer register", [](auto& b) { put<uint32_t>(b, kAutobufferAt, 8); }, invalid},
        {"sample period", [](auto& b) { put<uint32_t>(b, kAutobufferAt + 12, 0); }, invalid},
        {"audio divisor", [](auto& b) { put<uint32_t>(b, kAudioDivisorAt, 0); }, invalid},
        {"event in the past", [=](auto& b) { put<uint64_t>(b, armed_due, cycles - 1); }, invalid},
        {"event padding", [=](auto& b) { put<uint32_t>(b, armed_due + 20, 1); }, invalid},
        {"event sequence from the future", [=](auto& b) { put<uint64_t>(b, armed_due + 8, ~0ull); }, invalid},
        {"audio event off its schedule",
         [](auto& b) { put<uint64_t>(b, kAudioTimeAt, get<uint64_t>(b, kAudioTimeAt) + 1); }, invalid},
        {"audio event without a period", [](auto& b) { put<uint64_t>(b, kAudioTimeAt + 8, 0); }, invalid},
        {"earliest due after an armed event", [](auto& b) { put<uint64_t>(b, kNextDueAt, Qsn2::kNotArmed); },
         invalid},
        {"queue over the limit", [](auto& b) { put<uint64_t>(b, kSyncAt, 65537); }, "checkpoint queue exceeds limit"},
        {"latch effect of no kind",
         [](auto& b) {
             // The saved queue is empty, so raising its count needs a record inserted too;
             // otherwise the first bytes of the core snapshot would be read as the effect.
             put<uint64_t>(b, kSyncAt, 1);
             const uint8_t record[4] = {4, 0, 0, 0};
             b.insert(b.begin() + kSyncAt + 8, record, record + 4);
         },
         invalid},
        {"chip type", [=](auto& b) { put<uint32_t>(b, core, 3); }, invalid},
        {"PC stack pointer", [=](auto& b) { put<int32_t>(b, core + 392, 17); }, invalid},
        {"negative loop stack pointer", [=](auto& b) { put<int32_t>(b, core + 404, -1); }, invalid},
        {"L register", [=](auto& b) { put<uint32_t>(b, core + 164, 0x4000); }, invalid},
        {"interrupt line level", [=](auto& b) { b[core + 426] = 2; }, invalid},
        {"reserved core bytes", [=](auto& b) { b[core + 700] = 1; }, invalid},
        {"MSTAT write mask", [=](auto& b) { put<uint32_t>(b, core + 452, 0xFF); }, invalid},
    };
    Host target;
    // Gives the target a history unlike the checkpoint's, so that even a partly applied load would
    // show up in its saved bytes.
    script(target, 0x0400, 3);
    target.board->fail("board failed before the load");
    const std::vector<uint8_t> before = save(*target.board);
    for (const Case& c : cases) {
        // Each case edits its own copy, but all share one target board, so a change left behind by
        // one refusal would also show in the cases after it.
        std::vector<uint8_t> bytes = saved;
        c.edit(bytes);
        EXPECT_EQ(refusal(*target.board, bytes), c.text) << c.what;
        EXPECT_EQ(save(*target.board), before) << c.what << ": the board is unchanged";
        // A successful load clears the failure, so this catches a load that resets the board
        // before it has finished checking.
        EXPECT_TRUE(target.board->failed()) << c.what << ": the failure stays";
    }
}

TEST_F(Qsn2CheckpointTest, TruncationsAreRefusedAndChangeNothing) {
    Host target;
    ASSERT_TRUE(target.run_cycles(5000));
    const std::vector<uint8_t> before = save(*target.board);
    // The cuts fall inside fields and between them: no input at all, one byte short of the 8-byte
    // fingerprint, halfway through the DRAM count, in the fifth timer record (100 = 4 * 24 + 4),
    // just before the core snapshot, and one byte short of the end.
    for (size_t cut : {size_t{0}, size_t{7}, kTransferAt + 31, kSramAt + 1, kDramCountAt + 4, kDramAt + 1000,
                       kSdrcAt - 1, kSignalledAt + 1, kTimersAt + 100, kSyncAt + 4, saved.size() - kCoreBytes,
                       saved.size() - 1}) {
        const std::vector<uint8_t> bytes(saved.begin(), saved.begin() + (long)cut);
        EXPECT_EQ(refusal(*target.board, bytes), "truncated checkpoint") << "cut at " << cut;
        EXPECT_EQ(save(*target.board), before) << "cut at " << cut;
    }
}

}  // namespace
}  // namespace qel
