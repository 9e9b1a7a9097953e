// Start-up compile time of the scene shader with every level on: cold (an
// empty shader cache, every variant compiled on the worker threads) and warm
// (a second start that finds every variant in the cache; it must stay under
// one second).
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "runtime/gpu/device/shaders/shader_cache.h"
#include "runtime/renderer/shader/scene_shader_compiler.h"

namespace {

using namespace qel::scene_render;

SceneShaderLevels every_level() {
    SceneShaderLevels l;
    l.material_maps = true;
    l.parallax = 2;
    l.character_shading = 1;
    l.water_quality = 3;
    l.slime = 1;
    l.geometry = 3;
    l.particles = 2;
    l.rt_lighting = true;
    l.water_pass = true;
    l.soft_depth = true;
    l.bloom = true;
    return l;
}

// A private cache folder, removed at the end.
struct CacheFolder {
    std::filesystem::path path;
    CacheFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qel-shader-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) path = pattern;
    }
    ~CacheFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

void compile_once(const std::filesystem::path& folder, benchmark::State& state) {
    const qel::gpu::ShaderCache cache(folder);
    std::ostringstream log;
    SceneShaderCompiler compiler(every_level(), {}, cache, log);
    SceneShaderSet set;
    compiler.compile_all(set);
    state.counters["compiled"] = compiler.stats().compiled;
    state.counters["from_cache"] = compiler.stats().from_cache;
}

void BM_SceneShaderCold(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        CacheFolder folder;
        state.ResumeTiming();
        compile_once(folder.path, state);
    }
}
BENCHMARK(BM_SceneShaderCold)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_SceneShaderFromCache(benchmark::State& state) {
    CacheFolder folder;
    compile_once(folder.path, state);
    for (auto _ : state) compile_once(folder.path, state);
}
BENCHMARK(BM_SceneShaderFromCache)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
