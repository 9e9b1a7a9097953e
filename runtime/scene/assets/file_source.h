// FileSource: the reads the scene's texture and model readers make of the
// game's disk files, behind an interface so that the readers need not know
// the disk's file system and another source (a locking front, a test's
// files) can stand in for it.
#pragma once

#include <cstdint>
#include <string_view>

namespace qel::scene {

class FileSource {
public:
    virtual ~FileSource() {}
    // Size in bytes, -1 when there is no such file.
    virtual int64_t file_size(std::string_view path) = 0;
    // Reads up to size bytes from offset; returns how many were read (0 when
    // there is no such file or offset is at or past its end).
    virtual uint64_t pread(std::string_view path, uint64_t offset, void* buffer, uint64_t size) = 0;
};

}  // namespace qel::scene
