// The effect runtime's switches keep their variables' rules: the presence
// switches are on for any value, the boost holds to 0..100, the living air
// to 0..3 (1 unset or empty, a word reads as 0), and chimney smoke is off only for a value that
// reads as the integer 0.
#include "runtime/renderer/effects/remade_game_effects/effects_switches.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/renderer/effects/remade_game_effects/env_reader.h"

namespace qel::effects {
namespace {

TEST(FxSwitches, EachVariableKeepsItsRule) {
    const FxSwitches none = FxSwitches::read(env_of({}));
    EXPECT_FALSE(none.debug || none.names || none.no_replace || none.chimney_off);
    EXPECT_EQ(none.boost, 1.0f);
    EXPECT_EQ(none.living_air, 1.0f);

    const struct {
        const char* value;
        bool chimney_off;
        float boost, air;
    } rows[] = {
        {"", false, 0, 1},     {"0", true, 0, 0},     {"00", true, 0, 0},    {"0x", true, 0, 0},
        {"1", false, 1, 1},    {"off", false, 0, 0},  {"500", false, 100, 3}, {"-4", false, 0, 0},
        {"2.5", false, 2.5f, 2.5f},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string("'") + r.value + "'");
        const FxSwitches s = FxSwitches::read(env_of({{"QEL_SCENE_FX_DEBUG", r.value},
                                                         {"QEL_SCENE_FX_NAMES", r.value},
                                                         {"QEL_SCENE_FX_NOREPLACE", r.value},
                                                         {"QEL_SCENE_FX_BOOST", r.value},
                                                         {"QEL_SCENE_LIVING_AIR", r.value},
                                                         {"QEL_SCENE_CHIMNEY_SMOKE", r.value}}));
        EXPECT_TRUE(s.debug && s.names && s.no_replace);
        EXPECT_EQ(s.chimney_off, r.chimney_off);
        EXPECT_EQ(s.boost, r.boost);
        EXPECT_EQ(s.living_air, r.air);
    }
}

}  // namespace
}  // namespace qel::effects
