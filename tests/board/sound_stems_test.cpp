// Stem controls of the sound board's boundary: roles kept for a later board,
// stem blocks through the stem callback, the stem state, and stopping.
#include <gtest/gtest.h>

#include <exception>
#include <vector>

#include "runtime/board/board.h"
#include "runtime/board/hardware.h"
#include "runtime/sound/qsn2.h"
#include "tests/sound/qsn2_fixture.h"

namespace qel {
namespace {

struct Received {
    uint64_t pcm_blocks = 0, stem_blocks = 0, frames = 0;
    uint32_t stem_count = 0;
    bool sizes_match = true;
};

void on_pcm(const int16_t*, uint64_t, uint32_t, uint32_t, void* user) { ++static_cast<Received*>(user)->pcm_blocks; }

void on_stems(const int16_t* primary, const int16_t* const* stems, uint32_t count, uint64_t frames, uint32_t num,
              uint32_t, void* user) {
    Received& r = *static_cast<Received*>(user);
    ++r.stem_blocks;
    r.frames += frames;
    r.stem_count = count;
    if (!primary || num != Qsn2::kDspHz) r.sizes_match = false;
    for (uint32_t i = 0; i < count; ++i)
        if (!stems[i]) r.sizes_match = false;
}

class SoundStemsTest : public ::testing::Test {
protected:
    // Verify mode runs the shadow boards inline, so every block is delivered
    // at its own board time; worker mode may hold blocks back for a while.
    SoundStemsTest() : saved_options(qsn_stem_options) {
        qsn_stem_options.verify = true;
        qel_hardware_reset();
        rom = qsn_test::synthetic_rom();
    }
    // The boundary throws when the board refuses entry; here, unlike in a
    // destructor, that is the test's failure with the board's text.
    void TearDown() override {
        try {
            qel_hardware_set_qsn_stems(nullptr, 0);
            qel_hardware_set_qsn_stem_callback(nullptr, nullptr);
            qel_hardware_set_qsn_pcm_callback(nullptr, nullptr);
        } catch (const std::exception& e) {
            ADD_FAILURE() << "the board refused the callbacks' removal: " << e.what();
        }
        if (board::the_board().qsn) qel_hardware_detach_qsn();
        qsn_stem_options = saved_options;
    }
    void run_ticks(uint64_t ticks) {
        for (uint64_t done = 0; done < ticks; done += 1000)
            ASSERT_TRUE(qel_hardware_advance_checked(1000)) << qel_hardware_last_error();
    }
    QsnStemOptions saved_options;
    std::vector<uint8_t> rom;
    // What the callbacks received; a member, as the teardown's advances may
    // still deliver blocks.
    Received got;
};

TEST_F(SoundStemsTest, StateWithoutABoardIsZero) {
    if (board::the_board().qsn) qel_hardware_detach_qsn();
    uint64_t blocks = 7, drops = 7, overflow = 7;
    double seconds = 7;
    EXPECT_EQ(qel_hardware_qsn_stem_state(&blocks, &drops, &seconds, &overflow), 0u);
    EXPECT_EQ(blocks, 0u);
    EXPECT_EQ(drops, 0u);
    EXPECT_EQ(seconds, 0.0);
    EXPECT_EQ(overflow, 0u);
    EXPECT_EQ(qel_hardware_qsn_stem_state(nullptr, nullptr, nullptr, nullptr), 0u);
}

TEST_F(SoundStemsTest, RolesSetBeforeTheAttachReachTheBoardAndStopAgain) {
    const uint8_t roles[] = {1, 2};
    qel_hardware_set_qsn_stems(roles, 2);
    ASSERT_TRUE(qel_hardware_attach_qsn_rom(rom.data(), rom.size())) << qel_hardware_last_error();
    qel_hardware_set_qsn_pcm_callback(&on_pcm, &got);
    qel_hardware_set_qsn_stem_callback(&on_stems, &got);
    run_ticks(2000000);
    EXPECT_EQ(qel_hardware_qsn_stem_state(nullptr, nullptr, nullptr, nullptr), 2u);
    uint64_t blocks = 0, drops = 9;
    EXPECT_EQ(qel_hardware_qsn_stem_state(&blocks, &drops, nullptr, nullptr), 2u);
    EXPECT_GT(got.stem_blocks, 0u);
    EXPECT_EQ(blocks, got.stem_blocks);
    EXPECT_EQ(drops, 0u);
    EXPECT_EQ(got.stem_count, 2u);
    EXPECT_TRUE(got.sizes_match);
    EXPECT_EQ(got.pcm_blocks, 0u);

    // No stem callback: the primary blocks go to the PCM callback.
    qel_hardware_set_qsn_stem_callback(nullptr, nullptr);
    run_ticks(500000);
    EXPECT_GT(got.pcm_blocks, 0u);

    // An empty list stops the stems at the next advance.
    qel_hardware_set_qsn_stems(nullptr, 0);
    const uint64_t before = got.pcm_blocks;
    run_ticks(500000);
    EXPECT_EQ(qel_hardware_qsn_stem_state(nullptr, &drops, nullptr, nullptr), 0u);
    EXPECT_EQ(drops, 0u);
    EXPECT_GT(got.pcm_blocks, before);
    EXPECT_FALSE(board::the_board().qsn->stems_active());
}

TEST_F(SoundStemsTest, WorkerModeDeliversStemBlocksThroughTheBoundary) {
    qsn_stem_options.verify = false;
    const uint8_t roles[] = {1, 2};
    qel_hardware_set_qsn_stems(roles, 2);
    ASSERT_TRUE(qel_hardware_attach_qsn_rom(rom.data(), rom.size())) << qel_hardware_last_error();
    qel_hardware_set_qsn_pcm_callback(&on_pcm, &got);
    qel_hardware_set_qsn_stem_callback(&on_stems, &got);
    // Past the blocks a worker may hold back, the run thread waits for it.
    run_ticks(4000000);
    EXPECT_GT(got.stem_blocks, 0u);
    EXPECT_EQ(got.stem_count, 2u);
    EXPECT_TRUE(got.sizes_match);
    uint64_t drops = 9;
    EXPECT_EQ(qel_hardware_qsn_stem_state(nullptr, &drops, nullptr, nullptr), 2u);
    EXPECT_EQ(drops, 0u);
}

}  // namespace
}  // namespace qel
