/*
 * Sets up the GPU effects and steps the particle pool each frame. init comes first, then per frame
 * begin_frame, simulate_particles and, when that returned true, the caller's draw followed by
 * particles_drawn. Without a GPU object the particle calls do nothing.
 */
#include "runtime/renderer/effects/gpu/fx_runtime.h"

#include <algorithm>
#include <cstdio>

#include "runtime/renderer/effects/particle_sim.h"

namespace qel::effects {

std::string FxRuntime::init(gpu::Device* device, const gpu::ShaderCache& cache, const FxInitInput& in,
                            const EnvReader& env) {
    options = read_fx_options(env);
    frame.debug = options.debug;
    frame.names = options.names;
    frame.test_step = options.test_step;
    // The old object goes first, so every early return below leaves gpu null.
    gpu.reset();
    const FxPoolPlan plan = plan_fx_pool(in.fx_level, in.decals_level, in.weather_level, in.chimney, in.exact);
    if (!plan.gpu || device == nullptr) return {};
    GpuFxConfig config;
    config.samples = in.samples;
    config.pool = plan.pool;
    config.particles = plan.particles;
    config.decals = plan.decals;
    config.target = in.target;
    config.heap = in.heap;
    config.pool_slot = in.pool_slot;
    try {
        gpu = std::make_unique<GpuFx>(*device, cache, config);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "scene renderer: GPU effects not available: %s\n", e.what());
        return e.what();
    }
    decals.set_capacity(plan.decal_capacity);
    if (options.debug) {
        std::fprintf(stderr, "fx: created (pool %u, msaa %u)\n", plan.pool, in.samples);
    }
    return {};
}

void FxRuntime::begin_frame(const FxFrameInput& in, std::uint32_t slot) {
    frame.begin(in, decals, footprints);
    pass_flags[slot & 1] = 0;
}

bool FxRuntime::simulate_particles(gpu::CommandList& list, std::uint32_t slot, const FxConstants& constants) {
    if (!gpu || !gpu->particles()) return false;
    // The deadline is read before new groups extend it. After a last group at 10 s the pool keeps
    // running until just before 17.5 s, then the pass is skipped unless a clear is requested.
    const float previous = active_until;
    if (!frame.groups.empty()) active_until = frame.now + 7.5f;
    if (frame.groups.empty() && !(frame.now < previous) && !frame.clear_request) return false;
    const std::uint32_t total = assign_firsts(frame.groups);
    gpu->stamp(list, 0);
    const std::uint32_t pool = gpu->pool_size();
    // A frame can spawn no more than the pool holds.
    const std::uint32_t fresh = std::min(total, pool);
    gpu->simulate(list, slot, constants, frame.groups, fresh, ring_head, frame.clear_request);
    // The head wraps around: pool 1000, head 900 and 300 fresh particles give 200.
    ring_head = pool != 0 ? (ring_head + fresh) % pool : 0;
    last_groups = static_cast<std::uint32_t>(frame.groups.size());
    last_spawned = frame.spawned;
    return true;
}

void FxRuntime::particles_drawn(gpu::CommandList& list, std::uint32_t slot) {
    if (!gpu) return;
    // Closes the span opened by stamp 0 in simulate_particles.
    gpu->stamp(list, 1);
    pass_flags[slot & 1] |= 1u;
}

}  // namespace qel::effects
