// Controller binding tokens: one token for every SDL2 gamepad button but
// Guide, each naming its own button, and the texts a binding may hold.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "runtime/settings/gamepad_bindings.h"

namespace qel {
namespace {

// SDL2's gamepad buttons: 0 .. 25, Guide is 5.
constexpr int kButtons = 26, kGuide = 5;

TEST(GamepadBindings, EveryButtonButGuideHasOneTokenThatLeadsBackToIt) {
    std::set<std::string> tokens;
    for (int b = 0; b < kButtons; ++b) {
        int found = 0;
        for (const GamepadButtonBinding& g : gamepad_button_bindings)
            if (g.button == b) {
                ++found;
                EXPECT_EQ(gamepad_button_of(g.token), b) << g.token;
                tokens.insert(g.token);
            }
        EXPECT_EQ(found, b == kGuide ? 0 : 1) << b;
    }
    EXPECT_EQ(tokens.size(), gamepad_button_bindings.size()) << "a token names two buttons";
}

TEST(GamepadBindings, TheTextsABindingMayHold) {
    const struct {
        const char* text;
        bool binding;
        int button;
    } cases[] = {
        {"south", true, 0},
        {"start", true, 6},
        {"dpad_right", true, 14},
        {"touchpad", true, 20},
        {"misc6", true, 25},
        {"left_trigger", true, -1},
        {"right_trigger", true, -1},
        {"guide", false, -1},
        {"South", false, -1},
        {"", false, -1},
        {"south ", false, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_gamepad_binding(c.text), c.binding) << c.text;
        EXPECT_EQ(gamepad_button_of(c.text), c.button) << c.text;
    }
}

}  // namespace
}  // namespace qel
