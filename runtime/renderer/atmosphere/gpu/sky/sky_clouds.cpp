#include "runtime/renderer/atmosphere/gpu/sky/sky_clouds.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "runtime/gpu/device/shader_compiler.h"
#include "runtime/renderer/atmosphere/gpu/sky_shader.h"
#include "runtime/renderer/atmosphere/gpu/support/checked_step.h"

namespace qel::atmosphere {

namespace {

constexpr std::uint64_t kKeyStart = 0x3D94A1E07C5B2F86ull;

// Appended to the sky text compiled with SKY_CLOUD_HALF (which declares
// this frame's march at t3..t4).
constexpr const char* kPasses = R"(
cbuffer SkyCloudCB : register(b2) {
    float4 pw2v[3];
    float4 pviewp, pmisc, hsize, cmisc;
};
Texture2D<float4> cl_ha : register(t5);
Texture2D<float2> cl_hb : register(t6);
RWTexture2D<float4> cl_out_a : register(u1);
RWTexture2D<float2> cl_out_b : register(u2);

float2 cloud_pixel(int2 q) { return float2(min(q * 2 + int2(cmisc.xy), int2(rtsize.xy) - 1)) + 0.5; }

// Texel (x, y) looks at pixel (2x + ox, 2y + oy); the checkerboard of this
// frame's parity is marched, the rest records its distance only.
[numthreads(8, 8, 1)]
void CSCloudMarch(uint3 id : SV_DispatchThreadID) {
    if (id.x >= uint(hsize.x) || id.y >= uint(hsize.y)) return;
    float2 p = cloud_pixel(int2(id.xy));
    bool marched = ((id.x + id.y) & 1u) == uint(cmisc.w);
    float4 a = float4(0, 0, 0, 1);
    float2 b = float2(0, 1);
    if (in_window(p)) {
        float depth = scene_depth(int2(p));
#ifdef SKY_PANORAMA
        depth = 0.0;
#endif
        float3 d = world_dir(p);
        if (depth <= 0.0) {
            if (hcl.x > 0.5 && flags.y >= 0.25 && d.y > 0.03) {
                b.x = high_mid_distance(d);
                if (marched) a = high_march(d, int(cmisc.z), ign(p));
            }
        } else if (slab_present()) {
            float3 dw = to_world(view_ray(p) * (screen.z / depth));
            float dist = length(dw);
            b.x = dist;
            if (marched) {
                a = slab_march(dw / max(dist, 1e-6), dist, int(cmisc.z), ign(p));
                b.y = slab_shade(camera_pos() + dw);
            }
        }
        if (!marched) a = float4(0, 0, 0, -1);
    }
    cl_out_a[id.xy] = a;
    cl_out_b[id.xy] = b;
}

float4 history_colour(int2 q) { return cl_ha.Load(int3(q, 0)); }
float history_shade(int2 q) { return cl_hb.Load(int3(q, 0)).y; }

// A marched texel keeps its value, an unmarched one takes its marched
// neighbours' mean; both blend with the reprojected history, clamped to the
// neighbourhood's range.
[numthreads(8, 8, 1)]
void CSCloudResolve(uint3 id : SV_DispatchThreadID) {
    int2 size = int2(hsize.xy);
    int2 q = int2(id.xy);
    if (q.x >= size.x || q.y >= size.y) return;
    float4 a = cl_a.Load(int3(q, 0));
    float2 b = cl_b.Load(int3(q, 0));
    if (b.x <= 0.0) {
        cl_out_a[q] = float4(0, 0, 0, 1);
        cl_out_b[q] = float2(0, 1);
        return;
    }
    float4 lo = 1e9, hi = -1e9, mean = 0.0;
    float slo = 1e9, shi = -1e9, smean = 0.0;
    int n = 0;
    [unroll] for (int k = 0; k < 9; ++k) {
        int2 t = clamp(q + int2(k % 3 - 1, k / 3 - 1), int2(0, 0), size - 1);
        float4 na = cl_a.Load(int3(t, 0));
        float2 nb = cl_b.Load(int3(t, 0));
        if (na.w < 0.0 || nb.x <= 0.0) continue;
        lo = min(lo, na);
        hi = max(hi, na);
        mean += na;
        slo = min(slo, nb.y);
        shi = max(shi, nb.y);
        smean += nb.y;
        ++n;
    }
    bool marched = a.w >= 0.0;
    float4 colour = marched ? a : (n > 0 ? mean / float(n) : float4(0, 0, 0, 1));
    float shade = marched ? b.y : (n > 0 ? smean / float(n) : 1.0);
    if (pmisc.z < 1.0 && n > 0) {
        float3 wp = camera_pos() + world_dir(cloud_pixel(q)) * b.x;
        float3 v = float3(dot(pw2v[0].xyz, wp) + pw2v[0].w, dot(pw2v[1].xyz, wp) + pw2v[1].w,
                          dot(pw2v[2].xyz, wp) + pw2v[2].w);
        if (v.z > screen.z) {
            float2 g = float2(v.x / v.z * pviewp.x + pviewp.z, v.y / v.z * pviewp.y + pviewp.w);
            float2 tp = float2(g.x * rtsize.x / screen.x + pmisc.x, (384.0 - g.y) * rtsize.y / 384.0 + pmisc.y);
            float2 h = (tp - 1.0) * 0.5;
            if (h.x >= -0.5 && h.y >= -0.5 && h.x <= float(size.x) - 0.5 && h.y <= float(size.y) - 0.5) {
                float2 base = floor(h), f = h - base;
                int2 i0 = clamp(int2(base), int2(0, 0), size - 1), i1 = clamp(int2(base) + 1, int2(0, 0), size - 1);
                float4 hc = lerp(lerp(history_colour(i0), history_colour(int2(i1.x, i0.y)), f.x),
                                 lerp(history_colour(int2(i0.x, i1.y)), history_colour(i1), f.x), f.y);
                float hs = lerp(lerp(history_shade(i0), history_shade(int2(i1.x, i0.y)), f.x),
                                lerp(history_shade(int2(i0.x, i1.y)), history_shade(i1), f.x), f.y);
                hc = clamp(hc, lo - 0.004, hi + 0.004);
                hs = clamp(hs, slo - 0.01, shi + 0.01);
                colour = marched ? lerp(hc, colour, pmisc.z) : hc;
                shade = marched ? lerp(hs, shade, pmisc.z) : hs;
            }
        }
    }
    cl_out_a[q] = colour;
    cl_out_b[q] = float2(b.x, shade);
}
)";

constexpr gpu::ResourceStates kReadable = gpu::state::pixel_shader_resource | gpu::state::non_pixel_shader_resource;

}  // namespace

gpu::RootSignatureDesc sky_cloud_march_root_signature() {
    using Kind = gpu::RootParameter::Kind;
    gpu::RootSignatureDesc d;
    d.parameters = {{Kind::constant_buffer, 0, 1, gpu::Visibility::all},
                    {Kind::constant_buffer, 2, 1, gpu::Visibility::all},
                    {Kind::table, 1, 1, gpu::Visibility::all},
                    {Kind::shader_resource, 2, 1, gpu::Visibility::all}};
    gpu::RootParameter out{Kind::table, 1, 2, gpu::Visibility::all};
    out.unordered = true;
    d.parameters.push_back(out);
    return d;
}

gpu::RootSignatureDesc sky_cloud_resolve_root_signature() {
    using Kind = gpu::RootParameter::Kind;
    gpu::RootSignatureDesc d;
    d.parameters = {{Kind::constant_buffer, 0, 1, gpu::Visibility::all},
                    {Kind::constant_buffer, 2, 1, gpu::Visibility::all},
                    {Kind::table, 3, 4, gpu::Visibility::all}};
    gpu::RootParameter out{Kind::table, 1, 2, gpu::Visibility::all};
    out.unordered = true;
    d.parameters.push_back(out);
    return d;
}

const std::string& sky_cloud_pass_text() {
    static const std::string text = sky_shader_text() + kPasses;
    return text;
}

SkyClouds::SkyClouds(gpu::Device& device, const gpu::ShaderCache& cache, gpu::DescriptorHeap heap,
                     std::uint32_t base, std::uint32_t width, std::uint32_t height, bool multisampled, bool panorama)
    : device_(device),
      rt_(device.ray_tracing()),
      heap_(heap),
      base_(base),
      half_w_(std::max((width + 1) / 2, 1u)),
      half_h_(std::max((height + 1) / 2, 1u)) {
    if (rt_ == nullptr)
        throw std::runtime_error("sky: sky cloud march pipeline failed (the device " + device.info().adapter +
                                 " has no compute)");
    try {
        const std::string& text = sky_cloud_pass_text();
        const unsigned variant = (multisampled ? 1u : 0u) | (panorama ? 8u : 0u) | 4u;
        const auto one = [&](const char* entry, const gpu::RootSignatureDesc& root) {
            std::uint64_t key = gpu::fnv1a64(kKeyStart, text.data(), text.size());
            key = gpu::fnv1a64(gpu::fnv1a64(key, entry, std::char_traits<char>::length(entry)), &variant,
                               sizeof variant);
            char hex[17];
            std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(key));
            gpu::CompileRequest r;
            r.source = text;
            r.source_name = "scene_sky_clouds";
            r.entry = entry;
            r.profile = "cs_5_0";
            r.bindings = gpu::binding_layout(root);
            r.macros = sky_macros(multisampled, panorama, true);
            r.storage_buffers = true;
            return gpu::compile_cached(cache, std::string("sky_") + entry + "_" + std::to_string(variant) + "_" +
                                                  hex + ".cso",
                                       key, r);
        };
        gpu::CompileResult march =
            checked_step("sky", "sky cloud march shader",
                [&] { return one("CSCloudMarch", sky_cloud_march_root_signature()); });
        gpu::CompileResult resolve = checked_step("sky",
            "sky cloud resolve shader", [&] { return one("CSCloudResolve", sky_cloud_resolve_root_signature()); });
        march_root_ = checked_step("sky", "sky cloud march root signature",
                              [&] { return device.create_root_signature(sky_cloud_march_root_signature()); });
        resolve_root_ = checked_step("sky", "sky cloud resolve root signature",
                                [&] { return device.create_root_signature(sky_cloud_resolve_root_signature()); });
        march_ = checked_step("sky", "sky cloud march pipeline",
                         [&] { return rt_->create_compute_pipeline({march_root_, march.code, "CSCloudMarch"}); });
        resolve_ = checked_step("sky", "sky cloud resolve pipeline",
                           [&] { return rt_->create_compute_pipeline({resolve_root_, resolve.code, "CSCloudResolve"}); });
        const auto texture = [&](const char* name, gpu::Format format) {
            gpu::TextureDesc t{half_w_, half_h_, format, false, gpu::state::common, name};
            t.unordered_access = true;
            return checked_step("sky", name, [&] { return device.create_texture(t); });
        };
        march_a_ = texture("sky cloud march", gpu::Format::r16g16b16a16_float);
        march_b_ = texture("sky cloud distance", gpu::Format::r16g16_float);
        for (std::size_t k = 0; k < 2; ++k) {
            hist_a_[k] = texture("sky cloud history", gpu::Format::r16g16b16a16_float);
            hist_b_[k] = texture("sky cloud history shade", gpu::Format::r16g16_float);
        }
        // The views: this frame's march written and read, and for each
        // history the resolve's inputs and outputs and what the aerial
        // shaders read.
        const auto srv = [&](std::uint32_t slot, gpu::Resource t) { device.write_descriptor(heap_, base_ + slot, t); };
        const auto uav = [&](std::uint32_t slot, gpu::Resource t) { rt_->write_uav(heap_, base_ + slot, t); };
        uav(0, march_a_), uav(1, march_b_);
        srv(2, march_a_), srv(3, march_b_), srv(4, hist_a_[0]), srv(5, hist_b_[0]);
        uav(6, hist_a_[1]), uav(7, hist_b_[1]);
        srv(8, march_a_), srv(9, march_b_), srv(10, hist_a_[1]), srv(11, hist_b_[1]);
        uav(12, hist_a_[0]), uav(13, hist_b_[0]);
        srv(14, hist_a_[0]), srv(15, hist_b_[0]), srv(16, hist_a_[1]), srv(17, hist_b_[1]);
    } catch (...) {
        release();
        throw;
    }
}

SkyClouds::~SkyClouds() { release(); }

void SkyClouds::release() {
    if (resolve_) rt_->destroy(resolve_), resolve_ = {};
    if (march_) rt_->destroy(march_), march_ = {};
    for (gpu::Resource* t : {&march_a_, &march_b_, &hist_a_[0], &hist_a_[1], &hist_b_[0], &hist_b_[1]})
        if (*t) device_.destroy(*t), *t = {};
    if (resolve_root_) device_.destroy(resolve_root_), resolve_root_ = {};
    if (march_root_) device_.destroy(march_root_), march_root_ = {};
}

void SkyClouds::to(gpu::CommandList& list, int texture, gpu::ResourceStates after) {
    const gpu::Resource all[6] = {march_a_, march_b_, hist_a_[0], hist_a_[1], hist_b_[0], hist_b_[1]};
    gpu::ResourceStates& s = states_[std::size_t(texture)];
    if (s != after) list.barrier(all[texture], s, after);
    s = after;
}

void SkyClouds::record(gpu::CommandList& list, gpu::Resource constants, std::uint64_t cloud_offset,
                       gpu::Resource table, std::uint32_t depth_slot, bool march) {
    // Indices into states_: march colour 0, distance 1, history colour 2 + k, history shade 4 + k.
    const int h = history_;
    if (march) {
        const std::unique_ptr<gpu::RayTracingList> c = rt_->commands(list);
        if (c == nullptr) throw std::logic_error("sky: the command list records no compute work");
        to(list, 0, gpu::state::unordered_access);
        to(list, 1, gpu::state::unordered_access);
        list.set_descriptor_heap(heap_);
        const std::uint32_t groups_x = (half_w_ + 7) / 8, groups_y = (half_h_ + 7) / 8;
        c->set_compute_root_signature(march_root_);
        c->set_compute_pipeline(march_);
        c->set_compute_constant_buffer(sky_cloud_root::constants, constants, 0);
        c->set_compute_constant_buffer(sky_cloud_root::cloud, constants, cloud_offset);
        c->set_compute_table(sky_cloud_root::depth, depth_slot);
        c->set_compute_shader_resource(sky_cloud_root::table, table, 0);
        c->set_compute_table(sky_cloud_root::out, base_);
        c->dispatch(groups_x, groups_y, 1);
        to(list, 0, kReadable);
        to(list, 1, kReadable);
        to(list, 2 + h, kReadable);
        to(list, 4 + h, kReadable);
        to(list, 2 + (1 - h), gpu::state::unordered_access);
        to(list, 4 + (1 - h), gpu::state::unordered_access);
        c->set_compute_root_signature(resolve_root_);
        c->set_compute_pipeline(resolve_);
        c->set_compute_constant_buffer(sky_cloud_root::constants, constants, 0);
        c->set_compute_constant_buffer(sky_cloud_root::cloud, constants, cloud_offset);
        c->set_compute_table(sky_cloud_root::inputs, base_ + (h == 0 ? 2u : 8u));
        c->set_compute_table(sky_cloud_root::resolved, base_ + (h == 0 ? 6u : 12u));
        c->dispatch(groups_x, groups_y, 1);
        history_ = 1 - h;
        ++marched_;
    }
    to(list, 2 + history_, kReadable);
    to(list, 4 + history_, kReadable);
}

}  // namespace qel::atmosphere
