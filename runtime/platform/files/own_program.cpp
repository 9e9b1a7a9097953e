/*
 * Reads the kernel's link to the running program and derives the folder from it, turning
 * filesystem errors into fallback values.
 */
#include "runtime/platform/files/own_program.h"

#include <system_error>

namespace qel {

std::filesystem::path own_program_path() {
    std::error_code ec;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : self;
}

std::filesystem::path own_program_folder() {
    const std::filesystem::path self = own_program_path();
    // An empty path has no parent, so a failed link read falls through.
    if (self.has_parent_path()) return self.parent_path();
    std::error_code ec;
    const std::filesystem::path here = std::filesystem::current_path(ec);
    return ec || here.empty() ? std::filesystem::path(".") : here;
}

}  // namespace qel
