// One effect atlas on the GPU: the picture halved until it is at most
// `max_width` wide, uploaded with three further halvings as four mip
// levels. The copies are recorded on the first `ready` call, which also
// writes the atlas's view; the upload buffer is freed on the fifth call
// after that.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/gpu/device/device.h"
#include "runtime/renderer/effects/special_fx/layers/assets/images.h"

namespace qel::spfx {

constexpr std::uint32_t kAtlasLevels = 4;

class Atlas {
public:
    Atlas() = default;
    ~Atlas() { release(); }
    Atlas(const Atlas&) = delete;
    Atlas& operator=(const Atlas&) = delete;

    // Finds `file` and uploads it; false when it is missing or not a
    // picture. Throws "special fx: atlas texture failed (...)" and the like.
    bool load(gpu::Device& device, const std::string& file, std::uint32_t max_width);
    // The same from a decoded picture.
    bool load_image(gpu::Device& device, Image image, std::uint32_t max_width);
    // Records the upload on the first call and writes the view into `srv`
    // of `heap`; frees the upload buffer on the fifth call after it.
    void ready(gpu::CommandList& list, gpu::DescriptorHeap heap, std::uint32_t srv);
    void release();

    [[nodiscard]] gpu::Resource texture() const { return texture_; }
    [[nodiscard]] bool has_upload() const { return upload_ ? true : false; }
    [[nodiscard]] std::uint32_t width() const { return width_; }
    // Levels of the texture: four, or fewer for a picture too small for four.
    [[nodiscard]] std::uint32_t levels() const { return levels_; }
    [[nodiscard]] std::uint32_t level_width(std::uint32_t level) const { return level_w_[level]; }
    [[nodiscard]] std::uint64_t upload_bytes() const { return upload_bytes_; }
    [[nodiscard]] bool uploaded() const { return uploaded_; }

private:
    gpu::Device* device_ = nullptr;
    gpu::Resource texture_, upload_;
    std::uint64_t offset_[kAtlasLevels] = {};
    std::uint32_t pitch_[kAtlasLevels] = {};
    std::uint32_t level_w_[kAtlasLevels] = {};
    std::uint32_t level_h_[kAtlasLevels] = {};
    std::uint32_t width_ = 0;
    std::uint32_t levels_ = kAtlasLevels;
    std::uint64_t upload_bytes_ = 0;
    bool uploaded_ = false;
    std::uint32_t ready_calls_ = 0;
};

}  // namespace qel::spfx
