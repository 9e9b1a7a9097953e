// Compilation of the scene shader: one entry point at a time with the
// feature macros of the renderer's levels, through the on-disk shader cache
// under a key over the assembled text and the feature switches, and the
// start-up batch compiled on up to 12 worker threads.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "runtime/gpu/device/pipeline.h"
#include "runtime/gpu/device/root_signature.h"
#include "runtime/gpu/device/shaders/shader_cache.h"
#include "runtime/renderer/shader/scene_shader_assembly.h"

namespace qel::scene_render {

// The levels and switches that decide which variants exist and how they
// are compiled (resolved from the render options when a renderer is built).
struct SceneShaderLevels {
    bool material_maps = false;   // a material pack is loaded
    int parallax = 0;             // surface relief 0..2
    int character_shading = 0;    // 0..2
    int water_quality = 0;        // 0..3
    int slime = 0;                // living slimes 0..1
    int weathering = 0;           // 0..2
    int geometry = 0;             // geometry refinement 0..3
    int particles = 0;            // particle quality 0..2
    bool exact565 = false;
    bool rt_lighting = false;     // ray-traced lighting exists
    bool water_pass = false;
    bool early_depth = true;
    bool soft_depth = false;      // soft shafts on or special effects above 0
    bool bloom = false;
    std::uint32_t samples = 1;
};

// The early-depth switch: on unless the early-depth variable holds a number
// that is 0, and off whenever the lighting-mood debug variable holds a
// non-zero number. Null arguments are unset variables.
bool early_depth_switch(const char* early_z, const char* mood_debug);

// Start value of the compile key, then the switches folded into it.
constexpr std::uint64_t kKeyStartMaterialMaps = 0x146562d103f062f7ull;
constexpr std::uint64_t kKeyStart = 0x14650fb0739d0383ull;
constexpr std::uint64_t kKeyParallax = 0x7061726c6c78ull;
constexpr std::uint64_t kKeyDisplace = 0x646973706c63ull;
constexpr std::uint64_t kKeyCharacter = 0x636861726163ull;
constexpr std::uint64_t kKeyFluids = 0x666c756964737full;

// The macro that compiles an entry point's early-depth twin.
constexpr const char* kEarlyDepthMacro = "QEL_EARLY_DEPTH";

// One compile: entry point, profile ("vs_5_0", "ps_5_0", "hs_5_0",
// "ds_5_0", "gs_5_0"), an optional extra macro (defined as "1") and whether
// the early depth-stencil test is forced.
struct ShaderVariant {
    std::string entry;
    std::string profile;
    std::string extra;  // empty: none
    bool early_depth = false;
    bool operator==(const ShaderVariant&) const = default;
};

// The key of a variant over the assembled text (switches and every
// included file expanded).
std::uint64_t scene_shader_key(const SceneShaderLevels& levels, const ShaderVariant& variant, std::string_view text);
// "scene_ENTRY_KEY.cso" (the key as 16 lower-case hexadecimal digits).
std::string scene_shader_file(const std::string& entry, std::uint64_t key);
// The feature macros of the levels, then the extra and the early-depth
// macro, each defined as "1".
std::vector<std::pair<std::string, std::string>> scene_shader_macros(const SceneShaderLevels& levels,
                                                                     const ShaderVariant& variant);

// One queued compile and the place of its result.
struct CompileJob {
    ShaderVariant variant;
    gpu::ShaderCode* result = nullptr;
};

// The compiled scene shaders a renderer keeps. An absent variant has empty
// bytes.
struct SceneShaderSet {
    gpu::ShaderCode vs, ps, ps_early;
    gpu::ShaderCode psrt, psrt_early;
    gpu::ShaderCode ps_fluid[3], ps_fluid_early[3];      // lava, ice, other
    gpu::ShaderCode psrt_fluid[3], psrt_fluid_early[3];
    gpu::ShaderCode ps_slime, psrt_slime;
    gpu::ShaderCode psrt_solid_world, psrt_solid_relief;
    gpu::ShaderCode water, water_resolve;
    gpu::ShaderCode hs, ds, hspn, dspn;
    gpu::ShaderCode particle_gs;
    gpu::ShaderCode mask;
    // The full-screen passes.
    gpu::ShaderCode soft_depth, post_vs, accum, smoke, deliver, down, down_depth, ratio, smooth, apply,
        lo_refresh;
    gpu::ShaderCode bloom_down, bloom_blur_h, bloom_blur_v, bloom_add;
};

bool present(const gpu::ShaderCode& code);

// The start-up batch in queue order: the table of scene variants, then the
// early-depth twins (which the scene pixel shaders and their fluid and
// G-buffer forms get when early depth is on).
std::vector<CompileJob> startup_jobs(const SceneShaderLevels& levels, SceneShaderSet& set);
// The full-screen pass shaders in their compile order; bloom's four only
// with `bloom_shaders`.
std::vector<CompileJob> post_jobs(const SceneShaderLevels& levels, SceneShaderSet& set, bool bloom_shaders);

// Worker threads of a batch of `jobs` for a process that may run on
// `hardware` processors: min(12, jobs, c), c = 1 below 3, else half of them.
unsigned compile_workers(std::size_t jobs, unsigned hardware);

struct SceneCompileStats {
    unsigned compiled = 0;
    unsigned from_cache = 0;
};

class SceneShaderCompiler {
public:
    // `cache` may be disabled (no folder): nothing is read or written. The
    // cache and the log must outlive the compiler.
    SceneShaderCompiler(SceneShaderLevels levels, SceneShaderFeatures features, const gpu::ShaderCache& cache,
                        std::ostream& log);
    ~SceneShaderCompiler();

    const SceneShaderLevels& levels() const { return levels_; }

    // The assembled text (throws std::runtime_error when a required
    // feature's file is not in it).
    std::string text() const;

    // One variant, from the cache or compiled. Throws std::runtime_error
    // "shader ENTRY: <compiler text>" on a compile error.
    gpu::ShaderCode compile(const ShaderVariant& variant);

    // Runs every job on up to compile_workers() threads, the calling thread
    // among them, sharing one assembled text. A failing job does not stop
    // the others; after all threads are joined the failure of the lowest
    // job index is rethrown. `hardware_threads` 0: the processors the
    // process may use.
    void compile_parallel(std::vector<CompileJob>& jobs, unsigned hardware_threads = 0);

    // The start-up batch, then the full-screen passes one by one.
    void compile_all(SceneShaderSet& set, unsigned hardware_threads = 0);

    SceneCompileStats stats() const;

private:
    gpu::ShaderCode compile_with(const ShaderVariant& variant, const std::string& text);

    SceneShaderLevels levels_;
    SceneShaderFeatures features_;
    const gpu::ShaderCache& cache_;
    std::ostream& log_;
    std::string shared_text_;  // the assembled text while a batch runs
    std::vector<gpu::RegisterBinding> bindings_;
    struct Counters;
    std::unique_ptr<Counters> counters_;
};

}  // namespace qel::scene_render
