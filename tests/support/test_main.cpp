// The tests' common main: every test process gets cache and data folders
// of its own before any test runs, so that no test reads or writes the
// user's (~/.cache/TolvaneAK, Mesa's shader cache, Vulkan's validation
// cache, ~/.local/share/TolvaneAK), and a cache one run left damaged never
// reaches the next; only Mesa's shader cache is shared by the test
// processes, in a folder of the test home. The folders lie under the build tree's test-home
// folder, one per process, and go when the process ends; folders of
// processes that no longer run are cleared at the next start. Tests that
// check the default paths set HOME and the variables themselves.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

namespace fs = std::filesystem;

// The folder's name starts with the process id that made it.
bool owner_gone(const fs::path& folder) {
    const std::string name = folder.filename().string();
    const std::size_t dash = name.find('-');
    if (dash == 0 || dash == std::string::npos) return false;
    pid_t pid = 0;
    for (std::size_t i = 0; i < dash; ++i) {
        if (name[i] < '0' || name[i] > '9') return false;
        pid = pid * 10 + (name[i] - '0');
    }
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

void clear_leftovers(const fs::path& root) {
    std::error_code ec;
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
        if (owner_gone(it->path())) fs::remove_all(it->path(), ec);
}

// The process's own folder, made fresh; empty when none could be made (the
// tests then run with the environment they were given).
fs::path make_process_home(const fs::path& root) {
    std::error_code ec;
    fs::create_directories(root, ec);
    clear_leftovers(root);
    std::string pattern = (root / (std::to_string(::getpid()) + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::fprintf(stderr, "test main: no private cache folder under %s; the tests use the given environment\n",
                     root.c_str());
        return {};
    }
    return pattern;
}

bool inside(const char* value, const fs::path& root) {
    if (value == nullptr) return false;
    const std::string v = value, r = root.string() + "/";
    return v.compare(0, r.size(), r) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path root = QEL_TEST_HOME_ROOT;
    // A child of a test started as this program again (a death test) keeps
    // its parent's folders.
    fs::path own;
    if (!inside(::getenv("XDG_CACHE_HOME"), root)) {
        own = make_process_home(root);
        if (!own.empty()) {
            ::setenv("XDG_CACHE_HOME", (own / "cache").c_str(), 1);
            ::setenv("XDG_DATA_HOME", (own / "data").c_str(), 1);
            // Mesa's shader cache is the one folder the processes share: it
            // is Mesa's own, keyed by the shader and safe for several
            // processes at once, and sharing it spares each whole run the
            // CPU driver's compile of the renderer's pipelines that the
            // runs before it already made. The program keeps a folder per
            // code setting under it, as it does under the user's cache.
            ::setenv("MESA_SHADER_CACHE_DIR", (root / "mesa-shared").c_str(), 1);
        }
    }
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    if (!own.empty()) {
        std::error_code ec;
        fs::permissions(own, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(own, ec);
    }
    return result;
}
