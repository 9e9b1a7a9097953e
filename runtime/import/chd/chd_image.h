// CHD disk images for the import: recognising a CHD, an open CHD with the
// facts of its header, and the parallel decompression of all its hunks into
// the import's output with the SHA-1 of the result.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "runtime/import/importer/import_progress.h"

namespace qel::import {

namespace chd {
class ChdFile;
}

struct ChdInfo {
    std::uint32_t version = 0;
    std::uint64_t logical_bytes = 0;
    std::uint32_t hunk_bytes = 0;
    std::uint32_t hunk_count = 0;
    std::string sha1;         // the header's overall SHA-1, lower-case hexadecimal
    std::string raw_sha1;     // the header's SHA-1 of the data alone
    std::string parent_sha1;  // empty when the CHD needs no parent
    std::string codecs;       // e.g. "lzma zlib huff flac"
};

// True when the file's first 8 bytes are "MComprHD".
bool is_chd_file(const std::filesystem::path& path);

// An open CHD: its own file and reader, so that several may be open on the
// same file at once (one per thread).
class ChdImage {
public:
    // Throws std::runtime_error "cannot open the file", the parent text for a
    // difference CHD, or "not a readable CHD (...)".
    explicit ChdImage(const std::filesystem::path& path);
    ~ChdImage();
    ChdImage(const ChdImage&) = delete;
    ChdImage& operator=(const ChdImage&) = delete;

    // Decompresses hunk `index` into `out` (hunk_bytes bytes); throws
    // "hunk N of M is damaged (...)".
    void read_hunk(std::uint32_t index, void* out);

    ChdInfo info;

private:
    friend std::string decompress_chd(std::filesystem::path, const ChdInfo&, Writer&, Progress&);
    ChdImage(const std::filesystem::path& path, bool report_notes);

    std::FILE* file_ = nullptr;
    std::unique_ptr<chd::ChdFile> chd_;
};

// Writes the first logical_bytes bytes of the CHD at `source` to `out` in
// order, decompressing on worker threads, and returns their SHA-1 (40
// lower-case hexadecimal digits). Raises progress.done_bytes, honours
// progress.cancel once per batch. QEL_IMPORT_THREADS overrides the worker
// count (1 to 64).
std::string decompress_chd(std::filesystem::path source, const ChdInfo& info, Writer& out, Progress& progress);

}  // namespace qel::import
