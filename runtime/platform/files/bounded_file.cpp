// Bounded whole-file reads.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "runtime/platform/files/bounded_file.h"
#include "runtime/platform/files/unique_fd.h"

namespace qel {

// Reads regular files, whole up to a size limit or only their first bytes, and words the failures
// for messages. Both readers open through open_regular() and fill their buffer with read_into(),
// recording a failure as a fault in the FileRead. The helpers built on them either throw that
// fault as text or hand it back as a refusal. The remaining functions describe paths that are not
// files and make raw bytes printable.
FileRead read_bounded_file(const std::filesystem::path& path, std::uint64_t limit, bool no_follow) {
    return read_bounded_file_at(AT_FDCWD, path, limit, no_follow);
}

namespace {

// Opens a regular file at `path` without waiting for a writer and notes its
// size; an empty descriptor with the fault set otherwise.
UniqueFd open_regular(int folder, const std::filesystem::path& path, bool no_follow, FileRead& r) {
    // Without O_NONBLOCK the open of a FIFO waits for a writer.
    UniqueFd fd(
        ::openat(folder, path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (no_follow ? O_NOFOLLOW : 0)));
    if (!fd) {
        r.fault = FileReadFault::cannot_open;
        r.error = errno;
        return fd;
    }
    struct stat st {};
    // Asks the open descriptor and not the path, so type and size belong to the file that will be
    // read even if the path is replaced meanwhile.
    if (::fstat(fd.get(), &st) != 0) {
        r.fault = FileReadFault::cannot_read;
        r.error = errno;
        return UniqueFd();
    }
    // A folder can be opened read-only without error, so it is turned down here.
    if (!S_ISREG(st.st_mode)) {
        r.fault = FileReadFault::not_regular;
        return UniqueFd();
    }
    r.size = static_cast<std::uint64_t>(st.st_size);
    const int flags = ::fcntl(fd.get(), F_GETFL);
    // The flag was needed only for the open; the reads that follow should block normally.
    if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

// Reads into r.bytes until it is full or the file ends; the count read, or
// false with the fault set.
bool read_into(int fd, FileRead& r, std::size_t& have) {
    have = 0;
    while (have < r.bytes.size()) {
        const ssize_t n = ::read(fd, r.bytes.data() + have, r.bytes.size() - have);
        // A signal interrupted the read before any data came, so it is simply tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            r.fault = FileReadFault::cannot_read;
            r.error = errno;
            r.bytes.clear();
            return false;
        }
        // The file ended before the buffer was full. This is no fault here; the callers judge the
        // shorter count themselves.
        if (n == 0) break;
        have += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

FileRead read_bounded_file_at(int folder, const std::filesystem::path& path, std::uint64_t limit, bool no_follow) {
    FileRead r;
    const UniqueFd fd = open_regular(folder, path, no_follow, r);
    if (!fd) return r;
    // Checked before the buffer is allocated, so a huge file costs no memory. The size stays in
    // the result for the message.
    if (r.size > limit) {
        r.fault = FileReadFault::too_large;
        return r;
    }
    // One byte more than the size shows a file that grew while it was read.
    r.bytes.resize(static_cast<std::size_t>(r.size) + (r.size < limit ? 1 : 0));
    std::size_t have = 0;
    if (!read_into(fd.get(), r, have)) return r;
    // For a file of 100 bytes with a limit of 200 the buffer holds 101: a count of 101 means it
    // grew, 99 that it shrank. The error stays 0, which file_read_fault_text() words as a change
    // during the read.
    if (have != r.size) {
        r.fault = FileReadFault::cannot_read;
        r.bytes.clear();
        return r;
    }
    r.bytes.resize(have);
    return r;
}

FileRead read_file_head(const std::filesystem::path& path, std::uint64_t count) {
    FileRead r;
    const UniqueFd fd = open_regular(AT_FDCWD, path, false, r);
    if (!fd) return r;
    // A file shorter than count is no fault: the result holds what there is, while its size field
    // gives the length of the whole file.
    r.bytes.resize(static_cast<std::size_t>(std::min(count, r.size)));
    std::size_t have = 0;
    if (!read_into(fd.get(), r, have)) return r;
    r.bytes.resize(have);
    return r;
}

std::string file_read_fault_text(const FileRead& read, const std::filesystem::path& path, std::uint64_t limit,
                                 const std::string& what) {
    const std::string name = (what.empty() ? std::string() : what + " ") + path.string();
    const std::string system = read.error != 0 ? std::string(" (") + std::strerror(read.error) + ")" : std::string();
    switch (read.fault) {
    case FileReadFault::none: return {};
    case FileReadFault::cannot_open: return "cannot open " + name + system;
    case FileReadFault::not_regular: return name + " is not a regular file";
    case FileReadFault::too_large:
        return name + " is larger than " + std::to_string(limit) + " bytes (" + std::to_string(read.size) + " bytes)";
    case FileReadFault::cannot_read:
        return "cannot read " + name + (system.empty() ? std::string(" (it changed while it was read)") : system);
    }
    return {};
}

// Empty for a regular file, for a missing path and for other failures. Links are followed, so a
// link to a folder reads as a folder.
std::string non_file_kind(const std::filesystem::path& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    // Tested before the type, because a failed status has no useful type and would end in the
    // default case.
    if (ec == std::errc::too_many_symbolic_link_levels) return "a symbolic link that leads round in a loop";
    switch (status.type()) {
    case fs::file_type::directory: return "a folder";
    case fs::file_type::fifo: return "a FIFO";
    case fs::file_type::block:
    case fs::file_type::character: return "a device";
    case fs::file_type::socket: return "a socket";
    default: return {};
    }
}

// Meant for a path already known to yield no file: it does not tell an existing regular file from
// a missing one, and calls both not found.
std::string absent_file_headline(const std::string& subject, const std::string& path) {
    const std::string kind = non_file_kind(path);
    if (kind.empty()) return subject + " was not found:\n" + path;
    return subject + " is " + kind + ", not a file:\n" + path;
}

std::vector<std::uint8_t> read_file_within(const std::filesystem::path& path, std::uint64_t limit,
                                           const std::string& what) {
    FileRead r = read_bounded_file(path, limit);
    if (r.fault != FileReadFault::none) throw std::runtime_error(file_read_fault_text(r, path, limit, what));
    // The move is written out because returning a member of a local object would otherwise copy
    // it.
    return std::move(r.bytes);
}

std::string read_text_within(const std::filesystem::path& path, std::uint64_t limit, const std::string& what) {
    const std::vector<std::uint8_t> bytes = read_file_within(path, limit, what);
    return std::string(bytes.begin(), bytes.end());
}

// There are three outcomes: the text, nothing with an empty refusal when the path does not exist,
// and nothing with a reason for every other fault. Callers must look at the refusal to tell the
// last two apart.
std::optional<std::string> read_found_text(const std::filesystem::path& path, std::uint64_t limit,
                                           std::string& refusal, const std::string& what) {
    refusal.clear();
    const FileRead r = read_bounded_file(path, limit);
    if (r.fault == FileReadFault::none) return std::string(r.bytes.begin(), r.bytes.end());
    if (!(r.fault == FileReadFault::cannot_open && r.error == ENOENT)) refusal = file_read_fault_text(r, path, limit, what);
    return std::nullopt;
}

std::string escaped_bytes(const std::string& bytes, std::size_t shown) {
    std::string out;
    // The limit counts input bytes, not printed characters: "abc" with a limit of 2 gives "ab...",
    // and one byte may take four characters.
    const std::size_t n = std::min(bytes.size(), shown);
    for (std::size_t i = 0; i < n; ++i) {
        // Where char is signed, a byte such as 0x80 would be negative and print as ffffff80, which
        // the small buffer would cut to \xff.
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\\') {
            // Doubled so that a backslash followed by n in the input does not look like an escaped
            // newline.
            out += "\\\\";
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            // Room for the backslash, the x, two digits and the terminating zero.
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    if (bytes.size() > shown) out += "...";
    return out;
}

}  // namespace qel
