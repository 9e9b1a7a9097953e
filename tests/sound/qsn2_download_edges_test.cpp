// Edge cases of the QSN2 two-stage download: protocol words that are data or
// mailbox words depending on the stage, stage-2 data through the FIFO, the
// wait of small FIFO fills, replies held back by a full output latch, and the
// refusals with their texts.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/sound/qsn2.h"
#include "tests/sound/qsn2_fixture.h"

namespace qel {
namespace {

using namespace qsn_test;

// A board whose DSP spins in place (or counts in a loop that may run
// ahead); the test plays the DSP's side of the mailbox by hand.
struct Loader : Host {
    explicit Loader(std::vector<uint32_t> program = place({{0, {jump(0)}}})) : Host(synthetic_rom(program)) {}
    uint16_t dsp_read(uint16_t address) { return board->read_data(address); }
    void dsp_write(uint16_t address, uint16_t v) { board->write_data(address, v); }
    void write_all(const std::vector<uint16_t>& words) {
        for (uint16_t w : words) ASSERT_TRUE(board->data_write(w));
    }
    // Stage 2 with the DSP having taken the switch word, then a DRAM header.
    void stage2_header(uint32_t start, uint32_t stop) {
        ASSERT_TRUE(board->data_write(0x002A));
        dsp_write(0x400, 0);
        write_all({0x55D0, (uint16_t)(start >> 16), (uint16_t)start, (uint16_t)(stop >> 16), (uint16_t)stop});
        ASSERT_EQ(board->transfer().state, 5u);
    }
    // Host reads of every word the board publishes within `limit` cycles.
    std::vector<uint16_t> replies(unsigned limit = 2000) {
        std::vector<uint16_t> out;
        for (unsigned i = 0; i < limit; ++i) {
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

template <class E, class F>
std::string refusal(F&& f) {
    try {
        f();
    } catch (const E& e) {
        return e.what();
    }
    return "";
}

TEST(DownloadProtocolWords, EachStageKnowsOnlyItsOwnStartWord) {
    Loader b;
    // Stage 1: a stage-2 start word is a mailbox word.
    ASSERT_TRUE(b.board->data_write(0x55D0));
    EXPECT_EQ(b.dsp_read(0x400), 0x55D0);
    EXPECT_EQ(b.board->transfer().state, 0u);
    b.dsp_write(0x400, 0);
    // Inside a stage-1 download the switch word is data, not a switch.
    b.dsp_write(0x480, 0x0800);
    b.write_all({0x001A, 0x0900, 0x0900, 0x0001, 0x002A});
    EXPECT_EQ(b.board->transfer().stage, 0u);
    EXPECT_EQ(b.board->transfer().state, 0u);
    EXPECT_EQ(b.dsp_read(0x0900), 0x002A);
    EXPECT_EQ(b.dsp_read(0x400), 0x55D0) << "no download word reached the mailbox";
    // Stage 2: the stage-1 start word is a mailbox word.
    ASSERT_TRUE(b.board->data_write(0x002A));
    b.dsp_write(0x400, 0);
    ASSERT_TRUE(b.board->data_write(0x001A));
    EXPECT_EQ(b.dsp_read(0x400), 0x001A);
    EXPECT_EQ(b.board->transfer().state, 0u);
}

TEST(DownloadProtocolWords, SramTypesSetTheBankLayoutBit) {
    Loader b;
    b.dsp_write(0x480, 0x0800);
    b.write_all({0x001A, 0x2800, 0x2800, 0x0002, 0x1111});
    ASSERT_EQ(b.board->sdrc_register(0) & 0x1000, 0x1000);
    b.write_all({0x001A, 0x2800, 0x2800, 0x0001, 0x2222});
    EXPECT_EQ(b.board->sdrc_register(0) & 0x1000, 0) << "type 1 clears the bit";
    EXPECT_EQ(b.dsp_read(0x2800), 0x2222) << "the word went through the new layout";
    b.write_all({0x001A, 0x2800, 0x2800, 0x0001, 0x3333});
    EXPECT_EQ(b.board->sdrc_register(0) & 0x1000, 0) << "type 1 with the bit clear leaves it clear";
}

TEST(DownloadThroughTheFifo, AFillOfExactlyTheWordsLeftIsTakenAtOnce) {
    Loader b;
    b.stage2_header(0x1000, 0x1003);
    b.fifo = {1, 2, 3, 4};
    const size_t pulses = b.input_empty.size();
    ASSERT_TRUE(b.board->fifo_notify(4, 512));
    EXPECT_TRUE(b.fifo.empty());
    for (unsigned i = 0; i < 4; ++i) EXPECT_EQ(b.board->dram()[0x1000 + i], i + 1);
    EXPECT_EQ(b.board->dram()[0x1004], 0);
    EXPECT_EQ(b.input_empty.size() - pulses, 8u) << "every consumed word pulses the input-empty signal";
    EXPECT_EQ(b.board->transfer().state, 0u);
    EXPECT_EQ(b.board->timer(Qsn2::hle_watchdog).due, Qsn2::kNotArmed);
    EXPECT_EQ(b.board->transfer().fifo_entries, 0u);
    EXPECT_EQ(b.replies(), (std::vector<uint16_t>{10}));
}

TEST(DownloadThroughTheFifo, WordsAfterATransferAreDroppedOrStartTheNextOne) {
    Loader b;
    b.stage2_header(0x1000, 0x1001);
    b.fifo = {0xA1, 0xA2, 0x7777, 0x55D1, 0x0000, 0x2000, 0x0000, 0x2001, 0xC1, 0xC2};
    b.fifo.resize(300, 0x6666);
    ASSERT_TRUE(b.board->fifo_notify(300, 512));
    EXPECT_TRUE(b.fifo.empty());
    EXPECT_EQ(b.board->dram()[0x1000], 0xA1);
    EXPECT_EQ(b.board->dram()[0x1001], 0xA2);
    EXPECT_EQ(b.board->dram()[0x2000], 0xC1);
    EXPECT_EQ(b.board->dram()[0x2001], 0xC2);
    EXPECT_EQ(b.board->dram()[0x2002], 0);
    EXPECT_EQ(b.board->transfer().state, 0u);
    EXPECT_EQ(b.board->input_latch(), 0x002A) << "dropped FIFO words never reach the mailbox";
}

struct FillCase {
    const char* name;
    uint32_t words_left;   // transfer length
    uint32_t second_fill;  // 0: no second notification, wait for the watchdog
    bool released;         // the second notification takes the words
};

class SmallFills : public ::testing::TestWithParam<FillCase> {};

// A data-phase fill below 256 words waits unless it is the rest of the
// transfer; the watchdog takes what waits once no word arrived for 16,000
// cycles.
TEST_P(SmallFills, WaitUntilReleased) {
    const FillCase& c = GetParam();
    Loader b;
    b.stage2_header(0, c.words_left - 1);
    b.fifo.assign(100, 5);
    ASSERT_TRUE(b.board->fifo_notify(100, 512));
    EXPECT_EQ(b.fifo.size(), 100u);
    EXPECT_EQ(b.board->transfer().fifo_entries, 100u);
    if (c.second_fill != 0) {
        b.fifo.resize(c.second_fill, 5);
        ASSERT_TRUE(b.board->fifo_notify(c.second_fill, 512));
        EXPECT_EQ(b.fifo.empty(), c.released);
        EXPECT_EQ(b.board->transfer().writes_left, c.words_left - (c.released ? c.second_fill : 0));
        return;
    }
    ASSERT_TRUE(b.run_cycles(15999));
    EXPECT_EQ(b.fifo.size(), 100u) << "the watchdog has not fired yet";
    ASSERT_TRUE(b.run_cycles(2));
    EXPECT_TRUE(b.fifo.empty());
    EXPECT_EQ(b.board->transfer().writes_left, c.words_left - 100);
    EXPECT_EQ(b.board->timer(Qsn2::hle_watchdog).argument, c.words_left - 100) << "re-armed with the words left";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SmallFills,
    ::testing::Values(FillCase{"fill_of_255_waits", 1000, 255, false}, FillCase{"fill_of_256", 1000, 256, true},
                      FillCase{"fill_of_the_rest", 200, 200, true}, FillCase{"watchdog", 1000, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DownloadThroughTheFifo, TheWatchdogNeedsTheFifoReader) {
    Loader b;
    b.stage2_header(0, 999);
    b.fifo.assign(100, 5);
    ASSERT_TRUE(b.board->fifo_notify(100, 512));
    b.board->set_fifo_callbacks(nullptr, nullptr);
    EXPECT_EQ(refusal<std::runtime_error>([&] { b.run_cycles(16001); }),
              "active QSN transfer requires IOASIC FIFO reader");
}

TEST(DownloadThroughTheFifo, ANotificationSettlesARunAheadFirst) {
    Loader b(place({{0, {ld(AY0, 3), alu(X_PLUS_Y, XAX0, YAY0), move(0, AX0, 0, AR), jump(1)}}}));
    b.stage2_header(0, 3);
    b.board->set_run_ahead(true);
    b.board->quiet_bus_ticks();
    ASSERT_GT(b.board->ahead(), 0u) << "the counting DSP runs ahead";
    b.fifo = {1, 2, 3, 4};
    ASSERT_TRUE(b.board->fifo_notify(4, 512));
    EXPECT_EQ(b.board->ahead(), 0u);
    EXPECT_EQ(b.board->dram()[3], 4);
}

TEST(DownloadRefusals, TextsAndBounds) {
    struct Case {
        const char* what;
        uint32_t start, stop;
        bool accepted;
    };
    for (const Case& c : {Case{"last DRAM word", 0x1FFFF0, 0x1FFFFF, true},
                          Case{"one past the DRAM", 0x1FFFF0, 0x200000, false},
                          Case{"far past the DRAM", 0, 0xFFFFFFFF, false},
                          Case{"stop before start", 0x10, 0x0F, false},
                          Case{"one word", 0x10, 0x10, true}}) {
        Loader b;
        ASSERT_TRUE(b.board->data_write(0x002A));
        b.write_all({0x55D1, (uint16_t)(c.start >> 16), (uint16_t)c.start, (uint16_t)(c.stop >> 16)});
        const std::string text = refusal<std::runtime_error>([&] { b.board->data_write((uint16_t)c.stop); });
        EXPECT_EQ(text, c.accepted ? "" : "invalid stage-2 QSN DRAM transfer bounds") << c.what;
        if (c.accepted) {
            EXPECT_EQ(b.board->transfer().writes_left, c.stop - c.start + 1) << c.what;
        }
    }
    for (auto [count, capacity] : {std::pair{513u, 512u}, std::pair{512u, 511u}, std::pair{0u, 1024u}}) {
        Loader b;
        EXPECT_EQ(refusal<std::invalid_argument>([&] { b.board->fifo_notify(count, capacity); }),
                  "IOASIC FIFO notification is outside its 512-word capacity")
            << count << " of " << capacity;
    }
    Loader full;
    EXPECT_TRUE(full.board->fifo_notify(512, 512));
}

// A reply due while the game has not read the previous word waits for the
// latch, 16 cycles at a time, and loses nothing.
TEST(DownloadReplies, WaitForAFullOutputLatch) {
    Loader b;
    b.dsp_write(0x480, 0x0800);
    b.dsp_write(0x401, 0xBEEF);
    ASSERT_TRUE(b.run_cycles(1));
    ASSERT_TRUE(b.output_is_full());
    b.write_all({0x001A, 0x0800, 0x0800, 0x0000, 0x0012, 0x0034});
    ASSERT_TRUE(b.run_cycles(200));
    EXPECT_GE(b.board->stats().dispatches[Qsn2::ack1], 10u) << "ack1 re-arms while the latch is full";
    EXPECT_NE(b.board->timer(Qsn2::ack1).due, Qsn2::kNotArmed);
    EXPECT_EQ(b.replies(), (std::vector<uint16_t>{0xBEEF, 0x0046, 0x000A}));

    // Stage 2: the reply and the control word wait together; the control
    // word keeps its low byte.
    b.dsp_write(0x402, 0x4455);
    b.stage2_header(0x100, 0x101);
    b.dsp_write(0x401, 0xCAFE);
    ASSERT_TRUE(b.run_cycles(1));
    b.write_all({0x0100, 0x0200});
    ASSERT_TRUE(b.run_cycles(200));
    uint16_t control;
    ASSERT_TRUE(b.board->data2_read(control));
    EXPECT_EQ(control, 0x4455) << "nothing changes while the latch is full";
    EXPECT_EQ(b.replies(), (std::vector<uint16_t>{0xCAFE, 0x0300}));
    ASSERT_TRUE(b.board->data2_read(control));
    EXPECT_EQ(control, 0x0355);
}

}  // namespace
}  // namespace qel
