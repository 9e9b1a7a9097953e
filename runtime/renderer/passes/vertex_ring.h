// VertexRing: the frame's upload ring of dynamic scene vertices (32 MiB,
// mapped for CPU writes). Passes reserve room for the vertices they may
// write, write them in place and commit what they wrote; a draw names its
// vertices by their index in the ring.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/renderer/shader/scene_shader_layout.h"

namespace qel::scene_render {

constexpr std::size_t kVertexRingBytes = 0x2000000;

class VertexRing {
public:
    VertexRing() = default;
    // `base` is the mapping (null: a ring without mapping), `bytes` its size.
    VertexRing(std::byte* base, std::size_t bytes) : base_(base), bytes_(bytes) {}

    bool mapped() const { return base_ != nullptr; }
    // Room for `count` vertices at the ring's end, or null when they would
    // pass its end (or it has no mapping). Nothing is taken until commit.
    SceneVertex* reserve(std::uint32_t count) {
        if (base_ == nullptr || used_ + std::size_t{count} * kSceneVertexStride > bytes_) return nullptr;
        return reinterpret_cast<SceneVertex*>(base_ + used_);
    }
    // Takes the first `count` reserved vertices.
    void commit(std::uint32_t count) { used_ += std::size_t{count} * kSceneVertexStride; }
    // Index of the next vertex to be reserved.
    std::uint32_t next_vertex() const { return static_cast<std::uint32_t>(used_ / kSceneVertexStride); }
    std::size_t used() const { return used_; }
    // Frame begin: empty, and not bound.
    void reset() {
        used_ = 0;
        bound = false;
    }

    // Whether the ring is bound as vertex buffer 0 of the frame's command
    // list; the renderer clears it when a pass binds another vertex buffer.
    bool bound = false;

private:
    std::byte* base_ = nullptr;
    std::size_t bytes_ = 0;
    std::size_t used_ = 0;
};

}  // namespace qel::scene_render
