// The display part of a settings apply over SDL and the GPU presenter: the
// window through the platform's window-mode routine, vsync of the SDL
// renderer, the renderer record and options handed to the presenter, its size
// and display notices, and the frame texture's scale mode.
#pragma once

#include <functional>

#include "runtime/gpu/device/presentation/stages.h"
#include "runtime/host/present/presentation_options.h"
#include "runtime/host/settings/settings_apply.h"
#include "runtime/settings/bridge/scene_source_link.h"

struct SDL_Renderer;
struct SDL_Texture;

namespace qel {

struct SdlDisplayHooks {
    // Window size and mode (borderless desktop fullscreen, exclusive by the
    // closest display mode with its fallback); throws "label: SDL error".
    std::function<void(const PcSettings&)> apply_window;
    std::function<SDL_Renderer*()> renderer;  // null with the GPU presenter
    std::function<SDL_Texture*()> frame_texture;
    std::function<gpu::Presenter*()> presenter;
    std::function<void(std::uint32_t&, std::uint32_t&, bool borderless)> window_pixels;
    // Where the record an Apply hands over goes for the upscale and post
    // stages, with whether the native grid is on.
    std::function<void(const RendererRecord&, bool native_grid)> stage_sink;
    std::function<bool()> native_grid_view;
    // The run's scene source, which takes the record of every Apply and
    // preview (null: the run has none).
    gpu::SceneSourceLink* scene_source = nullptr;
};

class SdlDisplayPart final : public DisplayPart {
public:
    explicit SdlDisplayPart(SdlDisplayHooks hooks) : hooks_(std::move(hooks)) {}

    void apply_window(const PcSettings& settings) override;
    bool has_sdl_renderer() const override;
    bool set_renderer_vsync(bool on, std::string& error) override;
    bool has_presenter() const override;
    void apply_presentation_stages(const RendererRecord& record) override;
    void set_presenter_options(const gpu::PresentOptions& options) override;
    void window_pixels(std::uint32_t& width, std::uint32_t& height, bool borderless) override;
    void presenter_resize(std::uint32_t width, std::uint32_t height) override;
    void presenter_display_changed() override;
    bool has_frame_texture() const override;
    void set_frame_scale_nearest(bool nearest, const char* label) override;

private:
    SdlDisplayHooks hooks_;
};

}  // namespace qel
