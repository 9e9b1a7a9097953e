// Session log of the application main.
#include "runtime/app/app_log.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <stdexcept>
#include <string>
#include <system_error>

#include "runtime/platform/files/diagnostic_output.h"
#include "runtime/app/start/data_folder.h"

namespace qel {
namespace fs = std::filesystem;

namespace {

// Where the C library's stderr goes while a log is open: the tee of the
// log's error stream. Null: the process's own standard error.
// process-wide: the C library's one stderr is routed, for whichever log is open
std::atomic<std::streambuf*> stdio_err_route{nullptr};
std::FILE* const process_stderr = stderr;

ssize_t write_stdio_err(void*, const char* text, std::size_t size) {
    if (std::streambuf* to = stdio_err_route.load()) {
        to->sputn(text, static_cast<std::streamsize>(size));
        return static_cast<ssize_t>(size);
    }
    return static_cast<ssize_t>(std::fwrite(text, 1, size, process_stderr));
}

// A C stream that writes through the route. It is made once and never
// closed: a copy of the stderr pointer kept past the log still works.
std::FILE* routed_stdio_err() {
    // process-wide: the routed stream outlives every log: copies of the stderr pointer are kept past it
    static std::FILE* const stream = [] {
        cookie_io_functions_t io{};
        io.write = write_stdio_err;
        std::FILE* f = fopencookie(nullptr, "w", io);
        // Unbuffered: each fprintf reaches the tee as one piece, in order
        // with what std::cerr writes.
        if (f != nullptr) std::setvbuf(f, nullptr, _IONBF, 0);
        return f;
    }();
    return stream;
}

}  // namespace

bool SessionLogFile::write(const char* text, std::streamsize count) {
    if (stopped) return false;
    const char* end = text + count;
    bool newline = false;
    while (text < end) {
        if (line_start && stamp) {
            const std::string s = stamp() + " ";
            file.write(s.data(), static_cast<std::streamsize>(s.size()));
        }
        const char* line_end = std::find(text, end, '\n');
        const bool whole_line = line_end != end;
        if (whole_line) ++line_end;
        file.write(text, line_end - text);
        line_start = whole_line;
        newline = newline || whole_line;
        text = line_end;
    }
    if (newline) file.flush();
    if (!file.good()) stop();
    return !stopped;
}

bool SessionLogFile::flush() {
    if (stopped) return false;
    file.flush();
    if (!file.good()) stop();
    return !stopped;
}

void SessionLogFile::stop() {
    const int error = errno;
    stopped = true;
    if (!notices) return;
    std::string note = "Note: the log file " + path.string() + " cannot be written";
    if (error != 0) note += std::string(" (") + std::strerror(error) + ")";
    note += "; the rest of this run is not logged.\n";
    notices->sputn(note.data(), static_cast<std::streamsize>(note.size()));
    notices->pubsync();
}

int TeeBuffer::sync() {
    std::lock_guard<std::mutex> lock(log_.mutex);
    const int console = previous_ ? previous_->pubsync() : 0;
    log_.flush();
    return console == -1 ? -1 : 0;
}

namespace {

// Far more than any log line: past this, held text goes out even though the
// open line has not ended.
constexpr std::size_t kHeldLimit = std::size_t(1) << 20;

}  // namespace

std::streamsize TeeBuffer::xsputn(const char* text, std::streamsize count) {
    std::lock_guard<std::mutex> lock(log_.mutex);
    // A console that refuses does not stop the log: the text reached it.
    const bool console = put(text, count);
    return console || !log_.stopped ? count : 0;
}

TeeBuffer::int_type TeeBuffer::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    std::lock_guard<std::mutex> lock(log_.mutex);
    const char ch = traits_type::to_char_type(c);
    return put(&ch, 1) ? c : traits_type::eof();
}

bool TeeBuffer::emit(const char* text, std::streamsize count) {
    const bool console = !previous_ || previous_->sputn(text, count) == count;
    log_.write(text, count);
    return console;
}

bool TeeBuffer::put(const char* text, std::streamsize count) {
    if (count <= 0) return true;
    const std::thread::id me = std::this_thread::get_id();
    SessionLogFile& f = log_;
    if (f.line_owner != std::thread::id{} && f.line_owner != me) {
        if (!f.held.empty() && f.held.back().tee == this && f.held.back().thread == me)
            f.held.back().text.append(text, std::size_t(count));
        else
            f.held.push_back({this, me, std::string(text, std::size_t(count))});
        f.held_bytes += std::size_t(count);
        if (f.held_bytes > kHeldLimit) f.release_all();
        return true;
    }
    const bool console = emit(text, count);
    f.line_owner = text[count - 1] == '\n' ? std::thread::id{} : me;
    // The line that held the others ended: what waited goes out, in order;
    // an open line among it holds the rest again, except for the same
    // thread's own later text.
    while (!f.held.empty()) {
        auto next = f.held.begin();
        if (f.line_owner != std::thread::id{}) {
            next = std::find_if(f.held.begin(), f.held.end(),
                                [&](const SessionLogFile::Held& h) { return h.thread == f.line_owner; });
            if (next == f.held.end()) break;
        }
        SessionLogFile::Held h = std::move(*next);
        f.held.erase(next);
        f.held_bytes -= h.text.size();
        h.tee->emit(h.text.data(), static_cast<std::streamsize>(h.text.size()));
        f.line_owner = h.text.back() == '\n' ? std::thread::id{} : h.thread;
    }
    return console;
}

void SessionLogFile::release_all() {
    for (Held& h : held) h.tee->emit(h.text.data(), static_cast<std::streamsize>(h.text.size()));
    if (!held.empty()) line_owner = held.back().text.back() == '\n' ? std::thread::id{} : held.back().thread;
    held.clear();
    held_bytes = 0;
}

void rotate_session_logs(const fs::path& logs_folder) {
    std::error_code ec;
    const fs::path current = logs_folder / "qel.log";
    if (fs::is_regular_file(current, ec) && fs::file_size(current, ec) == 0 && !ec) {
        fs::remove(current, ec);
        return;
    }
    for (int n = 2; n >= 0; --n) {
        const fs::path source = logs_folder / (n == 0 ? std::string("qel.log") : "qel." + std::to_string(n) + ".log");
        const fs::path target = logs_folder / ("qel." + std::to_string(n + 1) + ".log");
        fs::remove(target, ec);
        const fs::file_status status = fs::status(source, ec);
        if (status.type() != fs::file_type::none && status.type() != fs::file_type::not_found)
            fs::rename(source, target, ec);
    }
}

std::string session_log_stamp() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[40];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    std::snprintf(text + n, sizeof text - n, ".%03d", static_cast<int>(ms));
    return text;
}

std::unique_ptr<SessionLog> SessionLog::open(const fs::path& data_root, const SessionLogOptions& options) {
    return open(data_root, std::cout, std::cerr, options);
}

std::unique_ptr<SessionLog> SessionLog::open(const fs::path& data_root, std::ostream& out, std::ostream& err,
                                             const SessionLogOptions& options) {
    const fs::path folder = data_root / "logs";
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) throw DataFolderError(data_root, "cannot create the folder", folder, ec);
    // The new log is made beside the old ones and takes the place of
    // qel.log only once its first lines are written: a disk that takes no
    // byte leaves the older logs as they were.
    const fs::path file = folder / "qel.log";
    const fs::path fresh = folder / "qel.log.new";
    fs::remove(fresh, ec);
    std::unique_ptr<SessionLog> log(new SessionLog(out, err));
    SessionLogFile& f = log->log_;
    errno = 0;
    if (!open_output_stream(f.file, fresh, OutputMode::replace))
        throw DataFolderError(data_root, "cannot create the game log", file,
                              std::error_code(errno != 0 ? errno : EIO, std::generic_category()));
    if (!options.write_to.empty()) {
        // The test's device stands for a full disk, so it is opened as it is.
        f.file.close();
        f.file.open(options.write_to, std::ios::binary | std::ios::out | std::ios::trunc);
    }
    f.path = file;
    f.stamp = options.stamp;
    log->out_previous_ = out.rdbuf();
    log->err_previous_ = err.rdbuf();
    f.notices = log->err_previous_;
    {
        std::lock_guard<std::mutex> lock(f.mutex);
        f.write(options.first_lines.data(), static_cast<std::streamsize>(options.first_lines.size()));
        f.flush();
    }
    if (f.stopped) {
        fs::remove(fresh, ec);
    } else {
        rotate_session_logs(folder);
        fs::rename(fresh, file, ec);
        if (ec) {
            f.file.close();
            std::error_code ignored;
            fs::remove(fresh, ignored);
            throw DataFolderError(data_root, "cannot create the game log", file, ec);
        }
    }
    log->out_tee_ = std::make_unique<TeeBuffer>(log->out_previous_, f);
    log->err_tee_ = std::make_unique<TeeBuffer>(log->err_previous_, f);
    out.rdbuf(log->out_tee_.get());
    err.rdbuf(log->err_tee_.get());
    if (std::FILE* routed = routed_stdio_err()) {
        log->stdio_route_previous_ = stdio_err_route.exchange(log->err_tee_.get());
        log->stdio_err_previous_ = stderr;
        stderr = routed;
    }
    return log;
}

SessionLog::~SessionLog() {
    {
        std::lock_guard<std::mutex> lock(log_.mutex);
        log_.release_all();
    }
    if (stdio_err_previous_ != nullptr) {
        stderr = stdio_err_previous_;
        stdio_err_route.store(stdio_route_previous_);
    }
    if (out_tee_) out_.rdbuf(out_previous_);
    if (err_tee_) {
        err_.rdbuf(err_previous_);
        err_tee_.reset();
    }
    out_tee_.reset();
    log_.file.close();
}

}  // namespace qel
