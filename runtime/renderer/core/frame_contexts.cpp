// Frame contexts: the fence protocol that lets the GPU run at most two
// frames behind, the GPU time of finished frames with the adaptive sample
// scale and the pass profiler, retired resources, the level-change flush
// and teardown.
#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstring>

#include "runtime/renderer/core/renderer_impl.h"

namespace qel::scene_render {

namespace {

// Retired resources handed to the retire sink: the last copy of the batch
// gives them back, last first. It keeps the device alive until then.
struct RetiredBatch {
    std::shared_ptr<gpu::Device> device;
    std::vector<gpu::Resource> resources;
    ~RetiredBatch() {
        for (auto it = resources.rbegin(); it != resources.rend(); ++it) {
            try {
                device->destroy(*it);
            } catch (const std::exception&) {
                // A lost device gives nothing back.
            }
        }
    }
};

// The caches' retired objects handed to the retire sink, with the device
// they go back to (declared first, so it goes last).
struct HeldBatch {
    std::shared_ptr<gpu::Device> device;
    std::vector<std::shared_ptr<void>> held;
};

double ms(std::uint64_t ticks, std::uint64_t frequency) { return double(ticks) * 1000.0 / double(frequency); }

}  // namespace

float adapt_sample_scale(float scale, double gpu_ms, std::uint32_t mode) {
    if (mode == 0) return 1.0f;
    const double target = mode == 1 ? 8.0 : 11.0;
    const float floor = mode == 1 ? 0.35f : 0.5f;
    if (gpu_ms > 1.08 * target) return std::max(scale - 0.07f, floor);
    if (gpu_ms < 0.72 * target) return std::min(scale + 0.025f, 1.0f);
    return scale;
}

std::string pass_profile_line(std::uint64_t counter, const std::uint64_t* stamps, std::uint32_t marks,
                              const std::string* names, std::uint64_t frequency) {
    const std::uint64_t t0 = stamps[0], t1 = stamps[1];
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, "%" PRIu64 ",%.4f", counter, t1 >= t0 ? ms(t1 - t0, frequency) : 0.0);
    std::string line = buffer;
    std::uint64_t prev = t0;
    for (std::uint32_t i = 0; i < marks; ++i) {
        const std::uint64_t t = std::max(stamps[2 + i], prev);
        std::snprintf(buffer, sizeof buffer, ",%s=%.4f", names[i].c_str(), ms(t - prev, frequency));
        line += buffer;
        prev = t;
    }
    std::snprintf(buffer, sizeof buffer, ",tail=%.4f\n", t1 >= prev ? ms(t1 - prev, frequency) : 0.0);
    return line + buffer;
}

void SceneRenderer::Impl::wait() {
    if (!device || !fence) return;
    ++fence_counter;
    device->signal(fence, fence_counter);
    if (device->completed_value(fence) < fence_counter)
        gpu::wait_or_throw(*device, fence, fence_counter, kGpuWaitMs, "the scene renderer's wait for the GPU");
}

void SceneRenderer::Impl::wait_value(std::uint64_t value) {
    if (device->completed_value(fence) < value)
        gpu::wait_or_throw(*device, fence, value, kGpuWaitMs, "the scene renderer's frame");
}

void SceneRenderer::Impl::read_gpu_time(FrameCtx& c) {
    if (c.in_flight && device->completed_value(fence) >= c.fence_value) {
        const std::uint64_t frequency = device->info().timestamp_frequency;
        if (frequency != 0) {
            std::uint64_t stamps[kTimestamps] = {};
            std::memcpy(stamps, device->map(c.query_buffer), profiler ? sizeof stamps : 16);
            gpu_ms = stamps[1] >= stamps[0] ? ms(stamps[1] - stamps[0], frequency) : 0.0;
            const bool new_frame = c.fence_value != c.timed_fence_value;
            if (profiler && new_frame) {
                const std::string line = pass_profile_line(profiler_lines++, stamps, c.marks, c.mark_names, frequency);
                std::fwrite(line.data(), 1, line.size(), profiler);
            }
            gore_ms = gore_timer.read_ms(std::uint32_t(&c - ctx));
            if (new_frame) {
                c.timed_fence_value = c.fence_value;
                sample_scale = adapt_sample_scale(sample_scale, gpu_ms, options.adaptive_samples);
            } else if (options.adaptive_samples == 0) {
                sample_scale = 1.0f;
            }
        }
    }
    stats.gpu_ms = gpu_ms;
    stats.gore_gpu_ms = gore_ms;
    stats.sample_scale = sample_scale;
}

void SceneRenderer::Impl::retire(std::vector<gpu::Resource>& retired) {
    if (retired.empty()) return;
    if (retire_sink) {
        auto batch = std::make_shared<RetiredBatch>();
        batch->device = device;
        batch->resources = std::move(retired);
        retired.clear();
        retire_sink(std::shared_ptr<void>(std::move(batch)));
        return;
    }
    for (auto it = retired.rbegin(); it != retired.rend(); ++it) device->destroy(*it);
    retired.clear();
}

void SceneRenderer::Impl::retire(std::vector<std::shared_ptr<void>>& held) {
    if (held.empty()) return;
    if (retire_sink) {
        auto batch = std::make_shared<HeldBatch>();
        batch->device = device;
        batch->held = std::move(held);
        held.clear();
        retire_sink(std::shared_ptr<void>(std::move(batch)));
        return;
    }
    held.clear();
}

void SceneRenderer::Impl::retire_held(std::shared_ptr<void> object) {
    if (!object) return;
    FrameCtx& c = current != nullptr ? *current : ctx[frame_slot];
    c.retire_held.push_back(std::move(object));
}

void SceneRenderer::Impl::copy_cache_stats() {
    if (!resources) return;
    const TextureCacheStats& t = resources->textures().stats();
    stats.textures = t.textures;
    stats.lightmaps_installed = t.lightmaps_installed;
    stats.missing = t.missing;
    stats.texture_first_uses = t.texture_first_uses;
    stats.texture_first_use_ms = t.texture_first_use_ms;
    stats.meshes_uploaded = resources->meshes().meshes_uploaded();
}

void SceneRenderer::Impl::mark(const char* pass) {
    if (!profiler || current == nullptr || current->marks >= kPassMarks) return;
    current->mark_names[current->marks] = pass;
    list->write_timestamp(queries, 2 + current->marks);
    ++current->marks;
}

FrameCtx& SceneRenderer::Impl::last_signalled() { return ctx[0].fence_value < ctx[1].fence_value ? ctx[1] : ctx[0]; }

void SceneRenderer::Impl::begin_frame() {
    // On a device that is not free-threaded the frame's recording holds
    // the gate, which the preparing threads take for their device calls.
    if (lock_frames && gate && !frame_hold.owns_lock())
        frame_hold = std::unique_lock<std::recursive_mutex>(gate->lock);
    frame_slot ^= 1;
    current = &ctx[frame_slot];
    FrameCtx& other = ctx[frame_slot ^ 1];
    if (current->in_flight && device->completed_value(fence) < current->fence_value) {
        wait_value(current->fence_value);
        ++wait_count;
    }
    read_gpu_time(*current);
    if (other.in_flight && device->completed_value(fence) >= other.fence_value) read_gpu_time(other);
    retire(current->retire);
    retire(current->retire_held);
    // The per-frame statistics start again; four counters run from the
    // last flush.
    RenderStats fresh;
    fresh.textures = stats.textures;
    fresh.lightmaps_installed = stats.lightmaps_installed;
    fresh.missing = stats.missing;
    fresh.meshes_uploaded = stats.meshes_uploaded;
    fresh.gpu_ms = gpu_ms;
    fresh.gore_gpu_ms = gore_ms;
    fresh.sample_scale = sample_scale;
    fresh.frame_waits = wait_count;
    stats = fresh;
    // Every copy of the colour target goes through copy_destination, which
    // counts it; the count is per frame.
    destination_copies = 0;
    list->reset();
    bound_vb = -1;
    // The first-use counters are per frame; the cache counts them again.
    if (resources) {
        TextureCacheStats& t = resources->textures().stats();
        t.texture_first_uses = 0;
        t.texture_first_use_ms = 0.0;
        copy_cache_stats();
    }
}

void SceneRenderer::Impl::install_adopted() {
    const std::size_t waiting = resources->textures().adoptions_waiting();
    const auto start = std::chrono::steady_clock::now();
    resources->begin_frame();
    if (waiting >= 201 && levels.prep_split) {
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        std::fprintf(stderr, "SCENE ADOPT: install_adopted %zu textures took %.2f ms\n", waiting, took.count());
    }
}

void SceneRenderer::Impl::end_frame() {
    list->write_timestamp(queries, 1);
    const std::uint32_t count = profiler ? 2 + current->marks : 2;
    list->resolve_timestamps(queries, 0, count, current->query_buffer, 0);
    plugs->fx_resolve_stamps();
    gore_timer.resolve(*list, std::uint32_t(frame_slot) & 1u);
    plugs->pickup_fx_end_frame();
    plugs->spfx_end_frame(frame_slot);
    plugs->sky_end_frame();
    list->close();
    device->execute(*list);
    ++fence_counter;
    device->signal(fence, fence_counter);
    current->fence_value = fence_counter;
    current->in_flight = true;
    stats.destination_copies = destination_copies;
    stats.volume_ms = volume_stats.volume_ms;
    stats.volume_contact_ms = volume_stats.contact_ms;
    stats.volume_apply_ms = volume_stats.apply_ms;
    copy_cache_stats();
    stats.srv_used = (resources ? resources->textures().next_slot() : kFirstTextureSlot) - kFirstTextureSlot;
    stats.srv_capacity = kTextureSlotCapacity;
    stats.pipeline_states = pipelines ? static_cast<std::uint32_t>(pipelines->pipeline_states()) : 0;
    if (options.synchronous) {
        wait_value(current->fence_value);
        read_gpu_time(*current);
    }
    if (frame_hold.owns_lock()) frame_hold.unlock();
}

void SceneRenderer::Impl::flush_caches() {
    const auto held = hold_device();
    if (levels.prep_split && resources) {
        const PrepareTimers& t = resources->preparer().timers();
        if (const std::uint64_t prepared = t.prepared.load(); prepared != 0)
            std::fprintf(stderr,
                         "SCENE PREP SPLIT: %llu textures prepared so far, thread-ms: mips %.1f, storage (heap + "
                         "placed resource) %.1f, footprints+copy %.1f\n",
                         static_cast<unsigned long long>(prepared), double(t.mips_ns.load()) * 1e-6,
                         double(t.storage_ns.load()) * 1e-6, double(t.copy_ns.load()) * 1e-6);
    }
    const auto start = std::chrono::steady_clock::now();
    wait();
    // The special effects forget the level's classified models and what
    // their scan learned of its objects and meshes.
    if (spfx && spfx->core) {
        spfx->core->flush();
        spfx->samples = {};
        spfx->plain = {};
        spfx->slot_keys.clear();
        spfx->slot_valid.clear();
        spfx->slot_pre.clear();
    }
    retire(texture_resources);
    // The caches empty their tables; what they retire is released with the
    // frame contexts' lists below, the GPU being idle.
    geometry.clear();
    // The meshes' structures, and the ghosts of recently drawn objects, are
    // keyed by meshes that go now.
    if (rt_lighting) {
        rt_lighting->forget_all_meshes();
        rt_lighting->collect();
    }
    // The new level's first traced frame blends nothing of the old one's.
    forget_traced_history();
    rt_was_active = false;
    rt_ghosts.clear();
    ghost_instances = 0;
    rt_world.flush();
    light_sources.flush();
    living_fog_forget();
    if (texture_facts) texture_facts->flush();
    // The object filters' answers are keyed by meshes that go now.
    if (object_filters) object_filters->clear();
    fluid_forget_textures();
    if (surface_systems) surface_systems->class_maps.clear();
    // The effect names log prints each texture again after a flush.
    if (fx) fx->flush_caches();
    movie_reset();
    if (resources) {
        resources->flush();
        resources->textures().stats() = TextureCacheStats{};
        resources->meshes().reset_uploaded();
    }
    for (FrameCtx& c : ctx) {
        retire(c.retire);
        retire(c.retire_held);
    }
    stats.textures = stats.lightmaps_installed = stats.missing = stats.meshes_uploaded = 0;
    if (levels.prep_split) {
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        std::fprintf(stderr, "SCENE FLUSH: flush_caches took %.2f ms\n", took.count());
    }
}

SceneRenderer::Impl::~Impl() {
    // A consumer must not take this renderer's images once they go.
    if (guides != nullptr) guides->withdraw(this);
    bool idle = true;
    try {
        wait();
    } catch (const std::exception&) {
        idle = false;
    }
    if (idle) {
        try {
            read_gpu_time(last_signalled());
        } catch (const std::exception&) {
            // Teardown goes on without the last timing.
        }
    }
    if (profiler) std::fclose(profiler);
    if (frame_hold.owns_lock()) frame_hold.unlock();
    // The caches' textures and upload memory go before the heaps and the
    // device (the GPU is idle, or lost).
    movie_slot = MovieSlot{};
    resources.reset();
    screen_space.reset();
    atmosphere_state.reset();
    grade_pass.reset();
    fx.reset();
    surface_systems.reset();
    rt_water.reset();
    rt_lighting.reset();
    for (FrameCtx& c : ctx) c.retire_held.clear();
    // The resources the frames held go with the rest of the objects.
    for (FrameCtx& c : ctx)
        for (gpu::Resource r : c.retire) keep(r);
    for (gpu::Resource r : texture_resources) keep(r);
    if (layer_depth) keep(layer_depth);
}

}  // namespace qel::scene_render
