// First-fit allocation and merging frees of the structure pool.
#include "runtime/rt/blas_pool.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace qel::rt {

namespace {

// Carves from the front of the first hole that is big enough. Only that hole's start moves, so the
// list stays sorted, and a hole used up exactly is erased, so no empty entry remains. Taking 256
// from {0, 1024} yields offset 0 and leaves {256, 768}.
bool take(std::vector<BlasPool::Free>& list, std::uint64_t size, std::uint64_t& offset) {
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->size < size) continue;
        offset = it->offset;
        it->offset += size;
        it->size -= size;
        if (it->size == 0) list.erase(it);
        return true;
    }
    return false;
}

}  // namespace

bool BlasPool::alloc(std::uint64_t size, PoolRange& out) {
    if (size == 0 || size > kLargest) return false;
    for (std::size_t c = 0; c < free_.size(); ++c) {
        std::uint64_t offset = 0;
        if (take(free_[c], size, offset)) {
            out = {std::int32_t(c), offset, size};
            return true;
        }
    }
    const std::uint32_t index = std::uint32_t(free_.size());
    // Runs before `free_` grows: if the callback throws, the chunk count is unchanged and the next
    // attempt asks for the same index.
    make_chunk_(index);
    free_.push_back({{0, kChunkBytes}});
    std::uint64_t offset = 0;
    // The result needs no check, since `size` is at most 4 MiB here and the new chunk is one 8 MiB
    // hole.
    take(free_.back(), size, offset);
    out = {std::int32_t(index), offset, size};
    return true;
}

void BlasPool::free(const PoolRange& range) {
    if (range.chunk < 0) return;
    if (std::size_t(range.chunk) >= free_.size() || range.size == 0 || range.offset + range.size > kChunkBytes)
        throw std::logic_error("BlasPool::free: range at " + std::to_string(range.offset) + " of chunk " +
                               std::to_string(range.chunk) + " is not the pool's");
    std::vector<Free>& list = free_[std::size_t(range.chunk)];
    // The holes are sorted and disjoint, so only `next` and the one before it can overlap the
    // range. The comparisons below are strict, which lets ranges that merely touch through to be
    // merged.
    auto next = std::lower_bound(list.begin(), list.end(), range.offset,
                                 [](const Free& f, std::uint64_t offset) { return f.offset < offset; });
    if ((next != list.end() && next->offset < range.offset + range.size) ||
        (next != list.begin() && std::prev(next)->offset + std::prev(next)->size > range.offset))
        throw std::logic_error("BlasPool::free: range at " + std::to_string(range.offset) + " is already free");
    auto it = list.insert(next, {range.offset, range.size});
    // The following hole is merged first, as erasing it leaves `it` valid for the step backwards.
    // With holes {0, 256} and {512, 256}, freeing 256 bytes at 256 gives {256, 512}, then {0,
    // 768}.
    auto after = std::next(it);
    if (after != list.end() && it->offset + it->size == after->offset) {
        it->size += after->size;
        list.erase(after);
    }
    if (it != list.begin()) {
        auto before = std::prev(it);
        if (before->offset + before->size == it->offset) {
            before->size += it->size;
            list.erase(it);
        }
    }
}

}  // namespace qel::rt
