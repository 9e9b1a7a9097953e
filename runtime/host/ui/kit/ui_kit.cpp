// The kit's palette, style, scale, colours, eased values and focus.
#include "runtime/host/ui/kit/ui_kit.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <utility>

namespace qel::ui {
namespace {

// process-wide: the kit's look, motion and eased values, kept across the frames of the one interface the process draws
float g_scale = 1.0f;
float g_round = 1.0f;
bool g_dark = false;
const Palette* g_palette = nullptr;
bool g_bevel = false;
float g_delta = 0.0f;
// Frames still owed to request_frames. A larger request replaces a smaller one and they do not add
// up: 3 after 5 leaves 5.
int g_frames = 0;
bool g_animating = false;
bool g_focus_next = false;
bool g_assist = false;
std::array<float, 9> g_assist_matrix{};
// The assisted copy of the palette it was made from.
Palette g_assisted{};
// The copy is keyed by the address of its source palette, not by its contents; null makes
// palette() build it again.
const Palette* g_assisted_from = nullptr;

std::unordered_map<std::uint32_t, float>& values() {
    // process-wide: the kit's look, motion and eased values, kept across the frames of the one interface the process draws
    static std::unordered_map<std::uint32_t, float>* store = [] {
        // Allocated once and not deleted, so the store outlives other static objects at exit.
        auto* m = new std::unordered_map<std::uint32_t, float>();
        m->max_load_factor(1.0f);
        return m;
    }();
    return *store;
}

ImVec4 v4(Colour c) { return ImGui::ColorConvertU32ToFloat4(c); }

}  // namespace

void set_dark(bool dark) { g_dark = dark; }
bool dark() { return g_dark; }
// Each channel is decoded with a 2.2 power, mixed by the matrix rows, then encoded again. With the
// identity matrix 128 becomes about 0.22 and returns as 128.
Colour assisted(Colour c, const std::array<float, 9>& m) {
    float lin[3];
    for (int i = 0; i < 3; ++i) lin[i] = std::pow(float((c >> (8 * i)) & 0xFF) / 255.0f, 2.2f);
    Colour out = c & 0xFF000000u;
    for (int i = 0; i < 3; ++i) {
        // The clamp keeps pow from a negative base and holds the rounded result to 255, so no
        // channel spills into the next one's byte.
        const float v = std::clamp(m[3 * i] * lin[0] + m[3 * i + 1] * lin[1] + m[3 * i + 2] * lin[2], 0.0f, 1.0f);
        out |= Colour(std::lround(std::pow(v, 1.0f / 2.2f) * 255.0f)) << (8 * i);
    }
    return out;
}

void set_colour_assist(const std::array<float, 9>* matrix) {
    const bool on = matrix != nullptr;
    // Setting the same matrix again returns here, so repeating the call does not discard the
    // assisted copy.
    if (on == g_assist && (!on || *matrix == g_assist_matrix)) return;
    g_assist = on;
    if (on) g_assist_matrix = *matrix;
    g_assisted_from = nullptr;
}

const Palette& palette() {
    const Palette& chosen = g_palette != nullptr ? *g_palette : (g_dark ? kDark : kLight);
    if (!g_assist) return chosen;
    if (g_assisted_from != &chosen) {
        // The copy below treats Palette as a plain array of 18 colours. A colour added to the
        // struct stops the build here until both counts are raised.
        static_assert(sizeof(Palette) == 18 * sizeof(Colour));
        Colour colours[18];
        std::memcpy(colours, &chosen, sizeof colours);
        for (Colour& c : colours) c = assisted(c, g_assist_matrix);
        std::memcpy(&g_assisted, colours, sizeof colours);
        g_assisted_from = &chosen;
    }
    return g_assisted;
}
bool palette_installed() { return g_palette != nullptr; }
void set_palette(const Palette* p) { g_palette = p; }
void set_rounding(float factor) { g_round = std::clamp(factor, 0.0f, 1.0f); }
float rounding() { return g_round; }
void set_bevel(bool on) { g_bevel = on; }
bool bevel() { return g_bevel; }

void apply_style(float s) {
    g_scale = s;
    // Starting from a fresh style keeps ScaleAllSizes from compounding: at scale 2 the scrollbar
    // is 20 however often this runs. Palette, rounding and scale are baked in here, so a change to
    // the palette or rounding reaches ImGui's own style at the next call.
    ImGuiStyle style;  // ImGui's default sizes and its default dark colours
    ImGui::StyleColorsDark(&style);
    style.WindowPadding = ImVec2(0, 0);
    style.WindowRounding = 0;
    style.WindowBorderSize = 0;
    style.ChildBorderSize = 0;
    style.PopupRounding = 12 * g_round;
    style.PopupBorderSize = 1;
    style.FramePadding = ImVec2(0, 0);
    style.FrameRounding = 10 * g_round;
    style.ItemSpacing = ImVec2(0, 0);
    style.ItemInnerSpacing = ImVec2(0, 0);
    style.ScrollbarSize = 10;
    style.ScrollbarRounding = 5 * g_round;
    // The scrollbar padding of newer ImGui versions has no slot here: 1.86
    // keeps the grab 2 px inside the bar on its own.
    style.GrabMinSize = 32;
    style.ScaleAllSizes(s);
    const Palette& p = palette();
    ImVec4* c = style.Colors;
    c[ImGuiCol_Text] = v4(p.text);
    c[ImGuiCol_WindowBg] = v4(p.bg);
    c[ImGuiCol_ChildBg] = ImVec4(0, 0, 0, 0);
    c[ImGuiCol_PopupBg] = v4(palette_installed() ? p.surface : g_dark ? rgba(36, 36, 40) : rgba(255, 255, 255));
    c[ImGuiCol_Border] = v4(p.border);
    c[ImGuiCol_ScrollbarBg] = ImVec4(0, 0, 0, 0);
    c[ImGuiCol_ScrollbarGrab] = v4(fade(p.text_faint, 0.55f));
    c[ImGuiCol_ScrollbarGrabHovered] = v4(p.text_faint);
    c[ImGuiCol_ScrollbarGrabActive] = v4(p.text_dim);
    c[ImGuiCol_TextSelectedBg] = v4(p.accent_soft);
    c[ImGuiCol_NavHighlight] = v4(p.accent);  // the navigation cursor's colour
    c[ImGuiCol_ModalWindowDimBg] = v4(p.scrim);
    ImGui::GetStyle() = style;
}

float scale() { return g_scale; }
// At scale 1.5, px(1) is 2 and px(3) is 5. A sum of rounded lengths can therefore differ from the
// rounded sum.
float px(float v) { return std::round(v * g_scale); }  // std::round rounds half away from zero

void gap(float h) { ImGui::Dummy(ImVec2(0, px(h))); }

Colour fade(Colour c, float f) {
    ImVec4 v = v4(c);
    v.w *= f;
    return ImGui::ColorConvertFloat4ToU32(v);
}

Colour mix(Colour a, Colour b, float t) {
    const ImVec4 x = v4(a), y = v4(b);
    return ImGui::ColorConvertFloat4ToU32(
        ImVec4(x.x + (y.x - x.x) * t, x.y + (y.y - x.y) * t, x.z + (y.z - x.z) * t, x.w + (y.w - x.w) * t));
}

void begin_frame(float dt) {
    fonts_begin_frame();
    // After a stall the eased values move by at most a tenth of a second's worth.
    g_delta = std::min(dt, 0.1f);
    g_focus_next = false;
    // Read before the count drops, so request_frames(2) makes exactly the next two frames report
    // animating.
    g_animating = g_frames > 0;
    if (g_frames > 0) --g_frames;
}

bool animating() { return g_animating; }
void request_frames(int n) { g_frames = std::max(g_frames, n); }
float frame_delta() { return g_delta; }
void mark_animating() { g_animating = true; }

float animate(std::uint32_t key, float target, float rate) {
    // A key seen for the first time starts at its target and does not move. To ease in from
    // elsewhere, call set_value first.
    auto [it, inserted] = values().try_emplace(key, target);
    if (inserted) return target;
    float& v = it->second;
    // The exponential step makes the motion independent of the frame rate: at rate 22 a 1/60 s
    // frame covers about 31% of the remaining distance.
    v += (1.0f - std::exp(-rate * g_delta)) * (target - v);
    // Without this snap the value would only approach its target, and the interface would go on
    // reporting an animation.
    if (std::abs(target - v) < 0.002f) {
        v = target;
        return v;
    }
    g_animating = true;
    return v;
}

void set_value(std::uint32_t key, float v) {
    values()[key] = v;
    g_animating = true;
}

float ease_out(float t) {
    // The cubic curve starts fast: 0.5 gives 0.875.
    const float c = std::clamp(t, 0.0f, 1.0f);
    return 1.0f - (1.0f - c) * (1.0f - c) * (1.0f - c);
}

void reset_animation_state() {
    values().clear();
    g_frames = 0;
    g_focus_next = false;
    g_animating = false;
}

void focus_next_item() { g_focus_next = true; }
bool focus_next_pending() { return g_focus_next; }
// The first widget to ask gets the request and later ones get false. One that nobody takes is
// dropped by begin_frame.
bool take_focus_next() { return std::exchange(g_focus_next, false); }

void show_focus() {
    ImGuiContext& g = *GImGui;
    // Shows the navigation cursor and keeps a resting mouse from hovering items while the focus
    // leads.
    g.NavDisableHighlight = false;
    g.NavDisableMouseHover = true;
}

int nav_step() {
    if (ImGui::GetCurrentContext() == nullptr) return 0;
    ImGuiContext& g = *GImGui;
    // Compares the focus with the last submitted item, so this has to be called directly after the
    // control it steps.
    if (g.NavId == 0 || g.LastItemData.ID != g.NavId || g.ActiveId != 0 || g.IO.WantTextInput || !g.NavMoveSubmitted)
        return 0;
    const int d = g.NavMoveDir == ImGuiDir_Left ? -1 : g.NavMoveDir == ImGuiDir_Right ? 1 : 0;
    if (d != 0) ImGui::NavMoveRequestCancel();
    return d;
}

bool focus_shown() { return ImGui::GetCurrentContext() != nullptr && !GImGui->NavDisableHighlight; }

bool gamepad_in_use() { return focus_shown() && GImGui->NavInputSource == ImGuiInputSource_Gamepad; }

}  // namespace qel::ui
