/*
 * Translates SDL events into calls on the Model and reports whether each event was used up.
 * process() is the entry: it passes an event through the gates for no screen, black or loading,
 * idle wake-up and title join, and only then to the handler for its device. The handlers read the
 * screen, the confirmation and the launch state from the model afresh on each event; the only
 * state kept here is the stick latches. Moves by stick or D-pad also name the navigating pad,
 * which join() later consults.
 */
#include "front_end_events.h"

#include <cstdlib>

namespace qel::front_end {
namespace {

bool keyboard_event(Uint32 t) {
    return t == SDL_KEYDOWN || t == SDL_KEYUP || t == SDL_TEXTEDITING || t == SDL_TEXTINPUT;
}
bool mouse_event(Uint32 t) {
    return t == SDL_MOUSEMOTION || t == SDL_MOUSEBUTTONDOWN || t == SDL_MOUSEBUTTONUP || t == SDL_MOUSEWHEEL;
}
bool pad_event(Uint32 t) {
    return t == SDL_CONTROLLERAXISMOTION || t == SDL_CONTROLLERBUTTONDOWN || t == SDL_CONTROLLERBUTTONUP;
}

// Releases do not count, nor does a motion event without displacement. The stick limit of 8000
// sits just above the 7999 at which stick() re-arms, so a stick that counts as resting there does
// not count as activity here. The value is widened to int first, so abs(-32768) fits.
bool is_activity(const SDL_Event& e) {
    switch (e.type) {
        case SDL_KEYDOWN:
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEWHEEL:
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_FINGERDOWN: return true;
        case SDL_MOUSEMOTION: return e.motion.xrel != 0 || e.motion.yrel != 0;
        case SDL_CONTROLLERAXISMOTION: return std::abs(int(e.caxis.value)) >= 8000;
        default: return false;
    }
}

// SDL2 numbers its first joystick 0, which the front end keeps for "no pad"
// (the keyboard or the mouse): pads are known by their instance id + 1, as
// the player seats list them.
unsigned pad_of(SDL_JoystickID which) { return static_cast<unsigned>(which) + 1; }

}  // namespace

bool title_join_input(const Model& model, const SDL_Event& e) {
    if (e.type == SDL_CONTROLLERBUTTONDOWN || e.type == SDL_CONTROLLERBUTTONUP)
        return e.cbutton.button == SDL_CONTROLLER_BUTTON_START;
    if (e.type != SDL_KEYDOWN && e.type != SDL_KEYUP) return false;
    // Scancode 0 marks an unbound seat and equals SDL_SCANCODE_UNKNOWN; without the zero test an
    // unrecognised key would count as a join.
    for (const std::uint32_t key : model.join_keys())
        if (key != 0 && key == std::uint32_t(e.key.keysym.scancode)) return true;
    return false;
}

void EventInput::choose_selected(unsigned pad, bool from_pad) {
    if (m_.confirming()) {
        // While confirming, Model::choose ignores the action and goes by the highlighted button,
        // so none is enough here.
        m_.choose(Action::none, pad, from_pad);
        return;
    }
    const auto list = m_.items();
    const int i = m_.selected();
    // The list is rebuilt at each call and can be shorter than when the selection was made; an
    // index past its end then chooses nothing.
    if (i >= 0 && i < int(list.size())) m_.choose(list[std::size_t(i)].action, pad, from_pad);
}

bool EventInput::join(const SDL_Event& e) {
    if (m_.screen() != Screen::title || m_.confirming() || !m_.join_enabled()) return false;
    // Auto-repeats fall through to the final false, so a held key joins once and its repeats reach
    // keys().
    if (e.type == SDL_KEYDOWN && e.key.repeat == 0) {
        const auto& keys = m_.join_keys();
        for (int seat = 0; seat < 4; ++seat) {
            const std::uint32_t key = keys[std::size_t(seat)];
            if (key == 0 || key != std::uint32_t(e.key.keysym.scancode)) continue;
            // The first player's key chooses on the menu until a launch runs.
            if (seat == 0 && !m_.starting()) return false;
            m_.join_keyboard(seat);
            return true;
        }
        return false;
    }
    if (e.type == SDL_CONTROLLERBUTTONDOWN && (e.cbutton.button == SDL_CONTROLLER_BUTTON_A ||
                                               e.cbutton.button == SDL_CONTROLLER_BUTTON_START)) {
        const unsigned pad = pad_of(e.cbutton.which);
        // show_title resets the navigating pad to 0, which no real pad has. With instance id 0 the
        // pad is 1: its first A joins, but after a D-pad move it is the navigating pad, and A
        // chooses the selected item instead. Once a launch runs it may join like the others.
        if (pad == m_.nav_pad() && !m_.starting()) return false;  // the navigating pad chooses
        return m_.join_pad(pad);
    }
    return false;
}

bool EventInput::keys(const SDL_Event& e) {
    if (e.type != SDL_KEYDOWN) return true;  // key up and text: consumed, ignored
    if (m_.starting()) return true;
    // The title and the confirmation take left and right as well as up and down; the pause list
    // moves only vertically.
    const bool sideways = m_.screen() == Screen::title || m_.confirming();
    const bool repeat = e.key.repeat != 0;
    switch (e.key.keysym.scancode) {
        case SDL_SCANCODE_UP:
        case SDL_SCANCODE_W: m_.move(-1); break;
        case SDL_SCANCODE_DOWN:
        case SDL_SCANCODE_S: m_.move(1); break;
        case SDL_SCANCODE_LEFT:
        case SDL_SCANCODE_A:
            if (sideways) m_.move(-1);
            break;
        case SDL_SCANCODE_RIGHT:
        case SDL_SCANCODE_D:
            if (sideways) m_.move(1);
            break;
        case SDL_SCANCODE_RETURN:
        case SDL_SCANCODE_SPACE:
        case SDL_SCANCODE_KP_ENTER:
            // Repeats may move the selection but not choose: a held Enter on "Exit to Menu" would
            // otherwise open the confirmation and answer it at once.
            if (!repeat) choose_selected(0, false);
            break;
        case SDL_SCANCODE_ESCAPE:
        case SDL_SCANCODE_BACKSPACE:
            if (!repeat) m_.back();
            break;
        default: break;
    }
    return true;
}

bool EventInput::mouse(const SDL_Event& e) {
    if (m_.starting()) return true;
    const bool confirming = m_.confirming();
    const auto& rects = confirming ? m_.button_rects : m_.item_rects;
    if (e.type == SDL_MOUSEMOTION) {
        const float x = float(e.motion.x), y = float(e.motion.y);
        for (std::size_t i = 0; i < rects.size(); ++i) {
            if (!rects[i].contains(x, y)) continue;
            if (confirming)
                m_.point_at_button(unsigned(i));
            else
                m_.point_at(int(i));
        }
        return true;
    }
    if (e.type == SDL_MOUSEBUTTONDOWN && e.button.button == SDL_BUTTON_LEFT) {
        const float x = float(e.button.x), y = float(e.button.y);
        for (std::size_t i = 0; i < rects.size(); ++i) {
            if (!rects[i].contains(x, y)) continue;
            if (confirming) {
                // Point before choosing, because choose() reads the highlighted button: 0 leaves
                // for the menu, 1 keeps playing.
                m_.point_at_button(unsigned(i));
                m_.choose(Action::none);
            } else {
                const auto list = m_.items();
                // The rectangles and the list are separate and may differ in length, so a click on
                // a rectangle without an item does nothing.
                if (i < list.size()) {
                    m_.point_at(int(i));
                    m_.choose(list[i].action);
                }
            }
            break;
        }
        return true;
    }
    if (e.type == SDL_MOUSEBUTTONDOWN && e.button.button == SDL_BUTTON_RIGHT) m_.back();
    return true;
}

bool EventInput::stick(const SDL_Event& e) {
    if (m_.starting()) return true;
    const int axis = e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX ? 0 : e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTY ? 1 : -1;
    if (axis < 0) return true;
    const int v = e.caxis.value;
    const int magnitude = std::abs(v);
    // Two thresholds give one move per push. A push to 20000 moves, easing to 12000 and back to
    // 20000 does nothing, and only a return to 7999 or less lets the next push past 16000 move
    // again.
    if (magnitude <= 7999) {
        stick_latched_[axis] = false;
        return true;
    }
    if (magnitude < 16000 || stick_latched_[axis]) return true;
    // Latched before the screen test, so a sideways push ignored on the pause list does not turn
    // into a move if a confirmation opens while it is held.
    stick_latched_[axis] = true;
    if (axis == 0 && !(m_.screen() == Screen::title || m_.confirming())) return true;
    m_.move(v > 0 ? 1 : -1);
    m_.set_nav_pad(pad_of(e.caxis.which));
    return true;
}

bool EventInput::buttons(const SDL_Event& e) {
    if (e.type != SDL_CONTROLLERBUTTONDOWN) return true;
    if (m_.starting()) return true;
    const unsigned pad = pad_of(e.cbutton.which);
    const bool sideways = m_.screen() == Screen::title || m_.confirming();
    switch (e.cbutton.button) {
        case SDL_CONTROLLER_BUTTON_A: choose_selected(pad, true); break;
        case SDL_CONTROLLER_BUTTON_B: m_.back(); break;
        case SDL_CONTROLLER_BUTTON_START:
            // Start closes the pause screen, but with the confirmation open it answers that
            // instead.
            if (m_.screen() == Screen::pause && !m_.confirming())
                m_.resume();
            else
                choose_selected(pad, true);
            break;
        case SDL_CONTROLLER_BUTTON_DPAD_UP:
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
            m_.move(e.cbutton.button == SDL_CONTROLLER_BUTTON_DPAD_UP ? -1 : 1);
            m_.set_nav_pad(pad);
            break;
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
            if (sideways) {
                m_.move(e.cbutton.button == SDL_CONTROLLER_BUTTON_DPAD_LEFT ? -1 : 1);
                m_.set_nav_pad(pad);
            }
            break;
        default: break;
    }
    return true;
}

bool EventInput::process(const SDL_Event& e) {
    if (m_.screen() == Screen::none) return false;
    const Uint32 t = e.type;
    // While the screen is black or only says the game is loading, keys,
    // the mouse and pads do nothing there: no menu is shown to act on.
    if (m_.exit_black() || m_.waiting_for_game()) return keyboard_event(t) || mouse_event(t) || pad_event(t);
    // activity() also restarts the idle timer, so it runs for each active event, even when the
    // menu is visible. It comes before join(), so Start on a hidden title only brings the menu
    // back.
    if (is_activity(e) && m_.activity()) return true;  // only wakes the idle title
    // Joins go before navigation: if W is the second player's join key, it seats that player on
    // the title and does not move the selection.
    if (join(e)) return true;
    if (keyboard_event(t)) return keys(e);
    if (mouse_event(t)) return mouse(e);
    if (t == SDL_CONTROLLERAXISMOTION) return stick(e);
    if (t == SDL_CONTROLLERBUTTONDOWN || t == SDL_CONTROLLERBUTTONUP) return buttons(e);
    return false;
}

}  // namespace qel::front_end
