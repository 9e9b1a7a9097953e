// IDE image attachment, mapping switch, direct byte access and the file service.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "runtime/board/ide/fsys_file_service.h"
#include "runtime/board/ide/ide_controller.h"
#include "tests/board/support/fsys_image_builder.h"
#include "tests/board/support/ide_fixture.h"

namespace qel {
namespace {

using test::IdeRig;
using test::pattern_byte;

// Returns the outcome as text with the exception type in front, so a table row can check both. The
// two types are unrelated, so the order of the handlers does not matter; an exception outside both
// leaves the function and fails the test.
std::string attach_error(IdeController& ide, const std::string& path, std::uint8_t* ram, std::uint64_t size,
                         IdeGeometry g) {
    try {
        ide.attach(path, ram, size, g);
    } catch (const std::invalid_argument& e) {
        return std::string("invalid_argument: ") + e.what();
    } catch (const std::runtime_error& e) {
        return std::string("runtime_error: ") + e.what();
    }
    return "attached";
}

TEST(IdeImage, AttachRefusalsAndTheirOrder) {
    test::TempDir dir;
    const std::string good = dir.file("good.img"), small = dir.file("small.img"), empty = dir.file("empty.img");
    test::write_file(good, test::patterned_image(64));
    test::write_file(small, std::vector<std::uint8_t>(511));
    test::write_file(empty, {});
    std::vector<std::uint8_t> ram(4096);
    struct Row {
        std::string path;
        std::uint8_t* ram;
        std::uint64_t size;
        IdeGeometry geometry;
        std::string error;
    };
    // The good image has 64 sectors, so 4 * 1 * 16 matches and 4 * 1 * 15 = 60 does not. Rows with
    // two faults pin the order of checks: the absent file with 17 heads reports the geometry, so
    // that is tested before the file is opened. A directory is refused by the sector-count check,
    // not by the open.
    const std::vector<Row> rows = {
        {good, nullptr, 4096, {4, 1, 16}, "invalid_argument: IDE requires a bounded guest RAM mapping"},
        {good, ram.data(), 0, {4, 1, 16}, "invalid_argument: IDE requires a bounded guest RAM mapping"},
        {good, ram.data(), (1ull << 32) + 1, {4, 1, 16}, "invalid_argument: IDE requires a bounded guest RAM mapping"},
        {dir.file("absent.img"), ram.data(), 4096, {4, 17, 1}, "invalid_argument: invalid ATA CHS geometry"},
        {good, ram.data(), 4096, {0, 1, 16}, "invalid_argument: invalid ATA CHS geometry"},
        {good, ram.data(), 4096, {65536, 1, 1}, "invalid_argument: invalid ATA CHS geometry"},
        {good, ram.data(), 4096, {1, 1, 256}, "invalid_argument: invalid ATA CHS geometry"},
        {dir.file("absent.img"), ram.data(), 4096, {4, 1, 16}, "runtime_error: cannot open IDE image read-only"},
        {small, ram.data(), 4096, {1, 1, 1}, "runtime_error: IDE image must contain 1..2^28 complete 512-byte sectors"},
        {empty, ram.data(), 4096, {1, 1, 1}, "runtime_error: IDE image must contain 1..2^28 complete 512-byte sectors"},
        {dir.path().string(), ram.data(), 4096, {1, 1, 1},
         "runtime_error: IDE image must contain 1..2^28 complete 512-byte sectors"},
        {good, ram.data(), 4096, {4, 1, 15}, "runtime_error: IDE geometry does not match raw disk size"},
        {good, ram.data(), 4096, {4, 1, 16}, "attached"},
    };
    for (const Row& row : rows) {
        IdeController ide(100'000'000);
        EXPECT_EQ(attach_error(ide, row.path, row.ram, row.size, row.geometry), row.error) << row.path;
    }
}

TEST(IdeImage, FailedAttachKeepsThePreviousImage) {
    IdeRig rig;
    rig.settle();
    const std::string before = rig.ide->image_path();
    // RAM and geometry are valid here, so the refusal comes at the open, after the argument checks
    // have passed.
    EXPECT_EQ(attach_error(*rig.ide, rig.dir.file("absent.img"), rig.ram.data(), rig.ram.size(), rig.geometry),
              "runtime_error: cannot open IDE image read-only");
    EXPECT_TRUE(rig.ide->attached());
    EXPECT_EQ(rig.ide->image_path(), before);
    EXPECT_EQ(rig.status(), 0x50);  // no reset happened
}

TEST(IdeImage, FullSizeDiskGeometry) {
    test::TempDir dir;
    const std::string path = dir.file("full.img");
    test::BuiltImage blank;
    blank.write(path, 3'228'696'576ull);
    std::vector<std::uint8_t> ram(4096);
    IdeController ide(100'000'000);
    // The file has 3,228,696,576 / 512 = 6,306,048 sectors, which is 6256 * 16 * 63; with 62
    // sectors per track the product is 6,205,952.
    EXPECT_EQ(attach_error(ide, path, ram.data(), ram.size(), {6256, 16, 62}),
              "runtime_error: IDE geometry does not match raw disk size");
    EXPECT_EQ(attach_error(ide, path, ram.data(), ram.size(), {6256, 16, 63}), "attached");
    EXPECT_EQ(ide.sector_count(), 6'306'048u);
    // The capacity is split over two 16-bit words, low word first: 0x3900 in word 57 and 0x60 in
    // word 58 make 0x603900.
    EXPECT_EQ(ide.identify_data()[57] | ide.identify_data()[58] << 16, 6'306'048);
}

TEST(IdeImage, MappingSwitch) {
    struct Row {
        const char* value;
        bool mapped;
    };
    // "0" and an empty value count as not set, while "1" and "yes" turn the mapping off. The reads
    // below must give the same bytes either way.
    for (const Row& row : {Row{"1", false}, Row{"yes", false}, Row{"0", true}, Row{"", true}, Row{nullptr, true}}) {
        // The switch must be set before the rig exists, since the rig attaches its image as it is
        // built.
        if (row.value) ::setenv("QEL_IDE_NO_MAP", row.value, 1);
        else ::unsetenv("QEL_IDE_NO_MAP");
        IdeRig rig;
        EXPECT_EQ(rig.ide->mapped(), row.mapped) << (row.value ? row.value : "unset");
        IdeController::Sector sector;
        ASSERT_TRUE(rig.ide->read_sector_into(77, sector));
        EXPECT_EQ(sector[100], pattern_byte(77, 100));
        // Sectors run from 0 to 511, so 512 is the first past the end; this call returns false
        // where read_bytes throws.
        EXPECT_FALSE(rig.ide->read_sector_into(512, sector));
        std::vector<std::uint8_t> bytes(700);
        // Starts 188 bytes before sector 511, that is at 512 - 188 = 324 in sector 510, and 188 +
        // 512 = 700 bytes end on the disk's last byte. It covers a read that begins inside a
        // sector and crosses a boundary.
        rig.ide->read_bytes(511 * 512 - 188, bytes.data(), 700);
        EXPECT_EQ(bytes[0], pattern_byte(510, 324));
        EXPECT_EQ(bytes[699], pattern_byte(511, 511));
    }
    ::unsetenv("QEL_IDE_NO_MAP");
}

TEST(IdeImage, DirectWritesShadowTheImage) {
    for (const bool mapped : {true, false}) {
        if (!mapped) ::setenv("QEL_IDE_NO_MAP", "1", 1);
        IdeRig rig;
        ::unsetenv("QEL_IDE_NO_MAP");
        const std::uint64_t revision = rig.ide->overlay_revision();
        // Bytes equal to the disk's own change nothing.
        std::vector<std::uint8_t> same(rig.image.begin() + 1000, rig.image.begin() + 2000);
        rig.ide->write_bytes(1000, same.data(), same.size());
        EXPECT_TRUE(rig.ide->overlay().empty());
        EXPECT_EQ(rig.ide->overlay_revision(), revision);

        // A write straddling sectors 3 and 4 that changes only sector 3.
        std::vector<std::uint8_t> change(rig.image.begin() + 2000, rig.image.begin() + 2100);
        // Byte 2000 is offset 2000 - 1536 = 464 of sector 3, which ends at 2048. The bytes from
        // there on reach sector 4 unchanged, so that sector gets no overlay entry.
        change[0] ^= 0xFF;
        rig.ide->write_bytes(2000, change.data(), change.size());
        ASSERT_EQ(rig.ide->overlay().size(), 1u);
        EXPECT_EQ(rig.ide->overlay().count(3), 1u);
        EXPECT_EQ(rig.ide->overlay_revision(), revision + 1);

        std::vector<std::uint8_t> back(1024);
        rig.ide->read_bytes(3 * 512, back.data(), back.size());
        std::vector<std::uint8_t> want(rig.image.begin() + 3 * 512, rig.image.begin() + 5 * 512);
        want[2000 - 3 * 512] ^= 0xFF;
        EXPECT_EQ(back, want);
        EXPECT_EQ(test::read_file_bytes(rig.image_path), rig.image);
    }
}

TEST(IdeImage, DirectAccessFailures) {
    IdeRig rig;
    std::uint8_t byte = 0;
    const std::uint64_t size = 512 * 512;
    struct Row {
        std::function<void()> fn;
        std::string text;
    };
    IdeController detached(100'000'000);
    // The start may equal the size if the length is 0, but size + 1 is refused even then. A
    // two-byte write at size - 1 ends one byte too far. A null pointer is refused when there are
    // bytes to move, and a detached controller reports the range error.
    const std::vector<Row> rows = {
        {[&] { rig.ide->read_bytes(size, &byte, 1); }, "IDE direct read outside attached image"},
        {[&] { rig.ide->read_bytes(size + 1, &byte, 0); }, "IDE direct read outside attached image"},
        {[&] { rig.ide->read_bytes(0, nullptr, 1); }, "null IDE direct read destination"},
        {[&] { detached.read_bytes(0, &byte, 1); }, "IDE direct read outside attached image"},
        {[&] { rig.ide->write_bytes(size - 1, &byte, 2); }, "IDE direct write outside attached image"},
        {[&] { rig.ide->write_bytes(0, nullptr, 1); }, "null IDE direct write source"},
        {[&] { detached.write_bytes(0, &byte, 1); }, "IDE direct write outside attached image"},
    };
    for (const Row& row : rows) {
        try {
            row.fn();
            // Without this, a call that does not throw would pass in silence.
            ADD_FAILURE() << "no error for " << row.text;
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()), row.text);
        }
    }
    // An empty access at the very end is accepted, even with a null pointer.
    EXPECT_NO_THROW(rig.ide->read_bytes(size, nullptr, 0));
    EXPECT_NO_THROW(rig.ide->write_bytes(size, nullptr, 0));
}

TEST(IdeFileService, ImageWithoutFileSystemStillAttaches) {
    IdeRig rig;
    EXPECT_TRUE(rig.ide->attached());
    // The file-system reader is an extra: its failure is kept as text while the attach itself
    // succeeds, and there is then no owner to serve callbacks.
    EXPECT_EQ(file_service_owner(), nullptr);
    EXPECT_EQ(file_service_last_error(), "missing TRAP signature; raw .img required");
    EXPECT_FALSE(file_service_with_disk([](const FsysDisk&) {}));
}

TEST(IdeFileService, ReaderFollowsTheControllerAndItsOverlay) {
    test::TempDir dir;
    test::FsysImageBuilder builder = test::standard_image();
    // Pads the image to 256 sectors, the product of the 16 * 1 * 16 geometry used for the attach.
    builder.set_min_sectors(256);
    const test::BuiltImage img = builder.build();
    ASSERT_EQ(img.bytes.size(), 256u * 512);
    const std::string path = dir.file("fsys.img");
    img.write(path);
    std::vector<std::uint8_t> ram(4096);

    auto owner = std::make_unique<IdeController>(100'000'000);
    owner->attach(path, ram.data(), ram.size(), {16, 1, 16});
    EXPECT_EQ(file_service_owner(), owner.get());
    EXPECT_EQ(file_service_last_error(), "");

    // A guest write to the file's data shows through the service's reader.
    const std::uint8_t changed[3] = {'H', 'I', '!'};
    owner->write_bytes(img.data_offset(10, 0), changed, 3);
    std::vector<std::uint8_t> seen;
    // The result goes into seen, which outlives the callback. Sixteen bytes are asked for and
    // three come back, as the file ends there.
    EXPECT_TRUE(file_service_with_disk([&](const FsysDisk& disk) { seen = disk.read_file("/README", 0, 16); }));
    EXPECT_EQ(seen, (std::vector<std::uint8_t>{'H', 'I', '!'}));

    {
        IdeController bystander(100'000'000);  // destroyed without being the owner
    }
    EXPECT_EQ(file_service_owner(), owner.get());
    // Destroying the owner detaches the service, so no callback can reach a controller that is
    // gone.
    owner.reset();
    EXPECT_EQ(file_service_owner(), nullptr);
    EXPECT_FALSE(file_service_with_disk([](const FsysDisk&) {}));

    // A null controller is reported as text, not thrown; a detach with null while nobody owns the
    // service clears that text.
    file_service_attach(path, nullptr);
    EXPECT_EQ(file_service_last_error(), "null IDE controller");
    file_service_detach(nullptr);
    EXPECT_EQ(file_service_last_error(), "");
}

}  // namespace
}  // namespace qel
