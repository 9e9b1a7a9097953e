// IDE save overlay file (QELIDE1), the disk fingerprints and their caches.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <random>

#include "runtime/disk/disk_crc_job.h"
#include "runtime/disk/disk_identity.h"
#include "runtime/board/ide/ide_controller.h"
#include "tests/board/support/fsys_image_builder.h"
#include "tests/board/support/ide_fixture.h"
#include "tests/support/error_text.h"
#include "tests/support/hostile_files.h"
#include "tests/support/scoped_env.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using test::IdeRig;

using qel::test::error_of;

// Low byte first, as the save file stores its numbers. at() throws on a short file, so a truncated
// save ends the test with an error and is not read past its end.
std::uint64_t get64(const std::vector<std::uint8_t>& v, std::size_t at) {
    std::uint64_t x = 0;
    for (int i = 0; i < 8; ++i) x |= std::uint64_t(v.at(at + i)) << (8 * i);
    return x;
}
void put64(std::vector<std::uint8_t>& v, std::size_t at, std::uint64_t x) {
    for (int i = 0; i < 8; ++i) v.at(at + i) = std::uint8_t(x >> (8 * i));
}
void put32(std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t x) {
    for (int i = 0; i < 4; ++i) v.at(at + i) = std::uint8_t(x >> (8 * i));
}
// Recomputes the trailer after a test edited a saved file.
void reseal(std::vector<std::uint8_t>& file) {
    // The trailer covers everything before it, so the last eight bytes stay out of the sum.
    // Without resealing, an edited file stops at the checksum test and the checks after it are not
    // reached.
    put64(file, file.size() - 8, crc64(0, file.data(), file.size() - 8));
}

// A save that replaces the file leaves a new inode behind, while a skipped one keeps the old;
// comparing the two tells them apart without timestamps. A missing file gives 0.
ino_t inode_of(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST(DiskCrc64, StandardCheckValue) {
    const char* text = "123456789";
    // The nine digits are the customary check input; the expected value is that of
    // CRC-64/ECMA-182, with a zero start value, no bit reflection and no final XOR.
    EXPECT_EQ(crc64(0, text, 9), 0x6C40DF5F0B497347ull);
    // Continuing over pieces gives the same value as one pass.
    EXPECT_EQ(crc64(crc64(0, text, 4), text + 4, 5), 0x6C40DF5F0B497347ull);
    EXPECT_EQ(crc64(0, text, 0), 0u);
}

// The eight-bytes-at-a-time CRC against the plain one-bit-at-a-time rule, at
// every length and alignment around the eight-byte step.
TEST(DiskCrc64, WideStepsMatchTheBitwiseRule) {
    // Each byte enters at the top and is shifted out high bit first. The single byte 0x01 becomes
    // 1 << 56; seven shifts bring it to bit 63, and the eighth drops it and leaves the polynomial
    // 0x42F0E1EBA9EA3693.
    const auto bitwise = [](const std::uint8_t* p, std::size_t n) {
        std::uint64_t crc = 0;
        for (std::size_t i = 0; i < n; ++i) {
            crc ^= std::uint64_t(p[i]) << 56;
            for (int bit = 0; bit < 8; ++bit) crc = (crc >> 63) ? (crc << 1) ^ 0x42F0E1EBA9EA3693ull : crc << 1;
        }
        return crc;
    };
    std::mt19937 random(7);
    std::vector<std::uint8_t> bytes(96);
    for (auto& b : bytes) b = std::uint8_t(random());
    // Starts 0 to 8 cover the eight positions within a step and one wrap. Lengths run from 0 to
    // what is left of the 96 bytes, so leftovers of 0 to 7 bytes all occur.
    for (std::size_t start = 0; start < 9; ++start)
        for (std::size_t n = 0; start + n <= bytes.size(); ++n)
            ASSERT_EQ(crc64(0, bytes.data() + start, n), bitwise(bytes.data() + start, n)) << start << "+" << n;
}

// Gives each test a private cache folder, so fingerprints cached for the user who runs the tests
// play no part. cache is declared before cache_home because its path is needed there, and for the
// same reason it is destroyed after it.
class IdeOverlayTest : public ::testing::Test {
protected:
    void SetUp() override { rig.settle(); }
    IdeRig rig;
    test::TempDir cache;
    const test::ScopedEnv cache_home{"XDG_CACHE_HOME", cache.path().c_str()};
};

TEST_F(IdeOverlayTest, EmptyOverlayIsA72ByteFile) {
    const std::string path = rig.dir.file("saves/disk.qelovl");  // folder made on demand
    rig.ide->save_overlay(path);
    const auto file = test::read_file_bytes(path);
    // A 64-byte header and an 8-byte checksum, with no records between.
    ASSERT_EQ(file.size(), 72u);
    // The length is given because the eighth byte of the magic is a zero, at which a plain C
    // string would stop.
    EXPECT_EQ(std::string(file.begin(), file.begin() + 8), std::string("QELIDE1\0", 8));
    // The header holds the disk size in bytes at 16, the checksum of the original disk at 24 and
    // the record count at 48. The trailer at 64 sums the 64 bytes before it.
    EXPECT_EQ(get64(file, 16), 512u * 512);
    EXPECT_EQ(get64(file, 24), crc64(0, rig.image.data(), rig.image.size()));
    EXPECT_EQ(get64(file, 48), 0u);
    EXPECT_EQ(get64(file, 64), crc64(0, file.data(), 64));
    auto other = rig.second_controller();
    other->load_overlay(path);
    EXPECT_TRUE(other->overlay().empty());
    // No temporary folder is left beside the save.
    for (const auto& entry : fs::directory_iterator(rig.dir.file("saves")))
        EXPECT_EQ(entry.path().filename(), "disk.qelovl");
}

TEST_F(IdeOverlayTest, RoundTripOnTheSameImage) {
    // Written as 9, 3, 400, so the ascending order in the file cannot come from the order of the
    // writes.
    rig.write_sector(9, 0x11);
    rig.write_sector(3, 0x33);
    rig.write_sector(400, 0x44);
    const std::string path = rig.dir.file("disk.qelovl");
    rig.ide->save_overlay(path);
    const auto file = test::read_file_bytes(path);
    // A record is a four-byte sector number and 512 data bytes, 516 in all; three of them and the
    // fixed 72 bytes make 1620.
    ASSERT_EQ(file.size(), 516u * 3 + 72);
    EXPECT_EQ(file[64], 3);  // records ascend by sector
    EXPECT_EQ(file[64 + 516], 9);

    auto other = rig.second_controller();
    other->load_overlay(path);
    EXPECT_EQ(other->overlay(), rig.ide->overlay());
    // A loaded overlay counts as saved: no change is outstanding right after the load.
    EXPECT_EQ(other->saved_revision(), other->overlay_revision());
    std::vector<std::uint8_t> sector(512);
    other->read_bytes(400 * 512, sector.data(), 512);
    EXPECT_EQ(sector, std::vector<std::uint8_t>(512, 0x44));
}

TEST_F(IdeOverlayTest, SavesOnlyWhenSomethingChanged) {
    const std::string path = rig.dir.file("disk.qelovl");
    rig.write_sector(1, 0x01);
    rig.ide->save_overlay(path);
    const ino_t first = inode_of(path);
    rig.ide->save_overlay(path);
    EXPECT_EQ(inode_of(path), first);  // skipped: nothing new
    rig.write_sector(1, 0x01);         // same bytes again: still nothing new
    rig.ide->save_overlay(path);
    EXPECT_EQ(inode_of(path), first);
    rig.write_sector(2, 0x02);
    rig.ide->save_overlay(path);
    EXPECT_NE(inode_of(path), first);
    EXPECT_EQ(test::read_file_bytes(path).size(), 516u * 2 + 72);
    // A save to another file is written even without changes.
    const std::string copy = rig.dir.file("copy.qelovl");
    rig.ide->save_overlay(copy);
    EXPECT_TRUE(fs::exists(copy));
}

TEST_F(IdeOverlayTest, LoadRefusesAnotherDisk) {
    rig.write_sector(5, 0x55);
    const std::string path = rig.dir.file("disk.qelovl");
    rig.ide->save_overlay(path);

    // Same size and geometry, one byte different.
    auto changed = rig.image;
    // Byte 12345 is offset 57 of sector 24. Nothing in the header but the disk checksum can tell
    // the two disks apart.
    changed[12345] ^= 1;
    const std::string other_image = rig.dir.file("other.img");
    test::write_file(other_image, changed);
    IdeController other(100'000'000);
    other.attach(other_image, rig.ram.data(), rig.ram.size(), rig.geometry);
    EXPECT_EQ(error_of([&] { other.load_overlay(path); }), "IDE save belongs to a different original disk");
    EXPECT_TRUE(other.overlay().empty());
    // Nor may that disk's controller replace this disk's save.
    const auto before = test::read_file_bytes(path);
    // The save looks at what already stands at the path and refuses before touching it, so the
    // wrong disk cannot destroy the right disk's progress.
    EXPECT_EQ(error_of([&] { other.save_overlay(path); }),
              "refusing to replace an unrelated or incompatible IDE save file");
    EXPECT_EQ(test::read_file_bytes(path), before);
}

TEST_F(IdeOverlayTest, DamagedFilesAreRefusedAndTheOverlayKept) {
    rig.write_sector(5, 0x55);
    rig.write_sector(7, 0x77);
    const std::string path = rig.dir.file("good.qelovl");
    rig.ide->save_overlay(path);
    const auto good = test::read_file_bytes(path);
    struct Row {
        const char* name;
        std::function<void(std::vector<std::uint8_t>&)> damage;
        std::string error;
    };
    // The expected errors pin the order of checks. Header edits leave the trailer stale yet report
    // the header, and wrong sizes report the size, so both are tested before the checksum. Rows
    // that aim at the sector numbers or the disk checksum must reseal the file first. A count of
    // 513 is one above the 512 sectors of the disk.
    const std::vector<Row> rows = {
        {"trailer", [](auto& f) { f.back() ^= 1; }, "IDE save overlay checksum mismatch"},
        {"record byte", [](auto& f) { f[64 + 100] ^= 1; }, "IDE save overlay checksum mismatch"},
        {"one byte short", [](auto& f) { f.pop_back(); }, "invalid IDE save record count or file size"},
        {"one byte long", [](auto& f) { f.push_back(0); }, "invalid IDE save record count or file size"},
        {"count above sectors", [](auto& f) { put64(f, 48, 513); }, "invalid IDE save record count or file size"},
        {"header only", [](auto& f) { f.resize(40); }, "truncated IDE save overlay"},
        {"magic", [](auto& f) { f[0] = 'X'; }, "incompatible IDE save overlay header or disk geometry"},
        {"version", [](auto& f) { put32(f, 8, 2); }, "incompatible IDE save overlay header or disk geometry"},
        {"header size", [](auto& f) { put32(f, 12, 72); }, "incompatible IDE save overlay header or disk geometry"},
        {"disk size", [](auto& f) { put64(f, 16, 512); }, "incompatible IDE save overlay header or disk geometry"},
        {"heads", [](auto& f) { put32(f, 36, 2); }, "incompatible IDE save overlay header or disk geometry"},
        {"sector size", [](auto& f) { put32(f, 44, 1024); }, "incompatible IDE save overlay header or disk geometry"},
        {"reserved", [](auto& f) { put64(f, 56, 1); }, "incompatible IDE save overlay header or disk geometry"},
        {"sectors 5, 5",
         [](auto& f) {
             // The second record's number sits one record after the first. An equal number is as
             // wrong as a falling one: the list must rise strictly.
             put32(f, 64 + 516, 5);
             reseal(f);
         },
         "duplicate, unsorted, or out-of-range IDE save sector"},
        {"sectors 7, 5",
         [](auto& f) {
             put32(f, 64, 7);
             put32(f, 64 + 516, 5);
             reseal(f);
         },
         "duplicate, unsorted, or out-of-range IDE save sector"},
        {"sector past the disk",
         [](auto& f) {
             put32(f, 64 + 516, 512);
             reseal(f);
         },
         "duplicate, unsorted, or out-of-range IDE save sector"},
        {"disk checksum",
         [](auto& f) {
             // The file is consistent again after resealing, so it is refused for the disk it
             // names and for nothing else.
             f[24] ^= 1;
             reseal(f);
         },
         "IDE save belongs to a different original disk"},
    };
    auto target = rig.second_controller();
    rig.write_sector(1, 0x10);  // unrelated state that a refused load must keep
    // The target gets an overlay of its own, so that a load which cleared or half filled it before
    // failing would show in the comparison.
    target->write_bytes(0, "keep", 4);
    const auto kept = target->overlay();
    for (const Row& row : rows) {
        auto bytes = good;
        row.damage(bytes);
        const std::string damaged = rig.dir.file("damaged.qelovl");
        test::write_file(damaged, bytes);
        EXPECT_EQ(error_of([&] { target->load_overlay(damaged); }), row.error) << row.name;
        EXPECT_EQ(target->overlay(), kept) << row.name;
    }
    EXPECT_EQ(error_of([&] { target->load_overlay(rig.dir.file("absent.qelovl")); }), "cannot open IDE save overlay");
}

TEST_F(IdeOverlayTest, SaveRefusals) {
    IdeController detached(100'000'000);
    EXPECT_EQ(error_of([&] { detached.save_overlay(rig.dir.file("x")); }), "cannot save detached IDE disk");
    EXPECT_EQ(error_of([&] { detached.load_overlay(rig.dir.file("x")); }), "cannot load overlay without original disk");
    EXPECT_EQ(error_of([&] { detached.sampled_disk_identity(); }), "cannot fingerprint detached IDE disk");
    EXPECT_EQ(error_of([&] { detached.original_disk_crc64(); }), "cannot fingerprint detached IDE disk");
    EXPECT_EQ(error_of([&] { rig.ide->save_overlay(""); }), "empty IDE overlay path");
    EXPECT_EQ(error_of([&] { rig.ide->save_overlay(rig.image_path); }),
              "IDE overlay cannot replace its original disk image");
    // The link has another name than the image, so the check must follow it; comparing path text
    // would let this save through.
    const std::string link = rig.dir.file("link.img");
    fs::create_symlink(rig.image_path, link);
    EXPECT_EQ(error_of([&] { rig.ide->save_overlay(link); }), "IDE overlay cannot replace its original disk image");
    EXPECT_EQ(test::read_file_bytes(rig.image_path), rig.image);

    const std::string unrelated = rig.dir.file("notes.txt");
    // 100 bytes are more than the 72 of the smallest save, so this file is judged by its content;
    // the 10-byte one below is refused as too short.
    test::write_file(unrelated, std::vector<std::uint8_t>(100, 'n'));
    EXPECT_EQ(error_of([&] { rig.ide->save_overlay(unrelated); }),
              "refusing to replace an unrelated or incompatible IDE save file");
    EXPECT_EQ(test::read_file_bytes(unrelated), std::vector<std::uint8_t>(100, 'n'));
    const std::string tiny = rig.dir.file("tiny.qelovl");
    test::write_file(tiny, std::vector<std::uint8_t>(10, 0));
    EXPECT_EQ(error_of([&] { rig.ide->save_overlay(tiny); }), "truncated IDE save overlay");
}

// What lies in the overlay's place and is no file of its own is never
// opened to wait (a FIFO hung the save), read past its header or replaced;
// a link to nothing is as no file, and the save goes to the name.
TEST_F(IdeOverlayTest, ASaveOverWhatIsNoOverlayLeavesItAsItWas) {
    for (const test::Hostile kind : test::kHostileKinds) {
        SCOPED_TRACE(test::hostile_name(kind));
        const std::string path = rig.dir.file("disk.qelovl");
        test::make_hostile(path, kind);
        // Counts what has been read, to show that the save does not go through the whole file: the
        // limit is 1 MiB, where the sparse file would give 3 GiB.
        const std::uint64_t read_before = test::bytes_read_so_far();
        const std::string error = error_of([&] { rig.ide->save_overlay(path); });
        EXPECT_LT(test::bytes_read_so_far() - read_before, std::uint64_t(1) << 20);
        switch (kind) {
        // This kind is a regular file, so it is refused for its header; the kinds in the default
        // branch are refused for their type.
        case test::Hostile::sparse_3gib:
            EXPECT_EQ(error, "refusing to replace an unrelated or incompatible IDE save file");
            EXPECT_TRUE(test::still_hostile(path, kind));
            break;
        case test::Hostile::dangling_link:
            EXPECT_EQ(error, "(no error)");
            EXPECT_TRUE(test::nothing_written_through(path));
            break;
        default:
            EXPECT_EQ(error, "refusing to replace " + path + ": it is not a regular file");
            EXPECT_TRUE(test::still_hostile(path, kind));
            break;
        }
    }
}

TEST_F(IdeOverlayTest, LoadRefusedDuringATransfer) {
    const std::string path = rig.dir.file("disk.qelovl");
    rig.ide->save_overlay(path);
    // A two-sector READ SECTORS is left with its first sector waiting for the guest, which keeps
    // the transfer open. Replacing the overlay now could mix old and new data in one command.
    rig.lba(0, 2);
    rig.command(0x20);
    rig.run_events();
    EXPECT_EQ(error_of([&] { rig.ide->load_overlay(path); }), "cannot replace IDE overlay during a transfer");
}

TEST_F(IdeOverlayTest, ChangedGeometryIsRecordedAndMustMatch) {
    // For command 0x91 the count register gives the sectors per track and the low four bits of the
    // device register the highest head number, so 0x07 means 8 heads.
    rig.ide->taskfile_write(2, 1, 8);
    rig.ide->taskfile_write(6, 1, 0x07);
    rig.command(0x91);  // 8 heads, 8 sectors per track
    rig.run_events();
    rig.status();
    rig.write_sector(2, 0x22);
    const std::string path = rig.dir.file("disk.qelovl");
    rig.ide->save_overlay(path);
    const auto file = test::read_file_bytes(path);
    EXPECT_EQ(file[36], 8);
    EXPECT_EQ(file[40], 8);
    // The new controller has the geometry from its attach, not the one set by the command, so the
    // header does not match although the disk is the same.
    auto fresh = rig.second_controller();
    EXPECT_EQ(error_of([&] { fresh->load_overlay(path); }), "incompatible IDE save overlay header or disk geometry");
}

TEST_F(IdeOverlayTest, SampledIdentityIgnoresTheOverlayAndSeesSampledBytes) {
    const std::uint64_t base = rig.ide->sampled_disk_identity();
    EXPECT_EQ(rig.second_controller()->sampled_disk_identity(), base);
    rig.write_sector(0, 0xEE);
    // A new controller has not yet computed its identity, so the overlay is in place before the
    // first computation and a value kept in memory cannot hide its effect.
    auto again = rig.second_controller();
    again->write_bytes(0, "x", 1);
    EXPECT_EQ(again->sampled_disk_identity(), base);

    auto changed = rig.image;
    changed[100] ^= 1;
    const std::string other = rig.dir.file("other.img");
    test::write_file(other, changed);
    IdeController c(100'000'000);
    c.attach(other, rig.ram.data(), rig.ram.size(), rig.geometry);
    EXPECT_NE(c.sampled_disk_identity(), base);
    // Small disks keep no cache file.
    EXPECT_FALSE(fs::exists(cache.path() / "TolvaneAK"));
}

// Large images: a 256 MiB sparse disk, big enough for the per-user caches.
class IdeIdentityCacheTest : public ::testing::Test {
protected:
    static constexpr IdeGeometry kLarge{2048, 16, 16};  // 524,288 sectors
    // Clears a switch inherited from the shell, which would turn off the cache under test.
    void SetUp() override {
        ::unsetenv("QEL_NO_DISK_IDENTITY_CACHE");
        image = dir.file("large.img");
        test::BuiltImage head;
        head.bytes = test::patterned_image(64);
        head.write(image, 256ull << 20);
    }
    void TearDown() override { ::unsetenv("QEL_NO_DISK_IDENTITY_CACHE"); }
    // A new controller at each call, so a fingerprint held in memory by an earlier one cannot
    // stand in for the cache file.
    std::unique_ptr<IdeController> attach() {
        auto c = std::make_unique<IdeController>(100'000'000);
        c->attach(image, ram.data(), ram.size(), kLarge);
        return c;
    }
    fs::path folder() const { return cache.path() / "TolvaneAK"; }
    std::vector<std::string> lines(const fs::path& file) const {
        std::ifstream in(file);
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }
    std::string key() const { return *disk_identity::cache_key(fs::absolute(image).string(), 256ull << 20); }
    test::TempDir dir, cache;
    const test::ScopedEnv cache_home{"XDG_CACHE_HOME", cache.path().c_str()};
    std::string image;
    std::vector<std::uint8_t> ram = std::vector<std::uint8_t>(4096);
};

TEST_F(IdeIdentityCacheTest, IdentityIsComputedOnceAndCachedPerUser) {
    const std::uint64_t identity = attach()->sampled_disk_identity();
    const auto cached = lines(folder() / "qel_disk_identity.txt");
    ASSERT_EQ(cached.size(), 3u) << "the key, the value and their check";
    EXPECT_EQ(cached[0], key());
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(identity));
    EXPECT_EQ(cached[1], hex);
    EXPECT_EQ(cached[2].size(), 16u);

    // A later controller takes the cached value without reading the disk.
    disk_identity::write_cached(disk_identity::kIdentityCacheFile, key(), 0xAB);
    EXPECT_EQ(attach()->sampled_disk_identity(), 0xABu);
}

TEST_F(IdeIdentityCacheTest, MalformedOrForeignCacheIsRewritten) {
    const std::uint64_t identity = attach()->sampled_disk_identity();
    // Each entry has the right key but a value that is uppercase, too short or empty, and the
    // check line is missing as well.
    for (const std::string& second : {std::string("00000000000000AB"), std::string("abc"), std::string("")}) {
        {
            std::ofstream out(folder() / "qel_disk_identity.txt", std::ios::trunc);
            out << key() << "\n" << second << "\n";
        }
        EXPECT_EQ(attach()->sampled_disk_identity(), identity) << second;
        EXPECT_EQ(lines(folder() / "qel_disk_identity.txt").at(1).size(), 16u);
    }
    {
        std::ofstream out(folder() / "qel_disk_identity.txt", std::ios::trunc);
        out << "/elsewhere.img|1|2\n00000000000000ab\n";
    }
    EXPECT_EQ(attach()->sampled_disk_identity(), identity);
}

TEST_F(IdeIdentityCacheTest, SwitchTurnsTheCacheOff) {
    ::setenv("QEL_NO_DISK_IDENTITY_CACHE", "", 1);
    // The variable is set to an empty string and still turns the cache off, so its presence counts
    // and not its value, unlike QEL_IDE_NO_MAP, where an empty value has no effect.
    attach()->sampled_disk_identity();
    EXPECT_FALSE(fs::exists(folder() / "qel_disk_identity.txt"));
}

// Regression: the cache file was written through whatever stood at its name.
TEST_F(IdeIdentityCacheTest, CacheNeverWritesThroughALink) {
    fs::create_directories(folder());
    const std::string victim = dir.file("victim.txt");
    test::write_file(victim, std::vector<std::uint8_t>{'k', 'e', 'e', 'p'});
    // The link stands where the cache file goes. The write must put a file in place of the link
    // and leave the link's target alone.
    fs::create_symlink(victim, folder() / "qel_disk_identity.txt");
    attach()->sampled_disk_identity();
    EXPECT_EQ(test::read_file_bytes(victim), (std::vector<std::uint8_t>{'k', 'e', 'e', 'p'}));
    EXPECT_FALSE(fs::is_symlink(folder() / "qel_disk_identity.txt"));
    EXPECT_EQ(lines(folder() / "qel_disk_identity.txt").size(), 3u);
}

TEST_F(IdeIdentityCacheTest, LinkedCacheFolderIsNotUsed) {
    const std::string elsewhere = dir.file("elsewhere");
    fs::create_directories(elsewhere);
    // Here the folder itself is the link, and nothing at all is written through it.
    fs::create_symlink(elsewhere, folder());
    attach()->sampled_disk_identity();
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST_F(IdeIdentityCacheTest, FullCrcIsComputedOnceAcrossControllers) {
    const std::uint64_t crc = attach()->original_disk_crc64();
    EXPECT_EQ(crc, disk_image_crc64(image));
    EXPECT_EQ(lines(folder() / "qel_disk_crc64.txt").at(0), key());
    // A wrong value on purpose: the controller and the path-based function both return it, so they
    // share the one entry.
    disk_identity::write_cached(disk_identity::kCrcCacheFile, key(), 0x42);
    EXPECT_EQ(attach()->original_disk_crc64(), 0x42u);
    EXPECT_EQ(disk_image_crc64(image), 0x42u);
}

// Regression: one changed digit in the cached CRC made every start refuse the
// player's overlay as another disk's.
TEST_F(IdeIdentityCacheTest, ACacheEntryThatDoesNotVerifyIsRecomputed) {
    const std::string overlay = dir.file("disk.qelovl");
    {
        auto c = attach();
        c->write_bytes(4096, "saved", 5);
        c->save_overlay(overlay);
    }
    const std::uint64_t crc = disk_image_crc64(image);
    const auto with_digit_changed = [&] {
        std::vector<std::string> entry = lines(folder() / "qel_disk_crc64.txt");
        ASSERT_EQ(entry.size(), 3u);
        // Swaps the sixth digit for one that surely differs: 7 becomes 8 and anything else becomes
        // 7. The check line stays as it was and no longer fits.
        entry[1][5] = entry[1][5] == '7' ? '8' : '7';
        std::ofstream out(folder() / "qel_disk_crc64.txt", std::ios::trunc);
        for (const std::string& line : entry) out << line << "\n";
    };
    const struct {
        const char* what;
        std::function<void()> damage;
    } cases[] = {
        {"a changed digit", with_digit_changed},
        {"the old form without a check", [&] {
             std::ofstream out(folder() / "qel_disk_crc64.txt", std::ios::trunc);
             out << key() << "\n0000000000000042\n";
         }},
        {"a whole entry of the wrong value", [&] { disk_identity::write_cached(disk_identity::kCrcCacheFile, key(), 0x42); }},
    };
    // The third case carries a valid check, so the entry itself looks right; it is the mismatch
    // with the overlay that must send the controller back to the disk before it refuses. In each
    // case the right value ends up in the cache.
    for (const auto& c : cases) {
        c.damage();
        auto ide = attach();
        ASSERT_NO_THROW(ide->load_overlay(overlay)) << c.what;
        std::uint8_t back[5] = {};
        ide->read_bytes(4096, back, 5);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(back), 5), "saved") << c.what;
        EXPECT_EQ(lines(folder() / "qel_disk_crc64.txt").at(1).size(), 16u) << c.what;
        EXPECT_EQ(disk_identity::read_cached(disk_identity::kCrcCacheFile, key()), crc) << c.what;
    }

    // An overlay of another disk is still refused, with the disk read.
    test::BuiltImage other;
    // One patterned sector more than before, so the content differs while the size stays the same.
    // The planted 0x42 does not fit the overlay, and neither does the value read from the disk
    // after it.
    other.bytes = test::patterned_image(65);
    other.write(image, 256ull << 20);
    disk_identity::write_cached(disk_identity::kCrcCacheFile, key(), 0x42);
    try {
        attach()->load_overlay(overlay);
        ADD_FAILURE() << "the overlay of another disk loaded";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "IDE save belongs to a different original disk");
    }
}

// Holds every disk CRC thread before it reads, until released.
class HeldCrcReading {
public:
    HeldCrcReading() {
        // The shared future is copied into the hook, so several threads can wait on it. The hook
        // must be installed before a checksum is started, or that thread would not be held.
        DiskCrcJob::before_reading() = [future = released_.get_future().share()] { future.wait(); };
    }
    ~HeldCrcReading() {
        // Release comes first: a thread still held would wait for good, and a controller joining
        // it would hang.
        release();
        DiskCrcJob::before_reading() = nullptr;
    }
    void release() {
        // A promise can be set once and throws on a second try; the flag lets a test release early
        // and the destructor release again.
        if (!done_) released_.set_value();
        done_ = true;
    }

private:
    std::promise<void> released_;
    bool done_ = false;
};

// Regression: the first play save read the whole disk on the run thread for
// the CRC its overlay is tied to. Now the CRC is read on a thread of its own;
// a save that may not wait writes nothing until it is known, and loses
// nothing.
TEST_F(IdeIdentityCacheTest, AnUnknownDiskCrcIsReadOnItsOwnThread) {
    const std::string overlay = dir.file("disk.qelovl");
    HeldCrcReading held;
    auto c = attach();
    c->start_disk_crc();
    EXPECT_TRUE(c->disk_crc_pending());
    // An empty overlay with no file yet: nothing to keep, no wait.
    EXPECT_TRUE(c->save_overlay(overlay, true));
    EXPECT_FALSE(fs::exists(overlay));

    c->write_bytes(4096, "saved", 5);
    EXPECT_FALSE(c->known_disk_crc64().has_value());
    // The second argument says whether the save may wait. A false return means not saved, and the
    // revisions below stay apart so that a later save still picks the change up.
    EXPECT_FALSE(c->save_overlay(overlay, false)) << "the save did not wait and wrote nothing";
    EXPECT_FALSE(fs::exists(overlay));
    EXPECT_NE(c->saved_revision(), c->overlay_revision()) << "the overlay is still to be saved";

    held.release();
    // Waits for the thread's result, which is why the release must come before it.
    const std::uint64_t crc = c->original_disk_crc64();
    EXPECT_FALSE(c->disk_crc_pending());
    {
        const int fd = ::open(image.c_str(), O_RDONLY);
        std::uint64_t read = 0;
        ASSERT_TRUE(disk_identity::compute_full(fd, 256ull << 20, read));
        ::close(fd);
        EXPECT_EQ(crc, read);
    }
    EXPECT_EQ(disk_identity::read_cached(disk_identity::kCrcCacheFile, key()), crc) << "the value is kept per user";
    EXPECT_TRUE(c->save_overlay(overlay, false));
    auto again = attach();
    ASSERT_NO_THROW(again->load_overlay(overlay));
    std::uint8_t back[5] = {};
    again->read_bytes(4096, back, 5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(back), 5), "saved");
}

// A save that may wait takes the CRC from its thread when it comes; a disk
// let go while its CRC is read ends the thread.
TEST_F(IdeIdentityCacheTest, AWaitingSaveTakesTheCrcFromItsThread) {
    const std::string overlay = dir.file("disk.qelovl");
    {
        HeldCrcReading held;
        auto c = attach();
        c->start_disk_crc();
        c->write_bytes(4096, "final", 5);
        // Runs on another thread, since the save blocks until the release and this thread has to
        // give it.
        auto saved = std::async(std::launch::async, [&] { return c->save_overlay(overlay, true); });
        // Still waiting after 50 ms shows that the save has not returned without the checksum.
        EXPECT_EQ(saved.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
        held.release();
        EXPECT_TRUE(saved.get());
    }
    auto again = attach();
    EXPECT_FALSE(again->disk_crc_pending());
    ASSERT_NO_THROW(again->load_overlay(overlay));
    {
        HeldCrcReading held;
        ::unlink((folder() / "qel_disk_crc64.txt").c_str());
        // The cached value was removed just above; with it in place no read would be needed and
        // nothing would be pending.
        auto c = attach();
        c->start_disk_crc();
        EXPECT_TRUE(c->disk_crc_pending());
        // Locals are destroyed in reverse order, so c goes before held. Without this release its
        // join would wait for a thread that held still blocks.
        held.release();
    }  // destroyed while reading: joins without a hang
}

}  // namespace
}  // namespace qel
