// Controller binding tokens: the SDL2 gamepad buttons a controller binding
// may name, with the label the menu shows for each, and the two triggers.
// The Guide button (5) is the settings menu's own and has no token.
#pragma once

#include <array>
#include <string>

namespace qel {

struct GamepadButtonBinding {
    int button;  // SDL_CONTROLLER_BUTTON_*
    const char* token;
    const char* label;
};
extern const std::array<GamepadButtonBinding, 25> gamepad_button_bindings;

// The button number of a button token; -1 for the triggers and any other
// text (tokens are exact, case included).
int gamepad_button_of(const std::string& token);
// A text a controller binding may hold: a button token, "left_trigger" or
// "right_trigger".
bool is_gamepad_binding(const std::string& token);

}  // namespace qel
