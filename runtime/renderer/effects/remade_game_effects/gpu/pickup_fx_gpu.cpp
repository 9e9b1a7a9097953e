/*
 * Draws the pickup effects from a per-frame instance list, with one pipeline per effect kind and
 * one more for the reactive mask. start_pickup_fx makes the object or returns null.
 * record_pickup_pass then moves the depth to a readable state, uploads and draws the instances
 * between two stamps and returns the count, which record_pickup_mask takes to draw the same
 * instances again from the buffer already filled. The pass therefore has to come before the mask,
 * with the same slot. As the slot's buffers are overwritten in place, its earlier frame must have
 * finished on the GPU.
 */
#include "runtime/renderer/effects/remade_game_effects/gpu/pickup_fx_gpu.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>

#include "runtime/renderer/effects/remade_game_effects/gpu/fx_gpu_setup.h"
#include "runtime/renderer/effects/remade_game_effects/gpu/pickup_shaders.h"
#include "runtime/renderer/effects/remade_game_effects/pickups/pickup_timing.h"
#include "runtime/gpu/device/pipeline_builds.h"

namespace qel::effects {

namespace {

constexpr const char* kOwner = "pickup fx";

template <class F>
auto made(const char* what, F&& make) -> decltype(make()) {
    return fx_made(kOwner, what, std::forward<F>(make));
}

// The kind travels as a float and is rounded to the nearest whole number, so 2.6 gives 3. Negative
// values, values from 1024 up and NaN, which fails both comparisons, all give 1024; the range test
// comes before the cast because converting such a float to an unsigned integer is undefined.
std::uint32_t kind_of(const PickupFxGpuInst& i) {
    const float k = std::round(i.kind_seed[0]);
    return k >= 0 && k < 1024 ? static_cast<std::uint32_t>(k) : 1024u;
}

}  // namespace

PickupFxGpu::PickupFxGpu(gpu::Device& device, const gpu::ShaderCache& cache, std::uint32_t samples,
                         gpu::Format target)
    : device_(device), samples_(samples) {
    // The destructor does not run when the constructor throws, so the catch releases what was made
    // so far before passing the exception on.
    try {
        root_ = made("root signature", [&] { return device_.create_root_signature(pickup_root()); });
        PickupShaderCode code;
        try {
            code = compile_pickup_shaders(cache, samples_);
        } catch (const gpu::ShaderCompileError& e) {
            throw std::runtime_error(std::string("pickup fx ") + e.what());
        }
        compiled_ = code.compiled;
        from_cache_ = code.from_cache;
        gpu::PipelineDesc p;
        p.root = root_;
        p.vs = code.vs;
        p.target = target;
        p.cull = gpu::CullMode::none;
        p.samples = samples_;
        p.blend = fx_blend(gpu::BlendFactor::one, gpu::BlendFactor::inv_src_alpha, gpu::BlendOp::add,
                           gpu::BlendFactor::zero, gpu::BlendFactor::one, gpu::BlendOp::add);
        // The kinds share everything but the pixel shader. Each pipeline sits at its kind's
        // number, and the mask takes the place after the last kind, at index kPickupKinds.
        for (std::uint32_t k = 0; k < kPickupKinds; ++k) {
            p.ps = code.kinds[k];
            p.name = "pickup fx kind " + std::to_string(k);
            pipelines_[k] = made("pipeline", [&] { return device_.create_pipeline(p); });
        }
        p.ps = code.mask;
        p.target = gpu::Format::r8_unorm;
        p.samples = 1;
        // Max blending keeps the strongest value where instances overlap, so the draw order does
        // not matter in the mask.
        p.blend = fx_blend(gpu::BlendFactor::one, gpu::BlendFactor::one, gpu::BlendOp::max, gpu::BlendFactor::one,
                           gpu::BlendFactor::one, gpu::BlendOp::max);
        p.name = "pickup fx mask";
        pipelines_[kPickupKinds] = made("mask pipeline", [&] { return device_.create_pipeline(p); });
        for (Slot& s : slots_) {
            s.constants_bytes = static_cast<std::uint8_t*>(
                fx_mapped_upload(device_, kOwner, kConstantsBytes, "pickup fx constants", "Map", s.constants));
            s.instance_bytes = static_cast<std::uint8_t*>(
                fx_mapped_upload(device_, kOwner, kInstanceBytes, "pickup fx instances", "Map", s.instances));
            s.stamps = fx_stamp_buffer(device_, kOwner, 16, "pickup fx timestamps");
        }
        queries_ = fx_optional_timestamps(device_, 2);
    } catch (...) {
        release();
        throw;
    }
}

PickupFxGpu::~PickupFxGpu() { release(); }

// Safe on a half-built object, since empty handles are skipped and the mapped pointers are cleared
// along with their buffers.
void PickupFxGpu::release() {
    for (Slot& s : slots_) {
        for (gpu::Resource* r : {&s.constants, &s.instances, &s.stamps}) {
            if (*r) device_.destroy(*r);
            *r = {};
        }
        s.constants_bytes = nullptr;
        s.instance_bytes = nullptr;
    }
    if (queries_) device_.destroy(queries_);
    queries_ = {};
    for (gpu::Pipeline& p : pipelines_) {
        if (p) device_.destroy(p);
        p = {};
    }
    if (root_) device_.destroy(root_);
    root_ = {};
}

// The indices follow the parameter order of pickup_root. Parameter 4, the first instance's index,
// changes from draw to draw and is set by the callers after this.
void PickupFxGpu::bind(gpu::CommandList& list, std::uint32_t slot, const PickupViews& views) {
    const Slot& s = slots_[slot & 1];
    list.set_root_signature(root_);
    list.set_constant_buffer(0, s.constants, 0);
    list.set_constant_buffer(1, views.frame, views.frame_offset);
    list.set_shader_resource(2, s.instances, 0);
    list.set_table(3, views.depth_slot);
}

void PickupFxGpu::draw(gpu::CommandList& list, std::uint32_t slot, const FxConstants& constants,
                       std::span<const PickupFxGpuInst> instances, const PickupViews& views) {
    const Slot& s = slots_[slot & 1];
    const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(instances.size(), kPickupMaxInstances));
    // The constants are written even for an empty list; the return after it leaves the command
    // list's bindings untouched.
    std::memcpy(s.constants_bytes, &constants, sizeof constants);
    if (n == 0) return;
    std::memcpy(s.instance_bytes, instances.data(), n * sizeof(PickupFxGpuInst));
    bind(list, slot, views);
    // Neighbouring instances of one kind share a draw, and the list order is kept. Kinds 3, 3, 5,
    // 3 give three draws, starting at 0, 2 and 3 with 2, 1 and 1 instances, so a list grouped by
    // kind needs the fewest pipeline changes.
    for (std::uint32_t d = 0; d < n;) {
        const std::uint32_t kind = kind_of(instances[d]);
        std::uint32_t end = d + 1;
        while (end < n && kind_of(instances[end]) == kind) ++end;
        // A run whose kind has no pipeline is stepped over; without this test the index could
        // reach the mask pipeline or run past the array.
        if (kind < kPickupKinds) {
            // The shader's instance number starts at zero in each draw, so the run's start goes in
            // as a root constant for it to find its place in the instance buffer.
            list.set_constants(4, &d, 1, 0);
            list.set_pipeline(pipelines_[kind]);
            list.draw(12, end - d, 0, 0);
        }
        d = end;
    }
}

// Uploads nothing: it relies on draw having filled this slot's constants and instances in the same
// frame, and count must not exceed what was uploaded then. One pipeline serves all kinds, so no
// splitting into runs is needed.
void PickupFxGpu::draw_mask(gpu::CommandList& list, std::uint32_t slot, std::uint32_t count,
                            const PickupViews& views) {
    const std::uint32_t n = std::min<std::uint32_t>(count, kPickupMaxInstances);
    if (n == 0) return;
    bind(list, slot, views);
    const std::uint32_t first = 0;
    list.set_constants(4, &first, 1, 0);
    list.set_pipeline(pipelines_[kPickupKinds]);
    list.draw(6, n, 0, 0);
}

void PickupFxGpu::stamp(gpu::CommandList& list, std::uint32_t index) {
    if (queries_) list.write_timestamp(queries_, index);
}

void PickupFxGpu::resolve_stamps(gpu::CommandList& list, std::uint32_t slot, bool drew) {
    if (!queries_) return;
    // Without a draw both stamps are written together, so gpu_ms reports about zero. Passing false
    // after a recorded pass would overwrite its real stamps.
    if (!drew) stamp(list, 0), stamp(list, 1);
    list.resolve_timestamps(queries_, 0, 2, slots_[slot & 1].stamps, 0);
}

double PickupFxGpu::gpu_ms(std::uint32_t slot) {
    const std::uint64_t frequency = device_.info().timestamp_frequency;
    const Slot& s = slots_[slot & 1];
    if (!queries_ || frequency == 0 || !s.stamps) return 0;
    const void* p = device_.map(s.stamps);
    if (p == nullptr) return 0;
    std::uint64_t t[2];
    std::memcpy(t, p, sizeof t);
    // The comparison guards the unsigned subtraction, which would wrap to a huge time if the
    // stamps were out of order. A difference of 50000 ticks at 25000000 per second gives 2 ms.
    return t[1] > t[0] ? static_cast<double>(t[1] - t[0]) * 1000.0 / static_cast<double>(frequency) : 0.0;
}

std::unique_ptr<PickupFxGpu> start_pickup_fx(gpu::Device& device, const gpu::ShaderCache& cache,
                                             const PickupFxStart& start, std::FILE* log) {
    // Null here means the effects are not wanted and nothing is logged; the null after a failed
    // construction is logged, unless the failure comes from the close. Callers have to handle null
    // in both cases.
    if (!start.props_loaded || start.exact || !pickup_fx_wanted(start.switch_value)) return nullptr;
    try {
        return std::make_unique<PickupFxGpu>(device, cache, start.samples);
    } catch (const std::exception& e) {
        if (log != nullptr && !gpu::failure_of_the_close(e))
            std::fprintf(log, "scene renderer: effect pickups not available: %s\n", e.what());
        return nullptr;
    }
}

std::uint32_t record_pickup_pass(gpu::CommandList& list, PickupFxGpu& fx, std::uint32_t slot,
                                 const FxConstants& constants, std::span<const PickupFxGpuInst> instances,
                                 const PickupViews& views, const PickupPassTargets& targets) {
    // No depth target is bound, because the shaders read the depth as a texture and it cannot be
    // writable at the same time. The barriers expect it in the depth-write state and return it to
    // that state for later passes.
    list.set_render_targets(std::span<const gpu::TargetView>(&targets.colour, 1), gpu::TargetView{});
    list.barrier(targets.depth, gpu::state::depth_write, gpu::state::pixel_shader_resource);
    fx.stamp(list, 0);
    fx.draw(list, slot, constants, instances, views);
    fx.stamp(list, 1);
    list.barrier(targets.depth, gpu::state::pixel_shader_resource, gpu::state::depth_write);
    // The count is clamped as in draw, so the mask never asks for instances that were not
    // uploaded.
    return static_cast<std::uint32_t>(std::min<std::size_t>(instances.size(), kPickupMaxInstances));
}

void record_pickup_mask(gpu::CommandList& list, PickupFxGpu& fx, std::uint32_t slot, std::uint32_t drawn,
                        const PickupViews& views, const PickupPassTargets& targets) {
    // Returning before any command leaves the caller's render target and the depth state
    // unchanged.
    if (drawn == 0) return;
    list.set_render_targets(std::span<const gpu::TargetView>(&targets.colour, 1), gpu::TargetView{});
    list.barrier(targets.depth, gpu::state::depth_write, gpu::state::pixel_shader_resource);
    fx.draw_mask(list, slot, drawn, views);
    list.barrier(targets.depth, gpu::state::pixel_shader_resource, gpu::state::depth_write);
}

}  // namespace qel::effects
