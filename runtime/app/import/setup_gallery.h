// The interface gallery's setup screens: a name "setup_<state>" draws the
// import screen in that made-up state ("welcome", "files", "files_empty",
// "installing", "error", "ready"; "setup_reimport" the files step of a
// re-import), so pictures of it can be taken without importing anything.
// The screen is made on the first such name and kept for the process; a
// later name draws that same screen. Main thread, inside an interface frame.
#pragma once

#include <string>

namespace qel {

// Draws one frame of the named screen and returns true, or returns false
// (drawing nothing) for a name that is not one of the setup screens'.
bool setup_gallery(const std::string& name, float scale);

// Forgets the gallery's screen, so the next name makes a new one (tests).
void reset_setup_gallery();

}  // namespace qel
