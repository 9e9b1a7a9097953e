// Damaged ROM sets: seeded mutations of a small ZIP (stored and Deflate
// members, their local headers, directory and end record) give each member
// whole or are refused with the reader's error, within the allocation limits.
#include <gtest/gtest.h>

#include <stdexcept>

#include "runtime/import/zip_reader.h"
#include "tests/import/zip_fixture.h"
#include "tests/support/fuzz/fuzz_runner.h"

namespace qel {
namespace {

namespace fz = test::fuzz;

fz::Bytes sample(std::size_t size, unsigned step) {
    fz::Bytes b(size);
    for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>((i * step) >> 3);
    return b;
}

TEST(ZipFuzz, DamagedArchives) {
    const import_test::ZipLayout zip = import_test::build_zip(
        {{"readme.txt", fz::to_bytes("a small ROM set\n")}, {"sound.bin", sample(3000, 7)}, {"eprom.bin", sample(700, 3), 0}},
        "set");
    fz::Plan plan;
    plan.seed = 601;
    plan.edits = 300;
    plan.scan_head = 0;
    for (std::uint64_t at : zip.local_offsets) plan.regions.push_back({at, 30});
    for (std::uint64_t at : zip.directory_offsets) plan.regions.push_back({at, 46});
    plan.regions.push_back({zip.end_at, 22});
    auto cases = fz::binary_mutations(zip.bytes, plan);
    // Kept: a 200-byte archive whose Deflate member claims 60 MiB once
    // reserved all of it before the first byte was inflated.
    import_test::ZipEntry claim("sound.bin", sample(100, 7));
    claim.uncompressed_size = 60u << 20;
    cases.push_back(fz::exact("member claiming 60 MiB", import_test::build_zip({claim}).bytes));
    fz::run("ZIP reader", cases, [&](const fz::Bytes& b) {
        return fz::refused_by<std::runtime_error>([&] {
            for (const char* member : {"readme.txt", "sound.bin", "eprom.bin"})
                read_zip_member_from_bytes(b, "set.zip", member);
        });
    }, {8u << 20, 100000});  // 1032 times the largest member, at most
}

}  // namespace
}  // namespace qel
