// The prop packs' switches keep their words as given (empty too), told
// apart from unset, each in its own field.
#include "runtime/renderer/props/plugs/props_switches.h"

#include <gtest/gtest.h>

#include "tests/support/text_switches.h"

namespace qel::scene_render {
namespace {

TEST(PropsSwitches, EachVariableKeepsItsRule) {
    const qel::test::TextSwitch<PropsSwitches> texts[] = {
        {"QEL_SCENE_PROPS_LOG", &PropsSwitches::log},
        {"QEL_SCENE_PROPS_PACK", &PropsSwitches::pickup_pack},
        {"QEL_SCENE_WORLD_PROPS_PACK", &PropsSwitches::world_pack},
    };
    qel::test::expect_each_text_alone<PropsSwitches>(texts, &PropsSwitches::read, {"", "0", "/tmp/props.qelprops"});
}

}  // namespace
}  // namespace qel::scene_render
