// The scene source's game disk: which image is chosen, the positional
// reader's chunks, short reads and failures, the shared file source before
// and after the disk is opened, and an image read with and without the
// positional reader.
#include "runtime/scene_source/content/scene_disk.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/board/support/fsys_image_builder.h"
#include "tests/board/support/temp_dir.h"

namespace qel::scene_source {
namespace {

TEST(SceneDisk, WhichImage) {
    EXPECT_EQ(scene_disk_choice("set.img", "app.img"), "set.img");
    EXPECT_EQ(scene_disk_choice("", "app.img"), "app.img");
    EXPECT_EQ(scene_disk_choice(nullptr, "app.img"), "app.img");
    // No guessed path: only the run's own disk, or the one set.
    EXPECT_EQ(scene_disk_choice(nullptr, ""), "");
}

// A reader over a byte pattern whose reads return at most `limit` bytes
// (0 or a failure at `fail_at`), recording each request.
struct PatternReader {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> asked;
    std::uint64_t limit = ~0ull;
    std::uint64_t fail_at = ~0ull;
    std::int64_t fail_result = 0;
    ReadAt fn() {
        return [this](std::uint64_t offset, void* buffer, std::uint64_t size) -> std::int64_t {
            asked.emplace_back(offset, size);
            if (offset == fail_at) return fail_result;
            const std::uint64_t n = std::min(size, limit);
            auto* out = static_cast<std::uint8_t*>(buffer);
            for (std::uint64_t i = 0; i < n; ++i) out[i] = std::uint8_t((offset + i) * 7);
            return std::int64_t(n);
        };
    }
};

TEST(SceneDisk, PositionalReadsAreChunkedAndContinueAfterShortReads) {
    PatternReader r;
    std::vector<std::uint8_t> buffer(kDiskReadChunk + 100);
    positional_read(r.fn(), 1000, buffer.data(), buffer.size());
    ASSERT_EQ(r.asked.size(), 2u);
    EXPECT_EQ(r.asked[0], std::make_pair(std::uint64_t(1000), kDiskReadChunk));
    EXPECT_EQ(r.asked[1], std::make_pair(1000 + kDiskReadChunk, std::uint64_t(100)));
    EXPECT_EQ(buffer[buffer.size() - 1], std::uint8_t((1000 + buffer.size() - 1) * 7));

    PatternReader s;
    s.limit = 3;
    std::uint8_t small[8] = {};
    positional_read(s.fn(), 50, small, 8);
    ASSERT_EQ(s.asked.size(), 3u);
    EXPECT_EQ(s.asked[1], std::make_pair(std::uint64_t(53), std::uint64_t(5)));
    EXPECT_EQ(s.asked[2], std::make_pair(std::uint64_t(56), std::uint64_t(2)));
    for (int i = 0; i < 8; ++i) EXPECT_EQ(small[i], std::uint8_t((50 + i) * 7)) << i;
}

TEST(SceneDisk, AnEmptyOrFailedReadNamesTheOffsetItBeganAt) {
    for (const std::int64_t result : {0, -1}) {
        PatternReader r;
        r.limit = 4;
        r.fail_at = 108;
        r.fail_result = result;
        std::uint8_t buffer[16];
        try {
            positional_read(r.fn(), 100, buffer, 16);
            FAIL() << "no error";
        } catch (const FsysError& e) {
            EXPECT_STREQ(e.what(), "short disk read at 108");
        }
    }
    PatternReader none;
    positional_read(none.fn(), 5, nullptr, 0);
    EXPECT_TRUE(none.asked.empty());
}

TEST(SceneDisk, TheSharedFilesReadNothingUntilTheDiskIsOpen) {
    test::TempDir dir;
    const std::string path = dir.file("disk.img");
    test::standard_image().build().write(path);
    for (const bool positional : {true, false}) {
        SceneDisk disk;
        scene::FileSource& files = disk.files();
        char text[4] = {};
        EXPECT_EQ(files.file_size("/README"), -1);
        EXPECT_EQ(files.pread("README", 0, text, 3), 0u);
        disk.open(path, positional);
        EXPECT_TRUE(disk.opened());
        EXPECT_EQ(disk.positional(), positional);
        EXPECT_EQ(disk.path(), path);
        EXPECT_EQ(files.file_size("/readme"), 3);
        ASSERT_EQ(files.pread("/README", 0, text, 3), 3u);
        EXPECT_STREQ(text, "hi\n");
        // A later open changes nothing.
        disk.open(dir.file("other.img"), positional);
        EXPECT_EQ(disk.path(), path);
    }
}

TEST(SceneDisk, AMissingImageThrows) {
    test::TempDir dir;
    SceneDisk disk;
    EXPECT_THROW(disk.open(dir.file("missing.img"), true), FsysError);
    EXPECT_FALSE(disk.opened());
    EXPECT_EQ(disk.files().file_size("/README"), -1);
}

}  // namespace
}  // namespace qel::scene_source
