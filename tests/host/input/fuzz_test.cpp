// Damaged input replays: seeded mutations of a small replay are read or
// refused with the replay's error, and an accepted one samples to its end,
// within the allocation limits.
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

#include "runtime/host/input/input_replay.h"
#include "tests/support/fuzz/fuzz_runner.h"

namespace qel {
namespace {

namespace fz = test::fuzz;

TEST(InputReplayFuzz, DamagedReplays) {
    const std::string good =
        "QEL_INPUT_REPLAY_V1\n"
        "# two players walk and strike\n"
        "100 1 1 0 0\n"
        "100 2 0 -12000 32767\n"
        "2500 1 0x11 5 -5\n"
        "2600 4 511 -32768 0\n"
        "90000 2 0 0 0\n";
    fz::Plan plan;
    plan.seed = 1501;
    plan.edits = 250;
    for (bool fortynine : {false, true}) {
        fz::run(fortynine ? "input replay, 49-way" : "input replay", fz::text_mutations(good, plan, 40),
                [&](const fz::Bytes& b) {
                    std::istringstream in(fz::to_text(b));
                    return fz::refused_by<std::runtime_error>([&] {
                        InputReplay replay = InputReplay::parse(in, fortynine);
                        for (const ReplayEvent& e : replay.events()) {
                            EXPECT_LE(e.player, 3u);
                            EXPECT_LE(e.buttons, 511u);
                        }
                        if (!replay.events().empty()) replay.sample(replay.events().back().cycle);
                    });
                });
        ++plan.seed;
    }
}

}  // namespace
}  // namespace qel
