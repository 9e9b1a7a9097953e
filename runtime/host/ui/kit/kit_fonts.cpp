// The kit's fonts over ImGui 1.86, which bakes every font at one pixel size.
// Every text of the kit's faces, drawn by name or through the loaded ImFont,
// comes from the ladder below.
// Screen sizes snap to a bounded ladder of baked sizes (whole pixels up to
// 16, then steps that widen with the size) and text is drawn scaled from the
// step. A step first asked for during a frame is drawn from the nearest
// baked one and baked before the next frame, at most once per frame and not
// while the pointer drags a widget (a drag of the menu size would otherwise
// bake every size it passes). Steps unused for a while are dropped at the
// next build, and at most kMaxBaked stay per face, within a texel budget. The atlas is rebuilt in
// place, so the faces' loaded ImFont pointers stay valid. Atlas users (the
// menu theme's pictures and fonts) add their rectangles through hooks around
// every build.
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <map>
#include <vector>

#include "runtime/host/ui/kit/embedded_fonts.h"
#include "runtime/host/ui/kit/ui_kit.h"

namespace qel::ui {
namespace {

struct Baked {
    int face;
    long key;  // screen pixels × 64
    ImFont* font;
    std::uint64_t used;  // the frame it was last drawn in
};

ImFontAtlas* g_atlas = nullptr;
bool g_embedded = false;
std::vector<Baked> g_baked;
struct Pending {
    int face;
    long key;
    std::uint64_t frame;  // the last frame that asked for it
};
std::vector<Pending> g_pending;
ImFont* g_fonts[2] = {nullptr, nullptr};
ImFont* g_loaded[2] = {nullptr, nullptr};
std::uint32_t g_generation = 0;
bool g_dirty = false;        // sizes are pending
bool g_hooks_dirty = false;  // an atlas user or a reload asks for a build
std::uint64_t g_frame = 0;
std::uint64_t g_built_frame = ~std::uint64_t(0);
std::map<int, AtlasHook> g_hooks;

struct Pushed {
    ImGuiWindow* window;
    float window_scale;
};
std::vector<Pushed> g_pushed;

constexpr float kLoadPixels = 14.0f;
// Baked sizes besides the load size, per face, and how many frames a size
// may go unused before a build drops it.
constexpr std::size_t kMaxBaked = 8;
constexpr std::uint64_t kUnusedFrames = 120;
// What the baked sizes may cost together, in squared oversampled pixels of
// their size (about ten 64-pixel faces): large sizes crowd out old ones.
constexpr double kTexelBudget = 10.0 * 64 * 64;

int oversample(float pixels) { return pixels <= 32 ? 2 : 1; }
double texel_cost(float pixels) {
    const double side = double(pixels) * oversample(pixels);
    return side * side;
}

long key_of(float pixels) { return std::lround(double(pixels) * 64.0); }

bool loaded(const ImFont* f) { return f == g_loaded[0] || f == g_loaded[1]; }

// Removes one baked font (and its source config) from the atlas.
void drop_font(ImFontAtlas& atlas, ImFont* f) {
    for (int i = atlas.ConfigData.Size - 1; i >= 0; --i)
        if (atlas.ConfigData[i].DstFont == f) {
            if (atlas.ConfigData[i].FontDataOwnedByAtlas) IM_FREE(atlas.ConfigData[i].FontData);
            atlas.ConfigData.erase(atlas.ConfigData.Data + i);
        }
    for (int i = 0; i < atlas.Fonts.Size; ++i)
        if (atlas.Fonts[i] == f) {
            atlas.Fonts.erase(atlas.Fonts.Data + i);
            break;
        }
    IM_DELETE(f);
}

// A pointer drag of a widget is under way (a slider, a scroll bar).
bool dragging() {
    ImGuiContext* g = ImGui::GetCurrentContext();
    return g != nullptr && g->ActiveId != 0 && g->IO.MouseDown[0];
}

ImFont* add_face(ImFontAtlas& atlas, int face, float pixels) {
    ImFontConfig config;
    config.SizePixels = pixels;
    // Oversampling sharpens small text; large sizes have texels enough.
    config.OversampleH = config.OversampleV = oversample(pixels);
    config.FontDataOwnedByAtlas = false;  // the faces stay in the program's read-only data
    if (!g_embedded) return atlas.AddFontDefault(&config);
    config.GlyphRanges = face_glyph_ranges();
    const unsigned char* data = face == 1 ? qel_font_label : qel_font_body;
    const std::uint32_t size = face == 1 ? qel_font_label_size : qel_font_body_size;
    return atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(data), int(size), pixels, &config);
}

int face_of(int slot) { return g_embedded ? slot : 0; }

}  // namespace

const ImWchar* face_glyph_ranges() {
    static const ImWchar ranges[] = {0x0020, 0x017F, 0x2010, 0x205E, 0x20AC, 0x20AC, 0x2122, 0x2122,
                                     0x2190, 0x2199, 0x2212, 0x2212, 0};
    return ranges;
}

float snap_font_pixels(float pixels) {
    const float p = std::clamp(pixels, 6.0f, 256.0f);
    const float step = p <= 16 ? 1 : p <= 32 ? 2 : p <= 64 ? 4 : p <= 128 ? 8 : 16;
    return std::round(p / step) * step;
}

std::size_t baked_font_count() { return g_baked.size(); }
void fonts_begin_frame() { ++g_frame; }

void load_fonts() {
    if (ImGui::GetCurrentContext() == nullptr) return;
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    if (atlas->Locked) return;
    atlas->Clear();
    g_atlas = atlas;
    g_baked.clear();
    g_pending.clear();
    g_fonts[0] = g_fonts[1] = nullptr;
    ImFont* body = nullptr;
    ImFont* label = nullptr;
    g_embedded = qel_font_body_size != 0 && qel_font_label_size != 0;
    if (g_embedded) {
        body = add_face(*atlas, 0, kLoadPixels);
        label = add_face(*atlas, 1, kLoadPixels);
        if (body == nullptr || label == nullptr) {
            atlas->Clear();
            g_embedded = false;
        }
    }
    if (!g_embedded) body = label = add_face(*atlas, 0, kLoadPixels);
    g_baked.push_back({face_of(0), key_of(kLoadPixels), body, g_frame});
    if (g_embedded) g_baked.push_back({1, key_of(kLoadPixels), label, g_frame});
    ImGui::GetIO().FontDefault = body;
    ++g_generation;
    g_loaded[0] = g_fonts[0] = body;
    g_loaded[1] = g_fonts[1] = label;
    reset_animation_state();
    g_hooks_dirty = true;
}

void forget_atlas(ImFontAtlas* atlas) {
    if (atlas != g_atlas) return;
    g_atlas = nullptr;
    g_baked.clear();
    g_pending.clear();
    g_fonts[0] = g_fonts[1] = g_loaded[0] = g_loaded[1] = nullptr;
    g_pushed.clear();
    ++g_generation;
}

void set_fonts(ImFont* body, ImFont* label) {
    g_fonts[0] = body != nullptr ? body : g_loaded[0];
    g_fonts[1] = label != nullptr ? label : g_loaded[1];
}

ImFont* font(Font f) { return g_fonts[f == Font::Label ? 1 : 0]; }
std::uint32_t fonts_generation() { return g_generation; }

namespace {

// The font of `slot` for `pixels` screen pixels: the baked step of the
// ladder, or the nearest baked one until the step is baked.
SizedFont from_ladder(int slot, float pixels) {
    ImFont* current = g_fonts[slot];
    const int face = face_of(slot);
    const long key = key_of(snap_font_pixels(pixels));
    const Baked* nearest = nullptr;
    for (Baked& b : g_baked) {
        if (b.face != face) continue;
        if (b.key == key) {
            b.used = g_frame;
            return {b.font, pixels};
        }
        if (nearest == nullptr || std::abs(b.key - key) < std::abs(nearest->key - key)) nearest = &b;
    }
    auto it = std::find_if(g_pending.begin(), g_pending.end(),
                           [&](const Pending& p) { return p.face == face && p.key == key; });
    if (it == g_pending.end()) {
        g_pending.push_back({face, key, g_frame});
    } else {
        it->frame = g_frame;
    }
    g_dirty = true;
    return {nearest != nullptr ? nearest->font : current, pixels};
}

bool ladder_serves_this_context() { return ImGui::GetCurrentContext() != nullptr && ImGui::GetIO().Fonts == g_atlas; }

}  // namespace

SizedFont sized_font(ImFont* any, float pixels) {
    if (any == nullptr) any = ImGui::GetFont();
    pixels = std::max(1.0f, pixels);
    // A face the kit loaded is drawn from its ladder: text drawn straight
    // from the load size would be magnified from its 14-pixel glyphs.
    if (any != nullptr && ladder_serves_this_context())
        for (int slot = 0; slot < 2; ++slot)
            if (any == g_loaded[slot]) return from_ladder(slot, pixels);
    return {any, pixels};
}

SizedFont sized_font(Font f, float size) {
    const float pixels = std::max(1.0f, size * scale());
    const int slot = f == Font::Label ? 1 : 0;
    ImFont* current = g_fonts[slot];
    if (current == nullptr || !ladder_serves_this_context()) return sized_font(nullptr, pixels);
    if (current != g_loaded[slot]) return {current, pixels};
    return from_ladder(slot, pixels);
}

void draw_text(ImDrawList* list, const ImFont* font, float pixels, ImVec2 pos, Colour colour, const char* begin,
               const char* end, float wrap, const ImVec4* clip) {
    const SizedFont s = sized_font(const_cast<ImFont*>(font), pixels);
    list->AddText(s.font, s.pixels, pos, colour, begin, end, wrap, clip);
}

ImVec2 text_size(const ImFont* font, float pixels, float max_width, float wrap, const char* begin, const char* end) {
    const SizedFont s = sized_font(const_cast<ImFont*>(font), pixels);
    return s.font->CalcTextSizeA(s.pixels, max_width, wrap, begin, end);
}

void push_font(Font f, float size) {
    const SizedFont s = sized_font(f, size);
    ImGui::PushFont(s.font);
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    g_pushed.push_back({window, window->FontWindowScale});
    const float ratio = s.pixels / s.font->FontSize;
    if (std::abs(ratio - 1.0f) > 1e-4f) ImGui::SetWindowFontScale(window->FontWindowScale * ratio);
}

void pop_font() {
    if (!g_pushed.empty()) {
        const Pushed p = g_pushed.back();
        g_pushed.pop_back();
        if (p.window == ImGui::GetCurrentWindowRead()) {
            ImGui::SetWindowFontScale(p.window_scale);
        } else if (p.window != nullptr) {
            p.window->FontWindowScale = p.window_scale;
        }
    }
    ImGui::PopFont();
}

void text(const char* s, Font f, float size, Colour colour, float wrap) {
    push_font(f, size);
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    if (wrap > 0) {
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap);
        ImGui::TextUnformatted(s);
        ImGui::PopTextWrapPos();
    } else {
        ImGui::TextUnformatted(s);
    }
    ImGui::PopStyleColor();
    pop_font();
}

ImVec2 text_size(const char* s, Font f, float size, float wrap) {
    const SizedFont sf = sized_font(f, size);
    return sf.font->CalcTextSizeA(sf.pixels, FLT_MAX, wrap > 0 ? wrap : 0.0f, s);
}

bool atlas_needs_build() {
    if (g_hooks_dirty) return true;
    return g_dirty && g_built_frame != g_frame && !dragging();
}
void request_atlas_build() { g_hooks_dirty = true; }

void set_atlas_hook(int owner, AtlasHook hook) {
    g_hooks[owner] = std::move(hook);
    g_hooks_dirty = true;
}

namespace {

// Builds the atlas's texels afresh. ImGui moves only the rectangles it packs
// and leaves one it cannot pack where an earlier build put it, still marked
// packed: an atlas narrower than that build's would then be written past
// its end there. Every rectangle starts unpacked, so one that does not fit
// this time says so.
void pack(ImFontAtlas& atlas, unsigned char** pixels, int* w, int* h) {
    atlas.ClearTexData();
    for (ImFontAtlasCustomRect& r : atlas.CustomRects) r.X = r.Y = 0xFFFF;
    atlas.GetTexDataAsRGBA32(pixels, w, h);
}

}  // namespace

bool build_atlas() {
    if (ImGui::GetCurrentContext() == nullptr) return false;
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    if (atlas->Locked) return false;
    if (atlas == g_atlas) {
        // Drop the sizes no frame has drawn with for a while, then make room
        // for the pending ones by dropping the least recently used.
        auto drop_if = [&](auto&& pred) {
            for (std::size_t i = g_baked.size(); i-- > 0;)
                if (!loaded(g_baked[i].font) && pred(g_baked[i])) {
                    drop_font(*atlas, g_baked[i].font);
                    g_baked.erase(g_baked.begin() + std::ptrdiff_t(i));
                }
        };
        drop_if([](const Baked& b) { return g_frame - b.used > kUnusedFrames; });
        // Only the sizes the last frame asked for (a drag leaves many behind),
        // newest first, at most kMaxBaked per face.
        std::stable_sort(g_pending.begin(), g_pending.end(),
                         [](const Pending& a, const Pending& b) { return a.frame > b.frame; });
        std::size_t taken[2] = {0, 0};
        for (const auto& [face, key, frame] : g_pending) {
            if (frame + 1 < g_frame || taken[face]++ >= kMaxBaked) continue;
            // Room: at most kMaxBaked sizes of the face, and all baked sizes
            // within the texel budget; the least recently used go first.
            const long wanted = key;
            const int wanted_face = face;
            for (;;) {
                std::size_t count = 0;
                double texels = texel_cost(float(wanted) / 64.0f);
                const Baked* oldest = nullptr;
                for (const Baked& b : g_baked) {
                    if (loaded(b.font)) continue;
                    texels += texel_cost(float(b.key) / 64.0f);
                    if (b.face != wanted_face) continue;
                    ++count;
                    if (oldest == nullptr || b.used < oldest->used) oldest = &b;
                }
                if (count < kMaxBaked && texels <= kTexelBudget) break;
                if (oldest == nullptr || oldest->used == g_frame) break;  // what this frame draws stays
                const ImFont* victim = oldest->font;
                drop_if([victim](const Baked& b) { return b.font == victim; });
            }
            ImFont* f = add_face(*atlas, face, float(key) / 64.0f);
            if (f != nullptr) g_baked.push_back({face, key, f, g_frame});
        }
    }
    g_pending.clear();
    g_built_frame = g_frame;
    for (auto& [owner, hook] : g_hooks)
        if (hook.add) hook.add(*atlas);
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    pack(*atlas, &pixels, &w, &h);
    // ImGui takes the atlas width from the glyphs alone and leaves a wider
    // rectangle of an atlas user unpacked (the HD HUD font beside the small
    // fallback face): such an atlas is built again, wide enough for it.
    int widest = 0;
    for (const ImFontAtlasCustomRect& r : atlas->CustomRects)
        if (!r.IsPacked()) widest = std::max(widest, int(r.Width) + atlas->TexGlyphPadding);
    if (pixels != nullptr && widest > 0) {
        int width = std::max(atlas->TexWidth, 1);
        while (width < widest && width < 16384) width *= 2;
        atlas->TexDesiredWidth = width;
        pack(*atlas, &pixels, &w, &h);
        atlas->TexDesiredWidth = 0;
    }
    if (pixels == nullptr) return false;
    // ImGui's default font keeps its "…" at U+0085: U+2026 is mapped onto it.
    if (atlas == g_atlas && !g_embedded)
        for (const Baked& b : g_baked) b.font->AddRemapChar(0x2026, 0x0085);
    for (auto& [owner, hook] : g_hooks)
        if (hook.fill) hook.fill(*atlas);
    g_dirty = false;
    g_hooks_dirty = false;
    return true;
}

}  // namespace qel::ui
