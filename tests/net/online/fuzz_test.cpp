// Damaged online configurations: seeded mutations of the build's own
// configuration file are opened by the transport (read from the file as a
// user's configuration is) or refused with a reason, without a throw,
// within the allocation limits.
#include <gtest/gtest.h>

#include "runtime/net/online/eos_multiplayer.h"
#include "tests/net/online/online_world.h"
#include "tests/support/fuzz/fuzz_runner.h"
#include "tests/support/scratch_dir.h"

namespace qel::net {
namespace {

namespace fz = qel::test::fuzz;

TEST(OnlineFuzz, DamagedConfigurations) {
    qel::test::ScratchDir dir;
    const std::string path = (dir.path() / "eos.ini").string();
    fz::Plan plan;
    plan.seed = 3901;
    fz::run("online configuration", fz::text_mutations(test::online_config_text(), plan, 40), [&](const fz::Bytes& b) {
        fz::write_file(path, b);
        test::OnlineWorld world;
        EosMultiplayer eos(world.sdk);
        std::string error;
        const bool opened = eos.open(path, "Ada", "b", error);
        if (!opened) {
            EXPECT_FALSE(error.empty());
        }
        return fz::accepted_if(opened);
    });
}

}  // namespace
}  // namespace qel::net
