// The pickups' effect switches keep their words as given (empty too), told
// apart from unset, each in its own field.
#include "runtime/renderer/effects/remade_game_effects/pickups/plugs/pickup_switches.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "tests/support/word_lookup.h"

namespace qel::scene_render {
namespace {

TEST(PickupSwitches, EachVariableKeepsItsRule) {
    const PickupSwitches none = PickupSwitches::read(qel::test::lookup_in({}));
    EXPECT_FALSE(none.fx || none.log || none.alias || none.only);
    const struct {
        const char* variable;
        std::optional<std::string> PickupSwitches::*field;
    } texts[] = {
        {"QEL_SCENE_PICKUP_FX", &PickupSwitches::fx},
        {"QEL_SCENE_PICKUP_FX_LOG", &PickupSwitches::log},
        {"QEL_SCENE_PICKUP_FX_ALIAS", &PickupSwitches::alias},
        {"QEL_SCENE_PICKUP_FX_ONLY", &PickupSwitches::only},
    };
    for (const auto& t : texts)
        for (const char* value : {"", "0", "key=orb"}) {
            const std::map<std::string, std::string> words = {{t.variable, value}};
            const PickupSwitches s = PickupSwitches::read(qel::test::lookup_in(words));
            EXPECT_EQ(s.*t.field, std::optional<std::string>(value)) << t.variable;
            for (const auto& other : texts)
                if (other.field != t.field) {
                    EXPECT_FALSE((s.*other.field).has_value()) << t.variable;
                }
        }
}

}  // namespace
}  // namespace qel::scene_render
