// HD HUD art rules that need to know the game: with the HD HUD pack the 2D
// layer draws prepared art in place of the game's title banners, boss names,
// objective messages and journey pictures, swaps textures for portraits,
// panels, shop icons and font pages, and keeps a kill counter per player.
// These rules read the game state, guest RAM and the captured lettering; the
// 2D layer draws what they answer. Art that the pack lacks is never drawn.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "runtime/renderer/rules/hud/shop_glyphs.h"
#include "runtime/scene/guest_ram.h"
#include "runtime/scene/scene_frame.h"

namespace qel::scene_render::rules {

namespace hud_slot {
constexpr int title_frame = 12, sub_picture = 13, objective = 17, boss = 24, font_page = 35, player_icon = 37,
              hud_font = 43, shop_icon = 44, portrait = 65;
}

struct HudGates {
    bool exact565 = false;
    bool arcade_grid = false;
    bool hud_enabled = false;    // the HD HUD switch
    bool marker_listed = false;  // the HUD pack lists "09d7aa2f998b5f85"
    bool any() const { return !exact565 && !arcade_grid; }
    bool banners() const { return any() && hud_enabled && marker_listed; }
};

// The text of a text id: from the frame's text records (the last one wins)
// or, without any, from the guest's text slot.
struct HudText {
    std::string text;
    std::uint32_t kind = 0;
    bool complete = false;
    bool found = false;
};
HudText hud_text(const scene::GuestRam& ram, const scene::SceneFrame& frame, std::uint32_t id);

// The boss names by level code.
struct BossEntry {
    std::uint32_t level;
    const char* name;
    int slot;
};
const BossEntry* boss_for_level(std::uint32_t level_code);
extern const char* const kObjectiveMessages[7];

// The per-frame context of the HUD rules.
struct HudContext {
    std::uint32_t state = 0;
    int bar_blit = -1;
    float bar_height = 0;  // target height H
    float bar_top = 0;
    float bar_shift = 0;
    std::uint32_t bar_colour = 0;
    bool bar_active = false;
    std::uint32_t banner_node = 0;
    std::uint32_t banner2_node = 0;
    int journey_art = -1;
    int title_art = -1;
    int sub_art = -1;
    std::uint32_t preview_nodes[2] = {0, 0};
    int boss_art = -1;
    int boss_text = -1;
    float boss_fade = 0;
    int objective_art = -1;
    int objective_text = -1;
    bool banner_mode = false;
    float band = 80;
    bool band_flag = false;
    bool shop_font = false;
    std::vector<ShopGlyph> shop;
    std::array<float, 300> extent_min;
    std::array<float, 300> extent_max;
};

// Whether the HD HUD pack has art slot n.
using HudArtPresent = std::function<bool(int slot)>;

class HudArtRules {
public:
    // The preparation before the blits are drawn.
    HudContext prepare(const scene::GuestRam& ram, const scene::SceneFrame& frame, const HudGates& gates,
                       const HudArtPresent& art);

    // Draws prepared art: (slot, left, right, top, height) -> drawn.
    using ArtQuad = std::function<bool(int slot, float left, float right, float top, float height)>;
    // The in-place art of one blit, drawn through `quad`; true when the blit
    // itself is hidden. Call for every blit in order, once per frame.
    bool in_place(const HudContext& ctx, const scene::SceneFrame& frame, std::size_t blit, const HudText& text,
                  const ArtQuad& quad);

    std::int32_t stage_seen() const { return stage_seen_; }

private:
    void journey(const scene::GuestRam& ram, HudContext& ctx, const HudArtPresent& art);
    void objective(const scene::GuestRam& ram, const scene::SceneFrame& frame, HudContext& ctx,
                   const HudArtPresent& art, std::int32_t phase);

    std::int32_t stage_seen_ = -1, stage_held_ = -1, stage_seen_phase_ = -1;
    // Per-frame draw flags of the in-place rules.
    bool objective_drawn_ = false, banner_drew_ = false, boss_drawn_ = false, message_drawn_ = false,
         journey_drawn_ = false, band_drawn_ = false, sub_drawn_ = false, red_drawn_ = false;
};

// A texture replacement of the 2D layer.
struct HudReplacement {
    enum Kind : std::uint8_t { none, art_slot, panel_picture } kind = none;
    int slot = -1;       // art slot, or the player for a panel picture
    bool portrait = false;  // texel size (128, 16) in the geometry
};
struct BlitTexture {
    std::uint32_t width = 0, height = 0;
    std::uint64_t hud_key = 0;
};
HudReplacement hud_replacement(const scene::GuestRam& ram, const HudContext& ctx, const scene::SceneFrame& frame,
                               std::size_t blit, const BlitTexture& texture);
// The HD pack entry of player p's 128 x 64 panel picture and its cache number.
extern const char* const kPanelPictureKeys[4];
inline std::uint32_t panel_picture_number(int p) { return 0xFFFD0000u | std::uint32_t(p); }

struct KillCounter {
    std::uint8_t seen = 0;
    std::uint32_t base = 0;
    std::uint32_t kills = 0;
};
// Updates the four counters in a frame in which the 2D layer draws blits.
void update_kill_counters(const scene::GuestRam& ram, std::uint32_t state, std::array<KillCounter, 4>& counters);

// One art-text request of the kill lettering.
struct ArtText {
    std::string text;
    float x = 0, top = 0, size = 0;
    std::uint32_t colour = 0;
    std::uint8_t alpha = 0;
    bool after_previous = false;  // x = 2.5 after the end of the previous request
};
// The kill lettering under the panel at panel x `panel_x`.
std::vector<ArtText> kill_lettering(std::uint32_t kills, float panel_x);

}  // namespace qel::scene_render::rules

namespace qel::scene_render::rules {

// Where the layout rules put a blit of the player panels, in game units
// before the layer's scales: a new x range or an x shift, a new y range
// (bottom, top) or a y shift, or hidden (zero width).
struct HudPlacement {
    bool applies = false;
    bool hidden = false;
    bool new_x = false;
    float left = 0, right = 0;
    float dx = 0;
    bool new_y = false;
    float bottom = 0, top = 0;
    float dy = 0;
    int kill_panel = -1;  // the player whose kill panel this blit shows
};

// The panel layout of one blit in states 0x400A and 0x400F, and the preview
// pictures in any state.
HudPlacement hud_layout(const scene::GuestRam& ram, const HudContext& ctx, const scene::SceneFrame& frame,
                        std::size_t blit, const BlitTexture& texture);

}  // namespace qel::scene_render::rules

namespace qel::scene_render::rules {

// Whether a blit is drawn as a split bar (the bar of the frame, or a banner
// of play or of state 0x4013, with a 64 x 32 texture).
bool is_split_bar(const HudContext& ctx, const scene::SceneFrame& frame, std::size_t blit, const BlitTexture& texture);
// The bar's own rectangle (output units, y up) when its target height
// exceeds its height; false when it keeps its rectangle.
bool widened_bar(const HudContext& ctx, const scene::SceneFrame& frame, std::size_t blit, float top, float sy,
                 float& new_top, float& new_bottom);
// How far (output units) a glyph of the bar's lettering moves up while the
// bar is active; 0 for every other blit.
float bar_glyph_shift(const HudContext& ctx, const scene::SceneFrame& frame, std::size_t blit, float top,
                      float bottom, float sy);

}  // namespace qel::scene_render::rules
