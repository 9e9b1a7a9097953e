// The presenter's upscale stage. Once per presented frame it takes the
// scene picture at render size (with depth, motion vectors, jitter and
// camera) and returns it at output size: upscaled by the configured vendor
// upscaler, or enlarged by the bilinear copy when none is configured or the
// configured one cannot run, then optionally motion-blurred. Pictures that
// are not scene renders pass through unchanged. It also tells the scene
// source which render size, jitter sequence and mip bias to use, and keeps
// the counters of the stage report.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "runtime/gpu/device/presentation/stages.h"
#include "runtime/gpu/upscale/upscaler.h"

namespace qel::upscale {

struct StageConfig {
    Technique technique = Technique::none;
    Quality quality = Quality::native_aa;
    std::int32_t preset = 0;    // DLSS preset: 0 default, 10..13 = J..M
    float sharpness = -1.0f;    // negative: the technique's default (inputPolicy)
    bool hdr = false;
    std::int32_t motionBlur = 0;  // 0 off, 1 low, 2 high
};

struct StageStatus {
    Technique requested = Technique::none;  // the technique set, frames or none
    Technique active = Technique::none;
    Quality quality = Quality::native_aa;   // the quality set, frames or none
    std::uint32_t renderWidth = 0, renderHeight = 0;
    std::uint32_t outputWidth = 0, outputHeight = 0;
    std::string upscaler;
    std::string fallback;
    std::uint64_t evaluations = 0;
    std::uint64_t passThrough = 0;
    std::uint64_t copies = 0;
    std::uint64_t resets = 0;
    std::uint64_t recreations = 0;
    std::uint64_t failures = 0;
    std::uint64_t rayReconstructionFrames = 0;
    std::int32_t motionBlur = 0;  // the level set (0 off, 1 low, 2 high), frames or none
    std::uint64_t blurred = 0;
    std::uint64_t blurResets = 0;
    std::uint64_t held = 0;
    std::string blurError;
    std::uint64_t hudFree = 0;
    std::uint64_t withoutHudFree = 0;
};

// How the stage makes its upscalers; Upscaler::create unless a test says.
using UpscalerFactory = std::function<std::unique_ptr<Upscaler>(const CreateParams&, std::string*)>;

class PresenterStage final : public gpu::UpscaleStage {
public:
    // Creates nothing on the GPU yet. `device` outlives the stage.
    PresenterStage(gpu::Device& device, std::uint64_t adapter, std::uint32_t vendorId,
                   UpscalerFactory factory = {});
    ~PresenterStage() override;
    PresenterStage(const PresenterStage&) = delete;
    PresenterStage& operator=(const PresenterStage&) = delete;

    void set_config(const StageConfig& config);
    StageConfig config() const;
    StageStatus status() const;

    void resize(std::uint32_t width, std::uint32_t height) override;
    gpu::RenderRequest render_request(std::uint32_t width, std::uint32_t height) override;
    gpu::GpuImage evaluate(const gpu::FrameTime& time, gpu::CommandList* list, const gpu::GpuImage& picture) override;
    void set_frame_ui(const gpu::FrameUiInputs& inputs) override;

    void note_hud_free(bool hudFree);
    bool last_ui(gpu::FrameUiInputs& inputs) const;
    bool last_frame(FrameData& frame, gpu::GpuImage& picture, std::uint64_t& frameCounter) const;

    // The queue wait before anything recorded work may use is released: at
    // most this long, then the stage goes on.
    static constexpr std::uint32_t kDrainTimeoutMs = 10000;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// The frame constants of a picture (the camera part of FrameData):
// viewToClip, clipToPrevClip, the camera vectors, near plane, field of view
// and aspect; identity reprojection and a 1-radian view without a camera.
void cameraFrameData(const gpu::GpuImage& picture, FrameData& frame);

}  // namespace qel::upscale
