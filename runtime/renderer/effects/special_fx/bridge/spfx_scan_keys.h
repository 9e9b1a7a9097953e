// The keys and caches of the special-effects scan: the plain-object key of a
// scene object (objects known to feed no effect are skipped the next frame),
// the sample-cache key of a (mesh, texture) pair, and the bounded cache of
// each pair's representative vertex indices.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "runtime/renderer/effects/special_fx/frame/hash_containers.h"

namespace qel::spfx {

std::uint64_t spfx_plain_key(std::uint32_t model, std::uint32_t guest_mesh, std::uint32_t texture_override,
                             std::int16_t override_target);
std::uint64_t spfx_sample_key(const void* mesh, std::uint32_t texture);

// Vertex indices per (mesh, texture); emptied before an insertion once it
// holds more than 4,096 entries.
class SpfxSampleCache {
public:
    static constexpr std::size_t kLimit = 4096;
    const std::vector<unsigned>* find(std::uint64_t key) const;
    const std::vector<unsigned>& insert(std::uint64_t key, std::vector<unsigned> indices);
    std::size_t size() const { return map_.size(); }

private:
    std::unordered_map<std::uint64_t, std::vector<unsigned>> map_;
};

// Keys of objects that fed nothing; emptied before an insertion once it holds
// 8,193 or more (the caller then drops its per-slot memory too).
class SpfxPlainSet {
public:
    static constexpr std::size_t kLimit = 8193;
    bool contains(std::uint64_t key) const { return keys_.contains(key); }
    // Returns true when the set was emptied first.
    bool insert(std::uint64_t key);
    std::size_t size() const { return static_cast<std::size_t>(keys_.count); }

private:
    spfx::SpfxFlatSet keys_;
};

}  // namespace qel::spfx
