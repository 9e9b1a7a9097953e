// Controller prompt services of the interface: the prompt style forced by the
// settings (or none, when prompts follow the controller), the last-input
// record that tells the screens whether to show controller or keyboard
// prompts and which controller family, and the L3+R3 menu chord test.
#pragma once

#include <SDL.h>

#include <string>

namespace qel {

namespace ui_layout {

// Where the last input came from. Family: 0 Xbox, 1 PlayStation, 2 Nintendo.
struct LastInput {
    bool pad = false;
    int family = 0;
};

// The process-wide record; the event pump writes it, the screens read it to
// choose their prompts. Main thread.
LastInput last_input();
void set_last_input(const LastInput& input);

// Gamepad axis motions of at least this size count as controller input.
inline constexpr int kPadAxisInput = 16001;

// Writes the record for one event: a gamepad button press or an axis
// motion of at least kPadAxisInput either way records the controller's
// family; a key press that is not a repeat, a mouse button press or a
// wheel records keyboard and mouse; every other event leaves it.
void note_last_input(const SDL_Event& event);

}  // namespace ui_layout

// The settings' glyph style: "xbox" 0, "playstation" 1, "nintendo" 2; any
// other text (such as "auto") removes the override. Any thread.
void set_prompt_style(const std::string& glyph_style);
// The forced prompt family, -1 when prompts follow the controller.
int prompt_style_override();

// The prompt family of an SDL controller type: PlayStation 3, 4 and 5 pads
// 1, Switch Pro and Joy-Con pads 2, every other type 0.
int prompt_family_of_pad_type(int sdl_controller_type);
// The prompt family of a connected controller by its SDL instance id: the
// override when it forces PlayStation or Nintendo, Xbox when it forces
// anything else, else the controller's own type (0 when it is unknown).
int prompt_family_of_pad(SDL_JoystickID instance_id);

// A stick-button press while the other stick button of the same controller
// is held (L3 + R3 asks for the PC menu). False for every other event and
// for a controller SDL does not have open.
bool is_menu_chord(const SDL_Event& event);

}  // namespace qel
