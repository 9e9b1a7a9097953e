// The GPU presenter in the game window: the platform's Presenter over the
// GPU presenter with a Vulkan swap chain on the window's SDL surface. It
// draws on the shared GPU context's device and takes the GPU Voodoo
// renderer's pictures from the process's source exchange; it owns the
// shader cache.
//
// Frames are drawn on the GPU presenter's own present thread, which owns
// all GPU work after construction: the main thread only hands pictures,
// window changes and options over (submit_cpu_image, resize,
// display_changed, set_options, redraw) and waits, bounded, where it needs
// an answer (a capture's read-back).
//
// A failure on the present thread (a lost device, a window that gives no
// image within the bounded wait, a failing frame) makes the GPU presenter
// unhealthy; at its next call on the main thread this presenter prints one
// line and carries on with the SDL renderer in the same window, so the
// game goes on.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "runtime/gpu/device/presentation/presenter_types.h"
#include "runtime/host/present/presentation_pacing.h"
#include "runtime/host/present/presenter.h"
#include "runtime/settings/pc_settings.h"

namespace qel {

namespace gpu {
class GpuPresenter;
class Device;
class SourceExchange;
class ShaderCache;
}  // namespace gpu
class SdlWindowSurface;
class SdlPresenter;

class GpuWindowPresenter final : public Presenter {
public:
    // Throws std::runtime_error with the reason when the window offers no
    // Vulkan surface or device, or the GPU presenter cannot start; the
    // platform then uses the SDL renderer. `log` gets the fallback line.
    GpuWindowPresenter(const PresenterConfig& config, std::ostream& log);
    ~GpuWindowPresenter() override;
    GpuWindowPresenter(const GpuWindowPresenter&) = delete;
    GpuWindowPresenter& operator=(const GpuWindowPresenter&) = delete;

    // "vulkan", or the SDL renderer's name after a fallback.
    const char* name() const override;
    void present_frame(const std::shared_ptr<const VideoFrame>& frame, std::uint32_t cap) override;
    void present_rgba(const void* rgba, int width, int height, int pitch, std::uint32_t cap) override;
    void present_idle(std::uint32_t cap) override;
    bool presentation_due(std::uint32_t cap) const override;
    void clear_pacing() override;
    void drop_held_frame() override;
    void apply_settings(const PcSettings& settings, const RendererRecord& record) override;
    void resize(int width, int height) override;
    void display_changed() override;
    void targets_reset(bool device_lost) override;
    // Reads back the presenter's own target of the frame just shown.
    bool capture(PresentedPicture& out, std::uint32_t cap) override;
    // Every frame the present thread presented: a game picture, or only the
    // interface over the window's black (a page over a game that draws
    // nothing), as the SDL renderer counts them.
    std::uint64_t frames_presented() const override;
    std::uint64_t frames_submitted() const override;
    std::uint64_t last_sequence() const override;

    // The GPU presenter while it runs; null after a fallback.
    gpu::GpuPresenter* gpu() const;
    // Why the GPU presenter stopped; empty while it runs.
    const std::string& fallback_reason() const { return fallback_reason_; }

    // Makes the GPU presenter fail as a lost device would (for tests of the
    // fallback).
    void simulate_device_loss();
    // Called with the SDL renderer presenter when it takes over, before its
    // first picture, so that the interface can draw through it.
    void set_fallback_hook(std::function<void(SdlPresenter&)> hook) { fallback_hook_ = std::move(hook); }

    // Bound of the wait for a capture's read-back: only a hung present
    // thread meets it (a failing one answers at once), while a software
    // device on a loaded machine may take seconds for the frame.
    static constexpr std::uint32_t kReadBackWaitMs = 30000;

private:
    // Hands the current picture's redraw to the present thread (or the
    // fallback); counts the hand-over for the platform's pacing.
    void handed_over(std::uint32_t cap);
    // Falls back when the present thread failed; true while the GPU
    // presenter runs.
    bool running();
    void fall_back(const std::string& reason);

    SDL_Window* window_;
    PcSettings settings_;
    std::ostream& log_;
    std::unique_ptr<SdlWindowSurface> surface_;
    gpu::Device* device_ = nullptr;  // the shared context's
    std::unique_ptr<gpu::ShaderCache> cache_;
    gpu::SourceExchange* exchange_ = nullptr;  // the process's
    std::unique_ptr<gpu::GpuPresenter> presenter_;
    std::unique_ptr<Presenter> fallback_;
    std::string fallback_reason_;
    bool window_gone_ = false;  // the presenter stopped with the window
    std::function<void(SdlPresenter&)> fallback_hook_;
    std::shared_ptr<const VideoFrame> held_;
    std::vector<std::uint32_t> rgba_rows_;
    PresentationPacing pacing_;
    // Frames the GPU presenter showed before a fallback.
    std::uint64_t presented_ = 0, submitted_ = 0, last_sequence_ = 0;
};

// The platform's factory for it: null with `error` set when it cannot start.
PresenterFactory gpu_window_presenter_factory(std::ostream& log);

}  // namespace qel
