// Interface context: one Dear ImGui context with our compat layer around it:
// fonts baked once at the sizes the pages use, the font atlas in the texture
// registry, our own input state fed in at every frame, and a frame that ends
// in an owned overlay snapshot. No ImGui platform back end is involved.
#pragma once

#include <memory>

#include "runtime/host/ui/overlay_snapshot.h"
#include "runtime/host/ui/texture_registry.h"
#include "runtime/host/ui/ui_input.h"

struct ImGuiContext;
struct ImFont;

namespace qel::ui {

enum class FontRole { body, heading, title };

// The pixel sizes the fonts are baked at, before the interface scale.
inline constexpr float kBodyFontPixels = 18.0f;
inline constexpr float kHeadingFontPixels = 24.0f;
inline constexpr float kTitleFontPixels = 34.0f;

// The baked font of `role` in the current ImGui context (the pages draw
// with it between PushFont and PopFont); null outside a UiContext.
ImFont* current_font(FontRole role);

class UiContext {
public:
    explicit UiContext(float ui_scale = 1.0f);
    ~UiContext();
    UiContext(const UiContext&) = delete;
    UiContext& operator=(const UiContext&) = delete;

    void make_current();
    // Starts a frame of the given display size; `seconds` since the last one.
    void begin_frame(float width, float height, double seconds);
    // Ends it and returns the snapshot (texture changes included).
    OverlaySnapshot end_frame();
    bool in_frame() const { return in_frame_; }

    // Forgets queued and held input, ours and ImGui's: keys, mouse, typed
    // text, navigation and the active item.
    void clear_queued_input();

    UiInput& input() { return input_; }
    TextureRegistry& textures() { return textures_; }
    ImFont* font(FontRole role) const;
    float scale() const { return scale_; }

private:
    ImGuiContext* context_ = nullptr;
    UiInput input_;
    TextureRegistry textures_;
    ImFont* fonts_[3] = {nullptr, nullptr, nullptr};
    float scale_ = 1.0f;
    bool in_frame_ = false;
};

}  // namespace qel::ui
