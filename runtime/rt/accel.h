// The acceleration structures of the ray-traced lighting: one bottom-level
// structure per renderer mesh, kept across frames in the structure pool
// (or a buffer of its own above 4 MiB), and one top-level structure per
// frame, rebuilt from scratch from the instances added that frame (no
// refits, no updates, no compaction). Two frame contexts alternate (frame
// n uses context n & 1); whatever a frame in flight may still read is
// released only when its context comes round again, or at collect() with
// the GPU idle.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "runtime/gpu/device/device.h"
#include "runtime/rt/blas_pool.h"
#include "runtime/rt/geometry.h"
#include "runtime/rt/gpu_ref.h"

namespace qel::rt {

class AccelStructures {
public:
    static constexpr std::uint32_t kMaxInstances = 8192;
    static constexpr std::uint32_t kMaxRecords = 65536;
    static constexpr std::uint64_t kInstanceBufferBytes = 524288;
    static constexpr std::uint64_t kRecordBufferBytes = 6291456;
    static constexpr std::uint64_t kScratchBytes = 32u << 20;
    static constexpr gpu::BuildFlags kBuildFlags = gpu::build::prefer_fast_trace;

    struct Blas {
        Ref<gpu::Resource> buffer;  // own buffer when the structure did not fit the pool
        PoolRange range;            // chunk -1 when `buffer` is used
        std::uint64_t scratch_offset = 0;
        std::uint32_t geometry_count = 0;
        bool built = false;
        std::uint64_t size = 0;  // result bytes, a multiple of 256
        std::vector<std::uint8_t> non_opaque;
        std::vector<gpu::TriangleGeometry> geometries;  // kept until the build is recorded
    };

    // The shared mesh buffers: 44-byte vertices, 32-bit indices. Throws
    // std::runtime_error naming what could not be made.
    AccelStructures(gpu::Device& device, gpu::RayTracingDevice& rt, gpu::Resource vertex_buffer,
                    gpu::Resource index_buffer);
    ~AccelStructures();

    // Makes context frame_index & 1 current; the GPU has finished the
    // frame that used it last. Meshes added in a frame whose builds were
    // never recorded are forgotten first.
    void begin_frame(std::uint32_t frame_index);
    // False, creating nothing, for no batches or when the frame's scratch
    // is used up (the caller tries again later). Only for keys without one.
    bool add_mesh(const void* key, std::uint32_t vertex_base, std::uint32_t vertex_count,
                  const std::vector<MeshBatch>& batches);
    // One instance with `count` records (one per batch, in batch order);
    // ignored for an unknown key, a count other than the mesh's batch
    // count, the 8,193rd instance or records past 65,536.
    void add_instance(const void* key, const float transform[12], const GeoRecord* records, std::uint32_t count,
                      std::uint8_t mask, bool check_translucent);
    void forget_mesh(const void* key);
    // Every mesh's structure, as forget_mesh, when the meshes go at once.
    void forget_all_meshes();
    // Returns everything deferred at once; the GPU is idle.
    void collect();

    // The frame's builds: every pending bottom-level structure, then a
    // barrier on all unordered accesses when there was one; then the
    // top-level structure and a barrier.
    void record_bottom_builds(gpu::RayTracingList& list);
    void record_top_build(gpu::RayTracingList& list);
    void mark_executed();

    // What the passes bind and read of the current context.
    gpu::Resource tlas() const;
    gpu::Resource records() const;
    gpu::Resource instances() const;
    gpu::Resource scratch() const;
    std::uint32_t instance_count() const;
    std::uint32_t record_count() const;
    bool has_translucent() const;
    bool executed() const;
    // Whether context `c` ran its builds since its last begin_frame.
    bool executed_in(int c) const { return ctx_[c & 1].executed; }
    std::uint64_t scratch_used() const;
    std::uint64_t tlas_scratch() const { return tlas_scratch_; }
    int current() const { return current_; }

    std::size_t blas_count() const { return blas_.size(); }
    std::uint64_t blas_bytes() const { return blas_bytes_; }
    const Blas* find(const void* key) const;
    const BlasPool& pool() const { return pool_; }
    gpu::Resource pool_chunk(std::size_t i) const { return chunks_.at(i).get(); }
    // Deferred releases waiting in context `ctx` (-1: outside the contexts).
    std::size_t deferred(int ctx) const;

private:
    struct Ctx {
        Ref<gpu::Resource> instances, records, scratch, tlas;
        std::uint8_t* instance_bytes = nullptr;
        std::uint8_t* record_bytes = nullptr;
        std::uint32_t instance_count = 0, record_count = 0;
        bool has_translucent = false;
        std::uint64_t scratch_used = 0;
        std::vector<const void*> pending;
        bool executed = false;
        std::vector<Ref<gpu::Resource>> deferred_buffers;
        std::vector<PoolRange> deferred_ranges;
    };
    struct Deferred {
        std::vector<Ref<gpu::Resource>> buffers;
        std::vector<PoolRange> ranges;
    };

    void release(Blas& blas, bool deferred);
    void release_deferred(std::vector<Ref<gpu::Resource>>& buffers, std::vector<PoolRange>& ranges);
    std::uint64_t blas_address(const Blas& blas);
    Ctx& ctx();
    const Ctx& ctx() const;

    gpu::Device& device_;
    gpu::RayTracingDevice& rt_;
    gpu::Resource vertex_buffer_, index_buffer_;
    std::vector<Ref<gpu::Resource>> chunks_;
    BlasPool pool_;
    std::unordered_map<const void*, Blas> blas_;
    Ctx ctx_[2];
    Deferred outside_;
    int current_ = -1;
    std::uint64_t tlas_scratch_ = 0;
    std::uint64_t blas_bytes_ = 0;
};

}  // namespace qel::rt
