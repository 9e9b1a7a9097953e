// Fill-rate and triangle-rate benchmark of the Voodoo software rasterizer: a
// 640x480 scene with about four layers of overdraw (Gouraud depth-tested and
// point-textured triangles) drawn at 1, 4 and 8 threads. Besides the wall
// time per frame it reports the CPU time of the whole process per frame
// (process_cpu_ms, all threads): on a loaded machine, where the wall time of
// several threads says little, its growth over the one-thread figure is what
// the extra threads cost (spinning, waiting on bands, shared caches). The
// owning thread's CPU time while it sets up and cuts the triangles, before
// the wait (setup_ms), is the part no worker can take; at one thread
// setup_ms / process_cpu_ms bounds what more threads can gain. The units of
// one band are drawn in order, one at a time: the frame's pixels over those
// of its busiest band (band_bound) is the most any number of threads can
// gain on this scene, a figure that the machine's load does not move.
// band_model is the gain that the bands leave to the benchmark's thread
// count when every thread draws at one speed: the units, costed by their
// pixels, rows and own dispatch and cut at the measured pace of the setup, placed in cut
// order each on the first free thread after its band's previous unit.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "runtime/graphics/raster/work/raster_work.h"
#include "runtime/graphics/raster/renderer.h"
#include "runtime/graphics/raster/shared_tables.h"

namespace {

using voodoo::voodoo_regs;

double cpu_seconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}
double process_cpu_seconds() { return cpu_seconds(CLOCK_PROCESS_CPUTIME_ID); }
double thread_cpu_seconds() { return cpu_seconds(CLOCK_THREAD_CPUTIME_ID); }

struct SceneTriangle {
    voodoo::voodoo_renderer::vertex_t v[3];
    int32_t r, g, b, z, drdx, dzdx, dzdy;
    int64_t s, t, dsdx, dtdy;
    bool textured;
};

struct Scene {
    static constexpr int width = 640, height = 480;
    running_machine machine;
    std::unique_ptr<voodoo::shared_tables> tables = std::make_unique<voodoo::shared_tables>();
    voodoo_regs fbi, tmu0, tmu1;
    std::vector<uint16_t> color = std::vector<uint16_t>(width * height);
    std::vector<uint16_t> aux = std::vector<uint16_t>(width * height);
    std::vector<uint8_t> texram = std::vector<uint8_t>(0x400000);
    std::vector<SceneTriangle> triangles;
    std::unique_ptr<voodoo::voodoo_renderer> renderer;

    explicit Scene(uint32_t threads) {
        renderer = std::make_unique<voodoo::voodoo_renderer>(machine, 0, tables->rgb565, fbi, &tmu0, &tmu1);
        renderer->rowpixels = width;
        renderer->yorigin = height - 1;
        qel::graphics::raster_work::set_options(renderer->work_queue(), threads, 1);
        std::mt19937 rng(5);
        for (auto& b : texram) b = uint8_t(rng());
        tmu1[voodoo_regs::tLOD] = 0x20;
        std::uniform_real_distribution<float> cx(0, width), cy(0, height), size(40, 130);
        for (int i = 0; i < 400; ++i) {
            SceneTriangle t{};
            const float x = cx(rng), y = cy(rng), s = size(rng);
            std::uniform_real_distribution<float> d(-s, s);
            for (auto& v : t.v) v = {x + d(rng), y + d(rng)};
            t.r = int32_t(rng() % 0x100000), t.g = int32_t(rng() % 0x100000), t.b = int32_t(rng() % 0x100000);
            t.z = int32_t(rng() % 0x10000000), t.drdx = 0x800, t.dzdx = 0x1000, t.dzdy = -0x800;
            t.s = int64_t(rng() % 256) << 32, t.t = int64_t(rng() % 256) << 32;
            t.dsdx = int64_t(1) << 31, t.dtdy = int64_t(1) << 31;
            t.textured = (i % 2) == 1;
            triangles.push_back(t);
        }
    }

    struct BandFigures {
        double bound = 0;  // pixels over those of the busiest band
        double model = 0;  // the modelled gain of `threads` threads
    };

    // Draws the scene; adds the calling thread's CPU time up to the wait to
    // setup_seconds and, when asked, stores the band figures of the frame
    // for `threads` threads with the setup taking setup_share of one
    // thread's frame.
    uint64_t draw(double& setup_seconds, BandFigures* bands = nullptr, uint32_t threads = 1,
                  double setup_share = 0) {
        const double setup_start = thread_cpu_seconds();
        uint64_t pixels = 0;
        for (const SceneTriangle& t : triangles) {
            fbi[voodoo_regs::fbzColorPath] = t.textured ? 0x1 : 0x0;
            fbi[voodoo_regs::fbzMode] = 0x731;
            tmu0[voodoo_regs::tLOD] = t.textured ? 0x800 : 0x20;
            tmu0[voodoo_regs::textureMode] = 0xA00 | (1u << 18) | (1u << 27);
            voodoo::poly_data& p = renderer->alloc_poly();
            p.destbase = color.data();
            p.depthbase = aux.data();
            p.clipleft = 0, p.clipright = width, p.cliptop = 0, p.clipbottom = height;
            p.ax = int16_t(t.v[0].x * 16), p.ay = int16_t(t.v[0].y * 16);
            p.startr = t.r, p.startg = t.g, p.startb = t.b, p.startz = t.z;
            p.drdx = t.drdx, p.dzdx = t.dzdx, p.dzdy = t.dzdy;
            p.starts0 = t.s, p.startt0 = t.t, p.ds0dx = t.dsdx, p.dt0dy = t.dtdy;
            if (t.textured) {
                voodoo::rasterizer_texture& tex = renderer->textures.next();
                tex.recompute(tmu0, texram.data(), 0x3FFFFF, tables->rgb565, 0x7FFFF, 3);
                p.tex0 = &tex;
            }
            pixels += renderer->enqueue_triangle(p, t.v);
        }
        setup_seconds += thread_cpu_seconds() - setup_start;
        if (bands) *bands = band_figures(threads, setup_share);
        renderer->wait("bench");
        return pixels;
    }

    // The band figures of the queued units (units are immutable once cut,
    // so reading them while they draw is safe).
    BandFigures band_figures(uint32_t threads, double setup_share) const {
        using Manager = voodoo::voodoo_renderer;
        // A row's and a unit's own work, in pixels of this scene.
        constexpr double row_cost = 8, unit_cost = 12;
        const auto& units = renderer->units();
        std::vector<double> cost(units.count());
        std::vector<uint64_t> band(Manager::BUCKETS);
        uint64_t total = 0;
        double whole = 0;
        for (uint32_t i = 0; i < units.count(); ++i) {
            const auto& unit = units.byindex(i);
            uint64_t pixels = 0;
            for (uint32_t r = 0; r < unit.lines; ++r) pixels += uint64_t(unit.extent[r].stopx - unit.extent[r].startx);
            band[size_t((unit.scanline >> Manager::BAND_SHIFT) & (Manager::BUCKETS - 1))] += pixels;
            total += pixels;
            cost[i] = double(pixels) + row_cost * unit.lines + unit_cost;
            whole += cost[i];
        }
        BandFigures f;
        const uint64_t most = *std::max_element(band.begin(), band.end());
        if (most == 0) return f;
        f.bound = double(total) / double(most);
        std::vector<double> thread_free(std::max(threads, 1u), 0.0);
        std::vector<double> band_done(Manager::BUCKETS, 0.0);
        const double cut_step = setup_share * whole / double(units.count());
        double end = 0;
        for (uint32_t i = 0; i < units.count(); ++i) {
            const auto& unit = units.byindex(i);
            double& done = band_done[size_t((unit.scanline >> Manager::BAND_SHIFT) & (Manager::BUCKETS - 1))];
            auto first = std::min_element(thread_free.begin(), thread_free.end());
            const double start = std::max({*first, done, cut_step * double(i + 1)});
            done = *first = start + cost[i];
            end = std::max(end, done);
        }
        f.model = whole / end;
        return f;
    }
};

void run_scene(benchmark::State& state, bool generic_only) {
    Scene scene(uint32_t(state.range(0)));
    // Without table entries every triangle takes its generic instance.
    if (generic_only)
        for (auto& bucket : scene.renderer->raster_hash) bucket = nullptr;
    uint64_t pixels = 0, triangles = 0;
    const double cpu_start = process_cpu_seconds();
    double setup_seconds = 0;
    Scene::BandFigures bands;
    // The setup's share of a one-thread frame, as this machine measures it.
    constexpr double setup_share = 0.03;
    bool first = true;
    for (auto _ : state) {
        std::fill(scene.aux.begin(), scene.aux.end(), 0xFFFF);
        // The band figures are the same in every frame: the first one
        // works them out, the others are timed without that serial work.
        pixels += scene.draw(setup_seconds, first ? &bands : nullptr, uint32_t(state.range(0)), setup_share);
        first = false;
        triangles += scene.triangles.size();
        benchmark::DoNotOptimize(scene.color.data());
    }
    state.counters["pixels_per_second"] = benchmark::Counter(double(pixels), benchmark::Counter::kIsRate);
    state.counters["triangles_per_second"] = benchmark::Counter(double(triangles), benchmark::Counter::kIsRate);
    const double frames = double(std::max<int64_t>(state.iterations(), 1));
    state.counters["process_cpu_ms"] = (process_cpu_seconds() - cpu_start) * 1e3 / frames;
    state.counters["setup_ms"] = setup_seconds * 1e3 / frames;
    state.counters["band_bound"] = bands.bound;
    state.counters["band_model"] = bands.model;
    state.counters["overdraw"] = double(pixels) / double(state.iterations()) / (Scene::width * Scene::height);
}
void BM_RasterScene(benchmark::State& state) { run_scene(state, false); }
void BM_RasterSceneGenericOnly(benchmark::State& state) { run_scene(state, true); }
BENCHMARK(BM_RasterScene)->ArgName("threads")->Arg(1)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RasterSceneGenericOnly)->ArgName("threads")->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
