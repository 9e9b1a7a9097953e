/*
 * Holds the shader text of the froxel fog and turns it into compute kernels plus one full-screen
 * apply. fog_compute_text joins the common text, the helpers, a colour read where needed and one
 * pass body; compile_fog_compute hashes the result, then compiles or loads it. On the GPU, the
 * noise and map E feed the injection, whose volume is integrated front to back and then laid over
 * the scene. kKernels ties the FogKernel order to entry names and bodies, and the registers in the
 * bodies have to agree with the root signatures built below.
 */
#include "runtime/renderer/atmosphere/gpu/fog_compute_shader.h"

#include <cstdio>
#include <stdexcept>

#include "runtime/gpu/device/shader_compiler.h"
#include "runtime/renderer/atmosphere/gpu/fog_shader.h"

namespace qel::atmosphere {
namespace {

// Declares t1 and colour_at for a single-sampled scene. Bodies call colour_at without knowing
// which of the two declarations precedes them, so both must keep the same signature.
constexpr const char* kColour = R"(
Texture2D<float4> scene_colour : register(t1);
float4 colour_at(int2 p) { return scene_colour.Load(int3(p, 0)); }
)";
// Reads sample 0 alone, not an average over the pixel's samples.
constexpr const char* kColourMs = R"(
Texture2DMS<float4> scene_colour : register(t1);
float4 colour_at(int2 p) { return scene_colour.Load(p, 0); }
)";

// Helpers every pass shares: luminance, the map cell of a world point, the
// froxel grid and its slices, a hash for the noise.
constexpr const char* kHelpers = R"(
float luma(float3 c) { return dot(c, float3(0.2126, 0.7152, 0.0722)); }
uint map_size() { return (uint)lf_map.y; }
// Map cell of a world point; false outside the map.
bool map_cell(float3 w, out int2 c) {
    c = int2(floor(w.xz / max(lf_map.x, 1e-3))) - int2(lf_org.xy);
    return all(c >= 0) && all(c < int(map_size()));
}
float3 cell_centre(int2 c) { return float3((float2(c) + lf_org.xy + 0.5) * lf_map.x, lf_map.w).xzy; }
uint3 froxels() { return uint3((uint)grid.x, (uint)grid.y, (uint)vol.y); }
float slice_near() { return max(vol.z, 0.5); }
float slice_step() { return (vol.w - slice_near()) / max(vol.y, 1.0); }
float2 froxel_pixel(float2 f) { return window.xy + f / max(grid.xy, 1.0) * (window.zw - window.xy); }
float hash3(uint3 p) {
    uint h = p.x * 73856093u ^ p.y * 19349663u ^ p.z * 83492791u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return float(h & 0xffffu) / 65535.0;
}
// The 64^3 noise lies in a 512 x 512 texture: slice z at tile (z % 8, z / 8).
int2 noise_texel(uint3 p) { p &= 63u; return int2(p.x + (p.z & 7u) * 64u, p.y + (p.z >> 3) * 64u); }
)";

// Fills the whole tiled noise with 16 groups of 4 along each axis. The offsets of 64, 128 and 192
// give the four channels different hash inputs, as ids stay below 64. Slice 10 lands in tile (2,
// 1), so its texel (0, 0) is at (128, 64).
constexpr const char* kNoise = R"(
RWTexture2D<float4> noise_out : register(u0);
[numthreads(4, 4, 4)]
void CSFogNoiseInit(uint3 id : SV_DispatchThreadID) {
    noise_out[noise_texel(id)] = float4(hash3(id), hash3(id + 64u), hash3(id + 128u), hash3(id + 192u));
}
)";

// Takes 4 x 4 evenly spaced samples per tile, not every pixel, and keeps their luminance in alpha.
// Sample positions are held inside the target, as the window may reach its edge.
constexpr const char* kScene = R"(
RWTexture2D<float4> tiles : register(u0);
// The mean colour of each of 32 x R tiles over the window.
[numthreads(8, 8, 1)]
void CSFogScene(uint3 id : SV_DispatchThreadID) {
    if (id.x >= 32u || id.y >= (uint)lf_scene.y) return;
    float2 size = (window.zw - window.xy) * float2(lf_scene.z, lf_scene.w);
    float3 sum = 0.0;
    for (uint j = 0; j < 4u; ++j)
        for (uint i = 0; i < 4u; ++i) {
            float2 p = window.xy + (float2(id.xy) + (float2(i, j) + 0.5) / 4.0) * size;
            sum += colour_at(int2(min(p, rtsize.xy - 1.0))).rgb;
        }
    sum /= 16.0;
    tiles[id.xy] = float4(sum, luma(sum));
}
)";

// The half size rounds up, so a target 1921 wide gives 961 columns; the last one reads its missing
// right neighbour as a repeat of pixel 1920.
constexpr const char* kBright = R"(
RWTexture2D<float> bright : register(u0);
// Luminance at half resolution.
[numthreads(8, 8, 1)]
void CSFogBright(uint3 id : SV_DispatchThreadID) {
    uint2 half_size = (uint2(rtsize.xy) + 1u) / 2u;
    if (any(id.xy >= half_size)) return;
    float3 sum = 0.0;
    for (uint k = 0; k < 4u; ++k) sum += colour_at(int2(min(id.xy * 2u + uint2(k & 1u, k >> 1), uint2(rtsize.xy) - 1u))).rgb;
    bright[id.xy] = luma(sum * 0.25);
}
)";

// Heights are stored relative to lf_map.w with 4096 added, which keeps them positive: a surface 10
// above lf_map.w is stored as 4106.0. CSFogMap undoes this and takes 0 for an empty cell, so the
// offset must stay the same in both bodies. Pixels at the far end carry no surface and are
// skipped.
constexpr const char* kSplat = R"(
RWTexture2D<uint> map_a : register(u0);
RWTexture2D<float4> map_d : register(u1);
// The scene's surface heights into the map cells they fall in: after a
// reset every pixel, while the maps continue one pixel in four each way.
// Pixels of one cell race: the highest surface is kept (the stored value is
// the height's float bits, positive, so they order as unsigned integers).
[numthreads(8, 8, 1)]
void CSFogSplat(uint3 id : SV_DispatchThreadID) {
    uint stride = lf.w > 0.5 ? 1u : 4u;
    float2 pixel = window.xy + float2(id.xy * stride) + 0.5;
    if (any(pixel >= window.zw)) return;
    float z = view_depth(int2(pixel));
    if (z >= vol.w * 0.999) return;
    float3 w = to_world(view_point(pixel, z));
    int2 c;
    if (!map_cell(w, c)) return;
    InterlockedMax(map_a[c], asuint(max(w.y - lf_map.w + 4096.0, 0.0)));
    map_d[c] = float4(map_d[c].xyz, 1.0);
}
)";

// Modes 2 to 5 read neighbouring cells while other threads write, so map_src and map_dst must be
// different textures, swapped between steps. A blur with pc.y = 3 averages 7 cells, repeating the
// border cell at the edges. Relaxing with pc.y = 1 moves a cell 10% from its neighbours' mean
// towards the gathered weight: mean 0.5 and weight 1.0 give 0.55. Mode 1 has to run first, as
// modes 4 to 6 read map_b. Map E ends up as blurred weight, height, tint, which is not the channel
// order of map_b.
constexpr const char* kMap = R"(
RWTexture2D<uint> map_a : register(u0);
RWTexture2D<float4> map_b : register(u1);
RWTexture2D<float4> map_src : register(u2);
RWTexture2D<float4> map_dst : register(u3);
RWTexture2D<float4> map_e : register(u4);
float4 src_at(int2 c) { return map_src[clamp(c, 0, int(map_size()) - 1)]; }
// One step of the map sequence, by mode (pc.x): 0 clears, 1 gathers the
// sources' ground weight and the surface height per cell, 2 and 3 blur
// across and along over pc.y cells, 4 and 5 relax towards the gathered
// weight, 6 writes the finished map E.
[numthreads(8, 8, 1)]
void CSFogMap(uint3 id : SV_DispatchThreadID) {
    int2 c = int2(id.xy);
    if (any(id.xy >= map_size())) return;
    uint mode = pc.x;
    if (mode == 0u) {
        map_a[c] = 0u;
        map_dst[c] = 0.0;
        return;
    }
    if (mode == 1u) {
        float3 w = cell_centre(c);
        float ground = 0.0, tint = 0.0;
        for (uint i = 0; i < (uint)lf_counts.z; ++i) {
            float4 s = lf_src[2 * i], k = lf_src[2 * i + 1];
            float r = max(s.w, 0.1);
            float2 h = w.xz - s.xz;
            float fall = exp(-dot(h, h) / (r * r));
            ground += max(k.x, 0.0) * fall;
            tint += lf_tsrc[i].w * fall;
        }
        uint a = map_a[c];
        float height = a != 0u ? asfloat(a) - 4096.0 + lf_map.w : lf_floor.x;
        map_b[c] = float4(ground, tint, height, 1.0);
        map_dst[c] = float4(ground, 0, 0, 0);
        return;
    }
    if (mode <= 3u) {
        int r = int(pc.y);
        int2 step = mode == 2u ? int2(1, 0) : int2(0, 1);
        float4 sum = 0.0;
        for (int k = -r; k <= r; ++k) sum += src_at(c + step * k);
        map_dst[c] = sum / float(2 * r + 1);
        return;
    }
    if (mode <= 5u) {
        float4 n = (src_at(c + int2(1, 0)) + src_at(c - int2(1, 0)) + src_at(c + int2(0, 1)) + src_at(c - int2(0, 1))) * 0.25;
        map_dst[c] = lerp(n, float4(map_b[c].x, 0, 0, 0), 0.1 * float(pc.y));
        return;
    }
    map_e[c] = float4(src_at(c).x, map_b[c].z, map_b[c].y, 1.0);
}
)";

// A cell's old index adds the move of the origin: if it goes from 10 to 12, cell 0 now covers what
// was cell 2. Cells that had no place in the old map start from the new flow, so the blend leaves
// them at exactly that value; the others move 20% of the way each frame.
constexpr const char* kFlow = R"(
Texture2D<float4> flow_prev : register(t2);
RWTexture2D<float4> flow_out : register(u0);
// The wind and the actors' pushes per cell, carried over from the last
// frame's flow (moved with the map origin) unless the maps were reset.
[numthreads(8, 8, 1)]
void CSFogFlow(uint3 id : SV_DispatchThreadID) {
    int2 c = int2(id.xy);
    if (any(id.xy >= map_size())) return;
    float3 w = cell_centre(c);
    float2 v = lf_wind.xy * lf_wind.z;
    for (uint a = 0; a < (uint)lf_counts.x; ++a) {
        float4 p = lf_actor[2 * a], m = lf_actor[2 * a + 1];
        float2 h = w.xz - p.xz;
        v += m.xz * saturate(m.w) * exp(-dot(h, h) / max(p.w * p.w, 0.01));
    }
    int2 old = c + int2(lf_org.xy - lf_org.zw);
    bool inside = all(old >= 0) && all(old < int(map_size()));
    float2 prev = inside ? flow_prev.Load(int3(old, 0)).xy : v;
    flow_out[c] = float4(lf.w > 0.5 ? v : lerp(prev, v, 0.2), 0, 1);
}
)";

constexpr const char* kInject = R"(
Texture2D<float4> noise_in : register(t2);
Texture2D<float4> volume_prev : register(t3);
Texture2D<float4> map_e_in : register(t4);
RWTexture2D<float4> volume_out : register(u0);
// Fog and light into each froxel: in-scattered colour times extinction in
// rgb, extinction in alpha. Slice k of the grid lies in rows k*gy .. of the
// volume texture.
[numthreads(4, 4, 4)]
void CSFogInjectSS(uint3 id : SV_DispatchThreadID) {
    uint3 g = froxels();
    if (any(id >= g)) return;
    float t = slice_near() + (id.z + 0.5) * slice_step();
    float3 w = to_world(view_point(froxel_pixel(float2(id.xy) + 0.5), t));
    float3 tint;
    float tinted;
    float sigma = 0.08 * density(w, tint, tinted);
    float n = noise_in.Load(int3(noise_texel(uint3(int3(floor(w * lf_scale.y * 64.0)))), 0)).x;
    sigma *= lerp(1.0, 0.8 + 0.4 * n, saturate(lf_noise.x));
    int2 c;
    if (map_cell(w, c)) sigma *= 0.9 + 0.1 * saturate(map_e_in.Load(int3(c, 0)).x);
    float3 mist = lf_amb.rgb * 0.6;
    float3 colour = lerp(mist, mist * tint, tinted);
    float3 f = w - lf_flash[0].xyz;
    colour += lf_flash[1].rgb * lf_flash[1].w * exp(-dot(f, f) / (lf_flash[0].w * lf_flash[0].w));
    int2 at = int2(id.x, id.z * g.y + id.y);
    float4 v = float4(colour * sigma, sigma);
    if (lf.y < 1.5) v = lerp(v, volume_prev.Load(int3(at, 0)), 0.3);
    volume_out[at] = v;
}
)";

// Each slice's colour is recovered by dividing by its extinction, with a floor that avoids
// dividing by zero in empty slices. With extinction 0.1 and slices 2 deep, a slice passes
// exp(-0.2) = 0.819. After three slices 0.549 is left and after the fourth 0.449, so half_at
// becomes the near distance plus 8. A column that never falls below one half reports vol.w.
constexpr const char* kIntegrate = R"(
Texture2D<float4> volume_in : register(t2);
RWTexture2D<float4> integrated : register(u0);
RWTexture2D<float> column : register(u1);
// Front to back through each froxel column: the light gathered and the
// transmittance left at the far side of every slice, and the distance at
// which half the scene is hidden.
[numthreads(8, 8, 1)]
void CSFogIntegrate(uint3 id : SV_DispatchThreadID) {
    uint3 g = froxels();
    if (any(id.xy >= g.xy)) return;
    float dz = slice_step();
    float trans = 1.0, half_at = vol.w;
    float3 light = 0.0;
    for (uint k = 0; k < g.z; ++k) {
        int2 at = int2(id.x, k * g.y + id.y);
        float4 v = volume_in.Load(int3(at, 0));
        float absorbed = 1.0 - exp(-v.w * dz);
        float3 c = v.w > 1e-6 ? v.rgb / v.w : 0.0;
        light += trans * absorbed * c;
        float next = trans * (1.0 - absorbed);
        if (trans >= 0.5 && next < 0.5) half_at = slice_near() + (k + 1) * dz;
        trans = next;
        integrated[at] = float4(light, trans);
    }
    column[id.xy] = half_at;
}
)";

// Texel k holds the result at the far side of slice k, so its near side is texel k - 1, or no
// light and full transmittance when k is 0. At s = 2.25 the pixel takes 75% of slice 1 and 25% of
// slice 2. At the far end s equals the slice count; k is held to the last slice and the weight
// becomes 1. Only depth is interpolated: across the screen each pixel uses the froxel it falls in.
constexpr const char* kApply = R"(
Texture2D<float4> integrated_in : register(t2);
// The integrated volume at each pixel's depth, between the two slices
// around it: the light, and the transmittance coloured by the light's hue
// (the fog's colour) through fog_out.
FogOut PSFogApply(FullOut i) {
    uint3 g = froxels();
    float2 f = (i.pos.xy - window.xy) / max(window.zw - window.xy, 1.0) * grid.xy;
    int2 xy = clamp(int2(f), 0, int2(g.xy) - 1);
    float z = min(view_depth(int2(i.pos.xy)), vol.w);
    float s = (z - slice_near()) / max(slice_step(), 1e-4);
    if (s <= 0.0) return fog_out(float3(0, 0, 0), float3(1, 1, 1));
    int k = min(int(s), int(g.z) - 1);
    float4 hi = integrated_in.Load(int3(xy.x, k * int(g.y) + xy.y, 0));
    float4 lo = k > 0 ? integrated_in.Load(int3(xy.x, (k - 1) * int(g.y) + xy.y, 0)) : float4(0, 0, 0, 1);
    float4 v = lerp(lo, hi, saturate(s - k));
    return fog_out(v.rgb, pow(saturate(v.aaa), fog_extinction(v.rgb)));
}
)";

struct Kernel {
    const char* entry;
    const char* text;
    // True when the body calls colour_at, which then needs one of the t1 declarations in front of
    // it.
    bool colour;
    // Must repeat the numthreads of the body. A dispatch needs the extent divided by this, rounded
    // up: 100 cells at 8 threads take 13 groups.
    std::uint32_t threads[3];
};
// Rows are indexed by FogKernel, so they must stay in the order of the enum.
constexpr Kernel kKernels[] = {
    {"CSFogNoiseInit", kNoise, false, {4, 4, 4}}, {"CSFogScene", kScene, true, {8, 8, 1}},
    {"CSFogBright", kBright, true, {8, 8, 1}},     {"CSFogSplat", kSplat, false, {8, 8, 1}},
    {"CSFogMap", kMap, false, {8, 8, 1}},         {"CSFogFlow", kFlow, false, {8, 8, 1}},
    {"CSFogInjectSS", kInject, false, {4, 4, 4}}, {"CSFogIntegrate", kIntegrate, false, {8, 8, 1}},
};
// Catches a missing or extra row, but not two rows in the wrong order.
static_assert(std::size(kKernels) == static_cast<std::size_t>(FogKernel::count));

// Changing this start value changes the key of every text, so none of the cached files made before
// would match.
constexpr std::uint64_t kKeyStart = 0x5B1E3D22A0C4F917ull;

}  // namespace

gpu::RootSignatureDesc fog_compute_root_signature() {
    using Kind = gpu::RootParameter::Kind;
    gpu::RootSignatureDesc d;
    d.parameters = {{Kind::constant_buffer, 0, 1, gpu::Visibility::all},
                    {Kind::constant_buffer, 1, 1, gpu::Visibility::all},
                    {Kind::constants, 2, 4, gpu::Visibility::all},
                    {Kind::table, 0, 1, gpu::Visibility::all},
                    {Kind::table, 1, 1, gpu::Visibility::all}};
    // Parameters 5 to 7 become t2 to t4 and 8 to 12 become u0 to u4. Changing ins without moving
    // out0 would make the recorder set the wrong tables.
    for (std::uint32_t i = 0; i < fog_cs_root::ins; ++i) d.parameters.push_back({Kind::table, 2 + i, 1, gpu::Visibility::all});
    for (std::uint32_t i = 0; i < fog_cs_root::outs; ++i) {
        gpu::RootParameter p{Kind::table, i, 1, gpu::Visibility::all};
        // Marks the table as unordered access, so its registers count as u and do not collide with
        // the t registers of the same number.
        p.unordered = true;
        d.parameters.push_back(p);
    }
    return d;
}

gpu::RootSignatureDesc fog_apply_root_signature() {
    gpu::RootSignatureDesc d = fog_compute_root_signature();
    // Keeps parameters 0 to 5 of the 13, so the fog_cs_root indices up to in0 mean the same for
    // the apply and the compute passes.
    d.parameters.resize(fog_cs_root::in0 + 1);
    return d;
}

// k must be a real kernel; FogKernel::count would read past the table.
const char* fog_kernel_entry(FogKernel k) { return kKernels[static_cast<int>(k)].entry; }
std::uint32_t fog_kernel_threads(FogKernel k, int axis) { return kKernels[static_cast<int>(k)].threads[axis]; }

// Bodies come last because HLSL needs the helpers and colour_at declared before use. "apply" is no
// kernel and is handled before the table; a name found in neither throws.
std::string fog_compute_text(const std::string& entry, bool ms) {
    std::string text = fog_shader_common() + kHelpers;
    if (entry == "apply") return text + kApply;
    for (const Kernel& k : kKernels)
        if (entry == k.entry) return text + (k.colour ? (ms ? kColourMs : kColour) : "") + k.text;
    throw std::invalid_argument("no fog compute entry " + entry);
}

FogComputeCode compile_fog_compute(const gpu::ShaderCache& cache, bool ms, bool dual) {
    FogComputeCode out;
    const auto compute = gpu::binding_layout(fog_compute_root_signature());
    const auto apply = gpu::binding_layout(fog_apply_root_signature());
    // entry is the function to compile and text_entry the body it is found in: VSFogFull and
    // PSFogApply both come from "apply". Each kernel is keyed by its own text, so editing one body
    // leaves the others' cached files valid, while editing the helpers renews them all.
    auto one = [&](const std::string& entry, const std::string& text_entry, const char* profile) {
        const auto& bindings = text_entry == "apply" ? apply : compute;
        const std::string text = fog_compute_text(text_entry, ms);
        const std::uint64_t key = gpu::fnv1a64(kKeyStart, text.data(), text.size());
        gpu::CompileRequest r;
        r.source = text;
        r.source_name = "fog_compute";
        r.entry = entry;
        r.profile = profile;
        r.bindings = bindings;
        // The vertex entry shares the apply text but has no colour output, so it gets neither the
        // macro nor the flag.
        const bool second_source = dual && text_entry == "apply" && entry == "PSFogApply";
        if (second_source) r.macros.emplace_back("FOG_DUAL", "1");
        r.second_source = second_source;
        // The macro is not part of the hashed text, so Dual has to be in the name to keep the two
        // apply builds apart.
        const std::string file = fog_shader_file(entry + (ms ? "MS" : "") + (second_source ? "Dual" : ""), key);
        gpu::CompileResult c = gpu::compile_cached(cache, file, key, r);
        ++(c.from_cache ? out.from_cache : out.compiled);
        return std::move(c.code);
    };
    for (int i = 0; i < static_cast<int>(FogKernel::count); ++i)
        out.cs[i] = one(kKernels[i].entry, kKernels[i].entry, "cs_5_0");
    out.vs = one("VSFogFull", "apply", "vs_5_0");
    out.apply = one("PSFogApply", "apply", "ps_5_0");
    return out;
}

}  // namespace qel::atmosphere
