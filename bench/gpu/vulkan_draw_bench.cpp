// What one draw costs on the Vulkan device (lavapipe here): 2,000 small
// triangles into a 1280 x 720 target with a depth target, recorded,
// executed and waited for, with the bindings changing between draws as a
// scene's do: nothing, the constant-buffer offset, the texture table, or
// both; or the draw's constants given as root constants at every draw; or
// only the draw's first instance (a draw number the shaders could read).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "runtime/gpu/device/shaders/shader_compiler.h"
#include "runtime/gpu/device/vulkan/vulkan_device.h"

namespace {

using namespace qel::gpu;
using Kind = RootParameter::Kind;

// kDraws also sizes the data: 256 * 2000 bytes of draw constants and a grid of 50 by 40 offsets,
// both filled once in open().
constexpr std::uint32_t kWidth = 1280, kHeight = 720, kDraws = 2000, kTextures = 8;

// The registers follow the root parameters in open(): b0 is parameter 0, b1 parameter 1 and t0 the
// table in parameter 2. The 0.01 factor shrinks the unit triangle to about 6.4 by 3.6 pixels of
// the 1280 x 720 target, so little of a frame goes into shading.
constexpr const char* kShader = R"(
cbuffer Frame : register(b0) { float4 tint; };
cbuffer Draw : register(b1) { float4 offset; };
Texture2D<float4> tex : register(t0);
SamplerState s_linear : register(s0);
struct VsOut { float4 pos : SV_Position; float2 uv : TEXCOORD0; };
VsOut vs_main(float3 p : POSITION) {
    VsOut o;
    o.pos = float4(p.xy * 0.01 + offset.xy, p.z, 1);
    o.uv = p.xy;
    return o;
}
float4 ps_main(VsOut i) : SV_Target { return tex.Sample(s_linear, i.uv) * tint; }
)";

// Bits that frame() tests one by one, so kIndexed | kBoth (7) is indexed drawing with both
// bindings changing. kRootConstants must not be joined with kOffset, since parameter 1 then holds
// constants and takes no buffer. kFirstInstance has an effect only without kIndexed.
enum Changes : int { kNothing = 0, kOffset = 1, kTable = 2, kBoth = 3, kIndexed = 4, kRootConstants = 8, kFirstInstance = 16 };
constexpr std::uint32_t kBigVertices = 65536;

// open() has to return true before frame() is called. The device is declared first so that it is
// destroyed last, after the command list.
struct Bench {
    std::unique_ptr<Device> device;
    RootSignature root, constants_root;
    Pipeline pipeline, constants_pipeline;
    // The same offsets as in draw_cb, four floats per draw, kept on the CPU for the root-constant
    // variant.
    std::vector<float> offsets;
    DescriptorHeap srv, rtv, dsv;
    Resource frame_cb, draw_cb, vertices, big_vertices, indices, target, depth;
    std::vector<Resource> textures;
    Fence fence;
    std::uint64_t fence_value = 0;
    std::unique_ptr<CommandList> list;

    // Returns false only when no device can be had; any other exception, such as one from a shader
    // compile, passes to the caller.
    bool open() {
        try {
            device = create_vulkan_device();
        } catch (const DeviceUnavailable&) {
            return false;
        }
        RootSignatureDesc d;
        d.parameters = {{Kind::constant_buffer, 0, 1, Visibility::all},
                        {Kind::constant_buffer, 1, 1, Visibility::all},
                        {Kind::table, 0, 1, Visibility::pixel}};
        d.samplers = {{0, Filter::linear, AddressMode::wrap, Visibility::pixel}};
        d.input_layout = true;
        root = device->create_root_signature(d);
        // Taken from the same description as the root signature, so the compiled registers and the
        // signature agree. The second pipeline needs its own layout because parameter 1 changes
        // kind.
        const auto bindings = binding_layout(d);
        PipelineDesc p;
        p.root = root;
        p.vs = compile_hlsl({kShader, "draw bench", "vs_main", "vs_5_0", bindings, {}});
        p.ps = compile_hlsl({kShader, "draw bench", "ps_main", "ps_5_0", bindings, {}});
        p.layout = {{"POSITION", Format::r32g32b32_float, 0}};
        p.vertex_stride = 12;
        p.depth = Format::d32_float;
        // Every vertex has depth 0.5 and, unless the offset changes, all 2,000 triangles land on
        // the same pixels. Less-or-equal lets each of them pass; with a strict less only the first
        // would be shaded, and the variants would do unequal work.
        p.depth_state = {true, true, CompareFunc::less_equal};
        p.name = "draw bench";
        pipeline = device->create_pipeline(p);
        // The same draws with the draw's offset as four root constants.
        d.parameters[1] = {Kind::constants, 1, 4, Visibility::all};
        constants_root = device->create_root_signature(d);
        // The rest of p is kept, so the two pipelines differ only in root signature and shader
        // bindings.
        p.root = constants_root;
        p.vs = compile_hlsl({kShader, "draw bench", "vs_main", "vs_5_0", binding_layout(d), {}});
        p.ps = compile_hlsl({kShader, "draw bench", "ps_main", "ps_5_0", binding_layout(d), {}});
        constants_pipeline = device->create_pipeline(p);
        srv = device->create_descriptor_heap(DescriptorKind::shader_resource, kTextures);
        rtv = device->create_descriptor_heap(DescriptorKind::render_target, 1);
        dsv = device->create_descriptor_heap(DescriptorKind::depth, 1);
        for (std::uint32_t t = 0; t < kTextures; ++t) {
            textures.push_back(device->create_texture({64, 64, Format::r8g8b8a8_unorm, false, state::common, "tex"}));
            device->write_descriptor(srv, t, textures.back());
        }
        frame_cb = device->create_buffer({4096, HeapType::upload, state::generic_read, "frame"});
        // One slot of 256 bytes per draw, though only 16 are used: uniform buffer offsets must be
        // aligned, and Vulkan never demands more than 256.
        draw_cb = device->create_buffer({256 * kDraws, HeapType::upload, state::generic_read, "draws"});
        vertices = device->create_buffer({36, HeapType::upload, state::generic_read, "vertices"});
        const float tri[9] = {0, 0, 0.5f, 1, 0, 0.5f, 0, 1, 0.5f};
        std::memcpy(device->map(vertices), tri, sizeof tri);
        big_vertices = device->create_buffer({kBigVertices * 12, HeapType::upload, state::generic_read, "big"});
        // 65536 is not a multiple of 3, so the last pass, at v = 65535, has room for one vertex
        // and the min cuts the copy to 12 bytes.
        for (std::uint32_t v = 0; v < kBigVertices; v += 3)
            std::memcpy(static_cast<std::uint8_t*>(device->map(big_vertices)) + v * 12, tri,
                        std::min<std::size_t>(sizeof tri, (kBigVertices - v) * 12));
        indices = device->create_buffer({12, HeapType::upload, state::generic_read, "indices"});
        const std::uint32_t three[3] = {0, 1, 2};
        std::memcpy(device->map(indices), three, sizeof three);
        for (std::uint32_t i = 0; i < kDraws; ++i) {
            // Draw 0 sits at (-1, -1) and draw 1999 at (0.96, 0.95), so every triangle stays
            // inside clip space.
            const float o[4] = {float(i % 50) / 25.0f - 1.0f, float(i / 50) / 20.0f - 1.0f, 0, 0};
            std::memcpy(static_cast<std::uint8_t*>(device->map(draw_cb)) + 256 * i, o, sizeof o);
            offsets.insert(offsets.end(), o, o + 4);
        }
        // Both targets are created in the state they are drawn in, so frame() records no barriers.
        target = device->create_texture({kWidth, kHeight, Format::r8g8b8a8_unorm, true, state::render_target, "target"});
        depth = device->create_texture({kWidth, kHeight, Format::d32_float, true, state::depth_write, "depth"});
        device->write_descriptor(rtv, 0, target);
        device->write_descriptor(dsv, 0, depth);
        fence = device->create_fence(0);
        list = device->create_command_list();
        return true;
    }

    // Records, submits and waits for one whole frame. The wait at the end is what allows the next
    // call to reset the list.
    void frame(int changes) {
        list->reset();
        const float black[4] = {};
        list->clear_render_target(rtv, 0, black);
        list->clear_depth(dsv, 0, 1.0f);
        list->set_render_target_and_depth(rtv, 0, dsv, 0);
        list->set_viewport({0, 0, float(kWidth), float(kHeight)});
        list->set_scissor({0, 0, int(kWidth), int(kHeight)});
        const bool constants = (changes & kRootConstants) != 0;
        list->set_root_signature(constants ? constants_root : root);
        list->set_pipeline(constants ? constants_pipeline : pipeline);
        list->set_descriptor_heap(srv);
        if (changes & kIndexed) {
            list->set_vertex_buffer(big_vertices, 0, kBigVertices * 12, 12);
            list->set_index_buffer(indices, 0, 12);
        } else {
            list->set_vertex_buffer(vertices, 0, 36, 12);
        }
        list->set_constant_buffer(0, frame_cb, 0);
        // Binds draw 0's slot as the start value; without kOffset all draws keep it.
        if (!constants) list->set_constant_buffer(1, draw_cb, 0);
        list->set_table(2, 0);
        for (std::uint32_t i = 0; i < kDraws; ++i) {
            if (constants) list->set_constants(1, offsets.data() + 4 * i, 4, 0);
            if (changes & kOffset) list->set_constant_buffer(1, draw_cb, 256 * i);
            if (changes & kTable) list->set_table(2, i % kTextures);
            // The base vertex is a multiple of 3, at most 5997 here, so each draw begins at a
            // fresh copy of the triangle.
            if (changes & kIndexed)
                list->draw_indexed(3, 1, 0, std::int32_t(i * 3 % (kBigVertices - 3)), 0);
            else
                list->draw(3, 1, 0, changes & kFirstInstance ? i : 0);
        }
        list->close();
        device->execute(*list);
        device->signal(fence, ++fence_value);
        wait_or_throw(*device, fence, fence_value, 60000, "draw bench");
    }
};

// The per_draw counter inverts draws per second: a frame of 10 ms shows as 5 microseconds.
void BM_VulkanDraws(benchmark::State& state) {
    Bench b;
    if (!b.open()) {
        state.SkipWithError("no Vulkan device");
        for (auto _ : state) {
        }
        return;
    }
    // An untimed frame first, which keeps first-use costs out of both the time and the fault
    // count.
    b.frame(int(state.range(0)));
    // Page faults of the whole process (the driver's threads too) per frame:
    // what the driver maps anew for the draws' bindings shows here.
    const auto faults = [] {
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        return std::uint64_t(u.ru_minflt) + std::uint64_t(u.ru_majflt);
    };
    const std::uint64_t faults_before = faults();
    for (auto _ : state) b.frame(int(state.range(0)));
    state.counters["page_faults"] =
        benchmark::Counter(double(faults() - faults_before), benchmark::Counter::kAvgIterations);
    // Seconds per draw, shown with its SI prefix.
    state.counters["per_draw"] = benchmark::Counter(
        double(kDraws), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
// Real time is used because the calling thread mostly waits while other threads or the GPU draw.
BENCHMARK(BM_VulkanDraws)
    ->ArgName("changes")
    ->Arg(kNothing)
    ->Arg(kOffset)
    ->Arg(kTable)
    ->Arg(kBoth)
    ->Arg(kIndexed)
    ->Arg(kIndexed | kBoth)
    ->Arg(kRootConstants)
    ->Arg(kFirstInstance)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

}  // namespace
