// Interface context: ImGui set-up, fonts, input feed and frame snapshots.
#include "runtime/host/ui/ui_context.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace qel::ui {
namespace {

// The interface face; ImGui's own font where the system has none.
const char* font_file() {
    static const char* found = [] {
        for (const char* p : {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                              "/usr/share/fonts/TTF/DejaVuSans.ttf"}) {
            std::error_code ec;
            if (std::filesystem::is_regular_file(p, ec)) return p;
        }
        return static_cast<const char*>(nullptr);
    }();
    return found;
}

}  // namespace

UiContext::UiContext(float ui_scale) : scale_(std::clamp(ui_scale, 0.5f, 4.0f)) {
    ImGuiContext* previous = ImGui::GetCurrentContext();
    context_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad;
    io.BackendFlags |= ImGuiBackendFlags_HasGamepad;
    io.BackendPlatformName = "qel";
    io.BackendRendererName = "qel_overlay";
    map_keys(io);

    const float sizes[3] = {kBodyFontPixels, kHeadingFontPixels, kTitleFontPixels};
    for (int i = 0; i < 3; ++i) {
        const float px = std::round(sizes[i] * scale_);
        ImFontConfig config;
        config.SizePixels = px;
        config.OversampleH = 2;
        config.OversampleV = 1;
        if (const char* file = font_file())
            fonts_[i] = io.Fonts->AddFontFromFileTTF(file, px, &config);
        if (fonts_[i] == nullptr) fonts_[i] = io.Fonts->AddFontDefault(&config);
    }
    unsigned char* alpha = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsAlpha8(&alpha, &w, &h);
    const std::uint64_t atlas = textures_.create(std::uint32_t(w), std::uint32_t(h),
                                                 rgba_from_alpha(alpha, std::size_t(w) * h));
    io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(atlas)));
    io.Fonts->ClearTexData();

    ImGui::StyleColorsDark();
    ImGui::GetStyle().ScaleAllSizes(scale_);
    if (previous != nullptr) ImGui::SetCurrentContext(previous);
}

UiContext::~UiContext() {
    if (ImGui::GetCurrentContext() == context_) {
        ImGui::DestroyContext(context_);
    } else {
        ImGuiContext* previous = ImGui::GetCurrentContext();
        ImGui::DestroyContext(context_);
        ImGui::SetCurrentContext(previous);
    }
}

void UiContext::make_current() { ImGui::SetCurrentContext(context_); }

void UiContext::begin_frame(float width, float height, double seconds) {
    make_current();
    if (in_frame_) ImGui::EndFrame();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(std::max(width, 1.0f), std::max(height, 1.0f));
    io.DisplayFramebufferScale = ImVec2(1.0f, 1.0f);
    io.DeltaTime = seconds > 0.0 ? static_cast<float>(std::min(seconds, 0.25)) : 1.0f / 60.0f;
    input_.feed(io);
    ImGui::NewFrame();
    in_frame_ = true;
}

OverlaySnapshot UiContext::end_frame() {
    make_current();
    if (!in_frame_) return {};
    in_frame_ = false;
    ImGui::Render();
    return snapshot_overlay(*ImGui::GetDrawData(), textures_);
}

void UiContext::clear_queued_input() {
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

ImFont* current_font(FontRole role) {
    if (ImGui::GetCurrentContext() == nullptr) return nullptr;
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    const int i = static_cast<int>(role);
    return i < atlas->Fonts.Size ? atlas->Fonts[i] : nullptr;
}

ImFont* UiContext::font(FontRole role) const { return fonts_[static_cast<int>(role)]; }

}  // namespace qel::ui
