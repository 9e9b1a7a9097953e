// FsysFileSource: the game's disk files read through the disk's own file
// system, with paths looked up regardless of letter case (the game names its
// files in one case, the disk may store them in another).
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

#include "runtime/disk/fsys_disk.h"
#include "runtime/scene/assets/file_source.h"

namespace qel::scene {

class FsysFileSource : public FileSource {
public:
    // The disk must outlive the file source.
    explicit FsysFileSource(const FsysDisk& disk);

    int64_t file_size(std::string_view path) override;
    uint64_t pread(std::string_view path, uint64_t offset, void* buffer, uint64_t size) override;

    static std::string lower(std::string_view text);

private:
    const FsysEntry* find(std::string_view path) const;

    const FsysDisk& disk_;
    std::unordered_map<std::string, const FsysEntry*> files_;
};

}  // namespace qel::scene
