// The front end's SDL input: keys, the mouse, the left stick and pad buttons
// turned into the model's navigation, choices and title joins, with the
// stick's latches kept between events. Idle-hidden titles only wake; a
// launch hold or the exit fade swallows the input it ignores. Pads are
// known by their SDL instance id + 1 (0 is the keyboard or the mouse), the
// ids the player seats list them under. Main thread.
#pragma once

#include <SDL.h>

#include "front_end_model.h"

namespace qel::front_end {

// An event that joins a player on the title: a seat's join key (pressed,
// repeated or released) or a controller's Start, pressed or released.
// Whatever draws over the title hands these on to the title untouched.
bool title_join_input(const Model& model, const SDL_Event& e);

class EventInput {
public:
    explicit EventInput(Model& model) : m_(model) {}
    // True when the event was consumed.
    bool process(const SDL_Event& e);

private:
    bool keys(const SDL_Event& e);
    bool mouse(const SDL_Event& e);
    bool stick(const SDL_Event& e);
    bool buttons(const SDL_Event& e);
    // A title join by a join key or a pad (consumed).
    bool join(const SDL_Event& e);
    void choose_selected(unsigned pad, bool from_pad);

    Model& m_;
    bool stick_latched_[2] = {false, false};
};

}  // namespace qel::front_end
