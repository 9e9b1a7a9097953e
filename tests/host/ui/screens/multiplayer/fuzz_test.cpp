// Damaged multiplayer preferences: seeded mutations of multiplayer.ini are
// read by the screen at its start (a name, a network, recent addresses, each
// within its bound) without a throw, within the allocation limits.
#include <gtest/gtest.h>

#include "runtime/host/ui/screens/multiplayer/multiplayer_screen.h"
#include "tests/support/fuzz/fuzz_runner.h"
#include "tests/support/scoped_env.h"
#include "tests/support/scratch_dir.h"

namespace qel {
namespace {

namespace fz = test::fuzz;

TEST(MultiplayerFuzz, DamagedPreferences) {
    test::ScratchDir dir;
    const test::ScopedEnv root("QEL_DATA_ROOT", dir.path().c_str());
    const std::string good = "name=Ada\nnetwork=lan\nrecent=10.0.0.2:4000\nrecent=10.0.0.3:4000\n";
    fz::Plan plan;
    plan.seed = 3801;
    fz::run("multiplayer.ini", fz::text_mutations(good, plan, 40), [&](const fz::Bytes& b) {
        fz::write_file(dir.path() / "multiplayer.ini", b);
        MultiplayerScreen screen([] { return MultiplayerScreenSnapshot{}; }, [](const MultiplayerScreenAction&) {});
        EXPECT_LE(screen.recent_addresses.size(), 8u);
        return fz::accepted_if(screen.saved_name == "Ada" && screen.network_lan &&
                               screen.recent_addresses.size() == 2);
    });
}

}  // namespace
}  // namespace qel
