// Play saves on a machine with a disk: the pacing of the periodic writes, the
// CMOS baseline that keeps an unchanged CMOS from being rewritten, writes
// that land whole or not at all with a clear error, the final write at
// shutdown (held by a party, a failing file not costing the other, a failing
// report not costing either) and the hero capture.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/app/saves/saves.h"
#include "runtime/board/board.h"
#include "runtime/board/hardware.h"
#include "runtime/board/ide/ide_controller.h"
#include "runtime/disk/disk_identity.h"
#include "runtime/machine/machine.h"
#include "runtime/machine/state_files.h"
#include "runtime/platform/files/durable_file.h"
#include "tests/board/support/temp_dir.h"
#include "tests/support/checkpoint_fixture.h"
#include "tests/support/error_text.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using test::error_of;

// Times handed to periodic_at are in nanoseconds, so 2 * kSecond is 2,000,000,000.
constexpr std::int64_t kSecond = 1'000'000'000;

// A file that is missing or cannot be opened reads as an empty vector, with no error. A comparison
// with a full CMOS image therefore still fails when the file was not written.
std::vector<std::uint8_t> read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Reads the CMOS the board holds now, so an expectation that uses it compares a file with the live
// state. The check is EXPECT because ASSERT cannot be used in a function that returns a value; on
// failure the bytes are still returned and the test goes on.
std::vector<std::uint8_t> board_cmos() {
    std::vector<std::uint8_t> bytes(kPlaySaveCmosBytes);
    EXPECT_TRUE(qel_hardware_copy_nvram(bytes.data(), bytes.size())) << qel_hardware_last_error();
    return bytes;
}

// Gives each CMOS byte the same value, so two different fills always count as a change. The ASSERT
// leaves only this helper; the calling test carries on after a failure.
void load_cmos(std::uint8_t fill) {
    const std::vector<std::uint8_t> image(kPlaySaveCmosBytes, fill);
    ASSERT_TRUE(qel_hardware_load_nvram(image.data(), image.size())) << qel_hardware_last_error();
}

// Changes one sector through the attached disk, so SetUp must have run. The 512ull makes the
// product 64-bit, which keeps high sector numbers from wrapping; sector 4 starts at byte 2048.
void write_sector(std::uint32_t sector, std::uint8_t fill) {
    std::vector<std::uint8_t> bytes(512, fill);
    board::the_board().ide_device->write_bytes(512ull * sector, bytes.data(), bytes.size());
}

// Stands in for the rename that puts a finished file in place. It fails as the real call does,
// with -1 and errno set, and the error text is later checked for the wording of EIO.
int failing_rename(const char*, const char*) {
    errno = EIO;
    return -1;
}

class PlaySavesOnMachine : public ::testing::Test {
protected:
    // The order matters: the cache folder is redirected before the CRC is stored, and the baseline
    // is taken after the board reset and the disk attach, so it equals the CMOS each test starts
    // with.
    void SetUp() override {
        // The overlay file carries the disk's CRC-64; the sparse fixture
        // disk is all zeros, whose CRC-64/ECMA-182 is 0. Kept in a private
        // cache so the test does not read 3 GiB of holes.
        ::setenv("XDG_CACHE_HOME", cache.path().c_str(), 1);
        const auto key = disk_identity::cache_key(disk.path(), fs::file_size(disk.path()));
        ASSERT_TRUE(key.has_value());
        disk_identity::write_cached(disk_identity::kCrcCacheFile, *key, 0);
        qel_hardware_reset();
        machine.attach_disk(disk.path());
        // This flag and the file hooks are global, so a value left by one test would reach the
        // next. The flag is cleared here and again in TearDown.
        g_online_saves_held = false;
        saves.turn_on(cmos.string(), overlay.string());
        saves.set_last_cmos(board_cmos());
    }
    void TearDown() override {
        reset_durable_file_hooks();
        g_online_saves_held = false;
    }
    // Lists what lies beside the two save files. A temporary file left by a finished or failed
    // write would show up here.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir.path())) {
            const std::string name = entry.path().filename().string();
            if (name != "timekeeper.bin" && name != "disk.qelovl") names.push_back(name);
        }
        return names;
    }
    // Members are built in this order and destroyed in reverse: the disk file outlives the machine
    // attached to it, and dir exists before the two paths made from it.
    test::SparseDisk disk;
    test::TempDir cache;
    test::TempDir dir;
    Machine machine{4 << 20};
    fs::path cmos = dir.path() / "timekeeper.bin";
    fs::path overlay = dir.path() / "disk.qelovl";
    // The times in the tests count from this 0, so the first overlay is due at 2 s and the first
    // full save at 30 s.
    PlaySaves saves{0};
};

TEST_F(PlaySavesOnMachine, PacingAndTheCmosBaseline) {
    saves.periodic_at(machine, false, kSecond);
    EXPECT_FALSE(fs::exists(overlay)) << "nothing is due before 2 s";
    saves.periodic_at(machine, false, 2 * kSecond);
    EXPECT_TRUE(fs::exists(overlay)) << "the overlay every 2 s";
    EXPECT_FALSE(fs::exists(cmos));

    saves.periodic_at(machine, false, 30 * kSecond);
    EXPECT_FALSE(fs::exists(cmos)) << "the CMOS as the machine started is not rewritten";
    // Only CMOS writes are counted: the overlay was written at 2 s and the count is still 0.
    EXPECT_EQ(saves.write_count(), 0u);

    load_cmos(0x5A);
    // Only 15 s have passed since the full save at 30 s. That one counts for the pacing although
    // it found the CMOS unchanged and wrote nothing.
    saves.periodic_at(machine, false, 45 * kSecond);
    EXPECT_FALSE(fs::exists(cmos)) << "the next full save is 30 s after the last";
    saves.periodic_at(machine, false, 60 * kSecond);
    ASSERT_TRUE(fs::exists(cmos));
    EXPECT_EQ(read_bytes(cmos), board_cmos());
    EXPECT_EQ(saves.write_count(), 1u);
    EXPECT_EQ(machine.cmos_record_path, cmos.string());
    EXPECT_EQ(machine.cmos_record_bytes, board_cmos());

    // Forcing skips the pacing but not the comparison. The write at 60 s made the 0x5A image the
    // new baseline, so there is nothing to write until the CMOS becomes 0x33.
    saves.periodic(machine, true);
    EXPECT_EQ(saves.write_count(), 1u) << "forced, but unchanged";
    load_cmos(0x33);
    saves.periodic(machine, true);
    EXPECT_EQ(saves.write_count(), 2u);
    EXPECT_EQ(read_bytes(cmos), board_cmos());
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(PlaySavesOnMachine, EmptyBaselineWritesAtTheNextFullSave) {
    // An empty baseline matches no CMOS image, so even the CMOS the machine started with is
    // written.
    saves.set_last_cmos({});
    saves.periodic(machine, true);
    EXPECT_EQ(saves.write_count(), 1u);
    EXPECT_EQ(read_bytes(cmos), board_cmos());
}

TEST_F(PlaySavesOnMachine, OffWritesNothing) {
    // turn_on was never called on this object, so it has no files to write and even a forced call
    // leaves the folder empty.
    PlaySaves off{0};
    off.periodic(machine, true);
    EXPECT_FALSE(off.on());
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST_F(PlaySavesOnMachine, FailedMoveKeepsTheOldFilesAndSaysWhy) {
    load_cmos(0x11);
    write_sector(4, 0xEE);
    // This save succeeds and leaves known files on disk, which the failing save below must not
    // alter.
    saves.periodic(machine, true);
    const std::vector<std::uint8_t> old_cmos = read_bytes(cmos);
    const std::vector<std::uint8_t> old_overlay = read_bytes(overlay);

    load_cmos(0x22);
    write_sector(5, 0xDD);
    durable_file_hooks().rename_file = failing_rename;
    const std::string text = error_of([&] { saves.periodic(machine, true); });
    // rfind with position 0 tests for a prefix. Both failures arrive in one error, the CMOS first
    // and the overlay after "; ".
    EXPECT_EQ(text.rfind("Play saves: cannot save the CMOS image: cannot replace " + cmos.string(), 0), 0u) << text;
    EXPECT_NE(text.find(std::strerror(EIO)), std::string::npos) << text;
    EXPECT_NE(text.find("; Play saves: cannot save the disk overlay " + overlay.string()), std::string::npos)
        << "the overlay was tried as well: " << text;
    EXPECT_EQ(read_bytes(cmos), old_cmos);
    EXPECT_EQ(read_bytes(overlay), old_overlay);
    EXPECT_EQ(saves.write_count(), 1u);
    // front() is evaluated only when the check fails, so it is not called on an empty list.
    EXPECT_TRUE(leftovers().empty()) << leftovers().front();

    reset_durable_file_hooks();
    // The failed write did not move the baseline on: it is still the 0x11 image, so 0x22 counts as
    // changed and is written now.
    saves.periodic(machine, true);
    EXPECT_EQ(saves.write_count(), 2u) << "the failed write is retried";
    EXPECT_EQ(read_bytes(cmos), board_cmos());
}

TEST_F(PlaySavesOnMachine, RefusedOverlayNamesTheFile) {
    write_bytes(overlay, std::vector<std::uint8_t>(100, 'x'));
    // At 2 s only the overlay is due, so the error holds no CMOS part and can be compared whole.
    const std::string text = error_of([&] { saves.periodic_at(machine, false, 2 * kSecond); });
    EXPECT_EQ(text, "Play saves: cannot save the disk overlay " + overlay.string() +
                        ": refusing to replace an unrelated or incompatible IDE save file");
    EXPECT_EQ(read_bytes(overlay), std::vector<std::uint8_t>(100, 'x'));
}

TEST_F(PlaySavesOnMachine, FinalWriteAfterPeriodicOnes) {
    load_cmos(0x44);
    saves.periodic(machine, true);
    // Changed after the periodic save, so the file holds 0x44 until the final write replaces it
    // with 0x45.
    load_cmos(0x45);
    write_sector(7, 0xAB);
    std::ostringstream out;
    write_final_play_saves(machine, saves, overlay.string(), cmos.string(), out);
    EXPECT_EQ(out.str(), "Play saves: 1 periodic writes during the session; writing final state\n"
                         "Saved completed disk-sector writes to overlay: " + overlay.string() + "\n"
                         "Saved CMOS image: " + cmos.string() + "\n");
    EXPECT_EQ(read_bytes(cmos), board_cmos());
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(PlaySavesOnMachine, PartyHeldKeepsTheFilesAsTheyWere) {
    load_cmos(0x44);
    saves.periodic(machine, true);
    const std::vector<std::uint8_t> before = read_bytes(cmos);
    load_cmos(0x99);
    // With the flag set the final write still reports the periodic count, but the file keeps 0x44
    // while the board holds 0x99.
    g_online_saves_held = true;
    std::ostringstream out;
    write_final_play_saves(machine, saves, overlay.string(), cmos.string(), out);
    EXPECT_EQ(out.str(), "Play saves: 1 periodic writes during the session; writing final state\n"
                         "Play saves: a party ran last; this PC's save files are kept as they were\n");
    EXPECT_EQ(read_bytes(cmos), before);
}

TEST_F(PlaySavesOnMachine, FailingOverlayDoesNotCostTheCmos) {
    write_bytes(overlay, std::vector<std::uint8_t>(100, 'x'));
    load_cmos(0x66);
    std::ostringstream out;
    // The overlay error is thrown only after the CMOS has been tried, so the file and its "Saved
    // CMOS image" line are there although the call failed. This text lacks the "Play saves: "
    // prefix the periodic errors carry.
    const std::string text =
        error_of([&] { write_final_play_saves(machine, saves, overlay.string(), cmos.string(), out); });
    EXPECT_EQ(text.rfind("cannot save the disk overlay " + overlay.string() + ": ", 0), 0u) << text;
    EXPECT_EQ(read_bytes(cmos), board_cmos());
    EXPECT_NE(out.str().find("Saved CMOS image: " + cmos.string()), std::string::npos);
    EXPECT_EQ(out.str().find("Saved completed disk-sector writes"), std::string::npos);
}

TEST_F(PlaySavesOnMachine, FinalWriteWaitsForTheGameToStop) {
    // The check comes before any output or write: out stays empty and no CMOS file appears.
    machine.executing = true;
    std::ostringstream out;
    EXPECT_EQ(error_of([&] { write_final_play_saves(machine, saves, overlay.string(), cmos.string(), out); }),
              "the final play saves need the game to be stopped");
    machine.executing = false;
    EXPECT_FALSE(fs::exists(cmos));
    EXPECT_EQ(out.str(), "");
}

class ReportingHeroFiles : public HeroFiles {
public:
    void heroes_open(const std::string&) override {}
    void profile_open(const fs::path&) override {}
    void profile_wipe() override {}
    // Returns the same two reports whatever the mask: index 0 not pending, and index 2 pending.
    std::vector<HeroBlockReport> poll(Machine&, unsigned mask) override {
        polled_mask = mask;
        return {{0, "ARIN", std::vector<std::uint8_t>(512, 1), false},
                {2, "BEX", std::vector<std::uint8_t>(512, 2), true}};
    }
    void note_block(const std::string& name, const std::vector<std::uint8_t>& block, bool pending) override {
        // Keeps the name, the pending flag and the first block byte in one string, such as "BEX
        // pending 2". The at() throws if a block is empty.
        noted.push_back(name + (pending ? " pending " : " ") + std::to_string(block.at(0)));
    }
    unsigned polled_mask = 0;
    std::vector<std::string> noted;
};

TEST(ProfileCapture, KeepsEachChangedHeroAndSaysSo) {
    ReportingHeroFiles files;
    install_hero_files(&files);
    Machine machine(4 << 20);
    std::ostringstream out;
    profile_capture(machine, 4, out);
    // The installed pointer refers to a local object, so it is taken out before that object goes
    // out of scope.
    install_hero_files(nullptr);
    EXPECT_EQ(files.polled_mask, 4u);
    const std::vector<std::string> noted = {"ARIN 1", "BEX pending 2"};
    EXPECT_EQ(files.noted, noted);
    // The player number is the reported index plus one, so index 2 prints as player 3. The pending
    // flag selects the longer message.
    EXPECT_EQ(out.str(), "Save: ARIN (player 1) progress kept\n"
                         "Save: BEX (player 3) progress kept for this PC's save, written into the game when the hero "
                         "next plays here\n");
}

}  // namespace
}  // namespace qel
