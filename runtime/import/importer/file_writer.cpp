// The import's output file over the program's durable file writer.
#include "runtime/import/importer/file_writer.h"

#include <sys/stat.h>

#include <stdexcept>
#include <utility>

#include "runtime/import/importer/manifest.h"

namespace qel::import {
namespace {

// The lambda ignores its number and gives the same name on every call. It holds its own copy of
// `name`, since it outlives this function's argument.
DurableFileOptions working_file(const std::string& name) {
    DurableFileOptions options;
    options.temporary_name = [name](int) { return name; };
    options.remove_stale = true;
    return options;
}

// A function of its own so that the exception can be translated while the constructor initializes
// `file_`; `path` serves only the message.
DurableFile create(const std::filesystem::path& target, const std::string& working_name,
                   const std::filesystem::path& path) {
    try {
        return DurableFile(target, working_file(working_name));
    } catch (const DurableFileError&) {
        throw std::runtime_error("cannot create " + path_text(path));
    }
}

}  // namespace

// `path_` must be initialized before `file_`, whose creation uses it. A bare target "a.img" has no
// parent, so the working file is placed in ".".
FileWriter::FileWriter(const std::filesystem::path& target, const std::string& working_name)
    : path_((target.has_parent_path() ? target.parent_path() : std::filesystem::path(".")) / working_name),
      file_(create(target, working_name, path_)) {
    // Remembers the identity of the file just created for holds(); lstat looks at the name itself,
    // not through a link.
    struct stat st {};
    if (::lstat(path_.c_str(), &st) == 0) {
        device_ = st.st_dev;
        inode_ = st.st_ino;
    }
}

// True only while the working name still leads to the same regular file with exactly `size` bytes;
// a replacement of equal length fails on device or inode.
bool FileWriter::holds(std::uint64_t size) const {
    struct stat st {};
    return ::lstat(path_.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == device_ && st.st_ino == inode_ &&
           std::uint64_t(st.st_size) == size;
}

void FileWriter::failed() const { throw std::runtime_error("cannot write " + path_text(path_) + " (is the disk full?)"); }

void FileWriter::write(const void* data, std::size_t size) {
    try {
        file_.sink().write(data, size);
    } catch (const DurableFileError&) {
        failed();
    }
}

void FileWriter::close() {
    try {
        file_.finish();
    } catch (const DurableFileError&) {
        failed();
    }
}

// Exceptions pass through unchanged here, unlike in write() and close().
void FileWriter::commit() { file_.commit(); }

}  // namespace qel::import
