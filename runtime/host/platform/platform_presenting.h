// Presenting and captures: the presentation path in the window (the GPU
// presenter when one is offered, else SDL's 2D renderer, which also takes over
// from a GPU presenter that stops), the frames-per-second cap, the interface
// frame each path draws (the SDL renderer's overlay, the GPU presenter's
// overlay record, the frame of a window nobody sees), the pacing of the
// interface-only loops, the GPU presenter's housekeeping, and the interface
// and movie captures read back from the presented picture. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "runtime/gpu/device/presentation/stages.h"
#include "runtime/host/platform/platform_environment.h"
#include "runtime/host/present/idle_frames.h"
#include "runtime/host/present/presenter.h"
#include "runtime/host/present/presenter_tick.h"

struct SDL_Renderer;
struct SDL_Texture;

namespace qel::ui {
class UiShell;
class SdlUiRenderer;
struct UiFrameState;
}

namespace qel::gpu {
class GpuPresenter;
}

namespace qel {

class MovieHost;
class OutputPathGuard;
class PlatformWindow;
struct PcSettings;
struct RendererRecord;
struct RunThreadWords;

// The GPU presenter as the display part and the menu see it; follows the
// window presenter's GPU path, which goes away on a fallback.
class GpuPresenterView final : public gpu::Presenter {
public:
    void bind(gpu::GpuPresenter* p) { p_ = p; }
    void resize(std::uint32_t w, std::uint32_t h) override;
    void display_changed() override;
    void set_options(const gpu::PresentOptions& o) override;
    void submit_cpu_image(const std::uint32_t* px, std::uint32_t w, std::uint32_t h, std::uint64_t seq) override;
    void set_overlay(std::unique_ptr<gpu::OverlayFrame> overlay) override;
    bool gpu_source_active() const override { return false; }  // the window path draws CPU pictures
    bool healthy() const override;
    std::string error() const override;
    gpu::DisplayInfo display() const override;
    gpu::PresenterStats statistics() const override;
    bool capture_back_buffer(const std::string& path, std::uint32_t timeout_ms) override;

private:
    gpu::GpuPresenter* p_ = nullptr;
};

class PlatformPresenting {
public:
    struct Setup {
        PlatformEnvironment environment;
        // The GPU presenter's factory; empty where none is built.
        PresenterFactory gpu_presenter;
        bool settings_only = false;
        // The movies' test captures read the presented pictures as they come.
        bool movie_captures = false;
    };
    PlatformPresenting(PlatformWindow& window, const PcSettings& in_force, const RunThreadWords& words, Setup setup);
    ~PlatformPresenting();
    PlatformPresenting(const PlatformPresenting&) = delete;
    PlatformPresenting& operator=(const PlatformPresenting&) = delete;

    // Picks the path: the GPU presenter unless it is unavailable or the SDL
    // renderer is asked for; the GPU presenter's stages take `record`.
    void choose(const RendererRecord& record);
    // The interface drawn by the path in use, with the movies' textures.
    void attach(ui::UiShell& ui, MovieHost& movies);
    // The GPU presenter's housekeeping, reading the interface's situation
    // from `state`.
    void start_tick(std::function<PresenterTickState()> state);

    Presenter& presenter() { return *presenter_; }
    const Presenter& presenter() const { return *presenter_; }
    // The GPU presenter, null on the SDL renderer path.
    gpu::Presenter* gpu_presenter();
    // The SDL renderer and its frame texture (null on the GPU path).
    SDL_Renderer* sdl_renderer();
    SDL_Texture* sdl_frame_texture();
    // The frames-per-second cap of the SDL path (0 = none).
    std::uint32_t cap() const;
    // An interface change is not on the screen yet: a new font atlas asked
    // for or being built, or a change too large for one frame still going
    // up (the SDL renderer or the GPU presenter shows the overlay before it
    // meanwhile).
    bool interface_change_going_up() const;
    // Before a read of the picture: the SDL renderer uploads all that is
    // staged now (the GPU presenter does so itself in a frame read back).
    void finish_interface_uploads();

    void present_frame(const std::shared_ptr<const VideoFrame>& frame);
    void present_rgba(const void* rgba, int width, int height, int pitch);
    void present_idle();
    // The pump's step: the housekeeping, with a capture owed taken of the
    // next frame drawn now.
    void pump_step();
    // A render target or device reset: the interface's textures are sent again.
    void targets_reset(bool device_lost);

    IdleFrames& idle_frames() { return idle_frames_; }
    const IdleFrames& idle_frames() const { return idle_frames_; }
    void set_resting(bool resting) { resting_ = resting; }
    bool resting() const { return resting_; }
    // Interface captures are checked with this guard (kept by the caller).
    void set_capture_guard(const OutputPathGuard* guard) { capture_guard_ = guard; }

    // The presenter's report on standard error when the presenter log is on;
    // once: an end that leaves the window in place gives it before the
    // process ends, the window's release otherwise.
    void report();
    // The SDL renderer's interface textures, before the interface goes.
    void drop_ui_renderer();
    // The presenter, before its window; no presenter thread uses the stages after it.
    void close();

private:
    // Before a picture goes to the GPU presenter: the interface overlay goes
    // with it (the forced presenter tick), and a pending interface capture
    // is taken of the picture shown. Nothing on the SDL renderer path.
    void before_present();
    // The pending interface captures on the GPU presenter, read back from
    // the next picture it shows (the overlay it has with it).
    void take_gpu_captures();
    void draw_ui(SDL_Renderer* renderer);
    // The interface's frame on a window nobody sees, in place of drawing:
    // true when a reader wants this presentation's pixels (a held picture
    // to take, a capture asked for), which is then drawn in full.
    bool unseen_ui_frame();
    // The interface frame for the GPU presenter, at the window's pixel size;
    // false when nothing needed drawing.
    bool draw_gpu_ui();
    ui::UiFrameState ui_frame_state() const;
    // Whether the SDL path's window is seen by nobody, so that only readers
    // get pictures: SDL's offscreen or dummy driver, outside the settings
    // menu's runs (whose passes are its drawn frames) and without the movie
    // test captures (which read the presented pictures as they come).
    bool window_unseen() const;

    PlatformWindow& window_;
    const PcSettings& settings_;
    const RunThreadWords& words_;
    Setup setup_;
    ui::UiShell* ui_ = nullptr;
    MovieHost* movies_ = nullptr;
    std::unique_ptr<Presenter> presenter_;
    GpuPresenterView gpu_view_;
    std::unique_ptr<PresenterTick> tick_;
    IdleFrames idle_frames_;  // the pacing of the interface-only loops
    bool resting_ = false;    // the main loop rests under a page
    // The interface drawn by the SDL renderer path.
    std::unique_ptr<ui::SdlUiRenderer> ui_renderer_;
    std::uint64_t sdl_hold_served_ = 0;  // the last hold request the SDL path answered
    const OutputPathGuard* capture_guard_ = nullptr;
    // unseen_ui_frame ran the interface's frame of this presentation, which
    // drew (`unseen_frame_drew_`): draw_ui draws it without running another.
    bool unseen_frame_ran_ = false;
    bool unseen_frame_drew_ = false;
    bool closed_ = false;
    bool reported_ = false;
};

}  // namespace qel
