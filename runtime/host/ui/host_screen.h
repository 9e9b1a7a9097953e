// Host screen: a full-window interactive page over the game (the import
// screen, the players screen, ...). While one is shown it receives every
// event first and is drawn every interface frame; it is retired after the
// first frame in which it reports done().
#pragma once

#include <SDL.h>

namespace qel {

class HostScreen {
public:
    virtual ~HostScreen() = default;
    // True when the screen consumed the event (it then reaches nothing else).
    virtual bool process_event(const SDL_Event& event) = 0;
    // Draws one frame's content of the page (an ImGui frame is open).
    virtual void draw(float ui_scale) = 0;
    virtual bool done() const = 0;
    // The window height, from the top, that the page's heading takes in its
    // last frame; notices shown over the page start below it (0: none).
    virtual float heading_bottom() const { return 0; }
};

}  // namespace qel
