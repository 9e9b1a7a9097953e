/*
 * Opens a pack file first and then judges the open descriptor by its type, resolved location and
 * size before reading a byte. read_pack_file and lies_inside share one containment test on
 * resolved paths. The caller's buffer is emptied at the start and holds bytes only after an ok
 * result.
 */
#include "runtime/scene/texture_packs/pack_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include "runtime/platform/files/unique_fd.h"
#include "runtime/scene/texture_packs/pack_report.h"

namespace qel::textures {
namespace fs = std::filesystem;
namespace {

// Both paths must already be canonical, since the comparison is purely lexical. With root
// /packs/a, /packs/a/x.png gives x.png and passes, while /packs/ab/x.png gives ../ab/x.png and
// fails, though a plain string prefix test would accept it.
bool contained(const fs::path& root, const fs::path& resolved) {
    const fs::path rel = resolved.lexically_relative(root);
    if (rel.empty()) return false;
    const auto first = rel.begin();
    return first == rel.end() || *first != "..";
}

}  // namespace

bool lies_inside(const fs::path& folder, const fs::path& inner) {
    std::error_code ec;
    const fs::path root = fs::canonical(folder, ec);
    if (ec) return false;
    const fs::path resolved = fs::canonical(inner, ec);
    if (ec) return false;
    return contained(root, resolved);
}

PackRead read_pack_file(const fs::path& folder, const fs::path& file, std::size_t limit, std::vector<std::uint8_t>& out,
                        bool prefix_only) {
    out.clear();
    // Non-blocking, so that a pipe placed in a pack cannot hold the caller.
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return PackRead::missing;
        report_refusal(file, std::string("cannot be opened (") + std::strerror(errno) + ")");
        return PackRead::refused;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        report_refusal(file, "not a regular file");
        return PackRead::refused;
    }
    std::error_code ec;
    const fs::path root = fs::canonical(folder, ec);
    const fs::path opened = ec ? fs::path() : fs::read_symlink("/proc/self/fd/" + std::to_string(fd.get()), ec);
    // The containment test accepts the root itself, as lies_inside needs, so that case is ruled
    // out separately here.
    if (ec || !contained(root, opened) || opened == root) {
        report_refusal(file, "lies outside the pack folder " + folder.string());
        return PackRead::refused;
    }
    std::size_t size = static_cast<std::size_t>(st.st_size);
    if (size > limit) {
        if (!prefix_only) {
            report_refusal(file, std::to_string(size) + " bytes, more than the " + std::to_string(limit) +
                                     " bytes allowed");
            return PackRead::refused;
        }
        size = limit;
    }
    out.resize(size);
    std::size_t got = 0;
    // A read may return fewer bytes than asked or be interrupted by a signal, so the loop
    // continues until size is reached. Bytes added to the file after fstat are not read.
    while (got < size) {
        const ssize_t n = ::read(fd.get(), out.data() + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            report_refusal(file, std::string("read failed (") + std::strerror(errno) + ")");
            out.clear();
            return PackRead::refused;
        }
        if (n == 0) break;  // the file shrank meanwhile: keep what is there
        got += static_cast<std::size_t>(n);
    }
    // Cuts off the zero-filled tail that the earlier resize leaves when the file ended early.
    out.resize(got);
    return PackRead::ok;
}

}  // namespace qel::textures
