// Damaged prop packs: seeded mutations of small version-1 and version-2
// packs load or are refused with the library's message, leaving only whole
// models, within the allocation limits.
#include <gtest/gtest.h>

#include "runtime/renderer/props/prop_library.h"
#include "tests/renderer/props/pack_builder.h"
#include "tests/support/fuzz/fuzz_runner.h"

namespace qel::props {
namespace {

namespace fz = qel::test::fuzz;

TEST(PropPackFuzz, DamagedPacks) {
    const test::PackModel a = test::pyramid("key"), b = test::pyramid("door");
    fz::MemoryFile file;
    std::uint64_t seed = 1201;
    for (std::uint32_t version : {1u, 2u}) {
        const fz::Bytes good = test::pack_bytes(version, {a, b});
        fz::Plan plan;
        plan.seed = seed++;
        plan.edits = 250;
        plan.scan_head = 96;
        fz::run("prop pack v" + std::to_string(version), fz::binary_mutations(good, plan), [&](const fz::Bytes& bytes) {
            file.write(bytes);
            PropLibrary library;
            std::string error;
            const bool ok = library.load_pack(file.path(), true, &error);
            EXPECT_TRUE(ok || !error.empty()) << "a refusal says why";
            return fz::accepted_if(ok);
        }, {4u << 20, 100000});
    }
}

}  // namespace
}  // namespace qel::props
