// The program's own wait for its window's map on X11, in place of SDL's:
// SDL2 shows a window by asking for its map and then waiting for the map's
// notice with no bound and no look at anything else, so that a window
// destroyed meanwhile, its connection killed (where the wait spins on the
// dead connection), a close request or an end signal left the program in
// that wait. Here the map is asked for and the notice waited for while
// each of those ends the wait; SDL, asked to show a window that is mapped
// already, then waits for nothing.
#pragma once

#include <functional>

typedef struct _XDisplay Display;

namespace qel {

enum class MapWaitEnd {
    mapped,       // the window is mapped: SDL may take it as shown
    window_lost,  // the window or its connection went away (noted as the window's loss)
    close_asked,  // a close request for the window came (left for the event pass)
    given_up,     // `give_up` said so (an end signal came)
};

// Asks for the map of `window` on `display` (SDL's connection) and waits for
// it, looking at `give_up` between looks at the connection (every 100 ms at
// the most). Events other than the map's notice stay queued for SDL. Main
// thread, faults owned (own_x_faults).
MapWaitEnd map_window_and_wait(Display* display, unsigned long window, const std::function<bool()>& give_up);

// The words of a wait's end for the window's log line.
const char* map_wait_end_words(MapWaitEnd end);

}  // namespace qel
