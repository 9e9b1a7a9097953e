// The one owner of the faults of the program's X connections: the window
// made on SDL's connection going away (another client destroyed it, or
// killed the connection it belongs to) and that connection itself failing
// (the server closed it, or the display is gone). Xlib's own handlers end
// the process from whichever thread made the failing request while the
// others still run; here a fault is only noted, and the window layer's next
// event pass takes it as a close, so the run saves and ends in order.
//
// A protocol error about the program's window is ignored and makes the
// window suspected gone, which the event pass then asks the server (a window
// SDL made anew leaves errors about the one it replaced); once the window is
// known gone every error is ignored; an unrelated one is reported on
// standard error and the program goes on. An I/O error notes the
// connection lost: whether the display still takes a new connection tells a
// killed connection from a display that is gone. The handlers make no
// request on the failed connection and return; Xlib then leaves every later
// call on it without effect, save a wait for an event, which would spin on
// the dead connection: the I/O error puts the window's map notice in the
// connection's queue, which ends SDL's wait for the map (a show of the
// window) under way or about to begin.
#pragma once

#include <string>

typedef struct _XDisplay Display;

namespace qel {

enum class WindowLoss {
    none,
    destroyed,          // another client destroyed the window
    connection_closed,  // the window's connection was closed (killed by another client)
    display_gone,       // the display itself went away
};

// Takes the faults of `display` (SDL's connection) for the program's
// window `window` (an X window id): installs the process's protocol and I/O
// error handlers and the connection's I/O exit handler. Main thread; again
// for a new window names that one instead.
void own_x_faults(Display* display, unsigned long window);

// The window's loss once one was seen (any thread).
WindowLoss window_loss();
// Notes the window destroyed (its DestroyNotify came in the event stream,
// or the server no longer knows it) when it is the one named last.
void note_window_destroyed(unsigned long window);
// Whether a request on the window failed since the last call.
bool take_suspected_loss();
// The window named last (0: none).
unsigned long faults_window();
// The words of the STOP report for a run the loss ended; empty for none.
const char* window_loss_words(WindowLoss loss);

// Test seam: forgets the loss seen (the handlers stay).
void forget_window_loss();

}  // namespace qel
