// Output-path guard: refuses outputs that would overwrite an input of the run,
// land in a protected folder, follow a symbolic link, name something other
// than a regular file or collide with another role's output.
#include "runtime/platform/files/output_path_guard.h"

#include <cstddef>
#include <stdexcept>
#include <system_error>
#include <utility>

#ifndef QEL_SOURCE_ROOT
#define QEL_SOURCE_ROOT ""
#endif

namespace qel {
namespace {

namespace fs = std::filesystem;

std::runtime_error path_error(const std::string& message, const fs::path& path) {
    return std::runtime_error(message + ": " + path.string());
}

// Mistakes in the call itself, an empty role or path, are std::invalid_argument, while a refused
// or unreadable path is the std::runtime_error built by path_error.
void require_role(const std::string& role) {
    if (role.empty()) throw std::invalid_argument("output-path role must not be empty");
}

bool link_loop(const std::error_code& ec) { return ec == std::errc::too_many_symbolic_link_levels; }

// A path whose aliases lead round in a circle names no file: its elements
// from the first whose links loop on are taken as they are written, after
// the resolved ones before it.
fs::path resolved_up_to_a_loop(const fs::path& absolute) {
    // For "/a/l/x" where "l" links to itself, "/a" resolves, "l" stops the loop, and the result is
    // "/a/l/x".
    fs::path resolved = absolute.root_path();
    const fs::path relative = absolute.relative_path();
    auto element = relative.begin();
    const auto end = relative.end();
    for (; element != end; ++element) {
        const fs::path next = resolved / *element;
        std::error_code ec;
        const fs::path real = fs::canonical(next, ec);
        // The failing element is not stepped over, so the second loop appends it first and nothing
        // of the path is lost.
        if (ec) break;
        resolved = real;
    }
    for (; element != end; ++element) resolved /= *element;
    return resolved;
}

// The one form in which paths are compared: absolute, with links resolved as far as the path
// exists, and without a trailing separator. Guard entries keep their paths as given and come
// through here at each check, so a relative path is read against the working directory of that
// moment.
fs::path normalized(const fs::path& path) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    if (ec) throw path_error("cannot resolve file path (" + ec.message() + ")", path);
    fs::path p = fs::weakly_canonical(absolute, ec);
    if (link_loop(ec)) {
        ec.clear();
        p = resolved_up_to_a_loop(absolute);
    }
    if (ec) throw path_error("cannot resolve file aliases (" + ec.message() + ")", path);
    // A trailing separator survives lexically_normal as an empty last element. It is stripped
    // because leads would otherwise look for that empty element: "/a/roms/" would not match
    // "/a/roms/x", but "/a/roms" does.
    p = p.lexically_normal();
    while (p != p.root_path() && !p.empty() && p.filename().empty()) p = p.parent_path();
    return p;
}

// Names are compared as the Windows file system compares them: without
// regard to letter case, also where the file system itself tells case apart.
bool same_element(const fs::path& a, const fs::path& b) {
    const std::string& x = a.native();
    const std::string& y = b.native();
    if (x.size() != y.size()) return false;
    for (std::size_t i = 0; i < x.size(); ++i) {
        // Only the ASCII letters fold. Other bytes, including those of accented letters, must
        // match exactly, and so must the lengths compared above.
        auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (fold(x[i]) != fold(y[i])) return false;
    }
    return true;
}

// True when every element of `prefix` matches the leading elements of `path`
// (both normalised); equal paths match.
bool leads(const fs::path& prefix, const fs::path& path) {
    // Going by whole elements rather than characters keeps "/a/roms2/x" out of "/a/roms", while
    // "/a/ROMS/x" is inside it.
    auto p = path.begin();
    for (auto d = prefix.begin(); d != prefix.end(); ++d, ++p)
        if (p == path.end() || !same_element(*d, *p)) return false;
    return true;
}

bool same_elements(const fs::path& a, const fs::path& b) {
    auto i = a.begin();
    auto j = b.begin();
    for (; i != a.end() && j != b.end(); ++i, ++j)
        if (!same_element(*i, *j)) return false;
    return i == a.end() && j == b.end();
}

bool exists_checked(const fs::path& path) {
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    if (link_loop(ec)) return false;  // no file is there to reach
    // A missing file also may set the error code, but its type is then not_found. Only a status
    // that could not be determined throws, so an unreadable path is not mistaken for a free one.
    if (st.type() == fs::file_type::none && ec)
        throw path_error("cannot inspect file path (" + ec.message() + ")", path);
    return st.type() != fs::file_type::not_found && st.type() != fs::file_type::none;
}

bool same_file(const fs::path& a, const fs::path& b) {
    // Names are compared first, which also works for files that do not exist yet: two new outputs
    // "Save.dat" and "save.dat" in one folder count as the same file. The identity check after it
    // finds hard links, whose names differ, and needs both files to exist.
    if (same_elements(normalized(a), normalized(b))) return true;
    if (!exists_checked(a) || !exists_checked(b)) return false;
    std::error_code ec;
    const bool same = fs::equivalent(a, b, ec);
    if (ec) throw path_error("cannot compare file identity (" + ec.message() + ")", a);
    return same;
}

// Whether an existing file somewhere below `dir` is the same file as `path`
// (a hard link or another alias into the folder). Linked folders are not
// followed.
bool aliased_into(const fs::path& path, const fs::path& dir) {
    std::error_code ec;
    // Without the option to skip denied folders, a subfolder that cannot be read is an error, so
    // the search does not pass over it silently.
    fs::recursive_directory_iterator it(dir, fs::directory_options::none, ec);
    if (ec) throw path_error("cannot inspect protected directory (" + ec.message() + ")", dir);
    for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // A failed increment also turns the iterator into the end iterator, which ends the loop
        // before this line is reached. The check after the loop is therefore needed to tell an
        // error from a completed search.
        if (ec) break;
        std::error_code type_ec;
        const fs::file_status own = it->symlink_status(type_ec);
        if (type_ec) throw path_error("cannot inspect protected file (" + type_ec.message() + ")", it->path());
        if (own.type() == fs::file_type::regular && same_file(path, it->path())) return true;
    }
    if (ec) throw path_error("cannot inspect protected directory (" + ec.message() + ")", dir);
    return false;
}

}  // namespace

void OutputPathGuard::add_input(fs::path path, std::string role, bool persistence) {
    require_role(role);
    if (path.empty()) return;
    inputs_.push_back({std::move(path), std::move(role), persistence});
}

void OutputPathGuard::add_output(fs::path path, std::string role) {
    require_role(role);
    if (path.empty()) return;
    // Asking same_file here reads the file system, so registering an output can throw. The same
    // file under another role is kept, so that validate can report the collision.
    for (const Entry& e : outputs_)
        if (e.role == role && same_file(e.path, path)) return;
    outputs_.push_back({std::move(path), std::move(role), false});
}

void OutputPathGuard::protect_directory(fs::path path, std::string role) {
    require_role(role);
    if (path.empty()) throw std::invalid_argument("protected directory path must not be empty");
    protected_.push_back({std::move(path), std::move(role), false});
}

void OutputPathGuard::validate_against_inputs(const fs::path& path, const std::string& role) const {
    require_role(role);
    if (path.empty()) throw std::invalid_argument("output path must not be empty");

    std::error_code ec;
    // The target's own status is taken without following a link, since the later comparisons
    // resolve links and would no longer show one.
    const fs::file_status own = fs::symlink_status(path, ec);
    if (ec && own.type() != fs::file_type::not_found)
        throw path_error("cannot inspect output target (" + ec.message() + ")", path);
    if (own.type() == fs::file_type::symlink) throw path_error("output target must not be a symbolic link", path);
    const bool exists = own.type() != fs::file_type::not_found && own.type() != fs::file_type::none;
    if (exists && own.type() != fs::file_type::regular) throw path_error("output target must be a regular file", path);

    if (!protected_.empty()) {
        const fs::path target = normalized(path);
        for (const Entry& dir : protected_) {
            // The name check covers new files too. The walk through the folder is made only for an
            // existing target, as a new file cannot be a hard link, and only when the folder
            // exists to be opened.
            const bool inside = leads(normalized(dir.path), target) ||
                                (exists && exists_checked(dir.path) && aliased_into(path, dir.path));
            if (inside) throw path_error(role + " output names a file in protected " + dir.role, path);
        }
    }
    for (const Entry& input : inputs_) {
        if (!same_file(path, input.path)) continue;
        // The search goes on instead of returning, because the same file may also be registered as
        // an immutable input, which still refuses it. A persistence input "settings" thus accepts
        // the output role "settings" but not "save".
        if (input.persistence && input.role == role) continue;
        throw path_error(role + " output would overwrite " +
                             (input.persistence ? "another persistence input: " : "immutable input: ") + input.role,
                         path);
    }
}

void OutputPathGuard::validate() const {
    for (std::size_t i = 0; i < outputs_.size(); ++i) {
        const Entry& out = outputs_[i];
        validate_against_inputs(out.path, out.role);
        // Looking only at earlier outputs compares each pair once and never an output with itself.
        for (std::size_t j = 0; j < i; ++j)
            if (same_file(out.path, outputs_[j].path))
                throw path_error(out.role + " output collides with " + outputs_[j].role + " output", out.path);
    }
}

void OutputPathGuard::validate_output(const fs::path& path, const std::string& role) const {
    validate_against_inputs(path, role);
    // Outputs of the same role are passed over, so an output that is already registered does not
    // collide with itself.
    for (const Entry& out : outputs_)
        if (out.role != role && same_file(path, out.path))
            throw path_error(role + " output collides with " + out.role + " output", path);
}

OutputPathGuard make_output_path_guard() {
    OutputPathGuard guard;
    std::vector<fs::path> roots;
    std::error_code ec;
    const fs::path cwd = fs::current_path(ec);
    if (!ec) roots.push_back(cwd);
    if (const fs::path source = QEL_SOURCE_ROOT; !source.empty()) roots.push_back(source);
    // When both roots are the same folder its entries are registered twice, which repeats the
    // check but does not change its result.
    for (const fs::path& root : roots) {
        guard.protect_directory(root / "roms", "project ROM assets");
        guard.protect_directory(root / "extract", "original extracted assets");
    }
    return guard;
}

}  // namespace qel
