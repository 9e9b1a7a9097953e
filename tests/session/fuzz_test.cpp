// Damaged compressed checkpoints (the fast-boot, replay and demo caches and
// the checkpoint a joining player is sent): seeded mutations of a stream's
// header and tokens are restored whole or refused with the decoder's error,
// never past the size a stream may declare.
#include <gtest/gtest.h>

#include <stdexcept>

#include "runtime/session/fast_boot/checkpoint_compression.h"
#include "tests/support/fuzz/fuzz_runner.h"

namespace qel {
namespace {

namespace fz = test::fuzz;

TEST(CheckpointStreamFuzz, DamagedStreams) {
    // Literal stretches between runs of equal bytes, so that the stream
    // holds both kinds of token.
    fz::Bytes checkpoint(6000);
    for (std::size_t i = 0; i < checkpoint.size(); ++i)
        checkpoint[i] = (i / 300) % 2 == 0 ? std::uint8_t(i * 7 + 3) : std::uint8_t(i / 300);
    const fz::Bytes stream = net::compress_checkpoint(checkpoint);
    ASSERT_EQ(net::decompress_checkpoint(stream), checkpoint);

    fz::Plan plan;
    plan.seed = 1101;
    plan.fields = {{4, 8}};  // the declared size
    plan.regions = {{0, 12}, {12, 64}};
    std::size_t decoded = 0;
    fz::run("compressed checkpoint", fz::binary_mutations(stream, plan), [&](const fz::Bytes& b) {
        return fz::refused_by<std::runtime_error>([&] {
            const std::vector<std::uint8_t> out = net::decompress_checkpoint(b);
            EXPECT_LE(out.size(), net::kMaxCheckpointBytes);
            ++decoded;
        });
    }, {net::kMaxCheckpointBytes + 4096, 100000});
    EXPECT_GT(decoded, 0u) << "edits of literal bytes leave streams that decode";
}

}  // namespace
}  // namespace qel
