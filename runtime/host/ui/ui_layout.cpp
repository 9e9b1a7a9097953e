// Controller prompt services: the forced prompt style, the last-input record
// and the menu chord.
#include "runtime/host/ui/ui_layout.h"

#include <atomic>
#include <cstdlib>

namespace qel {
namespace {

// process-wide: the prompts' style and the last input kind of the one interface the process draws
std::atomic<int> g_prompt_style{-1};
ui_layout::LastInput g_last_input;

}  // namespace

namespace ui_layout {

LastInput last_input() { return g_last_input; }
void set_last_input(const LastInput& input) { g_last_input = input; }

// The pad's family is worked out as the event arrives and stored, so a later style change shows in
// the record only after the next pad input. Mouse movement and other unlisted events leave the
// record alone.
void note_last_input(const SDL_Event& e) {
    switch (e.type) {
    case SDL_CONTROLLERBUTTONDOWN: set_last_input({true, prompt_family_of_pad(e.cbutton.which)}); return;
    case SDL_CONTROLLERAXISMOTION:
        // Small stick movements below the threshold do not switch the prompts. Widening to int
        // first lets the lowest value, -32768, have an absolute value.
        if (std::abs(int(e.caxis.value)) >= kPadAxisInput) set_last_input({true, prompt_family_of_pad(e.caxis.which)});
        return;
    case SDL_KEYDOWN:
        // Repeats are skipped, so a key kept down does not take the prompts back from a pad in
        // use.
        if (e.key.repeat == 0) set_last_input({false, 0});
        return;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEWHEEL: set_last_input({false, 0}); return;
    default: return;
    }
}

}  // namespace ui_layout

// The match is exact; any other text gives -1, which leaves the choice to the connected pad.
void set_prompt_style(const std::string& glyph_style) {
    int style = -1;
    if (glyph_style == "xbox") style = 0;
    if (glyph_style == "playstation") style = 1;
    if (glyph_style == "nintendo") style = 2;
    g_prompt_style.exchange(style);
}

int prompt_style_override() { return g_prompt_style.load(); }

// The results use the numbering of menu_theme::Pad, with 0, the Xbox look, for every type not
// listed.
int prompt_family_of_pad_type(int type) {
    switch (type) {
    case SDL_CONTROLLER_TYPE_PS3:
    case SDL_CONTROLLER_TYPE_PS4:
    case SDL_CONTROLLER_TYPE_PS5: return 1;
    case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_PRO:
    case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_JOYCON_LEFT:
    case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_JOYCON_RIGHT:
    case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_JOYCON_PAIR: return 2;
    default: return 0;
    }
}

int prompt_family_of_pad(SDL_JoystickID instance_id) {
    const int forced = prompt_style_override();
    // A forced style is answered before SDL is asked, so it holds even for an id with no open
    // controller.
    if (forced == 1 || forced == 2) return forced;
    if (forced >= 0) return 0;
    SDL_GameController* pad = SDL_GameControllerFromInstanceID(instance_id);
    return pad != nullptr ? prompt_family_of_pad_type(SDL_GameControllerGetType(pad)) : 0;
}

// The chord fires on the second stick press, in either order: at the first press the other stick
// is still up, so the result is false.
bool is_menu_chord(const SDL_Event& e) {
    if (e.type != SDL_CONTROLLERBUTTONDOWN) return false;
    const int button = e.cbutton.button;
    if (button != SDL_CONTROLLER_BUTTON_LEFTSTICK && button != SDL_CONTROLLER_BUTTON_RIGHTSTICK) return false;
    const auto other = button == SDL_CONTROLLER_BUTTON_LEFTSTICK ? SDL_CONTROLLER_BUTTON_RIGHTSTICK
                                                                 : SDL_CONTROLLER_BUTTON_LEFTSTICK;
    SDL_GameController* pad = SDL_GameControllerFromInstanceID(e.cbutton.which);
    return pad != nullptr && SDL_GameControllerGetButton(pad, other) == 1;
}

}  // namespace qel
