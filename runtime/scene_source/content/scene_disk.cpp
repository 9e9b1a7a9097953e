// The scene source's game disk and its positional reader.
#include "runtime/scene_source/content/scene_disk.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace qel::scene_source {

// Opens the game disk once and reads it by offset. SceneDisk::open builds the disk, then the file
// source on top of it, and publishes that to LockedFiles, which answers -1 or 0 until then.
// Positional reads loop over chunks until the full size has arrived, and throw when a read fails
// or the data ends early.
void positional_read(const ReadAt& read_at, std::uint64_t offset, void* buffer, std::uint64_t size) {
    auto* out = static_cast<std::uint8_t*>(buffer);
    while (size > 0) {
        const std::uint64_t ask = std::min(size, kDiskReadChunk);
        const std::int64_t got = read_at(offset, out, ask);
        if (got <= 0) throw FsysError("short disk read at " + std::to_string(offset));
        // A read may deliver less than asked: after 60 of 100 bytes the next round asks for 40.
        // The clamp keeps `size` from wrapping below zero.
        const auto n = std::min(std::uint64_t(got), ask);
        if (n == size) return;
        out += n;
        offset += n;
        size -= n;
    }
}

std::int64_t LockedFiles::file_size(std::string_view path) {
    scene::FileSource* f = files_.load();
    return f ? f->file_size(path) : -1;
}

std::uint64_t LockedFiles::pread(std::string_view path, std::uint64_t offset, void* buffer, std::uint64_t size) {
    scene::FileSource* f = files_.load();
    return f ? f->pread(path, offset, buffer, size) : 0;
}

std::string scene_disk_choice(const char* setting, const std::string& application_path) {
    if (setting && *setting) return setting;
    return application_path;
}

void SceneDisk::open(const std::string& path, bool positional) {
    // A second call keeps the first disk, whatever its path.
    if (disk_) return;
    path_ = path;
    FsysDisk::ReadFn reader;
    if (positional) {
        fd_ = UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (fd_) {
            // The reader holds the bare descriptor number, so fd_ must stay open as long as the
            // disk reads.
            const int fd = fd_.get();
            reader = [fd](std::uint64_t offset, void* destination, std::uint64_t length) {
                positional_read(
                    [fd](std::uint64_t at, void* buffer, std::uint64_t n) -> std::int64_t {
                        for (;;) {
                            const ssize_t r = ::pread(fd, buffer, n, static_cast<off_t>(at));
                            // An interrupted read is retried; passed on, its -1 would end in an
                            // FsysError.
                            if (r < 0 && errno == EINTR) continue;
                            return r;
                        }
                    },
                    offset, destination, length);
            };
        }
    }
    disk_ = std::make_unique<FsysDisk>(path, 0, std::move(reader));
    file_source_ = std::make_unique<scene::FsysFileSource>(*disk_);
    files_.set(file_source_.get());
}

}  // namespace qel::scene_source
