// DSP profile: counting from the first cycle on, addresses modulo the
// program size, and opcode changes at an address.
#include <gtest/gtest.h>

#include "runtime/app/routes/dsp_profile.h"
#include "tests/app/routes/route_fixture.h"

namespace qel {
namespace {

using DspProfileTest = testing::RouteTest;

TEST_F(DspProfileTest, CountsFromTheFirstCycleOn) {
    auto profile = std::make_unique<DspProfile>(&machine, 1000);
    machine.ctx.cycles = 999;
    DspProfile::instruction_callback(5, 0xAAAA, profile.get());
    EXPECT_EQ(profile->instructions, 0u);
    EXPECT_EQ(profile->counts[5], 0u);
    machine.ctx.cycles = 1000;
    DspProfile::instruction_callback(5, 0xAAAA, profile.get());
    EXPECT_EQ(profile->instructions, 1u);
    EXPECT_EQ(profile->counts[5], 1u);
    EXPECT_EQ(profile->last_words[5], 0xAAAAu);
}

TEST_F(DspProfileTest, FoldsAddressesAndCountsOpcodeChanges) {
    auto profile = std::make_unique<DspProfile>(&machine, 0);
    struct Step {
        uint32_t address, word;
    };
    // 16384 + 7 is address 7; a first word at an address is no change, even 0.
    const Step steps[] = {{7, 0}, {16384 + 7, 0}, {7, 0x123456}, {16391, 0x123456}, {3, 0x123456},
                          {7, 0}, {0xFFFF, 1},     {16383, 2}};
    for (const Step& s : steps) DspProfile::instruction_callback(s.address, s.word, profile.get());
    EXPECT_EQ(profile->instructions, 8u);
    EXPECT_EQ(profile->counts[7], 5u);
    EXPECT_EQ(profile->last_words[7], 0u);
    EXPECT_EQ(profile->counts[3], 1u);
    EXPECT_EQ(profile->counts[16383], 2u);
    EXPECT_EQ(profile->last_words[16383], 2u);
    EXPECT_EQ(profile->opcode_changes, 3u) << "7: 0 -> 0x123456 -> 0, 16383: 1 -> 2";
}

}  // namespace
}  // namespace qel
