// Damaged disk overlays: seeded mutations of a saved overlay are loaded or
// refused with the overlay's error, within the allocation limits, and a
// refused one leaves the loaded overlay as it was.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <stdexcept>

#include "tests/board/support/ide_fixture.h"
#include "tests/support/fuzz/fuzz_runner.h"
#include "tests/support/scoped_env.h"

namespace qel {
namespace {

namespace fz = test::fuzz;

TEST(IdeFuzz, DiskOverlays) {
    test::TempDir cache;
    const test::ScopedEnv cache_home("XDG_CACHE_HOME", cache.path().c_str());
    test::IdeRig rig;
    rig.settle();
    rig.write_sector(4, 0xEE);
    rig.write_sector(9, 0x5A);
    const std::string saved = rig.dir.file("saved.qelovl");
    rig.ide->save_overlay(saved);
    const fz::Bytes good = test::read_file_bytes(saved);
    auto other = rig.second_controller();
    other->load_overlay(saved);
    const auto before = other->overlay();

    fz::MemoryFile file;
    const std::string path = file.path();
    fz::Plan plan;
    plan.seed = 201;
    plan.scan_head = 72;
    plan.fields = {{72, 4}, {72 + 516, 4}};  // the records' sector numbers
    fz::run("disk overlay", fz::binary_mutations(good, plan), [&](const fz::Bytes& b) {
        file.write(b);
        const fz::Verdict v = fz::refused_by<std::runtime_error>([&] { other->load_overlay(path); });
        if (v == fz::Verdict::refused) {
            EXPECT_EQ(other->overlay(), before);
        }
        other->load_overlay(saved);
        return v;
    });
}

}  // namespace
}  // namespace qel
