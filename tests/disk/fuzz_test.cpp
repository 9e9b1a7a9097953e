// Damaged game disks: seeded mutations of a small fsys image (its volume
// header, file table, inode headers and directory listings) are opened and
// read whole, or refused with the reader's error, within the allocation
// limits.
#include <gtest/gtest.h>

#include "runtime/disk/fsys_disk.h"
#include "tests/board/support/fsys_image_builder.h"
#include "tests/support/fuzz/fuzz_runner.h"

namespace qel {
namespace {

namespace fz = test::fuzz;

TEST(FsysFuzz, DamagedImages) {
    const test::BuiltImage img = test::standard_image().build();
    fz::Plan plan;
    plan.seed = 401;
    plan.edits = 200;
    plan.scan_head = 0;
    plan.regions.push_back({512, 0x60});  // the volume header
    // The inode headers of the file table, the root, /CODE and /CODE/vmunix,
    // and the root's listing.
    for (std::uint32_t inode : {0u, 2u, 3u, 5u}) plan.regions.push_back({img.header_offset(inode), 0x40});
    plan.regions.push_back({img.data_offset(2), 48});
    fz::MemoryFile file;
    const std::string path = file.path();
    std::size_t files_read = 0;
    fz::run("fsys reader", fz::binary_mutations(img.bytes, plan), [&](const fz::Bytes& b) {
        file.write(b);
        return fz::refused_by<FsysError>([&] {
            FsysDisk disk(path, 0);
            for (const FsysEntry& e : disk.entries()) {
                if (e.directory) continue;
                disk.read_file(e.path, 0, 1 << 20);
                ++files_read;
            }
        });
    }, {4 << 20, 200000});
    EXPECT_GT(files_read, 0u);
}

}  // namespace
}  // namespace qel
