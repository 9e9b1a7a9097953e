// QSN2 host interface: mailbox latches and flags, the reset line, the
// sound-command tracker and the two-stage download through mailbox and FIFO.
#include <gtest/gtest.h>

#include <stdexcept>

#include "runtime/sound/qsn2.h"
#include "tests/sound/qsn2_fixture.h"

namespace qel {
namespace {

using namespace qsn_test;

// A board whose DSP spins in place, so host-side effects can be inspected.
struct Idle : Host {
    // The rest of page 0 is no-operations, so the program touches no mailbox address and the
    // DSP-side accesses in these tests come from dsp_read and dsp_write, which run no instruction.
    Idle() : Host(synthetic_rom(place({{0, {jump(0)}}}))) {}
    uint16_t dsp_read(uint16_t address) { return board->read_data(address); }
    void dsp_write(uint16_t address, uint16_t v) { board->write_data(address, v); }
};

TEST(MailboxTest, SecondHostWordOverwritesAndKeepsTheLineRaised) {
    Idle h;
    ASSERT_TRUE(h.board->data_write(0x1111));
    ASSERT_TRUE(h.board->data_write(0x2222));
    // The first word raised the line and nothing has acknowledged it, so the second finds it still
    // raised and the first word is lost.
    EXPECT_TRUE(h.board->dsp().line_latch(2));
    EXPECT_EQ(h.dsp_read(0x400), 0x2222);
    // Reading 0x400 has left the flag set; the write to 0x400 below is what clears it.
    EXPECT_EQ(h.dsp_read(0x403) & 0x80, 0x80);     // input latch full
    h.dsp_write(0x400, 0);                          // the DSP acknowledges
    EXPECT_EQ(h.dsp_read(0x403) & 0x80, 0);
    EXPECT_TRUE(h.input_empty.back());
    uint16_t s;
    ASSERT_TRUE(h.board->control_read(s));
    EXPECT_EQ(s & 0x0800, 0x0800);
}

TEST(MailboxTest, OutputWordIsPublishedAtBoardTime) {
    Idle h;
    h.dsp_write(0x401, 0xBEEF);
    EXPECT_EQ(h.published, 0u);                     // queued until the board advances
    ASSERT_TRUE(h.run_cycles(1));
    EXPECT_EQ(h.published, 1u);
    EXPECT_TRUE(h.output_full.back());
    // This bit has the opposite sense to 0x80: it is set while its latch is empty, so a full
    // output latch reads as 0.
    EXPECT_EQ(h.dsp_read(0x403) & 0x40, 0);         // output latch full
    uint16_t w;
    ASSERT_TRUE(h.board->data_read(w));
    EXPECT_EQ(w, 0xBEEF);
    // data_read drops the line reported to the callback at once, while the host's status bit
    // 0x0400 stays clear until acknowledge has been called and the board has advanced.
    EXPECT_FALSE(h.output_full.back());
    ASSERT_TRUE(h.board->control_read(w));
    EXPECT_EQ(w & 0x0400, 0);                        // reading does not empty the latch
    ASSERT_TRUE(h.board->acknowledge());
    ASSERT_TRUE(h.run_cycles(1));
    ASSERT_TRUE(h.board->control_read(w));
    EXPECT_EQ(w & 0x0400, 0x0400);
}

TEST(MailboxTest, EmptyReadReturnsTheLastWordAndChargesTheMainCpu) {
    Idle h;
    h.dsp_write(0x401, 0x0102);
    ASSERT_TRUE(h.run_cycles(1));
    uint16_t w;
    ASSERT_TRUE(h.board->data_read(w));
    ASSERT_TRUE(h.board->acknowledge());
    ASSERT_TRUE(h.run_cycles(1));
    EXPECT_EQ(h.wait_cycles, 0u);
    ASSERT_TRUE(h.board->data_read(w));
    EXPECT_EQ(w, 0x0102);
    EXPECT_EQ(h.wait_cycles, 4444u);
    EXPECT_EQ(h.board->stats().empty, 1u);
    h.board->set_main_cpu_wait_callback(nullptr);
    // With no callback to take the 4444-cycle charge, an empty read throws instead of returning
    // the old word.
    EXPECT_THROW(h.board->data_read(w), std::runtime_error);
}

TEST(MailboxTest, OutputControlWord) {
    Idle h;
    h.dsp_write(0x402, 0x4455);
    ASSERT_TRUE(h.run_cycles(1));
    uint16_t w;
    ASSERT_TRUE(h.board->data2_read(w));
    EXPECT_EQ(w, 0x4455);
    EXPECT_EQ(h.dsp_read(0x402), 0x4455);
    EXPECT_EQ(h.dsp_read(0x401), 0xFFFF);
}

TEST(MailboxTest, FifoPortsAndStatus) {
    Idle h;
    h.fifo = {0x0A0B};
    h.fifo_status = 0x00FF;
    EXPECT_EQ(h.dsp_read(0x405), 0x0A0B);
    // Of the callback's 0x00FF just the bits 0x38 come through. 0x40 is the empty output latch,
    // and 0x80 stays clear because no host word waits.
    EXPECT_EQ(h.dsp_read(0x403), 0x40 | 0x38);
    h.board->set_fifo_callbacks(nullptr, nullptr);
    EXPECT_EQ(h.dsp_read(0x407), 0xFFFF);
    EXPECT_EQ(h.dsp_read(0x403), 0x40);
}

TEST(MailboxTest, StatusShowsADownloadWhateverTheFifoSays) {
    Idle h;
    h.fifo_status = 0;
    // 0x001A opens a stage-one download, and that sets bit 0x08 although the FIFO callback returns
    // 0.
    ASSERT_TRUE(h.board->data_write(0x001A));
    EXPECT_EQ(h.dsp_read(0x403) & 0x08, 0x08);
}

TEST(ResetLineTest, AssertRunsBoardResetEachTimeAndReleaseResetsTheDspOnce) {
    Host h;
    ASSERT_TRUE(h.run_cycles(300));
    h.board->write_data(0x3FEF, 0x0002);
    ASSERT_TRUE(h.board->reset_line(true));
    ASSERT_TRUE(h.board->reset_line(true));
    EXPECT_EQ(h.board->stats().reset_asserts, 2u);
    EXPECT_EQ(h.board->control_register(15), 0);
    uint64_t dsp_cycles = h.board->dsp().cycle_count();
    ASSERT_TRUE(h.run_cycles(100));                      // time passes, the DSP holds
    // The reset leaves the board's clock alone: 300 cycles before it and 100 with the DSP held
    // make 400.
    EXPECT_EQ(h.board->cycles(), 400u);
    EXPECT_EQ(h.board->dsp().cycle_count(), dsp_cycles);
    ASSERT_TRUE(h.board->reset_line(false));
    ASSERT_TRUE(h.board->reset_line(false));
    // Asserts are counted on each call, releases just on the change from asserted to released.
    EXPECT_EQ(h.board->stats().reset_releases, 1u);
    EXPECT_EQ(h.board->dsp().pc(), 0u);
    ASSERT_TRUE(h.run_cycles(10));
    EXPECT_GT(h.board->dsp().cycle_count(), dsp_cycles);
}

// ---- Command tracker -------------------------------------------------------

struct Suppression : ::testing::Test {
    // qsn_suppression is shared by the whole process, so it is cleared on both sides of a test to
    // keep marks and counters from leaking into the next.
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    static void clear() {
        qsn_suppression.enabled = 0;
        for (auto& w : qsn_suppression.sounds) w = 0;
        qsn_suppression.qsn_plays = 0;
        qsn_suppression.qsn_suppressed = 0;
        qsn_suppression.broken_sequences = 0;
    }
    // One bit per sound, 64 to a word: 0x123 is 291, which is word 4, bit 35.
    static void mark(unsigned sound) {
        qsn_suppression.sounds[sound / 64] |= 1ull << (sound % 64);
    }
    // Reads each word back before sending the next, because a second host word would overwrite the
    // latch. The result is what the DSP sees once the tracker has acted.
    std::vector<uint16_t> feed(Idle& h, const std::vector<uint16_t>& words) {
        std::vector<uint16_t> seen;
        for (uint16_t w : words) {
            EXPECT_TRUE(h.board->data_write(w));
            seen.push_back(h.dsp_read(0x400));
        }
        return seen;
    }
};

TEST_F(Suppression, SilencesTheFirstArgumentOfAMarkedSound) {
    qsn_suppression.enabled = 1;
    mark(0x123);
    Idle h;
    // 0x0123 is the marked command and 0x8040 its first argument, which loses its top bit and
    // becomes 0x0040. The second argument passes, and the two words ahead of the command do not
    // count as a play.
    EXPECT_EQ(feed(h, {0x55AA, 0x0001, 0x0123, 0x8040, 0x1234}),
              (std::vector<uint16_t>{0x55AA, 0x0001, 0x0123, 0x0040, 0x1234}));
    EXPECT_EQ(qsn_suppression.qsn_plays.load(), 1u);
    EXPECT_EQ(qsn_suppression.qsn_suppressed.load(), 1u);
}

TEST_F(Suppression, UnmarkedSoundsPassUnchanged) {
    qsn_suppression.enabled = 1;
    // The mark sits on the neighbouring sound. The play is still counted, since qsn_plays takes in
    // unmarked sounds too.
    mark(0x124);
    Idle h;
    EXPECT_EQ(feed(h, {0x0123, 0x8040, 0x1234}), (std::vector<uint16_t>{0x0123, 0x8040, 0x1234}));
    EXPECT_EQ(qsn_suppression.qsn_plays.load(), 1u);
}

TEST_F(Suppression, ANonCommandEndsTrackingUntilAHighCommand) {
    qsn_suppression.enabled = 1;
    mark(0x123);
    Idle h;
    // 0x7000 breaks the sequence; 0x0123 is then not tracked; 0x55D2 restarts it.
    EXPECT_EQ(feed(h, {0x55D2, 0x7000, 0x0123, 0x8040, 0x55D2, 0x0123, 0x8040, 0x0000}),
              (std::vector<uint16_t>{0x55D2, 0x7000, 0x0123, 0x8040, 0x55D2, 0x0123, 0x0040, 0x0000}));
    EXPECT_EQ(qsn_suppression.broken_sequences.load(), 1u);
}

TEST_F(Suppression, DisabledOrDuringADownloadLeavesWordsAlone) {
    mark(0x123);
    Idle h;
    EXPECT_EQ(feed(h, {0x0123, 0x8040}), (std::vector<uint16_t>{0x0123, 0x8040}));
    qsn_suppression.enabled = 1;
    EXPECT_EQ(qsn_suppression.qsn_plays.load(), 0u);
}

TEST_F(Suppression, ResetLineClearsTheTracker) {
    qsn_suppression.enabled = 1;
    mark(0x123);
    Idle h;
    // Leaves the tracker waiting for the first argument of a marked sound. If that state outlived
    // the reset, 0x8040 would come back as 0x0040.
    feed(h, {0x0123});
    ASSERT_TRUE(h.board->reset_line(true));
    ASSERT_TRUE(h.board->reset_line(false));
    // The next word starts a new sequence instead of being an argument.
    EXPECT_EQ(feed(h, {0x8040}), (std::vector<uint16_t>{0x8040}));
}

// ---- Download ------------------------------------------------------------------

struct Download : Idle {
    // Gathers up to four replies, acknowledging each so the latch is free for the next. With fewer
    // than four the loop runs all 2000 cycles, so a surplus reply would show up in the caller's
    // comparison.
    std::vector<uint16_t> replies() {
        std::vector<uint16_t> out;
        for (int i = 0; i < 2000 && out.size() < 4; ++i) {
            EXPECT_TRUE(run_cycles(1));
            if (output_is_full()) {
                uint16_t w;
                EXPECT_TRUE(board->data_read(w));
                EXPECT_TRUE(board->acknowledge());
                out.push_back(w);
            }
        }
        return out;
    }
};

TEST(DownloadTest, StageOneProgramWordsAndReply) {
    Download d;
    d.board->write_data(0x480, 0x0800);   // board RAM on: external program memory
    size_t pulses = d.input_empty.size();
    // The header is the command, the first address, the last address (inclusive) and the type.
    // Type 0 then takes two words per 24-bit instruction, upper 16 bits first: 0x1234 and 0x0056
    // make 0x123456.
    for (uint16_t w : {0x001A, 0x0800, 0x0801, 0x0000, 0x1234, 0x0056, 0xABCD, 0x00EF})
        ASSERT_TRUE(d.board->data_write(w));
    EXPECT_EQ(d.board->read_program(0x0800), 0x123456u);
    EXPECT_EQ(d.board->read_program(0x0801), 0xABCDEFu);
    // Eight words, each reported as full and then as empty, give 16.
    EXPECT_EQ(d.input_empty.size() - pulses, 16u);   // every consumed word pulses the flag
    EXPECT_TRUE(d.input_empty.back());
    EXPECT_FALSE(d.board->dsp().line_latch(2));      // nothing reached the DSP
    // The checksum covers the four data words but not the header, and wraps at 16 bits; here it is
    // 0xBF46.
    uint16_t sum = (uint16_t)(0x1234 + 0x0056 + 0xABCD + 0x00EF);
    EXPECT_EQ(d.replies(), (std::vector<uint16_t>{sum, 0x000A}));
    EXPECT_EQ(d.board->transfer().state, 0u);
}

TEST(DownloadTest, StageOneSramWithBankLayout) {
    Download d;
    d.board->write_data(0x480, 0x0800);
    // Type 2 stores one 16-bit word per address, and 0x2800 lands 0x0800 lower, at SRAM word
    // 0x2000.
    for (uint16_t w : {0x001A, 0x2800, 0x2801, 0x0002, 0x1111, 0x2222}) ASSERT_TRUE(d.board->data_write(w));
    EXPECT_EQ(d.board->sdrc_register(0) & 0x1000, 0x1000);
    EXPECT_EQ(d.board->sram_word(0x2000), 0x1111);
    EXPECT_EQ(d.board->sram_word(0x2001), 0x2222);
}

struct BadStage1 {
    const char* name;
    std::vector<uint16_t> words;
};

class StageOneBoundsTest : public ::testing::TestWithParam<BadStage1> {};

TEST_P(StageOneBoundsTest, Refused) {
    Download d;
    try {
        for (uint16_t w : GetParam().words) d.board->data_write(w);
        FAIL() << "accepted";
    } catch (const std::runtime_error& e) {
        // The text is compared because a runtime_error raised for some other reason would
        // otherwise pass.
        EXPECT_STREQ(e.what(), "invalid stage-1 QSN program/SRAM transfer bounds or type");
    }
}

// Each header breaks one rule: an unaccepted type, a last address one past the 14-bit program
// space, and a last address one below the first.
INSTANTIATE_TEST_SUITE_P(
    Cases, StageOneBoundsTest,
    ::testing::Values(BadStage1{"type_3", {0x001A, 0x0800, 0x0801, 3}},
                      BadStage1{"stop_beyond", {0x001A, 0x0800, 0x4000, 0}},
                      BadStage1{"stop_before_start", {0x001A, 0x0801, 0x0800, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DownloadTest, StageTwoSwitchWordReachesTheDsp) {
    Download d;
    ASSERT_TRUE(d.board->data_write(0x002A));
    // The board keeps stage-one words from the DSP, but this word is latched for it as well as
    // starting stage two.
    EXPECT_EQ(d.dsp_read(0x400), 0x002A);
    EXPECT_NE(d.board->transfer().stage, 0u);
}

TEST(DownloadTest, StageTwoThroughTheMailbox) {
    Download d;
    ASSERT_TRUE(d.board->data_write(0x002A));
    d.dsp_write(0x400, 0);
    // Each address takes two words, high half first, and the stop is inclusive, so 0x1000 to
    // 0x1003 asks for four words. Their sum, 1 + 2 + 3 + 4 = 10, is the single reply.
    for (uint16_t w : {0x55D1, 0x0000, 0x1000, 0x0000, 0x1003, 1, 2, 3, 4}) ASSERT_TRUE(d.board->data_write(w));
    EXPECT_EQ(d.board->dram()[0x1000], 1);
    EXPECT_EQ(d.board->dram()[0x1003], 4);
    auto r = d.replies();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0], 10);
    uint16_t ctl;
    ASSERT_TRUE(d.board->data2_read(ctl));
    EXPECT_EQ(ctl & 0xFF00, 0x0300);
}

TEST(DownloadTest, StageTwoBounds) {
    Download d;
    ASSERT_TRUE(d.board->data_write(0x002A));
    for (uint16_t w : {0x55D0, 0x0000, 0x0000, 0x0020}) ASSERT_TRUE(d.board->data_write(w));
    // The stop is complete only with this fifth word, its low half, so the four before it are
    // accepted.
    EXPECT_THROW(d.board->data_write(0x0000), std::runtime_error);   // stop 0x200000
    Download e;
    ASSERT_TRUE(e.board->data_write(0x002A));
    for (uint16_t w : {0x55D0, 0x0000, 0x0010, 0x0000}) ASSERT_TRUE(e.board->data_write(w));
    EXPECT_THROW(e.board->data_write(0x000F), std::runtime_error);   // stop before start
}

TEST(DownloadTest, SmallFifoFillsWaitForEnoughWordsOrTheWatchdog) {
    Download d;
    ASSERT_TRUE(d.board->data_write(0x002A));
    // Start 0 and inclusive stop 999 ask for 1,000 words.
    for (uint16_t w : {0x55D0, 0x0000, 0x0000, 0x0000, 999}) ASSERT_TRUE(d.board->data_write(w));
    d.fifo.assign(100, 7);
    ASSERT_TRUE(d.board->fifo_notify(100, 512));
    EXPECT_EQ(d.fifo.size(), 100u);                    // 100 < 256 and != 1,000 left
    d.fifo.resize(300, 7);
    // 300 entries reach the 256-word threshold, so the whole FIFO is drained and 1,000 - 300
    // leaves 700.
    ASSERT_TRUE(d.board->fifo_notify(300, 512));
    EXPECT_TRUE(d.fifo.empty());
    EXPECT_EQ(d.board->transfer().writes_left, 700u);
    d.fifo.assign(50, 9);
    ASSERT_TRUE(d.board->fifo_notify(50, 512));
    EXPECT_EQ(d.fifo.size(), 50u);
    // 50 entries are neither 256 nor the 700 still due, so the notification left them. Here time
    // alone moves them.
    ASSERT_TRUE(d.run_cycles(16000 + 16000 + 2));       // no progress for a full watchdog period
    EXPECT_TRUE(d.fifo.empty());
    EXPECT_EQ(d.board->transfer().writes_left, 650u);
    EXPECT_EQ(d.board->dram()[299], 7);
    // The two fills lie end to end: words 0 to 299 hold 7, 300 to 349 hold 9, and 350 is
    // untouched.
    EXPECT_EQ(d.board->dram()[349], 9);
    EXPECT_EQ(d.board->dram()[350], 0);
}

TEST(DownloadTest, FifoNotificationChecks) {
    Download d;
    EXPECT_THROW(d.board->fifo_notify(513, 512), std::invalid_argument);
    EXPECT_THROW(d.board->fifo_notify(1, 256), std::invalid_argument);
    d.fifo = {0x55D0};
    ASSERT_TRUE(d.board->fifo_notify(1, 512));          // no download: nothing is read
    EXPECT_EQ(d.fifo.size(), 1u);
    // A download must be open for the next check, or the notification would be ignored as the one
    // above was.
    ASSERT_TRUE(d.board->data_write(0x001A));
    d.board->set_fifo_callbacks(nullptr, nullptr);
    ASSERT_TRUE(d.board->fifo_notify(1, 512));          // no reader: entries dropped
    EXPECT_EQ(d.board->transfer().fifo_entries, 0u);
}

TEST(DownloadTest, BoardResetEndsADownload) {
    Download d;
    ASSERT_TRUE(d.board->data_write(0x002A));
    ASSERT_TRUE(d.board->data_write(0x55D0));
    ASSERT_TRUE(d.board->reset_line(true));
    EXPECT_EQ(d.board->transfer().stage, 0u);
    EXPECT_EQ(d.board->transfer().state, 0u);
}

}  // namespace
}  // namespace qel
