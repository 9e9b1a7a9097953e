#include "runtime/renderer/atmosphere/gpu/sky/sky_measure.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "runtime/gpu/device/shader_compiler.h"
#include "runtime/renderer/atmosphere/gpu/sky_shader.h"
#include "runtime/renderer/atmosphere/gpu/support/checked_step.h"

namespace qel::atmosphere {

namespace {

constexpr std::uint64_t kKeyStart = 0x2C7A91D04E6B35F1ull;

// Appended to the sky shader text: the helpers (view rays, depth, the
// window) are the sky's own.
constexpr const char* kMeasure = R"(
RWStructuredBuffer<float4> sky_table : register(u0);
cbuffer SkyMeasureCB : register(b1) {
    uint sky_reset;
};

groupshared uint g_bins[16][4];
groupshared uint g_lit[4];
groupshared uint g_stat[5];  // geometry, far, far above, far below, sky above
groupshared int g_below;

[numthreads(256, 1, 1)]
void CSSkyMeasure(uint t : SV_GroupIndex) {
    if (t < 64) g_bins[t / 4][t % 4] = 0;
    if (t < 4) g_lit[t] = 0;
    if (t < 5) g_stat[t] = 0;
    if (t == 0) g_below = 0;
    GroupMemoryBarrierWithGroupSync();
    for (uint k = t; k < 96u * 54u; k += 256u) {
        float2 g = float2(float(k % 96u), float(k / 96u));
        float2 p = window.xy + (g + 0.5) / float2(96.0, 54.0) * (window.zw - window.xy);
        int2 ip = int2(p);
        float depth = scene_depth(ip);
        float3 v = view_ray(p);
        float mu = normalize(to_world(v)).y;
        if (depth <= 0.0) {
            if (mu > 0.02) InterlockedAdd(g_stat[4], 1u);
            continue;
        }
        InterlockedAdd(g_stat[0], 1u);
        float3 dw = to_world(v * (screen.z / depth));
        if (length(dw) < backdrop.x) continue;
        InterlockedAdd(g_stat[1], 1u);
        if (mu > 0.02) InterlockedAdd(g_stat[2], 1u);
        if (mu < -0.1) {
            InterlockedAdd(g_stat[3], 1u);
            InterlockedAdd(g_below, int(clamp((camera_pos().y + dw.y) * 4.0, -2e6, 2e6)));
        }
        float3 c = saturate(colour_tex.Load(int3(ip, 0)).rgb);
        float x = sign(mu) * sqrt(abs(mu));
        uint b = uint(clamp(round((x + 1.0) * 7.5), 0.0, 15.0));
        uint3 ci = uint3(c * 1023.0 + 0.5);
        InterlockedAdd(g_bins[b][0], ci.r);
        InterlockedAdd(g_bins[b][1], ci.g);
        InterlockedAdd(g_bins[b][2], ci.b);
        InterlockedAdd(g_bins[b][3], 1u);
        float l2 = luminance(c) * luminance(c);
        InterlockedAdd(g_lit[0], uint(c.r * l2 * 4095.0));
        InterlockedAdd(g_lit[1], uint(c.g * l2 * 4095.0));
        InterlockedAdd(g_lit[2], uint(c.b * l2 * 4095.0));
        InterlockedAdd(g_lit[3], uint(l2 * 4095.0));
    }
    GroupMemoryBarrierWithGroupSync();
    if (t != 0) return;

    bool reset = sky_reset != 0u;
    float4 old[19];
    for (int e = 0; e < 19; ++e) old[e] = reset ? float4(0, 0, 0, 0) : sky_table[e];
    sky_table[18] = float4(float(g_stat[4]) / 5184.0, 0, 0, 0);
    float geometry = max(float(g_stat[0]), 1.0);
    float2 stats = float2(saturate((float(g_stat[1]) + 2.0 * float(g_stat[2])) / geometry), float(g_stat[1]) / geometry);
    float3 bins[16];
    bool filled[16];
    int lo = -1, hi = -1;
    for (int i = 0; i < 16; ++i) {
        filled[i] = g_bins[i][3] >= 4u;
        bins[i] = filled[i] ? float3(g_bins[i][0], g_bins[i][1], g_bins[i][2]) / (float(g_bins[i][3]) * 1023.0)
                            : float3(0, 0, 0);
        if (filled[i]) {
            if (lo < 0) lo = i;
            hi = i;
        }
    }
    if (lo < 0) {
        sky_table[16] = reset ? float4(0, 0, 0, 0) : float4(old[16].xy * 0.9, old[16].zw);
        return;
    }
    // Gaps between filled bins are linear; above the highest the zenith
    // deepens and turns bluer, below the lowest it darkens.
    int prev = lo;
    for (int j = lo + 1; j <= hi; ++j) {
        if (!filled[j]) continue;
        for (int m = prev + 1; m < j; ++m) bins[m] = lerp(bins[prev], bins[j], float(m - prev) / float(j - prev));
        prev = j;
    }
    for (int u = hi + 1; u < 16; ++u) bins[u] = bins[u - 1] * float3(0.94, 0.965, 1.0);
    for (int d = lo - 1; d >= 0; --d) bins[d] = bins[d + 1] * 0.97;
    float3 smooth[16];
    for (int s = 0; s < 16; ++s) smooth[s] = (bins[max(s - 1, 0)] + 2.0 * bins[s] + bins[min(s + 1, 15)]) * 0.25;
    float a = (reset || old[16].z < 0.5) ? 1.0 : 0.12;
    for (int n = 0; n < 16; ++n) sky_table[n] = float4(lerp(old[n].rgb, smooth[n], a), 1.0);
    float4 e16 = float4(lerp(old[16].xy, stats, a), 1.0, old[16].w);
    float3 band = g_lit[3] > 0u ? float3(g_lit[0], g_lit[1], g_lit[2]) / float(g_lit[3]) : smooth[8];
    bool known_now = g_stat[3] >= 32u, known_before = old[16].w > 0.5;
    float void_y = known_now ? float(g_below) / (4.0 * float(g_stat[3])) : old[17].w;
    float w17 = (known_before || !known_now) ? lerp(old[17].w, void_y, a) : void_y;
    sky_table[17] = float4(lerp(old[17].rgb, band, a), w17);
    if (known_now || known_before) e16.w = 1.0;
    sky_table[16] = e16;
}
)";

}  // namespace

gpu::RootSignatureDesc sky_measure_root_signature() {
    using Kind = gpu::RootParameter::Kind;
    gpu::RootSignatureDesc d;
    d.parameters = {{Kind::constant_buffer, 0, 1, gpu::Visibility::all},
                    {Kind::table, 0, 1, gpu::Visibility::all},
                    {Kind::table, 1, 1, gpu::Visibility::all},
                    {Kind::shader_resource, 2, 1, gpu::Visibility::all}};
    gpu::RootParameter table{Kind::table, 0, 1, gpu::Visibility::all};
    table.views = gpu::RootParameter::Views::buffers;
    table.unordered = true;
    d.parameters.push_back(table);
    d.parameters.push_back({Kind::constants, 1, 1, gpu::Visibility::all});
    return d;
}

const std::string& sky_measure_text() {
    static const std::string text = sky_shader_text() + kMeasure;
    return text;
}

SkyMeasure::SkyMeasure(gpu::Device& device, const gpu::ShaderCache& cache, gpu::DescriptorHeap heap,
                       std::uint32_t base, bool multisampled)
    : device_(device), rt_(device.ray_tracing()), heap_(heap), base_(base) {
    if (rt_ == nullptr)
        throw std::runtime_error("sky: sky measure pipeline failed (the device " + device.info().adapter +
                                 " has no compute)");
    try {
        const std::string& text = sky_measure_text();
        const unsigned variant = multisampled ? 1u : 0u;
        std::uint64_t key = gpu::fnv1a64(kKeyStart, text.data(), text.size());
        key = gpu::fnv1a64(key, &variant, sizeof variant);
        char hex[17];
        std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(key));
        gpu::CompileRequest r;
        r.source = text;
        r.source_name = "scene_sky_measure";
        r.entry = "CSSkyMeasure";
        r.profile = "cs_5_0";
        r.bindings = gpu::binding_layout(sky_measure_root_signature());
        r.macros = sky_macros(multisampled, false);
        r.storage_buffers = true;
        gpu::CompileResult code = checked_step("sky", "sky measure shader", [&] {
            return gpu::compile_cached(cache, std::string("sky_CSSkyMeasure_") + std::to_string(variant) + "_" + hex +
                                                  ".cso",
                                       key, r);
        });
        root_ = checked_step("sky", "sky measure root signature",
                        [&] { return device.create_root_signature(sky_measure_root_signature()); });
        pipeline_ = checked_step("sky", "sky measure pipeline",
                            [&] { return rt_->create_compute_pipeline({root_, code.code, "CSSkyMeasure"}); });
        gpu::BufferDesc t{kTableBytes, gpu::HeapType::gpu, gpu::state::common, "sky table"};
        t.unordered_access = true;
        table_ = checked_step("sky", "sky table", [&] { return device.create_buffer(t); });
        readback_ = checked_step("sky", "sky readback", [&] {
            return device.create_buffer({kSlots * kSlotBytes, gpu::HeapType::readback, gpu::state::copy_dest,
                                         "sky readback"});
        });
        queries_ = checked_step("sky", "sky timestamps", [&] { return device.create_timestamp_heap(2 * kSlots); });
        rt_->write_structured_view(heap_, base_, table_, 19, 16, true);
    } catch (...) {
        release();
        throw;
    }
}

SkyMeasure::~SkyMeasure() { release(); }

void SkyMeasure::release() {
    if (pipeline_) rt_->destroy(pipeline_), pipeline_ = {};
    if (queries_) device_.destroy(queries_), queries_ = {};
    if (readback_) device_.destroy(readback_), readback_ = {};
    if (table_) device_.destroy(table_), table_ = {};
    if (root_) device_.destroy(root_), root_ = {};
}

void SkyMeasure::record(gpu::CommandList& list, std::uint32_t slot, gpu::Resource constants,
                        gpu::Resource host_table, std::uint32_t colour_slot, std::uint32_t depth_slot) {
    if (slot >= kSlots) return;
    const std::unique_ptr<gpu::RayTracingList> c = rt_->commands(list);
    if (c == nullptr) throw std::logic_error("sky: the command list records no compute work");
    list.write_timestamp(queries_, 2 * slot);
    if (table_state_ != gpu::state::unordered_access) {
        list.barrier(table_, table_state_, gpu::state::unordered_access);
        table_state_ = gpu::state::unordered_access;
    } else {
        c->uav_barrier();
    }
    list.set_descriptor_heap(heap_);
    c->set_compute_root_signature(root_);
    c->set_compute_pipeline(pipeline_);
    c->set_compute_constant_buffer(sky_measure_root::constants, constants, 0);
    c->set_compute_table(sky_measure_root::colour, colour_slot);
    c->set_compute_table(sky_measure_root::depth, depth_slot);
    c->set_compute_shader_resource(sky_measure_root::host_table, host_table, 0);
    c->set_compute_table(sky_measure_root::table, base_);
    const std::uint32_t reset = reset_ ? 1u : 0u;
    c->set_compute_constants(sky_measure_root::reset, &reset, 1, 0);
    c->dispatch(1, 1, 1);
    c->uav_barrier();
    reset_ = false;
    list.write_timestamp(queries_, 2 * slot + 1);
    recorded_[slot] = true;
    ++measured_;
}

void SkyMeasure::end_frame(gpu::CommandList& list, std::uint32_t slot) {
    if (slot >= kSlots || !recorded_[slot]) return;
    recorded_[slot] = false;
    list.barrier(table_, table_state_, gpu::state::copy_source);
    list.copy_buffer(readback_, slot * kSlotBytes, table_, 0, kTableBytes);
    list.barrier(table_, gpu::state::copy_source, gpu::state::unordered_access);
    table_state_ = gpu::state::unordered_access;
    list.resolve_timestamps(queries_, 2 * slot, 2, readback_, slot * kSlotBytes + kTableBytes);
    pending_[slot] = true;
    slot_serial_[slot] = serial_;
}

bool SkyMeasure::read_back(std::uint32_t slot, std::array<F4, 19>& table, double& ms) {
    ms = 0;
    if (slot >= kSlots || !pending_[slot]) return false;
    pending_[slot] = false;
    if (slot_serial_[slot] != serial_) return false;
    const auto* bytes = static_cast<const std::uint8_t*>(device_.map(readback_)) + slot * kSlotBytes;
    std::memcpy(table.data(), bytes, kTableBytes);
    std::uint64_t t[2];
    std::memcpy(t, bytes + kTableBytes, sizeof t);
    const std::uint64_t hz = device_.info().timestamp_frequency;
    if (hz != 0 && t[1] > t[0]) ms = double(t[1] - t[0]) * 1000.0 / double(hz);
    return true;
}

void SkyMeasure::scene_changed() {
    reset_ = true;
    ++serial_;
}

}  // namespace qel::atmosphere
