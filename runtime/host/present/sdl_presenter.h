// SDL renderer presenter: draws the arcade picture with SDL's 2D renderer.
// The latest frame, through the CPU effects of the settings (FXAA,
// sharpening, gamma, scanlines), goes into a streaming texture (re-created
// when the frame size changes, never re-uploaded for the frame already
// shown), placed by presentation_rect on a black output, paced at the
// platform's cap. On a window nobody sees (an unseen frame hook is set) a
// presentation runs the interface's frame but draws nothing unless the
// hook says a reader wants the picture; the frame is then uploaded too.
#pragma once

#include <functional>
#include <memory>

#include "runtime/gpu/post/presentation_effects.h"
#include "runtime/host/present/presentation_pacing.h"
#include "runtime/host/present/presenter.h"
#include "runtime/settings/pc_settings.h"

struct SDL_Renderer;
struct SDL_Texture;

namespace qel {

class SdlPresenter final : public Presenter {
public:
    // Creates the renderer on `window` with SDL's default driver (the
    // SDL_HINT_RENDER_DRIVER hint chooses one). Throws std::runtime_error with
    // SDL's error text when that fails. A refused vsync setting prints a
    // notice on standard error and presentation continues.
    SdlPresenter(SDL_Window* window, const PcSettings& settings);
    ~SdlPresenter() override;
    SdlPresenter(const SdlPresenter&) = delete;
    SdlPresenter& operator=(const SdlPresenter&) = delete;

    const char* name() const override { return "sdl_renderer"; }
    void present_frame(const std::shared_ptr<const VideoFrame>& frame, std::uint32_t cap) override;
    void present_rgba(const void* rgba, int width, int height, int pitch, std::uint32_t cap) override;
    void present_idle(std::uint32_t cap) override;
    bool presentation_due(std::uint32_t cap) const override;
    void clear_pacing() override { pacing_.clear(); }
    void drop_held_frame() override { held_.reset(); }
    void apply_settings(const PcSettings& settings, const RendererRecord& record) override;
    void resize(int, int) override {}  // SDL's renderer follows the window itself
    void display_changed() override {}
    void targets_reset(bool device_lost) override;
    bool capture(PresentedPicture& out, std::uint32_t cap) override;
    std::uint64_t frames_presented() const override { return presented_; }
    std::uint64_t frames_drawn() const override { return drawn_; }
    std::uint64_t frames_submitted() const override { return submitted_; }
    std::uint64_t last_sequence() const override { return last_sequence_; }

    SDL_Renderer* renderer() const { return renderer_; }
    // Draws over every picture before it is read back or presented (the
    // interface frame and its captures).
    void set_overlay_drawer(std::function<void(SDL_Renderer*)> drawer) { overlay_drawer_ = std::move(drawer); }
    // The window is seen by nobody: each presentation that reads nothing
    // back calls `frame` in place of drawing (the interface runs its frame
    // there) and draws, uploads and presents only when it returns true (a
    // capture or a held picture wants the pixels). Empty: every
    // presentation draws.
    void set_unseen_frame(std::function<bool()> frame) { unseen_frame_ = std::move(frame); }
    bool has_frame_texture() const { return texture_ != nullptr; }
    // The frame's streaming texture (null before the first frame).
    SDL_Texture* frame_texture() const { return texture_; }

private:
    void render(std::uint32_t cap, PresentedPicture* capture);
    void upload(const void* rgba, int width, int height, int pitch);
    void set_scale_mode(const char* label);

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    int texture_w_ = 0;
    int texture_h_ = 0;
    PcSettings settings_;
    PresentationEffects effects_;
    std::shared_ptr<const VideoFrame> held_;
    bool upload_owed_ = false;   // held_ is not in the texture yet (an unseen window)
    PresentationPacing pacing_;
    std::uint64_t presented_ = 0;
    std::uint64_t drawn_ = 0;
    std::uint64_t submitted_ = 0;
    std::uint64_t last_sequence_ = 0;
    std::function<void(SDL_Renderer*)> overlay_drawer_;
    std::function<bool()> unseen_frame_;
};

}  // namespace qel
