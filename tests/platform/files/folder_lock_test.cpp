// Folder locks: the first process takes a folder, takes it again at will,
// and every other process learns that it is held; a missing folder fails.
#include "runtime/platform/files/folder_lock.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/scratch_dir.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

// Whether another process finds `folder` free: util-linux's flock(1) asks
// for the same lock without waiting (exit 7 when it is held).
FolderLockResult in_another_process(const fs::path& folder) {
    const std::string command = "/usr/bin/flock -n -E 7 " + folder.string() + " /bin/true";
    const int status = std::system(command.c_str());
    if (!WIFEXITED(status)) return FolderLockResult::failed;
    if (WEXITSTATUS(status) == 7) return FolderLockResult::held_elsewhere;
    return WEXITSTATUS(status) == 0 ? FolderLockResult::taken : FolderLockResult::failed;
}

TEST(FolderLock, OneProcessHoldsAFolderAndTheOthersAreTold) {
    test::ScratchDir dir;
    const fs::path saves = dir.path() / "saves";
    const fs::path other = dir.path() / "other";
    fs::create_directories(saves);
    fs::create_directories(other);
    EXPECT_EQ(in_another_process(saves), FolderLockResult::taken) << "free before anyone takes it";

    std::error_code error;
    ASSERT_EQ(lock_folder(saves, error), FolderLockResult::taken) << error.message();
    EXPECT_EQ(lock_folder(saves, error), FolderLockResult::taken) << "its holder may ask again";
    EXPECT_EQ(lock_folder(dir.path() / "saves" / ".." / "saves", error), FolderLockResult::taken)
        << "the same folder by another name";
    EXPECT_EQ(in_another_process(saves), FolderLockResult::held_elsewhere);
    EXPECT_EQ(in_another_process(other), FolderLockResult::taken) << "only that folder";
    EXPECT_TRUE(fs::is_empty(saves)) << "no file is added to the folder";

    EXPECT_EQ(lock_folder(dir.path() / "none", error), FolderLockResult::failed);
    EXPECT_EQ(error, std::errc::no_such_file_or_directory);
}

}  // namespace
}  // namespace qel
