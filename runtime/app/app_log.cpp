// Session log of the application main.
#include "runtime/app/app_log.h"

#include <algorithm>
#include <cerrno>
#include <iostream>
#include <stdexcept>
#include <string>
#include <system_error>

#include "runtime/app/data_folder.h"

namespace qel {
namespace fs = std::filesystem;

int TeeBuffer::sync() {
    std::lock_guard<std::mutex> lock(mutex_);
    const int console = previous_ ? previous_->pubsync() : 0;
    log_.flush();
    return (console == -1 || !log_.good()) ? -1 : 0;
}

std::streamsize TeeBuffer::xsputn(const char* text, std::streamsize count) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::streamsize console = previous_ ? previous_->sputn(text, count) : count;
    log_.write(text, count);
    if (std::find(text, text + count, '\n') != text + count) log_.flush();
    return log_.good() ? count : console;
}

TeeBuffer::int_type TeeBuffer::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    std::lock_guard<std::mutex> lock(mutex_);
    const char ch = traits_type::to_char_type(c);
    const bool console_refused =
        previous_ && traits_type::eq_int_type(previous_->sputc(ch), traits_type::eof());
    log_.put(ch);
    if (ch == '\n') log_.flush();
    if (console_refused || !log_.good()) return traits_type::eof();
    return c;
}

void rotate_session_logs(const fs::path& logs_folder) {
    for (int n = 2; n >= 0; --n) {
        const fs::path source = logs_folder / (n == 0 ? std::string("qel.log") : "qel." + std::to_string(n) + ".log");
        const fs::path target = logs_folder / ("qel." + std::to_string(n + 1) + ".log");
        std::error_code ec;
        fs::remove(target, ec);
        const fs::file_status status = fs::status(source, ec);
        if (status.type() != fs::file_type::none && status.type() != fs::file_type::not_found)
            fs::rename(source, target, ec);
    }
}

std::unique_ptr<SessionLog> SessionLog::open(const fs::path& data_root) {
    return open(data_root, std::cout, std::cerr);
}

std::unique_ptr<SessionLog> SessionLog::open(const fs::path& data_root, std::ostream& out, std::ostream& err) {
    const fs::path folder = data_root / "logs";
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) throw DataFolderError(data_root, "cannot create the folder", folder, ec);
    rotate_session_logs(folder);
    const fs::path file = folder / "qel.log";
    std::unique_ptr<SessionLog> log(new SessionLog(out, err));
    errno = 0;
    log->file_.open(file, std::ios::binary | std::ios::out | std::ios::trunc);
    if (!log->file_.is_open())
        throw DataFolderError(data_root, "cannot create the game log", file,
                              std::error_code(errno != 0 ? errno : EIO, std::generic_category()));
    log->out_previous_ = out.rdbuf();
    log->err_previous_ = err.rdbuf();
    log->out_tee_ = std::make_unique<TeeBuffer>(log->out_previous_, log->file_, log->mutex_);
    log->err_tee_ = std::make_unique<TeeBuffer>(log->err_previous_, log->file_, log->mutex_);
    out.rdbuf(log->out_tee_.get());
    err.rdbuf(log->err_tee_.get());
    return log;
}

SessionLog::~SessionLog() {
    if (out_tee_) out_.rdbuf(out_previous_);
    if (err_tee_) {
        err_.rdbuf(err_previous_);
        err_tee_.reset();
    }
    out_tee_.reset();
    file_.close();
}

}  // namespace qel
