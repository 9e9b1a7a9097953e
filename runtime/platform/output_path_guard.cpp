// Output-path guard: refuses outputs that would overwrite an input of the run,
// land in a system folder, follow a symbolic link or collide with another
// role's output.
#include "runtime/platform/output_path_guard.h"

#include <algorithm>
#include <stdexcept>
#include <system_error>

namespace qel {
namespace {

namespace fs = std::filesystem;

// Resolves links in the part of the path that exists and keeps the rest as text, so an output not
// yet created still gets a comparable form. When that fails, only the dots are folded away.
fs::path normalised(const std::string& path) {
    std::error_code ec;
    fs::path p = fs::weakly_canonical(fs::absolute(path, ec), ec);
    if (ec) p = fs::absolute(path).lexically_normal();
    return p;
}

// Two paths name the same file when they are equal after normalisation or
// when both exist and are the same inode.
bool same_file(const fs::path& a, const fs::path& b) {
    // The plain comparison is what matches files not yet created, since equivalent() needs
    // existing ones; an error there counts as different files.
    if (a == b) return true;
    std::error_code ec;
    return fs::equivalent(a, b, ec) && !ec;
}

bool in_protected_folder(const fs::path& p) {
    static const char* const kProtected[] = {"/proc", "/sys", "/dev", "/boot", "/etc",
                                             "/usr", "/bin", "/sbin", "/lib", "/lib64"};
    for (const char* root : kProtected) {
        fs::path r(root);
        // Compares whole path components, so /etc itself and /etc/hosts match the root /etc, while
        // /etcetera does not.
        auto mismatch = std::mismatch(r.begin(), r.end(), p.begin(), p.end());
        if (mismatch.first == r.end()) return true;
    }
    return false;
}

void require_role(const std::string& role) {
    if (role.empty()) throw std::invalid_argument("output-path role must not be empty");
}

}  // namespace

void OutputPathGuard::add_input(const std::string& path, const std::string& role, bool persistent) {
    require_role(role);
    if (path.empty()) return;
    inputs_.push_back({normalised(path), role, persistent});
}

void OutputPathGuard::add_output(const std::string& path, const std::string& role) {
    require_role(role);
    if (path.empty()) return;
    fs::path p = normalised(path);
    // The same file under the same role is kept once; under another role it is recorded too, and
    // validate_output() then refuses it.
    for (const Entry& e : outputs_)
        if (e.role == role && same_file(e.path, p)) return;
    outputs_.push_back({p, role, false});
}

void OutputPathGuard::validate_output(const std::string& path, const std::string& role) const {
    require_role(role);
    if (path.empty()) throw std::runtime_error(role + " output path is empty");
    std::error_code ec;
    // Tested on the path as given, before normalised() resolves the link and hides it. A path that
    // does not exist yet is no link and passes.
    if (fs::is_symlink(fs::symlink_status(path, ec)))
        throw std::runtime_error(role + " output must not be a symbolic link: " + path);
    fs::path p = normalised(path);
    if (in_protected_folder(p))
        throw std::runtime_error(role + " output lies in a protected folder: " + path);
    for (const Entry& e : inputs_) {
        if (!same_file(e.path, p)) continue;
        // A persistent input may be written back by its own role alone: registered as "disk", it
        // passes for "disk" but throws for "log".
        if (e.persistent && e.role == role) continue;
        throw std::runtime_error(role + " output would overwrite the " + e.role + " input: " + path);
    }
    for (const Entry& e : outputs_) {
        if (e.role == role || !same_file(e.path, p)) continue;
        throw std::runtime_error(role + " output collides with " + e.role + " output: " + path);
    }
}

OutputPathGuard make_output_path_guard() { return OutputPathGuard(); }

}  // namespace qel
