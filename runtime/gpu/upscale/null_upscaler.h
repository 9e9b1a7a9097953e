// The bilinear copy: the upscaler that needs no vendor library, and the
// fallback whenever a vendor upscaler cannot be made or fails. One 8 x 8
// compute pass samples the colour input bilinearly at every output pixel.
#pragma once

#include <memory>
#include <string>

#include "runtime/gpu/upscale/upscaler.h"

namespace qel::upscale {

class NullUpscaler final : public Upscaler {
public:
    ~NullUpscaler() override;
    bool evaluate(gpu::CommandList& list, const Resources& resources, const FrameData& frame) override;
    bool resize(std::uint32_t renderWidth, std::uint32_t renderHeight, std::uint32_t outputWidth,
                std::uint32_t outputHeight) override;

    // The copy's root signature: two root constants at b0, one view at t0,
    // one unordered view at u0, the bilinear clamp sampler at s0.
    static gpu::RootSignatureDesc rootSignature();

private:
    friend std::unique_ptr<Upscaler> detail::createNull(const CreateParams& params, std::string* error);
    gpu::Device* device_ = nullptr;
    gpu::RootSignature root_;
    gpu::ComputePipeline pipeline_;
    gpu::DescriptorHeap heap_;
};

}  // namespace qel::upscale
