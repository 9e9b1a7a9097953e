// Tests of atomic file replacement: folders, stale temporary files, refusals,
// interrupted writes and outputs that would overwrite an input.
#include "runtime/import/atomic_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/import/scratch_dir.h"
#include "tests/support/error_text.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using qel::import_test::read_bytes;
using qel::import_test::ScratchDir;
using qel::import_test::write_bytes;

// Runs write_file_atomically on real files in a new ScratchDir per test, then looks at the bytes
// at the target and, in most tests, for a leftover file named after the target plus ".tmp".
// Refusals are checked by the exception's text, which error_of returns. Two tests fork a child, so
// that a file-size limit or a SIGKILL strikes only the child while the parent inspects what is
// left on disk.
std::string error_of(const std::function<void()>& call) { return qel::test::error_of<std::runtime_error>(call); }

TEST(AtomicFile, WritesAndReplaces) {
    ScratchDir dir;
    struct Case {
        const char* what;
        std::string path;
        Bytes before;  // empty vector with `exists` false: no file before
        bool exists;
        Bytes after;
    };
    // The shrinking cases matter most: with 1000 bytes replaced by one, a writer that wrote over
    // the old file in place without cutting it would leave 999 bytes of 7 behind the new one.
    const std::vector<Case> cases = {
        {"new file", dir.file("a.bin"), {}, false, {1, 2, 3}},
        {"missing folder chain", dir.file("x/y/z/castle-boot.cache"), {}, false, {9, 9}},
        {"empty contents", dir.file("empty.bin"), {}, false, {}},
        {"replace longer with shorter", dir.file("b.bin"), Bytes(1000, 7), true, {4}},
        {"replace with empty", dir.file("c.bin"), Bytes(10, 1), true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.exists) write_bytes(c.path, c.before);
        qel::write_file_atomically(c.path, c.after);
        EXPECT_EQ(read_bytes(c.path), c.after);
        EXPECT_FALSE(fs::exists(c.path + ".tmp"));
    }
}

TEST(AtomicFile, StaleTemporaryFileIsReplacedAndRenamedAway) {
    ScratchDir dir;
    const std::string target = dir.file("timekeeper.bin");
    // If the stale file were reused without being emptied, the two new bytes would be followed by
    // 4998 bytes of 0xEE.
    write_bytes(target + ".tmp", Bytes(5000, 0xEE));
    qel::write_file_atomically(target, {1, 2});
    EXPECT_EQ(read_bytes(target), (Bytes{1, 2}));
    EXPECT_FALSE(fs::exists(target + ".tmp"));
}

TEST(AtomicFile, LinkPlantedAsTheTemporaryNameIsNotWrittenThrough) {
    ScratchDir dir;
    const std::string victim = dir.file("victim.bin");
    write_bytes(victim, {5, 5, 5});
    const std::string target = dir.file("save.bin");
    // Opening the temporary name through the link would put the new byte into victim.bin, and the
    // rename would then move the link itself to save.bin. Reading the target alone would not show
    // that, so the victim is read as well.
    fs::create_symlink(victim, target + ".tmp");
    qel::write_file_atomically(target, {1});
    EXPECT_EQ(read_bytes(victim), (Bytes{5, 5, 5}));
    EXPECT_EQ(read_bytes(target), (Bytes{1}));
}

TEST(AtomicFile, RefusalsLeaveTheTargetAndNoTemporaryFile) {
    ScratchDir dir;
    const std::string blocker = dir.file("plain_file");
    write_bytes(blocker, {1});
    // The parent path runs through a regular file, so the folder "sub" cannot be made, and the
    // system's reason for that has to reach the message.
    const std::string under_file = blocker + "/sub/save.bin";
    EXPECT_EQ(error_of([&] { qel::write_file_atomically(under_file, {1, 2}); }),
              "cannot write " + under_file + " (Not a directory)")
        << "the reason is named";
    EXPECT_EQ(read_bytes(blocker), (Bytes{1}));

    // A target that is a non-empty folder cannot be renamed over.
    const std::string folder_target = dir.file("folder_target");
    fs::create_directories(folder_target + "/inside");
    const std::string message = error_of([&] { qel::write_file_atomically(folder_target, {1}); });
    // Only the text before the system's reason is fixed; the next check just asks that some reason
    // follows it.
    EXPECT_EQ(message.rfind("cannot replace " + folder_target + ": ", 0), 0u) << message;
    EXPECT_GT(message.size(), ("cannot replace " + folder_target + ": ").size());
    EXPECT_FALSE(fs::exists(folder_target + ".tmp"));
    EXPECT_TRUE(fs::is_directory(folder_target + "/inside"));

    if (::geteuid() != 0) {  // root writes into read-only folders anyway
        const std::string locked = dir.file("locked");
        fs::create_directories(locked);
        write_bytes(locked + "/save.bin", {3});
        // Read and execute still let save.bin be found and read, but without write permission on
        // the folder no entry can be created or renamed in it.
        fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_EQ(error_of([&] { qel::write_file_atomically(locked + "/save.bin", {4}); }),
                  "cannot write " + locked + "/save.bin (Permission denied)");
        // Entries in the folder can be read back and deleted again only once its owner has the
        // permissions back.
        fs::permissions(locked, fs::perms::owner_all);
        EXPECT_EQ(read_bytes(locked + "/save.bin"), (Bytes{3}));
    }
}

// A write that runs out of room (the file-size limit stands in for a full
// disk) fails without touching the old file, and names the reason.
TEST(AtomicFile, FailedWriteKeepsTheOldFileWhole) {
    ScratchDir dir;
    const std::string target = dir.file("castle-boot.cache");
    const Bytes old_bytes(3000, 0x11);
    write_bytes(target, old_bytes);
    // The lowered limit holds for a whole process, and an ordinary user cannot raise a hard limit
    // again, so it is set in a child.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // 8192 bytes lie above the old file's 3000 and far below the 1 MiB written next, so the
        // write begins and fails partway. With SIGXFSZ ignored, it returns an error instead of
        // ending the child.
        struct rlimit limit {8192, 8192};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const std::string message = error_of([&] { qel::write_file_atomically(target, Bytes(1 << 20, 0x22)); });
        ::_exit(message == "cannot write " + target + " (File too large)" ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read_bytes(target), old_bytes);
    EXPECT_FALSE(fs::exists(target + ".tmp"));
}

// A process killed at any moment of a save leaves the old file or the new
// one, never a mix; a leftover temporary file does not stop the next save.
TEST(AtomicFile, KilledWriterLeavesOldOrNewFile) {
    ScratchDir dir;
    const std::string target = dir.file("flyover-boot-3.cache");
    const Bytes old_bytes(64 << 10, 0x33);
    // The old and new contents differ in both size and fill byte, so a truncated or mixed file
    // equals neither of them.
    const Bytes new_bytes(16 << 20, 0x44);
    for (int round = 0; round < 6; ++round) {
        write_bytes(target, old_bytes);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child never leaves this loop by itself; the parent's SIGKILL ends it.
            for (;;) qel::write_file_atomically(target, new_bytes);
        }
        // The delay grows from 0 to 1500 microseconds over the six rounds, so the kill lands at
        // different points of the save.
        std::this_thread::sleep_for(std::chrono::microseconds(300 * round));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        // The child has been reaped by now, so nothing can change the file while it is read.
        const Bytes now = read_bytes(target);
        EXPECT_TRUE(now == old_bytes || now == new_bytes) << "round " << round << ": " << now.size() << " bytes";
        qel::write_file_atomically(target, {7});
        EXPECT_EQ(read_bytes(target), (Bytes{7}));
        EXPECT_FALSE(fs::exists(target + ".tmp"));
    }
}

TEST(AtomicFile, OutputEqualToAnInputIsRefused) {
    ScratchDir dir;
    const std::string input = dir.file("tolvank.zip");
    write_bytes(input, {1, 2, 3});
    fs::create_directories(dir.file("sub"));
    const std::string hard_link = dir.file("sub/alias.zip");
    fs::create_hard_link(input, hard_link);
    const std::string dotted = dir.file("sub/../tolvank.zip");
    struct Case {
        const char* what;
        std::string output;
    };
    // One file named three ways: the same string, a path that matches only once ".." is resolved,
    // and a second directory entry for the same inode, which comparing paths cannot find.
    const Case refused[] = {{"same path", input}, {"path through ..", dotted}, {"hard link", hard_link}};
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        // The matching input stands second in the list, after a file that does not exist, so the
        // search must go on past the first entry. The message names the input as listed.
        EXPECT_EQ(error_of([&] { qel::write_file_atomically(c.output, {9}, {dir.file("other"), input}); }),
                  "cannot write " + c.output + ": it is one of the run's input files (" + input + ")");
        EXPECT_EQ(read_bytes(input), (Bytes{1, 2, 3}));
    }
    // An input that does not exist yet is still protected by its path.
    const std::string future = dir.file("later.bin");
    // Neither name exists yet, so there is no inode to compare, and "./later.bin" must match
    // "later.bin" by path alone.
    EXPECT_NE(error_of([&] { qel::write_file_atomically(future, {1}, {dir.file("./later.bin")}); }), "(no error)");
    EXPECT_FALSE(fs::exists(future));
    // Other outputs pass.
    qel::write_file_atomically(dir.file("out.bin"), {5}, {input, ""});
    EXPECT_EQ(read_bytes(dir.file("out.bin")), (Bytes{5}));
}

}  // namespace
