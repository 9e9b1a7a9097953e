// Tests of the session log: rotation of the older logs, the tee of both
// streams into qel.log, and what a failing log file or console reports.
#include "runtime/app/app_log.h"
#include "runtime/app/data_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <stdexcept>

#include "tests/settings/settings_test_util.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

TEST(SessionLogRotation, KeepsThreeOlderCopies) {
    struct Case {
        std::vector<std::string> present;                     // files before, each holding its own name
        std::vector<std::pair<std::string, std::string>> after;  // file and content after rotation
    };
    const Case cases[] = {
        {{"qel.log", "qel.1.log", "qel.2.log", "qel.3.log"},
         {{"qel.1.log", "qel.log"}, {"qel.2.log", "qel.1.log"}, {"qel.3.log", "qel.2.log"}}},
        {{"qel.2.log"}, {{"qel.3.log", "qel.2.log"}}},
        {{"qel.log"}, {{"qel.1.log", "qel.log"}}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        for (const std::string& name : c.present) write_file(dir.file(name), name);
        rotate_session_logs(dir.path());
        std::vector<std::string> names = dir.entries();
        std::sort(names.begin(), names.end());
        std::vector<std::string> expected;
        for (const auto& [name, content] : c.after) {
            expected.push_back(name);
            EXPECT_EQ(read_file(dir.file(name)), content);
        }
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names, expected);
    }
}

TEST(SessionLog, TeesBothStreamsAndRestoresThem) {
    ScratchDir dir;
    std::ostringstream out_console, err_console;
    std::ostream out(out_console.rdbuf()), err(err_console.rdbuf());
    out << std::unitbuf;
    fs::create_directories(dir.path() / "logs");
    write_file(dir.file("logs/qel.log"), "previous run\n");
    {
        auto log = SessionLog::open(dir.path(), out, err);
        out << "line one\n";
        err << "ERROR: two\n";
        out << "no newline " << 42;
        // Unit buffering: the text is in the file once the operation ends.
        EXPECT_EQ(read_file(dir.file("logs/qel.log")), "line one\nERROR: two\nno newline 42");
        out.put('!');
        out.flush();
    }
    EXPECT_EQ(out_console.str(), "line one\nno newline 42!");
    EXPECT_EQ(err_console.str(), "ERROR: two\n");
    EXPECT_EQ(read_file(dir.file("logs/qel.log")), "line one\nERROR: two\nno newline 42!");
    EXPECT_EQ(read_file(dir.file("logs/qel.1.log")), "previous run\n");
    out << "after";
    EXPECT_EQ(out_console.str(), "line one\nno newline 42!after");
    EXPECT_EQ(read_file(dir.file("logs/qel.log")), "line one\nERROR: two\nno newline 42!");
}

TEST(SessionLog, FolderThatCannotBeMadeFailsBeforeRedirecting) {
    ScratchDir dir;
    write_file(dir.file("logs"), "a file where the folder should be");
    std::ostringstream console;
    std::ostream out(console.rdbuf());
    std::streambuf* before = out.rdbuf();
    try {
        SessionLog::open(dir.path(), out, out);
        ADD_FAILURE() << "opened";
    } catch (const DataFolderError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("The data folder " + dir.path().string() +
                                                  " cannot be used: cannot create the folder " +
                                                  (dir.path() / "logs").string() + " (",
                                              0),
                  0u)
            << e.what();
    }
    EXPECT_EQ(out.rdbuf(), before);
}

TEST(SessionLog, UnopenableLogFileNamesThePath) {
    ScratchDir dir;
    // Non-empty folders in every place: rotation can neither remove nor
    // replace them, and qel.log cannot be opened as a file.
    for (const char* name : {"qel.log", "qel.1.log", "qel.2.log", "qel.3.log"})
        fs::create_directories(dir.path() / "logs" / name / "inside");
    std::ostringstream console;
    std::ostream out(console.rdbuf());
    std::streambuf* before = out.rdbuf();
    try {
        SessionLog::open(dir.path(), out, out);
        ADD_FAILURE();
    } catch (const DataFolderError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("The data folder " + dir.path().string() +
                                                  " cannot be used: cannot create the game log " +
                                                  (dir.path() / "logs" / "qel.log").string() + " (",
                                              0),
                  0u)
            << e.what();
    }
    EXPECT_EQ(out.rdbuf(), before);
}

// A console that refuses everything.
class RefusingBuffer : public std::streambuf {
protected:
    int_type overflow(int_type) override { return traits_type::eof(); }
    std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
    int sync() override { return -1; }
};

TEST(TeeBuffer, ConsoleRefusingDoesNotStopTheLog) {
    ScratchDir dir;
    std::ofstream file(dir.file("log"), std::ios::binary);
    std::mutex mutex;
    RefusingBuffer console;
    TeeBuffer tee(&console, file, mutex);
    EXPECT_EQ(tee.sputn("abc\n", 4), 4);
    EXPECT_EQ(tee.sputc('x'), std::char_traits<char>::eof());
    EXPECT_EQ(tee.pubsync(), -1);
    EXPECT_EQ(read_file(dir.file("log")), "abc\nx");
}

TEST(TeeBuffer, FailingLogFileReportsTheConsoleCount) {
    std::ofstream full("/dev/full", std::ios::binary);
    ASSERT_TRUE(full.is_open());
    std::mutex mutex;
    std::ostringstream console;
    TeeBuffer tee(console.rdbuf(), full, mutex);
    // The newline flushes into the full device, which fails the stream.
    EXPECT_EQ(tee.sputn("ab\n", 3), 3);
    EXPECT_FALSE(full.good());
    EXPECT_EQ(tee.sputn("cd", 2), 2);  // the console's count
    EXPECT_EQ(tee.sputc('e'), std::char_traits<char>::eof());
    EXPECT_EQ(tee.pubsync(), -1);
    EXPECT_EQ(console.str(), "ab\ncde");
    std::ostream stream(&tee);
    stream << std::unitbuf << "z";
    EXPECT_TRUE(stream.bad() || stream.fail());
}

TEST(TeeBuffer, EndOfFileIsNoCharacter) {
    ScratchDir dir;
    std::ofstream file(dir.file("log"), std::ios::binary);
    std::mutex mutex;
    std::ostringstream console;
    struct Open : TeeBuffer {
        using TeeBuffer::TeeBuffer;
        using TeeBuffer::overflow;
    } tee(console.rdbuf(), file, mutex);
    EXPECT_EQ(tee.overflow(std::char_traits<char>::eof()), 0);
    file.flush();
    EXPECT_EQ(console.str(), "");
    EXPECT_EQ(read_file(dir.file("log")), "");
}

}  // namespace
}  // namespace qel
