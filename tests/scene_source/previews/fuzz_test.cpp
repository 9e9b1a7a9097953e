// Damaged option-preview manifests: seeded mutations of a manifest the
// writer made are read back or refused, read from the file as the cache
// does, within the allocation limits.
#include <gtest/gtest.h>

#include "runtime/scene_source/previews/preview_manifest.h"
#include "tests/support/fuzz/fuzz_runner.h"
#include "tests/support/scratch_dir.h"

namespace qel::previews {
namespace {

namespace fz = test::fuzz;

TEST(PreviewFuzz, DamagedManifests) {
    test::ScratchDir dir;
    Manifest good;
    good.version = "0123abcd";
    good.complete = true;
    good.skipped["shadows"] = "no picture of its own";
    good.no_change["bloom.on"] = "0.1%";
    good.failed["scene:castle"] = "the run ended";
    ASSERT_TRUE(save_manifest(dir.path().string(), good));
    Manifest back;
    ASSERT_TRUE(load_manifest(dir.path().string(), back));
    ASSERT_EQ(back, good);

    fz::Plan plan;
    plan.seed = 3601;
    fz::run("preview manifest", fz::text_mutations(format_manifest(good), plan, 40), [&](const fz::Bytes& b) {
        fz::write_file(dir.path() / kManifestName, b);
        Manifest m;
        return fz::accepted_if(load_manifest(dir.path().string(), m) && m == good);
    });
}

}  // namespace
}  // namespace qel::previews
