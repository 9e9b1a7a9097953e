// Damaged material packs: seeded mutations of a small pack (its header,
// index records and entry headers) open and give each entry whole or refuse
// it, within the allocation limits.
#include <gtest/gtest.h>

#include "runtime/renderer/surfaces/material_pack.h"
#include "tests/renderer/surfaces/material_pack_fixture.h"
#include "tests/support/fuzz/fuzz_runner.h"

namespace qel::scene_render::surfaces {
namespace {

namespace fz = qel::test::fuzz;
using namespace pack_fixture;

TEST(MaterialPackFuzz, DamagedPacks) {
    const std::vector<PackEntry> entries = {
        {0x11, make_entry(16, 16, 3, {{0, 2}, {2, 2}}, 16), 0x80},
        {0x22, make_entry(8, 8, 2, {{1, 1}})},
    };
    const fz::Bytes good = make_pack(entries);
    fz::Plan plan;
    plan.seed = 1101;
    plan.edits = 300;
    plan.scan_head = MaterialPack::kHeaderSize;
    plan.scan_tail = 2 * MaterialPack::kRecordSize;  // the index
    const std::size_t first = MaterialPack::kHeaderSize, second = first + entries[0].bytes.size();
    plan.regions = {{0, MaterialPack::kHeaderSize}, {first, 120}, {second, 120}};
    fz::MemoryFile file;
    std::size_t whole = 0;
    fz::run("material pack", fz::binary_mutations(good, plan), [&](const fz::Bytes& b) {
        file.write(b);
        MaterialPack pack;
        std::string error;
        if (!pack.open(file.path(), &error)) {
            EXPECT_FALSE(error.empty());
            return fz::Verdict::refused;
        }
        bool all = true;
        for (const PackEntry& e : entries)
            for (unsigned size : {0u, 4u}) all = pack.read(e.key, size) != nullptr && all;
        whole += all;
        return fz::accepted_if(all);
    }, {4u << 20, 100000});
    EXPECT_GT(whole, 0u);
}

}  // namespace
}  // namespace qel::scene_render::surfaces
