// Large CRT-like presets on the program's own preset runtime on the Vulkan
// device (lavapipe here), a 512 by 384 picture drawn into 1920 by 1080: a
// look of twelve passes over a shared include of thirty parameters and
// helper functions that take samplers (linearise, two composite-signal
// blurs, a mipmapped bloom chain, halation fed back from the frame before,
// the original's earlier frames, scanlines with a mipmapped mask texture,
// curvature and a final encode), and one of the large bezel families' size
// (32 passes over 400 parameters and 64 helpers). The first frame of a
// start is a device and a chain of their own, the preset read, compiled and
// drawn once: cold (the program's compiled shaders and the driver's code
// cache empty) and warm (both kept from an earlier start), with what of it
// went to loading the preset and to its first frame. The steady frame
// draws a new picture each iteration. Each iteration records, submits and
// waits for its frame.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

#include "bench/gpu/bench_device.h"
#include "runtime/gpu/post/post_chain.h"
#include "runtime/gpu/post/presets/preset_runtime.h"

namespace {

using namespace qel;
namespace fs = std::filesystem;

void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The shared include: the parameters, the push block and the helpers.
std::string common_include() {
    std::string s;
    std::string members;
    for (int k = 0; k < 30; ++k) {
        const std::string n = "crt_p" + std::to_string(k);
        s += "#pragma parameter " + n + " \"CRT parameter " + std::to_string(k) + "\" 0.5 0.0 1.0 0.01 // tuned\n";
        members += (k % 3 == 0 ? "    float " : ", ") + n + (k % 3 == 2 ? ";\n" : "");
    }
    s += "#pragma parameter crt-section \"--- CRT ---\" 0 0 0 0\n";
    s += "layout(push_constant) uniform Push {\n    vec4 SourceSize, OriginalSize, OutputSize;\n    uint FrameCount;\n" +
         members + "} params;\n";
    s += "layout(std140, set = 0, binding = 0) uniform UBO { mat4 MVP; vec4 FinalViewportSize; } global;\n";
    return s;
}

const char* kHelpers =
    "vec3 tap(sampler2D s, vec2 uv) { return texture(s, uv).rgb; }\n"
    "vec3 blur9(sampler2D s, vec2 uv, vec2 step) {\n"
    "    vec3 sum = vec3(0.0);\n"
    "    for (int k = -4; k <= 4; ++k) sum += tap(s, uv + float(k) * step) * (5.0 - abs(float(k)));\n"
    "    return sum / 25.0;\n"
    "}\n";

// A pass over the shared include `include`, with `helpers` before its own
// declarations.
std::string pass(const std::string& declarations, const std::string& body, const char* include = "crt_common.inc",
                 const char* helpers = kHelpers) {
    return "#version 450\n#include \"" + std::string(include) + "\"\n"
           "#pragma stage vertex\n"
           "layout(location = 0) in vec4 Position;\nlayout(location = 1) in vec2 TexCoord;\n"
           "layout(location = 0) out vec2 vTexCoord;\n"
           "void main() { gl_Position = global.MVP * Position; vTexCoord = TexCoord; }\n"
           "#pragma stage fragment\n"
           "layout(location = 0) in vec2 vTexCoord;\nlayout(location = 0) out vec4 FragColor;\n" +
           helpers + declarations + "void main() {\n" + body + "\n}\n";
}

std::string sampler(const char* name, int binding) {
    return "layout(set = 0, binding = " + std::to_string(binding) + ") uniform sampler2D " + name + ";\n";
}

// Writes the preset and its files into `dir`; returns the preset's path.
fs::path write_preset(const fs::path& dir) {
    write(dir / "shaders" / "crt_common.inc", common_include());
    struct Pass {
        const char* file;
        std::string text;
        const char* lines;
    };
    const std::string source = sampler("Source", 1);
    const Pass passes[] = {
        {"linearise", pass(source, "FragColor = vec4(pow(tap(Source, vTexCoord), vec3(2.2 + params.crt_p0 * 0.2)), 1.0);"),
         "alias0 = Linear\nfloat_framebuffer0 = true\nscale_type0 = source\n"},
        {"signal_h", pass(source, "FragColor = vec4(blur9(Source, vTexCoord, vec2(params.SourceSize.z * (1.0 + params.crt_p1), 0.0)), 1.0);"),
         "scale_type1 = source\nscale_x1 = 2.0\nscale_y1 = 1.0\nfloat_framebuffer1 = true\nfilter_linear1 = true\n"},
        {"signal_v", pass(source, "FragColor = vec4(blur9(Source, vTexCoord, vec2(0.0, params.SourceSize.w * params.crt_p2)), 1.0);"),
         "alias2 = Signal\nscale_type2 = source\nfloat_framebuffer2 = true\nfilter_linear2 = true\n"},
        {"bloom_down", pass(source, "FragColor = vec4(textureLod(Source, vTexCoord, 2.0).rgb * params.crt_p3, 1.0);"),
         "mipmap_input3 = true\nfilter_linear3 = true\nscale_type3 = source\nscale3 = 0.5\nfloat_framebuffer3 = true\n"},
        {"bloom_h", pass(source, "FragColor = vec4(blur9(Source, vTexCoord, vec2(params.SourceSize.z * 2.0, 0.0)), 1.0);"),
         "filter_linear4 = true\nscale_type4 = source\nfloat_framebuffer4 = true\n"},
        {"bloom_v", pass(source, "FragColor = vec4(blur9(Source, vTexCoord, vec2(0.0, params.SourceSize.w * 2.0)), 1.0);"),
         "alias5 = Bloom\nfilter_linear5 = true\nscale_type5 = source\nfloat_framebuffer5 = true\n"},
        {"halation",
         pass(source + sampler("HalationFeedback", 2),
              "FragColor = vec4(mix(tap(Source, vTexCoord), tap(HalationFeedback, vTexCoord), 0.5 * params.crt_p4), 1.0);"),
         "alias6 = Halation\nfilter_linear6 = true\nscale_type6 = source\nfloat_framebuffer6 = true\n"},
        {"persistence",
         pass(sampler("Signal", 1) + sampler("OriginalHistory1", 2) + sampler("OriginalHistory2", 3),
              "vec3 now = tap(Signal, vTexCoord);\n"
              "vec3 before = pow(tap(OriginalHistory1, vTexCoord), vec3(2.2)) * 0.3 + pow(tap(OriginalHistory2, vTexCoord), vec3(2.2)) * 0.1;\n"
              "FragColor = vec4(max(now, before * params.crt_p5), 1.0);"),
         "alias7 = Persistent\nfilter_linear7 = true\nscale_type7 = viewport\nfloat_framebuffer7 = true\n"},
        {"scanlines",
         pass(source + sampler("Halation", 2) + sampler("Bloom", 3) + sampler("Mask", 4),
              "float line = 0.5 + 0.5 * cos(vTexCoord.y * params.OriginalSize.y * 6.2831853);\n"
              "vec3 c = tap(Source, vTexCoord) * mix(1.0, line, params.crt_p6) + tap(Halation, vTexCoord) * 0.1 * params.crt_p7;\n"
              "c += tap(Bloom, vTexCoord) * params.crt_p8 * 0.2;\n"
              "c *= mix(vec3(1.0), texture(Mask, vTexCoord * params.OutputSize.xy / 3.0).rgb, params.crt_p9);\n"
              "FragColor = vec4(c, 1.0);"),
         "filter_linear8 = true\nscale_type8 = viewport\nfloat_framebuffer8 = true\n"},
        {"convergence",
         pass(source, "vec2 d = vec2(params.SourceSize.z * params.crt_p10, 0.0);\n"
                      "FragColor = vec4(texture(Source, vTexCoord - d).r, texture(Source, vTexCoord).g, texture(Source, vTexCoord + d).b, 1.0);"),
         "filter_linear9 = true\nscale_type9 = viewport\nfloat_framebuffer9 = true\n"},
        {"curvature",
         pass(source, "vec2 cc = vTexCoord - 0.5;\nvec2 uv = 0.5 + cc * (1.0 + dot(cc, cc) * params.crt_p11 * 0.2);\n"
                      "float edge = step(0.0, uv.x) * step(uv.x, 1.0) * step(0.0, uv.y) * step(uv.y, 1.0);\n"
                      "FragColor = vec4(tap(Source, uv) * edge, 1.0);"),
         "filter_linear10 = true\nscale_type10 = viewport\nfloat_framebuffer10 = true\n"},
        {"encode", pass(source, "FragColor = vec4(pow(tap(Source, vTexCoord), vec3(1.0 / 2.2)), 1.0);"),
         "filter_linear11 = true\n"},
    };
    std::string preset = "/* A large CRT-like look of twelve passes. */\nshaders = 12\n";
    int i = 0;
    for (const Pass& p : passes) {
        write(dir / "shaders" / (std::string(p.file) + ".slang"), p.text);
        preset += "shader" + std::to_string(i) + " = shaders/" + p.file + ".slang\n" + p.lines;
        ++i;
    }
    // A 6 x 2 aperture-grille mask, mipmapped.
    std::vector<std::uint8_t> mask(6 * 2 * 4, 255);
    for (int x = 0; x < 6; ++x)
        for (int c = 0; c < 3; ++c) mask[std::size_t(x * 4 + c)] = mask[std::size_t(24 + x * 4 + c)] = x / 2 == c ? 255 : 60;
    stbi_write_png((dir / "mask.png").c_str(), 6, 2, 4, mask.data(), 24);
    preset += "textures = \"Mask\"\nMask = mask.png\nMask_linear = true\nMask_wrap_mode = repeat\nMask_mipmap = true\n";
    preset += "crt_p3 = 0.8\ncrt_p9 = 0.6\n";
    write(dir / "crt_large.slangp", preset);
    return dir / "crt_large.slangp";
}

// The device, the picture, the output and a chain on the program's runtime.
struct Rig {
    explicit Rig(gpu::Device& d, const std::string& data_root) : device(d) {
        post::ChainSetup setup;
        setup.data_root = data_root;
        setup.runtime = post::presets::own_runtime_table();
        chain = std::make_unique<post::PostChain>(device, setup);
        chain->settings().fit_mode = 1;
        gpu::TextureDesc td{512, 384, gpu::Format::r8g8b8a8_unorm, false, gpu::state::copy_dest, "bench picture"};
        picture = device.create_texture(td);
        up = device.create_buffer({512u * 384u * 4u, gpu::HeapType::upload, gpu::state::generic_read, "up"});
        std::vector<std::uint32_t> texels(512 * 384);
        for (std::size_t i = 0; i < texels.size(); ++i) texels[i] = 0xff000000u | std::uint32_t(i * 2654435761u >> 8);
        std::memcpy(device.map(up), texels.data(), texels.size() * 4);
        target = device.create_texture(
            {1920, 1080, gpu::Format::r8g8b8a8_unorm, true, gpu::state::render_target, "bench target"});
        rtv = device.create_descriptor_heap(gpu::DescriptorKind::render_target, 1);
        device.write_descriptor(rtv, 0, target);
        fence = device.create_fence(0);
        list = device.create_command_list();
        list->reset();
        list->copy_buffer_to_texture(picture, up, 0, 512 * 4);
        list->barrier(picture, gpu::state::copy_dest, gpu::state::pixel_shader_resource);
        finish();
    }
    ~Rig() {
        chain.reset();
        list.reset();
        device.destroy(fence);
        device.destroy(rtv);
        device.destroy(target);
        device.destroy(up);
        device.destroy(picture);
    }
    void finish() {
        list->close();
        device.execute(*list);
        device.signal(fence, ++value);
        gpu::wait_or_throw(device, fence, value, 600000, "preset bench");
    }
    void frame() {
        list->reset();
        chain->process(*list, picture, 512, 384);
        chain->present(*list, post::Output{rtv, 0, gpu::Format::r8g8b8a8_unorm, 1920, 1080});
        finish();
    }
    gpu::Device& device;
    std::unique_ptr<post::PostChain> chain;
    gpu::Resource picture, up, target;
    gpu::DescriptorHeap rtv;
    gpu::Fence fence;
    std::uint64_t value = 0;
    std::unique_ptr<gpu::CommandList> list;
};

// A preset of the size of the large bezel families: 32 passes over one
// shared include of 400 parameters in the uniform block and 64 helper
// functions of loops and branches on them, each pass calling a dozen of
// them (so each compiles to a few thousand instructions), reading the pass
// before, the original and every fourth pass's output by its alias, at
// half the picture's size but for the last.
fs::path write_bezel_preset(const fs::path& dir) {
    constexpr int kParameters = 400, kHelpers = 64, kPasses = 32;
    std::string inc;
    std::string members;
    for (int k = 0; k < kParameters; ++k) {
        const std::string n = "HSZ_" + std::to_string(k);
        inc += "#pragma parameter " + n + " \"Bezel parameter " + std::to_string(k) + "\" " +
               std::to_string(k % 7) + ".0 0.0 10.0 0.5\n";
        members += "    float " + n + ";\n";
    }
    inc += "layout(push_constant) uniform Push {\n    vec4 SourceSize, OriginalSize, OutputSize;\n    uint FrameCount;\n} params;\n";
    inc += "layout(std140, set = 0, binding = 0) uniform UBO {\n    mat4 MVP;\n    vec4 FinalViewportSize;\n" + members +
           "} global;\n";
    for (int h = 0; h < kHelpers; ++h) {
        const std::string p0 = "global.HSZ_" + std::to_string(h * 5 % kParameters);
        const std::string p1 = "global.HSZ_" + std::to_string((h * 11 + 3) % kParameters);
        const std::string p2 = "global.HSZ_" + std::to_string((h * 17 + 7) % kParameters);
        inc += "vec3 helper" + std::to_string(h) + "(sampler2D s, vec2 uv, vec3 c) {\n"
               "    vec3 acc = c;\n"
               "    for (int k = 0; k < 4; ++k) {\n"
               "        vec2 o = vec2(cos(float(k) * " + p0 + "), sin(float(k) + " + p1 + ")) * params.SourceSize.zw;\n"
               "        vec3 t = texture(s, uv + o).rgb;\n"
               "        if (" + p2 + " > 4.0) acc = mix(acc, t * t, 0.25);\n"
               "        else if (" + p2 + " > 2.0) acc = max(acc, pow(max(t, vec3(0.0)), vec3(1.0 + " + p0 + " * 0.1)));\n"
               "        else acc += t * (0.1 + 0.01 * float(k));\n"
               "    }\n"
               "    float l = dot(acc, vec3(0.299, 0.587, 0.114));\n"
               "    acc = mix(vec3(l), acc, clamp(" + p1 + " * 0.1, 0.0, 1.0));\n"
               "    return clamp(acc / (1.0 + acc * " + p2 + " * 0.01), 0.0, 4.0);\n"
               "}\n";
    }
    write(dir / "shaders" / "bezel_common.inc", inc);
    std::string preset = "/* A bezel look of the large families' size. */\nshaders = " + std::to_string(kPasses) + "\n";
    for (int i = 0; i < kPasses; ++i) {
        std::string declarations = sampler("Source", 1) + sampler("Original", 2);
        std::string body = "vec3 c = texture(Source, vTexCoord).rgb;\n";
        if (i >= 8) {
            const std::string alias = "Stage" + std::to_string((i / 4 - 1) * 4);
            declarations += sampler(alias.c_str(), 3);
            body += "c = mix(c, texture(" + alias + ", vTexCoord).rgb, 0.1);\n";
        }
        for (int k = 0; k < 12; ++k)
            body += "c = helper" + std::to_string((i * 7 + k * 5) % kHelpers) + (k % 2 ? "(Original" : "(Source") +
                    ", vTexCoord, c);\n";
        body += "FragColor = vec4(c, 1.0);";
        const std::string text = pass(declarations, body, "bezel_common.inc", "");
        const std::string file = "pass" + std::to_string(i) + ".slang";
        write(dir / "shaders" / file, text);
        const std::string n = std::to_string(i);
        preset += "shader" + n + " = shaders/" + file + "\nalias" + n + " = Stage" + n + "\nfilter_linear" + n +
                  " = true\n";
        // At half the picture's size from the first pass on, so that the
        // frame costs little beside what is compiled.
        if (i + 1 < kPasses) preset += "scale_type" + n + " = source\nscale" + n + " = " + (i == 0 ? "0.5" : "1.0") + "\n";
        if (i % 3 == 1) preset += "float_framebuffer" + n + " = true\n";
    }
    write(dir / "bezel_large.slangp", preset);
    return dir / "bezel_large.slangp";
}

// The first frame of a start of the program over the preset: a device and
// a chain of their own (as a new process makes them), the preset read,
// compiled and drawn once. Arguments: the preset (0 the twelve-pass look,
// 1 the bezel-sized one) and the caches (0 empty: the program's compiled
// shaders and the driver's code cache removed before each start; 1 kept:
// every start finds what an earlier one stored).
void BM_PresetFirstFrameOfAStart(benchmark::State& state) {
    const fs::path dir = gpu::bench::bench_folder("qel_preset_bench");
    const fs::path preset = state.range(0) == 0 ? write_preset(dir / "preset") : write_bezel_preset(dir / "bezel");
    const bool kept = state.range(1) != 0;
    const fs::path data = dir / (state.range(0) == 0 ? "data" : "bezel_data");
    const auto empty_caches = [&] {
        fs::remove_all(data / "cache");
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(gpu::bench::driver_cache_folder(), ec)) fs::remove_all(e.path());
    };
    double load_ms = 0, draw_ms = 0;
    const auto start = [&]() -> bool {
        std::unique_ptr<gpu::Device> device = gpu::bench::open_bench_device(state);
        if (!device) return false;
        Rig rig(*device, data.string());
        std::string error;
        const auto t0 = std::chrono::steady_clock::now();
        if (!rig.chain->set_preset(preset.string(), &error)) {
            state.SkipWithError(error.c_str());
            return false;
        }
        const auto t1 = std::chrono::steady_clock::now();
        rig.frame();
        const auto t2 = std::chrono::steady_clock::now();
        load_ms += std::chrono::duration<double, std::milli>(t1 - t0).count();
        draw_ms += std::chrono::duration<double, std::milli>(t2 - t1).count();
        return true;
    };
    if (kept && !start()) return;  // the start that fills the caches
    load_ms = draw_ms = 0;
    for (auto _ : state) {
        if (!kept) {
            state.PauseTiming();
            empty_caches();
            state.ResumeTiming();
        }
        if (!start()) break;
    }
    // Of each start: the preset read, compiled and made ready, then its
    // first frame recorded, run and waited for.
    state.counters["load_ms"] = benchmark::Counter(load_ms / double(state.iterations()));
    state.counters["draw_ms"] = benchmark::Counter(draw_ms / double(state.iterations()));
}
BENCHMARK(BM_PresetFirstFrameOfAStart)
    ->ArgNames({"preset", "caches"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A preset's frames once it runs (argument: 0 the twelve-pass look, 1 the
// bezel-sized one): what of its first frame is drawing, not compiling.
void BM_LargePresetSteadyFrame(benchmark::State& state) {
    std::unique_ptr<gpu::Device> device = gpu::bench::open_bench_device(state);
    if (!device) return;
    const fs::path dir = gpu::bench::bench_folder("qel_preset_bench");
    const bool bezel = state.range(0) != 0;
    const fs::path preset = bezel ? write_bezel_preset(dir / "bezel") : write_preset(dir / "preset");
    Rig rig(*device, (dir / (bezel ? "bezel_data" : "data")).string());
    std::string error;
    if (!rig.chain->set_preset(preset.string(), &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    rig.frame();
    for (auto _ : state) rig.frame();
}
BENCHMARK(BM_LargePresetSteadyFrame)->ArgName("preset")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // The driver's code cache in the benchmark's own folder, so that an
    // empty cache is empty of it too.
    qel::gpu::bench::use_driver_cache_folder();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
