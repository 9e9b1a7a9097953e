// The prop packs' switches keep their words as given (empty too), told
// apart from unset, each in its own field.
#include "runtime/renderer/props/plugs/props_switches.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "tests/support/word_lookup.h"

namespace qel::scene_render {
namespace {

TEST(PropsSwitches, EachVariableKeepsItsRule) {
    const PropsSwitches none = PropsSwitches::read(qel::test::lookup_in({}));
    EXPECT_FALSE(none.log || none.props || none.world_props || none.pickup_pack || none.world_pack);

    const struct {
        const char* variable;
        std::optional<std::string> PropsSwitches::*field;
    } texts[] = {
        {"QEL_SCENE_PROPS_LOG", &PropsSwitches::log},
        {"QEL_SCENE_PROPS", &PropsSwitches::props},
        {"QEL_SCENE_WORLD_PROPS", &PropsSwitches::world_props},
        {"QEL_SCENE_PROPS_PACK", &PropsSwitches::pickup_pack},
        {"QEL_SCENE_WORLD_PROPS_PACK", &PropsSwitches::world_pack},
    };
    for (const auto& t : texts)
        for (const char* value : {"", "0", "/tmp/props.qelprops"}) {
            const std::map<std::string, std::string> words = {{t.variable, value}};
            const PropsSwitches s = PropsSwitches::read(qel::test::lookup_in(words));
            EXPECT_EQ(s.*t.field, std::optional<std::string>(value)) << t.variable;
            for (const auto& other : texts)
                if (other.field != t.field) {
                    EXPECT_FALSE((s.*other.field).has_value()) << t.variable;
                }
        }
}

}  // namespace
}  // namespace qel::scene_render
