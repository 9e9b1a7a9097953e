// The display part of a settings apply over SDL and the GPU presenter.
#include "runtime/host/settings/sdl_display_part.h"

#include <SDL.h>

#include <stdexcept>

#include "runtime/settings/bridge/renderer_record.h"
#include "runtime/settings/bridge/scene_picture_hold.h"

namespace qel {

void SdlDisplayPart::apply_window(const PcSettings& s) {
    if (hooks_.apply_window) hooks_.apply_window(s);
}

bool SdlDisplayPart::has_sdl_renderer() const { return hooks_.renderer && hooks_.renderer() != nullptr; }

bool SdlDisplayPart::set_renderer_vsync(bool on, std::string& error) {
    SDL_Renderer* r = hooks_.renderer ? hooks_.renderer() : nullptr;
    if (r == nullptr) return true;
    if (SDL_RenderSetVSync(r, on ? 1 : 0) == 0) return true;
    error = SDL_GetError();
    return false;
}

bool SdlDisplayPart::has_presenter() const { return hooks_.presenter && hooks_.presenter() != nullptr; }

void SdlDisplayPart::apply_presentation_stages(const RendererRecord& record) {
    const bool grid = hooks_.native_grid_view && hooks_.native_grid_view();
    // One record, the apply's: the upscale and post stages read their
    // options from it, the running scene source its sizes, its HUD and its
    // scene options.
    if (hooks_.stage_sink) hooks_.stage_sink(record, grid);
    if (hooks_.scene_source) hooks_.scene_source->apply(record);
    // A picture held under a menu is drawn anew with them, then held again.
    gpu::redraw_held_scene_picture();
}

void SdlDisplayPart::set_presenter_options(const gpu::PresentOptions& o) {
    if (gpu::Presenter* p = hooks_.presenter ? hooks_.presenter() : nullptr) p->set_options(o);
}

void SdlDisplayPart::window_pixels(std::uint32_t& w, std::uint32_t& h, bool borderless) {
    w = h = 0;
    if (hooks_.window_pixels) hooks_.window_pixels(w, h, borderless);
}

void SdlDisplayPart::presenter_resize(std::uint32_t w, std::uint32_t h) {
    if (gpu::Presenter* p = hooks_.presenter ? hooks_.presenter() : nullptr) p->resize(w, h);
}

void SdlDisplayPart::presenter_display_changed() {
    if (gpu::Presenter* p = hooks_.presenter ? hooks_.presenter() : nullptr) p->display_changed();
}

bool SdlDisplayPart::has_frame_texture() const { return hooks_.frame_texture && hooks_.frame_texture() != nullptr; }

void SdlDisplayPart::set_frame_scale_nearest(bool nearest, const char* label) {
    SDL_Texture* t = hooks_.frame_texture ? hooks_.frame_texture() : nullptr;
    if (t == nullptr) return;
    if (SDL_SetTextureScaleMode(t, nearest ? SDL_ScaleModeNearest : SDL_ScaleModeLinear) != 0)
        throw std::runtime_error(std::string(label) + ": " + SDL_GetError());
}

}  // namespace qel
