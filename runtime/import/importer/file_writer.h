// The import's output file: the disk image written in order under its working
// name beside the target, flushed to storage, and moved over the target only
// when the import has verified it. Destroyed before that, it leaves nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "runtime/import/importer/import_progress.h"
#include "runtime/platform/files/durable_file.h"

namespace qel::import {

class FileWriter : public Writer {
public:
    // Works through `working_name` in the target's folder (a file of that name
    // left by a killed import is replaced). Throws "cannot create <path>".
    FileWriter(const std::filesystem::path& target, const std::string& working_name);
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    // Both throw "cannot write <path> (is the disk full?)".
    void write(const void* data, std::size_t size) override;
    // Flushes the file to storage and closes it; later calls do nothing.
    void close();
    // Moves the finished file over the target; throws qel::DurableFileError.
    void commit();

    // Whether the working path still names the file this writer created and
    // it holds `size` bytes.
    bool holds(std::uint64_t size) const;

    // The working file while it exists.
    const std::filesystem::path& path() const { return path_; }

private:
    [[noreturn]] void failed() const;

    std::filesystem::path path_;
    DurableFile file_;
    unsigned long long device_ = 0, inode_ = 0;
};

}  // namespace qel::import
