// Host memory of a command list's recordings, given to the driver as its
// command pool's allocator.
//
// A driver that records on the CPU (lavapipe) takes a small block for every
// command and gives them all back when a recording is reset: about five
// blocks a draw, ten thousand a frame, through the process heap that its
// rasteriser threads take their large blocks from under the same lock. Here
// freed blocks stay by size for the next recording, so a steady frame
// records without the process heap and without a new page.
#pragma once

#include <vulkan/vulkan.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace qel::gpu::vulkan {

class CommandMemory {
public:
    // `heap_blocks` (may be null) counts each block taken from the process heap.
    explicit CommandMemory(std::atomic<std::uint64_t>* heap_blocks = nullptr);
    ~CommandMemory();
    CommandMemory(const CommandMemory&) = delete;
    CommandMemory& operator=(const CommandMemory&) = delete;

    // For vkCreateCommandPool and vkDestroyCommandPool; valid for the
    // object's life, which must outlast the pool's.
    const VkAllocationCallbacks* callbacks() const { return &callbacks_; }

    // As Vulkan's allocation callbacks ask: null when out of memory (or for
    // a reallocation to 0 bytes, which frees); any power-of-two alignment.
    void* allocate(std::size_t size, std::size_t alignment);
    void* reallocate(void* original, std::size_t size, std::size_t alignment);
    void release(void* memory);

    // Blocks in use now.
    std::size_t live() const;

private:
    struct Header;
    static constexpr std::size_t kStep = 16;          // the size classes' spacing
    static constexpr std::size_t kLargest = 4096;     // larger blocks come from the heap each time
    static constexpr std::size_t kSlabBytes = 65536;  // what the small classes are cut from
    static constexpr std::size_t kClasses = kLargest / kStep;

    void* carve(std::size_t bytes);

    VkAllocationCallbacks callbacks_{};
    std::atomic<std::uint64_t>* heap_blocks_;
    mutable std::mutex mutex_;
    void* free_[kClasses] = {};  // freed blocks of each class, each holding the next one's address
    std::vector<void*> slabs_;
    std::byte* cut_ = nullptr;  // the current slab's unused part
    std::size_t cut_left_ = 0;
    std::size_t live_ = 0;
};

}  // namespace qel::gpu::vulkan
