// Atomic file replacement for the play session's files: the program's durable
// write with the temporary name "<target>.tmp" and the folder chain created.
#include "runtime/import/atomic_file.h"

#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>

#include "runtime/platform/files/durable_file.h"

namespace qel {
namespace fs = std::filesystem;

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

namespace {

// Runs `write` with the options of an atomic write to `path` and words its
// failure as "cannot write <path>" or "cannot replace <path>: <reason>".
template <typename Write>
void atomically(const std::string& path, const Write& write) {
    const fs::path target(path);
    DurableFileOptions options;
    // A stale temporary file from an interrupted write is removed, not
    // reopened, so a link planted under that name is never written through.
    options.temporary_name = [&target](int) { return target.filename().string() + ".tmp"; };
    options.remove_stale = true;
    options.missing_folder = DurableFileOptions::MissingFolder::create;
    try {
        write(target, options);
    } catch (const DurableFileError& e) {
        if (e.step() == DurableStep::replace) throw std::runtime_error("cannot replace " + path + ": " + e.code().message());
        throw std::runtime_error(with_reason("cannot write " + path, e.code()));
    }
}

}  // namespace

void write_file_atomically(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    atomically(path, [&](const fs::path& target, const DurableFileOptions& options) {
        write_file_durably(target, bytes.data(), bytes.size(), options);
    });
}

void copy_file_atomically(const std::string& from, const std::string& path) {
    atomically(path, [&](const fs::path& target, const DurableFileOptions& options) {
        copy_file_durably(fs::path(from), target, options);
    });
}

void write_file_atomically(const std::string& path, const std::vector<std::uint8_t>& bytes,
                           const std::vector<std::string>& inputs) {
    for (const auto& input : inputs)
        if (!input.empty() && same_file(path, input))
            throw std::runtime_error("cannot write " + path + ": it is one of the run's input files (" + input + ")");
    write_file_atomically(path, bytes);
}

}  // namespace qel
