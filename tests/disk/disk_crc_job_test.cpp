// The disk's full CRC read on a thread of its own, and the close of the run
// that owns the reading.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "runtime/disk/disk_crc_job.h"
#include "runtime/disk/disk_identity.h"
#include "tests/support/scratch_dir.h"

namespace qel {
namespace {

// An image of three and a half reading pieces, its bytes a pattern.
struct Image {
    test::ScratchDir dir;
    std::string path = (dir.path() / "disk.img").string();
    std::vector<std::uint8_t> bytes;
    Image() : bytes((7u << 20) / 2) {
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::uint8_t(i * 131u + (i >> 12));
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
};

// Fault caught: the close was the process's, so the close of one run
// stopped every disk's reading, also one another owner still needed.
TEST(DiskCrcJob, AJobStopsAtItsOwnersCloseAndNoOtherOnes) {
    const Image image;
    const int fd = ::open(image.path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::atomic<bool> closing{true}, open{false};
    DiskCrcJob closed(fd, image.bytes.size(), std::nullopt, &closing);
    DiskCrcJob reading(fd, image.bytes.size(), std::nullopt, &open);
    DiskCrcJob unowned(fd, image.bytes.size(), std::nullopt);
    ::close(fd);

    EXPECT_EQ(closed.wait(), std::nullopt) << "the owner closes: no value";
    EXPECT_TRUE(closed.stopped_at_close()) << "whoever needs the value reads the disk for it";
    const std::uint64_t crc = crc64(0, image.bytes.data(), image.bytes.size());
    EXPECT_EQ(reading.wait(), std::optional<std::uint64_t>(crc));
    EXPECT_FALSE(reading.stopped_at_close());
    EXPECT_EQ(unowned.wait(), std::optional<std::uint64_t>(crc));
}

}  // namespace
}  // namespace qel
