// A window swap chain that is only a record: what was presented on it,
// its size after resizes, and whether it is still there.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/gpu/device/presentation/swap_chain.h"

namespace qel::test {

// The record is kept outside the swap chain so that a test can still read it when the chain is
// gone; made minus destroyed is the number of chains alive.
struct SwapChainRecord {
    std::vector<std::uint32_t> presented;  // texture ids
    int made = 0, destroyed = 0;
    bool fail_present = false;  // a present throws as a lost window does
};

class CountingSwapChain final : public gpu::SwapChain {
public:
    CountingSwapChain(SwapChainRecord& r, const gpu::SwapChainDesc& d) : r_(r), desc_(d) { ++r_.made; }
    ~CountingSwapChain() override { ++r_.destroyed; }
    const gpu::SwapChainDesc& desc() const override { return desc_; }
    std::uint32_t image_count() const override { return desc_.buffer_count; }
    void image_size(std::uint32_t& w, std::uint32_t& h) const override { w = desc_.width, h = desc_.height; }
    bool tearing_supported() const override { return false; }
    // The throw comes before the id is stored, so a failed present leaves no trace in the list.
    gpu::PresentResult present(gpu::Resource texture, std::uint32_t, bool, std::uint32_t) override {
        if (r_.fail_present) throw gpu::DeviceLost("the window is gone");
        r_.presented.push_back(texture.id);
        return gpu::PresentResult::presented;
    }
    // The description is this class's only store of size and format, so desc() and image_size()
    // answer with the new values at once; the image count stays as it was created.
    void resize_buffers(std::uint32_t w, std::uint32_t h, gpu::Format f) override {
        desc_.width = w, desc_.height = h, desc_.format = f;
    }
    std::uint64_t rebuilds() const override { return 0; }
    bool colour_space_supported(gpu::ColourSpace) const override { return true; }
    void set_colour_space(gpu::ColourSpace s) override { space_ = s; }
    gpu::ColourSpace colour_space() const override { return space_; }
    void set_hdr_metadata(const gpu::HdrMetadata&) override {}
    gpu::HdrMetadata hdr_metadata() const override { return {}; }
    std::int32_t set_fullscreen(bool) override { return gpu::kFullscreenUnsupported; }
    bool fullscreen() const override { return false; }
    bool output(gpu::OutputFacts&) const override { return false; }

private:
    // Held by reference and written by the destructor, so the record must outlive every chain made
    // on it.
    SwapChainRecord& r_;
    gpu::SwapChainDesc desc_;
    gpu::ColourSpace space_ = gpu::ColourSpace::srgb_gamma22;
};

inline gpu::SwapChainFactory counting_factory(SwapChainRecord& r) {
    // The factory captures the record by reference too, and each call counts one more chain into
    // the same record.
    return [&r](gpu::Device&, const gpu::SwapChainDesc& d) { return std::make_unique<CountingSwapChain>(r, d); };
}

}  // namespace qel::test
