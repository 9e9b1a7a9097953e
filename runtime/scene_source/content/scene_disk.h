// The game disk the scene source reads its textures and light maps from:
// which image it is, the positional reader over it, its file system and the
// file source the texture sources and the preparation worker share. The
// file source exists from the start and reads nothing until the disk is
// opened, which happens once, on the source's first renderer plan.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "runtime/disk/fsys_disk.h"
#include "runtime/platform/files/unique_fd.h"
#include "runtime/scene/assets/file_source.h"
#include "runtime/scene/assets/fsys_file_source.h"

namespace qel::scene_source {

// The longest single read of the positional reader.
inline constexpr std::uint64_t kDiskReadChunk = 16ull << 20;

// Reads up to `size` bytes at `offset`; returns the bytes read, 0 at the
// end and a negative number on failure.
using ReadAt = std::function<std::int64_t(std::uint64_t offset, void* buffer, std::uint64_t size)>;

// Fills `size` bytes at `offset` in reads of at most kDiskReadChunk,
// continuing after short reads. A failed or empty read throws FsysError
// "short disk read at N", N being the offset that read began at.
void positional_read(const ReadAt& read_at, std::uint64_t offset, void* buffer, std::uint64_t size);

// The file source handed to the texture sources: forwards to the disk's
// file source once there is one; before that it has no files.
class LockedFiles final : public scene::FileSource {
public:
    void set(scene::FileSource* files) { files_.store(files); }
    std::int64_t file_size(std::string_view path) override;
    std::uint64_t pread(std::string_view path, std::uint64_t offset, void* buffer, std::uint64_t size) override;

private:
    std::atomic<scene::FileSource*> files_{nullptr};
};

// Which image: `setting` (QEL_SCENE_DISK) when set and not empty, else the
// application's path (the disk the run opened; empty while it has none).
std::string scene_disk_choice(const char* setting, const std::string& application_path);

class SceneDisk {
public:
    SceneDisk() = default;
    SceneDisk(const SceneDisk&) = delete;
    SceneDisk& operator=(const SceneDisk&) = delete;

    // Opens the image at `path` (once; later calls change nothing). With
    // `positional` the file system reads through the positional reader over
    // a file descriptor of its own; without one (or when the file cannot
    // be opened that way) it reads the image itself. A missing or damaged
    // image throws, as the file system's constructor does.
    void open(const std::string& path, bool positional);
    bool opened() const { return disk_ != nullptr; }
    bool positional() const { return static_cast<bool>(fd_); }
    const std::string& path() const { return path_; }
    // Valid for the life of this object.
    scene::FileSource& files() { return files_; }

private:
    std::string path_;
    UniqueFd fd_;
    std::unique_ptr<FsysDisk> disk_;
    std::unique_ptr<scene::FsysFileSource> file_source_;
    LockedFiles files_;
};

}  // namespace qel::scene_source
