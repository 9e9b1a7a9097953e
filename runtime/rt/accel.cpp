// Bottom-level structures in the pool, per-frame instances and records, and
// the recorded builds.
#include "runtime/rt/accel.h"

#include <algorithm>
#include <cstring>

namespace qel::rt {

namespace {

// For buffers the CPU fills: the constructor maps them and add_instance writes through the mapped
// pointers.
gpu::BufferDesc upload(std::uint64_t size) {
    gpu::BufferDesc d;
    d.size = size;
    d.heap = gpu::HeapType::upload;
    d.initial = gpu::state::generic_read;
    d.name = "rt upload";
    return d;
}

// Unordered access is set throughout because the GPU writes to structures and scratch alike during
// a build.
gpu::BufferDesc gpu_buffer(std::uint64_t size, gpu::ResourceStates initial, const char* name) {
    gpu::BufferDesc d;
    d.size = size;
    d.heap = gpu::HeapType::gpu;
    d.initial = initial;
    d.name = name;
    d.unordered_access = true;
    return d;
}

}  // namespace

AccelStructures::AccelStructures(gpu::Device& device, gpu::RayTracingDevice& rt, gpu::Resource vertex_buffer,
                                 gpu::Resource index_buffer)
    : device_(device), rt_(rt), vertex_buffer_(vertex_buffer), index_buffer_(index_buffer),
      pool_([this](std::uint32_t) {
          const gpu::BufferDesc d =
              gpu_buffer(BlasPool::kChunkBytes, gpu::state::raytracing_acceleration_structure, "blas pool");
          // Chunks are appended and the callback's argument is ignored, so a chunk's position in
          // `chunks_` must equal the number the pool puts into its ranges; blas_address relies on
          // that.
          chunks_.emplace_back(device_, created(d.name, [&] { return device_.create_buffer(d); }));
      }) {
    auto make = [&](const gpu::BufferDesc& d) {
        return Ref<gpu::Resource>(device_, created(d.name, [&] { return device_.create_buffer(d); }));
    };
    for (Ctx& c : ctx_) {
        c.instances = make(upload(kInstanceBufferBytes));
        c.records = make(upload(kRecordBufferBytes));
        c.instance_bytes = static_cast<std::uint8_t*>(created("Map", [&] { return device_.map(c.instances.get()); }));
        c.record_bytes = static_cast<std::uint8_t*>(created("Map", [&] { return device_.map(c.records.get()); }));
        c.scratch = make(gpu_buffer(kScratchBytes, gpu::state::unordered_access, "rt scratch"));
    }
    // Sized for kMaxInstances, so the top structure never has to grow. Its scratch need is kept
    // because that many bytes at the end of each scratch buffer are reserved for the top build.
    const gpu::StructureSizes top = rt_.top_sizes(kMaxInstances, kBuildFlags);
    tlas_scratch_ = gpu::structure_aligned(top.scratch);
    for (Ctx& c : ctx_)
        c.tlas = make(gpu_buffer(gpu::structure_aligned(top.result), gpu::state::raytracing_acceleration_structure, "tlas"));
}

AccelStructures::~AccelStructures() = default;

AccelStructures::Ctx& AccelStructures::ctx() {
    // Changing state needs an open frame, whereas the const overload falls back to context 0 so
    // that the getters work before the first one.
    if (current_ < 0) throw std::logic_error("acceleration structures used before begin_frame");
    return ctx_[current_];
}

const AccelStructures::Ctx& AccelStructures::ctx() const { return ctx_[current_ < 0 ? 0 : current_]; }

gpu::Resource AccelStructures::tlas() const { return ctx().tlas.get(); }
gpu::Resource AccelStructures::records() const { return ctx().records.get(); }
gpu::Resource AccelStructures::instances() const { return ctx().instances.get(); }
gpu::Resource AccelStructures::scratch() const { return ctx().scratch.get(); }
std::uint32_t AccelStructures::instance_count() const { return ctx().instance_count; }
std::uint32_t AccelStructures::record_count() const { return ctx().record_count; }
bool AccelStructures::has_translucent() const { return ctx().has_translucent; }
bool AccelStructures::executed() const { return ctx().executed; }
std::uint64_t AccelStructures::scratch_used() const { return ctx().scratch_used; }
// Has to be called once the frame's builds have run; otherwise the next begin_frame treats its
// pending meshes as never built and forgets them.
void AccelStructures::mark_executed() { ctx().executed = true; }

const AccelStructures::Blas* AccelStructures::find(const void* key) const {
    const auto it = blas_.find(key);
    return it == blas_.end() ? nullptr : &it->second;
}

std::size_t AccelStructures::deferred(int c) const {
    // A negative index asks about the releases made before the first frame.
    if (c < 0) return outside_.buffers.size() + outside_.ranges.size();
    return ctx_[c].deferred_buffers.size() + ctx_[c].deferred_ranges.size();
}

void AccelStructures::begin_frame(std::uint32_t frame_index) {
    // If the last frame was not executed, its new meshes have no valid structure, so they are
    // dropped and can be added again. This must come before `current_` changes: forget_mesh defers
    // into the current context, and after the switch those resources would be freed a few lines
    // further down.
    if (current_ >= 0 && !ctx_[current_].executed) {
        const std::vector<const void*> never_built = ctx_[current_].pending;
        for (const void* key : never_built) forget_mesh(key);
    }
    current_ = int(frame_index & 1);
    Ctx& c = ctx_[current_];
    // Frees what was set aside when this context was last current, two frames back with
    // consecutive indices. The GPU must have finished that frame by now.
    release_deferred(c.deferred_buffers, c.deferred_ranges);
    c.scratch_used = 0;
    c.instance_count = c.record_count = 0;
    c.has_translucent = false;
    c.pending.clear();
    c.executed = false;
}

void AccelStructures::release_deferred(std::vector<Ref<gpu::Resource>>& buffers, std::vector<PoolRange>& ranges) {
    while (!buffers.empty()) buffers.pop_back();  // last added first
    for (const PoolRange& r : ranges) pool_.free(r);
    ranges.clear();
}

bool AccelStructures::add_mesh(const void* key, std::uint32_t vertex_base, std::uint32_t vertex_count,
                               const std::vector<MeshBatch>& batches) {
    if (batches.empty()) return false;
    Ctx& c = ctx();
    Blas blas;
    blas.geometries.reserve(batches.size());
    for (const MeshBatch& b : batches) {
        gpu::TriangleGeometry g;
        g.vertex_buffer = vertex_buffer_;
        // Widened to 64 bits before multiplying, so a large base cannot overflow. The offset
        // starts at the mesh's own first vertex, and `vertex_count` counts from there.
        g.vertex_offset = std::uint64_t(vertex_base) * kVertexStride;
        g.vertex_count = vertex_count;
        g.vertex_stride = kVertexStride;
        g.vertex_format = gpu::Format::r32g32b32_float;
        g.index_buffer = index_buffer_;
        // Byte offset of 4-byte indices: first index 300 starts at byte 1200.
        g.index_offset = std::uint64_t(b.first_index) * 4;
        g.index_count = b.index_count;
        g.opaque = b.non_opaque == 0;
        blas.geometries.push_back(g);
        blas.non_opaque.push_back(b.non_opaque);
    }
    const gpu::StructureSizes sizes = rt_.bottom_sizes(blas.geometries, kBuildFlags);
    const std::uint64_t scratch = gpu::structure_aligned(sizes.scratch);
    // Leaves the tail of the scratch buffer free for the top build. Nothing has been stored yet,
    // so on false the caller can try again in a later frame, when scratch use starts from zero.
    if (c.scratch_used + scratch + tlas_scratch_ > kScratchBytes) return false;
    blas.size = gpu::structure_aligned(sizes.result);
    // When the pool cannot serve the size, the mesh gets a buffer of its own. The reset range
    // marks this case, which the other methods recognise by a negative chunk.
    if (!pool_.alloc(blas.size, blas.range)) {
        const gpu::BufferDesc d = gpu_buffer(blas.size, gpu::state::raytracing_acceleration_structure, "blas");
        blas.buffer = Ref<gpu::Resource>(device_, created(d.name, [&] { return device_.create_buffer(d); }));
        blas.range = {};
    }
    // Every pending build gets its own slice of scratch, so the builds need no barrier between
    // them.
    blas.scratch_offset = c.scratch_used;
    c.scratch_used += scratch;
    blas.geometry_count = std::uint32_t(batches.size());
    blas_bytes_ += blas.size;
    blas_[key] = std::move(blas);
    c.pending.push_back(key);
    return true;
}

std::uint64_t AccelStructures::blas_address(const Blas& blas) {
    if (blas.range.chunk < 0) return rt_.structure_address(blas.buffer.get(), 0);
    return rt_.structure_address(chunks_[std::size_t(blas.range.chunk)].get(), blas.range.offset);
}

void AccelStructures::add_instance(const void* key, const float transform[12], const GeoRecord* records,
                                   std::uint32_t count, std::uint8_t mask, bool check_translucent) {
    Ctx& c = ctx();
    const auto it = blas_.find(key);
    // An unknown key, a wrong record count or a full buffer skips the instance without a report.
    // The count must match because there is one record per geometry.
    if (it == blas_.end() || count != it->second.geometry_count || c.instance_count >= kMaxInstances ||
        std::uint64_t(c.record_count) + count > kMaxRecords)
        return;
    const Blas& blas = it->second;
    std::uint8_t flags = gpu::instance_flag::triangle_cull_disable;
    // Geometry built as opaque would not reach any-hit handling, so a positive tint[3] on such a
    // geometry forces the instance to non-opaque. The flag covers the whole instance, hence the
    // early break.
    if (check_translucent)
        for (std::uint32_t i = 0; i < count; ++i)
            if (records[i].tint[3] > 0 && blas.non_opaque[i] == 0) {
                flags |= gpu::instance_flag::force_non_opaque;
                break;
            }
    gpu::InstanceDesc d;
    std::copy(transform, transform + 12, d.transform.begin());
    // The id is the index of the instance's first record, and the rest follow in geometry order:
    // instances with 3 and 2 geometries get ids 0 and 3.
    d.id = c.record_count;
    d.mask = mask;
    d.contribution = 0;
    d.flags = flags;
    d.structure = blas_address(blas);
    gpu::pack_instance(d, c.instance_bytes + std::size_t(c.instance_count) * gpu::kInstanceBytes);
    std::memcpy(c.record_bytes + std::size_t(c.record_count) * sizeof(GeoRecord), records,
                std::size_t(count) * sizeof(GeoRecord));
    if (mask & 8) c.has_translucent = true;
    ++c.instance_count;
    c.record_count += count;
}

// Nothing is freed here, since a frame still in flight may use the memory. Inside a frame the
// resources wait in the current context, before the first one in `outside_`. A mesh holds either a
// pool range or its own buffer.
void AccelStructures::release(Blas& blas, bool deferred) {
    std::vector<Ref<gpu::Resource>>& buffers = deferred ? ctx().deferred_buffers : outside_.buffers;
    std::vector<PoolRange>& ranges = deferred ? ctx().deferred_ranges : outside_.ranges;
    if (blas.range.chunk >= 0) ranges.push_back(blas.range);
    if (blas.buffer) buffers.push_back(std::move(blas.buffer));
}

void AccelStructures::forget_mesh(const void* key) {
    const auto it = blas_.find(key);
    if (it == blas_.end()) return;
    // The key may remain in a pending list; record_bottom_builds skips keys it can no longer find.
    release(it->second, current_ >= 0);
    blas_bytes_ -= it->second.size;
    blas_.erase(it);
}

void AccelStructures::forget_all_meshes() {
    for (auto& [key, blas] : blas_) release(blas, current_ >= 0);
    blas_.clear();
    blas_bytes_ = 0;
}

// Frees the deferred resources of all contexts at once, so the GPU must be idle, not merely done
// with one frame.
void AccelStructures::collect() {
    release_deferred(outside_.buffers, outside_.ranges);
    for (Ctx& c : ctx_) release_deferred(c.deferred_buffers, c.deferred_ranges);
}

void AccelStructures::record_bottom_builds(gpu::RayTracingList& list) {
    Ctx& c = ctx();
    for (const void* key : c.pending) {
        const auto it = blas_.find(key);
        if (it == blas_.end()) continue;
        Blas& b = it->second;
        const gpu::Resource dst = b.range.chunk < 0 ? b.buffer.get() : chunks_[std::size_t(b.range.chunk)].get();
        const std::uint64_t offset = b.range.chunk < 0 ? 0 : b.range.offset;
        list.build_bottom(dst, offset, b.geometries, kBuildFlags, c.scratch.get(), b.scratch_offset);
        b.built = true;
        // The descriptions serve only the build and are released after it; `non_opaque` stays
        // because add_instance reads it for later instances.
        b.geometries.clear();
        b.geometries.shrink_to_fit();
    }
    // One barrier after the last build makes the results readable for the top build, so this
    // method must be recorded before record_top_build.
    if (!c.pending.empty()) list.uav_barrier();
}

void AccelStructures::record_top_build(gpu::RayTracingList& list) {
    Ctx& c = ctx();
    // Uses the scratch tail that add_mesh kept free, so it cannot overlap the bottom builds'
    // slices.
    list.build_top(c.tlas.get(), 0, c.instances.get(), 0, c.instance_count, kBuildFlags, c.scratch.get(),
                   kScratchBytes - tlas_scratch_);
    // Makes the finished top structure visible to the work recorded after it.
    list.uav_barrier();
}

}  // namespace qel::rt
