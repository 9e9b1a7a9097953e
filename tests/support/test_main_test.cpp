// The tests' common main: the test process runs with cache and data
// folders of its own, under the build tree's test home and named after the
// process, never the user's; Mesa's shader cache is one folder the test
// processes share, under the test home.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

TEST(TestMain, TheProcessHasCacheAndDataFoldersOfItsOwnUnderTheTestHome) {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    const char* data = std::getenv("XDG_DATA_HOME");
    ASSERT_NE(cache, nullptr);
    ASSERT_NE(data, nullptr);
    const fs::path own = fs::path(cache).parent_path();
    EXPECT_EQ(own.parent_path(), fs::path(QEL_TEST_HOME_ROOT));
    EXPECT_EQ(own.filename().string().rfind(std::to_string(::getpid()) + "-", 0), 0u) << own;
    EXPECT_TRUE(fs::is_directory(own)) << own;
    EXPECT_EQ(fs::path(data).parent_path(), own);
    EXPECT_NE(fs::path(cache), fs::path(std::getenv("HOME") ? std::getenv("HOME") : "") / ".cache");
    const char* mesa = std::getenv("MESA_SHADER_CACHE_DIR");
    ASSERT_NE(mesa, nullptr);
    EXPECT_EQ(fs::path(mesa), fs::path(QEL_TEST_HOME_ROOT) / "mesa-shared") << "Mesa's cache is the shared one";
}

}  // namespace
