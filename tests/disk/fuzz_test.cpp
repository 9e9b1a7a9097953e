// Damaged game disks: seeded mutations of a small fsys image (its volume
// header, file table, inode headers and directory listings) are opened and
// read whole, or refused with the reader's error, within the allocation
// limits.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "runtime/disk/disk_identity.h"
#include "runtime/disk/fsys_disk.h"
#include "tests/board/support/fsys_image_builder.h"
#include "tests/support/fuzz/fuzz_runner.h"
#include "tests/support/scoped_env.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/text_file.h"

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

// Damaged entries of the per-user cache of disk digests: seeded mutations
// of an entry are believed only while they still verify, and then hold the
// value written; anything else is none, so that the digest is recomputed.
TEST(DiskDigestCacheFuzz, DamagedEntries) {
    test::ScratchDir cache;
    const test::ScopedEnv cache_home("XDG_CACHE_HOME", cache.path().c_str());
    const std::string key = "/games/tolvank.img|3228696576|1735500000000000000";
    const std::uint64_t value = 0x0123456789ABCDEFull;
    disk_identity::write_cached(disk_identity::kCrcCacheFile, key, value);
    const auto folder = disk_identity::cache_folder();
    ASSERT_TRUE(folder.has_value());
    const auto file = *folder / disk_identity::kCrcCacheFile;
    const std::string good = testing::read_text(file);
    ASSERT_EQ(disk_identity::read_cached(disk_identity::kCrcCacheFile, key), value);

    fz::Plan plan;
    plan.seed = 402;
    plan.regions = {{good.size() - 34, 34}};  // the value and its check
    fz::run("disk digest cache", fz::text_mutations(good, plan, 40), [&](const fz::Bytes& b) {
        fz::write_file(file, b);
        const std::optional<std::uint64_t> got = disk_identity::read_cached(disk_identity::kCrcCacheFile, key);
        if (got) {
            EXPECT_EQ(*got, value) << "a damaged entry was believed";
        }
        return fz::accepted_if(got.has_value());
    }, {1u << 20, 20000});
}

}  // namespace
}  // namespace qel
