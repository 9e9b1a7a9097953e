// The finishing passes of the scene at 1280 x 720: GPU time of the sky's
// aerial pass (levels 1 and 2; on a device that computes also with the
// far-art measurement and the void map, compute 1, and at level 2 with the
// half-resolution clouds too, compute 2), of auto exposure (meter and tone; with the
// glow's bright pass and blur) and of the colour grade (with and without
// skin scattering) on the Vulkan back end, read from timestamps around each pass (lavapipe here, so the numbers
// are a software rasteriser's); and the CPU cost of setting up one frame of
// sky, exposure and grade constants, set against the goal of under 0.3 ms.
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <optional>
#include <memory>
#include <vector>

#include "runtime/gpu/device/vulkan/vulkan_device.h"
#include "runtime/renderer/atmosphere/sky/exposure.h"
#include "runtime/renderer/atmosphere/gpu/exposure_pass.h"
#include "runtime/renderer/atmosphere/gpu/grade_pass.h"
#include "runtime/renderer/atmosphere/gpu/sky/sky_clouds.h"
#include "runtime/renderer/atmosphere/gpu/sky/sky_measure.h"
#include "runtime/renderer/atmosphere/gpu/sky/sky_void.h"
#include "runtime/renderer/atmosphere/gpu/sky/sky_pass.h"
#include "runtime/renderer/atmosphere/sky/grade.h"
#include "runtime/renderer/atmosphere/sky/sky_constants.h"
#include "runtime/renderer/frame/dac_tables.h"

namespace {

using namespace qel;
using namespace qel::atmosphere;

constexpr std::uint32_t kW = 1280, kH = 720;
// Timestamps: the start and end of the timed work, then the end of each
// part timed apart (the draws start at stamp 2; the measurement, the void
// map and the clouds end at 3, 4 and 5).
constexpr std::uint32_t kStamps = 6;
static_assert(8 + SkyClouds::kHeapSlots <= 26, "the clouds' views end before the exposure's");

scene_render::DacCurves linear_dac() {
    std::uint8_t levels[128];
    for (int i = 0; i < 32; ++i) levels[i] = std::uint8_t((i << 3) | (i >> 2)), levels[96 + i] = levels[i];
    for (int i = 0; i < 64; ++i) levels[32 + i] = std::uint8_t((i << 2) | (i >> 4));
    scene_render::DacCurves d;
    scene_render::set_dac_tables(d, levels);
    return d;
}

struct Gpu {
    std::unique_ptr<gpu::Device> device;
    const gpu::ShaderCache cache{std::nullopt};
    gpu::Resource target, copy, material, depth, glow_a, glow_b, upload, stamps;
    gpu::QueryHeap queries;
    gpu::Fence fence;
    std::uint64_t fence_value = 0;
    std::unique_ptr<gpu::CommandList> list;
    ExposureTargets xt;
    GradeTargets gt;
    std::unique_ptr<ExposurePass> exposure;
    std::unique_ptr<GradePass> grade;
    // The sky at levels 1 and 2 and, on a device that computes, its
    // measurement, the void map and the half-resolution clouds with the
    // level-2 pass that reads them (null otherwise).
    std::unique_ptr<SkyPass> sky[2], sky_half;
    std::unique_ptr<SkyMeasure> measure;
    std::unique_ptr<SkyVoid> void_map;
    std::unique_ptr<SkyClouds> clouds;
    SkyInputs sky_inputs;
    std::array<float, 1536> tables{};
    bool tables_sent = false;

    // What a sky variant's frames leave behind (the measured table and its
    // read-backs, the void map, the cloud histories, the planners' sight of
    // the sky and of a history) starts anew: a new scene for every pass and
    // new compute parts, so that no variant's figure depends on the ones
    // that ran before it.
    void new_sky_scene() {
        for (auto& pass : sky) pass->scene_changed();
        if (!measure) return;
        sky_half->scene_changed();
        measure = std::make_unique<SkyMeasure>(*device, cache, xt.srv, 6, false);
        void_map = std::make_unique<SkyVoid>(*device, cache, xt.srv, 7, kW, kH, false);
        clouds = std::make_unique<SkyClouds>(*device, cache, xt.srv, 8, kW, kH, false, false);
    }

    bool start() {
        try {
            device = gpu::create_vulkan_device();
        } catch (const gpu::DeviceUnavailable&) {
            return false;
        }
        auto tex = [&](gpu::Format f, bool rt, gpu::ResourceStates s, const char* n, std::uint32_t w = kW,
                       std::uint32_t h = kH) { return device->create_texture({w, h, f, rt, s, n}); };
        target = tex(gpu::Format::r8g8b8a8_unorm, true, gpu::state::render_target, "scene");
        copy = tex(gpu::Format::r8g8b8a8_unorm, false, gpu::state::pixel_shader_resource, "copy");
        material = tex(gpu::Format::r8g8b8a8_unorm, false, gpu::state::pixel_shader_resource, "material");
        depth = tex(gpu::Format::r32_float, false, gpu::state::pixel_shader_resource, "depth");
        glow_a = tex(gpu::Format::r11g11b10_float, true, gpu::state::pixel_shader_resource, "glow a", kW / 4, kH / 4);
        glow_b = tex(gpu::Format::r11g11b10_float, true, gpu::state::pixel_shader_resource, "glow b", kW / 4, kH / 4);
        xt.rtv = gt.rtv = device->create_descriptor_heap(gpu::DescriptorKind::render_target, 1);
        xt.glow_rtv = device->create_descriptor_heap(gpu::DescriptorKind::render_target, 2);
        xt.srv = gt.srv = device->create_descriptor_heap(gpu::DescriptorKind::shader_resource, 32);
        device->write_descriptor(xt.rtv, 0, target);
        device->write_descriptor(xt.glow_rtv, 0, glow_a);
        device->write_descriptor(xt.glow_rtv, 1, glow_b);
        device->write_descriptor(xt.srv, 1, copy);
        device->write_descriptor(xt.srv, 2, glow_a);
        device->write_descriptor(xt.srv, 3, glow_b);
        device->write_descriptor(xt.srv, 4, depth);
        device->write_descriptor(xt.srv, 5, material);
        xt.colour_slot = 1, xt.glow_a_slot = 2, xt.glow_b_slot = 3;
        xt.glow_a = glow_a, xt.glow_b = glow_b, xt.target_height = kH;
        xt.viewport = gt.viewport = {0, 0, float(kW), float(kH)};
        xt.scissor = gt.scissor = {0, 0, std::int32_t(kW), std::int32_t(kH)};
        gt.colour_slot = 1, gt.material_slot = 5, gt.depth_slot = 4;
        // The exposure's five views (26-30) past the sky's: the measurement
        // at 6, the void map at 7 and the clouds' 18 from 8.
        exposure = std::make_unique<ExposurePass>(*device, cache, xt.srv, 26);
        grade = std::make_unique<GradePass>(*device);
        if (!grade->init(cache)) return false;
        queries = device->create_timestamp_heap(kStamps);
        stamps = device->create_buffer({8 * kStamps, gpu::HeapType::readback, gpu::state::copy_dest, "stamps"});
        fence = device->create_fence(0);
        list = device->create_command_list();
        upload = device->create_buffer({kW * kH * 4, gpu::HeapType::upload, gpu::state::generic_read, "up"});
        std::vector<std::uint32_t> px(kW * kH);
        for (std::uint32_t i = 0; i < kW * kH; ++i) px[i] = 0xFF000000u | ((i * 2654435761u) & 0x00FFFFFFu);
        std::memcpy(device->map(upload), px.data(), px.size() * 4);
        for (gpu::Resource r : {copy, material}) {
            list->barrier(r, gpu::state::pixel_shader_resource, gpu::state::copy_dest);
            list->copy_buffer_to_texture(r, upload, 0, kW * 4);
            list->barrier(r, gpu::state::copy_dest, gpu::state::pixel_shader_resource);
        }
        // The depth: empty sky over the upper third, far ground below.
        std::vector<float> d(kW * kH);
        for (std::uint32_t y = 0; y < kH; ++y)
            for (std::uint32_t x = 0; x < kW; ++x) d[y * kW + x] = y < kH / 3 ? 0.0f : 0.02f / (1.0f + float(x % 97));
        run();
        std::memcpy(device->map(upload), d.data(), d.size() * 4);
        list->barrier(depth, gpu::state::pixel_shader_resource, gpu::state::copy_dest);
        list->copy_buffer_to_texture(depth, upload, 0, kW * 4);
        list->barrier(depth, gpu::state::copy_dest, gpu::state::pixel_shader_resource);
        for (int level = 1; level <= 2; ++level) {
            SkyPassSetup setup{1, level, kW, kH};
            setup.allow_depth_test = false;
            sky[level - 1] = std::make_unique<SkyPass>(*device, setup);
            if (!sky[level - 1]->init(cache)) return false;
        }
        if (device->ray_tracing() != nullptr) {
            measure = std::make_unique<SkyMeasure>(*device, cache, xt.srv, 6, false);
            void_map = std::make_unique<SkyVoid>(*device, cache, xt.srv, 7, kW, kH, false);
            clouds = std::make_unique<SkyClouds>(*device, cache, xt.srv, 8, kW, kH, false, false);
            SkyPassSetup setup{1, 2, kW, kH};
            setup.allow_depth_test = false;
            setup.cloud_half = true;
            sky_half = std::make_unique<SkyPass>(*device, setup);
            if (!sky_half->init(cache)) return false;
        }
        sky_inputs.srv = xt.srv, sky_inputs.colour_slot = 1, sky_inputs.depth_slot = 4;
        run();
        tables = exposure_tables(linear_dac());
        return true;
    }

    // Runs the list; the seconds from stamp 0 to stamp 1, and with `split`
    // those from stamp 0 to each of the stamps 2.. (the parts timed apart;
    // a stamp left unwritten reads as the one before it).
    double run(std::array<double, kStamps - 2>* split = nullptr) {
        list->resolve_timestamps(queries, 0, split ? kStamps : 2, stamps, 0);
        list->close();
        device->execute(*list);
        device->signal(fence, ++fence_value);
        device->wait(fence, fence_value, 600000);
        std::uint64_t t[kStamps];
        std::memcpy(t, device->map(stamps), sizeof t);
        list->reset();
        const std::uint64_t hz = device->info().timestamp_frequency;
        auto seconds = [hz](std::uint64_t a, std::uint64_t b) { return hz && b > a ? double(b - a) / double(hz) : 0.0; };
        if (split)
            for (std::size_t k = 0; k < split->size(); ++k) (*split)[k] = seconds(t[0], t[k + 2]);
        return seconds(t[0], t[1]);
    }
};

// The device and passes, made once; null without a Vulkan device.
Gpu* gpu_state() {
    static Gpu g;
    static const bool ok = g.start();
    return ok ? &g : nullptr;
}

// Times `record` after `warm_frames` frames of it that are not timed; with
// `split`, which writes stamp 2 where the draws start and stamps 3, 4 and 5
// where the measurement, the void map and the clouds end, the mean
// milliseconds before and from stamp 2 and of each compute part as counters.
void time_gpu(benchmark::State& state, void (*record)(Gpu&, benchmark::State&), bool split = false,
              unsigned warm_frames = 0) {
    Gpu* gp = gpu_state();
    if (!gp) {
        state.SkipWithError("no Vulkan device");
        return;
    }
    Gpu& g = *gp;
    std::array<double, kStamps - 2> sum{};
    double all = 0;
    auto frame = [&](std::array<double, kStamps - 2>* at) {
        g.list->write_timestamp(g.queries, 0);
        // Stamps a part does not write read as the start.
        for (std::uint32_t k = 3; split && k < kStamps; ++k) g.list->write_timestamp(g.queries, k);
        record(g, state);
        g.list->write_timestamp(g.queries, 1);
        return g.run(at);
    };
    for (unsigned k = 0; k < warm_frames; ++k) {
        std::array<double, kStamps - 2> at{};
        frame(split ? &at : nullptr);
    }
    for (auto _ : state) {
        std::array<double, kStamps - 2> at{};
        const double t = frame(split ? &at : nullptr);
        for (std::size_t k = 0; k < at.size(); ++k) sum[k] += at[k];
        all += t;
        state.SetIterationTime(t);
    }
    if (split && state.iterations() > 0) {
        const double n = double(state.iterations());
        state.counters["before_ms"] = 1000 * sum[0] / n;
        state.counters["pass_ms"] = 1000 * (all - sum[0]) / n;
        if (sum[1] > 0) {
            state.counters["measure_ms"] = 1000 * sum[1] / n;
            state.counters["void_ms"] = 1000 * (sum[2] - sum[1]) / n;
            state.counters["clouds_ms"] = 1000 * (sum[3] > 0 ? sum[3] - sum[2] : 0.0) / n;
        }
    }
}

ExposureConstants exposure_constants(bool glow) {
    ExposureFrameInputs in;
    in.width = kW, in.height = kH, in.dt = 1 / 60.0f;
    in.window[2] = kW, in.window[3] = kH;
    in.glow_targets = glow;
    return make_exposure_constants(in, ExposureTuning{}, kStartExposureMood, ExposureOverrides{});
}

// An open-air realm seen from a level camera 10 units over its floor.
SkyFrame sky_frame() {
    SkyFrame f;
    const float rows[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 10}, {0, 0, 1, 0}};
    std::memcpy(f.v2w, rows, sizeof rows);
    f.viewp[0] = 256, f.viewp[1] = 192, f.viewp[2] = 256, f.viewp[3] = 192;
    f.window[2] = kW, f.window[3] = kH;
    f.realm = 2, f.floor_known = true;
    f.light_dir[0] = 0.3f, f.light_dir[1] = 0.8f, f.light_dir[2] = -0.5f;
    return f;
}

// Frames of a variant before its timed ones: the measurement is read back
// two frames later and the clouds alternate between two histories.
constexpr unsigned kSkyWarmFrames = 4;

void BM_SkyGpu(benchmark::State& state) {
    Gpu* gp = gpu_state();
    if (gp != nullptr && state.range(1) != 0 && !gp->measure) {
        state.SkipWithError("the Vulkan device does not compute");
        return;
    }
    if (gp != nullptr) gp->new_sky_scene();
    time_gpu(state, [](Gpu& g, benchmark::State& s) {
        const bool half = s.range(1) == 2;
        SkyPass& sky = half ? *g.sky_half : *g.sky[s.range(0) - 1];
        SkyFrame f = sky_frame();
        f.sky_visible = half;  // the high clouds are marched while the sky is seen
        const SkyPrepared& p = sky.prepare(0, f);
        SkyInputs in = g.sky_inputs;
        if (s.range(1) != 0) {
            const gpu::ResourceStates readable = gpu::state::pixel_shader_resource | gpu::state::non_pixel_shader_resource;
            g.list->barrier(g.depth, gpu::state::pixel_shader_resource, readable);
            g.measure->record(*g.list, 0, sky.constants(0), sky.table(), 1, 4);
            g.list->write_timestamp(g.queries, 3);
            g.void_map->record(*g.list, sky.constants(0), sky.table(), 1, 4);
            g.list->write_timestamp(g.queries, 4);
            in.tiles = g.void_map->tiles();
            if (half) {
                g.clouds->record(*g.list, sky.constants(0), SkyPass::kCloudConstantsOffset, sky.table(), 4,
                                 p.clouds_now);
                sky.clouds_recorded();
                in.cloud_slot = g.clouds->read_slot();
            }
            g.list->write_timestamp(g.queries, 5);
            g.list->barrier(g.depth, readable, gpu::state::pixel_shader_resource);
        }
        g.list->write_timestamp(g.queries, 2);
        g.list->set_render_target(g.xt.rtv, 0);
        g.list->set_viewport({0, 0, float(kW), float(kH)});
        g.list->set_scissor({0, 0, std::int32_t(kW), std::int32_t(kH)});
        sky.aerial(*g.list, 0, in);
        if (s.range(1) != 0) g.measure->end_frame(*g.list, 0);
    }, true, kSkyWarmFrames);
}
BENCHMARK(BM_SkyGpu)
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({2, 1})
    ->Args({2, 2})
    ->ArgNames({"level", "compute"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

void BM_ExposureGpu(benchmark::State& state) {
    time_gpu(state, [](Gpu& g, benchmark::State& s) {
        g.exposure->record(*g.list, 0, g.xt, exposure_constants(s.range(0) != 0), g.tables_sent ? nullptr : &g.tables,
                           false);
        g.tables_sent = true;
    });
}
BENCHMARK(BM_ExposureGpu)->Arg(0)->Arg(1)->ArgNames({"glow"})->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_GradeGpu(benchmark::State& state) {
    time_gpu(state, [](Gpu& g, benchmark::State& s) {
        g.grade->draw(*g.list, g.gt, make_grade_constants(kW, kH, 1.0f, s.range(0) != 0, 1, realm_grade_profile(7)));
    });
}
BENCHMARK(BM_GradeGpu)->Arg(0)->Arg(1)->ArgNames({"skin"})->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// One frame's host work: sky constants, the exposure's cut test, frame
// step and constants, the grade profile and constants.
void BM_FrameSetupCpu(benchmark::State& state) {
    SkyFrame f;
    f.realm = 11, f.level = 2, f.focus_depth = 120, f.floor_known = true, f.floor_y = -4;
    f.void_known = true, f.void_y = -300, f.centroid_known = true;
    f.light_dir[0] = 0.3f, f.light_dir[1] = 0.8f, f.light_dir[2] = -0.5f;
    f.window[2] = kW, f.window[3] = kH;
    ExposureHistory history;
    ExposureCamera cam;
    history.metered(cam);
    const ExposureTuning tuning;
    const GradeTune tune = parse_grade_tune(nullptr);
    for (auto _ : state) {
        f.time += 1 / 60.0f;
        cam.time = f.time;
        cam.pos[0] += 0.01f;
        const SkyConstants sky = make_constants(f, 2, kW, kH, nullptr, nullptr, SkyOptions{});
        const ExposureHistory::Step step = history.step(cam, false, false, false);
        ExposureFrameInputs in;
        in.width = kW, in.height = kH, in.dt = step.dt, in.adopt = step.adopt;
        const ExposureConstants xp = make_exposure_constants(in, tuning, kStartExposureMood, ExposureOverrides{});
        history.metered(cam);
        const GradeConstants gc = make_grade_constants(kW, kH, 1, false, 1, realm_grade_profile(11, tune));
        benchmark::DoNotOptimize(sky);
        benchmark::DoNotOptimize(xp);
        benchmark::DoNotOptimize(gc);
    }
}
BENCHMARK(BM_FrameSetupCpu)->Unit(benchmark::kMicrosecond);

// Rebuilding the exposure tables when the DAC curves change.
void BM_ExposureTablesCpu(benchmark::State& state) {
    const scene_render::DacCurves dac = linear_dac();
    for (auto _ : state) benchmark::DoNotOptimize(exposure_tables(dac));
}
BENCHMARK(BM_ExposureTablesCpu)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
