#include "runtime/renderer/atmosphere/gpu/sky/sky_void.h"

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "runtime/gpu/device/shader_compiler.h"
#include "runtime/renderer/atmosphere/gpu/sky/sky_measure.h"
#include "runtime/renderer/atmosphere/gpu/sky_pass.h"
#include "runtime/renderer/atmosphere/gpu/sky_shader.h"
#include "runtime/renderer/atmosphere/gpu/support/checked_step.h"

namespace qel::atmosphere {

namespace {

constexpr std::uint64_t kKeyStart = 0x6E0B57C2A91F3D48ull;

// Appended to the sky shader text (its window, depth and constants).
constexpr const char* kVoid = R"(
RWStructuredBuffer<float4> sky_tiles_out : register(u0);
cbuffer SkyVoidCB : register(b1) {
    uint void_pass;  // 0 the row pass, 1 the column pass
};

uint tiles_across() { return (uint(rtsize.x) + 63u) / 64u; }
uint tiles_down() { return (uint(rtsize.y) + 63u) / 64u; }

groupshared uint g_any;

// One group per tile; each thread tests a 4 x 4 lattice of pixels at
// stride 16, so the group covers every pixel of the tile.
[numthreads(16, 16, 1)]
void CSSkyVoidScan(uint3 g : SV_GroupID, uint3 t : SV_GroupThreadID, uint i : SV_GroupIndex) {
    if (i == 0u) g_any = 0u;
    GroupMemoryBarrierWithGroupSync();
    uint found = 0u;
    [unroll] for (uint k = 0u; k < 16u; ++k) {
        int2 q = int2(g.xy * 64u + t.xy + uint2(k % 4u, k / 4u) * 16u);
        if (in_window(float2(q) + 0.5) && scene_depth(q) <= 0.0) found = 1u;
    }
    if (found != 0u) InterlockedOr(g_any, 1u);
    GroupMemoryBarrierWithGroupSync();
    if (i == 0u) sky_tiles_out[g.y * tiles_across() + g.x] = float4(g_any != 0u ? 1.0 : 0.0, 1e6, 1e9, 0.0);
}

// One thread per tile. The row pass: the distance in tiles to the nearest
// marked tile of the row within reach. The column pass: from the row
// distances of the column's tiles within reach, a lower bound in pixels of
// the distance to an empty pixel.
[numthreads(8, 8, 1)]
void CSSkyVoidDist(uint3 id : SV_DispatchThreadID) {
    uint across = tiles_across(), down = tiles_down();
    if (id.x >= across || id.y >= down) return;
    int reach = int(ceil(1.8 * edge.z / 64.0)) + 2;
    uint self = id.y * across + id.x;
    if (void_pass == 0u) {
        float best = 1e6;
        for (int dx = -reach; dx <= reach; ++dx) {
            int x = int(id.x) + dx;
            if (x < 0 || x >= int(across)) continue;
            if (sky_tiles_out[id.y * across + uint(x)].x > 0.5) best = min(best, float(abs(dx)));
        }
        sky_tiles_out[self].y = best;
    } else {
        float best = 1e30;
        bool any = false;
        for (int dy = -reach; dy <= reach; ++dy) {
            int y = int(id.y) + dy;
            if (y < 0 || y >= int(down)) continue;
            float row = sky_tiles_out[uint(y) * across + id.x].y;
            if (row >= 1e5) continue;
            float ax = max(row - 1.0, 0.0), ay = max(float(abs(dy)) - 1.0, 0.0);
            best = min(best, ax * ax + ay * ay);
            any = true;
        }
        sky_tiles_out[self].z = any ? 64.0 * sqrt(best) : 1e9;
    }
}
)";

}  // namespace

const std::string& sky_void_text() {
    static const std::string text = sky_shader_text() + kVoid;
    return text;
}

SkyVoid::SkyVoid(gpu::Device& device, const gpu::ShaderCache& cache, gpu::DescriptorHeap heap, std::uint32_t base,
                 std::uint32_t width, std::uint32_t height, bool multisampled)
    : device_(device),
      rt_(device.ray_tracing()),
      heap_(heap),
      base_(base),
      across_(sky_tiles_across(width)),
      down_(sky_tiles_down(height)) {
    if (rt_ == nullptr)
        throw std::runtime_error("sky: sky void scan pipeline failed (the device " + device.info().adapter +
                                 " has no compute)");
    try {
        const std::string& text = sky_void_text();
        const unsigned variant = multisampled ? 1u : 0u;
        const auto one = [&](const char* entry) {
            std::uint64_t key = gpu::fnv1a64(kKeyStart, text.data(), text.size());
            key = gpu::fnv1a64(gpu::fnv1a64(key, entry, std::char_traits<char>::length(entry)), &variant,
                               sizeof variant);
            char hex[17];
            std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(key));
            gpu::CompileRequest r;
            r.source = text;
            r.source_name = "scene_sky_void";
            r.entry = entry;
            r.profile = "cs_5_0";
            r.bindings = gpu::binding_layout(sky_measure_root_signature());
            r.macros = sky_macros(multisampled, false);
            r.storage_buffers = true;
            return gpu::compile_cached(cache, std::string("sky_") + entry + "_" + std::to_string(variant) + "_" +
                                                  hex + ".cso",
                                       key, r);
        };
        gpu::CompileResult scan = checked_step("sky", "sky void scan shader", [&] { return one("CSSkyVoidScan"); });
        gpu::CompileResult dist = checked_step("sky", "sky void dist shader", [&] { return one("CSSkyVoidDist"); });
        root_ = checked_step("sky", "sky void root signature",
                        [&] { return device.create_root_signature(sky_measure_root_signature()); });
        scan_ = checked_step("sky", "sky void scan pipeline",
                        [&] { return rt_->create_compute_pipeline({root_, scan.code, "CSSkyVoidScan"}); });
        dist_ = checked_step("sky", "sky void dist pipeline",
                        [&] { return rt_->create_compute_pipeline({root_, dist.code, "CSSkyVoidDist"}); });
        gpu::BufferDesc t{std::uint64_t(across_) * down_ * sizeof(F4), gpu::HeapType::gpu, gpu::state::common,
                          "sky void tiles"};
        t.unordered_access = true;
        tiles_ = checked_step("sky", "sky void tiles", [&] { return device.create_buffer(t); });
        rt_->write_structured_view(heap_, base_, tiles_, across_ * down_, sizeof(F4), true);
    } catch (...) {
        release();
        throw;
    }
}

SkyVoid::~SkyVoid() { release(); }

void SkyVoid::release() {
    if (dist_) rt_->destroy(dist_), dist_ = {};
    if (scan_) rt_->destroy(scan_), scan_ = {};
    if (tiles_) device_.destroy(tiles_), tiles_ = {};
    if (root_) device_.destroy(root_), root_ = {};
}

void SkyVoid::record(gpu::CommandList& list, gpu::Resource constants, gpu::Resource host_table,
                     std::uint32_t colour_slot, std::uint32_t depth_slot) {
    const std::unique_ptr<gpu::RayTracingList> c = rt_->commands(list);
    if (c == nullptr) throw std::logic_error("sky: the command list records no compute work");
    if (state_ != gpu::state::unordered_access) list.barrier(tiles_, state_, gpu::state::unordered_access);
    state_ = gpu::state::unordered_access;
    list.set_descriptor_heap(heap_);
    c->set_compute_root_signature(root_);
    const auto bind = [&](gpu::ComputePipeline pipeline, std::uint32_t pass) {
        c->set_compute_pipeline(pipeline);
        c->set_compute_constant_buffer(sky_measure_root::constants, constants, 0);
        c->set_compute_table(sky_measure_root::colour, colour_slot);
        c->set_compute_table(sky_measure_root::depth, depth_slot);
        c->set_compute_shader_resource(sky_measure_root::host_table, host_table, 0);
        c->set_compute_table(sky_measure_root::table, base_);
        c->set_compute_constants(sky_measure_root::reset, &pass, 1, 0);
    };
    bind(scan_, 0);
    c->dispatch(across_, down_, 1);
    c->uav_barrier();
    bind(dist_, 0);
    c->dispatch((across_ + 7) / 8, (down_ + 7) / 8, 1);
    c->uav_barrier();
    bind(dist_, 1);
    c->dispatch((across_ + 7) / 8, (down_ + 7) / 8, 1);
    const gpu::ResourceStates readable = gpu::state::pixel_shader_resource | gpu::state::non_pixel_shader_resource;
    list.barrier(tiles_, state_, readable);
    state_ = readable;
    ++recorded_;
}

}  // namespace qel::atmosphere
