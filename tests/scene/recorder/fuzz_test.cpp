// Damaged scene streams: seeded mutations of a small recording (its header,
// struct sizes, frame records and end record) are read record by record or
// refused by the reader, never giving an inconsistent frame, within the
// allocation limits.
#include <gtest/gtest.h>

#include "tests/scene/recorder/scene_stream_fixture.h"
#include "tests/support/fuzz/fuzz_runner.h"

namespace qel::scene {
namespace {

namespace fz = qel::test::fuzz;

TEST(SceneStreamFuzz, DamagedStreams) {
    const fz::Bytes good = test::sample_stream(test::rich_frame(), nullptr, false);
    fz::Plan plan;
    plan.seed = 901;
    plan.edits = 300;
    plan.scan_head = 128;  // the header, its struct sizes and the first record header
    plan.scan_tail = 48;   // the end record
    fz::MemoryFile file;
    fz::run("scene stream", fz::binary_mutations(good, plan),
            [&](const fz::Bytes& b) {
                file.write(b);
                return fz::accepted_if(test::read_all(file.path()));
            },
            {16u << 20, 200000});
}

}  // namespace
}  // namespace qel::scene
