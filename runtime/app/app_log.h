// Session log: standard output and standard error copied, as they are
// written, into logs/qel.log of the data root, with the last three runs'
// logs kept beside it. Each line in the file starts with its time; a log
// file that fails (a full disk) stops the copy and never what reaches the
// console. While a log is open, the C library's stderr writes through the
// same copy as std::cerr, so lines printed with fprintf reach the log too.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

namespace qel {

// The log file the two tees share, with its mutex.
struct SessionLogFile {
    std::ofstream file;
    std::mutex mutex;
    // Text put before each line in the file (empty function: none).
    std::function<std::string()> stamp;
    // Where the one notice goes when the file fails (null: nowhere).
    std::streambuf* notices = nullptr;
    std::filesystem::path path;
    bool line_start = true;
    bool stopped = false;  // the file failed: nothing more is written to it

    // Lines stay whole when threads print at once: while one thread's line
    // is open (written up to a point that is not its end), what other
    // threads write waits here, in order, and goes out once that line ends.
    // A thread's own writes always go out at once, as unit buffering has
    // them. Called with the mutex held.
    struct Held {
        class TeeBuffer* tee;
        std::thread::id thread;
        std::string text;
    };
    std::thread::id line_owner;  // the thread whose line is open; none at a line start
    std::vector<Held> held;
    std::size_t held_bytes = 0;
    // Writes every held text out, whoever has a line open (the log closes,
    // or far too much waits behind a line that does not end).
    void release_all();

    // Writes `count` characters to the file, stamping each line; false once
    // the file has failed. Called with the mutex held.
    bool write(const char* text, std::streamsize count);
    // Flushes the file; false once it has failed. Called with the mutex held.
    bool flush();

private:
    void stop();
};

// A stream buffer without a buffer of its own that forwards every write to
// the stream's previous buffer and to the log file, under the file's mutex.
// What it reports is the console's outcome: a log file that fails does not
// set the error state of the stream that wrote.
class TeeBuffer : public std::streambuf {
public:
    TeeBuffer(std::streambuf* previous, SessionLogFile& log) : previous_(previous), log_(log) {}
    ~TeeBuffer() override = default;

protected:
    int sync() override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;
    int_type overflow(int_type c) override;

private:
    friend struct SessionLogFile;
    // With the mutex held: the text goes out now, or waits while another
    // thread's line is open; false when the console refused it.
    bool put(const char* text, std::streamsize count);
    // With the mutex held: the text to the console and the file; false when
    // the console refused it.
    bool emit(const char* text, std::streamsize count);

    std::streambuf* previous_;
    SessionLogFile& log_;
};

// qel.3.log is dropped, qel.2.log becomes qel.3.log, qel.1.log qel.2.log and
// qel.log qel.1.log. An empty qel.log (a run that could write nothing, as on
// a full disk) is removed instead, so that it never pushes a readable log
// out. Errors are ignored.
void rotate_session_logs(const std::filesystem::path& logs_folder);

// The local time as "YYYY-MM-DD HH:MM:SS.mmm", the stamp of each log line.
std::string session_log_stamp();

struct SessionLogOptions {
    std::string first_lines;                                  // written to the file only, before anything
    std::function<std::string()> stamp = session_log_stamp;  // empty: lines are not stamped
    // Where the log's writes go once qel.log is made (empty: qel.log itself);
    // a test points it at a full device to stand for a full disk.
    std::filesystem::path write_to;
};

class SessionLog {
public:
    // Creates `data_root`/logs, writes the first lines into a new file,
    // then rotates and moves it into place as qel.log (a new file that takes
    // no byte rotates nothing and is dropped), and installs the tees on
    // `out` and `err`. Throws DataFolderError (data_folder.h) before
    // anything is redirected when the folder or the file cannot be made.
    static std::unique_ptr<SessionLog> open(const std::filesystem::path& data_root, std::ostream& out,
                                            std::ostream& err, const SessionLogOptions& options = {});
    static std::unique_ptr<SessionLog> open(const std::filesystem::path& data_root,
                                            const SessionLogOptions& options = {});
    // Gives the streams back their own buffers, then closes the file.
    ~SessionLog();

    SessionLog(const SessionLog&) = delete;
    SessionLog& operator=(const SessionLog&) = delete;

private:
    SessionLog(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}

    SessionLogFile log_;
    std::ostream& out_;
    std::ostream& err_;
    std::streambuf* out_previous_ = nullptr;
    std::streambuf* err_previous_ = nullptr;
    std::unique_ptr<TeeBuffer> out_tee_;
    std::unique_ptr<TeeBuffer> err_tee_;
    std::FILE* stdio_err_previous_ = nullptr;
    std::streambuf* stdio_route_previous_ = nullptr;
};

}  // namespace qel
