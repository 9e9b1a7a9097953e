// The game program's route off the disk: a real MIPS ELF stored at
// /CODE/vmunix, read back by path both from the raw image and through the
// IDE controller's file service.
#include <gtest/gtest.h>

#include "runtime/board/ide/fsys_file_service.h"
#include "runtime/board/ide/ide_controller.h"
#include "tests/board/support/fsys_image_builder.h"
#include "tests/board/support/ide_fixture.h"

namespace qel {
namespace {

TEST(FsysVmunix, ProgramReadsBackByteForByte) {
    const std::vector<std::uint8_t> elf = test::read_file_bytes(QEL_FIXTURE_ELF);
    ASSERT_GT(elf.size(), 52u);
    test::FsysImageBuilder builder;
    const std::uint32_t code = builder.add_dir(test::FsysImageBuilder::kRoot, "CODE");
    builder.set_extent_sectors(3);  // several extents, as a real disk's program has
    const std::uint32_t vmunix = builder.add_file(code, "vmunix", elf);
    builder.set_min_sectors(1024);
    const test::BuiltImage img = builder.build();
    ASSERT_EQ(img.bytes.size(), 1024u * 512);
    test::TempDir dir;
    const std::string path = dir.file("disk.img");
    img.write(path);

    FsysDisk disk(path, 0);
    const auto program = disk.read_file("/CODE/vmunix", 0, ~0ull);
    EXPECT_EQ(program, elf);
    EXPECT_EQ(std::string(program.begin() + 1, program.begin() + 4), "ELF");
    EXPECT_EQ(program[18] | program[19] << 8, 8);  // EM_MIPS
    EXPECT_EQ(disk.header(vmunix).sector, img.header_sector[vmunix][0]);

    std::vector<std::uint8_t> ram(4096);
    IdeController ide(100'000'000);
    ide.attach(path, ram.data(), ram.size(), {16, 4, 16});
    std::vector<std::uint8_t> through_ide;
    ASSERT_TRUE(file_service_with_disk([&](const FsysDisk& d) { through_ide = d.read_file("d0/CODE/vmunix", 0, ~0ull); }));
    EXPECT_EQ(through_ide, elf);
}

}  // namespace
}  // namespace qel
