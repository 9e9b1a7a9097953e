// Tests of the import's ROM-set check on archives made at test time: the
// right set, missing and wrong members, damaged archives, and agreement with
// the reader that the checks at start use.
#include "runtime/import/importer/rom_set_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "runtime/import/digest.h"
#include "runtime/import/game_files.h"
#include "tests/import/scratch_dir.h"
#include "tests/import/zip_fixture.h"
#include "tests/support/error_text.h"
#include "tests/support/hostile_files.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using qel::import_test::build_zip;
using qel::import_test::ScratchDir;
using qel::import_test::write_bytes;
using qel::import_test::ZipEntry;

// The low byte of i * 31 + seed repeats every 256 bytes; the xor with i >> 9 makes one 512-byte
// block differ from the next. With seed 1, byte 0 is 1 and byte 512 is 0. Different seeds give
// different contents, and so members that can be told apart by their CRC.
Bytes pattern(std::size_t size, std::uint8_t seed) {
    Bytes b(size);
    for (std::size_t i = 0; i < size; ++i) b[i] = std::uint8_t((i * 31 + seed) ^ (i >> 9));
    return b;
}

// The 0 is the starting value, for a CRC taken over all bytes in one call.
std::uint32_t crc(const Bytes& b) { return qel::import::crc32(b.data(), b.size(), 0); }

// Eight lower-case digits with leading zeros, as the messages print a CRC: 0x1a2b becomes
// "00001a2b". The buffer holds these and the closing zero.
std::string hex8(std::uint32_t v) {
    char text[9];
    std::snprintf(text, sizeof text, "%08x", v);
    return text;
}

// Each test builds an archive, runs the import's check on it and compares the whole message. The
// two members and the facts that describe them are shared, and a test may change the facts before
// it checks.
class RomSet : public testing::Test {
protected:
    RomSet() : sound_(pattern(32768, 1)), eprom_(pattern(524288, 2)) {
        // The release facts with the CRCs of this test's members pinned.
        facts_ = qel::release_facts();
        // Whatever is not marlosio.bin gets the CRC of the boot EPROM, so this relies on the facts
        // naming just these two members.
        for (auto& m : facts_.rom_members) m.crc32 = crc(m.name == "marlosio.bin" ? sound_ : eprom_);
    }

    // The default name matters: messages quote the archive's file name, and the expected texts say
    // tolvank.zip. Loops write their cases to the same path, one after the other.
    fs::path write(const std::vector<ZipEntry>& entries, const std::string& name = "tolvank.zip") {
        const fs::path p = dir_.path() / name;
        write_bytes(p.string(), build_zip(entries).bytes);
        return p;
    }

    // The order is relied on below: index 0 is the sound ROM in the entries as well as in the
    // offsets of the built archive, and index 1 is the boot EPROM.
    std::vector<ZipEntry> good() const { return {ZipEntry("marlosio.bin", sound_), ZipEntry("tolvank.bin", eprom_)}; }

    // The checks at start read both members of `zip` as this test wrote them.
    void reads_at_start(const fs::path& zip) {
        qel::GameFileChecks checks;
        // A pointer to the fixture's own facts, so CRCs and digests that a test pins apply to this
        // reader too.
        checks.facts = &facts_;
        checks.log = [](const std::string&) {};
        Bytes sound, eprom;
        std::string eprom_error;
        qel::verify_and_read_rom_set(zip.string(), sound, eprom, eprom_error, checks);
        EXPECT_EQ(sound, sound_);
        EXPECT_EQ(eprom, eprom_);
        // The reader hands back a text for the EPROM apart from its bytes, so both are compared.
        EXPECT_EQ(eprom_error, "");
    }

    // Gives the message of the std::runtime_error that the check throws, or "(no error)" when it
    // passes.
    std::string error(const fs::path& zip) {
        return qel::test::error_of<std::runtime_error>([&] { qel::import::verify_rom_set(zip, facts_); });
    }

    ScratchDir dir_;
    Bytes sound_, eprom_;
    qel::ReleaseFacts facts_;
};

TEST_F(RomSet, RightSetPassesAndReportsItsDigests) {
    // The members stand in reverse order behind an unrelated entry, so they have to be found by
    // name and not by position.
    const fs::path zip = write({ZipEntry("readme.txt", {'h', 'i'}), ZipEntry("tolvank.bin", eprom_, 0),
                                ZipEntry("marlosio.bin", sound_)});
    const qel::import::RomSetDigests d = qel::import::verify_rom_set(zip, facts_);
    EXPECT_EQ(d.crc32.at("marlosio.bin"), crc(sound_));
    EXPECT_EQ(d.crc32.at("tolvank.bin"), crc(eprom_));
    EXPECT_EQ(d.sound_rom_sha256, qel::sha256_hex(sound_.data(), sound_.size()));
    EXPECT_EQ(d.boot_eprom_sha256, qel::sha256_hex(eprom_.data(), eprom_.size()));
}

TEST_F(RomSet, UnpinnedCrcChecksTheSizeOnly) {
    // Drops the CRCs that the constructor pinned.
    facts_ = qel::release_facts();
    Bytes other = pattern(32768, 9);
    // These bytes differ from the fixture's sound ROM but have the right length, which is enough
    // when no CRC is pinned.
    EXPECT_EQ(error(write({ZipEntry("marlosio.bin", other), ZipEntry("tolvank.bin", eprom_)})), "(no error)");
    // One byte less gives 32767. The message still reports the CRC it found, but expects only a
    // size, as there is no CRC to expect.
    other.pop_back();
    EXPECT_EQ(error(write({ZipEntry("marlosio.bin", other), ZipEntry("tolvank.bin", eprom_)})),
              "marlosio.bin in tolvank.zip is a wrong or bad dump: 32767 bytes, CRC " + hex8(crc(other)) +
                  "; expected 32768 bytes." + qel::import::where());
}

TEST_F(RomSet, MissingOrWrongFilesEndWithTheHelpText) {
    Bytes changed = sound_;
    // One flipped bit leaves the size right, so only the CRC can show it. The archive stores the
    // CRC of the changed bytes and is therefore intact: the result is a bad dump, not a damaged
    // archive.
    changed[100] ^= 1;
    const std::string where = qel::import::where();
    struct Case {
        const char* what;
        std::vector<ZipEntry> entries;
        std::string error;
    };
    // The sound ROM is looked for first, so an empty directory reports that member alone. Names
    // are compared with their case, and a base name must begin at a folder separator, which is why
    // xmarlosio.bin does not count.
    const Case cases[] = {
        {"member missing", {ZipEntry("tolvank.bin", eprom_)},
         "tolvank.zip does not contain marlosio.bin (sound board boot ROM). This is not the tolvank arcade ROM set, "
         "or an incomplete one." + where},
        {"empty directory", {},
         "tolvank.zip does not contain marlosio.bin (sound board boot ROM). This is not the tolvank arcade ROM set, "
         "or an incomplete one." + where},
        {"name differs in case", {ZipEntry("MARLOSIO.BIN", sound_), ZipEntry("tolvank.bin", eprom_)},
         "tolvank.zip does not contain marlosio.bin (sound board boot ROM). This is not the tolvank arcade ROM set, "
         "or an incomplete one." + where},
        {"name only ends like the member", {ZipEntry("tolvank/xmarlosio.bin", sound_), ZipEntry("tolvank.bin", eprom_)},
         "tolvank.zip does not contain marlosio.bin (sound board boot ROM). This is not the tolvank arcade ROM set, "
         "or an incomplete one." + where},
        {"one changed byte in a folder", {ZipEntry("tolvank/marlosio.bin", changed), ZipEntry("tolvank.bin", eprom_)},
         "marlosio.bin in tolvank.zip is a wrong or bad dump: 32768 bytes, CRC " + hex8(crc(changed)) +
             "; expected 32768 bytes, CRC " + hex8(crc(sound_)) + "." + where},
        {"one changed byte", {ZipEntry("marlosio.bin", changed), ZipEntry("tolvank.bin", eprom_)},
         "marlosio.bin in tolvank.zip is a wrong or bad dump: 32768 bytes, CRC " + hex8(crc(changed)) +
             "; expected 32768 bytes, CRC " + hex8(crc(sound_)) + "." + where},
        {"second member missing", {ZipEntry("marlosio.bin", sound_)},
         "tolvank.zip does not contain tolvank.bin (boot EPROM 1.7). This is not the tolvank arcade ROM set, or an "
         "incomplete one." + where},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(error(write(c.entries)), c.error);
    }
}

TEST_F(RomSet, DamagedArchivesSaySoWithoutTheHelpText) {
    std::vector<ZipEntry> wrong_crc = good();
    // The member's bytes are still right and would match the facts. Only the CRC stored in the
    // archive is off by a bit, and that is enough for a refusal.
    wrong_crc[0].crc = crc(sound_) ^ 1;
    std::vector<ZipEntry> method = good();
    method[0].method = 14;
    std::vector<ZipEntry> broken = good();
    // These bytes take the place of the compressed data. The first one announces a deflate block
    // of the reserved type 3, so inflating fails at once.
    broken[0].payload = Bytes{0xFF, 0xFF, 0xFF};
    struct Case {
        const char* what;
        std::vector<ZipEntry> entries;
        std::string error;
    };
    const Case cases[] = {
        {"directory CRC wrong", wrong_crc,
         "tolvank.zip: marlosio.bin does not match the CRC stored in the archive (damaged archive)."},
        {"unknown method", method, "tolvank.zip: marlosio.bin uses an unsupported compression method (14)."},
        {"stream does not inflate", broken, "tolvank.zip: marlosio.bin is damaged (it does not decompress)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(error(write(c.entries)), c.error);
    }

    qel::import_test::ZipLayout z = build_zip(good());
    // Overwrites the signature of the first local header. The directory is untouched, so the
    // member is found, and the damage shows only when its data is located.
    qel::import_test::set32(z.bytes, z.local_offsets[0], 0x12345678);
    write_bytes(dir_.file("local.zip"), z.bytes);
    EXPECT_EQ(error(dir_.path() / "local.zip"), "local.zip: marlosio.bin is damaged (bad local header).");

    z = build_zip(good());
    // Offset 20 of a directory entry is the compressed size. 0x7FFFFFFF reaches far past the end
    // of this file, so the range has to be checked before the data is read.
    qel::import_test::set32(z.bytes, z.directory_offsets[0] + 20, 0x7FFFFFFF);
    write_bytes(dir_.file("range.zip"), z.bytes);
    EXPECT_EQ(error(dir_.path() / "range.zip"), "range.zip: marlosio.bin is damaged (data out of range).");

    z = build_zip(good());
    // Clears the signature of the second directory entry. The message blames the directory and
    // does not claim that tolvank.bin is missing.
    qel::import_test::set32(z.bytes, z.directory_offsets[1], 0);
    write_bytes(dir_.file("dir.zip"), z.bytes);
    EXPECT_EQ(error(dir_.path() / "dir.zip"), "dir.zip: the ZIP directory is damaged.");

    // 70,001 entries, the members last: a ZIP64 archive says so, and one
    // whose entry count wrapped has a damaged directory; neither lacks the
    // member.
    {
        std::vector<ZipEntry> crowded;
        for (int i = 0; i < 69999; ++i) crowded.emplace_back("m" + std::to_string(i) + ".bin", Bytes{1}, 0);
        // The loop variable is a plain reference because the entries are moved out of the
        // temporary list, which lives until the loop ends.
        for (ZipEntry& e : good()) crowded.push_back(std::move(e));
        z = build_zip(crowded);
    }
    // The entry count of a plain ZIP has 16 bits, so 70,001 is stored as 70,001 - 65,536 = 4,465.
    // Trusting that number would end the search long before the members, and a complete set would
    // be reported as incomplete.
    write_bytes(dir_.file("wrapped.zip"), z.bytes);
    EXPECT_EQ(error(dir_.path() / "wrapped.zip"), "wrapped.zip: the ZIP directory is damaged.");
    // The same entries, now with the true count in ZIP64 records. The message names the kind of
    // archive, as the check takes only plain ones.
    write_bytes(dir_.file("zip64.zip"), qel::import_test::as_zip64(z, 70001).bytes);
    EXPECT_EQ(error(dir_.path() / "zip64.zip"),
              "zip64.zip is a ZIP64 or damaged archive; an arcade ROM set is a plain ZIP.");
}

// Members kept in a folder of the archive (a set named after its folder) are
// found by their base name, at import and at start alike; damage names the
// member as stored.
TEST_F(RomSet, MembersInAFolderAreFoundByTheirBaseName) {
    const struct {
        const char* sound;
        const char* eprom;
    } layouts[] = {{"tolvank/marlosio.bin", "tolvank/tolvank.bin"},
                   {"roms\\tolvank\\marlosio.bin", "tolvank.bin"},
                   {"marlosio.bin", "a/b/c/tolvank.bin"}};
    // The layouts cover both kinds of separator, several folder levels, and members that do not
    // share a folder.
    for (const auto& l : layouts) {
        SCOPED_TRACE(l.sound);
        const fs::path zip = write({ZipEntry("tolvank/readme.txt", {'h', 'i'}), ZipEntry(l.sound, sound_),
                                    ZipEntry(l.eprom, eprom_, 0)});
        EXPECT_EQ(error(zip), "(no error)");
        // Both readers must agree on how a member is found, or a set could be imported and then be
        // refused at start.
        reads_at_start(zip);
    }
    // The first entry of that base name counts.
    EXPECT_EQ(error(write({ZipEntry("old/marlosio.bin", pattern(32768, 5)), ZipEntry("marlosio.bin", sound_),
                           ZipEntry("tolvank.bin", eprom_)})),
              "marlosio.bin in tolvank.zip is a wrong or bad dump: 32768 bytes, CRC " + hex8(crc(pattern(32768, 5))) +
                  "; expected 32768 bytes, CRC " + hex8(crc(sound_)) + "." + qel::import::where());

    // One list is changed step by step, and each step first undoes the fault before it, so every
    // message has a single cause.
    std::vector<ZipEntry> foldered = {ZipEntry("tolvank/marlosio.bin", sound_), ZipEntry("tolvank/tolvank.bin", eprom_)};
    foldered[0].payload = Bytes{0xFF, 0xFF, 0xFF};
    EXPECT_EQ(error(write(foldered)), "tolvank.zip: tolvank/marlosio.bin is damaged (it does not decompress).");
    // Without a payload of its own the entry is built from its data again, which leaves the method
    // as the only fault.
    foldered[0].payload.reset();
    foldered[0].method = 14;
    EXPECT_EQ(error(write(foldered)), "tolvank.zip: tolvank/marlosio.bin uses an unsupported compression method (14).");
    // Method 8 is deflate, so the member can be unpacked again and the check gets as far as the
    // CRC. That message gives the base name alone, unlike the two above, which include the folder.
    foldered[0].method = 8;
    foldered[0].crc = crc(sound_) ^ 1;
    EXPECT_EQ(error(write(foldered)),
              "tolvank.zip: marlosio.bin does not match the CRC stored in the archive (damaged archive).");
}

// The check reads the archive's end, its directory and the two members, not
// the archive: a set with a large other member (a gigabyte, a hole in the
// file) is checked, at import and at start, reading a few megabytes at most.
TEST_F(RomSet, ALargeArchiveIsCheckedWithoutReadingItWhole) {
    constexpr std::uint64_t kHole = 1ull << 30;
    const fs::path zip = dir_.path() / "tolvank.zip";
    const std::uint64_t size = qel::import_test::write_zip_with_hole(zip.string(), good(), kHole);
    ASSERT_EQ(fs::file_size(zip), size);
    // Makes sure that the file really is larger than the hole, as the limit below would prove
    // little on a small archive.
    ASSERT_GT(size, kHole);

    // The counter is a running total for the process, so the cost is the difference across both
    // checks. The two members unpacked are 557,056 bytes, about 1.1 million for two passes,
    // against a limit of 8,388,608. Reading the hole even once would exceed it more than a hundred
    // times.
    const std::uint64_t before = qel::test::bytes_read_so_far();
    EXPECT_EQ(error(zip), "(no error)");
    reads_at_start(zip);
    EXPECT_LT(qel::test::bytes_read_so_far() - before, std::uint64_t(8) << 20) << "bytes read for two checks";
}

TEST_F(RomSet, FilesThatAreNoZip) {
    // A missing file and a folder each get a message of their own with the full path and the help
    // text. The files below exist but are no archives, and get neither.
    EXPECT_EQ(error(dir_.path() / "none.zip"),
              "The ROM set was not found:\n" + dir_.file("none.zip") + qel::import::where());
    EXPECT_EQ(error(dir_.path()),
              "The ROM set is a folder, not a file:\n" + dir_.path().string() + qel::import::where());
    // The end record of a ZIP takes at least 22 bytes, so 21 cannot hold one.
    write_bytes(dir_.file("short.zip"), Bytes(21, 0));
    EXPECT_EQ(error(dir_.path() / "short.zip"), "short.zip is not a ZIP archive.");
    // Long enough for an end record but without its signature, which gives the second wording.
    write_bytes(dir_.file("text.zip"), Bytes(200, 'x'));
    EXPECT_EQ(error(dir_.path() / "text.zip"), "text.zip is not a ZIP archive (no directory found).");

    // An archive with the longest comment is still found.
    write_bytes(dir_.file("comment.zip"), build_zip(good(), std::string(65535, 'c')).bytes);
    // The comment length has 16 bits, so 65,535 is its maximum. The end record then starts 65,557
    // bytes before the end of the file, and a shorter search would miss it.
    EXPECT_EQ(error(dir_.path() / "comment.zip"), "(no error)");
}

TEST_F(RomSet, WhatImportsAlsoPassesTheChecksAtStart) {
    facts_.sound_rom_sha256 = qel::sha256_hex(sound_.data(), sound_.size());
    const fs::path zip = write(good());
    // Stops here if the import refuses the set, since the start is expected to accept only what
    // was imported.
    ASSERT_EQ(error(zip), "(no error)");
    reads_at_start(zip);

    // A pinned SHA-256 that the start would refuse is refused at import too.
    facts_.sound_rom_sha256 = std::string(64, '0');
    // Size and CRC still match, so the SHA-256 is compared in addition to them, and the message
    // shows the digests in place of size and CRC.
    EXPECT_EQ(error(zip), "marlosio.bin in tolvank.zip is a wrong or bad dump: SHA-256 " +
                              qel::sha256_hex(sound_.data(), sound_.size()) + "; expected " + std::string(64, '0') +
                              "." + qel::import::where());
}

}  // namespace
