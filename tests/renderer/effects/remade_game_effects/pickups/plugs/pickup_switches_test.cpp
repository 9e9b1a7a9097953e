// The pickups' effect switches keep their words as given (empty too), told
// apart from unset, each in its own field.
#include "runtime/renderer/effects/remade_game_effects/pickups/plugs/pickup_switches.h"

#include <gtest/gtest.h>

#include "tests/support/text_switches.h"

namespace qel::scene_render {
namespace {

TEST(PickupSwitches, EachVariableKeepsItsRule) {
    const qel::test::TextSwitch<PickupSwitches> texts[] = {
        {"QEL_SCENE_PICKUP_FX", &PickupSwitches::fx},
        {"QEL_SCENE_PICKUP_FX_LOG", &PickupSwitches::log},
        {"QEL_SCENE_PICKUP_FX_ALIAS", &PickupSwitches::alias},
        {"QEL_SCENE_PICKUP_FX_ONLY", &PickupSwitches::only},
    };
    qel::test::expect_each_text_alone<PickupSwitches>(texts, &PickupSwitches::read, {"", "0", "key=orb"});
}

}  // namespace
}  // namespace qel::scene_render
