// How the process takes the signals that end a run from outside its window.
#pragma once

namespace qel {

// A hang-up (the terminal the program was started from closed) ends the run
// as SIGTERM does: the handler passes it on as SIGTERM to the process, so
// whatever takes SIGTERM at that moment (the window's quit, the map wait's
// watch, the saves' completion) takes the hang-up too. A write to a pipe or
// socket whose reader is gone (the X server's socket as the server closes
// it, a standard output piped to a program that ended) fails with EPIPE
// rather than ending the process before it saved. A signal the process was
// started with ignored (nohup) stays ignored. Call once, before any thread.
void take_outside_end_signals() noexcept;

// For a child between fork and exec: the broken-pipe signal back to its
// default action, as a program started from a shell expects it.
void give_child_broken_pipes_back() noexcept;

}  // namespace qel
