// Tests of the game-file checks at start, on fixtures made at test time: a
// sparse raw disk of the release's size whose fsys holds a MIPS ELF from the
// cross toolchain, and ROM-set archives with right and wrong members.
#include "runtime/import/game_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <thread>

#include "runtime/disk/fsys_disk.h"
#include "runtime/import/digest.h"
#include "tests/board/support/fsys_image_builder.h"
#include "tests/import/scratch_dir.h"
#include "tests/import/zip_fixture.h"
#include "tests/support/error_text.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using qel::import_test::build_zip;
using qel::import_test::read_bytes;
using qel::import_test::ScratchDir;
using qel::import_test::write_bytes;
using qel::import_test::write_sparse;
using qel::import_test::ZipEntry;

std::string sha256(const Bytes& b) { return qel::sha256_hex(b.data(), b.size()); }

// Gives the text of the runtime_error that the call throws. A test below relies on "(no error)"
// being the result when nothing is thrown.
std::string error_of(const std::function<void()>& call) { return qel::test::error_of<std::runtime_error>(call); }

// The default ending of the messages. Tests compare whole strings, so wording, spacing and the
// leading blank line all count.
const std::string kAdvice =
    "\n\nPut tolvank.img and tolvank.zip in a folder named \"roms\" in the folder you start qel_port from, beside "
    "the program or up to four folders above it, or pass --disk PATH and --rom-zip PATH. A CHD (tolvank.chd) is "
    "imported once: qel_port --import-roms tolvank.zip --import-disk tolvank.chd";

// The stand-in game program: the cross-built ELF padded to the release's size.
Bytes guest_program(std::uint64_t size) {
    Bytes elf = read_bytes(QEL_TEST_GUEST_ELF);
    // The size is tested before the four magic bytes are indexed. A program larger than the
    // requested size is refused because the resize below would cut it instead of padding it.
    if (elf.size() < 4 || elf[0] != 0x7F || elf[1] != 'E' || elf[2] != 'L' || elf[3] != 'F' || elf.size() > size)
        throw std::runtime_error("fixture program is not a small ELF");
    elf.resize(size, 0);
    return elf;
}

// The defaults give a disk that passes; a test changes one member to break one property at a time.
struct DiskOptions {
    bool with_program = true;
    bool boot_record_matches = true;
    std::uint64_t program_size = qel::release_facts().game_program_size;
};

// Writes a raw disk image of exactly the release's size holding /CODE/vmunix.
Bytes write_disk(const std::string& path, const DiskOptions& o = {}) {
    qel::test::FsysImageBuilder b;
    const std::uint32_t code = b.add_dir(qel::test::FsysImageBuilder::kRoot, "CODE");
    const Bytes program = guest_program(o.program_size);
    const std::uint32_t other = b.add_file(code, "loader", {1, 2, 3, 4});
    // Without the program, vmunix stands for the loader's file, so the boot record below still
    // names a file that exists and only the lookup of /CODE/vmunix fails.
    const std::uint32_t vmunix = o.with_program ? b.add_file(code, "vmunix", program) : other;
    b.add_file(b.add_dir(qel::test::FsysImageBuilder::kRoot, "DATA"), "b.txt", {'h', 'i'});
    qel::test::BuiltImage img = b.build();
    const std::uint32_t named = o.boot_record_matches ? vmunix : other;
    // The chosen file's three header sector numbers go into the second 512-byte sector, at byte
    // offsets 592, 596 and 600. This must follow build(), which is where the sector numbers come
    // from.
    for (unsigned c = 0; c < 3; ++c) img.put32(512 + 0x50 + 4 * c, img.header_sector.at(named)[c]);
    img.write(path, qel::release_facts().raw_disk_size);
    // The padded bytes are returned, not the bare ELF, because they are what the disk holds and
    // what callers compare and hash.
    return program;
}

// Release facts as a test pins them: the real sizes and names with digests
// of the test's own files.
qel::ReleaseFacts facts_pinning(const std::string& program_sha256, const std::string& sound_sha256 = {}) {
    // The function changes its own copy of the release facts. GameFileChecks holds a pointer to
    // the facts, so callers keep the result in a variable that outlives its use.
    qel::ReleaseFacts f = qel::release_facts();
    f.game_program_sha256 = program_sha256;
    f.sound_rom_sha256 = sound_sha256;
    return f;
}

class GameFiles : public testing::Test {
protected:
    void SetUp() override {
        disk_ = dir_.file("tolvank.img");
        program_ = write_disk(disk_);
        // The digest is taken from the program just written, so this must come after write_disk.
        // checks_ then points at facts_; a test that copies checks_ still shares these facts and
        // log_ until it replaces them.
        facts_ = facts_pinning(sha256(program_));
        checks_.facts = &facts_;
        checks_.log = [this](const std::string& line) { log_.push_back(line); };
    }
    ScratchDir dir_;
    std::string disk_;
    Bytes program_;
    qel::ReleaseFacts facts_;
    qel::GameFileChecks checks_;
    std::vector<std::string> log_;
};

TEST_F(GameFiles, ReadsTheVerifiedProgramThroughTheFileSystem) {
    EXPECT_EQ(qel::verify_and_read_game_executable(disk_, checks_), program_);
    EXPECT_TRUE(log_.empty());  // the facts pin the digest: nothing to note
    EXPECT_EQ(qel::read_game_executable_from_disk(disk_), program_);
}

TEST_F(GameFiles, UnpinnedDigestComesFromTheCaller) {
    qel::ReleaseFacts unpinned = facts_pinning("");
    // The log function is copied along with the other checks, so the line expected below still
    // lands in log_.
    qel::GameFileChecks checks = checks_;
    checks.facts = &unpinned;
    checks.recorded_program_sha256 = sha256(program_);
    EXPECT_EQ(qel::verify_and_read_game_executable(disk_, checks), program_);
    ASSERT_EQ(log_.size(), 1u);
    EXPECT_EQ(log_[0], "Game files: this build pins no SHA-256 for the game program /CODE/vmunix; it is held to "
                       "the digest recorded at import");

    // A program that changed after import is caught against the recorded digest.
    checks.recorded_program_sha256 = std::string(64, 'a');
    // 64 characters is the length of a real digest, so the mismatch is in the value. The message
    // must quote the recorded digest as the expected one and the true digest of the program as
    // found.
    const std::string message = error_of([&] { qel::verify_and_read_game_executable(disk_, checks); });
    EXPECT_EQ(message, "The game program on the disk image is not the supported version:\n" + disk_ +
                           "\n\nThis build runs Tolvane Ashkeep AK 2.52 only (program /CODE/vmunix, 1421216 bytes, "
                           "SHA-256 " + std::string(64, 'a') + "). Found 1421216 bytes, SHA-256 " + sha256(program_) +
                           ".");
}

TEST_F(GameFiles, RealFactsWithoutRecordedDigestCheckTheSize) {
    // This build pins no program digest, so with nothing recorded the real
    // facts hold the program to its size only, and say so once.
    testing::internal::CaptureStdout();
    EXPECT_EQ(qel::verify_and_read_game_executable(disk_), program_);
    EXPECT_EQ(qel::verify_and_read_game_executable(disk_), program_);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string line = "Game files: this build pins no SHA-256 for the game program /CODE/vmunix; none was "
                             "recorded at import either, so only its size is checked\n";
    EXPECT_TRUE(out == line || out.empty()) << out;  // empty when another test of this process said it first
    // Searching from position 1 passes over the copy at the start, so a find means the line was
    // written twice.
    EXPECT_EQ(out.find(line, 1), std::string::npos);
}

// The expected message is a function of the path, because make decides the path only when it runs
// in the test's scratch folder.
struct DiskCase {
    const char* what;
    std::function<std::string(ScratchDir&)> make;  // returns the disk path
    std::function<std::string(const std::string&)> message;
};

TEST_F(GameFiles, EveryDiskMessage) {
    const auto not_found = [](const std::string& p) {
        return "The game disk image was not found:\n" + p +
               "\n\nIt is the Tolvane Ashkeep hard disk as a raw image named tolvank.img (3228696576 bytes)." + kAdvice;
    };
    // Takes the size text and returns the message function for it. found is captured by value
    // because the returned function outlives this call.
    const auto wrong_size = [](const std::string& found) {
        return [found](const std::string& p) {
            return "The game disk image has the wrong size:\n" + p + "\n\nFound " + found +
                   ", expected 3228696576 bytes. It must be the raw (uncompressed) Tolvane Ashkeep AK 2.52 hard disk "
                   "image, not a CHD." + kAdvice;
        };
    };
    const auto is_chd = [](const std::string& p) {
        return "The game disk image is a CHD:\n" + p +
               "\n\nThe game runs from the raw hard disk image inside it, which an import makes once." + kAdvice;
    };
    const auto unreadable = [](const std::string& inner) {
        return [inner](const std::string& p) {
            return "The game disk image could not be read as a Tolvane hard disk:\n" + p + "\n\n" + inner + kAdvice;
        };
    };
    const std::string program_sha = sha256(program_);
    const std::vector<DiskCase> cases = {
        {"missing file", [](ScratchDir& d) { return d.file("nothing.img"); }, not_found},
        {"a folder", [](ScratchDir& d) { fs::create_directories(d.file("folder.img")); return d.file("folder.img"); },
         [](const std::string& p) {
             return "The game disk image is a folder, not a file:\n" + p +
                    "\n\nIt is the Tolvane Ashkeep hard disk as a raw image named tolvank.img (3228696576 bytes)." +
                    kAdvice;
         }},
        {"a CHD",
         [](ScratchDir& d) {
             // The file starts with the eight-byte CHD tag followed by zeros. The next case has
             // the .chd name without the tag, so together they show that content decides and not
             // the name.
             Bytes chd = {'M', 'C', 'o', 'm', 'p', 'r', 'H', 'D'};
             chd.resize(4096, 0);
             write_bytes(d.file("tolvank.chd"), chd);
             return d.file("tolvank.chd");
         },
         is_chd},
        // Named like a CHD but not one: judged by its size as any raw image.
        {"not a CHD inside",
         [](ScratchDir& d) {
             write_bytes(d.file("other.chd"), Bytes(4096, 0));
             return d.file("other.chd");
         },
         wrong_size("4096 bytes")},
        {"one byte short", [](ScratchDir& d) { write_sparse(d.file("short.img"), 3228696575ull); return d.file("short.img"); },
         wrong_size("3228696575 bytes")},
        {"empty file", [](ScratchDir& d) { write_bytes(d.file("empty.img"), {}); return d.file("empty.img"); },
         wrong_size("0 bytes")},
        {"right size, no file system",
         [](ScratchDir& d) { write_sparse(d.file("zeros.img"), 3228696576ull); return d.file("zeros.img"); },
         unreadable("cannot read the game executable from the disk image: missing TRAP signature; raw .img required")},
        {"no /CODE/vmunix",
         [](ScratchDir& d) { DiskOptions o; o.with_program = false; write_disk(d.file("nov.img"), o); return d.file("nov.img"); },
         unreadable("cannot read the game executable from the disk image: file not found: /CODE/vmunix")},
        {"boot sector names another file",
         [](ScratchDir& d) {
             DiskOptions o;
             // The boot record now names the loader while /CODE/vmunix is still present, so the
             // refusal comes from the comparison of the two.
             o.boot_record_matches = false;
             write_disk(d.file("boot.img"), o);
             return d.file("boot.img");
         },
         unreadable("/CODE/vmunix is not the executable named by the disk boot sector")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = c.make(dir_);
        EXPECT_EQ(error_of([&] { qel::verify_and_read_game_executable(path, checks_); }), c.message(path));
    }
    // A message about the ROM set takes the ROM set's own advice.
    {
        qel::GameFileChecks advised = checks_;
        // The two texts differ so that the result shows which was used: the ROM set's must appear
        // and the disk's must not.
        advised.advice = "\n\nThe disk's advice.";
        advised.rom_set_advice = "\n\nThe ROM set's advice.";
        const std::string text =
            error_of([&] { qel::verify_and_read_sound_rom(dir_.file("no_such.zip"), advised); });
        EXPECT_NE(text.find("The ROM set's advice."), std::string::npos) << text;
        EXPECT_EQ(text.find("The disk's advice."), std::string::npos) << text;
    }
    // The caller's advice takes the general one's place.
    qel::GameFileChecks advised = checks_;
    advised.advice = "\n\nThe caller's advice.";
    const std::string missing = dir_.file("nothing.img");
    // The expected text is the missing-file message with its default advice cut from the end and
    // the caller's put there.
    EXPECT_EQ(error_of([&] { qel::verify_and_read_game_executable(missing, advised); }),
              not_found(missing).substr(0, not_found(missing).size() - kAdvice.size()) + advised.advice);
}

TEST_F(GameFiles, ProgramOfAnotherVersion) {
    struct Case {
        const char* what;
        std::uint64_t size;
        bool pin_fixture_digest;
    };
    // The first row has the right size, so the digest of 64 zeros alone causes the refusal. The
    // second is 16 bytes short, 1421200, with the fixture's own digest pinned; its message still
    // reports size and digest.
    const Case cases[] = {
        {"right size, other digest", qel::release_facts().game_program_size, false},
        {"other size", 1421216 - 16, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir_.file(std::string("v") + std::to_string(c.size) + ".img");
        DiskOptions o;
        o.program_size = c.size;
        const Bytes program = write_disk(path, o);
        const std::string expected = c.pin_fixture_digest ? sha256(program_) : std::string(64, '0');
        qel::ReleaseFacts facts = facts_pinning(expected);
        qel::GameFileChecks checks = checks_;
        checks.facts = &facts;
        EXPECT_EQ(error_of([&] { qel::verify_and_read_game_executable(path, checks); }),
                  "The game program on the disk image is not the supported version:\n" + path +
                      "\n\nThis build runs Tolvane Ashkeep AK 2.52 only (program /CODE/vmunix, 1421216 bytes, SHA-256 " +
                      expected + "). Found " + std::to_string(c.size) + " bytes, SHA-256 " + sha256(program) + ".");
    }
}

// A disk reader that the file system does not come from: its own refusals
// reach the player unchanged, file-system ones with the reader's prefix.
class RefusingDisk : public qel::GameDisk {
public:
    // The file-header lookup is the call that refuses. The other two overrides only complete the
    // interface and return neutral values.
    std::uint32_t file_header_sector(std::string_view) const override { throw qel::FsysError("inode outside file table"); }
    std::uint32_t boot_executable_header_sector() const override { return 0; }
    std::vector<std::uint8_t> read_file(std::string_view) const override { return {}; }
};

TEST_F(GameFiles, DiskReaderRefusalsAreWrapped) {
    qel::GameFileChecks checks = checks_;
    // This refusal happens while opening, before a disk object exists. The plain reader passes the
    // text on as it is, and the verifying one wraps it in the message for the player with path and
    // advice.
    checks.open_disk = [](const std::string&) -> std::unique_ptr<qel::GameDisk> {
        throw std::runtime_error("could not open the image for reading");
    };
    EXPECT_EQ(error_of([&] { qel::read_game_executable_from_disk(disk_, checks); }),
              "could not open the image for reading");
    EXPECT_EQ(error_of([&] { qel::verify_and_read_game_executable(disk_, checks); }),
              "The game disk image could not be read as a Tolvane hard disk:\n" + disk_ +
                  "\n\ncould not open the image for reading" + kAdvice);
    // Here opening works and the lookup throws an FsysError, which gets the "cannot read the game
    // executable" prefix.
    checks.open_disk = [](const std::string&) { return std::make_unique<RefusingDisk>(); };
    EXPECT_EQ(error_of([&] { qel::read_game_executable_from_disk(disk_, checks); }),
              "cannot read the game executable from the disk image: inode outside file table");
}

// The main thread and the fast-boot preparation thread check the same files
// at the same time.
TEST_F(GameFiles, ChecksRunOnTwoThreadsAtOnce) {
    const Bytes sound = Bytes(32768, 0x5A);
    const std::string zip = dir_.file("tolvank.zip");
    write_bytes(zip, build_zip({{"marlosio.bin", sound}, {"tolvank.bin", Bytes(524288, 1)}}).bytes);
    qel::ReleaseFacts facts = facts_pinning(sha256(program_), sha256(sound));
    qel::GameFileChecks checks = checks_;
    checks.facts = &facts;
    // The copied log function appends to log_ without a lock, so it is removed before two threads
    // use the same checks.
    checks.log = {};
    bool ok[2] = {false, false};
    // Both threads only read the archive, the disk, the facts and the checks. The buffers are
    // local to each round and each thread writes its own element of ok, so the test adds no race
    // of its own.
    auto job = [&](int i) {
        for (int round = 0; round < 3; ++round) {
            Bytes s, e;
            std::string error;
            qel::verify_and_read_rom_set(zip, s, e, error, checks);
            ok[i] = qel::verify_and_read_game_executable(disk_, checks) == program_ && s == sound &&
                    e.size() == 524288 && error.empty();
            // Leaving at the first failure keeps ok[i] false; a later good round would otherwise
            // hide it.
            if (!ok[i]) return;
        }
    };
    std::thread other(job, 1);
    job(0);
    // The join comes before ok is read and before the locals that job refers to go out of scope.
    other.join();
    EXPECT_TRUE(ok[0]);
    EXPECT_TRUE(ok[1]);
}

// ROM sets -----------------------------------------------------------------

Bytes pattern(std::size_t n, std::uint8_t seed) {
    Bytes b(n);
    // Multiplying by 7 alone would repeat every 256 bytes; adding i >> 9 shifts each following
    // 512-byte stretch by one. With seed 3, byte 0 is 3, byte 1 is 10 and byte 512 is 4. Another
    // seed changes every byte, so the digest differs while the size does not.
    for (std::size_t i = 0; i < n; ++i) b[i] = std::uint8_t(seed + i * 7 + (i >> 9));
    return b;
}

class RomSet : public testing::Test {
protected:
    void SetUp() override {
        sound_ = pattern(32768, 3);
        eprom_ = pattern(524288, 9);
        // Only the sound ROM's digest is taken from the fixture; the program's is left empty
        // because these tests read no disk.
        facts_ = facts_pinning("", sha256(sound_));
        checks_.facts = &facts_;
        checks_.log = [](const std::string&) {};
    }
    std::string archive(const std::string& name, const std::vector<ZipEntry>& entries) {
        const std::string path = dir_.file(name);
        write_bytes(path, build_zip(entries).bytes);
        return path;
    }
    ScratchDir dir_;
    Bytes sound_, eprom_;
    qel::ReleaseFacts facts_;
    qel::GameFileChecks checks_;
};

TEST_F(RomSet, ReadsBothMembers) {
    // The two members differ in compression, and the sound ROM comes second, so it has to be found
    // by name and not by position.
    const std::string zip = archive("tolvank.zip", {{"tolvank.bin", eprom_}, {"marlosio.bin", sound_, 0}});
    EXPECT_EQ(qel::verify_and_read_sound_rom(zip, checks_), sound_);
    // eprom and error start with leftovers to show that a successful call replaces both, the error
    // with empty text.
    Bytes sound, eprom{1};
    std::string error = "stale";
    qel::verify_and_read_rom_set(zip, sound, eprom, error, checks_);
    EXPECT_EQ(sound, sound_);
    EXPECT_EQ(eprom, eprom_);
    EXPECT_EQ(error, "");
}

TEST_F(RomSet, MissingBootEpromIsNoFailure) {
    const std::string zip = archive("tolvank.zip", {{"marlosio.bin", sound_}});
    Bytes sound, eprom{1, 2};
    std::string error;
    qel::verify_and_read_rom_set(zip, sound, eprom, error, checks_);
    EXPECT_EQ(sound, sound_);
    // The missing boot EPROM is reported through error and not thrown. The old two bytes must be
    // gone, so a caller cannot take them for the EPROM.
    EXPECT_TRUE(eprom.empty());
    EXPECT_EQ(error, "zip: tolvank.bin not found in " + zip);
}

TEST_F(RomSet, EverySoundRomMessage) {
    using Inner = std::function<std::string(const std::string&)>;
    // inner is a function rather than text because some of the archive errors contain the path,
    // which is known only when the case runs.
    const auto unreadable = [](Inner inner) {
        return [inner](const std::string& p) {
            return "The sound ROM marlosio.bin could not be read from the ROM archive:\n" + p + "\n\n" +
                   inner(p) + kAdvice;
        };
    };
    struct Case {
        const char* what;
        std::function<std::string()> make;
        std::function<std::string(const std::string&)> message;
    };
    // The data stays intact and only the recorded CRC is wrong, so the refusal comes from the CRC
    // comparison.
    ZipEntry bad_crc{"marlosio.bin", sound_};
    bad_crc.crc = 0xDEADBEEF;
    // Cases create their files one at a time under different names in one folder. The sparse one
    // is 67108865 bytes, one more than 64 MiB.
    const std::vector<Case> cases = {
        {"missing archive", [&] { return dir_.file("none.zip"); },
         [](const std::string& p) {
             return "The ROM archive was not found:\n" + p +
                    "\n\nIt is the arcade ROM set tolvank.zip, which holds the sound boot ROM marlosio.bin." + kAdvice;
         }},
        {"archive is a folder", [&] { fs::create_directories(dir_.file("d.zip")); return dir_.file("d.zip"); },
         [](const std::string& p) {
             return "The ROM archive is a folder, not a file:\n" + p +
                    "\n\nIt is the arcade ROM set tolvank.zip, which holds the sound boot ROM marlosio.bin." + kAdvice;
         }},
        {"member missing", [&] { return archive("a.zip", {{"tolvank.bin", eprom_}}); },
         unreadable(Inner([](const std::string& p) { return "zip: marlosio.bin not found in " + p; }))},
        {"member in another case", [&] { return archive("b.zip", {{"MARLOSIO.BIN", sound_}}); },
         unreadable(Inner([](const std::string& p) { return "zip: marlosio.bin not found in " + p; }))},
        {"not a ZIP archive", [&] { write_bytes(dir_.file("c.zip"), Bytes(100, 'x')); return dir_.file("c.zip"); },
         unreadable(Inner([](const std::string& p) { return "zip: no end-of-directory record in " + p; }))},
        {"member fails its CRC", [&] { return archive("e.zip", {bad_crc}); },
         unreadable(Inner([](const std::string&) { return std::string("zip: size or CRC mismatch for marlosio.bin"); }))},
        // Only the end of a large file is read: it has no directory there.
        {"large file of no archive", [&] { write_sparse(dir_.file("f.zip"), 67108865); return dir_.file("f.zip"); },
         unreadable(Inner([](const std::string& p) { return "zip: no end-of-directory record in " + p; }))},
        {"member of another size", [&] { return archive("g.zip", {{"marlosio.bin", pattern(16384, 3)}}); },
         [&](const std::string& p) {
             return "marlosio.bin in the ROM archive is not the expected sound ROM:\n" + p +
                    "\n\nExpected 32768 bytes, SHA-256 " + sha256(sound_) + ". Found 16384 bytes, SHA-256 " +
                    sha256(pattern(16384, 3)) + ".";
         }},
        {"member with another digest", [&] { return archive("h.zip", {{"marlosio.bin", pattern(32768, 4)}}); },
         [&](const std::string& p) {
             // Seed 4 in place of 3 moves each byte up by one, so the size is right and the digest
             // alone refuses.
             return "marlosio.bin in the ROM archive is not the expected sound ROM:\n" + p +
                    "\n\nExpected 32768 bytes, SHA-256 " + sha256(sound_) + ". Found 32768 bytes, SHA-256 " +
                    sha256(pattern(32768, 4)) + ".";
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string zip = c.make();
        EXPECT_EQ(error_of([&] { qel::verify_and_read_sound_rom(zip, checks_); }), c.message(zip));
        // Both entry points give the same message.
        Bytes sound, eprom{7};
        std::string error = "kept";
        EXPECT_EQ(error_of([&] { qel::verify_and_read_rom_set(zip, sound, eprom, error, checks_); }), c.message(zip));
        // After a refusal, eprom and error keep what the caller put in them. sound is not checked
        // here because a refused ROM can be handed back, as the next test shows.
        EXPECT_EQ(eprom, Bytes{7});
        EXPECT_EQ(error, "kept");
    }
}

TEST_F(RomSet, RefusedSoundRomIsStillHandedBack) {
    const Bytes other = pattern(32768, 5);
    const std::string zip = archive("tolvank.zip", {{"marlosio.bin", other}, {"tolvank.bin", eprom_}});
    Bytes sound, eprom;
    std::string error;
    EXPECT_NE(error_of([&] { qel::verify_and_read_rom_set(zip, sound, eprom, error, checks_); }), "(no error)");
    // The refused bytes reach sound before the exception leaves, so a caller can still inspect
    // them. The boot EPROM is in the archive but is not delivered.
    EXPECT_EQ(sound, other);
    EXPECT_TRUE(eprom.empty());
}

TEST_F(RomSet, UnpinnedSoundRomDigestComesFromTheCaller) {
    const std::string zip = archive("tolvank.zip", {{"marlosio.bin", sound_}});
    qel::ReleaseFacts unpinned = facts_pinning("", "");
    qel::GameFileChecks checks = checks_;
    checks.facts = &unpinned;
    std::vector<std::string> log;
    checks.log = [&](const std::string& line) { log.push_back(line); };
    checks.recorded_sound_rom_sha256 = sha256(sound_);
    EXPECT_EQ(qel::verify_and_read_sound_rom(zip, checks), sound_);
    // A genuine digest of other data, so the recorded value has the right form but does not match.
    checks.recorded_sound_rom_sha256 = sha256(eprom_);
    EXPECT_NE(error_of([&] { qel::verify_and_read_sound_rom(zip, checks); }).find("is not the expected sound ROM"),
              std::string::npos);
    // Nothing pinned and nothing recorded: the size alone decides.
    checks.recorded_sound_rom_sha256.clear();
    EXPECT_EQ(qel::verify_and_read_sound_rom(zip, checks), sound_);
    // One line per call: the matching, the refused and the size-only read each log once through
    // the caller's function. The last is at index 2.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[2], "Game files: this build pins no SHA-256 for the sound ROM marlosio.bin; none was recorded at "
                      "import either, so only its size is checked");
}

}  // namespace
