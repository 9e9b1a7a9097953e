// The interface kit: our thin layer over Dear ImGui that every page, host
// screen and toast draws with. It owns the palette (built-in dark and light,
// or an installed one), the two interface faces baked at the sizes asked for,
// the interface scale with its pixel rounding, the corner-rounding factor and
// the bevel switch, a store of eased per-item values (the widgets'
// animations) and the navigation-focus operations. Lengths passed in are
// design pixels at scale 1; colours are packed RGBA in ImGui's packing (red
// in the low byte). Main thread only, like the ImGui context.
#pragma once

#include <imgui.h>

#include <array>
#include <cstdint>
#include <functional>

namespace qel::ui {

using Colour = std::uint32_t;

struct Palette {
    Colour bg, panel, surface, text, text_dim, text_faint, border, control, control_hover, control_active, primary,
        primary_hover, on_primary, accent, accent_soft, danger, success, scrim;
};

constexpr Colour rgba(int r, int g, int b, int a = 255) {
    return Colour(r) | (Colour(g) << 8) | (Colour(b) << 16) | (Colour(a) << 24);
}

inline constexpr Palette kDark{
    rgba(18, 18, 20),     rgba(26, 26, 29),     rgba(28, 28, 31),      rgba(245, 245, 247), rgba(161, 161, 166),
    rgba(99, 99, 102),    rgba(44, 44, 48),     rgba(38, 38, 42),      rgba(48, 48, 53),    rgba(58, 58, 64),
    rgba(245, 245, 247),  rgba(255, 255, 255),  rgba(18, 18, 20),      rgba(255, 79, 154),  rgba(255, 79, 154, 40),
    rgba(255, 69, 58),    rgba(48, 209, 88),    rgba(0, 0, 0, 128)};
inline constexpr Palette kLight{
    rgba(255, 255, 255),  rgba(245, 245, 247),  rgba(245, 245, 247),   rgba(29, 29, 31),    rgba(110, 110, 115),
    rgba(174, 174, 178),  rgba(229, 229, 234),  rgba(237, 237, 240),   rgba(227, 227, 232), rgba(214, 214, 220),
    rgba(29, 29, 31),     rgba(58, 58, 60),     rgba(255, 255, 255),   rgba(224, 40, 125),  rgba(224, 40, 125, 36),
    rgba(215, 0, 21),     rgba(36, 138, 61),    rgba(0, 0, 0, 72)};

// The two faces: only Label selects the label face, every other value the body.
enum class Font : int { Body = 0, Label = 1 };
// The style of a button.
enum class Kind : int { Primary = 0, Secondary = 1, Quiet = 2 };

// Palette and look.
void set_dark(bool dark);
bool dark();
const Palette& palette();
bool palette_installed();
void set_palette(const Palette* palette);  // null: the built-in ones
// The colour-vision assist: palette() gives the chosen palette's colours
// through this 3x3 row-major matrix over linear-light RGB (alpha kept);
// null switches it off.
void set_colour_assist(const std::array<float, 9>* matrix);
// One colour through the assist matrix.
Colour assisted(Colour c, const std::array<float, 9>& matrix);
void set_rounding(float factor);           // clamped to 0..1
float rounding();
void set_bevel(bool on);
bool bevel();
// The kit's style for `scale` replaces ImGui's current style.
void apply_style(float scale);

// Scale: design pixels to screen pixels, rounded half away from zero.
float scale();
float px(float v);
// An empty item of width 0 and height px(h).
void gap(float h);

// Colours.
Colour fade(Colour c, float f);
Colour mix(Colour a, Colour b, float t);

// Fonts. Design sizes: text is drawn at size × scale screen pixels from a font
// baked at that pixel size (a size first asked for is baked before the next
// frame; until then the nearest baked size stands in, scaled).
void load_fonts();
void set_fonts(ImFont* body, ImFont* label);  // null restores that slot's loaded font
ImFont* font(Font f);
std::uint32_t fonts_generation();
void push_font(Font f, float size);
void pop_font();
void text(const char* s, Font f, float size, Colour colour, float wrap = 0.0f);
ImVec2 text_size(const char* s, Font f, float size, float wrap = 0.0f);
// For direct draw-list text: the ImFont and the pixel size to pass to
// ImDrawList::AddText and ImFont::CalcTextSizeA for a design size.
struct SizedFont {
    ImFont* font;
    float pixels;
};
SizedFont sized_font(Font f, float size);
// `any` at `pixels` screen pixels; a face the kit loaded comes from its ladder.
SizedFont sized_font(ImFont* any, float pixels);
// ImDrawList::AddText and ImFont::CalcTextSizeA for a font at a screen pixel
// size, through sized_font: a kit face is drawn from the font baked for that
// size, not magnified from its load size.
void draw_text(ImDrawList* list, const ImFont* font, float pixels, ImVec2 pos, Colour colour, const char* begin,
               const char* end = nullptr, float wrap = 0.0f, const ImVec4* clip = nullptr);
ImVec2 text_size(const ImFont* font, float pixels, float max_width, float wrap, const char* begin,
                 const char* end = nullptr);
// The characters the embedded faces bake: Latin, general punctuation
// (the ellipsis among it), arrows.
const ImWchar* face_glyph_ranges();
// The baked size a screen size is drawn from (a bounded ladder of steps).
float snap_font_pixels(float pixels);
// Fonts baked in the kit's atlas (the load size of each face included).
std::size_t baked_font_count();
// Counts frames for the baked sizes' use (begin_frame calls it).
void fonts_begin_frame();

// Between frames (the atlas is unlocked): bakes the sizes asked for since the
// last build and runs the atlas users' hooks. True when the atlas was rebuilt
// and its texture must be uploaded again.
bool atlas_needs_build();
void request_atlas_build();
// Something that places its own pictures in the atlas: `add` runs before the
// atlas is built (add custom rectangles), `fill` after it (copy texels into
// the built RGBA texture). One hook per owner, replaced by a later call.
struct AtlasHook {
    std::function<void(ImFontAtlas&)> add;
    std::function<void(ImFontAtlas&)> fill;
};
void set_atlas_hook(int owner, AtlasHook hook);
// Builds the atlas as RGBA (hooks included); false when ImGui has none.
bool build_atlas();

// Animation.
void begin_frame(float dt);
bool animating();
void request_frames(int n);
float animate(std::uint32_t key, float target, float rate);
void set_value(std::uint32_t key, float v);
float ease_out(float t);
float frame_delta();
void mark_animating();

// Focus.
void focus_next_item();
bool take_focus_next();  // a focusable widget takes a pending request
bool focus_next_pending();
void show_focus();
bool focus_shown();
bool gamepad_in_use();
// For the item just drawn: -1 or +1 when it holds the navigation focus (and
// is not being edited) and the navigation asks to move left or right this
// frame. That move is then cancelled: Left and Right step the control.
int nav_step();

// Forgets every eased value, requested frame and pending focus request
// (a font reload does this).
void reset_animation_state();
// A context's atlas goes away: the kit forgets the fonts it had there.
void forget_atlas(ImFontAtlas* atlas);

}  // namespace qel::ui
