// The interface gallery's setup and player screens: a name "setup_<state>"
// draws the import screen in that made-up state ("welcome", "files",
// "files_empty", "installing", "error", "ready"; "setup_reimport" the files
// step of a re-import), and "players" the Players screen with two made-up
// controllers joined, so pictures of them can be taken without importing or
// plugging in anything. Each screen is made on its first name and kept for
// the process; a later name draws that same screen. Main thread, inside an
// interface frame.
#pragma once

#include <string>

namespace qel {

// Draws one frame of the named screen and returns true, or returns false
// (drawing nothing) for a name that is not one of the setup screens'.
bool setup_gallery(const std::string& name, float scale);

// Forgets the gallery's screens, so the next name makes new ones (tests).
void reset_setup_gallery();

class PlayersScreen;
// The gallery's Players screen, null before the first "players" (tests).
const PlayersScreen* gallery_players_screen();

}  // namespace qel
