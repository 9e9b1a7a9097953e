// Interface context: one Dear ImGui context with our compat layer around it:
// the kit's fonts and style (fonts baked at the sizes asked for, a new atlas
// made when a new size or picture arrives, between frames or on a worker
// while the frames go on), the font atlas in the texture registry, our own input state fed in at every frame, and a
// frame that ends in an owned overlay snapshot. No ImGui platform back end is
// involved.
#pragma once

#include <cstdint>
#include <memory>

#include "runtime/host/ui/kit/kit_fonts.h"
#include "runtime/host/ui/kit/ui_kit.h"
#include "runtime/host/ui/overlay_snapshot.h"
#include "runtime/host/ui/texture_registry.h"
#include "runtime/host/ui/ui_input.h"

struct ImGuiContext;

namespace qel::ui {

class UiContext {
public:
    // `builds`: where the atlas's texels are made after the first (a window
    // keeps its frames with them made on a worker).
    explicit UiContext(float ui_scale = 1.0f, AtlasBuilds builds = AtlasBuilds::between_frames);
    ~UiContext();
    UiContext(const UiContext&) = delete;
    UiContext& operator=(const UiContext&) = delete;

    // Also makes its texture registry the one current_textures() gives.
    void make_current();
    // Starts a frame of the given display size; `seconds` since the last one.
    void begin_frame(float width, float height, double seconds);
    // Ends it and returns the snapshot (texture changes included).
    OverlaySnapshot end_frame();

    // Forgets queued and held input, ours and ImGui's: keys, mouse, typed
    // text, navigation and the active item.
    void clear_queued_input();

    // A new font atlas is asked for or being built: the frames draw with
    // the one in use (text at a new size in a nearby baked size) until it is in.
    bool atlas_changing() const { return atlas_change_pending(fonts_); }

    UiInput& input() { return input_; }
    TextureRegistry& textures() { return textures_; }
    float scale() const { return scale_; }

private:
    // Takes a new font atlas (the kit's sizes and pictures) and uploads it,
    // or starts a due one.
    void update_atlas(AtlasBuilds builds);

    // The kit's fonts of this context (ImGui's user data of its IO): made
    // before the context, gone after it.
    KitFonts fonts_;
    ImGuiContext* context_ = nullptr;
    UiInput input_;
    TextureRegistry textures_;
    std::uint64_t atlas_texture_ = 0;
    std::uint32_t atlas_w_ = 0, atlas_h_ = 0;
    float scale_ = 1.0f;
    AtlasBuilds builds_ = AtlasBuilds::between_frames;
    bool in_frame_ = false;
};

// The texture registry of the context last made current on this thread while
// that context is ImGui's current one; null otherwise.
TextureRegistry* current_textures();

}  // namespace qel::ui
