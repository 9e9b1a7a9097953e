/*
 * Shrinks a picture, builds its smaller levels on the CPU and packs them into one upload buffer,
 * from which the texture is later filled. Loading creates both resources and writes the buffer;
 * the first ready call records the copies and the view, and later calls only count down to freeing
 * the buffer. Offsets and pitches worked out while loading are reused by ready, so the two must
 * agree on the layout.
 */
#include "runtime/renderer/effects/special_fx/layers/assets/atlas.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "runtime/renderer/effects/special_fx/layers/gpu/compile.h"

namespace qel::spfx {

bool Atlas::load(gpu::Device& device, const std::string& file, std::uint32_t max_width) {
    const std::string path = find_asset(file);
    // A missing file leaves an atlas loaded earlier untouched, whereas load_image releases it
    // first, even when the new picture turns out to be empty.
    if (path.empty()) return false;
    return load_image(device, load_png(path), max_width);
}

bool Atlas::load_image(gpu::Device& device, Image image, std::uint32_t max_width) {
    release();
    if (image.empty()) return false;
    while (image.width > max_width && image.width > 1) image = half(image);
    device_ = &device;
    Image levels[kAtlasLevels];
    levels[0] = std::move(image);
    for (std::uint32_t l = 1; l < kAtlasLevels; ++l) levels[l] = half(levels[l - 1]);
    std::uint64_t total = 0;
    for (std::uint32_t l = 0; l < kAtlasLevels; ++l) {
        level_w_[l] = levels[l].width;
        level_h_[l] = levels[l].height;
        // Rounds each row up to a multiple of 256 bytes: a width of 100 needs 400 bytes and gets a
        // pitch of 512. The next line likewise starts each level at a multiple of 512.
        pitch_[l] = (levels[l].width * 4 + 255) / 256 * 256;
        total = (total + 511) / 512 * 512;
        offset_[l] = total;
        total += std::uint64_t(pitch_[l]) * levels[l].height;
    }
    width_ = level_w_[0];
    upload_bytes_ = total;
    gpu::TextureDesc t;
    t.width = level_w_[0];
    t.height = level_h_[0];
    t.format = gpu::Format::r8g8b8a8_unorm;
    t.initial = gpu::state::copy_dest;
    t.name = "special fx atlas";
    // A picture too small for four distinct levels keeps the levels it
    // has; the smaller ones would repeat its last level.
    levels_ = std::min(kAtlasLevels, gpu::full_mip_chain(t.width, t.height));
    t.mip_levels = levels_;
    try {
        texture_ = device.create_texture(t);
    } catch (const std::exception& e) {
        release();
        throw creation_failed("atlas texture", e);
    }
    // The texture exists by now, so release() must destroy it before the error goes on to the
    // caller.
    try {
        upload_ = device.create_buffer({total, gpu::HeapType::upload, gpu::state::generic_read, "special fx atlas upload"});
    } catch (const std::exception& e) {
        release();
        throw creation_failed("atlas upload", e);
    }
    auto* dst = static_cast<std::uint8_t*>(device.map(upload_));
    if (dst == nullptr) {
        release();
        throw std::runtime_error("special fx: Map atlas upload failed (no address)");
    }
    // Copies row by row because the picture's rows are packed while the buffer's rows are pitch_
    // bytes apart. All four levels are written, though ready copies only the first levels_ of
    // them.
    for (std::uint32_t l = 0; l < kAtlasLevels; ++l)
        for (std::uint32_t y = 0; y < level_h_[l]; ++y)
            std::memcpy(dst + offset_[l] + std::uint64_t(y) * pitch_[l],
                        levels[l].pixels.data() + std::size_t(y) * level_w_[l] * 4, std::size_t(level_w_[l]) * 4);
    return true;
}

void Atlas::ready(gpu::CommandList& list, gpu::DescriptorHeap heap, std::uint32_t srv) {
    if (!texture_) return;
    if (!uploaded_) {
        for (std::uint32_t l = 0; l < levels_; ++l)
            list.copy_buffer_to_texture_level(texture_, l, upload_, offset_[l], pitch_[l]);
        list.barrier(texture_, gpu::state::copy_dest, gpu::state::pixel_shader_resource);
        // The view is written only on this first call, so a different heap or srv passed later has
        // no effect.
        device_->write_descriptor(heap, srv, texture_);
        uploaded_ = true;
        ready_calls_ = 0;
        return;
    }
    // The recorded copies still need the buffer when the list runs, hence the delay. Once upload_
    // is cleared, the counting stops too.
    if (upload_ && ++ready_calls_ >= 5) {
        device_->destroy(upload_);
        upload_ = {};
    }
}

// Also called by the destructor, so the device must outlive the atlas. Clearing the handles makes
// a second call destroy nothing, and resetting uploaded_ lets the next picture record its own
// copies.
void Atlas::release() {
    if (device_ != nullptr) {
        if (upload_) device_->destroy(upload_);
        if (texture_) device_->destroy(texture_);
    }
    upload_ = texture_ = {};
    uploaded_ = false;
    ready_calls_ = 0;
    width_ = 0;
    upload_bytes_ = 0;
}

}  // namespace qel::spfx
