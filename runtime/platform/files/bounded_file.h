// Whole-file reads of what comes from outside the program (options, saves,
// packs, archives): only a regular file is read (a FIFO, a device or a folder
// could block the start or never end), and only when its size is within what
// its format can hold, checked before anything is read. Every reader of such
// a file goes through here.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace qel {

enum class FileReadFault {
    none,
    cannot_open,  // missing, or no permission
    not_regular,  // a folder, FIFO, device or socket
    too_large,    // more than the limit
    cannot_read,  // a read failed, or the file changed size while read
};

struct FileRead {
    FileReadFault fault = FileReadFault::none;
    int error = 0;           // errno of an open or read that failed
    std::uint64_t size = 0;  // the file's size when it was looked at
    std::vector<std::uint8_t> bytes;
};

// Reads the file at `path` whole when it is a regular file of at most `limit`
// bytes. The open never waits for a writer, and never more than the limit is
// read, also from a file that grows meanwhile. Never throws for the file.
// With `no_follow`, a symbolic link at the path's last component is refused
// (cannot_open) instead of followed.
FileRead read_bounded_file(const std::filesystem::path& path, std::uint64_t limit, bool no_follow = false);
// The same for `path` taken in the open folder `folder` (openat; AT_FDCWD for
// the working folder).
FileRead read_bounded_file_at(int folder, const std::filesystem::path& path, std::uint64_t limit,
                              bool no_follow = false);

// The first `count` bytes of the regular file at `path` (fewer when it is
// shorter), for a format whose header is checked without reading the rest:
// the open never waits for a writer and never more than `count` bytes are
// read, whatever the file's size. `size` is the whole file's size.
FileRead read_file_head(const std::filesystem::path& path, std::uint64_t count);

// The fault said for the player: "<path> is not a regular file", "<path> is
// larger than <limit> bytes (<size> bytes)", "cannot open <path> (<system
// text>)", "cannot read <path> (<system text>)". `what` leads the path when
// not empty ("input replay /x.txt is not a regular file").
std::string file_read_fault_text(const FileRead& read, const std::filesystem::path& path, std::uint64_t limit,
                                 const std::string& what = {});

// What is at `path` when something is there that is no regular file, for a
// message: "a folder", "a FIFO", "a device", "a socket" or "a symbolic link
// that leads round in a loop"; empty for a regular file and for nothing.
std::string non_file_kind(const std::filesystem::path& path);
// The first line of the refusal of a file the player names that is not
// there as a file: "<subject> was not found:\n<path>", or "<subject> is a
// folder, not a file:\n<path>" (and so on) for something else there.
std::string absent_file_headline(const std::string& subject, const std::string& path);

// read_bounded_file that throws std::runtime_error with that text.
std::vector<std::uint8_t> read_file_within(const std::filesystem::path& path, std::uint64_t limit,
                                           const std::string& what = {});
std::string read_text_within(const std::filesystem::path& path, std::uint64_t limit, const std::string& what = {});

// For a file the program finds and reads on its own (a cache, a pack's
// table, a list beside the saves): its text, or nothing when it is missing
// (no message) or refused, when `refusal` gets file_read_fault_text's words.
std::optional<std::string> read_found_text(const std::filesystem::path& path, std::uint64_t limit,
                                           std::string& refusal, const std::string& what = {});

// Bytes of a file as they may be shown in a message: printable ASCII as it is,
// anything else as \xNN (and \n, \r, \t), cut after `shown` bytes with "...".
std::string escaped_bytes(const std::string& bytes, std::size_t shown = 64);

}  // namespace qel
