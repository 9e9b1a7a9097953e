// Compiled runs against the interpreter: the runs generated from a program
// image take loop passes, stop before accesses that need the bus and before
// words that changed, and leave the core, memory and bus traffic exactly as
// single interpreted steps do.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "tests/sound/dsp_compiled_image.h"
#include "tests/sound/dsp_rig.h"

namespace qel {
namespace {

using namespace dspasm;
using namespace dsp_rig;

// Rigs that run the image from `start`: the interpreter first, then the
// decode cache with stretches, with handlers, runs or both.
struct Rigs {
    Rig interpreter{0, {}}, handlers{2, dsp_test::image_table()}, both{2, dsp_test::image_table()},
        runs_only{2, {}};
    Rig* const all[4] = {&interpreter, &handlers, &both, &runs_only};
    explicit Rigs(unsigned start, const std::vector<uint16_t>& noise) {
        const auto words = dsp_test::compiled_image();
        handlers.dsp.set_block_table({});
        both.dsp.set_block_table(dsp_test::block_table());
        runs_only.dsp.set_block_table(dsp_test::block_table());
        for (Rig* r : all) {
            for (const auto& [at, w] : words) r->put(at, w);
            r->put(0, jump(start));
            r->dm = noise;
        }
    }
};

TEST(CompiledRunTable, IsSortedAndMatchesTheImage) {
    const auto words = dsp_test::compiled_image();
    const auto blocks = dsp_test::block_table();
    ASSERT_GT(blocks.size(), 20u);
    for (size_t k = 0; k < blocks.size(); ++k) {
        if (k > 0) {
            EXPECT_LT(blocks[k - 1].address, blocks[k].address);
        }
        for (uint32_t j = 0; j < blocks[k].count; ++j) EXPECT_EQ(words.at(blocks[k].address + j), blocks[k].words[j]);
    }
    // A table out of order is refused.
    Rig r(2, {});
    std::vector<Adsp2104::FixedBlock> swapped(blocks.begin(), blocks.begin() + 2);
    std::swap(swapped[0], swapped[1]);
    EXPECT_THROW(r.dsp.set_block_table(swapped), std::invalid_argument);
}

TEST(CompiledRunAgreement, ImageProgramsMatchTheInterpreterAfterEveryCall) {
    static const unsigned kStarts[] = {0x0040, 0x0400, 0x0940, 0x0A00};
    uint64_t runs = 0;
    for (unsigned seed = 1; seed <= 24; ++seed) {
        std::mt19937 rng(seed * 104729);
        std::vector<uint16_t> noise(0x4000);
        for (auto& v : noise) v = (uint16_t)rng();
        const unsigned start = kStarts[seed % 4];
        Rigs rigs(start, noise);
        run_side_by_side(rigs.all, rng, 400, "start " + std::to_string(start) + " seed " + std::to_string(seed));
        if (HasFatalFailure()) return;
        EXPECT_EQ(rigs.handlers.dsp.blocks_run(), 0u);
        runs += rigs.both.dsp.blocks_run() + rigs.runs_only.dsp.blocks_run();
    }
    EXPECT_GT(runs, 2000u);
}

// The loops at every budget from one instruction to past their end: passes,
// a last partial pass and the loop's exit left to the execute loop.
TEST(CompiledRunLoops, EveryBudgetAgrees) {
    for (unsigned start : {0x0600u, 0x0620u, 0x0640u, 0x0B00u}) {
        for (unsigned budget = 1; budget <= 40; ++budget) {
            Rigs rigs(start, std::vector<uint16_t>(0x4000, 0));
            const std::string where = "start " + std::to_string(start) + " budget " + std::to_string(budget);
            for (unsigned call = 0; call < 80 && !rigs.interpreter.dsp.idle(); ++call) {
                for (Rig* r : rigs.all) run(*r, budget);
                for (size_t k = 1; k < 4; ++k) {
                    expect_same(rigs.interpreter, *rigs.all[k], where + " call " + std::to_string(call));
                    if (HasFatalFailure()) return;
                }
            }
            if (start != 0x0620) {
                EXPECT_TRUE(rigs.both.dsp.idle()) << where;   // the counted loops end
            }
            if (budget >= 12) {
                EXPECT_GT(rigs.both.dsp.blocks_run(), 0u) << where;
            }
        }
    }
}

// A run stops before an access the views do not reach and before a word that
// changed; the instruction there runs as a single step would.
TEST(CompiledRunStops, BusAccessesAndChangedWords) {
    const unsigned loop = 0x0600 + 7;   // the first word of the counted loop's body
    struct Case {
        const char* name;
        std::function<void(Rig&)> change;
    };
    const Case cases[] = {
        {"journal_on", [](Rig& r) { r.journal_on = 1; }},
        {"cells_through_the_bus", [](Rig& r) { std::fill(r.cells.begin() + 0x200, r.cells.begin() + 0x204, nullptr); }},
        {"changed_word", [&](Rig& r) { r.put(loop + 2, ld(AY1, 0x1234)); }},
        {"bit_reverse", [](Rig& r) { r.put(0x0600 + 4, mode({{BIT_REV, true}})); }},
    };
    for (const Case& c : cases) {
        Rigs rigs(0x0600, std::vector<uint16_t>(0x4000, 0));
        for (Rig* r : rigs.all) c.change(*r);
        for (unsigned call = 0; call < 10 && !rigs.interpreter.dsp.idle(); ++call) {
            for (Rig* r : rigs.all) run(*r, 40);
            for (size_t k = 1; k < 4; ++k) {
                expect_same(rigs.interpreter, *rigs.all[k], std::string(c.name) + " call " + std::to_string(call));
                if (HasFatalFailure()) return;
            }
        }
        EXPECT_TRUE(rigs.both.dsp.idle()) << c.name;
    }
}

// The run at 0x0900 rewrites a word of its own ahead through the data cells
// over external program memory: the new word runs, not the old one.
TEST(CompiledRunStops, DataWriteOverItsOwnWordsAhead) {
    Rigs rigs(0x0900, std::vector<uint16_t>(0x4000, 0));
    for (Rig* r : rigs.all) run(*r, 40);
    for (size_t k = 1; k < 4; ++k) expect_same(rigs.interpreter, *rigs.all[k], "rig " + std::to_string(k));
    EXPECT_TRUE(rigs.both.dsp.idle());
    EXPECT_EQ(rigs.both.dsp.reg(Adsp2104::MX0), 0x4424);   // the word as rewritten
    EXPECT_EQ(rigs.both.dsp.reg(Adsp2104::AX1), 3);
    EXPECT_EQ(rigs.both.dsp.blocks_run(), 1u);   // it stopped before the rewritten word
}

}  // namespace
}  // namespace qel
