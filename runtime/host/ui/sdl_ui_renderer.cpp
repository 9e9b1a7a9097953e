// Interface drawing through SDL's 2D renderer.
#include "runtime/host/ui/sdl_ui_renderer.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/gpu/device/presentation/overlay_frame.h"

namespace qel::ui {
namespace {

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string(what) + ": " + SDL_GetError());
}

}  // namespace

SdlUiRenderer::~SdlUiRenderer() { forget_textures(); }

void SdlUiRenderer::forget_textures() {
    for (auto& [id, t] : textures_) SDL_DestroyTexture(t);
    textures_.clear();
}

void SdlUiRenderer::apply_textures(const OverlaySnapshot& s) {
    for (const gpu::OverlayTexture& up : s.textures) {
        auto it = textures_.find(up.id);
        if (up.destroys()) {
            if (it != textures_.end()) {
                SDL_DestroyTexture(it->second);
                textures_.erase(it);
            }
            continue;
        }
        int w = 0, h = 0;
        if (it != textures_.end()) SDL_QueryTexture(it->second, nullptr, nullptr, &w, &h);
        if (it == textures_.end() || w != int(up.width) || h != int(up.height)) {
            if (it != textures_.end()) {
                SDL_DestroyTexture(it->second);
                textures_.erase(it);
            }
            // ABGR8888 is the byte order R, G, B, A of the registry's words.
            SDL_Texture* t = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC,
                                               int(up.width), int(up.height));
            check(t != nullptr, "interface texture");
            check(SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND) == 0, "interface texture blend mode");
            it = textures_.emplace(up.id, t).first;
        }
        check(SDL_UpdateTexture(it->second, nullptr, up.pixels.data(), int(4 * up.width)) == 0,
              "interface texture upload");
    }
}

bool SdlUiRenderer::hold_picture() {
    const std::uint64_t key = gpu::kHeldPictureKey;
    auto it = textures_.find(key);
    int w = 0, h = 0;
    std::vector<std::uint32_t> pixels;
    const bool read = SDL_GetRendererOutputSize(renderer_, &w, &h) == 0 && w > 0 && h > 0 &&
                      (pixels.resize(std::size_t(w) * std::size_t(h)),
                       SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_ABGR8888, pixels.data(), 4 * w) == 0);
    int tw = 0, th = 0;
    if (it != textures_.end()) SDL_QueryTexture(it->second, nullptr, nullptr, &tw, &th);
    if (it != textures_.end() && (!read || tw != w || th != h)) {
        SDL_DestroyTexture(it->second);
        textures_.erase(it);
        it = textures_.end();
    }
    if (!read) return false;
    if (it == textures_.end()) {
        SDL_Texture* t = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, w, h);
        if (t == nullptr) return false;
        SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
        it = textures_.emplace(key, t).first;
    }
    // The read-back's alpha is the window's; the held picture is opaque.
    for (std::uint32_t& p : pixels) p |= 0xFF000000u;
    return SDL_UpdateTexture(it->second, nullptr, pixels.data(), 4 * w) == 0;
}

void SdlUiRenderer::draw(const OverlaySnapshot& s) {
    apply_textures(s);
    int out_w = 0, out_h = 0;
    check(SDL_GetRendererOutputSize(renderer_, &out_w, &out_h) == 0, "interface output size");
    const std::size_t vertices = s.vertex_count();
    const std::uint8_t* base = s.vertices.data();
    for (const OverlayCommand& c : s.commands) {
        if (c.vertex_offset >= vertices || std::size_t(c.first_index) + c.element_count > s.indices.size()) continue;
        const float x0 = std::max(c.clip_rect[0] - s.display_pos[0], 0.0f);
        const float y0 = std::max(c.clip_rect[1] - s.display_pos[1], 0.0f);
        const float x1 = std::min(c.clip_rect[2] - s.display_pos[0], float(out_w));
        const float y1 = std::min(c.clip_rect[3] - s.display_pos[1], float(out_h));
        if (x1 <= x0 || y1 <= y0) continue;
        const SDL_Rect clip{int(x0), int(y0), int(std::ceil(x1 - int(x0))), int(std::ceil(y1 - int(y0)))};
        check(SDL_RenderSetClipRect(renderer_, &clip) == 0, "interface clip");
        auto found = textures_.find(c.texture_key);
        SDL_Texture* texture = found == textures_.end() ? nullptr : found->second;
        const std::uint8_t* v = base + std::size_t(c.vertex_offset) * OverlaySnapshot::kVertexBytes;
        const int count = int(vertices - c.vertex_offset);
        const int stride = int(OverlaySnapshot::kVertexBytes);
        check(SDL_RenderGeometryRaw(renderer_, texture, reinterpret_cast<const float*>(v), stride,
                                    reinterpret_cast<const SDL_Color*>(v + 16), stride,
                                    reinterpret_cast<const float*>(v + 8), stride, count,
                                    s.indices.data() + c.first_index, int(c.element_count), 2) == 0,
              "interface geometry");
    }
    check(SDL_RenderSetClipRect(renderer_, nullptr) == 0, "interface clip");
}

}  // namespace qel::ui
