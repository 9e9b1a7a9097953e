// Damaged look presets: seeded mutations of a preset that names its shader
// and a texture are listed for watching (what they name that exists, and
// nothing outside the nesting bound) without a throw, within the allocation
// limits.
#include <gtest/gtest.h>

#include <fstream>

#include "runtime/gpu/post/preset_watch.h"
#include "tests/support/fuzz/fuzz_runner.h"
#include "tests/support/scratch_dir.h"

namespace qel::post {
namespace {

namespace fz = test::fuzz;

TEST(PresetWatchFuzz, DamagedPresets) {
    test::ScratchDir dir;
    std::ofstream(dir.path() / "pass.slang") << "#version 450\n#include \"common.inc\"\nvoid main() {}\n";
    std::ofstream(dir.path() / "common.inc") << "// shared\n";
    std::ofstream(dir.path() / "mask.png") << "png";
    const std::string good = "shaders = 1\nshader0 = pass.slang\nscale_type0 = viewport\ntextures = mask\n"
                             "mask = mask.png\n#reference \"other.slangp\"\n";
    fz::Plan plan;
    plan.seed = 3701;
    const std::string preset = (dir.path() / "look.slangp").string();
    fz::run("look preset", fz::text_mutations(good, plan, 40), [&](const fz::Bytes& b) {
        fz::write_file(preset, b);
        const std::vector<Watched> list = watch_list(preset);
        EXPECT_GE(list.size(), 1u) << "the preset itself";
        return fz::accepted_if(list.size() == 4);
    });
}

}  // namespace
}  // namespace qel::post
