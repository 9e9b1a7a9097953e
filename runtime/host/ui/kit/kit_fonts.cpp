// The kit's fonts over ImGui 1.86, which bakes every font at one pixel size.
// Every text of the kit's faces, drawn by name or through the loaded ImFont,
// comes from the ladder below.
// Screen sizes snap to a bounded ladder of baked sizes (whole pixels up to
// 16, then steps that widen with the size) and text is drawn scaled from the
// step. A step first asked for during a frame is drawn from the nearest
// baked one until an atlas holding it is built, at most one build a frame
// and not while the pointer drags a widget (a drag of the menu size would
// otherwise bake every size it passes). Steps unused for a while are dropped
// at the next build, and at most kMaxBaked stay per face, within a texel
// budget. A build declares a new atlas with the sizes wanted and what the
// atlas users (the menu theme's pictures and fonts) add through their hooks,
// makes its texels (between frames, or on a worker thread while the frames
// go on drawing with the atlas in use) and then takes its place between two
// frames: an ImFont pointer of the kit holds until the next atlas comes.
// Each interface context has its own ladder and atlas (KitFonts, which the
// context hands to the kit through ImGui's IO user data).
#include <imgui_internal.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "runtime/host/ui/kit/atlas_texels.h"
#include "runtime/host/ui/kit/embedded_fonts.h"
#include "runtime/host/ui/kit/kit_fonts.h"
#include "runtime/host/ui/kit/ui_kit.h"
#include "runtime/platform/process/thread_priority.h"

namespace qel::ui {
namespace {

using Baked = KitFonts::Baked;
using Pending = KitFonts::Pending;
using NextAtlas = KitFonts::NextAtlas;

}  // namespace

KitFonts::KitFonts() = default;

KitFonts::~KitFonts() {
    if (!next) return;
    next->stop.store(true);
    if (next->worker.joinable()) next->worker.join();
    IM_DELETE(next->atlas);
}

void attach_kit_fonts(KitFonts* fonts) { ImGui::GetIO().UserData = fonts; }

namespace {

// The fonts of ImGui's current context, or null.
KitFonts* current_fonts() {
    if (ImGui::GetCurrentContext() == nullptr) return nullptr;
    return static_cast<KitFonts*>(ImGui::GetIO().UserData);
}

// The worker runs below the interface thread: a window on a busy machine
// keeps its frames while the atlas is made.
constexpr int kWorkerNice = 5;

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

bool loaded(const KitFonts& k, const ImFont* f) { return f == k.loaded[0] || f == k.loaded[1]; }

// A pointer drag of a widget is under way (a slider, a scroll bar).
bool dragging() {
    ImGuiContext* g = ImGui::GetCurrentContext();
    return g != nullptr && g->ActiveId != 0 && g->IO.MouseDown[0];
}

ImFont* add_face(const KitFonts& k, ImFontAtlas& atlas, int face, float pixels) {
    ImFontConfig config;
    config.SizePixels = pixels;
    // Oversampling sharpens small text; large sizes have texels enough.
    config.OversampleH = config.OversampleV = oversample(pixels);
    config.FontDataOwnedByAtlas = false;  // the faces stay in the program's read-only data
    if (!k.embedded) return atlas.AddFontDefault(&config);
    config.GlyphRanges = face_glyph_ranges();
    const unsigned char* data = face == 1 ? qel_font_label : qel_font_body;
    const std::uint32_t size = face == 1 ? qel_font_label_size : qel_font_body_size;
    return atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(data), int(size), pixels, &config);
}

int face_of(const KitFonts& k, int slot) { return k.embedded ? slot : 0; }

void forget_in_hooks(KitFonts& k, ImFontAtlas* atlas) {
    for (auto& [owner, hook] : k.hooks)
        if (hook.forget) hook.forget(atlas);
}

// A build that will not be taken: its worker stopped and its atlas gone.
void abandon_next(KitFonts& k) {
    if (!k.next) return;
    k.next->stop.store(true);
    if (k.next->worker.joinable()) k.next->worker.join();
    forget_in_hooks(k, k.next->atlas);
    IM_DELETE(k.next->atlas);
    k.next.reset();
}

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

std::size_t baked_font_count() {
    const KitFonts* k = current_fonts();
    return k != nullptr ? k->baked.size() : 0;
}
void fonts_begin_frame() {
    if (KitFonts* k = current_fonts()) ++k->frame;
}

void load_fonts() {
    KitFonts* kit = current_fonts();
    if (kit == nullptr) return;
    KitFonts& k = *kit;
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    if (atlas->Locked) return;
    abandon_next(k);
    atlas->Clear();
    k.atlas = atlas;
    k.baked.clear();
    k.pending.clear();
    k.fonts[0] = k.fonts[1] = nullptr;
    ImFont* body = nullptr;
    ImFont* label = nullptr;
    k.embedded = qel_font_body_size != 0 && qel_font_label_size != 0;
    if (k.embedded) {
        body = add_face(k, *atlas, 0, kLoadPixels);
        label = add_face(k, *atlas, 1, kLoadPixels);
        if (body == nullptr || label == nullptr) {
            atlas->Clear();
            k.embedded = false;
        }
    }
    if (!k.embedded) body = label = add_face(k, *atlas, 0, kLoadPixels);
    k.baked.push_back({face_of(k, 0), key_of(kLoadPixels), body, k.frame});
    if (k.embedded) k.baked.push_back({1, key_of(kLoadPixels), label, k.frame});
    ImGui::GetIO().FontDefault = body;
    ++k.generation;
    k.loaded[0] = k.fonts[0] = body;
    k.loaded[1] = k.fonts[1] = label;
    reset_animation_state();
    k.hooks_dirty = true;
}

void forget_atlas(ImFontAtlas* atlas) {
    KitFonts* kit = current_fonts();
    if (kit == nullptr) return;
    KitFonts& k = *kit;
    if (k.next && k.next->replaces == atlas) abandon_next(k);
    forget_in_hooks(k, atlas);
    if (atlas != k.atlas) return;
    k.atlas = nullptr;
    k.baked.clear();
    k.pending.clear();
    k.fonts[0] = k.fonts[1] = k.loaded[0] = k.loaded[1] = nullptr;
    k.pushed.clear();
    ++k.generation;
}

void set_fonts(ImFont* body, ImFont* label) {
    KitFonts* kit = current_fonts();
    if (kit == nullptr) return;
    KitFonts& k = *kit;
    k.fonts[0] = body != nullptr ? body : k.loaded[0];
    k.fonts[1] = label != nullptr ? label : k.loaded[1];
}

ImFont* font(Font f) {
    const KitFonts* k = current_fonts();
    return k != nullptr ? k->fonts[f == Font::Label ? 1 : 0] : nullptr;
}
std::uint32_t fonts_generation() {
    const KitFonts* k = current_fonts();
    return k != nullptr ? k->generation : 0;
}

namespace {

// The font of `slot` for `pixels` screen pixels: the baked step of the
// ladder, or the nearest baked one until the step is baked.
SizedFont from_ladder(KitFonts& k, int slot, float pixels) {
    ImFont* current = k.fonts[slot];
    const int face = face_of(k, slot);
    const long key = key_of(snap_font_pixels(pixels));
    const Baked* nearest = nullptr;
    for (Baked& b : k.baked) {
        if (b.face != face) continue;
        if (b.key == key) {
            b.used = k.frame;
            return {b.font, pixels};
        }
        if (nearest == nullptr || std::abs(b.key - key) < std::abs(nearest->key - key)) nearest = &b;
    }
    // A size the build under way bakes is not asked for again.
    const bool coming = k.next && std::any_of(k.next->baked.begin(), k.next->baked.end(),
                                              [&](const Baked& b) { return b.face == face && b.key == key; });
    if (coming) return {nearest != nullptr ? nearest->font : current, pixels};
    auto it = std::find_if(k.pending.begin(), k.pending.end(),
                           [&](const Pending& p) { return p.face == face && p.key == key; });
    if (it == k.pending.end()) {
        k.pending.push_back({face, key, k.frame});
    } else {
        it->frame = k.frame;
    }
    k.dirty = true;
    return {nearest != nullptr ? nearest->font : current, pixels};
}

bool ladder_serves_this_context(const KitFonts& k) { return ImGui::GetIO().Fonts == k.atlas; }

}  // namespace

SizedFont sized_font(ImFont* any, float pixels) {
    if (any == nullptr) any = ImGui::GetFont();
    pixels = std::max(1.0f, pixels);
    // A face the kit loaded is drawn from its ladder: text drawn straight
    // from the load size would be magnified from its 14-pixel glyphs.
    KitFonts* k = current_fonts();
    if (any != nullptr && k != nullptr && ladder_serves_this_context(*k))
        for (int slot = 0; slot < 2; ++slot)
            if (any == k->loaded[slot]) return from_ladder(*k, slot, pixels);
    return {any, pixels};
}

SizedFont sized_font(Font f, float size) {
    const float pixels = std::max(1.0f, size * scale());
    const int slot = f == Font::Label ? 1 : 0;
    KitFonts* k = current_fonts();
    ImFont* current = k != nullptr ? k->fonts[slot] : nullptr;
    if (current == nullptr || !ladder_serves_this_context(*k)) return sized_font(nullptr, pixels);
    if (current != k->loaded[slot]) return {current, pixels};
    return from_ladder(*k, slot, pixels);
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
    if (KitFonts* k = current_fonts()) k->pushed.push_back({window, window->FontWindowScale});
    const float ratio = s.pixels / s.font->FontSize;
    if (std::abs(ratio - 1.0f) > 1e-4f) ImGui::SetWindowFontScale(window->FontWindowScale * ratio);
}

void pop_font() {
    KitFonts* k = current_fonts();
    if (k != nullptr && !k->pushed.empty()) {
        const KitFonts::Pushed p = k->pushed.back();
        k->pushed.pop_back();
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
    const KitFonts* k = current_fonts();
    if (k == nullptr || k->next) return false;
    if (k->hooks_dirty) return true;
    return k->dirty && k->built_frame != k->frame && !dragging();
}
void request_atlas_build() {
    if (KitFonts* k = current_fonts()) k->hooks_dirty = true;
}
bool atlas_change_pending(const KitFonts& fonts) {
    // A finished build is taken by the next frame that begins (none may
    // come: a window whose interface draws no frames).
    return (fonts.next != nullptr && !fonts.next->done.load(std::memory_order_acquire)) || fonts.dirty ||
           fonts.hooks_dirty;
}

bool atlas_build_running() {
    const KitFonts* k = current_fonts();
    return k != nullptr && k->next != nullptr;
}

void set_atlas_hook(int owner, AtlasHook hook) {
    KitFonts* k = current_fonts();
    if (k == nullptr) return;
    k->hooks[owner] = std::move(hook);
    k->hooks_dirty = true;
}
bool atlas_hook_set(int owner) {
    const KitFonts* k = current_fonts();
    return k != nullptr && k->hooks.count(owner) != 0;
}

namespace {

// The sizes the next atlas bakes: those drawn with lately, then room for the
// pending ones (only those the last frame asked for; a drag leaves many
// behind), newest first, at most kMaxBaked per face and within the texel
// budget, the least recently used going first. The load size of each face
// always stays.
std::vector<Baked> sizes_to_bake(KitFonts& k) {
    std::vector<Baked> keep;
    for (const Baked& b : k.baked)
        if (loaded(k, b.font) || k.frame - b.used <= kUnusedFrames) keep.push_back(b);
    std::stable_sort(k.pending.begin(), k.pending.end(),
                     [](const Pending& a, const Pending& b) { return a.frame > b.frame; });
    std::size_t taken[2] = {0, 0};
    for (const auto& [face, key, frame] : k.pending) {
        if (frame + 1 < k.frame || taken[face]++ >= kMaxBaked) continue;
        for (;;) {
            std::size_t count = 0;
            double texels = texel_cost(float(key) / 64.0f);
            const Baked* oldest = nullptr;
            for (const Baked& b : keep) {
                if (loaded(k, b.font)) continue;
                texels += texel_cost(float(b.key) / 64.0f);
                if (b.face != face) continue;
                ++count;
                if (oldest == nullptr || b.used < oldest->used) oldest = &b;
            }
            if (count < kMaxBaked && texels <= kTexelBudget) break;
            if (oldest == nullptr || oldest->used == k.frame) break;  // what this frame draws stays
            keep.erase(keep.begin() + (oldest - keep.data()));
        }
        keep.push_back({face, key, nullptr, k.frame});
    }
    return keep;
}

// Declares the next atlas (the kit's sizes, then what the hooks add) and
// takes its order.
std::unique_ptr<NextAtlas> declare_next(KitFonts& k, ImFontAtlas& live) {
    auto next = std::make_unique<NextAtlas>();
    next->replaces = &live;
    next->atlas = IM_NEW(ImFontAtlas)();
    ImFontAtlas& atlas = *next->atlas;
    atlas.Flags = live.Flags;
    atlas.TexGlyphPadding = live.TexGlyphPadding;
    for (Baked b : sizes_to_bake(k)) {
        b.font = add_face(k, atlas, b.face, float(b.key) / 64.0f);
        if (b.font != nullptr) next->baked.push_back(b);
    }
    k.pending.clear();
    k.built_frame = k.frame;
    std::vector<RectFill> fills;
    for (auto& [owner, hook] : k.hooks)
        if (hook.add) hook.add(atlas, fills);
    next->order = order_of(atlas, std::move(fills));
    k.dirty = false;
    k.hooks_dirty = false;
    return next;
}

void make_texels(NextAtlas& next) {
    next.texels = make_atlas_texels(next.order, &next.stop);
    next.done.store(true, std::memory_order_release);
}

// The built next atlas takes the place of the live one between frames: the
// context draws with it from the next frame on, the kit's sizes and faces
// point into it, and the old atlas goes.
bool take_next(KitFonts& k, std::vector<std::uint32_t>& rgba) {
    NextAtlas& next = *k.next;
    if (next.worker.joinable()) next.worker.join();
    ImGuiIO& io = ImGui::GetIO();
    if (!place_atlas_texels(*next.atlas, next.texels)) {
        abandon_next(k);
        return false;
    }
    ImFontAtlas& atlas = *next.atlas;
    // ImGui's default face keeps its "…" at U+0085: U+2026 is mapped onto it.
    if (!k.embedded)
        for (const Baked& b : next.baked) b.font->AddRemapChar(0x2026, 0x0085);
    for (auto& [owner, hook] : k.hooks)
        if (hook.built) hook.built(atlas);
    ImFontAtlas* old = io.Fonts;
    for (Baked& b : next.baked)
        for (const Baked& was : k.baked)
            if (was.face == b.face && was.key == b.key) b.used = std::max(b.used, was.used);
    k.baked = std::move(next.baked);
    for (int slot = 0; slot < 2; ++slot)
        for (const Baked& b : k.baked)
            if (b.face == face_of(k, slot) && b.key == key_of(kLoadPixels)) k.loaded[slot] = k.fonts[slot] = b.font;
    io.Fonts = &atlas;
    io.FontDefault = k.loaded[0];
    k.atlas = &atlas;
    rgba = std::move(next.texels.rgba);
    k.next.reset();
    forget_in_hooks(k, old);
    IM_DELETE(old);
    return true;
}

}  // namespace

bool update_atlas(AtlasBuilds builds, std::vector<std::uint32_t>& rgba) {
    KitFonts* kit = current_fonts();
    if (kit == nullptr) return false;
    KitFonts& k = *kit;
    ImFontAtlas* live = ImGui::GetIO().Fonts;
    if (live->Locked) return false;
    if (k.next && k.next->replaces != live) return false;  // a build for an atlas this context no longer draws with
    if (k.next) return k.next->done.load(std::memory_order_acquire) && take_next(k, rgba);
    if (live != k.atlas || !atlas_needs_build()) return false;
    k.next = declare_next(k, *live);
    if (builds == AtlasBuilds::between_frames) {
        make_texels(*k.next);
        return take_next(k, rgba);
    }
    k.next->worker = std::thread([next = k.next.get()] {
        set_thread_nice(kWorkerNice, true);  // a refusal only costs the worker's pace
        make_texels(*next);
    });
    return false;
}

}  // namespace qel::ui
