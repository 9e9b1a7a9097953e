// SDL renderer presenter: texture upload, placement, pacing and read-back.
#include "runtime/host/present/sdl_presenter.h"

#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <string>

#include "runtime/gpu/frame_store.h"
#include "runtime/host/present/presentation_rect.h"
#include "runtime/host/window/sdl_shim.h"

namespace qel {
namespace {

// Shows pictures through an SDL renderer and one streaming texture, which is rebuilt when the
// picture size changes. New frames, raw rows, idle passes and captures all end in render, which
// counts the presentation, makes any owed upload, places the texture and draws the overlay on top.
// held_ is the frame last given, so that a repeat skips the upload, and upload_owed_ marks a held
// frame that has not reached the texture yet. Failed drawing calls throw, while a refused vsync
// setting is only logged.
constexpr int kMaxSide = 16384;

// The message takes SDL's last error, so no other SDL call should come between the failing one and
// this.
void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string(what) + ": " + SDL_GetError());
}

std::int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Integer scaling forces nearest whatever filter is set, so enlarged pixels keep hard edges.
bool nearest_filter(const PcSettings& s) { return s.integer_scaling || s.scaling_filter == "nearest"; }

}  // namespace

SdlPresenter::SdlPresenter(SDL_Window* window, const PcSettings& settings) : window_(window), settings_(settings) {
    renderer_ = SDL_CreateRenderer(window, -1, 0);
    // The destructor does not run when a constructor throws, but at this point there is nothing to
    // release.
    if (renderer_ == nullptr) throw std::runtime_error(SDL_GetError());
    if (!sdl::set_render_vsync(renderer_, settings.vsync ? 1 : 0))
        std::cerr << "SDL vsync setting unavailable (" << SDL_GetError() << "); continuing\n";
}

SdlPresenter::~SdlPresenter() {
    // The texture goes first: destroying the renderer frees its textures, and a later call would
    // get a dead pointer.
    if (texture_ != nullptr) SDL_DestroyTexture(texture_);
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
}

void SdlPresenter::set_scale_mode(const char* label) {
    // Without a texture there is nothing to set; upload applies the filter when it creates one.
    if (texture_ == nullptr) return;
    check(SDL_SetTextureScaleMode(texture_, nearest_filter(settings_) ? SDL_ScaleModeNearest : SDL_ScaleModeLinear) == 0,
          label);
}

void SdlPresenter::apply_settings(const PcSettings& settings, const RendererRecord&) {
    // Compared before settings_ is overwritten, so vsync is touched only on a real change.
    const bool vsync_changed = settings.vsync != settings_.vsync;
    settings_ = settings;
    if (vsync_changed && !sdl::set_render_vsync(renderer_, settings.vsync ? 1 : 0))
        std::cerr << "SDL vsync setting unavailable (" << SDL_GetError() << "); continuing\n";
    set_scale_mode("scaling filter");
    // With no held frame even the same one is uploaded again, which runs the effects with the new
    // settings. Clearing the pacing makes the next picture due at once.
    held_.reset();
    pacing_.clear();
}

void SdlPresenter::targets_reset(bool /*device_lost*/) {
    // The texture's contents are gone with the targets; the next frame
    // rebuilds it.
    held_.reset();
    if (texture_ != nullptr) SDL_DestroyTexture(texture_);
    // Until a new upload, render finds no texture and shows only the black clear and the overlay.
    texture_ = nullptr;
    texture_w_ = texture_h_ = 0;
}

void SdlPresenter::upload(const void* rgba, int width, int height, int pitch) {
    if (texture_ == nullptr || texture_w_ != width || texture_h_ != height) {
        if (texture_ != nullptr) SDL_DestroyTexture(texture_);
        texture_w_ = texture_h_ = 0;
        // ABGR8888 is the byte order R, G, B, A: the frame store's word order.
        texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STREAMING, width, height);
        if (texture_ == nullptr) throw std::runtime_error(SDL_GetError());
        texture_w_ = width;
        texture_h_ = height;
        // The arcade's alpha byte carries nothing; draw the picture opaque.
        check(SDL_SetTextureBlendMode(texture_, SDL_BLENDMODE_NONE) == 0, "frame blend mode");
        set_scale_mode("scaling filter");
    }
    // The upload takes the picture that process returns and effects_.stride, not the caller's rows
    // and pitch.
    const void* picture = effects_.process(rgba, width, height, pitch, settings_);
    check(SDL_UpdateTexture(texture_, nullptr, picture, effects_.stride) == 0, "frame upload");
    ++submitted_;
}

void SdlPresenter::present_rgba(const void* rgba, int width, int height, int pitch, std::uint32_t cap) {
    // A row needs four bytes per pixel: a width of 320 takes a pitch of at least 1280.
    if (rgba == nullptr || width <= 0 || height <= 0 || pitch < 4 * width)
        throw std::runtime_error("invalid guest framebuffer");
    // The raw rows replace the texture's contents, so a held frame would wrongly pass as already
    // uploaded.
    held_.reset();
    upload_owed_ = false;
    upload(rgba, width, height, pitch);
    render(cap, nullptr);
}

void SdlPresenter::present_frame(const std::shared_ptr<const VideoFrame>& frame, std::uint32_t cap) {
    if (!frame) throw std::runtime_error("invalid immutable guest framebuffer");
    last_sequence_ = frame->sequence;
    const VideoFrame& f = *frame;
    if (f.width < 1 || f.width > kMaxSide || f.height < 1 || f.height > kMaxSide ||
        f.pixels.size() != static_cast<std::size_t>(f.width) * f.height)
        throw std::runtime_error("invalid immutable guest framebuffer");
    // Comparing pointers is enough, because held_ keeps its frame alive and the address cannot be
    // reused. If an earlier upload failed to create the texture, the frame is not taken as a
    // repeat.
    if (frame == held_ && (texture_ != nullptr || upload_owed_)) {
        render(cap, nullptr);
        return;
    }
    held_ = frame;
    // On a window nobody sees the frame is uploaded only when a
    // presentation draws.
    upload_owed_ = static_cast<bool>(unseen_frame_);
    if (!upload_owed_)
        upload(f.pixels.data(), static_cast<int>(f.width), static_cast<int>(f.height), static_cast<int>(4 * f.width));
    render(cap, nullptr);
}

void SdlPresenter::present_idle(std::uint32_t cap) { render(cap, nullptr); }

bool SdlPresenter::presentation_due(std::uint32_t cap) const { return pacing_.due(now_ns(), cap); }

bool SdlPresenter::capture(PresentedPicture& out, std::uint32_t cap) {
    // Passing a target makes render draw even on a window nobody sees.
    render(cap, &out);
    return true;
}

void SdlPresenter::render(std::uint32_t cap, PresentedPicture* capture) {
    // Pacing and presented_ advance before the early return, so unseen passes keep the cadence;
    // drawn_ counts only passes that reach the end.
    pacing_.presented(now_ns(), cap);
    ++presented_;
    // Nobody sees the window: the interface runs its frame, and the picture
    // is drawn only for a reader.
    if (capture == nullptr && unseen_frame_ && !unseen_frame_()) return;
    // Several frames may have come since the last drawing; only the latest is uploaded.
    if (upload_owed_ && held_)
        upload(held_->pixels.data(), static_cast<int>(held_->width), static_cast<int>(held_->height),
               static_cast<int>(4 * held_->width));
    // Cleared after the upload, so one that throws stays owed.
    upload_owed_ = false;
    check(SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255) == 0, "clear color");
    check(SDL_RenderClear(renderer_) == 0, "clear");
    int out_w = 0, out_h = 0;
    if (texture_ != nullptr || capture != nullptr) check(SDL_GetRendererOutputSize(renderer_, &out_w, &out_h) == 0, "output size");
    if (texture_ != nullptr) {
        const PresentationRect r = presentation_rect(out_w, out_h, texture_w_, texture_h_, settings_);
        const SDL_FRect dst{r.x, r.y, r.width, r.height};
        check(SDL_RenderCopyF(renderer_, texture_, nullptr, &dst) == 0, "frame draw");
    }
    if (overlay_drawer_) overlay_drawer_(renderer_);
    if (capture != nullptr) {
        capture->width = out_w;
        capture->height = out_h;
        // One word per pixel, rows without gaps: 640x480 gives 307200 words and a row pitch of
        // 2560 bytes.
        capture->pixels.assign(static_cast<std::size_t>(out_w) * out_h, 0);
        // Read after the overlay, so that it is in the picture, and before the present call, after
        // which SDL no longer guarantees the back buffer's contents.
        check(SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_ABGR8888, capture->pixels.data(), 4 * out_w) == 0,
              "read back");
    }
    SDL_RenderPresent(renderer_);
    ++drawn_;
}

}  // namespace qel
