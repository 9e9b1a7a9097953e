// Machine checkpoints of a machine with a sound board: byte-exact round
// trips, the same audio after a load as without one, refusals that leave the
// machine as it was, and recovery of a failed sound board by a load.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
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

struct Pcm {
    std::vector<int16_t> samples;
    uint64_t blocks = 0;
};

void record(const int16_t* samples, uint64_t frames, uint32_t, uint32_t, void* user) {
    Pcm& p = *static_cast<Pcm*>(user);
    p.samples.insert(p.samples.end(), samples, samples + 2 * frames);
    ++p.blocks;
}

// The sound board's own section, as the board checkpoint embeds it.
std::vector<uint8_t> sound_section() {
    std::vector<uint8_t> out;
    StateArchive ar = StateArchive::saving(out);
    board::the_board().qsn->state(ar);
    return out;
}

// The section sits before the graphics presence flag and the four code
// characters that close the checkpoint.
size_t sound_section_at(const std::vector<uint8_t>& checkpoint) {
    return checkpoint.size() - 17 - sound_section().size();
}

class SoundCheckpoint : public ::testing::Test {
protected:
    void SetUp() override {
        // The sound section is found from the checkpoint's end, which holds
        // no graphics section without the graphics chip.
        test::reset_board_without_graphics();
        test::vary_machine(m, 2);
        const std::vector<uint8_t> rom = qsn_test::synthetic_rom();
        ASSERT_TRUE(qel_hardware_attach_qsn_rom(rom.data(), rom.size())) << qel_hardware_last_error();
        qel_hardware_set_qsn_pcm_callback(&record, &pcm);
        run(3000);
        ASSERT_GT(pcm.blocks, 0u);
        saved = m.save_network_state();
    }
    void TearDown() override {
        qel_hardware_set_qsn_pcm_callback(nullptr, nullptr);
        if (board::the_board().qsn) qel_hardware_detach_qsn();
    }
    // Advances the board in slices of 1,000 bus ticks, as CPU charges would.
    void run(unsigned slices) {
        for (unsigned i = 0; i < slices; ++i)
            ASSERT_TRUE(qel_hardware_advance_checked(1000)) << qel_hardware_last_error();
        ASSERT_TRUE(qel_hardware_advance_checked(0));
    }

    Machine m{4 << 20};
    Pcm pcm;
    std::vector<uint8_t> saved;
};

TEST_F(SoundCheckpoint, RoundTripIsByteExact) {
    const size_t at = sound_section_at(saved);
    const std::vector<uint8_t> section = sound_section();
    ASSERT_EQ(saved[at - 1], 1) << "the sound board's presence flag";
    EXPECT_TRUE(std::equal(section.begin(), section.end(), saved.begin() + (long)at));

    run(500);
    m.load_network_state(saved, false);
    EXPECT_EQ(m.save_network_state(), saved);
    m.load_network_state(saved, true);
    EXPECT_EQ(m.save_network_state(), saved);
}

TEST_F(SoundCheckpoint, AudioAfterALoadMatchesTheUninterruptedRun) {
    pcm = {};
    run(2000);
    const Pcm straight = pcm;
    const std::vector<uint8_t> end = m.save_network_state();
    ASSERT_GT(straight.blocks, 0u);

    m.load_network_state(saved, true);
    pcm = {};
    run(2000);
    EXPECT_EQ(pcm.blocks, straight.blocks);
    EXPECT_EQ(pcm.samples, straight.samples);
    EXPECT_EQ(m.save_network_state(), end);
}

TEST_F(SoundCheckpoint, DamagedSoundSectionLeavesTheMachineAsItWas) {
    const size_t at = sound_section_at(saved);
    run(300);
    const std::vector<uint8_t> before = m.save_network_state();
    const uint64_t cycles = board::the_board().qsn->cycles();
    struct Case {
        size_t offset;
        uint8_t value;
        const char* text;
    } cases[] = {
        {at + 2, 0x77, "checkpoint sound ROM mismatch"},
        {at + 8, 9, "invalid QSN checkpoint"},                       // download stage
        {at - 1, 0, "checkpoint device profile mismatch"},           // presence flag
        {saved.size() - 17 - 1128, 5, "invalid QSN checkpoint"},     // the core's chip type
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = saved;
        bytes[c.offset] = c.value;
        EXPECT_EQ(failure_of([&] { m.load_network_state(bytes, true); }), c.text) << c.offset;
        EXPECT_EQ(m.save_network_state(), before) << c.offset;
        EXPECT_EQ(board::the_board().qsn->cycles(), cycles);
    }
    const std::vector<uint8_t> cut(saved.begin(), saved.begin() + (long)(at + 5000));
    EXPECT_EQ(failure_of([&] { m.load_network_state(cut, true); }), "truncated checkpoint");
    EXPECT_EQ(m.save_network_state(), before);
}

TEST_F(SoundCheckpoint, MachinesWithAndWithoutASoundBoardDoNotMix) {
    const size_t section = sound_section().size();
    qel_hardware_detach_qsn();
    const std::vector<uint8_t> silent = m.save_network_state();
    EXPECT_EQ(silent.size(), saved.size() - section);
    EXPECT_EQ(failure_of([&] { m.load_network_state(saved, true); }), "checkpoint device profile mismatch");
    const std::vector<uint8_t> rom = qsn_test::synthetic_rom();
    ASSERT_TRUE(qel_hardware_attach_qsn_rom(rom.data(), rom.size()));
    EXPECT_EQ(failure_of([&] { m.load_network_state(silent, true); }), "checkpoint device profile mismatch");
    // The replacing board joins the checkpoint in place of the old one.
    m.load_network_state(saved, true);
    EXPECT_EQ(m.save_network_state(), saved);
}

TEST_F(SoundCheckpoint, LoadRecoversAFailedSoundBoard) {
    qel_hardware_set_qsn_pcm_callback(nullptr, nullptr);
    unsigned i = 0;
    while (i < 10000 && qel_hardware_advance_checked(1000)) ++i;
    ASSERT_LT(i, 10000u);
    EXPECT_STREQ(qel_hardware_last_error(), "QSN2: real QSN stereo PCM is ready but no host audio sink is bound");
    ASSERT_TRUE(board::the_board().qsn->failed());

    qel_hardware_set_qsn_pcm_callback(&record, &pcm);
    m.load_network_state(saved, true);
    EXPECT_FALSE(board::the_board().qsn->failed());
    EXPECT_STREQ(qel_hardware_last_error(), "");
    EXPECT_EQ(m.save_network_state(), saved);
    const uint64_t blocks = pcm.blocks;
    run(2000);
    EXPECT_GT(pcm.blocks, blocks) << "the board runs again";
}

}  // namespace
}  // namespace qel
