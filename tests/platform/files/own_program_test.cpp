/*
 * Checks that the running test finds its own executable as an absolute path, and its folder as
 * that path's parent.
 */
#include "runtime/platform/files/own_program.h"

#include <gtest/gtest.h>

namespace {

TEST(OwnProgram, NamesThisTestProgramAndItsFolder) {
    const std::filesystem::path self = qel::own_program_path();
    ASSERT_FALSE(self.empty());
    EXPECT_TRUE(self.is_absolute());
    // The build must give the test program exactly this name.
    EXPECT_EQ(self.filename(), "platform_files_own_program_test");
    EXPECT_TRUE(std::filesystem::is_regular_file(self));
    EXPECT_EQ(qel::own_program_folder(), self.parent_path());
}

}  // namespace
