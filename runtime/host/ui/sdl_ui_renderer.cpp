// Interface drawing through SDL's 2D renderer.
#include "runtime/host/ui/sdl_ui_renderer.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/gpu/device/presentation/overlay_frame.h"

namespace qel::ui {
namespace {

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string(what) + ": " + SDL_GetError());
}

void copy_commands(const OverlaySnapshot& from, OverlaySnapshot& to) {
    to.display_pos = from.display_pos;
    to.display_size = from.display_size;
    to.vertices.assign(from.vertices.begin(), from.vertices.end());
    to.indices.assign(from.indices.begin(), from.indices.end());
    to.commands.assign(from.commands.begin(), from.commands.end());
    to.textures.clear();
}

// A record that names a texture whose pixels it does not carry is ignored.
bool malformed(const gpu::OverlayTexture& t) {
    return !t.destroys() && (t.width == 0 || t.height == 0 || t.pixels.size() < std::size_t(t.width) * t.height);
}

SDL_Texture* new_texture(SDL_Renderer* renderer, std::uint32_t width, std::uint32_t height) {
    // ABGR8888 is the byte order R, G, B, A of the registry's words.
    SDL_Texture* t =
        SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, int(width), int(height));
    check(t != nullptr, "interface texture");
    if (SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND) != 0) {
        SDL_DestroyTexture(t);
        check(false, "interface texture blend mode");
    }
    return t;
}

}  // namespace

SdlUiRenderer::~SdlUiRenderer() { forget_textures(); }

void SdlUiRenderer::forget_textures() {
    for (auto& [id, t] : textures_) SDL_DestroyTexture(t);
    textures_.clear();
    // The registry sends every texture again: nothing staged is wanted.
    drop(staging_);
    drop(waiting_);
}

void SdlUiRenderer::drop(StagedChange& change) {
    for (StagedTexture& st : change.textures)
        if (st.texture) SDL_DestroyTexture(st.texture);
    change = {};
}

void SdlUiRenderer::apply_textures(OverlaySnapshot& s) { take(s, false); }

void SdlUiRenderer::draw(OverlaySnapshot& s, bool whole) {
    take(s, true);
    if (whole) finish_uploads();
    draw_commands(shown_);
}

void SdlUiRenderer::finish_uploads() {
    if (!staging_.empty()) upload_staged_rows(~std::uint64_t(0));
}

void SdlUiRenderer::take(OverlaySnapshot& s, bool drawn) {
    // While a change goes up, records of textures the staged changes hold,
    // destroy records (the overlay shown may still draw with the texture)
    // and a change of more than half a frame's share wait behind it; the
    // rest goes up now, and the change going up takes what is left of the
    // frame's share. With none going up, a change of more than the share is
    // staged.
    const bool busy = !staging_.empty();
    std::vector<gpu::OverlayTexture> now, later;
    std::uint64_t now_bytes = 0;
    for (gpu::OverlayTexture& t : s.textures) {
        if (malformed(t)) continue;
        if (busy && (t.destroys() || staging_.holds(t.id) || waiting_.holds(t.id))) {
            later.push_back(std::move(t));
        } else {
            now_bytes += 4ull * t.width * t.height;
            now.push_back(std::move(t));
        }
    }
    s.textures.clear();
    if (now_bytes > (busy ? gpu::kOverlayUploadBytesPerFrame / 2 : gpu::kOverlayUploadBytesPerFrame)) {
        for (gpu::OverlayTexture& t : now) later.push_back(std::move(t));
        now.clear();
        now_bytes = 0;
    }
    for (const gpu::OverlayTexture& up : now) apply_now(up);
    stage(later);
    if (drawn) place_overlay(s);
    const std::uint64_t copied = staging_.empty() ? 0 : upload_staged_rows(gpu::kOverlayUploadBytesPerFrame - now_bytes);
    largest_frame_upload_ = std::max(largest_frame_upload_, now_bytes + copied);
}

void SdlUiRenderer::stage(std::vector<gpu::OverlayTexture>& records) {
    StagedChange& into = staging_.empty() ? staging_ : waiting_;
    for (gpu::OverlayTexture& t : records) {
        // A newer record of a texture of the same change replaces it.
        auto same = std::find_if(into.textures.begin(), into.textures.end(),
                                 [&](const StagedTexture& st) { return st.record.id == t.id; });
        if (same == into.textures.end()) {
            into.textures.push_back({std::move(t), nullptr, 0});
        } else {
            if (same->texture) SDL_DestroyTexture(same->texture);
            *same = {std::move(t), nullptr, 0};
        }
    }
}

void SdlUiRenderer::place_overlay(const OverlaySnapshot& s) {
    // The newest overlay is the one to show: it waits only for the staged
    // textures it draws with (new pixels of the same texture may be laid
    // out anew, as a font atlas rebuilt at its old size is).
    const auto waits_for = [&](const StagedChange& change) {
        std::vector<std::uint64_t> ids;
        for (const StagedTexture& st : change.textures)
            if (!st.record.destroys()) ids.push_back(st.record.id);
        return gpu::draws_with_any(s.commands, ids);
    };
    // An older overlay staged where it goes or later is dropped; one staged
    // earlier is still shown in its turn, so that the overlay moves on while
    // a large texture comes anew at every frame.
    StagedChange* into = waits_for(waiting_) ? &waiting_ : waits_for(staging_) ? &staging_ : nullptr;
    waiting_.overlay_came = false;
    if (into != &waiting_) staging_.overlay_came = false;
    if (into) {
        copy_commands(s, into->overlay);
        into->overlay_came = true;
    } else {
        copy_commands(s, shown_);
    }
}

void SdlUiRenderer::apply_now(const gpu::OverlayTexture& up) {
    auto it = textures_.find(up.id);
    if (up.destroys()) {
        if (it != textures_.end()) {
            SDL_DestroyTexture(it->second);
            textures_.erase(it);
        }
        return;
    }
    int w = 0, h = 0;
    if (it != textures_.end()) SDL_QueryTexture(it->second, nullptr, nullptr, &w, &h);
    if (it == textures_.end() || w != int(up.width) || h != int(up.height)) {
        if (it != textures_.end()) {
            SDL_DestroyTexture(it->second);
            textures_.erase(it);
        }
        it = textures_.emplace(up.id, new_texture(renderer_, up.width, up.height)).first;
    }
    check(SDL_UpdateTexture(it->second, nullptr, up.pixels.data(), int(4 * up.width)) == 0,
          "interface texture upload");
}

std::uint64_t SdlUiRenderer::upload_staged_rows(std::uint64_t share) {
    std::uint64_t left = share, copied = 0;
    // A change put in force lets the one that waited behind it go up in
    // what is left of the frame's share (the newest overlay often has no
    // textures at all).
    while (!staging_.empty()) {
        const std::uint64_t before = copied;
        for (StagedTexture& st : staging_.textures) {
            if (st.complete()) continue;
            const gpu::OverlayTexture& t = st.record;
            const std::uint64_t pitch = 4ull * t.width;
            std::uint64_t rows = std::min<std::uint64_t>(t.height - st.rows_done, left / pitch);
            if (rows == 0 && copied == 0) rows = 1;  // a row wider than the share still goes up
            if (rows == 0) break;
            if (!st.texture) st.texture = new_texture(renderer_, t.width, t.height);
            const SDL_Rect rect{0, int(st.rows_done), int(t.width), int(rows)};
            check(SDL_UpdateTexture(st.texture, &rect, t.pixels.data() + std::size_t(st.rows_done) * t.width,
                                    int(pitch)) == 0,
                  "interface texture upload");
            st.rows_done += std::uint32_t(rows);
            copied += rows * pitch;
            left -= std::min(left, rows * pitch);
        }
        if (copied != before) {
            staged_change_bytes_ += copied - before;
            ++staged_change_frames_;
        }
        if (!std::all_of(staging_.textures.begin(), staging_.textures.end(),
                         [](const StagedTexture& st) { return st.complete(); }))
            break;
        put_staged_in_force();
    }
    return copied;
}

void SdlUiRenderer::put_staged_in_force() {
    for (StagedTexture& st : staging_.textures) {
        if (auto live = textures_.find(st.record.id); live != textures_.end()) {
            SDL_DestroyTexture(live->second);
            textures_.erase(live);
        }
        if (st.record.destroys()) continue;
        textures_[st.record.id] = st.texture;
        st.texture = nullptr;
    }
    if (staging_.overlay_came) shown_ = std::move(staging_.overlay);
    if (log_ && staged_change_bytes_ != 0)
        std::fprintf(stderr, "PRESENTER interface textures: %llu bytes went up over %llu frames under the overlay shown before\n",
                     static_cast<unsigned long long>(staged_change_bytes_),
                     static_cast<unsigned long long>(staged_change_frames_));
    staged_change_bytes_ = staged_change_frames_ = 0;
    staging_ = std::move(waiting_);
    waiting_ = {};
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

void SdlUiRenderer::draw_commands(const OverlaySnapshot& s) {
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
