// Tests of the game-file import on small fixtures made at test time: raw
// images used in place or copied, CHDs, every rejection, cancellation, and
// what a failed import leaves in the data folder.
#include "runtime/import/importer/game_import.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "runtime/disk/disk_identity.h"
#include "runtime/import/importer/rom_set_check.h"
#include "tests/import/import_fixture.h"
#include "tests/support/error_text.h"
#include "tests/support/hostile_files.h"
#include "tests/support/scoped_env.h"
#if QEL_HAVE_CHD_WRITER
#include "tests/import/chd/chd_writer.h"
#endif

namespace {

namespace fs = std::filesystem;
using namespace qel::import_test;
using qel::import::GameData;
using qel::import::Progress;
using qel::import::Stage;

// Each test starts with valid fixtures and options, then changes a member (folder_, zip_, facts_,
// options_) to set up its case, and calls run() or error(). The message comes back from error(),
// while progress_ and the data folder stay behind to be inspected.
class Import : public testing::Test {
public:
    void SetUp() override {
        // Only a path at this point: the import has to create the folder itself. Tests that need
        // something in it beforehand make it themselves.
        folder_ = dir_.path() / "data";
        // The space in the name is carried through the manifest too: RawImageInPlace loads the
        // same path back.
        disk_ = dir_.path() / "in" / "my disk.img";
        zip_ = dir_.path() / "in" / "tolvank.zip";
        fs::create_directories(disk_.parent_path());
        // The program comes before the disk because it is written into it. Tests later compare the
        // extracted executable with program_.
        program_ = fixture_program(facts_);
        write_fixture_disk(disk_.string(), facts_, program_);
        write_fixture_rom_set(zip_.string());
        // The options hold a pointer to the member, so a later change or whole assignment to
        // facts_ reaches the next import without setting the options again.
        options_.facts = &facts_;
        // Reports 1 TiB free, so the outcome does not hang on the machine running the tests. Some
        // tests replace this callback to act at the moment the import asks for space.
        options_.available_space = [](const fs::path&) { return std::optional<std::uint64_t>(1ull << 40); };
    }

    // Makes a new Progress for each run, so no stage or cancel flag carries over. It also means a
    // test that sets cancel beforehand cannot use run() and calls the import directly.
    GameData run(const fs::path& disk) {
        progress_ = std::make_unique<Progress>();
        return qel::import::import_game_data(folder_, zip_, disk, *progress_, options_);
    }

    // The imported data is dropped; only the text of the exception is returned. progress_ outlives
    // the throw, so the stage at which the import stopped can still be read.
    std::string error(const fs::path& disk) {
        return qel::test::error_of<std::runtime_error>([&] { run(disk); });
    }

    // The names in the data folder.
    std::vector<std::string> listing() const {
        std::vector<std::string> names;
        std::error_code ec;
        // With the error_code overload a missing folder gives an empty list instead of an
        // exception, so an empty listing alone does not prove that the folder exists. The order of
        // directory entries is unspecified, hence the sort.
        for (const auto& e : fs::directory_iterator(folder_, ec)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // The closing text of many messages, taken from the importer itself so that the expected
    // strings need not repeat it.
    std::string where() const { return qel::import::where(); }

    ScratchDir dir_;
    qel::ReleaseFacts facts_ = small_release_facts();
    qel::import::Options options_;
    std::unique_ptr<Progress> progress_;
    fs::path folder_, disk_, zip_;
    Bytes program_;
};

TEST_F(Import, RawImageInPlace) {
    const GameData d = run(disk_);
    EXPECT_EQ(d.folder, folder_);
    EXPECT_EQ(d.manifest, folder_ / "game_data.ini");
    // The manifest points at the user's own file; the exact listing further down shows that no
    // image was put into the folder.
    EXPECT_EQ(d.disk_image, disk_);
    EXPECT_EQ(d.disk_source, "raw");
    EXPECT_EQ(d.rom_zip, folder_ / "tolvank.zip");
    EXPECT_EQ(d.executable, folder_ / "vmunix.elf");
    EXPECT_EQ(d.source_disk, disk_.string());
    EXPECT_EQ(d.source_roms, zip_.string());
    EXPECT_EQ(d.imported_at.size(), 19u);
    EXPECT_EQ(read_bytes(d.executable.string()), program_);
    EXPECT_EQ(read_bytes(d.rom_zip.string()), read_bytes(zip_.string()));

    // Digests this build does not pin are recorded as computed.
    EXPECT_EQ(d.digests.disk_raw_sha1, sha1_of(read_bytes(disk_.string())));
    EXPECT_EQ(d.digests.executable_sha256, qel::sha256_hex(program_.data(), program_.size()));
    const Bytes sound = fixture_sound_rom();
    EXPECT_EQ(d.digests.sound_rom_sha256, qel::sha256_hex(sound.data(), sound.size()));
    EXPECT_EQ(d.digests.disk_chd_sha1, "");

    EXPECT_EQ(progress_->stage.load(), Stage::done);
    EXPECT_TRUE(progress_->finished.load());
    EXPECT_EQ(progress_->item, "Imported");
    // The list is exact, so a working file or lock file left behind fails here as well.
    EXPECT_EQ(listing(), (std::vector<std::string>{"game_data.ini", "tolvank.zip", "vmunix.elf"}));

    GameData loaded;
    std::string why;
    // An assertion, because the comparisons below mean nothing if the manifest could not be read
    // back.
    ASSERT_TRUE(qel::import::load(folder_, loaded, &why, facts_)) << why;
    EXPECT_EQ(loaded.disk_image, disk_);
    EXPECT_EQ(loaded.digests.disk_raw_sha1, d.digests.disk_raw_sha1);
    EXPECT_EQ(loaded.digests.sound_rom_sha256, d.digests.sound_rom_sha256);
}

TEST_F(Import, RawImageCopiedIntoTheFolder) {
    options_.copy_raw_disk = true;
    const GameData d = run(disk_);
    EXPECT_EQ(d.disk_source, "raw_copy");
    EXPECT_EQ(d.disk_image, folder_ / "tolvank.img");
    EXPECT_EQ(read_bytes(d.disk_image.string()), read_bytes(disk_.string()));
    EXPECT_EQ(listing(), (std::vector<std::string>{"game_data.ini", "tolvank.img", "tolvank.zip", "vmunix.elf"}));
    GameData loaded;
    EXPECT_TRUE(qel::import::load(folder_, loaded, nullptr, facts_));

    // Importing the folder's own image and ROM set again copies neither onto
    // itself.
    zip_ = folder_ / "tolvank.zip";
    // Taken before the second run, since source and target are now the same file: opening it for
    // writing would empty it before it was read.
    const Bytes zip_before = read_bytes(zip_.string());
    const GameData again = run(folder_ / "tolvank.img");
    // copy_raw_disk is still on, yet the source is reported as raw: an image that already sits at
    // the target is used in place.
    EXPECT_EQ(again.disk_source, "raw");
    EXPECT_EQ(again.disk_image, folder_ / "tolvank.img");
    EXPECT_EQ(read_bytes(zip_.string()), zip_before);
    EXPECT_EQ(read_bytes(again.disk_image.string()), read_bytes(disk_.string()));
}

// Regression: the import read the whole disk for its SHA-1 but kept no CRC-64,
// so the first play save of every run read the whole disk again on the run
// thread for the overlay's tie to its disk. The import keeps it per user for
// the image the runs open, in place or copied.
TEST_F(Import, TheDiskCrcIsKeptForTheImageTheRunsOpen) {
    // The cache goes to a scratch folder, so the test neither finds nor changes entries of the
    // user running it. It is declared before the variable that names it and so outlives that
    // setting.
    const ScratchDir cache;
    const qel::test::ScopedEnv cache_home{"XDG_CACHE_HOME", cache.path().c_str()};
    const qel::test::ScopedEnv cache_on{"QEL_NO_DISK_IDENTITY_CACHE", nullptr};
    // SetUp wrote the disk at the small fixture size. The size is raised first and the disk
    // written again to match, as the import refuses a raw image whose length differs from
    // raw_disk_size.
    facts_.raw_disk_size = qel::disk_identity::kCacheMinimumBytes;
    write_fixture_disk(disk_.string(), facts_, program_);
    // Works out the CRC from the file itself, independently of the cache, so that a wrong cached
    // value cannot confirm itself.
    const auto crc_of = [](const fs::path& image) {
        const int fd = ::open(image.c_str(), O_RDONLY);
        std::uint64_t crc = 0;
        EXPECT_TRUE(qel::disk_identity::compute_full(fd, std::uint64_t(fs::file_size(image)), crc));
        ::close(fd);
        return crc;
    };
    // Both rounds use the same data folder, but the image to be opened differs: first the user's
    // file, then tolvank.img in the folder. The key is made from that path, so the second round
    // needs an entry of its own.
    for (const bool copy : {false, true}) {
        options_.copy_raw_disk = copy;
        const GameData d = run(disk_);
        const auto key = qel::disk_identity::cache_key(fs::absolute(d.disk_image).string(), facts_.raw_disk_size);
        ASSERT_TRUE(key.has_value());
        EXPECT_EQ(qel::disk_identity::read_cached(qel::disk_identity::kCrcCacheFile, *key), crc_of(d.disk_image))
            << (copy ? "copied" : "in place");
    }
}

// Whether two files hold the same bytes, read in blocks.
bool same_contents(const fs::path& a, const fs::path& b) {
    // A file that cannot be opened skips the loop without reaching end of file, so the result is
    // false, even when neither can be opened.
    std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
    std::vector<char> p(1 << 20), q(1 << 20);
    while (x && y) {
        x.read(p.data(), std::streamsize(p.size()));
        y.read(q.data(), std::streamsize(q.size()));
        // Comparing the counts catches files of different length. For 1 MiB against 1 MiB and one
        // byte, the first blocks agree and the second reads return 0 and 1.
        if (x.gcount() != y.gcount() || !std::equal(p.begin(), p.begin() + x.gcount(), q.begin())) return false;
    }
    // A short or empty last read sets end of file on both streams. A read error ends the loop too,
    // but without that flag, and must not count as equal.
    return x.eof() && y.eof();
}

// A ROM set far larger than the members it holds (a long other member, here
// a hole in the file) is kept whole in the folder, streamed: read once, in
// little memory. One that cannot be read once checked leaves the folder's
// copy and manifest as they were.
TEST_F(Import, ALargeRomSetIsKeptWithoutHoldingItInMemory) {
    // Just over the 64 MiB that a whole-file read of an archive allows.
    constexpr std::uint64_t kHole = (64ull << 20) + (1u << 20);
    // The hole is 65 MiB (68157440 bytes). The returned size is the length of the whole archive,
    // used below for the read limit and for the kept copy.
    const std::uint64_t size = write_zip_with_hole(
        zip_.string(), {ZipEntry("marlosio.bin", fixture_sound_rom()), ZipEntry("tolvank.bin", fixture_boot_eprom())},
        kHole);
    options_.copy_raw_disk = true;

    // The peak only grows, so an earlier, larger one would hide what the import uses. Where it
    // cannot be reset, the memory check is skipped.
    const bool peak_known = qel::test::reset_peak_resident();
    const std::uint64_t resident = qel::test::peak_resident();
    const std::uint64_t before = qel::test::bytes_read_so_far();
    const GameData d = run(disk_);
    // Taken directly after the import, before same_contents reads both archives and adds to the
    // count. With a 4 MiB disk the limit leaves 12 MiB beyond the archive, far too little to read
    // its 65 MiB twice.
    const std::uint64_t read = qel::test::bytes_read_so_far() - before;
    // The disk is hashed once and the archive copied once; the check and the
    // program add a few megabytes.
    EXPECT_LT(read, size + facts_.raw_disk_size + (8u << 20)) << "bytes read by the import";
    if (peak_known) {
        // 32 MiB is about half of the archive, so holding all of it in memory would go over.
        EXPECT_LT(qel::test::peak_resident() - resident, std::uint64_t(32) << 20) << "memory the import held";
    }
    ASSERT_EQ(fs::file_size(d.rom_zip), size);
    EXPECT_TRUE(same_contents(d.rom_zip, zip_));
    GameData loaded;
    std::string why;
    EXPECT_TRUE(qel::import::load(folder_, loaded, &why, facts_)) << why;

    // Another archive goes away between the check and the copy (a removed
    // medium): the kept copy and the manifest stay as they were.
    const Bytes manifest = read_bytes((folder_ / "game_data.ini").string());
    // The inode number tells whether the file is still the same one. An identical copy renamed
    // into its place would have another number, which comparing contents could not show.
    struct stat kept {};
    ASSERT_EQ(::stat((folder_ / "tolvank.zip").c_str(), &kept), 0);
    zip_ = dir_.path() / "in" / "second.zip";
    // Half the hole gives an archive of another size, so the size check at the end can tell the
    // two apart.
    write_zip_with_hole(
        zip_.string(), {ZipEntry("marlosio.bin", fixture_sound_rom()), ZipEntry("tolvank.bin", fixture_boot_eprom())},
        kHole / 2);
    // The import asks for free space after the ROM-set check and before it copies the archive,
    // which makes this the place to take the file away. The rename works once only; a second query
    // would throw with a different message.
    options_.available_space = [&](const fs::path&) {
        fs::rename(zip_, dir_.path() / "in" / "moved.zip");
        return std::optional<std::uint64_t>(1ull << 40);
    };
    EXPECT_EQ(error(disk_), "Cannot read " + zip_.string());
    EXPECT_EQ(listing(), (std::vector<std::string>{"game_data.ini", "tolvank.img", "tolvank.zip", "vmunix.elf"}));
    EXPECT_EQ(read_bytes((folder_ / "game_data.ini").string()), manifest);
    struct stat now {};
    ASSERT_EQ(::stat((folder_ / "tolvank.zip").c_str(), &now), 0);
    EXPECT_EQ(now.st_ino, kept.st_ino);
    EXPECT_EQ(std::uint64_t(now.st_size), size);
}

TEST_F(Import, RejectionsSayWhyAndLeaveThePreviousImportWhole) {
    // A previous copied import is in the folder; no rejection may touch it.
    options_.copy_raw_disk = true;
    run(disk_);
    const Bytes manifest = read_bytes((folder_ / "game_data.ini").string());
    const Bytes image = read_bytes((folder_ / "tolvank.img").string());

    const fs::path wrong_size = dir_.path() / "in" / "short.img";
    // One sector short: 4194304 - 512 = 4193792 bytes, the number in the expected message.
    write_sparse(wrong_size.string(), facts_.raw_disk_size - 512);
    const fs::path blank = dir_.path() / "in" / "blank.img";
    // A hole of the right length passes the size check. It is then refused by its digest if one is
    // pinned, or otherwise when the program is looked for.
    write_sparse(blank.string(), facts_.raw_disk_size);
    const fs::path other_program = dir_.path() / "in" / "other.img";
    // Another seed changes the contents of the program but not its length, which stays at 65536
    // bytes; only the digest gives it away.
    write_fixture_disk(other_program.string(), facts_, fixture_program(facts_, 9));
    const fs::path long_program = dir_.path() / "in" / "long.img";
    Bytes longer = program_;
    // One byte more makes the program 65537 bytes long, so here the size differs as well as the
    // digest.
    longer.push_back(0);
    write_fixture_disk(long_program.string(), facts_, longer);
    const std::string program_sha = qel::sha256_hex(program_.data(), program_.size());
    const std::string other_sha = [&] {
        const Bytes p = fixture_program(facts_, 9);
        return qel::sha256_hex(p.data(), p.size());
    }();
    const std::string disk_sha1 = sha1_of(read_bytes(disk_.string()));
    const std::string blank_sha1 = sha1_of(read_bytes(blank.string()));

    // pin changes the release facts for one case and may be null. error is the full message, or a
    // marker in parentheses where only the start of the text is compared. stage is where the
    // import stops in a fresh folder.
    struct Case {
        const char* what;
        fs::path disk;
        std::function<void(qel::ReleaseFacts&)> pin;
        std::string error;
        Stage stage;
    };
    const Case cases[] = {
        {"missing disk", dir_.path() / "nothing.img", nullptr,
         "The disk image was not found:\n" + (dir_.path() / "nothing.img").string() + where(), Stage::checking_disk},
        {"a folder as disk", dir_.path() / "in", nullptr,
         "The disk image is a folder, not a file:\n" + (dir_.path() / "in").string() + where(), Stage::checking_disk},
        {"wrong size", wrong_size, nullptr,
         "short.img is neither a CHD nor the raw disk image (4193792 bytes; the raw image is 4194304 bytes)." +
             where(),
         Stage::checking_disk},
        {"another disk of the right size", blank,
         [&](qel::ReleaseFacts& f) {
             // With these digests pinned the blank disk is stopped while it is hashed. The next
             // case uses the same disk without them and gets as far as the program.
             f.raw_disk_sha1 = disk_sha1;
             f.chd_sha1 = std::string(40, 'c');
         },
         "blank.img is a wrong or damaged disk image: SHA-1 " + blank_sha1 + ", expected " + disk_sha1 +
             " (the raw data of tolvank.chd, CHD SHA-1 " + std::string(40, 'c') + ")." + where(),
         Stage::copying_disk},
        {"no file system", blank, nullptr, "(prefix)", Stage::reading_program},
        {"another program", other_program, [&](qel::ReleaseFacts& f) { f.game_program_sha256 = program_sha; },
         "The disk holds a different version of the game (program /CODE/vmunix: 65536 bytes, SHA-256 " + other_sha +
             "). This build runs AK 2.52 only (SHA-256 " + program_sha + ")." + where(),
         Stage::reading_program},
        {"program of another size", long_program, nullptr, "(different version)", Stage::reading_program},
    };
    // Into the folder with the import, and into a fresh one. A disk that is
    // not the imported one is refused there already by the digest the import
    // recorded, before its program is looked at.
    const fs::path imported = folder_;
    for (const bool fresh : {false, true}) {
        // The fresh folder is shared by all cases of the second round, so whatever one of them
        // left behind would also show up in the next.
        folder_ = fresh ? dir_.path() / "fresh" : imported;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (fresh ? " (fresh folder)" : ""));
            // Undoes the pins of the previous case. options_.facts points at this object, so the
            // import sees the reset values.
            facts_ = small_release_facts();
            if (c.pin) c.pin(facts_);
            const std::string message = error(c.disk);
            // Cases that would fail only at the program in a fresh folder are stopped earlier
            // here, by the recorded disk digest. The blank disk with pins needs no exception: its
            // pinned digest equals the recorded one, so message and stage are the same in both
            // rounds.
            const bool held = !fresh && c.stage == Stage::reading_program;
            if (held) {
                EXPECT_EQ(message, c.disk.filename().string() + " is a wrong or damaged disk image: SHA-1 " +
                                       sha1_of(read_bytes(c.disk.string())) + ", expected " + disk_sha1 +
                                       " (the raw data of tolvank.chd" +
                                       (facts_.chd_sha1.empty() ? "" : ", CHD SHA-1 " + facts_.chd_sha1) + ")." +
                                       where());
                EXPECT_EQ(progress_->stage.load(), Stage::copying_disk);
            } else if (c.error == "(prefix)") {
                // rfind with position 0 matches only at the very start, so the comparison covers
                // the fixed prefix and leaves the detail after it open.
                EXPECT_EQ(message.rfind("The disk image is not a Tolvane Ashkeep hard disk: ", 0), 0u) << message;
            } else if (c.error == "(different version)") {
                EXPECT_EQ(message.rfind("The disk holds a different version of the game (program /CODE/vmunix: 65537 "
                                        "bytes, SHA-256 ",
                                        0),
                          0u)
                    << message;
            } else {
                EXPECT_EQ(message, c.error);
            }
            if (!held) {
                EXPECT_EQ(progress_->stage.load(), c.stage);
            }
            // A failed import does not set finished; the stage tells how far it got.
            EXPECT_FALSE(progress_->finished.load());
            if (fresh) {
                EXPECT_TRUE(listing().empty()) << ::testing::PrintToString(listing());
            } else {
                EXPECT_EQ(listing(),
                          (std::vector<std::string>{"game_data.ini", "tolvank.img", "tolvank.zip", "vmunix.elf"}));
                EXPECT_EQ(read_bytes((folder_ / "game_data.ini").string()), manifest);
            }
        }
    }
    // Compared once after all cases, since a change made by any of them would still be visible.
    // folder_ now names the fresh folder, hence imported.
    EXPECT_EQ(read_bytes((imported / "tolvank.img").string()), image);
}

TEST_F(Import, BadRomSetStopsBeforeTheDisk) {
    zip_ = dir_.path() / "in" / "none.zip";
    EXPECT_EQ(error(disk_), "The ROM set was not found:\n" + zip_.string() + where());
    EXPECT_EQ(progress_->stage.load(), Stage::checking_rom_set);
    EXPECT_EQ(progress_->item, "none.zip");
    // Needed beside the empty listing, which a missing folder would give as well. The data folder
    // is made before the ROM set is checked, and stays.
    EXPECT_TRUE(fs::is_directory(folder_));
    EXPECT_TRUE(listing().empty());
}

TEST_F(Import, DataFolderThatCannotBeMade) {
    // A plain file in the place of a parent folder makes creation fail whatever rights the tests
    // run with.
    write_bytes((dir_.path() / "file").string(), {1});
    folder_ = dir_.path() / "file" / "data";
    // It names the folder, why, and the option that chooses another one.
    const std::string e = error(disk_);
    // The reason in the parentheses comes after the compared prefix, so its wording is left open.
    EXPECT_EQ(e.rfind("Cannot create the data folder:\n" + folder_.string() + " (", 0), 0u) << e;
    EXPECT_NE(e.find("Start qel_port with --data-dir DIR"), std::string::npos) << e;
}

TEST_F(Import, NotEnoughFreeSpaceFailsBeforeAnyByteIsWritten) {
    options_.copy_raw_disk = true;
    // The image and 64 MiB more must fit.
    options_.available_space = [&](const fs::path&) {
        // One byte below the limit: 4 MiB + 64 MiB - 1 = 71303167 bytes. Rounded to one decimal,
        // the message shows 0.0 GB needed and 0.1 GB free.
        return std::optional<std::uint64_t>(facts_.raw_disk_size + (64u << 20) - 1);
    };
    EXPECT_EQ(error(disk_), "Not enough free space in " + folder_.string() +
                                ": the disk image needs 0.0 GB, 0.1 GB are free.");
    EXPECT_TRUE(listing().empty());
    // Space that cannot be determined does not stop the import.
    options_.available_space = [](const fs::path&) { return std::optional<std::uint64_t>(); };
    // An empty optional means unknown, not zero: the copy goes ahead.
    EXPECT_EQ(run(disk_).disk_source, "raw_copy");
}

TEST_F(Import, CancellingLeavesNothingBehind) {
    // Before the disk: right after the ROM-set check.
    progress_ = std::make_unique<Progress>();
    // The flag is set before the import starts, so the first check for it ends the run. run()
    // would replace this Progress and lose the flag.
    progress_->cancel = true;
    EXPECT_EQ(qel::test::error_of<std::runtime_error>(
                  [&] { qel::import::import_game_data(folder_, zip_, disk_, *progress_, options_); }),
              "The import was cancelled. Nothing was changed.");
    EXPECT_EQ(progress_->stage.load(), Stage::checking_rom_set);
    EXPECT_TRUE(listing().empty());

    // During a copy: the watcher cancels once the copy has begun.
    options_.copy_raw_disk = true;
    Progress* watched = nullptr;
    // The query for free space serves as the signal that the copy stage has been reached, which
    // needs no second thread and no timing.
    options_.available_space = [&](const fs::path&) {
        watched->cancel = true;
        return std::optional<std::uint64_t>(1ull << 40);
    };
    progress_ = std::make_unique<Progress>();
    // Must be set between making the Progress and starting the import, because the callback writes
    // through this pointer.
    watched = progress_.get();
    EXPECT_EQ(qel::test::error_of<std::runtime_error>(
                  [&] { qel::import::import_game_data(folder_, zip_, disk_, *progress_, options_); }),
              "The import was cancelled. Nothing was changed.");
    EXPECT_EQ(progress_->stage.load(), Stage::copying_disk);
    EXPECT_TRUE(listing().empty());
}

TEST_F(Import, TargetThatCannotBeReplaced) {
    options_.copy_raw_disk = true;
    // A folder that is not empty cannot be replaced by renaming a file over it, so the last step
    // of the copy fails.
    fs::create_directories(folder_ / "tolvank.img" / "in the way");
    EXPECT_EQ(error(disk_), "Cannot replace " + (folder_ / "tolvank.img").string() +
                                ". Close other programs that use it and try again.");
    // Only the obstacle is left: the working copy is removed again, and neither ROM set, program
    // nor manifest has been put in place.
    EXPECT_EQ(listing(), (std::vector<std::string>{"tolvank.img"}));
}

TEST_F(Import, WorkingFileOfAKilledImportIsRewritten) {
    options_.copy_raw_disk = true;
    fs::create_directories(folder_);
    // The leftover is far shorter than the image and filled with other bytes, so any of it
    // surviving would show in the comparison below.
    write_bytes((folder_ / "tolvank.img.partial").string(), Bytes(100, 0xEE));
    run(disk_);
    EXPECT_EQ(read_bytes((folder_ / "tolvank.img").string()), read_bytes(disk_.string()));
    EXPECT_FALSE(fs::exists(folder_ / "tolvank.img.partial"));
}

TEST_F(Import, AFolderAnotherImportHoldsIsRefusedUntouched) {
    options_.copy_raw_disk = true;
    fs::create_directories(folder_);
    write_bytes((folder_ / "tolvank.img.4242.partial").string(), Bytes(100, 0xEE));  // its working file
    const int held = ::open((folder_ / "import.lock").c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(held, 0);
    // flock belongs to the open file description, so the import's own open of the same file
    // conflicts with this one even within one process.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    EXPECT_EQ(error(disk_), "Another import into " + folder_.string() +
                                " is running. Wait until it has ended, then try again; nothing was changed.");
    // The other import's working file must survive the refusal, and so must its lock file. Stale
    // files may be cleared only once the lock is held.
    EXPECT_EQ(listing(), (std::vector<std::string>{"import.lock", "tolvank.img.4242.partial"}));

    // Once it has ended, its working file is a stale one and goes.
    ::close(held);
    // Closing the only descriptor released the lock. The import now clears the numbered working
    // file, though it bears another name than the one it writes itself, and leaves no lock file.
    run(disk_);
    EXPECT_EQ(listing(), (std::vector<std::string>{"game_data.ini", "tolvank.img", "tolvank.zip", "vmunix.elf"}));
}

TEST_F(Import, AGoodImportIsReplacedOnlyByFilesOfTheSameRelease) {
    options_.copy_raw_disk = true;
    run(disk_);
    const Bytes image = read_bytes((folder_ / "tolvank.img").string());
    const Bytes manifest = read_bytes((folder_ / "game_data.ini").string());

    // A disk of the right size and layout whose program differs: held to the
    // program digest and the disk digest the first import recorded.
    const fs::path other = dir_.path() / "in" / "other.img";
    // Nothing in facts_ is changed here, so the refusal below rests on what the first import
    // recorded in the folder.
    write_fixture_disk(other.string(), facts_, fixture_program(facts_, 99));
    const std::string refused = error(other);
    // The message is about the disk, not the program, because the disk digest is compared first.
    EXPECT_NE(refused.find("other.img is a wrong or damaged disk image: SHA-1 "), std::string::npos) << refused;
    EXPECT_EQ(read_bytes((folder_ / "tolvank.img").string()), image);
    EXPECT_EQ(read_bytes((folder_ / "game_data.ini").string()), manifest);
    EXPECT_EQ(listing(), (std::vector<std::string>{"game_data.ini", "tolvank.img", "tolvank.zip", "vmunix.elf"}));

    // Into a folder without an import, the same disk imports (nothing pins it).
    folder_ = dir_.path() / "fresh";
    EXPECT_EQ(run(other).disk_source, "raw_copy");
}

#if QEL_HAVE_CHD_WRITER
class ChdImport : public Import {
public:
    // The options are taken by value because the disk geometry is added to them: 16 x 16 x 32 x
    // 512 = 4194304 bytes, exactly the fixture disk. Each call also replaces chd_, so the digests
    // there belong to the latest file.
    fs::path write_chd(qel::chd_test::ChdOptions o, const std::string& name = "tolvank.chd") {
        const Bytes raw = read_bytes(disk_.string());
        o.metadata.push_back(qel::chd_test::gddd(16, 16, 32, 512));  // 4 MiB
        chd_ = qel::chd_test::build_chd(raw, o);
        const fs::path p = dir_.path() / "in" / name;
        qel::chd_test::save_file(p, chd_.bytes);
        return p;
    }
    qel::chd_test::ChdFile chd_;
};

TEST_F(ChdImport, DecompressesIntoTheFolder) {
    const fs::path chd = write_chd({});
    // copy_raw_disk is off, but a CHD is decompressed into the folder all the same, since the runs
    // open a raw image.
    const GameData d = run(chd);
    EXPECT_EQ(d.disk_source, "chd");
    EXPECT_EQ(d.disk_image, folder_ / "tolvank.img");
    EXPECT_EQ(read_bytes(d.disk_image.string()), read_bytes(disk_.string()));
    EXPECT_EQ(d.digests.disk_raw_sha1, qel::chd_test::hex(chd_.raw_sha1));
    EXPECT_EQ(d.digests.disk_chd_sha1, qel::chd_test::hex(chd_.sha1));
    EXPECT_EQ(read_bytes(d.executable.string()), program_);
    EXPECT_EQ(listing(), (std::vector<std::string>{"game_data.ini", "tolvank.img", "tolvank.zip", "vmunix.elf"}));

    // Another compression of the same data names the release by its raw SHA-1.
    facts_.raw_disk_sha1 = qel::chd_test::hex(chd_.raw_sha1);
    // This value does not match the file, so the import can accept it only by the raw SHA-1.
    facts_.chd_sha1 = std::string(40, 'c');
    qel::chd_test::ChdOptions other;
    // Only the first codec slot is used; the rest are zero.
    other.codecs = {qel::chd_test::tag_zlib, 0, 0, 0};
    EXPECT_EQ(run(write_chd(other, "other.chd")).disk_source, "chd");
}

TEST_F(ChdImport, DamagedOrWrongChdLeavesNoWorkingFile) {
    qel::chd_test::ChdOptions damaged;
    // Damages a single hunk, so that the message can be checked for naming the one that failed.
    damaged.corrupt_data_hunk = 3;
    const std::string message = error(write_chd(damaged));
    EXPECT_EQ(message.rfind("tolvank.chd is damaged: hunk 3 of ", 0), 0u) << message;
    EXPECT_NE(message.find(". Get a good copy of the CHD (a CHD tool's verify command reports damaged CHDs)." + where()),
              std::string::npos);
    EXPECT_EQ(listing(), std::vector<std::string>{});

    // Neither digest matches now, so the raw SHA-1 cannot rescue the file as it did in the
    // previous test.
    facts_.chd_sha1 = std::string(40, 'c');
    facts_.raw_disk_sha1 = std::string(40, 'd');
    // Written in a statement of its own because the expected message reads chd_.sha1. Inside the
    // comparison the order of evaluation would not be fixed.
    const fs::path chd = write_chd({});
    EXPECT_EQ(error(chd), "tolvank.chd is a different disk (CHD SHA-1 " + qel::chd_test::hex(chd_.sha1) +
                              ", 4194304 bytes). This build needs the AK 2.52 disk, CHD SHA-1 " +
                              std::string(40, 'c') + "." + where());
    EXPECT_EQ(listing(), std::vector<std::string>{});
}

TEST_F(ChdImport, CancellingDuringDecompression) {
    Progress* watched = nullptr;
    // Cancels when the import asks for space for the decompressed image, the same signal as for a
    // raw copy.
    options_.available_space = [&](const fs::path&) {
        watched->cancel = true;
        return std::optional<std::uint64_t>(1ull << 40);
    };
    const fs::path chd = write_chd({});
    progress_ = std::make_unique<Progress>();
    watched = progress_.get();
    EXPECT_EQ(qel::test::error_of<std::runtime_error>(
                  [&] { qel::import::import_game_data(folder_, zip_, chd, *progress_, options_); }),
              "The import was cancelled. Nothing was changed.");
    // The ROM set had already passed its check, yet it is not in the folder either.
    EXPECT_EQ(listing(), std::vector<std::string>{});
}
#endif

}  // namespace
