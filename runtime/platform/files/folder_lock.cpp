// Folder locks held for the life of the process.
#include "runtime/platform/files/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>

namespace qel {
namespace {

// process-wide: the folder locks are the process's: a second open of a locked folder would let its lock go
std::mutex g_mutex;
// The folders this process holds locked, by path; never closed.
std::map<std::string, int>& held() {
    // process-wide: the folder locks are the process's: a second open of a locked folder would let its lock go
    static std::map<std::string, int> locks;
    return locks;
}

}  // namespace

FolderLockResult lock_folder(const std::filesystem::path& folder, std::error_code& error) {
    error.clear();
    std::error_code ignored;
    const std::string path = std::filesystem::weakly_canonical(std::filesystem::absolute(folder, ignored), ignored).string();
    std::lock_guard<std::mutex> lock(g_mutex);
    if (held().count(path) != 0) return FolderLockResult::taken;
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        error = std::error_code(errno, std::generic_category());
        return FolderLockResult::failed;
    }
    int taken;
    do {
        taken = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (taken != 0 && errno == EINTR);
    if (taken != 0) {
        const int why = errno;
        ::close(fd);
        if (why == EWOULDBLOCK) return FolderLockResult::held_elsewhere;
        error = std::error_code(why, std::generic_category());
        return FolderLockResult::failed;
    }
    held()[path] = fd;
    return FolderLockResult::taken;
}

}  // namespace qel
