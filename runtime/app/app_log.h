// Session log: standard output and standard error copied, as they are
// written, into logs/qel.log of the data root, with the last three runs'
// logs kept beside it.
#pragma once

#include <filesystem>
#include <fstream>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <streambuf>

namespace qel {

// A stream buffer without a buffer of its own that forwards every write to
// the stream's previous buffer and to the log file, under one mutex shared by
// both tees.
class TeeBuffer : public std::streambuf {
public:
    TeeBuffer(std::streambuf* previous, std::ofstream& log, std::mutex& mutex)
        : previous_(previous), log_(log), mutex_(mutex) {}
    ~TeeBuffer() override = default;

protected:
    int sync() override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;
    int_type overflow(int_type c) override;

private:
    std::streambuf* previous_;
    std::ofstream& log_;
    std::mutex& mutex_;
};

// qel.3.log is dropped, qel.2.log becomes qel.3.log, qel.1.log qel.2.log and
// qel.log qel.1.log. Errors are ignored.
void rotate_session_logs(const std::filesystem::path& logs_folder);

class SessionLog {
public:
    // Creates `data_root`/logs, rotates, opens qel.log and installs the tees
    // on `out` and `err`. Throws DataFolderError (data_folder.h) before
    // anything is redirected when the folder or the file cannot be made.
    static std::unique_ptr<SessionLog> open(const std::filesystem::path& data_root, std::ostream& out,
                                            std::ostream& err);
    static std::unique_ptr<SessionLog> open(const std::filesystem::path& data_root);
    // Gives the streams back their own buffers, then closes the file.
    ~SessionLog();

    SessionLog(const SessionLog&) = delete;
    SessionLog& operator=(const SessionLog&) = delete;

private:
    SessionLog(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}

    std::ofstream file_;
    std::ostream& out_;
    std::ostream& err_;
    std::streambuf* out_previous_ = nullptr;
    std::streambuf* err_previous_ = nullptr;
    std::mutex mutex_;
    std::unique_ptr<TeeBuffer> out_tee_;
    std::unique_ptr<TeeBuffer> err_tee_;
};

}  // namespace qel
