// Durable file replacement, the one routine behind every save: the new
// contents go whole to a temporary file in the target's folder, are flushed to
// disk and moved over the target in one rename, and the folder entry is
// flushed in turn. A failure at any step removes the temporary file (and its
// staging folder) and leaves the target exactly as it was.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>

namespace qel {

// The steps of a durable write, in order, as a failure reports them.
enum class DurableStep {
    folder,       // the target's folder is missing, not a folder, or cannot be opened
    stage,        // a staging folder beside the target could not be created
    reserve,      // every temporary name tried exists already
    create,       // the temporary file could not be created
    write,        // writing the contents failed
    flush,        // flushing the temporary file to disk failed
    close,        // closing the temporary file failed
    replace,      // the move over the target failed (also: the target exists under no-replace)
    sync_folder,  // flushing the folder entry failed (reported only when asked for)
};

// `text` followed by the system's reason in brackets ("... (No space left on
// device)"), or `text` alone when `code` is empty: how a failed save names
// its reason.
std::string with_reason(const std::string& text, const std::error_code& code);

// A failed durable write: the step, what it acted on and the system's error.
// what() reads e.g. "cannot flush temporary file /a/.b.1.2.tmp (Input/output error)".
class DurableFileError : public std::runtime_error {
public:
    DurableFileError(DurableStep step, std::filesystem::path path, std::filesystem::path temporary,
                     std::error_code code);
    DurableStep step() const { return step_; }
    // The folder, staging folder, temporary file or target the step acted on.
    const std::filesystem::path& path() const { return path_; }
    // The temporary file (its first name when several were tried).
    const std::filesystem::path& temporary() const { return temporary_; }
    // The system's error; empty for the reserve step.
    const std::error_code& code() const { return code_; }

private:
    DurableStep step_;
    std::filesystem::path path_;
    std::filesystem::path temporary_;
    std::error_code code_;
};

// Where the contents of a durable write go; write throws DurableFileError
// (step write) when the system refuses the bytes.
class DurableSink {
public:
    void write(const void* data, std::size_t size);

private:
    friend class DurableFile;
    DurableSink(int fd, const std::filesystem::path& temporary) : fd_(fd), temporary_(temporary) {}
    int fd_;
    const std::filesystem::path& temporary_;
};

struct DurableFileOptions {
    // The temporary name (one path component, in the target's folder) for
    // attempt 0, 1, ...; a name that exists already moves on to the next
    // attempt. Unset: "." + target name + "." + process id + "." + serial + ".tmp".
    std::function<std::string(int attempt)> temporary_name;
    int name_attempts = 1;
    // An entry already holding the temporary name is removed first (for a
    // fixed name that an interrupted write may have left). It is removed, not
    // reopened, so a link planted under that name is never written through.
    bool remove_stale = false;
    // When set, temporary_name names a staging folder created beside the
    // target, and the temporary file is this name inside it.
    std::string staged_file;

    enum class MissingFolder {
        fail,             // a missing folder fails the folder step
        create,           // created with its parents; a failure shows at the folder step
        create_or_throw,  // created with its parents; std::filesystem_error passes through
    };
    MissingFolder missing_folder = MissingFolder::fail;
    // A symbolic link in place of the target's folder fails the folder step.
    bool refuse_folder_link = false;

    // false: a target that exists fails the replace step (EEXIST) and stays.
    bool replace = true;
    // Retry a move that fails with a transient error (busy target, interrupted
    // call): kDurableReplaceAttempts attempts, kDurableRetryMs apart.
    bool retry_transient = false;
    // Report a failed flush of the folder entry (the target is replaced by then);
    // otherwise it only weakens durability across a power cut and is ignored.
    bool report_folder_sync = false;
    // Permission bits of the new file (before the umask).
    unsigned mode = 0644;

    // Called with the temporary file's path before it is created, and before
    // the move over the target; an exception thrown by either cancels the
    // write (cleaned up) and passes through.
    std::function<void(const std::filesystem::path& temporary)> before_create;
    std::function<void()> before_replace;
};

constexpr int kDurableReplaceAttempts = 41;
constexpr unsigned kDurableRetryMs = 50;

// A durable write whose steps lie apart: the temporary file is created at
// construction, written through sink(), flushed by finish() and moved over the
// target by commit() (or, for a stream, by publish() after its first part).
// Destroyed before either, it removes the temporary file and the target stays
// as it was. Errors are DurableFileError.
class DurableFile {
public:
    DurableFile(std::filesystem::path target, DurableFileOptions options);
    ~DurableFile();
    DurableFile(const DurableFile&) = delete;
    DurableFile& operator=(const DurableFile&) = delete;

    DurableSink& sink();
    const std::filesystem::path& temporary() const;
    // Flushes the temporary file to disk and closes it; later calls do nothing.
    void finish();
    // Flushes what was written so far to disk and moves the file over the
    // target while it stays open: later writes go to the target itself, so a
    // stream written this way keeps everything up to its last write when the
    // process ends unexpectedly. Later calls do nothing.
    void publish();
    // Finishes if needed and moves the file over the target (after publish:
    // only finishes).
    void commit();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Makes `target` hold exactly what `contents` writes to the sink, durably.
// Exceptions from `contents` cancel the write and pass through.
void write_file_durably(const std::filesystem::path& target, const DurableFileOptions& options,
                        const std::function<void(DurableSink&)>& contents);
void write_file_durably(const std::filesystem::path& target, const void* data, std::size_t size,
                        const DurableFileOptions& options = {});

// A copy's source that could not be read whole: missing, not a regular file,
// a failed read, or a size that changed while it was read. what() reads
// "cannot read <from>".
class CopySourceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Makes `target` hold a copy of the regular file `from`, durably, streamed in
// blocks so that a file of any size is copied in little memory. The open never
// waits for a writer, and no more than the size the file had when opened is
// read. A source fault throws CopySourceError and leaves the target as it was;
// the write's own faults are DurableFileError.
void copy_file_durably(const std::filesystem::path& from, const std::filesystem::path& target,
                       const DurableFileOptions& options = {});

// Flushes an existing file (its contents) or folder (its entries) to disk, as
// the durable write does for its own files; for a file written or moved by
// other means. Returns the system's error, empty when flushed (a file system
// that cannot flush a folder counts as flushed).
std::error_code flush_to_disk(const std::filesystem::path& path, bool folder);

// A temporary file whose bytes are all on disk carries these permission bits
// (read-only for its owner) until it is moved over its target, which then
// gets the bits it was made with. A file that keeps them was written whole
// by a process that ended before the move.
constexpr unsigned kWholeSaveMode = 0400;
// Whether `temporary` is a regular file carrying that mark.
bool whole_save_mark(const std::filesystem::path& temporary);

// Moves every durable write whose bytes are all written, but which is not yet
// moved over its target, into place: for whatever ends the process early (a
// crash, the exit watchdog, an end that skips the releases). Safe in a signal
// handler; a write still under way is left as it is.
void complete_whole_saves() noexcept;
// Makes a crash (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT left to their
// default action), and an end signal (SIGTERM, SIGINT) that comes before a
// window takes it as a quit, complete those saves before the process ends
// as before.
void complete_whole_saves_at_crashes() noexcept;
// Gives SIGTERM and SIGINT back to their default action where the above
// holds them, so that a library that takes them only from their default
// (SDL, which turns them into a quit of the window) takes them.
void give_end_signals_back() noexcept;

// The calls behind the move, replaceable by tests to provoke failures.
// rename_file (moves that may replace) returns 0 or sets errno like rename(2).
struct DurableFileHooks {
    int (*rename_file)(const char* from, const char* to);
    void (*sleep_ms)(unsigned milliseconds);
};
DurableFileHooks& durable_file_hooks();
void reset_durable_file_hooks();

}  // namespace qel
