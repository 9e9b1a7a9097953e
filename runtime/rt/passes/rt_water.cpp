// Ray-traced water: constants, targets and the recorded pass.
#include "runtime/rt/passes/rt_water.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "runtime/rt/passes/heap_tables.h"
#include "runtime/rt/passes/scene_buffers_root.h"

namespace qel::rt {

namespace {

// The state the targets rest in between passes. Their creation and both barrier directions in
// execute use it, and readable_ being true means a target is in it.
constexpr gpu::ResourceStates kRead = gpu::state::pixel_shader_resource;

}  // namespace

gpu::RootSignatureDesc water_root_signature_desc() { return scene_buffers_root(true); }

// The block starts zeroed, so light entries past the count stay zero.
WaterCb water_constants(const WaterParams& wp, std::uint32_t base) {
    WaterCb cb{};
    cb.viewp = wp.viewp;
    cb.screen = wp.screen;
    cb.rtsize = wp.rtsize;
    cb.jit = wp.jit;
    cb.window = wp.window;
    cb.light = wp.light;
    cb.shadeg = wp.shadeg;
    cb.rays = {wp.rays[0], wp.rays[1], wp.rays[2], wp.rays_w};
    // Both light arrays hold 16 entries; a count of 20 copies 16 and also tells the shader 16.
    const std::uint32_t lights = std::min(wp.light_count, 16u);
    // base and base + 1 are the heap slots where the constructor writes the two targets'
    // unordered-access views.
    cb.idx0 = {wp.index0, wp.flag0, lights, base};
    cb.idx1 = {base + 1, wp.dual, 0, 0};
    cb.rl0 = wp.rl0;
    for (std::uint32_t i = 0; i < lights; ++i) {
        cb.lpos[i] = wp.lpos[i];
        cb.lcol[i] = wp.lcol[i];
    }
    return cb;
}

void RtWater::check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("ray-traced water: ") + what);
}

// Runs one creation step and replaces its exception with check's error naming the step; the
// original message is not carried over.
template <class F>
auto RtWater::water(const char* what, F&& make) -> decltype(make()) {
    try {
        return make();
    } catch (const std::exception&) {
        check(false, what);
        throw;  // not reached
    }
}

RtWater::RtWater(gpu::Device& device, gpu::DescriptorHeap heap, std::uint32_t base, std::uint32_t width,
                 std::uint32_t height, const ShaderSource& shaders)
    : device_(device), heap_(heap), base_(base) {
    rt_ = device_.ray_tracing();
    // Ray queries over acceleration structures, not compute alone.
    check(rt_ != nullptr && rt_->features().acceleration_structures && rt_->features().ray_queries,
          "rt water root signature");
    root_ = Ref<gpu::RootSignature>(device_, water("rt water root signature",
                                                   [&] { return device_.create_root_signature(water_root_signature_desc()); }));
    pipeline_ = Ref<gpu::ComputePipeline>(device_, water("rt water pipeline", [&] {
                                              return rt_->create_compute_pipeline({root_.get(), shaders("kCSWater"), "kCSWater"});
                                          }));
    for (std::uint32_t i = 0; i < 2; ++i) {
        gpu::TextureDesc t;
        t.width = width;
        t.height = height;
        t.format = gpu::Format::r16g16b16a16_float;
        // Matches readable_, which starts as true, so the first barrier in execute names the state
        // the texture is really in.
        t.initial = kRead;
        t.name = "rt water target";
        t.unordered_access = true;
        targets_[i] = Ref<gpu::Resource>(device_, water("rt water target", [&] { return device_.create_texture(t); }));
        water("rt water target", [&] {
            rt_->write_uav(heap_, base_ + i, targets_[i].get());
            return 0;
        });
    }
    for (int i = 0; i < 2; ++i) {
        gpu::BufferDesc d;
        d.size = kRingBytes;
        d.heap = gpu::HeapType::upload;
        d.initial = gpu::state::generic_read;
        d.name = "rt water constants";
        rings_[i] = Ref<gpu::Resource>(device_, water("rt water constants", [&] { return device_.create_buffer(d); }));
        // Each ring is mapped once here, and execute writes through the kept pointer until
        // release_all clears it.
        mapped_[i] = static_cast<std::uint8_t*>(water("map rt water constants", [&] { return device_.map(rings_[i].get()); }));
    }
}

void RtWater::execute(gpu::CommandList& list, std::uint32_t frame, const WaterParams& wp, const WaterScene& scene,
                      std::uint32_t) {
    std::unique_ptr<gpu::RayTracingList> rt = rt_->commands(list);
    check(rt != nullptr, "command list without ray tracing");
    const WaterCb cb = water_constants(wp, base_);
    const int b = int(frame & 1);
    // 65536 / 1024 gives 64 slots, so write number 64, counting from 0, returns to offset 0. The
    // counter runs on across frames instead of restarting, and the 688-byte block fits in one
    // slot.
    const std::uint64_t offset = (writes_[b]++ % (kRingBytes / kSlotBytes)) * kSlotBytes;
    std::memcpy(mapped_[b] + offset, &cb, sizeof cb);
    const int used = wp.dual == 1 ? 2 : 1;
    std::vector<gpu::Barrier> barriers;
    // With dual off, the second target is left alone and stays readable with its earlier contents.
    for (int i = 0; i < used; ++i)
        if (readable_[i]) {
            barriers.push_back({targets_[i].get(), kRead, gpu::state::unordered_access});
            readable_[i] = false;
        }
    if (!barriers.empty()) list.barrier(barriers);
    const auto left = std::uint32_t(wp.window[0]), top = std::uint32_t(wp.window[1]);
    const auto right = std::uint32_t(wp.window[2]), bottom = std::uint32_t(wp.window[3]);
    // Rounds up to whole groups of 8 pixels: a window 17 wide gives (17 + 7) / 8 = 3. An empty
    // window gives 0 and skips the dispatch, while the barriers on both sides are still recorded.
    const std::uint32_t gx = (right - left + 7) / 8, gy = (bottom - top + 7) / 8;
    if (gx != 0 && gy != 0) {
        rt->set_compute_root_signature(root_.get());
        rt->set_compute_pipeline(pipeline_.get());
        // Indices 0 to 4 and the tables from 5 follow the parameter order of scene_buffers_root; a
        // change there must be repeated here.
        rt->set_compute_constant_buffer(0, rings_[b].get(), offset);
        rt->set_compute_shader_resource(1, scene.scene, 0);
        rt->set_compute_shader_resource(2, scene.geos, 0);
        rt->set_compute_shader_resource(3, scene.vbuf, 0);
        rt->set_compute_shader_resource(4, scene.ibuf, 0);
        bind_heap_tables(*rt, 5);
        rt->dispatch(gx, gy, 1);
    }
    // Moves back exactly the targets this pass uses, dispatched or not, so the real states and
    // readable_ agree for the next call.
    barriers.clear();
    for (int i = 0; i < used; ++i) {
        barriers.push_back({targets_[i].get(), gpu::state::unordered_access, kRead});
        readable_[i] = true;
    }
    list.barrier(barriers);
}

// Drops the mapped pointers along with their buffers; execute must not be called afterwards.
void RtWater::release_all() {
    for (auto& r : rings_) r.reset();
    mapped_[0] = mapped_[1] = nullptr;
    for (auto& t : targets_) t.reset();
    pipeline_.reset();
    root_.reset();
}

}  // namespace qel::rt
