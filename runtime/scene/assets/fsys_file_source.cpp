// The disk's files by case-insensitive path.
#include "runtime/scene/assets/fsys_file_source.h"

#include <cctype>

namespace qel::scene {

// Indexes the files by lowered path. The map holds pointers to the disk's entries, so these must
// stay in place while this object is used.
FsysFileSource::FsysFileSource(const FsysDisk& disk) : disk_(disk) {
    for (const FsysEntry& entry : disk.entries()) {
        if (entry.directory) continue;
        files_.emplace(lower(entry.path), &entry);  // the first of two equal names stays
    }
}

std::string FsysFileSource::lower(std::string_view text) {
    std::string out(text);
    // The cast matters: passing a negative char to tolower is undefined.
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

const FsysEntry* FsysFileSource::find(std::string_view path) const {
    auto it = files_.find(lower(path));
    return it == files_.end() ? nullptr : it->second;
}

int64_t FsysFileSource::file_size(std::string_view path) {
    const FsysEntry* entry = find(path);
    // Size 0 is an empty file, distinct from -1.
    return entry ? int64_t{entry->size} : -1;
}

uint64_t FsysFileSource::pread(std::string_view path, uint64_t offset, void* buffer, uint64_t size) {
    const FsysEntry* entry = find(path);
    if (entry == nullptr) return 0;
    // Passes on the entry's own spelling of the path, not the caller's, whose case may differ.
    return disk_.pread(entry->path, offset, buffer, size);
}

}  // namespace qel::scene
