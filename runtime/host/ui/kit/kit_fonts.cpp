// The kit's fonts over ImGui 1.86, which bakes every font at one pixel size:
// each face is baked at every screen size asked for. A size first asked for
// during a frame is drawn from the nearest baked size (scaled) and baked
// before the next frame; the atlas is then rebuilt in place, so the ImFont
// pointers stay valid. Atlas users (the menu theme's pictures and fonts) add
// their rectangles through hooks around every build.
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
};

ImFontAtlas* g_atlas = nullptr;
bool g_embedded = false;
std::vector<Baked> g_baked;
std::vector<std::pair<int, long>> g_pending;
ImFont* g_fonts[2] = {nullptr, nullptr};
ImFont* g_loaded[2] = {nullptr, nullptr};
std::uint32_t g_generation = 0;
bool g_dirty = false;
std::map<int, AtlasHook> g_hooks;

struct Pushed {
    ImGuiWindow* window;
    float window_scale;
};
std::vector<Pushed> g_pushed;

constexpr float kLoadPixels = 14.0f;

long key_of(float pixels) { return std::lround(double(pixels) * 64.0); }

ImFont* add_face(ImFontAtlas& atlas, int face, float pixels) {
    ImFontConfig config;
    config.SizePixels = pixels;
    config.OversampleH = 2;
    config.OversampleV = 2;
    config.FontDataOwnedByAtlas = false;  // the faces stay in the program's read-only data
    if (!g_embedded) return atlas.AddFontDefault(&config);
    const unsigned char* data = face == 1 ? qel_font_label : qel_font_body;
    const std::uint32_t size = face == 1 ? qel_font_label_size : qel_font_body_size;
    return atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(data), int(size), pixels, &config);
}

int face_of(int slot) { return g_embedded ? slot : 0; }

}  // namespace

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
    g_baked.push_back({face_of(0), key_of(kLoadPixels), body});
    if (g_embedded) g_baked.push_back({1, key_of(kLoadPixels), label});
    ImGui::GetIO().FontDefault = body;
    ++g_generation;
    g_loaded[0] = g_fonts[0] = body;
    g_loaded[1] = g_fonts[1] = label;
    reset_animation_state();
    g_dirty = true;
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

SizedFont sized_font(ImFont* any, float pixels) {
    if (any == nullptr) any = ImGui::GetFont();
    return {any, std::max(1.0f, pixels)};
}

SizedFont sized_font(Font f, float size) {
    const float pixels = std::max(1.0f, size * scale());
    const int slot = f == Font::Label ? 1 : 0;
    ImFont* current = g_fonts[slot];
    if (current == nullptr || ImGui::GetCurrentContext() == nullptr || ImGui::GetIO().Fonts != g_atlas)
        return sized_font(nullptr, pixels);
    if (current != g_loaded[slot]) return {current, pixels};
    const int face = face_of(slot);
    const long key = key_of(pixels);
    const Baked* nearest = nullptr;
    for (const Baked& b : g_baked) {
        if (b.face != face) continue;
        if (b.key == key) return {b.font, pixels};
        if (nearest == nullptr || std::abs(b.key - key) < std::abs(nearest->key - key)) nearest = &b;
    }
    if (std::find(g_pending.begin(), g_pending.end(), std::make_pair(face, key)) == g_pending.end())
        g_pending.emplace_back(face, key);
    g_dirty = true;
    return {nearest != nullptr ? nearest->font : current, pixels};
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

bool atlas_needs_build() { return g_dirty; }
void request_atlas_build() { g_dirty = true; }

void set_atlas_hook(int owner, AtlasHook hook) {
    g_hooks[owner] = std::move(hook);
    g_dirty = true;
}

bool build_atlas() {
    if (ImGui::GetCurrentContext() == nullptr) return false;
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    if (atlas->Locked) return false;
    if (atlas == g_atlas) {
        for (const auto& [face, key] : g_pending) {
            ImFont* f = add_face(*atlas, face, float(key) / 64.0f);
            if (f != nullptr) g_baked.push_back({face, key, f});
        }
    }
    g_pending.clear();
    for (auto& [owner, hook] : g_hooks)
        if (hook.add) hook.add(*atlas);
    atlas->ClearTexData();
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    atlas->GetTexDataAsRGBA32(&pixels, &w, &h);
    if (pixels == nullptr) return false;
    // ImGui's default font keeps its "…" at U+0085: U+2026 is mapped onto it.
    if (atlas == g_atlas && !g_embedded)
        for (const Baked& b : g_baked) b.font->AddRemapChar(0x2026, 0x0085);
    for (auto& [owner, hook] : g_hooks)
        if (hook.fill) hook.fill(*atlas);
    g_dirty = false;
    return true;
}

}  // namespace qel::ui
