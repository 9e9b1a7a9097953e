/*
 * Fills one texture with successive pictures, recording each copy on the frame's open command
 * list. An upload either reuses the current texture or takes a cache slot and creates a new one;
 * both paths leave it in the copy-destination state, so the same copy and closing barrier serve
 * both. Replaced textures and spent upload buffers go to the host's retire callback when it has
 * one.
 */
#include "runtime/renderer/resources/movie_slot.h"

#include <cstring>

namespace qel::scene_render {

bool MovieSlot::upload(TextureCache& cache, const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
                       bool refill) {
    const CacheHost& host = cache.host();
    const std::shared_ptr<GpuGate>& gate = cache.preparer()->gate();
    const bool keep = refill && usable(cache) && tex_.width == width && tex_.height == height;
    gpu::CommandList& list = host.list();
    if (keep) {
        const gpu::Barrier b{resource_->resource, gpu::state::pixel_shader_resource, gpu::state::copy_dest};
        std::lock_guard hold(gate->lock);
        list.barrier(std::span<const gpu::Barrier>(&b, 1));
    } else {
        // The slot is taken before anything is created or recorded, so a full cache leaves the
        // current texture as it was.
        const std::uint32_t slot = cache.take_slot();
        if (slot == 0) return false;
        gpu::TextureDesc desc;
        desc.width = width;
        desc.height = height;
        desc.format = gpu::Format::r8g8b8a8_unorm;
        desc.initial = gpu::state::copy_dest;
        desc.name = "HD movie frame";
        std::shared_ptr<OwnedResource> made;
        {
            std::lock_guard hold(gate->lock);
            made = std::make_shared<OwnedResource>(gate, gate->device.create_texture(desc));
            gate->device.write_descriptor(host.srv, slot, made->resource);
        }
        if (resource_ && host.retire) host.retire(std::move(resource_));
        resource_ = std::move(made);
        epoch_ = cache.texture_epoch();
        tex_ = Tex{};
        tex_.srv = slot;
        tex_.width = width;
        tex_.height = height;
    }
    // The picture row by row at the copy footprint's row pitch.
    const std::uint32_t pitch = (width * 4 + 255) / 256 * 256;
    // The last row needs no padding: 100 x 2 pixels take 512 + 400 = 912 bytes. The height must be
    // at least 1, as height - 1 is unsigned.
    const std::uint64_t size = std::uint64_t(pitch) * (height - 1) + std::uint64_t(width) * 4;
    std::shared_ptr<OwnedResource> buffer;
    std::uint64_t offset = 0;
    std::uint8_t* address = cache.preparer()->texture_upload(buffer, size, offset);
    for (std::uint32_t row = 0; row < height; ++row)
        std::memcpy(address + std::uint64_t(row) * pitch, rgba + std::size_t(row) * width * 4, std::size_t(width) * 4);
    {
        std::lock_guard hold(gate->lock);
        list.copy_buffer_to_texture_level(resource_->resource, 0, buffer->resource, offset, pitch);
        const gpu::Barrier b{resource_->resource, gpu::state::copy_dest, gpu::state::pixel_shader_resource};
        list.barrier(std::span<const gpu::Barrier>(&b, 1));
    }
    if (host.retire) host.retire(std::move(buffer));
    tex_.valid = 1;
    tex_.opaque = 1;
    return true;
}

void MovieSlot::release(TextureCache& cache) {
    if (resource_ && cache.host().retire) cache.host().retire(std::move(resource_));
    resource_.reset();
    tex_ = Tex{};
    epoch_ = 0;
}

}  // namespace qel::scene_render
