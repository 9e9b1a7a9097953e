/*
 * Creates the sky's pipelines and buffers in init, fills a slot's mapped constants in prepare, and
 * records up to two full-screen draws in aerial. The calls must come in that order; ready_ and
 * prepared_ turn aerial into a no-op otherwise. The shaders read the slot's own buffer, but aerial
 * picks its draws from current_, which holds just the latest prepared frame, so a slot should be
 * drawn before the next one is prepared. The CPU writes straight into upload memory, so the GPU
 * must be done with a slot before prepare reuses it.
 */
#include "runtime/renderer/atmosphere/gpu/sky/sky_pass.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "runtime/gpu/device/shaders/shader_compiler.h"
#include "runtime/renderer/atmosphere/gpu/sky/sky_shader.h"
#include "runtime/gpu/device/pipeline_builds.h"

namespace qel::atmosphere {

// The two constant blocks share one 1024-byte buffer, split at 512, so neither may outgrow its
// half. The split also has to remain a multiple of 256, the alignment Direct3D 12 demands of
// constant buffer views.
static_assert(sizeof(SkyConstants) <= SkyPass::kCloudConstantsOffset);
static_assert(SkyPass::kCloudConstantsOffset + sizeof(SkyCloudConstants) <= SkyPass::kConstantsBytes);

// Rounds up to whole tiles: 1920 pixels give 30, 1921 give 31. A width of 0 still gives 1, so the
// tile buffer is never empty.
std::uint32_t sky_tiles_across(std::uint32_t width) { return std::max((width + 63) / 64, 1u); }
std::uint32_t sky_tiles_down(std::uint32_t height) { return std::max((height + 63) / 64, 1u); }

SkyPass::SkyPass(gpu::Device& device, const SkyPassSetup& setup)
    : device_(device),
      setup_(setup),
      depth_test_(setup.allow_depth_test && setup.sample_count == 1 && setup.panorama == 0),
      planner_(setup.level, setup.width, setup.height, setup.cloud_half, setup.cloud_steps) {}

// Serves the destructor, a repeated init and a failed one. The mapped pointers and prepared flags
// are cleared too, because they refer to buffers that are gone.
void SkyPass::release() {
    for (gpu::Pipeline* p : {&background_, &aerial_empty_, &aerial_surface_})
        if (*p) device_.destroy(*p), *p = {};
    if (root_) device_.destroy(root_), root_ = {};
    for (auto& c : constants_)
        if (c) device_.destroy(c), c = {};
    if (table_) device_.destroy(table_), table_ = {};
    if (near_void_tiles_) device_.destroy(near_void_tiles_), near_void_tiles_ = {};
    mapped_ = {};
    prepared_ = {};
    ready_ = false;
}

bool SkyPass::init(const gpu::ShaderCache& cache) {
    release();
    compiled_ = from_cache_ = 0;
    const bool ms = setup_.sample_count > 1;
    const bool panorama = setup_.panorama != 0;
    const bool half = setup_.cloud_half;
    const bool debug = setup_.debug_view;
    // One bit per option that changes the macros, so multisampling with half-resolution clouds
    // gives 1 | 4 = 5. The bits go into the cache key, which does not see the macros themselves.
    const unsigned variant = (ms ? 1u : 0u) | (debug ? 2u : 0u) | (half ? 4u : 0u) | (panorama ? 8u : 0u);
    const auto bindings = gpu::binding_layout(sky_root_signature(half));
    auto one = [&](const char* entry, const char* profile) {
        gpu::CompileRequest r;
        r.source = sky_shader_text();
        r.source_name = "scene_sky";
        r.entry = entry;
        r.profile = profile;
        r.bindings = bindings;
        r.macros = sky_macros(ms, panorama, half, debug);
        r.storage_buffers = true;
        gpu::CompileResult c =
            gpu::compile_cached(cache, sky_shader_file(entry, variant), sky_shader_key(entry, variant), r);
        ++(c.from_cache ? from_cache_ : compiled_);
        return std::move(c.code);
    };
    gpu::ShaderCode vs, bg, empty, surface;
    try {
        vs = one("VSSky", "vs_5_0");
        bg = one("PSSkyBackground", "ps_5_0");
        empty = one("PSSkyAerialEmpty", "ps_5_0");
        surface = one("PSSkyAerialSurface", "ps_5_0");
    } catch (const gpu::ShaderCompileError& e) {
        std::fprintf(stderr, "sky shader %s: %s\n", e.what(),
                     e.compiler_text().empty() ? "compile failed" : e.compiler_text().c_str());
        // No release is needed here, as no GPU object exists until the shaders have compiled.
        return false;
    }
    try {
        root_ = device_.create_root_signature(sky_root_signature(half));
        // One description is altered step by step for three pipelines, so order matters: the
        // background is created before blending and the depth test are switched on.
        gpu::PipelineDesc p;
        p.root = root_;
        p.vs = vs;
        p.target = gpu::Format::r8g8b8a8_unorm;
        p.write_mask = gpu::write_mask::red | gpu::write_mask::green | gpu::write_mask::blue;
        p.samples = setup_.sample_count;
        p.ps = bg;
        p.name = "sky background pipeline";
        background_ = device_.create_pipeline(p);
        // The target becomes source + target * (1 - alpha), so the shader's colour must already
        // carry its weight; an alpha of 0.25 keeps three quarters of the scene.
        p.blend = gpu::colour_blend(gpu::BlendFactor::one, gpu::BlendFactor::inv_src_alpha);
        if (depth_test_) {
            p.depth = gpu::Format::d32_float;
            p.depth_state.test = true;
            p.depth_state.write = false;
        }
        p.ps = empty;
        // The triangle lies at depth 0, which is also the value of empty pixels in the reverse
        // depth. EQUAL thus passes on empty pixels, and LESS below on those with a depth above 0;
        // without depth_test_ neither has an effect.
        p.depth_state.func = gpu::CompareFunc::equal;
        p.name = "sky aerial pipeline";
        aerial_empty_ = device_.create_pipeline(p);
        p.ps = surface;
        p.depth_state.func = gpu::CompareFunc::less;
        aerial_surface_ = device_.create_pipeline(p);

        table_ = device_.create_buffer(
            {kSkyTableEntries * sizeof(F4), gpu::HeapType::upload, gpu::state::generic_read, "sky table"});
        std::memset(device_.map(table_), 0, kSkyTableEntries * sizeof(F4));
        const std::uint32_t tiles = sky_tiles_across(setup_.width) * sky_tiles_down(setup_.height);
        near_void_tiles_ = device_.create_buffer(
            {tiles * sizeof(F4), gpu::HeapType::upload, gpu::state::generic_read, "sky near-void tiles"});
        auto* t = static_cast<F4*>(device_.map(near_void_tiles_));
        std::fill(t, t + tiles, F4{1, 0, 0, 0});
        for (std::uint32_t s = 0; s < kSlots; ++s) {
            constants_[s] =
                device_.create_buffer({kConstantsBytes, gpu::HeapType::upload, gpu::state::generic_read, "sky constants"});
            mapped_[s] = device_.map(constants_[s]);
            std::memset(mapped_[s], 0, kConstantsBytes);
        }
    } catch (const std::exception& e) {
        // Failures that failure_of_the_close recognises are not printed, but they end in the same
        // release and false.
        if (!gpu::failure_of_the_close(e)) std::fprintf(stderr, "sky: %s\n", e.what());
        release();
        return false;
    }
    ready_ = true;
    return true;
}

const SkyPrepared& SkyPass::prepare(std::uint32_t slot, const SkyFrame& frame) {
    // Planning happens even when the pass is not ready or the slot is out of range, so the caller
    // gets this frame's decisions in those cases as well.
    current_ = planner_.prepare(frame);
    if (ready_ && slot < kSlots) {
        std::memcpy(mapped_[slot], &current_.constants, sizeof(SkyConstants));
        // Without clouds this frame, the slot keeps the cloud constants of an earlier one.
        if (current_.clouds_now)
            std::memcpy(static_cast<std::uint8_t*>(mapped_[slot]) + kCloudConstantsOffset, &current_.cloud,
                        sizeof(SkyCloudConstants));
        prepared_[slot] = true;
    }
    return current_;
}

void SkyPass::aerial(gpu::CommandList& list, std::uint32_t slot, const SkyInputs& in) const {
    if (!ready_ || slot >= kSlots || !prepared_[slot]) return;
    const SkyConstants& c = current_.constants;
    list.set_root_signature(root_);
    list.set_descriptor_heap(in.srv);
    list.set_constant_buffer(sky_root::constants, constants_[slot], 0);
    list.set_table(sky_root::colour, in.colour_slot);
    list.set_table(sky_root::depth, in.depth_slot);
    list.set_shader_resource(sky_root::table, table_, 0);
    list.set_shader_resource(sky_root::tiles, in.tiles ? in.tiles : near_void_tiles_, 0);
    // Parameter 5 exists only in the root signature built with cloud_half, so it must not be bound
    // otherwise.
    if (setup_.cloud_half) list.set_table(sky_root::clouds, in.cloud_slot);
    // With dbg[0] at 0 the surface draw is recorded, and the empty draw joins it when flags[1]
    // reaches 0.25 or edge[1] is positive. A non-zero dbg[0] leaves the empty draw alone.
    if (c.dbg[0] != 0 || c.flags[1] >= 0.25f || c.edge[1] > 0) {
        list.set_pipeline(aerial_empty_);
        list.draw(3, 1, 0, 0);
    }
    if (c.dbg[0] == 0) {
        list.set_pipeline(aerial_surface_);
        list.draw(3, 1, 0, 0);
    }
}

void SkyPass::set_table(std::span<const F4, 19> table) {
    // Both slots share this one table, so the new values reach whichever frame reads the buffer
    // next. Before a successful init there is no table and the call does nothing.
    if (table_) std::memcpy(device_.map(table_), table.data(), table.size_bytes());
}

void SkyPass::scene_changed() {
    planner_.scene_changed();
    if (table_) std::memset(device_.map(table_), 0, kSkyTableEntries * sizeof(F4));
}

}  // namespace qel::atmosphere
