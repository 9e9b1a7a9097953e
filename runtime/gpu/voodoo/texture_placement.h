// GPU Voodoo renderer: where the back end's textures live. Textures share
// 16 MiB heaps (small ones at 4 KiB alignment, as the device answers once
// per size) instead of a committed allocation each; a released texture gives
// its place to the next of its size, and a heap that holds nothing more is
// recycled (the newest) or released. A refused placement costs only the
// placement: the texture is committed instead.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "runtime/gpu/device/device.h"

namespace qel::gpu {

// One texture's resource and, when placed, its place.
struct PlacedTexture {
    Resource resource;
    int heap = -1;  // -1: committed
    uint64_t offset = 0;
    uint64_t size_key = 0;
};

class TexturePlacement {
public:
    // `placed` off: every texture is committed.
    TexturePlacement(Device& device, bool placed);
    // Destroys the heaps; the textures placed in them must be gone.
    ~TexturePlacement();
    TexturePlacement(const TexturePlacement&) = delete;
    TexturePlacement& operator=(const TexturePlacement&) = delete;

    // An RGBA8 texture of w x h texels in the COMMON state. Throws what the
    // device throws when even a committed texture cannot be made.
    PlacedTexture create(uint32_t w, uint32_t h);
    // Destroys the texture and gives its place back.
    void release(const PlacedTexture& texture);

    uint64_t placed_count() const { return placed_count_; }
    size_t live_heaps() const;

private:
    // What the device answered for one size of texture.
    struct Allocation {
        uint64_t size = 0;
        uint64_t alignment = 0;
        bool small = false;  // the 4 KiB alignment was accepted
    };
    struct Spot {
        int heap;
        uint64_t offset;
    };
    struct Heap {
        TextureHeap heap;
        uint32_t live = 0;  // textures placed in it
    };
    Allocation allocation_of(const TextureDesc& desc, uint64_t size_key);
    bool place(const TextureDesc& desc, PlacedTexture& t);

    Device& device_;
    bool placed_;
    std::unordered_map<uint64_t, Allocation> allocations_;
    std::vector<Heap> heaps_;  // released heaps keep their index with a null handle
    uint64_t heap_offset_ = 0;  // first free byte of the newest heap
    std::unordered_map<uint64_t, std::vector<Spot>> free_spots_;
    uint64_t placed_count_ = 0;
};

}  // namespace qel::gpu
