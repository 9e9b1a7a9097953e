// Bounded whole-file reads: what is read, what is refused before a byte is
// read (folders, FIFOs, devices, files over the limit), and the escaped form
// in which a file's bytes may appear in a message.
#include "runtime/platform/files/bounded_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "tests/support/hostile_files.h"
#include "tests/support/scratch_dir.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

// Runs each kind of path through read_bounded_file, which reports a fault as a value, then repeats
// some through read_file_within, whose exception text is compared whole.
TEST(BoundedFile, ReadsRegularFilesWithinTheLimitAndRefusesEverythingElse) {
    test::ScratchDir dir;
    const fs::path five = dir.path() / "five";
    // The temporary stream is destroyed at the end of this statement, so the five bytes are
    // flushed and the file is closed before anything reads it.
    std::ofstream(five, std::ios::binary) << "12345";
    const fs::path fifo = dir.path() / "fifo";
    // Nothing ever opens the write end, so a plain blocking open for reading would hang the test
    // here instead of failing it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path link = dir.path() / "link";
    fs::create_symlink(five, link);

    // The limit is inclusive: five bytes pass at 5 and are too_large at 4. The folder, FIFO and
    // device rows have limits of 100 or more, so they must be refused for their kind. Going by a
    // byte count alone, /dev/zero would deliver a full 1 GiB first.
    const struct {
        const char* what;
        fs::path path;
        std::uint64_t limit;
        bool no_follow;
        FileReadFault fault;
        std::string bytes;
    } cases[] = {
        {"within the limit", five, 6, false, FileReadFault::none, "12345"},
        {"exactly the limit", five, 5, false, FileReadFault::none, "12345"},
        {"one byte over", five, 4, false, FileReadFault::too_large, ""},
        {"an empty limit", five, 0, false, FileReadFault::too_large, ""},
        {"a folder", dir.path(), 100, false, FileReadFault::not_regular, ""},
        {"a FIFO without a writer", fifo, 100, false, FileReadFault::not_regular, ""},
        {"an endless device", "/dev/zero", 1u << 30, false, FileReadFault::not_regular, ""},
        {"a missing file", dir.path() / "none", 100, false, FileReadFault::cannot_open, ""},
        {"a link, followed", link, 100, false, FileReadFault::none, "12345"},
        {"a link, not followed", link, 100, true, FileReadFault::cannot_open, ""},
    };
    for (const auto& c : cases) {
        const FileRead r = read_bounded_file(c.path, c.limit, c.no_follow);
        EXPECT_EQ(r.fault, c.fault) << c.what;
        // Refused rows expect an empty string, so a fault that still handed back the first bytes
        // of the file would fail here.
        EXPECT_EQ(std::string(r.bytes.begin(), r.bytes.end()), c.bytes) << c.what;
    }

    // The texts name the file and say why.
    const auto text = [](const fs::path& p, std::uint64_t limit) {
        try {
            read_file_within(p, limit, "input replay");
        } catch (const std::runtime_error& e) {
            return std::string(e.what());
        }
        // Reached when nothing was thrown; the marker matches none of the expected texts, so an
        // unexpected success shows up as a mismatch.
        return std::string("(read)");
    };
    EXPECT_EQ(text(five, 4), "input replay " + five.string() + " is larger than 4 bytes (5 bytes)");
    EXPECT_EQ(text(fifo, 4), "input replay " + fifo.string() + " is not a regular file");
    EXPECT_EQ(text(dir.path() / "none", 4),
              "cannot open input replay " + (dir.path() / "none").string() + " (No such file or directory)");
    // The limit equals the size, so this throwing variant must accept the boundary too.
    EXPECT_EQ(read_text_within(five, 5), "12345");
}

// A file the program finds on its own: missing says nothing, anything but a
// regular file within the limit is refused with words that name it.
TEST(BoundedFile, AFoundFileIsItsTextOrARefusalOrMissing) {
    test::ScratchDir dir;
    const fs::path note = dir.path() / "note.txt";
    std::ofstream(note, std::ios::binary) << "gold=5\n";
    // Starts non-empty so that the check after the successful read proves the call clears an old
    // refusal.
    std::string refusal = "stale";
    EXPECT_EQ(read_found_text(note, 64, refusal), std::optional<std::string>("gold=5\n"));
    EXPECT_EQ(refusal, "");
    // Missing and refused both return nullopt; a caller can tell them apart by whether the refusal
    // text is empty.
    EXPECT_EQ(read_found_text(dir.path() / "none", 64, refusal), std::nullopt);
    EXPECT_EQ(refusal, "") << "missing is no fault";
    // The note is 7 bytes with its newline, over the limit of 3; the last argument becomes the
    // opening words of the refusal.
    EXPECT_EQ(read_found_text(note, 3, refusal, "hero note"), std::nullopt);
    EXPECT_EQ(refusal, "hero note " + note.string() + " is larger than 3 bytes (7 bytes)");
    for (const test::Hostile kind : test::kHostileKinds) {
        SCOPED_TRACE(test::hostile_name(kind));
        const fs::path path = dir.path() / "found";
        test::make_hostile(path, kind);
        // Taken after make_hostile, so whatever building the entry reads is not charged to the
        // call under test.
        const std::uint64_t read_before = test::bytes_read_so_far();
        EXPECT_EQ(read_found_text(path, 1u << 20, refusal), std::nullopt);
        if (kind == test::Hostile::dangling_link)
            EXPECT_EQ(refusal, "") << "a link to nothing is as missing";
        else
            EXPECT_NE(refusal.find(path.string()), std::string::npos) << refusal;
        // A refusal must also leave the entry as it was, neither removed nor replaced.
        EXPECT_TRUE(test::still_hostile(path, kind));
        EXPECT_LT(test::bytes_read_so_far() - read_before, std::uint64_t(1) << 20);
    }
}

// A header read: at most the count asked for, of a regular file only, never
// waiting on a FIFO, also of a huge file.
TEST(BoundedFile, AHeadIsTheFirstBytesOfARegularFileOnly) {
    test::ScratchDir dir;
    const fs::path small = dir.path() / "small";
    std::ofstream(small, std::ios::binary) << "QELOVL";
    // A count beyond the end is no fault: asking for 64 of 6 bytes gives 6, and asking for 0 gives
    // none.
    const struct {
        std::uint64_t count;
        std::string bytes;
    } regular[] = {{4, "QELO"}, {6, "QELOVL"}, {64, "QELOVL"}, {0, ""}};
    for (const auto& c : regular) {
        const FileRead r = read_file_head(small, c.count);
        EXPECT_EQ(r.fault, FileReadFault::none);
        // The size is the length of the whole file, not of the part returned: a count of 4 yields
        // 4 bytes but still reports 6.
        EXPECT_EQ(r.size, 6u);
        EXPECT_EQ(std::string(r.bytes.begin(), r.bytes.end()), c.bytes) << c.count;
    }
    EXPECT_EQ(read_file_head(dir.path() / "none", 8).fault, FileReadFault::cannot_open);
    for (const test::Hostile kind : test::kHostileKinds) {
        SCOPED_TRACE(test::hostile_name(kind));
        const fs::path path = dir.path() / "head";
        test::make_hostile(path, kind);
        const std::uint64_t read_before = test::bytes_read_so_far();
        const FileRead r = read_file_head(path, 64);
        switch (kind) {
        // Unlike a whole-file read, a head has no size to refuse, so the huge file succeeds: 64
        // zero bytes from its hole, with its full length reported.
        case test::Hostile::sparse_3gib:
            EXPECT_EQ(r.fault, FileReadFault::none);
            EXPECT_EQ(r.bytes, std::vector<std::uint8_t>(64, 0));
            EXPECT_EQ(r.size, test::kSparseBytes);
            break;
        case test::Hostile::dangling_link: EXPECT_EQ(r.fault, FileReadFault::cannot_open); break;
        default: EXPECT_EQ(r.fault, FileReadFault::not_regular); break;
        }
        EXPECT_TRUE(test::still_hostile(path, kind));
        // Bounds the real reading to under 1 MiB, so fetching the whole file and trimming it to 64
        // bytes would fail.
        EXPECT_LT(test::bytes_read_so_far() - read_before, std::uint64_t(1) << 20);
    }
}

// Taken in an open folder: a link at the name is refused when asked.
TEST(BoundedFile, AFileTakenInAnOpenFolder) {
    test::ScratchDir dir;
    std::ofstream(dir.path() / "entry", std::ios::binary) << "abc";
    fs::create_symlink(dir.path() / "entry", dir.path() / "link");
    // O_DIRECTORY makes the open fail on anything but a folder. All three reads below share this
    // descriptor, so read_bounded_file_at must leave it open.
    const int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    const FileRead r = read_bounded_file_at(folder, "entry", 16);
    EXPECT_EQ(r.fault, FileReadFault::none);
    EXPECT_EQ(std::string(r.bytes.begin(), r.bytes.end()), "abc");
    EXPECT_EQ(read_bounded_file_at(folder, "link", 16, true).fault, FileReadFault::cannot_open);
    // Without the last argument the link is followed, so the same name now reads.
    EXPECT_EQ(read_bounded_file_at(folder, "link", 16).fault, FileReadFault::none);
    ::close(folder);
}

TEST(BoundedFile, BytesInMessagesAreEscapedAndCut) {
    // The row with a zero byte passes its length, since a bare literal would end at that byte. A
    // backslash is doubled so that text already containing one cannot pass for an escape. Dots
    // appear when something was cut: "abcdef" at 3 gains them, "abc" at 3 does not.
    const struct {
        std::string bytes;
        std::size_t shown;
        std::string text;
    } cases[] = {
        {"plain words", 64, "plain words"},
        {"\x1b[2J\x07", 64, "\\x1b[2J\\x07"},
        {std::string("a\0b", 3), 64, "a\\x00b"},
        {"tab\tline\nend\r", 64, "tab\\tline\\nend\\r"},
        {"back\\slash", 64, "back\\\\slash"},
        {"\xff\xfe", 64, "\\xff\\xfe"},
        {"abcdef", 3, "abc..."},
        {"abc", 3, "abc"},
    };
    for (const auto& c : cases) EXPECT_EQ(escaped_bytes(c.bytes, c.shown), c.text) << c.text;
}

}  // namespace
}  // namespace qel
