// The fuzz harness itself: the same seed gives the same cases, the cases
// cover cuts, fields and repeats, and the runner reports a parser that
// over-allocates, loops on allocations or lets a foreign error escape.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>
#include <stdexcept>

#include "tests/support/fuzz/fuzz_runner.h"

namespace qel::test::fuzz {
namespace {

// Where the trusting parser leaves its buffer, so an optimiser cannot drop
// the allocation it is made to show.
char* volatile g_sink = nullptr;

const Bytes kSeed = {8, 0, 0, 0, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};

// A parser of "count (32-bit) then count bytes".
Verdict parse_counted(const Bytes& b) {
    return refused_by<std::runtime_error>([&] {
        if (b.size() < 4) throw std::runtime_error("short");
        const std::uint32_t n = b[0] | b[1] << 8 | b[2] << 16 | std::uint32_t(b[3]) << 24;
        if (n != b.size() - 4) throw std::runtime_error("count");
    });
}

TEST(FuzzHarness, SameSeedSameCases) {
    Plan plan;
    plan.seed = 7;
    const auto a = binary_mutations(kSeed, plan), b = binary_mutations(kSeed, plan);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].what, b[i].what);
        EXPECT_EQ(a[i].make(), b[i].make());
    }
    plan.seed = 8;
    const auto c = binary_mutations(kSeed, plan);
    bool differs = false;
    for (std::size_t i = 0; i < std::min(a.size(), c.size()); ++i) differs |= a[i].make() != c[i].make();
    EXPECT_TRUE(differs);
}

// Each run adds seeds of its own beside the fixed one, and every case names
// the seed it came from, so a failing case can be made again.
TEST(FuzzHarness, EachRunAddsNewSeedsAndEveryCaseNamesItsSeed) {
    const std::vector<std::uint64_t> seeds = seeds_of_run(7);
    ASSERT_EQ(seeds.size(), std::size_t(1 + kNewSeedsPerRun));
    EXPECT_EQ(seeds[0], 7u);
    EXPECT_NE(seeds[1], 7u);
    EXPECT_NE(seeds[1], seeds[2]);
    EXPECT_NE(seeds_of_run(8)[1], seeds[1]) << "each plan's new seeds are its own";
    Plan plan;
    plan.seed = 7;
    std::size_t per_seed[3] = {};
    for (const Mutation& m : binary_mutations(kSeed, plan)) {
        for (std::size_t i = 0; i < seeds.size(); ++i)
            if (m.what.rfind("seed " + std::to_string(seeds[i]) + ", ", 0) == 0) ++per_seed[i];
    }
    for (std::size_t i = 0; i < seeds.size(); ++i) EXPECT_GT(per_seed[i], 0u) << "seed " << seeds[i];
    EXPECT_GT(per_seed[0], per_seed[1]) << "the field scan runs for the fixed seed only";
}

TEST(FuzzHarness, CasesCoverCutsFieldsAndRepeats) {
    Plan plan;
    plan.scan_head = 4;
    bool empty = false, count_max = false, past_end = false, longer = false;
    for (const Mutation& m : binary_mutations(kSeed, plan)) {
        const Bytes b = m.make();
        empty |= b.empty();
        if (b.size() == kSeed.size()) {
            count_max |= b[0] == 0xFF && b[1] == 0xFF && b[2] == 0xFF && b[3] == 0xFF;
            past_end |= b[0] == kSeed.size() + 1 && b[1] == 0;
        }
        longer |= b.size() > kSeed.size();
    }
    EXPECT_TRUE(empty);
    EXPECT_TRUE(count_max);
    EXPECT_TRUE(past_end);
    EXPECT_TRUE(longer);
    const auto text = text_mutations("a=12\nb=7\n", plan);
    bool big_number = false;
    for (const Mutation& m : text) big_number |= to_text(m.make()) == "a=18446744073709551616\nb=7\n";
    EXPECT_TRUE(big_number);
}

TEST(FuzzHarness, AGoodParserPasses) {
    Plan plan;
    plan.scan_head = 4;
    const Tally t = run("counted", binary_mutations(kSeed, plan), parse_counted);
    EXPECT_EQ(t.cases, t.accepted + t.refused);
    EXPECT_GT(t.refused, 0u);
}

std::vector<Mutation> seed_case() { return {exact("seed", kSeed)}; }

TEST(FuzzHarness, ReportsWhatAParserMustNotDo) {
    EXPECT_NONFATAL_FAILURE(run("trusting", seed_case(),
                                [](const Bytes&) {
                                    // Uninitialised and handed to a volatile
                                    // sink, so the optimiser keeps the request.
                                    std::unique_ptr<char[]> p(new char[std::size_t(1) << 30]);
                                    g_sink = p.get();
                                    return Verdict::refused;
                                },
                                {1 << 20, 1000}),
                            "bytes at once");
    EXPECT_NONFATAL_FAILURE(run("looping", seed_case(),
                                [](const Bytes&) {
                                    std::vector<std::unique_ptr<int>> kept;
                                    for (int i = 0; i < 2000; ++i) kept.push_back(std::make_unique<int>(i));
                                    return Verdict::refused;
                                },
                                {1 << 20, 1000}),
                            "allocations");
    EXPECT_NONFATAL_FAILURE(run("foreign error", seed_case(),
                                [](const Bytes&) -> Verdict { throw std::out_of_range("stoull"); }),
                            "escaped the parser");
}

}  // namespace
}  // namespace qel::test::fuzz
