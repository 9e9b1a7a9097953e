// Kestro fsys reader: volume, file table, inode checks, directory index and reads.
#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <thread>

#include "runtime/disk/fsys_disk.h"
#include "tests/board/support/fsys_image_builder.h"
#include "tests/board/support/temp_dir.h"

namespace qel {
namespace {

using test::BuiltImage;
using test::dir_entry;
using test::FsysImageBuilder;

// Inode numbers of the standard image.
constexpr std::uint32_t kCode = 3, kData = 4, kVmunix = 5, kAux = 6, kDirA = 7, kReadme = 10;

// Runs fn and turns its outcome into one string, so a test compares text whether the call threw or
// returned. A plain return gives "no error", which none of the expected messages equals, so a
// check that stops firing shows up as a mismatch.
std::string error_of(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const FsysError& e) {
        // Handlers are tried in order, so the reader's own error has to be caught ahead of the
        // general handler to keep its message unprefixed.
        return e.what();
    } catch (const std::exception& e) {
        // The prefix keeps a foreign exception from passing for the reader's error even when both
        // carry the same text.
        return std::string("non-fsys exception: ") + e.what();
    }
    return "no error";
}

// Googletest builds a new fixture object for each test, so every test starts with its own folder
// and with the numbering at zero.
class FsysDiskTest : public ::testing::Test {
protected:
    // Files are numbered disk1.img, disk2.img and so on, so a second image in a test does not
    // overwrite one that a reader still has open. A test whose extents lie beyond the built bytes
    // passes the full file size, because the reader refuses extents outside the image.
    std::string write(const BuiltImage& img, std::uint64_t file_size = 0) {
        const std::string path = dir.file("disk" + std::to_string(++serial) + ".img");
        img.write(path, file_size);
        return path;
    }
    // The constructor itself runs the volume, inode and directory checks, so opening is enough to
    // bring out a fault. The result is "no error" when the image is accepted.
    std::string open_error(const BuiltImage& img, unsigned copy = 0) {
        const std::string path = write(img);
        return error_of([&] { FsysDisk disk(path, copy); });
    }
    test::TempDir dir;
    int serial = 0;
};

TEST_F(FsysDiskTest, StandardImageListsEveryPathSorted) {
    const BuiltImage img = test::standard_image().build();
    FsysDisk disk(write(img), 0);
    struct Row {
        const char* path;
        std::uint32_t inode;
        std::uint32_t size;
        bool directory;
    };
    // Rows stand in byte order of the path: a directory comes before its children because its path
    // is their prefix, and "/DATA/A" precedes "/DATA/b.txt" because capitals sort before small
    // letters.
    const std::vector<Row> expected = {
        {"/", 2, 0, true},
        {"/CODE", kCode, 0, true},
        {"/CODE/aux.bin", kAux, 512, false},
        {"/CODE/vmunix", kVmunix, 1500, false},
        {"/DATA", kData, 0, true},
        {"/DATA/A", kDirA, 0, true},
        {"/DATA/A/deep.txt", 8, 4, false},
        {"/DATA/b.txt", 9, 1, false},
        {"/README", kReadme, 3, false},
    };
    // Stops the test on a wrong count, since the loop below indexes the entries by the expected
    // rows.
    ASSERT_EQ(disk.entries().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const FsysEntry& e = disk.entries()[i];
        SCOPED_TRACE(expected[i].path);
        EXPECT_EQ(e.path, expected[i].path);
        EXPECT_EQ(e.inode, expected[i].inode);
        EXPECT_EQ(e.directory, expected[i].directory);
        // The 0 in the directory rows is only a filler; a directory's size is that of its listing
        // and is not compared.
        if (!e.directory) {
            EXPECT_EQ(e.size, expected[i].size);
        }
        EXPECT_EQ(e.generation, 1);
        // Compares addresses: find must return a reference to the indexed entry itself, not to an
        // equal copy.
        EXPECT_EQ(&disk.find(e.path), &e);
    }
    EXPECT_EQ(disk.image_size(), img.bytes.size());
    // The second index of header_sector is the copy, here 0 to match the copy the disk was opened
    // with.
    EXPECT_EQ(disk.header(kVmunix).sector, img.header_sector[kVmunix][0]);
    EXPECT_EQ(disk.header(kVmunix).signature, FsysDisk::kInodeSignature);
    // Inode 0 is the file table itself, and its header carries a signature different from that of
    // the other inodes.
    EXPECT_EQ(disk.header(0).signature, FsysDisk::kFileTableSignature);
}

TEST_F(FsysDiskTest, ReadsFileBytesWholeAndInPieces) {
    FsysImageBuilder b = test::standard_image();
    b.set_extent_sectors(1);  // 1500 bytes become three separate extents
    const BuiltImage img = b.build();
    FsysDisk disk(write(img), 0);
    // With 512-byte sectors and one sector per extent, 1500 bytes split into 512, 512 and 476.
    ASSERT_EQ(disk.header(kVmunix).replicas[0].size(), 3u);

    const auto whole = disk.read_file("/CODE/vmunix", 0, ~0ull);
    ASSERT_EQ(whole.size(), 1500u);
    // The file's pattern is cut to a byte: index 36 gives 255 and index 37 gives 262, stored as 6.
    for (std::size_t i = 0; i < whole.size(); ++i) ASSERT_EQ(whole[i], std::uint8_t(i * 7 + 3)) << i;

    // A piece that starts inside one extent and ends inside the next.
    std::vector<std::uint8_t> piece(100);
    // Bytes 480 to 579 take 32 from the first extent and 68 from the second. The path has a
    // backslash and no leading slash, so pread must normalize it as find does.
    EXPECT_EQ(disk.pread("CODE\\vmunix", 480, piece.data(), piece.size()), 100u);
    EXPECT_TRUE(std::equal(piece.begin(), piece.end(), whole.begin() + 480));
    // Reads are cut at the end of the file and are empty past it.
    EXPECT_EQ(disk.pread("/CODE/vmunix", 1450, piece.data(), piece.size()), 50u);
    // An offset equal to the size is the end of the file and gives 0 bytes, not an error; 9999
    // does the same.
    EXPECT_EQ(disk.pread("/CODE/vmunix", 1500, piece.data(), piece.size()), 0u);
    EXPECT_EQ(disk.pread("/CODE/vmunix", 9999, piece.data(), piece.size()), 0u);
    // A null destination is accepted as long as nothing is to be copied, either because the offset
    // is at the end or because the length is 0.
    EXPECT_EQ(disk.read_header(disk.header(kVmunix), 1500, nullptr, 10), 0u);
    EXPECT_EQ(disk.read_header(disk.header(kVmunix), 0, nullptr, 0), 0u);
    EXPECT_EQ(disk.read_file("/CODE/vmunix", 1400, 30).size(), 30u);
    // Offset plus length would wrap 64 bits here, 1500 + ~0 becoming 1499, so the cut at the end
    // of the file must not rest on that sum.
    EXPECT_TRUE(disk.read_file("/CODE/vmunix", 1500, ~0ull).empty());
    EXPECT_EQ(disk.read_file("/README", 0, ~0ull), (std::vector<std::uint8_t>{'h', 'i', '\n'}));
}

// The copy number selects two things at once: the column of the file table that gives the header
// sectors, and the data replica that is read first.
TEST_F(FsysDiskTest, ReaderUsesItsCopyColumnAndReplica) {
    FsysImageBuilder b = test::standard_image();
    std::vector<std::uint8_t> other(3, 'x');
    // Same length as the original "hi\n", so the size in the header stays true and only the bytes
    // tell the replicas apart.
    b.set_replica_data(kReadme, 1, other);
    b.set_replicas(kAux, {true, false, true});
    const BuiltImage img = b.build();
    const std::string path = write(img);

    // Three readers hold the same file open together, each with its own copy number.
    FsysDisk copy0(path, 0), copy1(path, 1), copy2(path, 2);
    EXPECT_EQ(copy0.read_file("/README", 0, ~0ull), (std::vector<std::uint8_t>{'h', 'i', '\n'}));
    EXPECT_EQ(copy1.read_file("/README", 0, ~0ull), other);
    // Only replica 1 was replaced, so copy 2 still reads the original bytes.
    EXPECT_EQ(copy2.read_file("/README", 0, ~0ull), (std::vector<std::uint8_t>{'h', 'i', '\n'}));
    EXPECT_EQ(copy1.header(kVmunix).sector, img.header_sector[kVmunix][1]);
    EXPECT_EQ(copy2.header(kVmunix).sector, img.header_sector[kVmunix][2]);
    // Copy 1 of aux.bin has no replica 1 and falls back to replica 0.
    EXPECT_EQ(copy1.read_file("/CODE/aux.bin", 0, ~0ull), std::vector<std::uint8_t>(512, 0xA5));

    // A damaged header in copy 0 only hurts readers of copy 0.
    BuiltImage damaged = img;
    // Clears the first word of the header, its signature, in the sector that copy 0 uses; the
    // headers for copies 1 and 2 stay as they were.
    damaged.put32(damaged.header_offset(kReadme, 0), 0);
    const std::string damaged_path = write(damaged);
    // The refusal comes from the constructor, before /README is asked for, because opening
    // validates the headers of the inodes it indexes.
    EXPECT_EQ(error_of([&] { FsysDisk d(damaged_path, 0); }),
              "invalid inode signature at sector " + std::to_string(img.header_sector[kReadme][0]));
    EXPECT_NO_THROW(FsysDisk(damaged_path, 1));
}

TEST_F(FsysDiskTest, ReadFunctionReplacesTheStreamButNotTheSize) {
    const BuiltImage img = test::standard_image().build();
    std::vector<std::uint8_t> shadow = img.bytes;
    // One byte differs between the function's data and the file on disk, so reading 'H' proves
    // that the bytes came from the function, while 'h' would mean the file.
    shadow[img.data_offset(kReadme, 0)] = 'H';
    int calls = 0;
    // The function gets an absolute disk offset and copies without a check of its own, so the
    // reader has to keep each request within the image before it calls.
    FsysDisk disk(write(img), 0, [&](std::uint64_t off, void* dst, std::uint64_t len) {
        ++calls;
        std::copy_n(shadow.begin() + off, len, static_cast<std::uint8_t*>(dst));
    });
    // No file has been read yet: the calls counted so far come from opening, so the checks and the
    // index go through the function too.
    EXPECT_GT(calls, 0);
    EXPECT_EQ(disk.read_file("/README", 0, 1), std::vector<std::uint8_t>{'H'});
    EXPECT_EQ(disk.image_size(), img.bytes.size());
}

// The file table holds 12 bytes per inode, so inodes 0, 1 and 2 make 36 bytes, the smallest size
// accepted. Inode 2 is the root, and inode 3 is the first one outside.
TEST_F(FsysDiskTest, SmallestFileTableOfThreeInodesIndexesTheRoot) {
    FsysImageBuilder b;
    const BuiltImage img = b.build();
    FsysDisk disk(write(img), 0);
    ASSERT_EQ(disk.entries().size(), 1u);
    EXPECT_EQ(disk.entries()[0].path, "/");
    EXPECT_EQ(disk.header(0).size, 36u);
    EXPECT_EQ(error_of([&] { disk.header(3); }), "inode outside file table");
}

TEST_F(FsysDiskTest, NormalizesUserPaths) {
    // Backslashes become slashes, empty and "." components vanish, and ".." removes the component
    // before it, as x goes in the third row. A leading d0 is dropped once, and only when it comes
    // first in the text: "./d0/x" keeps it. Letter case is left alone.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"CODE\\vmunix", "/CODE/vmunix"},
        {"/d0/CODE/vmunix", "/CODE/vmunix"},
        {"//CODE/./x/../vmunix", "/CODE/vmunix"},
        {"", "/"},
        {"d0", "/"},
        {"\\d0\\", "/"},
        {"d0/d0/NAME", "/d0/NAME"},
        {"./d0/x", "/d0/x"},
        {"a/d0", "/a/d0"},
        {"Code/VMUNIX", "/Code/VMUNIX"},
        {"a/b/../../c", "/c"},
    };
    for (const auto& [text, normal] : cases) EXPECT_EQ(FsysDisk::normalize_path(text), normal) << text;
    EXPECT_EQ(error_of([] { FsysDisk::normalize_path(".."); }), "path traverses above volume root");
    // The first ".." removes a and reaches the root; the second has nothing left to remove, which
    // is an error and not a stop at the root.
    EXPECT_EQ(error_of([] { FsysDisk::normalize_path("a/../.."); }), "path traverses above volume root");
    // The explicit length is needed, because a string made from the bare literal would end at the
    // NUL and be just "a".
    EXPECT_EQ(error_of([] { FsysDisk::normalize_path(std::string("a\0b", 3)); }), "NUL in path");
}

TEST_F(FsysDiskTest, LookupAndReadFailures) {
    FsysDisk disk(write(test::standard_image().build()), 0);
    std::uint8_t buf[4];
    EXPECT_EQ(&disk.find("/CODE/../CODE/vmunix"), &disk.find("/CODE/vmunix"));
    // Lookups are case-sensitive, and the "file not found" message quotes the normalized path, not
    // the text that was passed in. The last two rows are range checks: a read that starts inside
    // the image but runs past it, and one that starts beyond the end, refused even with length 0.
    const std::vector<std::pair<std::function<void()>, std::string>> cases = {
        {[&] { disk.find(".."); }, "path traverses above volume root"},
        {[&] { disk.find("/code/vmunix"); }, "file not found: /code/vmunix"},
        {[&] { disk.find("CODE/missing"); }, "file not found: /CODE/missing"},
        {[&] { disk.pread("/CODE", 0, buf, 4); }, "file read requested on directory"},
        {[&] { disk.read_file("/", 0, 4); }, "file read requested on directory"},
        {[&] { disk.pread("/README", 0, nullptr, 4); }, "null file read destination"},
        {[&] { disk.header(99); }, "inode outside file table"},
        {[&] { disk.read_raw(disk.image_size() - 2, buf, 4); }, "disk read outside image"},
        {[&] { disk.read_raw(disk.image_size() + 1, buf, 0); }, "disk read outside image"},
    };
    for (const auto& [fn, text] : cases) EXPECT_EQ(error_of(fn), text);
    // The end of the image is still a valid offset for an empty read; one byte further on is not,
    // as the last row above shows.
    EXPECT_NO_THROW(disk.read_raw(disk.image_size(), nullptr, 0));
}

// Normalizing drops one leading d0, so a real top-level directory of that name needs it twice. An
// indexed path is therefore not always a text that find accepts: "/d0/NAME" is looked up as
// "/NAME".
TEST_F(FsysDiskTest, TopLevelD0IsReachedOnlyByRepeatingIt) {
    FsysImageBuilder b;
    const std::uint32_t d0 = b.add_dir(FsysImageBuilder::kRoot, "d0");
    b.add_file(d0, "NAME", {'n'});
    FsysDisk disk(write(b.build()), 0);
    EXPECT_EQ(disk.entries()[1].path, "/d0");
    EXPECT_EQ(disk.find("d0/d0/NAME").path, "/d0/NAME");
    EXPECT_EQ(error_of([&] { disk.find("/d0/NAME"); }), "file not found: /NAME");
}

// The limit is 256 MiB and counts the bytes left after the cut at the end of the file, not the raw
// length argument.
TEST_F(FsysDiskTest, ReadLimitAppliesToTheLengthAskedFor) {
    FsysImageBuilder b = test::standard_image();
    // Leaves replica 0 as the only one, so one enlarged extent is enough; another replica of 512
    // bytes would be refused as incomplete.
    b.set_replicas(kAux, {true, false, false});
    BuiltImage img = b.build();
    const std::uint32_t size = 300u << 20;
    // The first sector behind the built image, where the enlarged file is placed so that it
    // overlaps nothing.
    const std::uint32_t start = std::uint32_t(img.bytes.size() / 512);
    // Word 4 of an inode header is the size in bytes and word 8 the allocated sectors: 314572800
    // bytes make 614400 sectors. Both must agree with the extent or the image does not open.
    img.put_header32(kAux, 4, size);
    img.put_header32(kAux, 8, size / 512);
    img.put_extent(kAux, 0, 0, start, size / 512);
    // The file has to reach to the end of the new extent, or opening fails with "file extent
    // outside image".
    FsysDisk disk(write(img, std::uint64_t(start) * 512 + size), 0);
    EXPECT_EQ(error_of([&] { disk.read_file("/CODE/aux.bin", 0, ~0ull); }),
              "read limit exceeded; use pread in chunks");
    // The same unlimited length passes here, since only 100 bytes remain after this offset.
    EXPECT_EQ(disk.read_file("/CODE/aux.bin", size - 100, ~0ull).size(), 100u);
    // Exactly 256 MiB is still allowed; the limit is inclusive.
    EXPECT_EQ(disk.read_file("/CODE/aux.bin", 0, 256u << 20).size(), 256u << 20);
}

TEST_F(FsysDiskTest, StreamThatShrinksGivesShortRead) {
    const BuiltImage img = test::standard_image().build();
    const std::string path = write(img);
    FsysDisk disk(path, 0);
    // Shrinks the file under an open reader. The index and the image size were taken at opening,
    // so the lookup and the range check still pass and only the read itself can notice the loss.
    ASSERT_EQ(::truncate(path.c_str(), 1024), 0);
    std::uint8_t buf[3];
    EXPECT_EQ(error_of([&] { disk.pread("/README", 0, buf, 3); }),
              "short disk read at " + std::to_string(img.data_offset(kReadme, 0)));
}

TEST_F(FsysDiskTest, ConcurrentReadersSeeTheSameBytes) {
    FsysDisk disk(write(test::standard_image().build()), 0);
    const auto expected = disk.read_file("/CODE/vmunix", 0, ~0ull);
    std::vector<std::thread> threads;
    // The workers only count, and the check is made once on the main thread after the joins. With
    // 4 threads and 200 rounds, 800 whole reads share one disk object.
    std::atomic<int> mismatches{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i)
                if (disk.read_file("/CODE/vmunix", 0, ~0ull) != expected) ++mismatches;
        });
    // The threads use disk and expected by reference, so they must end before those go out of
    // scope; destroying a thread not yet joined would also end the process.
    for (auto& t : threads) t.join();
    EXPECT_EQ(mismatches.load(), 0);
}

// One damage per row; each must give exactly its message.
TEST_F(FsysDiskTest, EveryVolumeAndInodeCheckHasItsMessage) {
    const BuiltImage base = test::standard_image().build();
    const std::uint64_t table0 = base.data_offset(0, 0);
    // Despite its name this is the number of sectors, so as an index it is the first sector past
    // the end; an extent of one sector there is just outside.
    const std::uint32_t last_sector = std::uint32_t(base.bytes.size() / 512);
    struct Row {
        const char* name;
        std::function<void(BuiltImage&)> damage;
        std::string message;
    };
    // The reader reports the first check that fails, so each row must pass the earlier ones. Size
    // 24 is below the minimum of 36, and 40 and 133 are not multiples of 12, while 36 passes and
    // fails later, when a listing names an inode beyond the third. The wrapping extent, 0xFFFFFFFF
    // + 2, is 1 in 32 bits and would look as if it lay inside the image.
    const std::vector<Row> rows = {
        {"not a raw image", [](BuiltImage& i) { i.bytes[0] = 'C'; }, "missing TRAP signature; raw .img required"},
        {"first volume signature", [](BuiltImage& i) { i.put32(512, 0); }, "unsupported fsys volume header"},
        {"second volume signature", [](BuiltImage& i) { i.put32(512 + 0x38, 1); }, "unsupported fsys volume header"},
        {"file table size 24", [](BuiltImage& i) { i.put_header32(0, 4, 24); }, "invalid file table size"},
        {"file table size 40", [](BuiltImage& i) { i.put_header32(0, 4, 40); }, "invalid file table size"},
        {"file table size 36 passes the size check",
         [](BuiltImage& i) { i.put_header32(0, 4, 36); }, "inode outside file table"},
        {"file table not divisible by 12", [](BuiltImage& i) { i.put_header32(0, 4, 133); }, "invalid file table size"},
        {"self reference",
         [](BuiltImage& i) { i.put32(512 + 0x44 + 8, 77); }, "file table self-reference mismatch"},
        {"file table signature",
         [&](BuiltImage& i) { i.put32(i.header_offset(0, 0), FsysDisk::kInodeSignature); },
         "invalid inode signature at sector " + std::to_string(base.header_sector[0][0])},
        {"missing header",
         [&](BuiltImage& i) {
             // Clears copy 0's header sector in the record of kAux, at byte 12 * 6 = 72, in all
             // three replicas of the table, so the result does not depend on which replica is
             // read.
             for (unsigned r = 0; r < 3; ++r) i.put32(i.data_offset(0, r) + 12 * kAux, 0);
         },
         "missing inode header " + std::to_string(kAux)},
        {"inode signature",
         [&](BuiltImage& i) { i.put32(i.header_offset(kAux, 0), FsysDisk::kFileTableSignature); },
         "invalid inode signature at sector " + std::to_string(base.header_sector[kAux][0])},
        {"inode type", [](BuiltImage& i) { i.put_header8(kAux, 0x0D, 3); }, "unsupported inode type"},
        {"extent after a gap",
         [](BuiltImage& i) { i.put_extent(kAux, 0, 2, 9, 1); }, "malformed extent chain"},
        {"extent starting at 0", [](BuiltImage& i) { i.put_extent(kAux, 1, 1, 0, 1); }, "malformed extent chain"},
        {"extent of 0 sectors", [](BuiltImage& i) { i.put_extent(kAux, 2, 1, 9, 0); }, "malformed extent chain"},
        {"extent past the end",
         [&](BuiltImage& i) { i.put_extent(kAux, 0, 1, last_sector, 1); }, "file extent outside image"},
        {"extent end wraps 32 bits",
         [](BuiltImage& i) { i.put_extent(kAux, 0, 1, 0xFFFFFFFFu, 2); }, "file extent outside image"},
        {"replica shorter than size",
         [](BuiltImage& i) {
             // Two allocated sectors cover 513 bytes, so the allocation check passes and the
             // one-sector replica, 512 bytes, is what falls short.
             i.put_header32(kAux, 4, 513);
             i.put_header32(kAux, 8, 2);
         },
         "incomplete allocated data replica"},
        {"allocation below size", [](BuiltImage& i) { i.put_header32(kAux, 8, 0); }, "insufficient allocated inode storage"},
        {"data without extents",
         [](BuiltImage& i) {
             // Removes the extents of every replica, so that no other replica can stand in for the
             // emptied one.
             for (unsigned r = 0; r < 3; ++r) i.put_extent(kReadme, r, 0, 0, 0);
         },
         "insufficient allocated inode storage"},
        {"root is a file", [](BuiltImage& i) { i.put_header8(2, 0x0D, 4); }, "root inode is not a directory"},
        {"stale generation", [](BuiltImage& i) { i.put_header8(kAux, 0x0C, 9); }, "stale directory entry generation"},
        {"stale generation seen through ..",
         [](BuiltImage& i) { i.put_header8(2, 0x0C, 9); }, "stale directory entry generation"},
    };
    (void)table0;
    for (const Row& row : rows) {
        // Each row damages a fresh copy; otherwise the damage of earlier rows would be reported in
        // its place.
        BuiltImage img = base;
        row.damage(img);
        EXPECT_EQ(open_error(img), row.message) << row.name;
    }
}

TEST_F(FsysDiskTest, OpeningChecksComeBeforeTheDisk) {
    // The file does not exist either, so getting the message about the copy shows that the
    // argument is checked before the file is opened.
    EXPECT_EQ(error_of([&] { FsysDisk d(dir.file("absent.img"), 3); }), "copy must be 0, 1 or 2");
    EXPECT_EQ(error_of([&] { FsysDisk d(dir.file("absent.img"), 0); }), "could not open disk image");
    BuiltImage img = test::standard_image().build();
    img.bytes[0] = 'X';  // would fail later; alignment is checked first
    img.bytes.push_back(0);
    EXPECT_EQ(open_error(img), "raw disk is not sector aligned");
    // Zero bytes count as sector aligned, so the empty image gets past that check and fails at the
    // first read.
    BuiltImage empty;
    EXPECT_EQ(open_error(empty), "disk read outside image");
}

TEST_F(FsysDiskTest, ExtentRulesAndEmptyFiles) {
    FsysImageBuilder b = test::standard_image();
    const std::uint32_t empty = b.add_file(FsysImageBuilder::kRoot, "EMPTY", {});
    BuiltImage img = b.build();
    // Used slots first, then empty ones: a trailing extent is fine.
    img.put_extent(kAux, 0, 1, img.header_sector[1][0], 1);
    FsysDisk disk(write(img), 0);
    EXPECT_EQ(disk.header(kAux).replicas[0].size(), 2u);
    EXPECT_EQ(disk.find("/EMPTY").size, 0u);
    EXPECT_TRUE(disk.header(empty).replicas[0].empty());
    EXPECT_TRUE(disk.read_file("/EMPTY", 0, ~0ull).empty());

    // Size 1 with no extents at all is refused.
    BuiltImage one = img;
    // One allocated sector is enough for one byte, so the allocation count passes and only the
    // missing extents can cause the refusal.
    one.put_header32(empty, 4, 1);
    one.put_header32(empty, 8, 1);
    EXPECT_EQ(open_error(one), "insufficient allocated inode storage");
}

// Directory listings built byte by byte; one fault per row.
TEST_F(FsysDiskTest, EveryDirectoryCheckHasItsMessage) {
    // Joins entries into one listing, since directory entries follow each other without padding.
    auto cat = [](std::initializer_list<std::vector<std::uint8_t>> parts) {
        std::vector<std::uint8_t> out;
        for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    // An entry is a 3-byte inode number, low byte first, a generation byte, a length byte and the
    // name. The length counts the closing NUL, so "F" has length 2.
    const std::vector<std::uint8_t> good = dir_entry(3, 1, "F");
    struct Row {
        const char* name;
        std::vector<std::uint8_t> listing;
        std::string message;
    };
    // An entry with zero inode and generation ends the listing, and all bytes after it must be
    // zero. Because lengths include the NUL, 1 means an empty name and 0 is invalid.
    const std::vector<Row> rows = {
        {"three bytes", {3, 0, 0}, "truncated directory entry"},
        {"entry then three bytes", cat({good, {1, 0, 0}}), "truncated directory entry"},
        {"pair without length", cat({good, {3, 0, 0, 1}}), "truncated directory name length"},
        {"junk after terminator", cat({good, {0, 0, 0, 0, 0, 0, 1, 0}}), "nonzero data after directory terminator"},
        {"length zero", {3, 0, 0, 1, 0, 0}, "invalid directory name length"},
        {"length past the end", {3, 0, 0, 1, 3, 'A', 0}, "invalid directory name length"},
        {"sixth byte not NUL", {3, 0, 0, 1, 6, 'A', 'B', 'C', 'D', 'E', 'F'}, "invalid name terminator"},
        {"embedded NUL", {3, 0, 0, 1, 6, 'A', 'B', 0, 'D', 'E', 0}, "invalid name terminator"},
        {"empty name", {3, 0, 0, 1, 1, 0}, "invalid directory path component"},
        {"slash in name", dir_entry(3, 1, "a/b"), "invalid directory path component"},
        {"backslash in name", dir_entry(3, 1, "a\\b"), "invalid directory path component"},
        {"inode past the table", dir_entry(0x010000, 1, "X"), "inode outside file table"},
        {"stale generation", dir_entry(3, 2, "F"), "stale directory entry generation"},
        {"stale generation on ..", dir_entry(2, 5, ".."), "stale directory entry generation"},
        {"same name twice", cat({good, good}), "duplicate path /F"},
        {"root listed under a name", dir_entry(2, 1, "again"), "cyclic or excessively deep directory"},
    };
    for (const Row& row : rows) {
        // The builder is new for each row, so F is always inode 3 with generation 1, which the
        // entry called good relies on.
        FsysImageBuilder b;
        b.add_file(FsysImageBuilder::kRoot, "F", {'f'});  // inode 3
        // Replaces only the root's listing; inode 3 stays in the file table, so an entry can name
        // it validly or with a wrong generation.
        b.set_raw_directory(FsysImageBuilder::kRoot, row.listing);
        EXPECT_EQ(open_error(b.build()), row.message) << row.name;
    }
}

TEST_F(FsysDiskTest, DirectoryTerminatorAndDotEntries) {
    const std::vector<std::uint8_t> good = dir_entry(3, 1, "F");
    std::vector<std::uint8_t> listing = dir_entry(2, 1, ".");
    const auto dotdot = dir_entry(2, 1, "..");
    listing.insert(listing.end(), dotdot.begin(), dotdot.end());
    listing.insert(listing.end(), good.begin(), good.end());
    // The first 4 of the 40 zero bytes are the terminator, and the other 36 are padding that must
    // be accepted because it is zero.
    listing.resize(listing.size() + 40, 0);  // terminator plus padding
    FsysImageBuilder b;
    b.add_file(FsysImageBuilder::kRoot, "F", {'f'});
    b.set_raw_directory(FsysImageBuilder::kRoot, listing);
    FsysDisk disk(write(b.build()), 0);
    // The root and F only: "." and ".." are checked for their generation but get no path of their
    // own.
    ASSERT_EQ(disk.entries().size(), 2u);
    EXPECT_EQ(disk.entries()[1].path, "/F");
}

TEST_F(FsysDiskTest, SecondPathToADirectoryIndexesBoth) {
    FsysImageBuilder b;
    const std::uint32_t shared = b.add_dir(FsysImageBuilder::kRoot, "ONE");
    b.add_file(shared, "f", {'x'});
    // Entries stand for paths, not inodes, so a directory linked under two names appears twice
    // with everything below it.
    b.link(FsysImageBuilder::kRoot, "TWO", shared);
    FsysDisk disk(write(b.build()), 0);
    std::vector<std::string> paths;
    for (const auto& e : disk.entries()) paths.push_back(e.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"/", "/ONE", "/ONE/f", "/TWO", "/TWO/f"}));
    EXPECT_EQ(disk.find("/TWO/f").inode, disk.find("/ONE/f").inode);
}

TEST_F(FsysDiskTest, DepthLimitIsSixtyFourLevels) {
    // The deepest tree accepted and the first one refused. The root is not a level, so 64 nested
    // directories give 65 entries.
    for (const int levels : {64, 65}) {
        FsysImageBuilder b;
        std::uint32_t d = FsysImageBuilder::kRoot;
        for (int i = 0; i < levels; ++i) d = b.add_dir(d, "d");
        const std::string path = write(b.build());
        if (levels == 64) {
            FsysDisk disk(path, 0);
            EXPECT_EQ(disk.entries().size(), 65u);
        } else {
            EXPECT_EQ(error_of([&] { FsysDisk disk(path, 0); }), "cyclic or excessively deep directory");
        }
    }
}

// Regression: directories that list the next one twice over double the path
// count at every level; indexing must refuse instead of exhausting memory.
TEST_F(FsysDiskTest, DirectoriesListingEachOtherManyTimesAreRefused) {
    FsysImageBuilder b;
    std::uint32_t d = FsysImageBuilder::kRoot;
    // Level n has 2^n paths, so levels 0 to 19 already make 1048575 and the next one passes the
    // limit. Forty levels stay below the depth limit of 64, so the path count alone must stop the
    // indexing.
    for (int level = 0; level < 40; ++level) {
        const std::uint32_t next = b.add_dir(d, "a");
        b.link(d, "b", next);
        d = next;
    }
    EXPECT_EQ(open_error(b.build()), "directory tree lists more than 1048576 paths");
}

TEST_F(FsysDiskTest, OversizedDirectoryIsRefusedBeforeReading) {
    FsysImageBuilder b;
    const std::uint32_t big = b.add_dir(FsysImageBuilder::kRoot, "BIG");
    b.add_file(big, "x", {'x'});
    b.set_replicas(big, {true, false, false});
    BuiltImage img = b.build();
    // One byte over 16 MiB, the first size refused. It needs 32769 sectors: 32768 full ones and
    // one more for the last byte.
    const std::uint32_t size = (16u << 20) + 1;
    const std::uint32_t start = std::uint32_t(img.bytes.size() / 512);
    const std::uint32_t sectors = size / 512 + 1;
    img.put_header32(big, 4, size);
    img.put_header32(big, 8, sectors);
    img.put_extent(big, 0, 0, start, sectors);
    // The file covers the whole extent, so the extent checks pass and the size of the directory is
    // the only fault left to report.
    const std::string path = write(img, std::uint64_t(start + sectors) * 512);
    EXPECT_EQ(error_of([&] { FsysDisk disk(path, 0); }), "unreasonably large directory");
}

}  // namespace
}  // namespace qel
