// Following the symbolic links of a path's last component.
#include "runtime/platform/files/link_target.h"

#include <system_error>

namespace qel {

std::filesystem::path link_target(const std::filesystem::path& path) {
    namespace fs = std::filesystem;
    constexpr int kMostLinks = 40;  // as the system's own lookup allows
    fs::path at = path;
    for (int hop = 0; hop < kMostLinks; ++hop) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(at, ec)) || ec) return at;
        const fs::path next = fs::read_symlink(at, ec);
        if (ec) return at;
        at = (next.is_absolute() ? next : at.parent_path() / next).lexically_normal();
    }
    return at;
}

}  // namespace qel
