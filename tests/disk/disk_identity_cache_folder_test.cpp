// The per-user folder of the disk digests' cache files, as the variables
// name it: the tests' own processes run with a cache home of their own, so
// the home fallback is only reached where a case sets the variables.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "runtime/disk/disk_identity.h"
#include "tests/support/scoped_env.h"

namespace qel {
namespace {

TEST(DiskIdentityCacheFolder, FollowsAnAbsoluteCacheHomeElseTheHomesCacheFolder) {
    const struct {
        const char* xdg;
        const char* home;
        std::optional<std::string> folder;
    } cases[] = {
        {"/x/cache", "/home/u", "/x/cache/TolvaneAK"},
        {"relative/cache", "/home/u", "/home/u/.cache/TolvaneAK"},
        {"", "/home/u", "/home/u/.cache/TolvaneAK"},
        {nullptr, "/home/u", "/home/u/.cache/TolvaneAK"},
        {nullptr, "home", std::nullopt},
        {nullptr, nullptr, std::nullopt},
    };
    for (const auto& c : cases) {
        const test::ScopedEnv xdg("XDG_CACHE_HOME", c.xdg);
        const test::ScopedEnv home("HOME", c.home);
        const std::optional<std::filesystem::path> folder = disk_identity::cache_folder();
        EXPECT_EQ(folder ? std::optional<std::string>(folder->string()) : std::nullopt, c.folder)
            << (c.xdg ? c.xdg : "(unset)") << " " << (c.home ? c.home : "(unset)");
    }
}

}  // namespace
}  // namespace qel
