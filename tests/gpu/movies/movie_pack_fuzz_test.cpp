// Damaged movie packs: seeded mutations of a valid pack's header and tables
// (still-picture and AV1 packs) never crash the reader, and it never asks
// for more memory than its budget.
#include <gtest/gtest.h>

#include "runtime/gpu/movies/movie_pack.h"
#include "tests/gpu/movies/pack_fixture.h"
#include "tests/support/fuzz/fuzz_runner.h"
#include "tests/support/scratch_dir.h"

namespace qel::movies {
namespace {

namespace fx = fixture;
namespace fz = test::fuzz;

TEST(MoviePackFuzz, MutatedHeadersAndTablesStayWithinTheBudget) {
    const int w = 16, h = 16;
    fx::Frames webp;
    for (int i = 0; i < 3; ++i) webp.payloads.push_back(fx::webp_lossless(fx::pattern_rgba(w, h, i), w, h));
    fx::Av1Options o;
    o.key_frames = {0, 2};
    std::vector<fx::YuvFrame> pics;
    for (int i = 0; i < 3; ++i) pics.push_back(fx::flat_yuv(w, h, 50 + 40 * i, 128, 128));
    const fx::Frames av1 = fx::encode_av1(pics, w, h, o);
    struct Seed {
        const char* name;
        fz::Bytes bytes;
        std::size_t tables;  // header and frame tables
    };
    const Seed seeds[] = {{"movie pack (pictures)", fx::pack_bytes(1, w, h, webp), 64 + 8 * 4},
                          {"movie pack (AV1)", fx::pack_bytes(2, w, h, av1), 64 + 8 * 4 + 12}};

    const std::uint64_t budget = 256 * 1024;  // far below a wild header's asks
    fz::MemoryFile file;
    std::vector<std::uint8_t> out(budget);
    std::uint64_t seed = 20261219;
    for (const Seed& s : seeds) {
        fz::Plan plan;
        plan.seed = seed++;
        plan.scan_head = s.tables;
        plan.regions = {{0, s.tables}};
        std::size_t opened = 0;
        fz::run(s.name, fz::binary_mutations(s.bytes, plan), [&](const fz::Bytes& b) {
            file.write(b);
            PackReader reader;
            reader.set_memory_budget(budget);
            if (!reader.open(file.path(), nullptr)) return fz::Verdict::refused;
            ++opened;
            const auto& hd = reader.header();
            EXPECT_LE(4ull * hd.width * hd.height, budget);
            std::vector<std::uint8_t> payload;
            for (std::uint32_t i = 0; i < reader.frame_count() && i < 4; ++i) {
                reader.read(i, payload);
                reader.decode_rgba(i, out.data(), 4ull * hd.width);
            }
            return fz::Verdict::accepted;
        }, {budget, 100000});
        EXPECT_GT(opened, 10u) << s.name << ": the mutations also leave packs that open";
    }
}

// Damaged movie manifests: seeded mutations of a folder's manifest are read
// or refused with a reason, and a read set names only the packs that are
// there.
TEST(MovieManifestFuzz, DamagedManifests) {
    test::ScratchDir dir;
    fx::write_bytes(dir.path() / "intro.qelmv", std::vector<std::uint8_t>(100, 1));
    fx::write_bytes(dir.path() / "end.qelmv", std::vector<std::uint8_t>(7, 1));
    const std::string good = "# made by hand\nformat=1\nmovie.intro=5,100\nmovie.end=3,7\ntitle=A = B\n";
    fz::Plan plan;
    plan.seed = 20261220;
    fz::run("movie manifest", fz::text_mutations(good, plan, 20), [&](const fz::Bytes& b) {
        fx::write_bytes(dir.path() / kManifestName, b);
        EnhancedSet set;
        std::string error;
        if (!load_enhanced(dir.path(), set, &error)) {
            EXPECT_FALSE(error.empty()) << "a refusal says why";
            return fz::Verdict::refused;
        }
        for (const auto& [name, frames] : set.movies) EXPECT_TRUE(name == "intro" || name == "end") << name;
        return fz::Verdict::accepted;
    }, {1u << 20, 20000});
}

}  // namespace
}  // namespace qel::movies
