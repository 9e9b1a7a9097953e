// Atomic file replacement: temporary file beside the target, fsync, rename,
// fsync of the folder so the rename itself survives a power cut.
#include "runtime/import/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace qel {
namespace {

namespace fs = std::filesystem;

bool write_all(int fd, const std::uint8_t* data, std::size_t size) {
    while (size) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

void sync_folder(const fs::path& folder) {
    // The file is already in place; a folder that cannot be synced only
    // weakens durability across a power cut, so it is not reported.
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

bool same_file(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    std::error_code ea, eb;
    const fs::path pa = fs::weakly_canonical(fs::absolute(fs::path(a), ea), ea);
    const fs::path pb = fs::weakly_canonical(fs::absolute(fs::path(b), eb), eb);
    if (ea || eb) return fs::absolute(a).lexically_normal() == fs::absolute(b).lexically_normal();
    return pa == pb;
}

void write_file_atomically(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    const fs::path target(path);
    const fs::path folder = target.parent_path();
    if (!folder.empty()) {
        std::error_code ignored;  // a folder that cannot be made shows up as a failed write
        fs::create_directories(folder, ignored);
    }
    const std::string temporary = path + ".tmp";

    // A stale temporary file from an interrupted write is removed, not
    // reopened, so a link planted under that name is never written through.
    ::unlink(temporary.c_str());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot write " + path);
    const bool written = write_all(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        ::unlink(temporary.c_str());
        throw std::runtime_error("cannot write " + path);
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        throw std::runtime_error("cannot replace " + path + ": " + std::strerror(error));
    }
    sync_folder(folder);
}

void write_file_atomically(const std::string& path, const std::vector<std::uint8_t>& bytes,
                           const std::vector<std::string>& inputs) {
    for (const auto& input : inputs)
        if (!input.empty() && same_file(path, input))
            throw std::runtime_error("cannot write " + path + ": it is one of the run's input files (" + input + ")");
    write_file_atomically(path, bytes);
}

}  // namespace qel
