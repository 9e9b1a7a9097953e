// The slime spawners' switches keep their variables' rules: the debug view
// wants a non-zero integer, the log any word, and the ages are floats with their
// defaults when unset.
#include "runtime/renderer/slime/plugs/spawner_switches.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tests/support/word_lookup.h"

namespace qel::scene_render {
namespace {

// Words come from the given map through a lookup, so a case sets exactly the variables it names;
// an empty map means every switch is unset.
SpawnerSwitches read_with(const std::map<std::string, std::string>& words) {
    return SpawnerSwitches::read(qel::test::lookup_in(words));
}

TEST(SpawnerSwitches, EachVariableKeepsItsRule) {
    const SpawnerSwitches none = read_with({});
    EXPECT_FALSE(none.debug || none.log);
    EXPECT_EQ(none.clock_offset, 0.0f);
    // An unset age is -1, which stays distinct from an age of 0 given on purpose; the clock offset
    // has no such marker and rests at 0.
    EXPECT_EQ(none.spawn_age, -1.0f);
    EXPECT_EQ(none.damage_age, -1.0f);
    EXPECT_EQ(none.splash_preview, -1.0f);

    // Debug follows the integer part: "0.5" gives 0 and stays off, while "2.5" gives 2 and turns
    // on. Text without a number, even "" or "on", reads as 0.
    const struct {
        const char* value;
        bool debug;
        float number;
    } cases[] = {
        {"", false, 0.0f},  {"0", false, 0.0f},   {"off", false, 0.0f}, {"OFF", false, 0.0f},
        {"1", true, 1.0f},  {"0.5", false, 0.5f}, {"2.5", true, 2.5f},  {"on", false, 0.0f},
    };
    for (const auto& c : cases) {
        const SpawnerSwitches s = read_with({{"QEL_SCENE_SLIME_SPAWNER_DEBUG", c.value},
                                             {"QEL_SCENE_SLIME_SPAWNER_LOG", c.value},
                                             {"QEL_SCENE_SLIME_SPAWNER_T", c.value},
                                             {"QEL_SCENE_SLIME_SPAWNER_SPAWN", c.value},
                                             {"QEL_SCENE_SLIME_SPAWNER_HIT", c.value},
                                             {"QEL_SCENE_SLIME_SPAWNER_SPLASH", c.value}});
        EXPECT_EQ(s.debug, c.debug) << "'" << c.value << "'";
        // Being set is enough for the log, so "", "0" and "off" turn it on too.
        EXPECT_TRUE(s.log) << "'" << c.value << "'";
        // A set but non-numeric word gives 0 here, not the unset default of -1. Exact comparison
        // works because 0.5 and 2.5 have exact float values.
        for (const float age : {s.clock_offset, s.spawn_age, s.damage_age, s.splash_preview})
            EXPECT_EQ(age, c.number) << "'" << c.value << "'";
    }
}

}  // namespace
}  // namespace qel::scene_render
