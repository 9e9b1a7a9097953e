// Durable file replacement: temporary file in the target's folder, fsync,
// rename over the target (optionally refusing an existing one, optionally
// retrying transient failures), fsync of the folder.
#include "runtime/platform/files/durable_file.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>
#include <optional>
#include <utility>
#include <vector>

namespace qel {

namespace fs = std::filesystem;

namespace {

const char* step_text(DurableStep step) {
    switch (step) {
    case DurableStep::folder: return "cannot open folder";
    case DurableStep::stage: return "cannot create staging folder";
    case DurableStep::reserve: return "no free temporary name for";
    case DurableStep::create: return "cannot create temporary file";
    case DurableStep::write: return "cannot write temporary file";
    case DurableStep::flush: return "cannot flush temporary file";
    case DurableStep::close: return "cannot close temporary file";
    case DurableStep::replace: return "cannot replace";
    case DurableStep::sync_folder: return "cannot flush folder";
    }
    return "durable write failed";
}

std::string error_text(DurableStep step, const fs::path& path, const std::error_code& code) {
    return with_reason(std::string(step_text(step)) + " " + path.string(), code);
}

std::error_code last_error() { return {errno ? errno : EIO, std::generic_category()}; }

// Flushes an open file, or the entries of an open folder, to disk. Some
// file systems cannot flush a folder (EINVAL); that counts as done.
std::error_code flush_descriptor(int fd, bool folder) {
    if (::fsync(fd) == 0 || (folder && errno == EINVAL)) return {};
    return last_error();
}

void default_sleep(unsigned milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

DurableFileHooks& hooks_storage() {
    // process-wide: a test's seam for the rename and the wait
    static DurableFileHooks hooks{&std::rename, &default_sleep};
    return hooks;
}

// The failures of a move that may clear up by themselves: a busy target or an
// interrupted call. Everything else (permissions, missing folder, another
// file system, an existing target under no-replace) fails at once.
bool transient(int error) { return error == EBUSY || error == EINTR || error == EAGAIN || error == ETXTBSY; }

int move_without_replacing(const char* from, const char* to) {
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

// The saves whose contents are written whole but not yet moved over their
// target, for the early ends of the process: a fixed table that a signal
// handler can walk (a slot is taken with one exchange, filled, then marked
// ready; a handler moves only ready ones). Each keeps the promise of its
// write: a write that may not replace its target does not at an early end
// either, only the file the write made is moved (not another write's under
// the same temporary name), and writes of one target are moved in the order
// they were finished, so the last one stands.
constexpr std::size_t kPendingSlots = 16;
constexpr std::size_t kPendingPath = 1024;
struct PendingMove {
    std::atomic<int> state{0};  // 0 free, 1 being filled, 2 ready
    char temporary[kPendingPath];
    char target[kPendingPath];
    mode_t mode = 0;
    bool replace = true;
    dev_t device = 0;
    ino_t inode = 0;
    std::uint64_t order = 0;
};
// process-wide: an early end's signal handler walks this fixed table, and a handler is handed no argument
PendingMove g_pending[kPendingSlots];
std::atomic<std::uint64_t> g_pending_order{0};

// The identity of the file a write made: what its moves check the
// temporary name still holds.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool known = false;
};

bool holds(const struct stat& st, dev_t device, ino_t inode) {
    return S_ISREG(st.st_mode) && st.st_dev == device && st.st_ino == inode;
}

int hold_pending(const fs::path& temporary, const fs::path& target, mode_t mode, bool replace,
                 const FileIdentity& identity) {
    const std::string& t = temporary.native();
    const std::string& g = target.native();
    if (t.size() >= kPendingPath || g.size() >= kPendingPath || !identity.known) return -1;
    for (std::size_t i = 0; i < kPendingSlots; ++i) {
        int free = 0;
        if (!g_pending[i].state.compare_exchange_strong(free, 1)) continue;
        std::memcpy(g_pending[i].temporary, t.c_str(), t.size() + 1);
        std::memcpy(g_pending[i].target, g.c_str(), g.size() + 1);
        g_pending[i].mode = mode;
        g_pending[i].replace = replace;
        g_pending[i].device = identity.device;
        g_pending[i].inode = identity.inode;
        g_pending[i].order = g_pending_order.fetch_add(1);
        g_pending[i].state.store(2);
        return static_cast<int>(i);
    }
    return -1;
}

void let_go_pending(int& slot) {
    if (slot >= 0) g_pending[slot].state.store(0);
    slot = -1;
}

std::string default_name(const fs::path& target) {
    // process-wide: the temporary names are unique among every write of the process
    static std::atomic<unsigned> serial{0};
    return "." + target.filename().string() + "." + std::to_string(::getpid()) + "." +
           std::to_string(serial.fetch_add(1)) + ".tmp";
}

// One durable write in progress: owns the folder descriptor, the temporary
// file's descriptor and the entries it created, and removes what is left of
// them unless the move went through.
class Transaction {
public:
    Transaction(const fs::path& target, const DurableFileOptions& options) : target_(target), options_(options) {
        folder_ = target.has_parent_path() ? target.parent_path() : fs::path(".");
        first_name_ = name(0);
        temporary_ = options.staged_file.empty() ? folder_ / first_name_ : folder_ / first_name_ / options.staged_file;
    }
    ~Transaction() {
        let_go_pending(pending_);
        if (fd_ >= 0) ::close(fd_);
        if (held_ >= 0) ::close(held_);
        if (dir_ >= 0) {
            // Another write may hold the name by now (a fixed name it took
            // over as stale): its file stays.
            if (!relative_file_.empty() && still_ours()) ::unlinkat(dir_, relative_file_.c_str(), 0);
            if (!staging_.empty()) ::unlinkat(dir_, staging_.c_str(), AT_REMOVEDIR);
            ::close(dir_);
        }
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void open_folder() {
        if (options_.missing_folder == DurableFileOptions::MissingFolder::create) {
            std::error_code ignored;  // a folder that cannot be made fails just below
            fs::create_directories(folder_, ignored);
        } else if (options_.missing_folder == DurableFileOptions::MissingFolder::create_or_throw) {
            fs::create_directories(folder_);
        }
        int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
        if (options_.refuse_folder_link) flags |= O_NOFOLLOW;
        dir_ = ::open(folder_.c_str(), flags);
        if (dir_ < 0) fail(DurableStep::folder, folder_, last_error());
    }

    void create_file() {
        const int attempts = options_.name_attempts < 1 ? 1 : options_.name_attempts;
        for (int attempt = 0; attempt < attempts; ++attempt) {
            const std::string entry = attempt == 0 ? first_name_ : name(attempt);
            if (options_.staged_file.empty()) {
                if (options_.before_create) options_.before_create(folder_ / entry);
                if (options_.remove_stale) ::unlinkat(dir_, entry.c_str(), 0);
                fd_ = ::openat(dir_, entry.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                               static_cast<mode_t>(options_.mode));
                if (fd_ >= 0) {
                    relative_file_ = entry;
                    temporary_ = folder_ / entry;
                    note_mode();
                    return;
                }
                if (errno != EEXIST) fail(DurableStep::create, folder_ / entry, last_error());
            } else {
                if (::mkdirat(dir_, entry.c_str(), 0700) == 0) {
                    staging_ = entry;
                    const fs::path inside = fs::path(entry) / options_.staged_file;
                    temporary_ = folder_ / inside;
                    if (options_.before_create) options_.before_create(temporary_);
                    fd_ = ::openat(dir_, inside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                   static_cast<mode_t>(options_.mode));
                    if (fd_ < 0) fail(DurableStep::create, temporary_, last_error());
                    relative_file_ = inside.string();
                    note_mode();
                    return;
                }
                if (errno != EEXIST) fail(DurableStep::stage, folder_ / entry, last_error());
            }
        }
        fail(DurableStep::reserve, folder_, {});
    }

    int fd() const { return fd_; }
    const fs::path& temporary() const { return temporary_; }

    void flush_file() {
        if (const std::error_code e = flush_descriptor(fd_, false)) fail(DurableStep::flush, temporary_, e);
    }

    // Every byte is written: an early end of the process moves the file into
    // place from here on. Once on disk it is marked whole (kWholeSaveMode),
    // so that a start after a process killed before the move can take it.
    void finish_file() {
        // The file stays open until the write ends, so that its inode is not
        // given to another file while its name is looked at.
        held_ = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
        if (held_ < 0) identity_.known = false;
        pending_ = hold_pending(temporary_, target_, mode_, options_.replace, identity_);
        if (const std::error_code e = flush_descriptor(fd_, false)) fail(DurableStep::flush, temporary_, e);
        if (mode_ != 0 && mode_ != kWholeSaveMode && ::fchmod(fd_, kWholeSaveMode) == 0) marked_ = true;
        const int fd = std::exchange(fd_, -1);
        if (::close(fd) != 0) fail(DurableStep::close, temporary_, last_error());
    }

    void move_over_target() {
        if (options_.before_replace) options_.before_replace();
        // A write that took the temporary name over as stale has put its
        // own file there: that one is not this write's to move.
        if (!still_ours()) fail(DurableStep::replace, target_, std::error_code(ESTALE, std::generic_category()));
        const DurableFileHooks& hooks = hooks_storage();
        const int attempts = options_.retry_transient ? kDurableReplaceAttempts : 1;
        for (int attempt = 1;; ++attempt) {
            errno = 0;
            const int result = options_.replace ? hooks.rename_file(temporary_.c_str(), target_.c_str())
                                                : move_without_replacing(temporary_.c_str(), target_.c_str());
            if (result == 0) break;
            const std::error_code error = last_error();
            if (!transient(error.value()) || attempt >= attempts) fail(DurableStep::replace, target_, error);
            hooks.sleep_ms(kDurableRetryMs);
        }
        relative_file_.clear();  // it is the target now
        let_go_pending(pending_);
        if (marked_) ::chmod(target_.c_str(), mode_);
        // The move stands whether or not the folder entry could be flushed.
        if (const std::error_code e = flush_descriptor(dir_, true); e && options_.report_folder_sync)
            fail(DurableStep::sync_folder, folder_, e);
    }

    [[noreturn]] void fail(DurableStep step, const fs::path& path, const std::error_code& code) const {
        throw DurableFileError(step, path, first_temporary(), code);
    }

private:
    std::string name(int attempt) const {
        return options_.temporary_name ? options_.temporary_name(attempt) : default_name(target_);
    }
    fs::path first_temporary() const {
        return options_.staged_file.empty() ? folder_ / first_name_ : folder_ / first_name_ / options_.staged_file;
    }

    const fs::path& target_;
    const DurableFileOptions& options_;
    fs::path folder_;
    std::string first_name_;
    fs::path temporary_;
    int dir_ = -1;
    int fd_ = -1;
    // The permission bits the file was made with (0: unknown), and which
    // file it is.
    void note_mode() {
        struct stat st {};
        if (::fstat(fd_, &st) != 0) return;
        mode_ = st.st_mode & 07777;
        identity_ = {st.st_dev, st.st_ino, true};
    }
    // Whether the temporary name still holds the file this write made.
    bool still_ours() const {
        struct stat st {};
        return !identity_.known ||
               (::fstatat(dir_, relative_file_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                holds(st, identity_.device, identity_.inode));
    }
    FileIdentity identity_;
    int held_ = -1;  // the finished file, held open until the write ends

    std::string relative_file_;  // the temporary file, relative to the folder, while it exists
    mode_t mode_ = 0;
    bool marked_ = false;  // the temporary file carries the whole mark
    int pending_ = -1;     // its slot among the moves an early end makes
    std::string staging_;        // the staging folder, relative to the folder, while it exists
};

}  // namespace

void complete_whole_saves() noexcept {
    // Oldest first, so that of two writes of one target the later stands.
    for (;;) {
        PendingMove* next = nullptr;
        for (PendingMove& m : g_pending)
            if (m.state.load() == 2 && (next == nullptr || m.order < next->order)) next = &m;
        if (next == nullptr) return;
        PendingMove& m = *next;
        struct stat st {};
        if (::lstat(m.temporary, &st) == 0 && holds(st, m.device, m.inode)) {
            const int moved = m.replace ? ::rename(m.temporary, m.target)
                                        : move_without_replacing(m.temporary, m.target);
            if (moved == 0 && m.mode != 0) ::chmod(m.target, m.mode);
        }
        m.state.store(0);
    }
}

namespace {

void on_crash(int sig) {
    complete_whole_saves();
    // The handler was reset as it ran: the signal ends the process as it would have.
    ::raise(sig);
}

}  // namespace

void complete_whole_saves_at_crashes() noexcept {
    for (const int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTERM, SIGINT}) {
        struct sigaction now {};
        // A handler already there (a sanitizer's) keeps the signal.
        if (::sigaction(sig, nullptr, &now) != 0 || (now.sa_flags & SA_SIGINFO) != 0 || now.sa_handler != SIG_DFL)
            continue;
        struct sigaction ours {};
        ours.sa_handler = on_crash;
        sigemptyset(&ours.sa_mask);
        ours.sa_flags = SA_RESETHAND | SA_NODEFER;
        ::sigaction(sig, &ours, nullptr);
    }
}

void give_end_signals_back() noexcept {
    for (const int sig : {SIGTERM, SIGINT}) {
        struct sigaction now {};
        if (::sigaction(sig, nullptr, &now) != 0 || (now.sa_flags & SA_SIGINFO) != 0 || now.sa_handler != on_crash)
            continue;
        struct sigaction plain {};
        plain.sa_handler = SIG_DFL;
        sigemptyset(&plain.sa_mask);
        ::sigaction(sig, &plain, nullptr);
    }
}

bool whole_save_mark(const fs::path& temporary) {
    struct stat st {};
    return ::lstat(temporary.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 07777) == kWholeSaveMode;
}

std::string with_reason(const std::string& text, const std::error_code& code) {
    return code ? text + " (" + code.message() + ")" : text;
}

DurableFileError::DurableFileError(DurableStep step, fs::path path, fs::path temporary, std::error_code code)
    : std::runtime_error(error_text(step, path, code)),
      step_(step),
      path_(std::move(path)),
      temporary_(std::move(temporary)),
      code_(code) {}

void DurableSink::write(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd_, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const std::error_code code = n < 0 ? last_error() : std::error_code(ENOSPC, std::generic_category());
            throw DurableFileError(DurableStep::write, temporary_, temporary_, code);
        }
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
}

struct DurableFile::Impl {
    Impl(fs::path target_path, DurableFileOptions file_options)
        : target(std::move(target_path)), options(std::move(file_options)), transaction(target, options) {}
    fs::path target;
    DurableFileOptions options;
    Transaction transaction;
    std::optional<DurableSink> sink;
    bool finished = false;
    bool published = false;
};

DurableFile::DurableFile(fs::path target, DurableFileOptions options)
    : impl_(std::make_unique<Impl>(std::move(target), std::move(options))) {
    impl_->transaction.open_folder();
    impl_->transaction.create_file();
    impl_->sink.emplace(DurableSink(impl_->transaction.fd(), impl_->transaction.temporary()));
}

DurableFile::~DurableFile() = default;

DurableSink& DurableFile::sink() { return *impl_->sink; }

const fs::path& DurableFile::temporary() const { return impl_->transaction.temporary(); }

void DurableFile::finish() {
    if (impl_->finished) return;
    impl_->finished = true;
    impl_->transaction.finish_file();
}

void DurableFile::publish() {
    if (impl_->finished || impl_->published) return;
    impl_->transaction.flush_file();
    impl_->transaction.move_over_target();
    impl_->published = true;
}

void DurableFile::commit() {
    finish();
    if (!impl_->published) impl_->transaction.move_over_target();
}

void write_file_durably(const fs::path& target, const DurableFileOptions& options,
                        const std::function<void(DurableSink&)>& contents) {
    DurableFile file(target, options);
    contents(file.sink());
    file.commit();
}

void write_file_durably(const fs::path& target, const void* data, std::size_t size,
                        const DurableFileOptions& options) {
    write_file_durably(target, options, [&](DurableSink& sink) { sink.write(data, size); });
}

void copy_file_durably(const fs::path& from, const fs::path& target, const DurableFileOptions& options) {
    const auto unreadable = [&] { return CopySourceError("cannot read " + from.string()); };
    const int fd = ::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw unreadable();
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) throw unreadable();
    const std::uint64_t size = std::uint64_t(st.st_size);
    write_file_durably(target, options, [&](DurableSink& sink) {
        std::vector<char> block(std::size_t(1) << 20);
        std::uint64_t copied = 0;
        // One byte past the size: a file that grew is caught, not followed.
        while (copied <= size) {
            const std::size_t want = std::size_t(std::min<std::uint64_t>(block.size(), size - copied + 1));
            const ssize_t got = ::read(fd, block.data(), want);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) throw unreadable();
            if (got == 0) break;
            copied += std::uint64_t(got);
            if (copied > size) break;
            sink.write(block.data(), std::size_t(got));
        }
        if (copied != size) throw unreadable();
    });
}

DurableFileHooks& durable_file_hooks() { return hooks_storage(); }

void reset_durable_file_hooks() { hooks_storage() = DurableFileHooks{&std::rename, &default_sleep}; }

std::error_code flush_to_disk(const fs::path& path, bool folder) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
    if (fd < 0) return last_error();
    const std::error_code e = flush_descriptor(fd, folder);
    ::close(fd);
    return e;
}

}  // namespace qel
