// Controller binding tokens and their buttons.
#include "runtime/settings/gamepad_bindings.h"

namespace qel {

// Translates the controller tokens stored in settings into button numbers by searching one
// constant table. The numbers skip 5, so a row's position is not its button: index 5 holds button
// 6. That is why lookups compare tokens instead of indexing.
const std::array<GamepadButtonBinding, 25> gamepad_button_bindings{{
    {0, "south", "South (A / Cross)"},
    {1, "east", "East (B / Circle)"},
    {2, "west", "West (X / Square)"},
    {3, "north", "North (Y / Triangle)"},
    {4, "back", "Back / Select"},
    {6, "start", "Start / Menu"},
    {7, "left_stick", "Left stick click"},
    {8, "right_stick", "Right stick click"},
    {9, "left_shoulder", "Left shoulder"},
    {10, "right_shoulder", "Right shoulder"},
    {11, "dpad_up", "D-pad up"},
    {12, "dpad_down", "D-pad down"},
    {13, "dpad_left", "D-pad left"},
    {14, "dpad_right", "D-pad right"},
    {15, "misc1", "Extra button 1"},
    {16, "right_paddle1", "Right paddle 1"},
    {17, "left_paddle1", "Left paddle 1"},
    {18, "right_paddle2", "Right paddle 2"},
    {19, "left_paddle2", "Left paddle 2"},
    {20, "touchpad", "Touchpad click"},
    {21, "misc2", "Extra button 2"},
    {22, "misc3", "Extra button 3"},
    {23, "misc4", "Extra button 4"},
    {24, "misc5", "Extra button 5"},
    {25, "misc6", "Extra button 6"},
}};

// Gives 11 for "dpad_up", but -1 for "Dpad_Up" and for empty text.
int gamepad_button_of(const std::string& token) {
    for (const GamepadButtonBinding& b : gamepad_button_bindings)
        if (token == b.token) return b.button;
    return -1;
}

// The triggers are tested by name because they have no button number. The comparison must include
// 0, which is "south".
bool is_gamepad_binding(const std::string& token) {
    return token == "left_trigger" || token == "right_trigger" || gamepad_button_of(token) >= 0;
}

}  // namespace qel
