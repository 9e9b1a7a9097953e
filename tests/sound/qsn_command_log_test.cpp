// Sound command log: guarded opening, reported write errors, and the lines
// the unfiltered stem filter writes to the log named by the environment.
#include "runtime/sound/qsn_command_log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/sound/qsn_stem_filter.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

// The process-wide log opens once, at the first logged line; the variable is
// set before any test runs.
const fs::path kSharedLogPath = fs::temp_directory_path() / ("qel_qsn_cmd_log_" + std::to_string(getpid()) + ".txt");
// Globals of one source file are initialised in the order they are written, so the path above
// exists before this reads it. The 1 replaces a value inherited from the shell, and setenv returns
// 0 on success.
const bool kSharedLogConfigured = setenv("QEL_QSN_CMD_LOG", kSharedLogPath.c_str(), 1) == 0;

// A file that cannot be opened reads as an empty string, so a comparison with expected text fails
// instead of throwing.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every test gets an empty folder of its own process, removed afterwards, so file names can repeat
// between tests.
class CommandLog : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("qel_cmd_log_test_" + std::to_string(getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

TEST_F(CommandLog, WritesLinesToAnAcceptedPath) {
    const fs::path p = dir / "log.txt";
    {
        // The temporary stream is destroyed at the semicolon, so the old text is on disk before
        // the log opens the same path and has to truncate it.
        std::ofstream(p) << "old contents that must go\n";
    }
    QsnCommandLog log;
    ASSERT_TRUE(log.open(p.string(), make_output_path_guard()));
    EXPECT_TRUE(log.write("a\n", 2, false));
    // The third argument asks for a flush. The file is read back while the log is still open, so
    // this write must push out the unflushed "a" line as well.
    EXPECT_TRUE(log.write("bc\n", 3, true));
    EXPECT_EQ(read_file(p), "a\nbc\n");
    EXPECT_TRUE(log.close());
    EXPECT_FALSE(log.is_open());
}

TEST_F(CommandLog, ARefusedOrFailedOpenIsReportedOnceAndLogsNothing) {
    const fs::path target = dir / "target.txt";
    std::ofstream(target) << "keep me\n";
    const fs::path link = dir / "link.txt";
    fs::create_symlink(target, link);
    const fs::path input = dir / "input.bin";
    std::ofstream(input) << "rom\n";

    struct Case {
        const char* what;
        std::string path;
        const char* reason;  // part of the one report line
    };
    // The reason text tells the cases apart. The "roms" folder is never created, so without its
    // own text a refusal by the guard would look the same as a plain failure to open.
    const std::vector<Case> cases = {
        {"a symbolic link", link.string(), "symbolic link"},
        {"a protected folder", (dir / "roms" / "qel_cmd_log.txt").string(),
         "names a file in protected project ROM assets"},
        {"an input of the run", input.string(), "would overwrite"},
        {"a missing folder", (dir / "missing" / "log.txt").string(), "cannot open"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OutputPathGuard guard = make_output_path_guard();
        guard.add_input(input.string(), "boot ROM", false);
        guard.protect_directory(dir / "roms", "project ROM assets");
        QsnCommandLog log;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(log.open(c.path, guard));
        // A write after a failed open returns false and prints nothing, which the count of one
        // newline below confirms.
        EXPECT_FALSE(log.write("x\n", 2, true));
        EXPECT_FALSE(log.is_open());
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("QSN command log not written"), std::string::npos) << err;
        EXPECT_NE(err.find(c.reason), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
    // Neither existing file may have been truncated on the way to a refusal, whether reached
    // through the link or named directly.
    EXPECT_EQ(read_file(target), "keep me\n");
    EXPECT_EQ(read_file(input), "rom\n");
}

TEST_F(CommandLog, AWriteErrorIsReportedOnceAndStopsTheLog) {
    // On Linux /dev/full opens normally but fails each write that reaches it with "no space left",
    // so the error appears only when the buffer is flushed.
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    QsnCommandLog log;
    log.adopt(full, "/dev/full");
    testing::internal::CaptureStderr();
    EXPECT_TRUE(log.write("  a0 0001\n", 10, false));  // still in the stream's buffer
    EXPECT_FALSE(log.write("5 C 0010 len 3\n", 15, true));
    EXPECT_FALSE(log.is_open());
    EXPECT_FALSE(log.write("6 R 0100\n", 9, true));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("QSN command log stopped: cannot write /dev/full"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

TEST_F(CommandLog, ALineLostAtCloseIsReported) {
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    QsnCommandLog log;
    log.adopt(full, "/dev/full");
    testing::internal::CaptureStderr();
    EXPECT_TRUE(log.write("  a0 0001\n", 10, false));
    // Closing flushes the buffered line, so a failure that no write could report has to come out
    // of close.
    EXPECT_FALSE(log.close());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("QSN command log incomplete"), std::string::npos) << err;
}

TEST(SharedCommandLog, TheUnfilteredFilterLogsCommandsArgumentsUnlistedWordsAndReplies) {
    ASSERT_TRUE(kSharedLogConfigured);
    // Both filters see the same traffic, yet each line is expected once, so the music filter must
    // log nothing.
    QsnStemFilter music(StemRole::music);
    QsnStemFilter unfiltered(StemRole::unfiltered);
    auto feed = [&](uint64_t clock, uint16_t w) {
        // The clock is stored before the word is fed because a command line is stamped with it.
        // Argument lines carry no stamp, so 101 and 102 never show up in the log.
        qsn_stem_clock.store(clock);
        music.feed(w, true);
        EXPECT_EQ(unfiltered.feed(w, true), w);
    };
    feed(100, 0x0040);
    feed(101, 0x8040);
    feed(102, 0x0001);
    qsn_stem_clock.store(150);
    music.reply(0x0100);
    unfiltered.reply(0x0100);
    feed(200, 0x55D5);
    for (uint16_t a : {0x0001, 0x0002, 0x0003, 0x0004}) feed(201, a);
    feed(300, 0x7000);
    feed(301, 0x0040);  // out of sync: not a command, not logged
    feed(302, 0x55D2);
    unfiltered.feed(0x1234, false);  // not accepting: not logged
    qsn_stem_clock.store(400);
    unfiltered.reply(0xBEEF);
    // The log is still open here, so its last line must already have been flushed.
    EXPECT_EQ(read_file(kSharedLogPath),
              "100 C 0040 len 3\n"
              "  a0 8040\n"
              "  a1 0001\n"
              "150 R 0100\n"
              "200 C 55d5 len 5\n"
              "  a0 0001\n"
              "  a1 0002\n"
              "  a2 0003\n"
              "  a3 0004\n"
              "300 U 7000\n"
              "302 C 55d2 len 1\n"
              "400 R beef\n");
    fs::remove(kSharedLogPath);
}

}  // namespace
}  // namespace qel
