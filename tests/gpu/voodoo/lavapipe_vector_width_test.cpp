// GPU Voodoo renderer on lavapipe run at one vector width after a run at
// another, as a test run with LP_NATIVE_VECTOR_WIDTH=128 follows an ordinary
// one: each keeps the code lavapipe compiles in a cache of its own. Caught:
// with one shared cache, the 128-bit run loaded vertex shaders compiled
// 256 bits wide, which wrote past lavapipe's vertex buffer (heap corruption,
// "malloc(): invalid next size").
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "runtime/gpu/voodoo/device_backend.h"
#include "tests/gpu/voodoo/backend_fixture.h"
#include "tests/support/scratch_dir.h"

namespace qel::gpu {
namespace {

// Set only in the environment of a rerun: the helper test below draws there
// and skips in an ordinary run.
constexpr const char* kChildRun = "QEL_LAVAPIPE_WIDTH_TEST_CHILD";
constexpr const char* kChildTest = "LavapipeVectorWidth.DrawsOneTriangleInARerun";

// Runs this program again on kChildTest with Mesa's cache under `cache` and
// lavapipe at `width` bits; the wait status.
int rerun_at(const std::filesystem::path& cache, const std::string& width) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (name != "MESA_SHADER_CACHE_DIR" && name != "MESA_SHADER_CACHE_DISABLE" && name != "LP_NATIVE_VECTOR_WIDTH")
            env.push_back(entry);
    }
    env.push_back("MESA_SHADER_CACHE_DIR=" + cache.string());
    env.push_back("LP_NATIVE_VECTOR_WIDTH=" + width);
    env.push_back(std::string(kChildRun) + "=1");
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = std::string("--gtest_filter=") + kChildTest;
    char* argv[] = {exe.data(), filter.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return status;
}

std::string status_text(int status) {
    if (status == -1) return "could not be started";
    if (WIFSIGNALED(status)) return std::string("was killed by ") + strsignal(WTERMSIG(status));
    return "ended with exit code " + std::to_string(WEXITSTATUS(status));
}

// Only meaningful in the reruns below: a flat triangle of three vertices,
// the draw whose vertex shader wrote past the buffer.
TEST(LavapipeVectorWidth, DrawsOneTriangleInARerun) {
    if (std::getenv(kChildRun) == nullptr) GTEST_SKIP() << "runs only inside ARunAtAnotherWidthKeepsItsOwnCompiledCode";
    const std::unique_ptr<Device> device = test::cpu_vulkan_device();
    ASSERT_TRUE(device);
    const std::unique_ptr<Backend> backend = create_device_backend(*device);
    backend->set_dimensions(64, 64);
    DrawState s;
    s.fbzMode = 1u << 9;   // colour writes
    s.fbzColorPath = 2;    // colour1, unscaled
    s.color1 = 0x00FFFFFF;
    TriangleSetup t;
    t.x[0] = 2, t.y[0] = 2, t.x[1] = 40, t.y[1] = 5, t.x[2] = 6, t.y[2] = 44;
    backend->triangle(s, t);
    const std::vector<uint32_t> picture = backend->read_color(0);
    ASSERT_EQ(picture.size(), 64u * 64u);
    // The triangle covers about 780 of the 4,096 pixels.
    const auto lit = std::count_if(picture.begin(), picture.end(), [](uint32_t p) { return p != 0; });
    EXPECT_GT(lit, 700);
    EXPECT_LT(lit, 860);
}

TEST(LavapipeVectorWidth, ARunAtAnotherWidthKeepsItsOwnCompiledCode) {
    if (std::getenv(kChildRun) != nullptr) GTEST_SKIP();
    {
        const std::unique_ptr<Device> device = test::cpu_vulkan_device();
        if (!device || !device->info().cpu_implementation) GTEST_SKIP() << "lavapipe is not present";
    }
    const test::ScratchDir cache("qel-lavapipe-width");
    for (const char* width : {"256", "128"}) {
        const int status = rerun_at(cache.path(), width);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "the run at " << width << " bits " << status_text(status);
    }
    std::vector<std::string> folders = cache.entries();
    std::sort(folders.begin(), folders.end());
    ASSERT_EQ(folders.size(), 2u) << "one cache folder per width, none shared";
    for (const std::string& f : folders) {
        EXPECT_EQ(f.rfind("lavapipe-", 0), 0u) << f;
        // Mesa names its cache inside by release (mesa_shader_cache in 22,
        // mesa_shader_cache_db later): one of them, made by the run.
        bool made = false;
        for (const auto& e : std::filesystem::directory_iterator(cache.path() / f))
            made = made || (e.is_directory() && e.path().filename().string().rfind("mesa_shader_cache", 0) == 0);
        EXPECT_TRUE(made) << f;
    }
}

}  // namespace
}  // namespace qel::gpu
