// The upscaling subsystem's device provider: the presenter's hooks through
// which the Streamline kit starts, either before the device exists or in
// the background right after it was made (the device-first start, with the
// device handed to the kit), chooses the kind of swap chain (the FidelityFX
// kit's frame-generation swap chain when FSR frame generation is asked for
// and the kit is there, a Streamline one once that kit runs, else plain),
// sends the camera constants, switches DLSS Frame Generation with the
// availability of frame data, hands FSR frame generation its inputs, and
// forwards the latency markers. A kit that is absent or fails leaves everything
// plain, with the reason kept for the menu.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "runtime/gpu/device/presentation/device_provider.h"
#include "runtime/gpu/upscale/presenter_stage.h"

namespace qel::upscale {

enum class FrameGeneration : std::int32_t { off = 0, dlss = 1, fsr = 2 };

class PresenterDeviceProvider : public gpu::DeviceProvider {
public:
    PresenterDeviceProvider();
    ~PresenterDeviceProvider() override;

    // `streamline`: the kit is used at all; `frameGenerationFeatures`: a
    // start before the device loads them; `background`: start after the
    // device exists; `reflex`: the background start loads Reflex.
    void configure(bool streamline, bool frameGenerationFeatures, bool background, bool reflex);
    bool streamline_active() const;
    std::string streamline_error() const;
    void set_stage(PresenterStage* stage);
    // A change to or from FSR frame generation raises state_generation, so
    // that the presenter makes the swap chain of the kind that now fits.
    void set_frame_generation(FrameGeneration fg);
    FrameGeneration frame_generation() const;
    void set_frame_generation_allowed(bool allowed);
    int current_swap_chain_kind() const;
    bool frame_generation_ready() const;
    // True once a background start has finished (either way).
    bool start_done() const;

    void startup() override;
    void device_created(gpu::Device& device) override;
    std::uint32_t state_generation() override;
    gpu::SwapChainKind swap_chain_kind() override;
    std::unique_ptr<gpu::SwapChain> create_swap_chain(gpu::Device& device, gpu::WindowSurface* window,
                                                      const gpu::SwapChainDesc& desc, gpu::SwapChainKind kind,
                                                      const gpu::SwapChainFactory& plain) override;
    void swap_chain_created(gpu::Device& device, std::uint32_t width, std::uint32_t height, gpu::Format format) override;
    void swap_chain_releasing() override;
    void swap_chain_released() override;
    void begin_frame(std::uint32_t frame) override;
    void marker(gpu::FrameMarker marker) override;
    void before_execute(gpu::CommandList& list) override;
    void shutdown() override;
    void picture_rect(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height) override;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace qel::upscale
