// Damaged virtual pad scripts: seeded mutations of a small script are read
// whole or refused with the script's error, within the allocation limits.
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

#include "runtime/app/routes/pad_script.h"
#include "tests/support/fuzz/fuzz_runner.h"

namespace qel {
namespace {

namespace fz = test::fuzz;

TEST(PadScriptFuzz, DamagedScripts) {
    const std::string good =
        "# a comment\n"
        "\n"
        "100 button south 1\n"
        "+50 button guide 0 pad2\n"
        "0x100 axis lefty -32768 pad4 anything after the pad\n"
        "300 attach xbox 0 pad3\n"
        "0500 detach - 0\n"
        "400 host players 0\n";
    fz::Plan plan;
    plan.seed = 1601;
    plan.edits = 250;
    fz::run("virtual pad script", fz::text_mutations(good, plan, 40), [&](const fz::Bytes& b) {
        std::istringstream in(fz::to_text(b));
        return fz::refused_by<std::runtime_error>([&] {
            for (const PadScriptEvent& e : parse_pad_script(in)) EXPECT_LE(e.pad, 3);
        });
    });
}

}  // namespace
}  // namespace qel
