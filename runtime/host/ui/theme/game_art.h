// The menu theme's game art and fonts. A handful of pictures (the game logo,
// parchment scrolls, pewter frame pieces) and the game's title lettering are
// read once from the user's disk image, through the disk's file-system
// reader, and placed with the achievement emblems into the ImGui font atlas
// (in memory only; nothing is written). When the disk image is absent,
// unreadable or switched off (QEL_MENU_ART=0) the drawing falls back to
// drawn shapes and the status text says why. ImGui thread only.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qel::menu_theme {

enum class Art : int { Logo = 0, Scroll = 1, RedScroll = 2, PewterMid = 3, PewterTop = 4, Emblems = 7 };
inline constexpr int kArtCount = 8;

// A picture in the atlas: its texture coordinates one texel inside its
// padded rectangle, and its size in source pixels.
struct Image {
    ImTextureID texture = nullptr;
    ImVec2 uv0{0, 0}, uv1{0, 0};
    ImVec2 size{0, 0};
    bool valid = false;
};

// Reads the disk's art on the first call that finds an ImGui context (later
// calls with another path change nothing), then keeps the pictures and the
// theme's fonts in the current atlas (rebuilt between frames whenever the
// atlas or its font generation changes). Called by every themed screen each
// frame.
void ensure_loaded(const std::string& disk_path);
bool game_art_loaded();
std::string art_status();
Image image(Art art);
// The title font while the theme's fonts are in the current atlas, else the
// kit's label face; never null.
ImFont* title_font();
// The gothic font under the same rule, else the title font, else the label face.
ImFont* gothic_font();
// Whether gothic_font() is the gothic face itself (not a stand-in that other
// text shares), for drawing that thickens only the gothic strokes.
bool gothic_face_loaded();
// The HD HUD font's rectangle (full rectangle, its size in texels); valid
// only while the HUD texture pack's replacement of the game's HUD font is in
// the current atlas.
Image hud_font_atlas();
// The logo magnified 8 times (a one-texel border round it), and whether it
// holds the HUD texture pack's 8× replacement instead.
Image logo_8x(bool* smooth = nullptr);

// The achievement emblems: a 7 × 7 grid of square cells (cells 0-39 the
// emblems, 40-43 the unlocked tier medals, 44-47 the locked ones). The
// first ensure_loaded puts the program's own there (emblem_art.h); this
// installs another in their place (before it).
void install_emblems(std::uint32_t width, std::uint32_t height, std::vector<std::uint32_t> rgba);
// The installed emblem picture's texels (empty when none), for drawing
// without the atlas.
const std::vector<std::uint32_t>& emblem_texels(std::uint32_t* width, std::uint32_t* height);

// The title lettering's glyph table: whether a character is present.
bool lettering_has(int code);

// Forgets the art, the atlas record and the once-per-process flags (tests).
void reset_game_art();

}  // namespace qel::menu_theme
