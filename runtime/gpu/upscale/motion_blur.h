// Motion blur of the upscaled scene picture: three compute passes over one
// root signature: the longest motion vector of each screen tile, the
// longest of each tile's 3 x 3 neighbourhood, and a depth-aware gather blur
// along that vector for every output pixel. Motion and depth come at render
// size, colour at output size; the result is a texture of its own.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "runtime/gpu/device/device.h"

namespace qel::upscale {

enum class MotionBlurLevel : std::int32_t { off = 0, low = 1, high = 2 };

struct MotionBlurFrame {
    std::int32_t level = 0;  // 1 low, 2 high; 0 no blur
    std::uint32_t renderWidth = 0, renderHeight = 0;
    std::uint32_t outputWidth = 0, outputHeight = 0;
    float nearPlane = 1.0f;
    float frameTimeMs = 16.6f;
    std::uint32_t frameIndex = 0;
};

// The 16 values of the passes' constant buffer, shared with motion_blur.hlsl.
struct MotionBlurConstants {
    std::uint32_t render_size[2] = {0, 0};
    std::uint32_t out_size[2] = {0, 0};
    std::uint32_t tiles[2] = {0, 0};
    std::uint32_t tile = 0;
    std::uint32_t taps = 0;
    float shutter = 0, max_len = 0, dead = 0, near_plane = 0, frame = 0;
    float pad0 = 0, pad1 = 0, pad2 = 0;
};
static_assert(sizeof(MotionBlurConstants) == 64);

// The pass plan of one frame, without a device.
MotionBlurConstants motionBlurConstants(const MotionBlurFrame& frame);
// Tile edge in render pixels: ceil(height x 0.025) at high, x 0.012 at low, 8..64.
std::uint32_t motionBlurTile(std::int32_t level, std::uint32_t renderHeight);
// The exposure fraction of one frame's motion.
float motionBlurShutter(std::int32_t level, float frameTimeMs);

class MotionBlur {
public:
    explicit MotionBlur(gpu::Device& device);
    ~MotionBlur();
    MotionBlur(const MotionBlur&) = delete;
    MotionBlur& operator=(const MotionBlur&) = delete;

    // Builds the root signature, pipelines and heap; ready() or error() after.
    void create();
    bool ensure(std::uint32_t outputWidth, std::uint32_t outputHeight, std::uint32_t tilesX, std::uint32_t tilesY);
    // Colour, motion and depth readable by compute (0xC0) during the call;
    // the result is in PIXEL_SHADER_RESOURCE and stays owned here (valid
    // until the next apply). Null: nothing recorded.
    gpu::Resource apply(gpu::CommandList& list, gpu::Resource colour, gpu::Resource motion, gpu::Resource depth,
                        const MotionBlurFrame& frame);

    bool ready() const { return ready_; }
    const std::string& error() const { return error_; }
    std::uint64_t applied() const { return applied_; }

    static constexpr std::uint32_t kSets = 8;
    static constexpr std::uint32_t kSetSize = 18;

private:
    void initNullDescriptors();
    void release();
    void fail(const std::string& text);

    gpu::Device& device_;
    gpu::RootSignature root_;
    gpu::ComputePipeline tile_, neighbour_, blur_;
    gpu::DescriptorHeap heap_;
    struct SetViews {
        gpu::Resource motion, depth, colour;
    };
    std::array<SetViews, kSets> written_{};
    gpu::Resource output_;
    std::uint32_t outputWidth_ = 0, outputHeight_ = 0;
    gpu::Resource tileMax_, neighbourMax_;
    std::uint32_t tilesX_ = 0, tilesY_ = 0;
    std::uint32_t calls_ = 0;
    std::uint64_t applied_ = 0;
    bool ready_ = false;
    std::string error_;
};

}  // namespace qel::upscale
