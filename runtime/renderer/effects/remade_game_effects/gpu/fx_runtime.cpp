/*
 * Runs the GPU particles and decals through a frame. run_frame gathers spawn groups and decals
 * into the shared frame state, which simulate_particles and draw_decals then consume. Each pass
 * brackets its work with two timestamps and sets a bit in pass_flags for its frame slot. draw_mask
 * and resolve_stamps read those bits, so they belong after the draws, and pass_ms turns the stamps
 * into milliseconds. Without a GpuFx object the frame methods do nothing.
 */
#include "runtime/renderer/effects/remade_game_effects/gpu/fx_runtime.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "runtime/renderer/effects/remade_game_effects/particle_sim.h"
#include "runtime/gpu/device/pipeline_builds.h"

namespace qel::effects {

std::string FxRuntime::init(gpu::Device* device, const gpu::ShaderCache& cache, const FxInitInput& in,
                            const EnvReader& env) {
    options = read_fx_options(env);
    frame.debug = options.debug;
    frame.names = options.names;
    frame.test_step = options.test_step;
    // The old GPU objects go first, so a failed or unneeded setup leaves gpu null, which the other
    // methods test.
    gpu.reset();
    fx_level = in.fx_level;
    chimney = in.chimney;
    const FxPoolPlan plan = plan_fx_pool(in.fx_level, in.decals_level, in.weather_level, in.chimney, in.exact);
    // An empty string means no error, which includes a plan that needs no GPU effects; callers
    // must check gpu to tell the two apart.
    if (!plan.gpu || device == nullptr) return {};
    GpuFxConfig config;
    config.samples = in.samples;
    config.pool = plan.pool;
    config.particles = plan.particles;
    config.decals = plan.decals;
    config.target = in.target;
    config.heap = in.heap;
    config.pool_slot = in.pool_slot;
    const auto start = std::chrono::steady_clock::now();
    try {
        gpu = std::make_unique<GpuFx>(*device, cache, config);
    } catch (const std::exception& e) {
        // The reason is returned in either case; failure_of_the_close only decides whether it is
        // also printed.
        if (!gpu::failure_of_the_close(e))
            std::fprintf(stderr, "scene renderer: GPU effects not available: %s\n", e.what());
        return e.what();
    }
    decals.set_capacity(plan.decal_capacity);
    if (options.debug) {
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        std::fprintf(stderr, "fx: created in %.1f ms (pool %u, msaa %u)\n", ms, plan.pool, in.samples);
    }
    return {};
}

void FxRuntime::begin_frame(const FxFrameInput& in, std::uint32_t slot) {
    frame.begin(in, decals, footprints);
    // Clearing the bits keeps the slot's previous use from passing for this frame's draws.
    pass_flags[slot & 1] = 0;
}

FxGatherResult FxRuntime::run_frame(const FxFrameInput& in, std::uint32_t slot, const FxGatherInput& gather,
                                    const float* camera_target) {
    if (!gpu) return {};
    begin_frame(in, slot);
    const FxGatherResult r = fx_gather(frame, decals, footprints, gather);
    if (frame.debug && frame.frame_counter % 12 == 0) {
        std::fprintf(stderr, "fx: t=%.2f groups %zu spawn %u decals %zu lights %u camera target %.1f %.1f %.1f\n",
                     static_cast<double>(frame.now), frame.groups.size(), frame.spawned, decals.items().size(),
                     frame.light_count, static_cast<double>(camera_target[0]), static_cast<double>(camera_target[1]),
                     static_cast<double>(camera_target[2]));
        // 48 is a multiple of 12, so every fourth summary also lists the decals.
        if (frame.frame_counter % 48 == 0) {
            for (const DecalDesc& d : decals.items()) {
                std::fprintf(stderr, "fx:   decal kind %d at %.1f %.1f %.1f radius %.2f born %.2f opacity %.2f\n",
                             static_cast<int>(d.kind), static_cast<double>(d.pos[0]), static_cast<double>(d.pos[1]),
                             static_cast<double>(d.pos[2]), static_cast<double>(d.radius),
                             static_cast<double>(d.birth), static_cast<double>(d.opacity));
            }
        }
    }
    return r;
}

bool FxRuntime::simulate_particles(gpu::CommandList& list, std::uint32_t slot, const FxConstants& constants) {
    if (!gpu || !gpu->particles() || (fx_level == 0 && !chimney)) return false;
    const float previous = active_until;
    // Spawned particles outlive their groups, so simulation goes on for 7.5 seconds after the last
    // one: groups last seen at 100 keep it running while now is below 107.5. A clear request runs
    // it even after that.
    if (!frame.groups.empty()) active_until = frame.now + 7.5f;
    if (frame.groups.empty() && !(frame.now < previous) && !frame.clear_request) return false;
    const std::uint32_t total = assign_firsts(frame.groups);
    gpu->stamp(list, 0);
    const std::uint32_t pool = gpu->pool_size();
    // Spawns are capped at the pool size, so one frame cannot lap the ring and write a slot twice.
    const std::uint32_t fresh = std::min(total, pool);
    gpu->simulate(list, slot, constants, frame.groups, fresh, ring_head, frame.clear_request);
    // The head advances only after simulate has used the old value. With a pool of 1000, a head of
    // 900 and 300 fresh particles, the next head is 200.
    ring_head = pool != 0 ? (ring_head + fresh) % pool : 0;
    last_groups = static_cast<std::uint32_t>(frame.groups.size());
    last_spawned = frame.spawned;
    return true;
}

void FxRuntime::particles_drawn(gpu::CommandList& list, std::uint32_t slot) {
    if (!gpu) return;
    // This closes the interval opened by stamp 0 in simulate_particles, so the particle time spans
    // simulation and drawing. The bit marks the pair as written and also permits draw_mask.
    gpu->stamp(list, 1);
    pass_flags[slot & 1] |= 1u;
}

bool FxRuntime::draw_decals(gpu::CommandList& list, std::uint32_t slot, const DecalView& view, int decals_level,
                            const FxConstants& constants, const FxViews& views) {
    if (!gpu || !gpu->decals() || decals_level == 0) return false;
    DecalListStats stats;
    const std::vector<FxDecalGpu> decal_gpu = decal_list(decals, view, decals_level, frame.now, &stats);
    if (frame.debug && frame.frame_counter % 12 == 0) {
        std::fprintf(stderr, "fx: decal pass: pool %zu visible %zu nearest %.1f\n", decals.items().size(),
                     stats.visible, static_cast<double>(stats.nearest));
    }
    // Returning before the stamps leaves bit 2 unset, so resolve_stamps does not count a decal
    // pass that never ran.
    if (decal_gpu.empty()) return false;
    decals_drawn = static_cast<std::uint32_t>(decal_gpu.size());
    gpu->stamp(list, 2);
    gpu->draw_decals(list, slot, constants, decal_gpu, views);
    gpu->stamp(list, 3);
    pass_flags[slot & 1] |= 2u;
    return true;
}

bool FxRuntime::draw_mask(gpu::CommandList& list, std::uint32_t slot, const FxViews& views) {
    // The mask needs particles already drawn in this slot, so particles_drawn has to come first.
    if (!gpu || (pass_flags[slot & 1] & 1u) == 0) return false;
    gpu->draw_mask(list, slot, views);
    return true;
}

void FxRuntime::resolve_stamps(gpu::CommandList& list, std::uint32_t slot) {
    if (gpu) gpu->resolve_stamps(list, slot, pass_flags[slot & 1]);
}

std::array<double, 2> FxRuntime::pass_ms(std::uint32_t slot, std::uint64_t frequency) {
    std::array<double, 2> out{};
    if (!gpu || frequency == 0) return out;
    const std::array<std::uint64_t, 4> s = gpu->read_stamps(slot);
    // Frequency is in ticks per second: at 25,000,000, a difference of 50,000 ticks gives 2 ms.
    const double tick = 1000.0 / static_cast<double>(frequency);
    // The stamps are unsigned, so a reversed pair would wrap to a huge time; it stays at 0
    // instead.
    if (s[1] >= s[0]) out[0] = static_cast<double>(s[1] - s[0]) * tick;
    if (s[3] >= s[2]) out[1] = static_cast<double>(s[3] - s[2]) * tick;
    return out;
}

bool FxRuntime::replaces(std::uint32_t node, std::size_t part) const {
    if (options.no_replace || frame.replaced.empty()) return false;
    // The key packs the part into the low 8 bits below the node: node 0x12 with part 3 gives
    // 0x1203. Parts must stay under 256 to keep clear of the node bits.
    return frame.replaced.count((static_cast<std::uint64_t>(node) << 8) | part) != 0;
}

void FxRuntime::flush_caches() {
    frame.names_printed.clear();
    if (classes) classes->flush();
}

}  // namespace qel::effects
