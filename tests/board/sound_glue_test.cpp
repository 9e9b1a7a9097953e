// The sound board on the board: ROM attachment, scheduling by bus time, PCM
// delivery to the host, failure texts and detachment.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <unistd.h>

#include "runtime/board/board.h"
#include "runtime/board/hardware.h"
#include "runtime/machine/machine.h"
#include "runtime/sound/qsn2.h"
#include "tests/sound/qsn2_fixture.h"

namespace qel {
namespace {

struct Pcm {
    uint64_t blocks = 0, frames = 0;
    uint32_t num = 0, den = 0;
};

void record(const int16_t*, uint64_t frames, uint32_t num, uint32_t den, void* user) {
    Pcm& p = *static_cast<Pcm*>(user);
    ++p.blocks;
    p.frames += frames;
    p.num = num;
    p.den = den;
}

class SoundGlueTest : public ::testing::Test {
protected:
    SoundGlueTest() {
        qel_hardware_reset();
        rom = qsn_test::synthetic_rom();
    }
    // Not a destructor: a refusal of the boundary (it throws) is then the
    // test's failure rather than the end of the process.
    void TearDown() override {
        qel_hardware_set_qsn_pcm_callback(nullptr, nullptr);
        if (board::the_board().qsn) qel_hardware_detach_qsn();
    }
    // Advances the board by `ticks` bus ticks in slices, as CPU charges would.
    void run_ticks(uint64_t ticks) {
        for (uint64_t done = 0; done < ticks; done += 1000) ASSERT_TRUE(qel_hardware_advance_checked(1000));
        ASSERT_TRUE(qel_hardware_advance_checked(0));
    }
    std::vector<uint8_t> rom;
    // What the PCM callback received; a member, as the teardown's catch-up
    // may still deliver blocks.
    Pcm pcm;
};

TEST_F(SoundGlueTest, PcmReachesTheHostAtTheBoardRate) {
    ASSERT_TRUE(qel_hardware_attach_qsn_rom(rom.data(), rom.size())) << qel_hardware_last_error();
    qel_hardware_set_qsn_pcm_callback(&record, &pcm);
    run_ticks(10000000);   // 100 ms of bus time
    EXPECT_GT(pcm.blocks, 0u);
    EXPECT_EQ(pcm.num, 16000000u);
    EXPECT_GT(pcm.den, 0u);
}

TEST_F(SoundGlueTest, PcmWithoutASinkStopsTheAdvance) {
    ASSERT_TRUE(qel_hardware_attach_qsn_rom(rom.data(), rom.size()));
    int i = 0;
    while (i < 10000 && qel_hardware_advance_checked(1000)) ++i;
    ASSERT_LT(i, 10000) << "no PCM block arrived";
    EXPECT_STREQ(qel_hardware_last_error(), "QSN2: real QSN stereo PCM is ready but no host audio sink is bound");
    const uint64_t stopped = board::the_board().qsn->cycles();
    EXPECT_FALSE(qel_hardware_advance_checked(1000)) << "the failed board stays stopped";
    EXPECT_STREQ(qel_hardware_last_error(), "QSN2: real QSN stereo PCM is ready but no host audio sink is bound");
    EXPECT_EQ(board::the_board().qsn->cycles(), stopped);
}

TEST_F(SoundGlueTest, ProgramCopyNeedsABoardAndRoom) {
    std::vector<uint32_t> words(16384);
    EXPECT_FALSE(qel_hardware_copy_qsn_program(words.data(), words.size()));
    EXPECT_STREQ(qel_hardware_last_error(), "DSP program diagnostics require an attached QSN board");
    ASSERT_TRUE(qel_hardware_attach_qsn_rom(rom.data(), rom.size()));
    EXPECT_FALSE(qel_hardware_copy_qsn_program(words.data(), 100));
    EXPECT_STREQ(qel_hardware_last_error(), "DSP program destination must contain exactly 16384 words");
    EXPECT_TRUE(qel_hardware_copy_qsn_program(words.data(), words.size()));
}

TEST_F(SoundGlueTest, InstructionTraceCallback) {
    ASSERT_TRUE(qel_hardware_attach_qsn_rom(rom.data(), rom.size()));
    qel_hardware_set_qsn_pcm_callback(&record, &pcm);
    static uint64_t traced;
    traced = 0;
    qel_hardware_set_qsn_instruction_callback([](uint32_t, uint32_t, void*) { ++traced; }, nullptr);
    run_ticks(100000);
    EXPECT_GT(traced, 0u);
    qel_hardware_set_qsn_instruction_callback(nullptr, nullptr);
    uint64_t before = traced;
    run_ticks(100000);
    EXPECT_EQ(traced, before);
}

// Regression: a new ROM attach dropped the replaced board's counters, so the
// exit report lost everything the first board had counted.
TEST_F(SoundGlueTest, ReplacedAndDetachedBoardsLeaveTheirCountersForTheExitReport) {
    ASSERT_TRUE(qel_hardware_attach_qsn_rom(rom.data(), rom.size()));
    qel_hardware_set_qsn_pcm_callback(&record, &pcm);
    run_ticks(2000000);
    const Qsn2::Stats first = board::the_board().qsn->stats();
    ASSERT_GT(first.scalar + first.prefix + first.polling_fold + first.self_jump_fold, 0u);

    // A refused attach changes neither the board nor the kept counters.
    const QsnKeptStats kept_before = qsn_kept_stats;
    const Qsn2* current = board::the_board().qsn.get();
    EXPECT_THROW(qel_hardware_attach_qsn_rom(rom.data(), 100), std::invalid_argument);
    EXPECT_EQ(board::the_board().qsn.get(), current);
    EXPECT_EQ(qsn_kept_stats.valid, kept_before.valid);
    EXPECT_EQ(std::memcmp(&qsn_kept_stats.stats, &kept_before.stats, sizeof(Qsn2::Stats)), 0);

    ASSERT_TRUE(qel_hardware_attach_qsn_rom(rom.data(), rom.size()));
    ASSERT_TRUE(qsn_kept_stats.valid);
    EXPECT_EQ(std::memcmp(&qsn_kept_stats.stats, &first, sizeof first), 0) << "the replaced board's counters";
    EXPECT_EQ(board::the_board().qsn->stats().scalar + board::the_board().qsn->stats().prefix, 0u)
        << "the new board counts from zero";

    run_ticks(1000000);
    const Qsn2::Stats second = board::the_board().qsn->stats();
    ASSERT_NE(std::memcmp(&second, &first, sizeof first), 0);
    qel_hardware_detach_qsn();
    ASSERT_EQ(board::the_board().qsn, nullptr);
    ASSERT_TRUE(qsn_kept_stats.valid);
    EXPECT_EQ(std::memcmp(&qsn_kept_stats.stats, &second, sizeof second), 0) << "the detached board's counters";
}

TEST(MachineSoundRom, AttachRules) {
    qel_hardware_reset();
    Machine m(8 << 20);
    namespace fs = std::filesystem;
    auto dir = fs::temp_directory_path() / ("qel_qsn_rom_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    auto rom_path = (dir / "sound.rom").string();
    std::vector<uint8_t> rom = qsn_test::synthetic_rom();
    {
        std::FILE* f = std::fopen(rom_path.c_str(), "wb");
        std::fwrite(rom.data(), 1, rom.size(), f);
        std::fclose(f);
    }
    try {
        m.attach_qsn_rom(rom_path);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "attach QSN ROM after board/disk setup and before execution");
    }
    m.disk_attached = true;   // stands for an attached disk
    auto short_path = (dir / "short.rom").string();
    {
        std::FILE* f = std::fopen(short_path.c_str(), "wb");
        std::fwrite(rom.data(), 1, 100, f);
        std::fclose(f);
    }
    auto failure = [&](const std::string& path) -> std::string {
        try {
            m.attach_qsn_rom(path);
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "";
    };
    // The ROM file goes through the machine's state-file reader.
    EXPECT_EQ(failure(short_path), "QSN ROM " + short_path + ": state image must be exactly 32768 bytes");
    auto long_path = (dir / "long.rom").string();
    {
        std::vector<uint8_t> longer = rom;
        longer.push_back(0);
        std::FILE* f = std::fopen(long_path.c_str(), "wb");
        std::fwrite(longer.data(), 1, longer.size(), f);
        std::fclose(f);
    }
    EXPECT_EQ(failure(long_path), "QSN ROM " + long_path + ": state image must be exactly 32768 bytes");
    EXPECT_EQ(failure(dir.string()), "QSN ROM " + dir.string() + ": state input must be a regular file");
    EXPECT_EQ(failure((dir / "missing.rom").string()),
              "QSN ROM " + (dir / "missing.rom").string() + ": state input must be a regular file");
    EXPECT_FALSE(m.qsn_attached);
    m.attach_qsn_rom(rom_path);
    EXPECT_TRUE(m.qsn_attached);
    EXPECT_NE(board::the_board().qsn, nullptr);
    EXPECT_THROW(m.output_guard.validate_output(rom_path, "trace"), std::runtime_error);
    m.disk_attached = false;
    fs::remove_all(dir);
}

TEST(MachineSoundRom, AttachFromBytes) {
    qel_hardware_reset();
    Machine m(4 << 20);
    const std::vector<uint8_t> rom = qsn_test::synthetic_rom();
    auto failure = [&](const std::vector<uint8_t>& bytes) -> std::string {
        try {
            attach_qsn_rom_bytes(m, bytes, "demo rom");
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "";
    };
    EXPECT_EQ(failure(rom), "attach QSN ROM after board/disk setup and before execution");
    m.disk_attached = true;   // stands for an attached disk
    EXPECT_EQ(failure(std::vector<uint8_t>(rom.begin(), rom.begin() + 100)),
              "QSN ROM must be exactly 32768 bytes: demo rom");
    std::vector<uint8_t> long_page = rom;
    long_page[3] = 64;
    EXPECT_EQ(failure(long_page), "QSN ROM rejected: ADSP boot page exceeds source or internal program RAM");
    EXPECT_FALSE(m.qsn_attached);
    EXPECT_EQ(failure(rom), "");
    EXPECT_TRUE(m.qsn_attached);
    ASSERT_NE(board::the_board().qsn, nullptr);
    m.disk_attached = false;
}

}  // namespace
}  // namespace qel

namespace qel {
namespace {

TEST_F(SoundGlueTest, Cs6FifoWritesReachTheSoundFifo) {
    ASSERT_TRUE(qel_hardware_attach_qsn_rom(rom.data(), rom.size()));
    ASSERT_TRUE(qel_hardware_write(0x1FA00030, 4, 0x1C00000F));   // CS6: 2 MiB at 0x1C000000
    board::Board& b = board::the_board();
    uint32_t before = b.ioasic.fifo_count();
    ASSERT_TRUE(qel_hardware_write(0x1C001000, 4, 0xABCD1234)) << qel_hardware_last_error();
    ASSERT_TRUE(qel_hardware_write(0x1C001002, 2, 0x5678)) << qel_hardware_last_error();
    EXPECT_EQ(b.ioasic.fifo_count(), before + 2);
    std::vector<uint16_t> words;
    bool full;
    uint32_t stamp;
    b.ioasic.export_fifo(words, full, stamp);
    ASSERT_GE(words.size(), 2u);
    EXPECT_EQ(words[words.size() - 2], 0x1234) << "the low 16 bits of a 4-byte write";
    EXPECT_EQ(words.back(), 0x0000) << "a 2-byte write at 0x1002 shifts its word out of the low half";
}

}  // namespace
}  // namespace qel

namespace qel {
namespace {

// A DSP program the run-ahead cannot prove quiet word by word must still let
// the rest of the board run in long windows: with a blank ROM the DSP runs
// off its boot page into program memory that reads as all ones, and each of
// those words once ended the run-ahead and cost a full synchronisation of
// every device; a boot loader spinning on the mailbox status cost one per
// pass. Charged in small slices, as the CPU's retired cycles are, the board
// now synchronises fully less than once per thousand DSP words, also once
// the boot loader has been started and mixes.
TEST_F(SoundGlueTest, NoProgramCostsAFullSynchronisationPerDspWord) {
    std::vector<uint8_t> erased(32768, 0xFF);
    erased[3] = 0;   // one boot block of all-ones words, the rest as a blank ROM leaves it
    struct Case {
        const char* name;
        std::vector<uint8_t> rom;
        bool start;   // the host sends the word that starts the program first
    };
    const std::vector<uint8_t> loader = qsn_test::synthetic_rom(qsn_test::boot_loader_program());
    for (const Case& c : {Case{"blank", std::vector<uint8_t>(32768, 0), false}, Case{"erased", erased, false},
                          Case{"boot loader waiting", loader, false}, Case{"boot loader mixing", loader, true}}) {
        SCOPED_TRACE(c.name);
        qel_hardware_reset();
        ASSERT_TRUE(qel_hardware_attach_qsn_rom(c.rom.data(), c.rom.size())) << qel_hardware_last_error();
        qel_hardware_set_qsn_pcm_callback(&record, &pcm);
        ASSERT_TRUE(qel_hardware_advance_checked(0));
        Qsn2& q = *board::the_board().qsn;
        if (c.start) {
            run_ticks(100000);
            ASSERT_TRUE(q.data_write(0x002A));
        }
        Scheduler& s = board_scheduler();
        // A full synchronisation: a catch-up of every device, or a charge
        // past the quiet window that advances every device by itself.
        auto full = [&s] { return s.stats.sync_full + s.stats.events; };
        const uint64_t syncs = full(), cycles = q.cycles(), blocks = pcm.blocks;
        for (uint64_t done = 0; done < 20000000; done += 8) ASSERT_TRUE(qel_hardware_advance_checked(8));
        ASSERT_TRUE(qel_hardware_advance_checked(0));
        const uint64_t words = q.cycles() - cycles;
        EXPECT_EQ(words, 20000000u * 4 / 25) << "board time follows the charges";
        EXPECT_LT((full() - syncs) * 1000, words)
            << (full() - syncs) << " full synchronisations over " << words << " DSP words; " << q.stats().unsafe
            << " run-ahead stops at an unsafe word";
        EXPECT_EQ(pcm.blocks > blocks, c.start) << "only the started loader sends sound";
        qel_hardware_set_qsn_pcm_callback(nullptr, nullptr);
        qel_hardware_detach_qsn();
    }
}

}  // namespace
}  // namespace qel
