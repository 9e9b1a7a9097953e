// Scene shader compilation: keys, cache files, variants and the parallel batch.
#include "runtime/renderer/shader/scene_shader_compiler.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "runtime/gpu/device/shaders/shader_compiler.h"
#include "runtime/platform/process/processors.h"
#include "runtime/renderer/shader/scene_shader_layout.h"

namespace qel::scene_render {

namespace {

// Compiles the scene shader's entry points, either one at a time or as a batch on several threads.
// startup_jobs and post_jobs turn the levels into variants, each paired with the place for its
// result, and compile_with turns a variant into macros, a key and a cache file name before asking
// the cache or the compiler. During a batch the workers share one assembled text and a counter
// that hands out job indices. The order of the three fluid names is the order of the slots in the
// set's fluid arrays.
constexpr const char* kFluidMacro[3] = {"QEL_FLUID_LAVA", "QEL_FLUID_ICE", "QEL_FLUID_MISC"};

// Entries that write depth are compiled apart from the others (see the
// shader text).
bool writes_depth(const std::string& entry) {
    // An entry gets QEL_WRITES_DEPTH only if its exact name is listed here, the multisampled forms
    // included.
    return entry == "PSDownDepth" || entry == "PSDownDepthMS" || entry == "PSDeliver" || entry == "PSDeliverMS";
}

}  // namespace

// Atomic because the workers of a batch count their compiles at the same time.
struct SceneShaderCompiler::Counters {
    std::atomic<unsigned> compiled{0};
    std::atomic<unsigned> from_cache{0};
};

bool present(const gpu::ShaderCode& code) { return !code.bytes.empty(); }

namespace {

// The value of a variable that holds a number (leading blanks and sign
// allowed, as the C library reads numbers); none for unset or other text.
std::optional<long> number_of(const char* text) {
    if (text == nullptr) return std::nullopt;
    char* end = nullptr;
    // strtol leaves errno alone on success, so an earlier ERANGE would otherwise be taken for this
    // call's.
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    // Text after the digits is ignored and the base is 10, so "12abc" gives 12 and "0x1" gives 0.
    if (end == text || errno == ERANGE) return std::nullopt;
    return v;
}

}  // namespace

bool early_depth_switch(const char* early_z, const char* mood_debug) {
    bool on = true;
    if (const auto v = number_of(early_z)) on = *v != 0;
    // Read last so that it wins: "1" for the first variable and "2" for this one give off. Text
    // without a number changes nothing in either.
    if (const auto v = number_of(mood_debug); v && *v != 0) on = false;
    return on;
}

std::uint64_t scene_shader_key(const SceneShaderLevels& levels, const ShaderVariant& variant, std::string_view text) {
    std::uint64_t key = levels.material_maps ? kKeyStartMaterialMaps : kKeyStart;
    // Level 2 folds in both this constant and the next, level 1 only this one, matching the macros
    // each level defines. Changing a constant or the order of the hashing steps below gives new
    // keys, so existing cache files no longer match.
    if (levels.parallax != 0) key ^= kKeyParallax;
    if (levels.parallax >= 2) key ^= kKeyDisplace;
    if (levels.character_shading != 0) key ^= kKeyCharacter;
    if (levels.water_quality != 0) key ^= kKeyFluids;
    if (!variant.extra.empty()) key = gpu::fnv1a64(key, variant.extra.data(), variant.extra.size());
    if (variant.early_depth) key = gpu::fnv1a64(key, kEarlyDepthMacro, std::char_traits<char>::length(kEarlyDepthMacro));
    // The text begins with the switch lines, so a feature without a fold of its own, such as
    // weathering, still changes the key through its #define lines.
    return gpu::fnv1a64(key, text.data(), text.size());
}

std::string scene_shader_file(const std::string& entry, std::uint64_t key) {
    // Sixteen digits and the terminating null. Key 0x1f for entry PS gives
    // "scene_PS_000000000000001f.cso".
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016" PRIx64, key);
    return "scene_" + entry + "_" + hex + ".cso";
}

std::vector<std::pair<std::string, std::string>> scene_shader_macros(const SceneShaderLevels& levels,
                                                                     const ShaderVariant& variant) {
    std::vector<std::pair<std::string, std::string>> m;
    auto define = [&](const std::string& name) { m.emplace_back(name, "1"); };
    if (levels.material_maps) define("QEL_MATERIAL_MAPS");
    if (levels.parallax != 0) define("QEL_PARALLAX");
    if (levels.parallax >= 2) define("QEL_DISPLACE");
    if (levels.character_shading != 0) define("QEL_CHARACTER_SHADING");
    if (levels.slime != 0) define("QEL_SLIME_GLOW");
    if (levels.water_quality != 0) define("QEL_FLUIDS");
    if (!variant.extra.empty()) define(variant.extra);
    if (variant.early_depth) define(kEarlyDepthMacro);
    // This follows from the entry name alone, which is part of the cache file name, so the key
    // does not need it.
    if (writes_depth(variant.entry)) define("QEL_WRITES_DEPTH");
    return m;
}

std::vector<CompileJob> startup_jobs(const SceneShaderLevels& l, SceneShaderSet& s) {
    std::vector<CompileJob> jobs;
    // A job keeps the address of its slot, so the set must stay in place until the batch has
    // finished. Queue order also decides which failure is reported when several jobs fail.
    auto add = [&](gpu::ShaderCode& place, const char* entry, const char* profile, const char* extra = "",
                   bool early = false) { jobs.push_back({{entry, profile, extra, early}, &place}); };
    const bool slime = l.slime > 0;
    if (l.rt_lighting) {
        add(s.psrt, "PSRT", "ps_5_0");
        if (l.water_pass)
            for (int k = 0; k < 3; ++k) add(s.psrt_fluid[k], "PSRT", "ps_5_0", kFluidMacro[k]);
        if (slime) add(s.psrt_slime, "PSRT", "ps_5_0", "QEL_SLIME");
    }
    add(s.ps, "PS", "ps_5_0");
    if (l.water_pass)
        for (int k = 0; k < 3; ++k) add(s.ps_fluid[k], "PS", "ps_5_0", kFluidMacro[k]);
    if (slime) add(s.ps_slime, "PS", "ps_5_0", "QEL_SLIME");
    if (l.rt_lighting && l.early_depth && (l.parallax != 0 || l.weathering > 0))
        add(s.psrt_solid_relief, "PSRT", "ps_5_0", "QEL_RT_SOLID_POM");
    if (l.rt_lighting && l.early_depth) add(s.psrt_solid_world, "PSRT", "ps_5_0", "QEL_RT_SOLID_WORLD");
    if (l.water_pass) {
        add(s.water, "PSWater", "ps_5_0", "QEL_WATER_PASS");
        add(s.water_resolve, "PSWaterResolve", "ps_5_0");
    }
    if (l.parallax >= 2) {
        add(s.hs, "HS", "hs_5_0");
        add(s.ds, "DS", "ds_5_0");
    }
    // Independent of the HS/DS pair above: parallax 2 with geometry 3 queues both pairs, unless
    // exact565 rules this one out.
    if (l.geometry >= 3 && !l.exact565) {
        add(s.hspn, "HSPN", "hs_5_0", "QEL_PN_TESS");
        add(s.dspn, "DSPN", "ds_5_0", "QEL_PN_TESS");
    }
    // Both forms write the same slot. The two conditions exclude each other, so two workers never
    // write it at once.
    if (l.particles == 1) add(s.particle_gs, "GSParticle", "gs_5_0");
    if (l.particles >= 2) add(s.particle_gs, "GSParticleUltra", "gs_5_0");
    add(s.mask, "PSMask", "ps_5_0");
    add(s.vs, "VS", "vs_5_0");
    // The early-depth twins, in the order scene, G-buffer, then each fluid
    // kind's scene and G-buffer form.
    if (l.early_depth) {
        // The last argument adds the early-depth macro and its hash, so this twin and the plain PS
        // get different keys and cache files.
        add(s.ps_early, "PS", "ps_5_0", "", true);
        if (l.rt_lighting) add(s.psrt_early, "PSRT", "ps_5_0", "", true);
        if (l.water_pass)
            for (int k = 0; k < 3; ++k) {
                add(s.ps_fluid_early[k], "PS", "ps_5_0", kFluidMacro[k], true);
                if (l.rt_lighting) add(s.psrt_fluid_early[k], "PSRT", "ps_5_0", kFluidMacro[k], true);
            }
    }
    return jobs;
}

std::vector<CompileJob> post_jobs(const SceneShaderLevels& l, SceneShaderSet& s, bool bloom_shaders) {
    std::vector<CompileJob> jobs;
    auto add = [&](gpu::ShaderCode& place, const char* entry, const char* profile = "ps_5_0") {
        jobs.push_back({{entry, profile, "", false}, &place});
    };
    // The multisampled entries fill the same slots as the plain ones, so users of the set need not
    // tell them apart.
    const bool ms = l.samples > 1;
    if (l.soft_depth) add(s.soft_depth, ms ? "PSSoftDepthMS" : "PSSoftDepth");
    add(s.post_vs, "VSPost", "vs_5_0");
    add(s.accum, "PSAccum");
    add(s.smoke, "PSSmoke");
    add(s.deliver, ms ? "PSDeliverMS" : "PSDeliver");
    add(s.down, "PSDown");
    add(s.down_depth, ms ? "PSDownDepthMS" : "PSDownDepth");
    add(s.ratio, "PSRatio");
    add(s.smooth, "PSSmooth");
    add(s.apply, "PSApply");
    add(s.lo_refresh, "PSLoRefresh");
    if (bloom_shaders) {
        add(s.bloom_down, "PSBloomDown");
        add(s.bloom_blur_h, "PSBloomBlurH");
        add(s.bloom_blur_v, "PSBloomBlurV");
        add(s.bloom_add, "PSBloomAdd");
    }
    return jobs;
}

unsigned compile_workers(std::size_t jobs, unsigned hardware) {
    // Up to 3 processors give 1 worker, 8 give 4, and 64 give 32, which the limit cuts to 12. An
    // empty batch gives 0.
    const unsigned c = hardware < 3 ? 1u : hardware / 2;
    return static_cast<unsigned>(std::min<std::size_t>({12, jobs, c}));
}

SceneShaderCompiler::SceneShaderCompiler(SceneShaderLevels levels, SceneShaderFeatures features,
                                         const gpu::ShaderCache& cache, std::ostream& log)
    : levels_(levels),
      features_(std::move(features)),
      cache_(cache),
      log_(log),
      bindings_(gpu::binding_layout(scene_root_signature())),
      counters_(std::make_unique<Counters>()) {}

// Assembles afresh on each call, so warnings about optional features are logged again each time.
std::string SceneShaderCompiler::text() const { return assemble_scene_shader(features_, log_).text; }

gpu::ShaderCode SceneShaderCompiler::compile(const ShaderVariant& variant) {
    // The shared text is filled only while a batch runs. Outside one, each compile assembles its
    // own text.
    return compile_with(variant, shared_text_.empty() ? text() : shared_text_);
}

gpu::ShaderCode SceneShaderCompiler::compile_with(const ShaderVariant& variant, const std::string& text) {
    gpu::CompileRequest request;
    request.source = text;
    request.source_name = "scene_shader";
    request.entry = variant.entry;
    request.profile = variant.profile;
    request.bindings = bindings_;
    request.macros = scene_shader_macros(levels_, variant);
    const std::uint64_t key = scene_shader_key(levels_, variant, text);
    // The entry is in the file name but not in the key: two entries over the same text can share a
    // key, never a file. A compile that throws is counted in neither counter.
    gpu::CompileResult result = gpu::compile_cached(cache_, scene_shader_file(variant.entry, key), key, request);
    (result.from_cache ? counters_->from_cache : counters_->compiled).fetch_add(1);
    return std::move(result.code);
}

void SceneShaderCompiler::compile_parallel(std::vector<CompileJob>& jobs, unsigned hardware_threads) {
    if (jobs.empty()) return;
    // Assembled before any thread starts, so a missing required feature throws with nothing to
    // join, and the workers only read the string.
    shared_text_ = text();
    const unsigned hardware = hardware_threads ? hardware_threads : usable_processors();
    const unsigned workers = compile_workers(jobs.size(), hardware);
    std::atomic<std::size_t> next{0};
    // One slot per job, so workers never write to the same element and need no lock.
    std::vector<std::exception_ptr> failures(jobs.size());
    auto work = [&] {
        // Each index is handed out once. With 3 jobs and 2 workers, 0 to 2 are compiled, and the
        // workers stop on drawing 3 and 4.
        for (std::size_t i = next.fetch_add(1); i < jobs.size(); i = next.fetch_add(1)) {
            // An exception that left a thread's function would end the process, so it is kept for
            // the calling thread.
            try {
                *jobs[i].result = compile_with(jobs[i].variant, shared_text_);
            } catch (...) {
                failures[i] = std::current_exception();
            }
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(workers > 0 ? workers - 1 : 0);
    // Letting the exception out would destroy threads that are still joinable, which also ends the
    // process.
    try {
        for (unsigned t = 1; t < workers; ++t) threads.emplace_back(work);
    } catch (...) {
        // Fewer threads than planned: the ones started and this one finish the batch.
    }
    work();
    // Joining comes before the shared text is cleared and the failures are read, since workers use
    // both until they end.
    for (std::thread& t : threads) t.join();
    shared_text_.clear();
    // Only the first failure found is thrown; the results of jobs that succeeded are already in
    // their slots.
    for (const std::exception_ptr& f : failures)
        if (f) std::rethrow_exception(f);
}

void SceneShaderCompiler::compile_all(SceneShaderSet& set, unsigned hardware_threads) {
    std::vector<CompileJob> jobs = startup_jobs(levels_, set);
    compile_parallel(jobs, hardware_threads);
    // Reached only if the whole batch succeeded. Here the first failure stops the remaining
    // passes.
    for (CompileJob& job : post_jobs(levels_, set, levels_.bloom)) *job.result = compile(job.variant);
}

// Defined here because the unique_ptr needs the complete Counters type to delete it.
SceneShaderCompiler::~SceneShaderCompiler() = default;

SceneCompileStats SceneShaderCompiler::stats() const {
    // Two separate loads, so during a batch the pair may not belong to one moment.
    return {counters_->compiled.load(), counters_->from_cache.load()};
}

}  // namespace qel::scene_render
