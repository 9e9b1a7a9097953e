// Reading what a program wrote: a file's bytes, nothing for a missing file,
// and no exception where the read itself fails (a directory here; in the
// runs, a /proc file of a process that ends while it is read).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/scratch_dir.h"
#include "tests/support/text_file.h"

namespace qel {
namespace {

TEST(ReadText, ReadsTheBytesAndReadsNothingWhereThereIsNoneOrTheReadFails) {
    test::ScratchDir scratch;
    const std::filesystem::path file = scratch.path() / "log.txt";
    std::ofstream(file, std::ios::binary) << std::string("line one\n\0two", 13);
    EXPECT_EQ(testing::read_text(file), std::string("line one\n\0two", 13));
    EXPECT_EQ(testing::read_text(scratch.path() / "missing.txt"), "");
    std::ofstream(scratch.path() / "empty.txt");
    EXPECT_EQ(testing::read_text(scratch.path() / "empty.txt"), "");
    std::string read;
    EXPECT_NO_THROW(read = testing::read_text(scratch.path())) << "a read that fails (a directory opens, then reads fail)";
    EXPECT_EQ(read, "");
}

}  // namespace
}  // namespace qel
