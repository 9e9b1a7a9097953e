// Host memory of a command list's recordings: size classes cut from slabs
// the list keeps, and larger or more aligned blocks from the process heap.
#include "runtime/gpu/device/vulkan/command_memory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace qel::gpu::vulkan {

// Before every block: its class (kLarge for a block of its own from the
// heap), where the heap's allocation starts before it, and the bytes asked.
struct CommandMemory::Header {
    // Class indices run from 0 to kClasses - 1, which is 255, so this value can never be mistaken
    // for one.
    static constexpr std::uint32_t kLarge = ~0u;
    std::uint32_t size_class = 0;
    // Set for large blocks alone. A small block is part of a slab and is never given to free by
    // itself.
    std::uint32_t offset = 0;
    // The size as asked, not rounded to its class; reallocate takes from it how much to copy.
    std::uint64_t bytes = 0;
};

namespace {

// The pointer is the pUserData that the constructor stores, so the object must stay at one address
// while a driver holds the callbacks.
CommandMemory& memory_of(void* user) { return *static_cast<CommandMemory*>(user); }

void* VKAPI_CALL allocate_for(void* user, std::size_t size, std::size_t alignment, VkSystemAllocationScope) {
    return memory_of(user).allocate(size, alignment);
}

void* VKAPI_CALL reallocate_for(void* user, void* original, std::size_t size, std::size_t alignment,
                                VkSystemAllocationScope) {
    return memory_of(user).reallocate(original, size, alignment);
}

void VKAPI_CALL release_for(void* user, void* memory) { memory_of(user).release(memory); }

}  // namespace

CommandMemory::CommandMemory(std::atomic<std::uint64_t>* heap_blocks) : heap_blocks_(heap_blocks) {
    callbacks_.pUserData = this;
    callbacks_.pfnAllocation = allocate_for;
    callbacks_.pfnReallocation = reallocate_for;
    callbacks_.pfnFree = release_for;
}

// Slabs go back whole, and with them every small block, in use or not. Large blocks are not
// tracked here; each must have gone through release before.
CommandMemory::~CommandMemory() {
    for (void* slab : slabs_) std::free(slab);
}

// Runs with mutex_ held by allocate. The largest request is 16 + 4096 bytes, which fits a fresh
// slab. When the current slab is too short its rest is left uncut, and since all requests are
// multiples of kStep, every cut keeps the slab's alignment.
void* CommandMemory::carve(std::size_t bytes) {
    if (cut_left_ < bytes) {
        void* slab = std::malloc(kSlabBytes);
        if (slab == nullptr) return nullptr;
        // The list may have to grow and can throw. An exception must not pass through the driver
        // that called, so it becomes a null result, and the slab is freed because nothing else
        // holds it.
        try {
            slabs_.push_back(slab);
        } catch (...) {
            std::free(slab);
            return nullptr;
        }
        if (heap_blocks_ != nullptr) ++*heap_blocks_;
        cut_ = static_cast<std::byte*>(slab);
        cut_left_ = kSlabBytes;
    }
    void* out = cut_;
    cut_ += bytes;
    cut_left_ -= bytes;
    return out;
}

void* CommandMemory::allocate(std::size_t size, std::size_t alignment) {
    static_assert(sizeof(Header) == kStep, "a header keeps the blocks after it aligned as the classes are");
    const std::lock_guard<std::mutex> lock(mutex_);
    if (size <= kLargest && alignment <= sizeof(Header)) {
        // Rounds up to a multiple of 16 with a minimum of 16, so even a request of 0 bytes gets a
        // block that can hold a free-list pointer. 20 bytes become 32 and class 1; 4096 bytes are
        // class 255.
        const std::size_t rounded = std::max<std::size_t>(kStep, (size + kStep - 1) & ~(kStep - 1));
        const std::size_t c = rounded / kStep - 1;
        void* user = free_[c];
        if (user != nullptr) {
            // Takes the first block off the list: its first bytes hold the address of the next
            // free one, or null at the end.
            std::memcpy(&free_[c], user, sizeof(void*));
        } else {
            void* block = carve(sizeof(Header) + rounded);
            if (block == nullptr) return nullptr;
            user = static_cast<std::byte*>(block) + sizeof(Header);
        }
        // Written for reused blocks as well, because two requests of one class can ask for
        // different sizes.
        Header h;
        h.size_class = std::uint32_t(c);
        h.bytes = size;
        std::memcpy(static_cast<std::byte*>(user) - sizeof(Header), &h, sizeof h);
        ++live_;
        return user;
    }
    // A block of its own, aligned past its header.
    const std::size_t align = std::max(alignment, sizeof(Header));
    // Keeps the sum in the malloc below from wrapping round to a small number.
    if (size > SIZE_MAX - align - sizeof(Header)) return nullptr;
    void* raw = std::malloc(size + align + sizeof(Header));
    if (raw == nullptr) return nullptr;
    if (heap_blocks_ != nullptr) ++*heap_blocks_;
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(raw) + sizeof(Header);
    // Rounds up to the alignment, with room for the header in front. With raw at 0x1010 and an
    // alignment of 64, start is 0x1020, the block lies at 0x1040, its header at 0x1030, and offset
    // is 0x30.
    const std::uintptr_t at = (start + align - 1) & ~std::uintptr_t(align - 1);
    Header h;
    h.size_class = Header::kLarge;
    h.offset = std::uint32_t(at - reinterpret_cast<std::uintptr_t>(raw));
    h.bytes = size;
    std::memcpy(reinterpret_cast<std::byte*>(at) - sizeof(Header), &h, sizeof h);
    ++live_;
    return reinterpret_cast<void*>(at);
}

void CommandMemory::release(void* memory) {
    if (memory == nullptr) return;
    const std::lock_guard<std::mutex> lock(mutex_);
    Header h;
    std::memcpy(&h, static_cast<std::byte*>(memory) - sizeof(Header), sizeof h);
    --live_;
    if (h.size_class == Header::kLarge) {
        std::free(static_cast<std::byte*>(memory) - h.offset);
        return;
    }
    // The freed block becomes the head of its class's list, so the last one freed is the first
    // reused. This overwrites the start of its contents.
    std::memcpy(memory, &free_[h.size_class], sizeof(void*));
    free_[h.size_class] = memory;
}

// Takes no lock itself: allocate and release each lock mutex_, which is not recursive. The block
// moves even when the new size falls into the same class.
void* CommandMemory::reallocate(void* original, std::size_t size, std::size_t alignment) {
    if (original == nullptr) return allocate(size, alignment);
    if (size == 0) {
        release(original);
        return nullptr;
    }
    Header h;
    std::memcpy(&h, static_cast<std::byte*>(original) - sizeof(Header), sizeof h);
    void* moved = allocate(size, alignment);
    if (moved == nullptr) return nullptr;  // the original stays, as Vulkan asks
    // Growing from 20 to 100 bytes copies 20, and so does shrinking from 100 to 20.
    std::memcpy(moved, original, std::min<std::size_t>(size, h.bytes));
    release(original);
    return moved;
}

std::size_t CommandMemory::live() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return live_;
}

}  // namespace qel::gpu::vulkan
