// Replay resume: files that hold no origin and checkpoint stop the start-up
// with their own message and leave the machine and the replay's origin as
// they were; the cycle limit of a resumed run counts from the origin.
#include "runtime/app/run/start/replay_resume.h"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "runtime/app/routes/replay_input.h"
#include "runtime/board/hardware.h"
#include "runtime/machine/machine.h"
#include "tests/support/scratch_dir.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

InputReplay idle_replay() {
    std::istringstream in("QEL_INPUT_REPLAY_V1\n");
    return InputReplay::parse(in, false);
}

void write_file(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

TEST(ReplayResume, FilesWithoutAnOriginAndACheckpointAreRefused) {
    qel_hardware_reset();
    test::ScratchDir scratch;
    const std::vector<std::uint8_t> origin_only{0x10, 0x27, 0, 0, 0, 0, 0, 0};
    std::vector<std::uint8_t> fifteen(15, 0);
    std::vector<std::uint8_t> not_compressed(16, 0x5A);
    struct Case {
        const char* name;
        std::optional<std::vector<std::uint8_t>> bytes;  // none: no file
        const char* error;
    };
    const Case cases[] = {
        {"missing file", std::nullopt, "QEL_REPLAY_RESUME: unreadable checkpoint"},
        {"empty file", std::vector<std::uint8_t>{}, "QEL_REPLAY_RESUME: unreadable checkpoint"},
        {"origin alone", origin_only, "QEL_REPLAY_RESUME: unreadable checkpoint"},
        {"15 bytes", fifteen, "QEL_REPLAY_RESUME: unreadable checkpoint"},
        {"16 bytes that are no compressed checkpoint", not_compressed, "checkpoint stream is not compressed state"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Machine machine(8u << 20);
        machine.ctx.cycles = 777;
        machine.ctx.pc = 0x80001234;
        ReplayInput route(&machine, idle_replay());
        const fs::path path = scratch.path() / "resume.checkpoint";
        fs::remove(path);
        if (c.bytes) write_file(path, *c.bytes);
        std::ostringstream out;
        try {
            resume_replay(path.string(), machine, route, RunOptions{}, out);
            ADD_FAILURE() << "the resume did not throw";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
        EXPECT_EQ(route.origin(), 777u);
        EXPECT_EQ(machine.ctx.cycles, 777u);
        EXPECT_EQ(machine.ctx.pc, 0x80001234u);
        EXPECT_EQ(out.str(), "");
    }
}

TEST(ReplayResume, TheCycleBudgetCountsFromTheOrigin) {
    constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        std::uint64_t budget, origin, limit;
    };
    const Case cases[] = {
        {0, 5000, 0},                // no budget, no limit
        {400000, 0, 400000},
        {400000, 5000, 405000},
        {kMost - 10, 20, kMost},     // saturates
        {kMost, kMost, kMost},
    };
    for (const Case& c : cases)
        EXPECT_EQ(resumed_cycle_limit(c.budget, c.origin), c.limit) << c.budget << " from " << c.origin;
}

}  // namespace
}  // namespace qel
