// The held scene picture: the flags by which the game's hold under a menu
// (or an option-preview child's capture) reaches the presenter and the scene
// source, which draw on threads of their own.
#pragma once

namespace qel::gpu {

// The hold an option-preview child's capture asks of its host: while set,
// the host holds the game (as the menu does), so the picture stands still
// while each shot's settings are applied to it.
void set_scene_preview_hold(bool on);
bool scene_preview_hold();
// The game rests under the pause menu or the PC menu: while set, the scene
// source shows the last picture it drew instead of drawing the same frame
// again, but for the refreshes a change of the picture's settings is owed.
void set_scene_picture_held(bool on);
// Set, and no redraw owed.
bool scene_picture_held();
// Settings that change the picture were applied or previewed: the scene is
// drawn anew for the next kHeldPictureRedraws refreshes it draws (its
// temporal passes settle on the new picture), then held again.
inline constexpr int kHeldPictureRedraws = 60;
void redraw_held_scene_picture();
// The scene source drew a refresh anew: one owed redraw less.
void held_scene_picture_redrawn();

}  // namespace qel::gpu
