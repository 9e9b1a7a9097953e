// Tests of the session log: rotation of the older logs, the tee of both
// streams into qel.log, and what a failing log file or console reports.
#include "runtime/app/app_log.h"
#include "runtime/app/start/data_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <cctype>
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
        // A run that could write nothing (a full disk) leaves an empty
        // qel.log: it is dropped and pushes no readable log out.
        {{"qel.log=", "qel.1.log", "qel.2.log", "qel.3.log"},
         {{"qel.1.log", "qel.1.log"}, {"qel.2.log", "qel.2.log"}, {"qel.3.log", "qel.3.log"}}},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        // "name=" is an empty file, any other name a file holding its name.
        for (const std::string& name : c.present) {
            if (name.back() == '=') write_file(dir.file(name.substr(0, name.size() - 1)), "");
            else write_file(dir.file(name), name);
        }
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
        // A stepped stamp: each line in the file starts with the next one.
        int tick = 0;
        SessionLogOptions options;
        options.first_lines = "qel_port v9\n";
        options.stamp = [&tick] { return "[" + std::to_string(tick++) + "]"; };
        auto log = SessionLog::open(dir.path(), out, err, options);
        out << "line one\n";
        err << "ERROR: two\n";
        out << "no newline " << 42;
        // Unit buffering: the text is in the file once the operation ends.
        EXPECT_EQ(read_file(dir.file("logs/qel.log")), "[0] qel_port v9\n[1] line one\n[2] ERROR: two\n[3] no newline 42");
        out.put('!');
        out << "\nthree\nfour\n";
        out.flush();
    }
    const std::string logged = "[0] qel_port v9\n[1] line one\n[2] ERROR: two\n[3] no newline 42!\n[4] three\n[5] four\n";
    EXPECT_EQ(out_console.str(), "line one\nno newline 42!\nthree\nfour\n");
    EXPECT_EQ(err_console.str(), "ERROR: two\n");
    EXPECT_EQ(read_file(dir.file("logs/qel.log")), logged);
    EXPECT_EQ(read_file(dir.file("logs/qel.1.log")), "previous run\n");
    out << "after";
    EXPECT_EQ(out_console.str(), "line one\nno newline 42!\nthree\nfour\nafter");
    EXPECT_EQ(read_file(dir.file("logs/qel.log")), logged);
}

// Regression: lines printed with fprintf to stderr reached the console only.
TEST(SessionLog, TheCLibrarysStderrGoesThroughTheLogAndIsGivenBack) {
    ScratchDir dir;
    std::ostringstream out_console, err_console;
    std::ostream out(out_console.rdbuf()), err(err_console.rdbuf());
    std::FILE* const before = stderr;
    std::FILE* kept = nullptr;
    {
        SessionLogOptions options;
        options.stamp = {};
        auto log = SessionLog::open(dir.path(), out, err, options);
        err << "ERROR: one\n";
        std::fprintf(stderr, "GPU renderer unavailable (%s); the software rasterizer draws instead\n", "no device");
        std::fputs("part ", stderr);
        std::fputc('a', stderr);
        std::fputc('\n', stderr);
        err << "ERROR: two\n";
        kept = stderr;
        EXPECT_EQ(read_file(dir.file("logs/qel.log")),
                  "ERROR: one\nGPU renderer unavailable (no device); the software rasterizer draws instead\npart a\n"
                  "ERROR: two\n");
    }
    EXPECT_EQ(stderr, before);
    EXPECT_EQ(err_console.str(),
              "ERROR: one\nGPU renderer unavailable (no device); the software rasterizer draws instead\npart a\n"
              "ERROR: two\n");
    // A copy of the pointer kept past the log still writes, to the
    // process's own standard error and no longer into the closed log.
    EXPECT_GE(std::fputs("A line after the log closed\n", kept), 0);
    EXPECT_EQ(read_file(dir.file("logs/qel.log")).find("after"), std::string::npos);
    EXPECT_EQ(err_console.str().find("after"), std::string::npos);
}

TEST(SessionLog, StampIsTheLocalTimeToTheMillisecond) {
    const std::string stamp = session_log_stamp();
    ASSERT_EQ(stamp.size(), 23u) << stamp;
    for (std::size_t i = 0; i < stamp.size(); ++i) {
        const char expected = i == 4 || i == 7 ? '-' : i == 10 ? ' ' : i == 13 || i == 16 ? ':' : i == 19 ? '.' : '0';
        if (expected == '0') {
            EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(stamp[i]))) << stamp;
        } else {
            EXPECT_EQ(stamp[i], expected) << stamp;
        }
    }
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

// A log file on the full device: every flush fails with "No space left".
struct FullLog {
    FullLog() {
        log.file.open("/dev/full", std::ios::binary);
        log.path = "/dev/full";
        log.notices = notices.rdbuf();
    }
    SessionLogFile log;
    std::ostringstream notices;
};

TEST(TeeBuffer, ConsoleRefusingDoesNotStopTheLog) {
    ScratchDir dir;
    SessionLogFile log;
    log.file.open(dir.file("log"), std::ios::binary);
    RefusingBuffer console;
    TeeBuffer tee(&console, log);
    EXPECT_EQ(tee.sputn("abc\n", 4), 4);
    EXPECT_EQ(tee.sputc('x'), std::char_traits<char>::eof());
    EXPECT_EQ(tee.pubsync(), -1);
    EXPECT_EQ(read_file(dir.file("log")), "abc\nx");
}

TEST(TeeBuffer, FailingLogFileNeverShortensTheConsole) {
    FullLog full;
    ASSERT_TRUE(full.log.file.is_open());
    std::ostringstream console;
    TeeBuffer tee(console.rdbuf(), full.log);
    // The newline flushes into the full device, which fails the file.
    EXPECT_EQ(tee.sputn("ab\n", 3), 3);
    EXPECT_TRUE(full.log.stopped);
    EXPECT_EQ(tee.sputn("cd", 2), 2);
    EXPECT_EQ(tee.sputc('e'), 'e');
    EXPECT_EQ(tee.pubsync(), 0);
    // A stream on the tee keeps writing whole messages, as std::cerr does
    // with its unit buffering.
    std::ostream stream(&tee);
    stream << std::unitbuf << "ERROR: " << "cannot save PC settings" << "\n" << std::flush;
    stream << "Saved PC settings: " << "x.ini" << std::endl;
    EXPECT_TRUE(stream.good());
    EXPECT_EQ(console.str(), "ab\ncdeERROR: cannot save PC settings\nSaved PC settings: x.ini\n");
    // One notice says why the log stops, with the device's reason.
    EXPECT_EQ(full.notices.str(),
              "Note: the log file /dev/full cannot be written (No space left on device); the rest of this run is "
              "not logged.\n");
}

TEST(SessionLog, FullDiskKeepsTheConsoleWholeAndTheOlderLogs) {
    // Three runs on a disk that takes no byte: the console gets every
    // message whole each time, and the older logs keep their text.
    ScratchDir dir;
    fs::create_directories(dir.path() / "logs");
    for (const char* name : {"qel.log", "qel.1.log", "qel.2.log", "qel.3.log"}) write_file(dir.file(std::string("logs/") + name), name);
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        std::ostringstream out_console, err_console;
        std::ostream out(out_console.rdbuf()), err(err_console.rdbuf());
        out << std::unitbuf;
        err << std::unitbuf;
        {
            // qel.log is made; its writes go to the full device.
            SessionLogOptions options;
            options.first_lines = "qel_port v9\n";
            options.write_to = "/dev/full";
            auto log = SessionLog::open(dir.path(), out, err, options);
            err << "ERROR: " << "the settings file cannot be written" << "\n";
            out << "Saved PC settings: " << "a.ini" << "\n";
        }
        EXPECT_EQ(err_console.str(), "Note: the log file " + (dir.path() / "logs" / "qel.log").string() +
                                         " cannot be written (No space left on device); the rest of this run is "
                                         "not logged.\nERROR: the settings file cannot be written\n");
        EXPECT_EQ(out_console.str(), "Saved PC settings: a.ini\n");
    }
    // Nothing could be written, so nothing was rotated.
    for (const char* name : {"qel.log", "qel.1.log", "qel.2.log", "qel.3.log"})
        EXPECT_EQ(read_file(dir.file(std::string("logs/") + name)), name);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / "logs"), fs::directory_iterator()), 4)
        << "no new file is left beside them";
}

TEST(TeeBuffer, EndOfFileIsNoCharacter) {
    ScratchDir dir;
    SessionLogFile log;
    log.file.open(dir.file("log"), std::ios::binary);
    std::ostringstream console;
    struct Open : TeeBuffer {
        using TeeBuffer::TeeBuffer;
        using TeeBuffer::overflow;
    } tee(console.rdbuf(), log);
    EXPECT_EQ(tee.overflow(std::char_traits<char>::eof()), 0);
    log.file.flush();
    EXPECT_EQ(console.str(), "");
    EXPECT_EQ(read_file(dir.file("log")), "");
}

// Two threads print at once, one a line in pieces as a chain of << with
// unit buffering writes it, the other whole lines: on the console and in the
// file every line stays whole and keeps its stamp, and a thread's own text
// keeps its order. (A line printed by another thread used to land inside a
// "Board reset" line.)
TEST(TeeBuffer, LinesThatThreadsPrintAtOnceStayWhole) {
    ScratchDir dir;
    SessionLogFile log;
    log.file.open(dir.file("log"), std::ios::binary);
    log.stamp = [] { return std::string("T"); };
    std::ostringstream console;
    {
        TeeBuffer tee(console.rdbuf(), log);
        std::ostream out(&tee);
        out << std::unitbuf;
        auto pieces = [&] {
            for (int i = 0; i < 3000; ++i) out << "Board reset " << i << " (Exit to Menu) at game time " << 0.5 << " s\n";
        };
        auto whole = [&] {
            for (int i = 0; i < 3000; ++i) out << "Multiplayer: line " + std::to_string(i) + "\n";
        };
        std::thread a(pieces), b(whole);
        a.join();
        b.join();
        // An open line at the end is held for no one: it goes out as it is.
        out << "open";
        EXPECT_EQ(console.str().substr(console.str().size() - 4), "open");
    }
    log.file.close();
    auto check = [](const std::string& text, const std::string& stamp) {
        std::istringstream lines(text);
        std::string line;
        int resets = 0, parties = 0;
        while (std::getline(lines, line)) {
            if (line == stamp + "open") continue;
            if (line.rfind(stamp + "Board reset ", 0) == 0) {
                EXPECT_EQ(line, stamp + "Board reset " + std::to_string(resets) + " (Exit to Menu) at game time 0.5 s");
                ++resets;
            } else {
                EXPECT_EQ(line, stamp + "Multiplayer: line " + std::to_string(parties));
                ++parties;
            }
        }
        EXPECT_EQ(resets, 3000);
        EXPECT_EQ(parties, 3000);
    };
    check(console.str(), "");
    check(read_file(dir.file("log")), "T ");
}

}  // namespace
}  // namespace qel
