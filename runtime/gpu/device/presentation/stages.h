// The stage interfaces through which other subsystems plug into the
// presenter (picture source, upscale and post stages, overlay textures),
// and the presenter interface that the platform layer holds.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "runtime/gpu/device/presentation/overlay_frame.h"
#include "runtime/gpu/device/presentation/presenter_types.h"

namespace qel::gpu {

class CommandList;

class Presenter {
public:
    virtual ~Presenter() = default;
    virtual void resize(std::uint32_t width, std::uint32_t height) = 0;
    virtual void display_changed() = 0;
    virtual void set_options(const PresentOptions& options) = 0;
    // Ignored when a dimension is 0 or `pixels` is null.
    virtual void submit_cpu_image(const std::uint32_t* pixels, std::uint32_t width, std::uint32_t height,
                                  std::uint64_t sequence) = 0;
    virtual void set_overlay(std::unique_ptr<OverlayFrame> overlay) = 0;
    virtual bool gpu_source_active() const = 0;
    virtual bool healthy() const = 0;
    virtual std::string error() const = 0;
    virtual DisplayInfo display() const = 0;
    virtual PresenterStats statistics() const = 0;
    virtual bool capture_back_buffer(const std::string& path, std::uint32_t timeout_ms) = 0;
};

class ImageSource {
public:
    virtual ~ImageSource() = default;
    // Records this frame's picture into `list` and describes it; false: no picture.
    virtual bool image_for(const FrameTime& time, CommandList* list, GpuImage& image) = 0;
    virtual void end_frame(CommandList* list, bool picture_shown) = 0;
};

// What an upscale stage asks of the scene's render resolution.
struct RenderRequest {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool valid = false;
    std::uint32_t jitter_phase_count = 0;
    float mip_bias = 0.0f;
};

class UpscaleStage {
public:
    virtual ~UpscaleStage() = default;
    virtual void resize(std::uint32_t width, std::uint32_t height) = 0;
    virtual RenderRequest render_request(std::uint32_t width, std::uint32_t height) = 0;
    virtual GpuImage evaluate(const FrameTime& time, CommandList* list, const GpuImage& input) = 0;
    virtual void set_frame_ui(const FrameUiInputs& inputs) = 0;
};

class PostStage {
public:
    virtual ~PostStage() = default;
    // `fresh` is the picture when it is new this frame, else null.
    virtual void frame(const FrameTime& time, CommandList* list, const GpuImage* fresh, const GpuImage& picture,
                       const RenderTarget& target) = 0;
};

class OverlayTextureSource {
public:
    virtual ~OverlayTextureSource() = default;
    virtual void frame(std::uint32_t width, std::uint32_t height) = 0;
    // True while work waits for a frame (a new request to draw): the
    // presenter then draws one even when nothing else changed on screen.
    virtual bool frame_wanted() { return false; }
    // The texture an overlay command names by `id`; null when it is not this source's.
    virtual Resource texture(std::uint64_t id) = 0;
};

}  // namespace qel::gpu
