// The file a symbolic link names: absolute and relative links, chains,
// a link to nothing, a loop and a path that is no link.
#include "runtime/platform/files/link_target.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/scratch_dir.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

TEST(LinkTarget, FollowsEveryLinkOfTheLastComponent) {
    test::ScratchDir dir;
    const fs::path real = dir.path() / "synced" / "qel_settings.ini";
    fs::create_directories(real.parent_path());
    fs::create_directories(dir.path() / "links");
    std::ofstream(real) << "width=800\n";
    const fs::path links = dir.path() / "links";
    fs::create_symlink(real, links / "absolute");
    fs::create_symlink("../synced/qel_settings.ini", links / "relative");
    fs::create_symlink("relative", links / "chain");
    fs::create_symlink("../synced/missing.ini", links / "dangling");
    fs::create_symlink("loop_b", links / "loop_a");
    fs::create_symlink("loop_a", links / "loop_b");
    const struct {
        const char* what;
        fs::path path, target;
    } cases[] = {
        {"a plain file", real, real},
        {"no file at all", links / "none.ini", links / "none.ini"},
        {"an absolute link", links / "absolute", real},
        {"a relative link", links / "relative", real},
        {"a chain of links", links / "chain", real},
        {"a link to nothing", links / "dangling", dir.path() / "synced" / "missing.ini"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(link_target(c.path), c.target);
    }
    // A loop ends at a link, which a writer's guard refuses as one.
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link_target(links / "loop_a"))));
}

}  // namespace
}  // namespace qel
