// Damaged compressed checkpoints (the fast-boot, replay and demo caches and
// the checkpoint a joining player is sent): seeded mutations of a stream's
// header and tokens are restored whole or refused with the decoder's error,
// never past the size a stream may declare; damaged attract demo specs are
// read or refused without a throw.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "runtime/session/attract/attract_demo_spec.h"
#include "runtime/session/fast_boot/checkpoint_compression.h"
#include "tests/support/fuzz/fuzz_runner.h"
#include "tests/support/scratch_dir.h"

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

TEST(AttractDemoSpecFuzz, DamagedSpecs) {
    test::ScratchDir dir;
    AttractDemoSpec spec;
    spec.title = "The castle";
    spec.show_from = 1000;
    spec.show_to = 900000000;
    spec.axes = true;
    spec.samples.resize(2);
    spec.samples[1].players = 1;
    const std::filesystem::path path = dir.path() / "castle.demo";
    attract_demo_spec_write(spec, path);
    fz::write_file(dir.path() / "castle.inputs", fz::to_bytes("inputs"));
    AttractDemoSpec back;
    ASSERT_TRUE(attract_demo_spec_read(path, back));
    const fz::Bytes good = [&] {
        std::ifstream in(path, std::ios::binary);
        return fz::Bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }();
    fz::Plan plan;
    plan.seed = 1102;
    fz::run("attract demo spec", fz::text_mutations(fz::to_text(good), plan, 40), [&](const fz::Bytes& b) {
        fz::write_file(path, b);
        AttractDemoSpec read;
        const bool usable = attract_demo_spec_read(path, read);
        if (usable) {
            EXPECT_LT(read.show_from, read.show_to);
        }
        return fz::accepted_if(usable);
    });
}

}  // namespace
}  // namespace qel
