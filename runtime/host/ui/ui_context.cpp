// Interface context: ImGui set-up, fonts, input feed and frame snapshots.
#include "runtime/host/ui/ui_context.h"

#include "runtime/host/ui/kit/layout.h"
#include "runtime/host/ui/kit/ui_kit.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace qel::ui {

namespace {
// process-wide: the context a thread made current, as ImGui's own current context is
thread_local UiContext* g_current = nullptr;
thread_local ImGuiContext* g_current_imgui = nullptr;
}  // namespace

// Both records must agree. If other code has switched ImGui to another context since
// make_current(), the result is null rather than a registry that does not belong to the context
// being drawn.
TextureRegistry* current_textures() {
    if (g_current == nullptr || ImGui::GetCurrentContext() != g_current_imgui) return nullptr;
    return &g_current->textures();
}

UiContext::UiContext(float ui_scale, AtlasBuilds builds) : scale_(std::clamp(ui_scale, 0.5f, 4.0f)), builds_(builds) {
    // Building the interface needs its own context current, so the caller's is remembered and put
    // back at the end. g_current is not touched: current_textures() does not give this registry
    // before make_current().
    ImGuiContext* previous = ImGui::GetCurrentContext();
    context_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(context_);
    attach_kit_fonts(&fonts_);
    ImGuiIO& io = ImGui::GetIO();
    // Null names keep ImGui from writing its settings and log files.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad;
    io.BackendFlags |= ImGuiBackendFlags_HasGamepad;
    io.BackendPlatformName = "qel";
    io.BackendRendererName = "qel_overlay";
    map_keys(io);

    // The kit starts on its dark palette.
    set_dark(true);
    load_fonts();
    apply_style(scale_);
    // The first frame needs an atlas: its two faces at one size are built
    // at once.
    update_atlas(AtlasBuilds::between_frames);
    if (previous != nullptr) ImGui::SetCurrentContext(previous);
}

UiContext::~UiContext() {
    // Without this, current_textures() could hand out the registry of a destroyed context.
    if (g_current == this) g_current = nullptr, g_current_imgui = nullptr;
    ImGuiContext* before = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(context_);
    // The atlas is reached through the current context's IO, so this has to happen while the
    // context is current and still exists.
    forget_atlas(ImGui::GetIO().Fonts);
    ImGui::SetCurrentContext(before);
    if (ImGui::GetCurrentContext() == context_) {
        ImGui::DestroyContext(context_);
    } else {
        // Another context was current before, and it is made current again whatever the
        // destruction does to ImGui's pointer.
        ImGuiContext* previous = ImGui::GetCurrentContext();
        ImGui::DestroyContext(context_);
        ImGui::SetCurrentContext(previous);
    }
}

void UiContext::make_current() {
    ImGui::SetCurrentContext(context_);
    g_current = this;
    g_current_imgui = context_;
}

void UiContext::update_atlas(AtlasBuilds builds) {
    std::vector<std::uint32_t> rgba;
    if (!ui::update_atlas(builds, rgba)) return;
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    const auto w = std::uint32_t(atlas->TexWidth), h = std::uint32_t(atlas->TexHeight);
    // At an unchanged size the texture keeps its id and only its texels are replaced. Growing from
    // 512 x 512 to 512 x 1024 destroys it and creates another; id 0 means none exists yet.
    if (atlas_texture_ != 0 && w == atlas_w_ && h == atlas_h_) {
        textures_.update(atlas_texture_, std::move(rgba));
    } else {
        if (atlas_texture_ != 0) textures_.destroy(atlas_texture_);
        atlas_texture_ = textures_.create(w, h, std::move(rgba));
        atlas_w_ = w;
        atlas_h_ = h;
    }
    atlas->SetTexID(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(atlas_texture_)));
}

void UiContext::begin_frame(float width, float height, double seconds) {
    make_current();
    // A frame begun but never ended is closed without being rendered, since ImGui does not accept
    // a second NewFrame() inside an open one.
    if (in_frame_) ImGui::EndFrame();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(std::max(width, 1.0f), std::max(height, 1.0f));
    io.DisplayFramebufferScale = ImVec2(1.0f, 1.0f);
    // ImGui needs a positive step: 0 or less becomes 1/60 s, and a 2 s stall counts as 0.25 s.
    io.DeltaTime = seconds > 0.0 ? static_cast<float>(std::min(seconds, 0.25)) : 1.0f / 60.0f;
    // Input and atlas come before NewFrame(), which reads the IO record and works with the fonts
    // as they then are.
    input_.feed(io);
    update_atlas(builds_);
    ImGui::NewFrame();
    ui::begin_frame(io.DeltaTime);
    ui_layout::new_frame();
    in_frame_ = true;
}

OverlaySnapshot UiContext::end_frame() {
    make_current();
    if (!in_frame_) return {};
    in_frame_ = false;
    ImGui::Render();
    // ImGui's draw data lasts only until the next frame starts, so the snapshot is taken at once.
    return snapshot_overlay(*ImGui::GetDrawData(), textures_);
}

void UiContext::clear_queued_input() {
    // The ImGui calls below act on whichever context is current, so this one is selected first.
    make_current();
    input_.clear();
    ImGuiIO& io = ImGui::GetIO();
    io.ClearInputCharacters();
    io.ClearInputKeys();
    for (bool& b : io.MouseDown) b = false;
    for (float& n : io.NavInputs) n = 0.0f;
    io.MouseWheel = 0.0f;
    ImGui::ClearActiveID();
}

}  // namespace qel::ui
