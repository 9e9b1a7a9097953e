// The game-disk file source: case-insensitive paths over a disk image built
// at test time, directories, reads at and past the end, and the disk's read
// errors passing through.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>

#include "runtime/disk/fsys_disk.h"
#include "runtime/scene/assets/fsys_file_source.h"
#include "tests/board/support/fsys_image_builder.h"
#include "tests/board/support/temp_dir.h"

namespace qel::scene {
namespace {

using qel::test::FsysImageBuilder;

// Byte i is seed + i modulo 256, so a byte read back tells both its file and its offset.
std::vector<uint8_t> counting(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(seed + i);
    return v;
}

class FsysFileSourceTest : public ::testing::Test {
protected:
    // Builds two directories whose names differ only in case, each with an objects file. HERO is
    // added first, and the sizes 1000 and 10 and the seeds 1 and 100 show which file a lookup
    // found.
    FsysFileSourceTest() {
        FsysImageBuilder b;
        const uint32_t models = b.add_dir(FsysImageBuilder::kRoot, "Models");
        const uint32_t upper = b.add_dir(models, "HERO");
        const uint32_t mixed = b.add_dir(models, "Hero");
        b.add_file(upper, "Objects.ROM", counting(1000, 1));
        b.add_file(mixed, "objects.rom", counting(10, 100));
        b.add_file(mixed, "Textures.Rom", counting(700, 7));
        path = dir.file("disk.img");
        b.build().write(path);
    }
    qel::test::TempDir dir;
    std::string path;
};

TEST_F(FsysFileSourceTest, PathsMatchInAnyLetterCase) {
    FsysDisk disk(path, 0);
    FsysFileSource files(disk);
    // The textures file lies in the second directory, Hero, so a lookup must not stop at the first
    // directory that matches.
    for (const char* p : {"/models/hero/textures.rom", "/MODELS/HERO/TEXTURES.ROM", "/mOdElS/hErO/TeXtUrEs.rOm"}) {
        EXPECT_EQ(files.file_size(p), 700) << p;
        uint8_t buf[3] = {};
        EXPECT_EQ(files.pread(p, 5, buf, 3), 3u) << p;
        // Offset 5 in a file of seed 7 holds 12.
        EXPECT_EQ(buf[0], 12) << p;
    }
    // Two files whose paths differ only in case: the first in disk order stays.
    EXPECT_EQ(files.file_size("/models/hero/objects.rom"), 1000);
    uint8_t b = 0;
    EXPECT_EQ(files.pread("/Models/Hero/objects.rom", 0, &b, 1), 1u);
    EXPECT_EQ(b, 1);
    // Only ASCII letters change; the byte 0xC4 must pass through as it is.
    EXPECT_EQ(FsysFileSource::lower("AbC/\xC4Z"), "abc/\xC4z");
}

TEST_F(FsysFileSourceTest, DirectoriesMissingFilesAndFileEnds) {
    FsysDisk disk(path, 0);
    FsysFileSource files(disk);
    uint8_t buf[16] = {};
    EXPECT_EQ(files.file_size("/models/hero"), -1);
    EXPECT_EQ(files.pread("/models/hero", 0, buf, 4), 0u);
    EXPECT_EQ(files.file_size("/"), -1);
    EXPECT_EQ(files.file_size("/models/hero/missing.rom"), -1);
    EXPECT_EQ(files.pread("/models/hero/missing.rom", 0, buf, 4), 0u);
    // Offset 700 is the first one past the last byte, and it reads as zero bytes, not as an error.
    EXPECT_EQ(files.pread("/models/hero/textures.rom", 700, buf, 4), 0u);
    EXPECT_EQ(files.pread("/models/hero/textures.rom", 5000, buf, 4), 0u);
    // Only bytes 695 to 699 are left, so a request for 16 is cut to 5. The last one is 706 modulo
    // 256, or 194.
    EXPECT_EQ(files.pread("/models/hero/textures.rom", 695, buf, 16), 5u);
    EXPECT_EQ(buf[4], uint8_t(7 + 699));
    EXPECT_EQ(files.pread("/models/hero/textures.rom", 0, buf, 0), 0u);
}

TEST_F(FsysFileSourceTest, DiskReadErrorsPassThrough) {
    std::ifstream image(path, std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    std::vector<char> bytes((std::istreambuf_iterator<char>(image)), std::istreambuf_iterator<char>());
    std::atomic<bool> fail{false};
    // The reader holds bytes and fail by reference: both must outlive the disk, and setting fail
    // later affects the disk already open.
    FsysDisk disk(path, 0, [&](uint64_t offset, void* out, uint64_t n) {
        if (fail || offset + n > bytes.size()) throw FsysError("short disk read at " + std::to_string(offset));
        std::memcpy(out, bytes.data() + offset, n);
    });
    FsysFileSource files(disk);
    uint8_t buf[4];
    // Reading with fail still clear proves the path and reader work, so the later throw can only
    // come from the flag.
    EXPECT_EQ(files.pread("/models/hero/textures.rom", 0, buf, 4), 4u);
    fail = true;
    EXPECT_EQ(files.file_size("/models/hero/textures.rom"), 700);  // sizes need no read
    // The same four bytes were read before, so the throw also shows that file contents are fetched
    // from the disk again.
    EXPECT_THROW(files.pread("/models/hero/textures.rom", 0, buf, 4), FsysError);
}

}  // namespace
}  // namespace qel::scene
