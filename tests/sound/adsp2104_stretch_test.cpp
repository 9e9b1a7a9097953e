// Straight stretches of cached instructions against single steps: the same
// programs run by the interpreter, by the decode cache without stretches and
// by the decode cache with stretches, compared after every call, while bus
// accesses watch and disturb the core in the middle of a stretch.
#include <gtest/gtest.h>

#include <string>

#include "runtime/sound/dsp/adsp2104_semantics.h"
#include "tests/sound/dsp_rig.h"

namespace qel {
namespace {

using namespace dspasm;
using namespace dsp_rig;

struct StretchCase {
    const char* name;
    bool handlers;   // words from the generated handler table as well
    unsigned at;     // where the program runs
};

class StretchAgreement : public ::testing::TestWithParam<StretchCase> {};

TEST_P(StretchAgreement, RandomProgramsMatchSingleStepsAfterEveryCall) {
    const StretchCase& c = GetParam();
    const std::vector<uint32_t> words = c.handlers ? straight_table_words() : std::vector<uint32_t>{};
    const auto table = c.handlers ? dsp_test::handler_table() : std::span<const Adsp2104::FixedEntry>{};
    uint64_t stretched = 0;
    for (unsigned seed = 1; seed <= 30; ++seed) {
        std::mt19937 rng(seed * 7919 + c.at);
        Rig interpreter(0, table), single(1, table), stretches(2, table);
        Rig* const rigs[3] = {&interpreter, &single, &stretches};
        const std::vector<uint32_t> prog = random_program(rng, c.at, words);
        std::vector<uint16_t> noise(0x4000);
        for (auto& v : noise) v = (uint16_t)rng();
        for (Rig* r : rigs) {
            for (size_t k = 0; k < prog.size(); ++k) r->put(c.at + (unsigned)k, prog[k]);
            r->put(0, jump(c.at));
            r->dm = noise;
        }
        run_side_by_side(rigs, rng, 300, std::string(c.name) + " seed " + std::to_string(seed));
        if (HasFatalFailure()) return;
        EXPECT_EQ(single.dsp.stretches_run(), 0u);
        stretched += stretches.dsp.stretches_run();
    }
    EXPECT_GT(stretched, 1000u);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, StretchAgreement,
    ::testing::Values(StretchCase{"interpreted_internal", false, 0x0040},
                      StretchCase{"handlers_internal", true, 0x0040},
                      StretchCase{"interpreted_external", false, kExternal},
                      StretchCase{"handlers_external", true, kExternal}),
    [](const auto& info) { return std::string(info.param.name); });

// A DO loop whose end closes the stretch, run with every budget from one
// instruction to past the loop's end, for counted and conditional loops.
TEST(StretchLoopTest, LoopEndInsideTheStretchAtEveryBudget) {
    struct Loop {
        uint32_t count, body, term;
    };
    for (const Loop& l : {Loop{1, 1, NOT_CE}, Loop{1, 4, NOT_CE}, Loop{3, 1, NOT_CE}, Loop{5, 4, NOT_CE},
                          Loop{4, 3, GE}, Loop{2, 6, NE}}) {
        for (unsigned budget = 1; budget <= 40; ++budget) {
            Rig a(0, {}), b(2, {});
            std::vector<uint32_t> prog = {ldr(1, 0, 0x200), ldr(1, 8, 3), ldr(1, 4, 1), ld(AY0, 1), ld(AX0, 9),
                                          ldr(3, CNTR, l.count), do_until(6 + l.body, l.term)};
            for (unsigned k = 0; k < l.body; ++k)
                prog.push_back(k == 0 ? alu(X_MINUS_Y, XAX0, YAY0) : dm_dag(k & 1, AR, 0, 0, amf_alu(X_PLUS_Y, XAR, YAY0)));
            prog.push_back(alu_move(amf_alu(X_MINUS_Y, XAR, YAY0), AX0, AR));
            prog.push_back(idle());
            for (Rig* r : {&a, &b}) r->load(prog);
            for (unsigned call = 0; call < 60 && !a.dsp.idle(); ++call) {
                const std::string where = "count " + std::to_string(l.count) + " body " + std::to_string(l.body) +
                                          " term " + std::to_string(l.term) + " budget " + std::to_string(budget) +
                                          " call " + std::to_string(call);
                ASSERT_EQ(a.dsp.execute(budget), b.dsp.execute(budget)) << where;
                expect_same(a, b, where);
                if (HasFatalFailure()) return;
            }
            if (l.term == NOT_CE) {
                EXPECT_TRUE(b.dsp.idle()) << "count " << l.count << " budget " << budget;
            }
            if (budget > 8) {
                EXPECT_GT(b.dsp.stretches_run(), 0u);
            }
        }
    }
}

// A bus access in the middle of a stretch sees the core as a single step
// would, and what it does (an eaten budget, a rewritten word ahead, a
// failure) ends the stretch after that instruction.
TEST(StretchBusTest, AccessesInsideAStretchSeeExactState) {
    struct Case {
        const char* name;
        unsigned device;   // the device address read by the fourth instruction
    };
    for (const Case& c : {Case{"plain", kDevice}, Case{"irq", kDevice + 0x09}, Case{"eat", kDevice + 0x2A},
                          Case{"rewrite", kDevice + 0x04}, Case{"fault", kDevice + 0xFD}}) {
        Rig a(0, {}), b(2, {});
        const std::vector<uint32_t> prog = {ld(AX0, 1),  ld(AX1, 2),  ld(AY0, 3),        dm_read(0, AR, c.device),
                                            ld(MX0, 5),  ld(MX1, 6),  ld(AY1, 7),        ld(MY0, 8),
                                            idle()};
        for (Rig* r : {&a, &b}) r->load(prog);
        Outcome oa = run(a, 8), ob = run(b, 8);
        EXPECT_EQ(oa.ran, ob.ran) << c.name;
        EXPECT_EQ(oa.failure, ob.failure) << c.name;
        expect_same(a, b, c.name);
        ASSERT_EQ(b.log.size(), 1u) << c.name;
        EXPECT_EQ(b.log[0].pc, 4u) << c.name;
        EXPECT_EQ(b.log[0].ppc, 3u) << c.name;
        EXPECT_EQ(b.log[0].cycles, 3u) << c.name;
        EXPECT_EQ(b.log[0].remaining, 5) << c.name;
        Outcome ra = run(a, 8), rb = run(b, 8);
        EXPECT_EQ(ra.ran, rb.ran) << c.name;
        expect_same(a, b, std::string(c.name) + " after");
    }
}

// A word changed by a data write ahead of the running instruction is fetched
// and decoded as it now stands: a handler of the old word does not run, and a
// straight word turned into IDLE stops the core.
TEST(StretchCodeTest, DataWriteOverCodeAheadTakesEffect) {
    constexpr uint32_t kOldLoad = 0x440031;   // AX1 = 0x4003, the high half of the new load
    static const Adsp2104::FixedEntry kTable[] = {{kOldLoad, &Adsp2104::fixed_op<kOldLoad>},
                                                  {ld(AY1, 0x4242), &Adsp2104::fixed_op<ld(AY1, 0x4242)>}};
    struct Case {
        const char* name;
        uint32_t old_word, new_word;
        bool handlers;
    };
    for (const Case& c : {Case{"handler_of_the_old_word", kOldLoad, ld(AY1, 0x4242), true},
                          Case{"straight_word_becomes_idle", flag_out(0), idle(), false}}) {
        ASSERT_EQ(c.old_word >> 16, c.new_word >> 16) << c.name;
        const auto table = c.handlers ? std::span<const Adsp2104::FixedEntry>(kTable) : std::span<const Adsp2104::FixedEntry>{};
        Rig a(0, table), b(2, table);
        const std::vector<uint32_t> prog = {ld(AX0, c.new_word & 0xFFFF), dm_write(0, AX0, kAlias + 8), ld(AX1, 1),
                                            ld(AX1, 2), c.old_word, ld(AX1, 3), idle()};
        for (Rig* r : {&a, &b}) {
            for (size_t k = 0; k < prog.size(); ++k) r->put(kExternal + (unsigned)k, prog[k]);
            r->put(0, jump(kExternal));
        }
        EXPECT_EQ(a.dsp.execute(20), b.dsp.execute(20)) << c.name;
        expect_same(a, b, c.name);
        EXPECT_GT(b.dsp.stretches_run(), 0u) << c.name;
        if (c.handlers) {
            EXPECT_EQ(b.dsp.reg(Adsp2104::AY1), 0x4242);
            EXPECT_EQ(b.dsp.reg(Adsp2104::AX1), 3);
        } else {
            EXPECT_TRUE(b.dsp.idle());
            EXPECT_EQ(b.dsp.pc(), kExternal + 5);
            EXPECT_EQ(b.dsp.reg(Adsp2104::AX1), 2);
        }
        EXPECT_EQ(a.dsp.execute(20), b.dsp.execute(20)) << c.name;
        expect_same(a, b, std::string(c.name) + " again");
    }
}

}  // namespace
}  // namespace qel
