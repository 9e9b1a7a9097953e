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
#include <vector>

#include "runtime/host/ui/kit/atlas_texels.h"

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

// Between frames (the atlas is unlocked) a build bakes the sizes asked for
// since the last one and what the atlas users' hooks add, into a new atlas
// that takes the place of the one in use. A build's texels are made there
// and then, or on a worker thread while the frames draw on with the atlas in
// use (a window on a loaded machine keeps its frames: a build of the theme's
// pictures and a handful of sizes is a second's work there).
enum class AtlasBuilds { between_frames, on_worker };
// Whether a build is due (none under way, and sizes or a hook ask for one).
bool atlas_needs_build();
void request_atlas_build();
bool atlas_build_running();
// Once a frame, before ImGui's frame starts: takes a finished build or starts
// a due one. True when the current context's atlas was replaced; `rgba`
// then holds its texture (TexWidth × TexHeight texels).
bool update_atlas(AtlasBuilds builds, std::vector<std::uint32_t>& rgba);
// Something that places its own fonts and pictures in the atlas, one hook
// per owner (a later call replaces it). On the interface thread: `add`
// declares them in the atlas being made and appends what writes its
// rectangles' texels (run where the texels are made); `built` adjusts its
// fonts once the atlas is built, before it is in use; `forget` says that an
// atlas it added to is gone.
struct AtlasHook {
    std::function<void(ImFontAtlas&, std::vector<RectFill>&)> add;
    std::function<void(ImFontAtlas&)> built;
    std::function<void(ImFontAtlas*)> forget;
};
void set_atlas_hook(int owner, AtlasHook hook);
// Whether `owner` has its hook in the current context's fonts.
bool atlas_hook_set(int owner);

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
