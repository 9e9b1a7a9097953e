// The memory pool of the bottom-level acceleration structures: 8 MiB
// chunks, each with a free list of (offset, size) pairs sorted by offset,
// handed out first-fit in 256-byte granules. Requests above 4 MiB are
// refused (such a structure gets a buffer of its own). Freed ranges merge
// with touching neighbours, so a free list never holds two adjacent or
// overlapping pairs. The chunks' GPU buffers are made by the owner through
// the chunk callback, before a new chunk is used.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace qel::rt {

// A piece of the pool; chunk -1 means the structure has a buffer of its own.
struct PoolRange {
    std::int32_t chunk = -1;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

class BlasPool {
public:
    static constexpr std::uint64_t kChunkBytes = 8u << 20;
    static constexpr std::uint64_t kLargest = 4u << 20;  // larger requests are refused

    struct Free {
        std::uint64_t offset = 0;
        std::uint64_t size = 0;
        friend bool operator==(const Free& a, const Free& b) { return a.offset == b.offset && a.size == b.size; }
    };

    // `make_chunk(index)` creates the GPU buffer of chunk `index`; when it
    // throws, no chunk is added and the exception reaches the caller.
    explicit BlasPool(std::function<void(std::uint32_t)> make_chunk) : make_chunk_(std::move(make_chunk)) {}

    // First fit over the chunks in creation order and each free list in
    // offset order; a new chunk when none has room. `size` is a multiple
    // of 256. False (out untouched) for sizes above kLargest or 0.
    bool alloc(std::uint64_t size, PoolRange& out);
    // Returns a range to its chunk's free list (nothing for chunk -1).
    void free(const PoolRange& range);

    std::size_t chunks() const { return free_.size(); }
    const std::vector<Free>& free_list(std::size_t chunk) const { return free_.at(chunk); }

private:
    std::function<void(std::uint32_t)> make_chunk_;
    std::vector<std::vector<Free>> free_;
};

}  // namespace qel::rt
