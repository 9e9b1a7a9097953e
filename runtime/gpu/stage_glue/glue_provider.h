// The device provider the presenter holds once frame generation or the
// NVIDIA kit is wanted: it wraps the upscaling device provider, keeps the
// frame generation the settings ask for apart from the one that can run
// (with the reason why they differ), re-applies the Reflex options with a
// frame limit that follows the display rate, suspends frame generation
// while an overlay is shown or the upscale stage has no inputs for the
// frame, and counts all of it for its status line.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "runtime/gpu/upscale/presenter_device_provider.h"

namespace qel::gpu {

class GlueProvider : public DeviceProvider {
public:
    GlueProvider(upscale::FrameGeneration requested, bool reflex, bool always);

    upscale::PresenterDeviceProvider& inner() { return inner_; }

    // A new request; `reason` (may be null) refuses it from the start.
    void set_requested(upscale::FrameGeneration gen, const char* reason);
    // The Reflex setting; the latency options are re-applied at the next frame.
    void set_reflex(bool on);
    // The upscale stage whose frame data frame generation works from (null: none).
    void set_stage(upscale::PresenterStage* stage);
    upscale::FrameGeneration requested() const;
    upscale::FrameGeneration effective() const;
    std::string off_reason() const;

    void startup() override;
    void device_created(Device& device) override;
    std::uint32_t state_generation() override;
    std::unique_ptr<Device> create_device(const VulkanOptions& options) override;
    SwapChainKind swap_chain_kind() override;
    std::unique_ptr<SwapChain> create_swap_chain(Device& device, WindowSurface* window, const SwapChainDesc& desc,
                                                 SwapChainKind kind, const SwapChainFactory& plain) override;
    void swap_chain_created(Device& device, std::uint32_t width, std::uint32_t height, Format format) override;
    void swap_chain_releasing() override;
    void swap_chain_released() override;
    void begin_frame(std::uint32_t frame) override;
    void marker(FrameMarker marker) override;
    void before_execute(CommandList& list) override;
    void shutdown() override;
    bool frame_generation_requested() override;
    bool frame_generation_active() override;
    bool generator_paces() override;
    void display_rate(double hz) override;
    void frame_conditions(bool overlay_shown) override;
    void picture_rect(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height) override;
    std::string status_text() override;

    // Reflex's frame limit for a display rate: rendered frames at half the
    // rate, in whole microseconds; 0 (none) for an unknown rate.
    static std::uint32_t frame_limit_us(double display_hz);

private:
    // Whether the generator runs for the effective request (under mutex_).
    bool generator_on();

    upscale::PresenterDeviceProvider inner_;
    mutable std::mutex mutex_;
    bool features_at_start_ = false;
    const bool always_;
    std::atomic<bool> reflex_;
    std::atomic<bool> options_dirty_{false};
    std::atomic<bool> overlay_shown_{false};
    std::atomic<bool> generating_{false};
    upscale::FrameGeneration requested_;
    upscale::FrameGeneration effective_ = upscale::FrameGeneration::off;
    std::string off_reason_;
    std::string reflex_note_;
    std::atomic<upscale::PresenterStage*> stage_{nullptr};
    std::uint32_t frame_index_ = 0;
    double display_hz_ = 0;
    bool swap_chain_ok_ = false;
    bool dlssg_generating_ = true;
    bool streamline_seen_ = false;
    std::uint32_t poll_count_ = 0;
    std::uint64_t not_generating_ = 0;
    std::uint64_t generated_from_ = 0;
    std::uint64_t suspended_no_inputs_ = 0;
    std::uint64_t suspended_overlay_ = 0;
    std::uint64_t transitions_ = 0;
    std::uint64_t transitions_on_ = 0;
};

}  // namespace qel::gpu
