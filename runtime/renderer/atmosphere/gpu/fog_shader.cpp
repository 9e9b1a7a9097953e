/*
 * Supplies the shader text of the full-screen fog and contact passes and compiles their three
 * entry points. The common text holds the constant blocks, the view and world conversions, the
 * density function and the blend output; the pixel text adds the fog march and the contact march
 * that call them. fog_shader_text joins both, fog_shader_key digests the result, and
 * compile_fog_shaders uses that key and a file name from fog_shader_file to go through the cache.
 * Passes that append their own bodies to fog_shader_common depend on its names and registers, so a
 * change there reaches them too.
 */
#include "runtime/renderer/atmosphere/gpu/fog_shader.h"

#include <cstdio>

#include "runtime/gpu/device/shader_compiler.h"

namespace qel::atmosphere {
namespace {

// The constant blocks mirror VolFrame and FogFrame member for member; every
// member is one 16-byte vector, so the packing is the same on every side.
// The constant blocks, the scene depth and the fog density, shared with the
// compute passes of the froxel fog.
constexpr const char* kCommonText = R"(
cbuffer VolFrame : register(b0) {
    float4 viewp, viewp_prev, screen, rtsize, window, jit, light_dir, up_dir, key, fogc, vol, grid, tune, look, bank,
        misc, contact, cstr, ext, c2p0, c2p1, c2p2, v2w0, v2w1, v2w2;
    uint4 srv0, u0, u1;
    float4 fogt[16];
    float4 light_data[72];
    float4 gr_dir, gr_col;
};
cbuffer FogFrame : register(b1) {
    float4 lf, lf_map, lf_org, lf_floor, lf_ground, lf_air, lf_amb, lf_tint, lf_cap, lf_scale, lf_off_air, lf_off_gnd,
        lf_off_ev, lf_noise, lf_mist, lf_wind, lf_dbg, lf_counts, lf_scene, lf_art, lf_mist2, lf_glow, lf_day,
        lf_cloud, lf_cloud2, lf_cloud3, lf_swamp, lf_gothic;
    float4 lf_flash[2];
    float4 lf_smoke[16];
    float4 lf_sty[16];
    float4 lf_stk[16];
    float4 lf_tsrc[16];
    uint4 lf_u0, lf_u1, lf_u2, lf_u3;
    float4 lf_actor[32];
    float4 lf_blast[16];
    float4 lf_src[32];
    uint4 lf_bn[256];
    float4 lf_wbox[8];
    float4 lf_wtop[2];
    float4 lf_wn;
    float4 lf_body;
};
cbuffer FogPass : register(b2) { uint4 pc; };
Texture2D<float> scene_depth : register(t0);

struct FullOut { float4 pos : SV_Position; };

FullOut VSFogFull(uint id : SV_VertexID) {
    FullOut o;
    float2 uv = float2((id << 1) & 2, id & 2);
    o.pos = float4(uv * float2(2, -2) + float2(-1, 1), 0, 1);
    return o;
}

// View-space point of a target pixel at view distance z (y up, game units).
float3 view_point(float2 pixel, float z) {
    float gx = pixel.x * screen.x / max(rtsize.x, 1.0);
    float gy = 384.0 - pixel.y * 384.0 / max(rtsize.y, 1.0);
    return float3((gx - viewp.z) / max(viewp.x, 1e-3), (gy - viewp.w) / max(viewp.y, 1e-3), 1.0) * z;
}

// The target pixel a view-space point lands on.
float2 pixel_of(float3 p) {
    float gx = p.x / p.z * viewp.x + viewp.z;
    float gy = p.y / p.z * viewp.y + viewp.w;
    return float2(gx * rtsize.x / max(screen.x, 1.0), (384.0 - gy) * rtsize.y / 384.0);
}

// View distance stored at a pixel (reversed depth: 0 is the far end).
float view_depth(int2 pixel) {
    float d = scene_depth.Load(int3(pixel, 0));
    return d > 1e-6 ? max(screen.z, 1.0) / d : vol.w;
}

// How a fog of colour `colour` dims each channel of what lies behind it,
// relative to its grey extinction: a coloured mist lets its own colour
// through and holds back the others (a white or black one dims all alike);
// the luminance weights keep the overall dimming that of the grey fog.
float3 fog_extinction(float3 colour) {
    float top = max(max(colour.r, colour.g), colour.b);
    if (top <= 1e-5) return float3(1, 1, 1);
    float3 e = 1.0 + 0.8 * (1.0 - colour / top);
    return e / dot(e, float3(0.2126, 0.7152, 0.0722));
}

// The apply's output. With dual-source blending (FOG_DUAL): the light is
// added and the second output multiplies the scene by the coloured
// transmittance (one, second-source colour); without it the scene is dimmed
// by the transmittance's luminance (one, inverse source alpha).
#if defined(FOG_DUAL)
struct FogOut {
    float4 add : SV_Target0;
    float4 mul : SV_Target1;  // the second blend source
};
FogOut fog_out(float3 light, float3 trans) {
    FogOut o;
    o.add = float4(light, 0);
    o.mul = float4(trans, 1);
    return o;
}
#else
struct FogOut {
    float4 add : SV_Target0;
};
FogOut fog_out(float3 light, float3 trans) {
    FogOut o;
    o.add = float4(light, 1.0 - dot(trans, float3(0.2126, 0.7152, 0.0722)));
    return o;
}
#endif

float3 to_world(float3 p) {
    return float3(dot(v2w0, float4(p, 1)), dot(v2w1, float4(p, 1)), dot(v2w2, float4(p, 1)));
}

// Fog density and tint at a world point: the ground and air layers over the
// floor, each source's ground, air and plume weights, the clear spheres,
// the actors and the blasts.
float density(float3 w, out float3 tint, out float tinted) {
    float3 tint_sum = 0.0;
    float tint_weight = 0.0;
    float above = max(0.0, w.y - lf_floor.x);
    float d = lf_ground.x * exp(-above / lf_ground.y) + 0.02 * lf_air.x * exp(-above / max(1.0, lf_air.y));
    float clear = 1.0;
    uint count = (uint)lf_counts.z;
    for (uint i = 0; i < count; ++i) {
        float4 s = lf_src[2 * i], k = lf_src[2 * i + 1];
        float r = max(s.w, 0.1);
        float2 h = w.xz - s.xz;
        float fall = exp(-dot(h, h) / (r * r));
        if (k.x < 0.0) {
            clear *= 1.0 + k.x * 3.0 * fall * exp(-abs(w.y - s.y) / 2.0);
            continue;
        }
        float ground = k.x * fall * exp(-max(0.0, w.y - s.y) / lf_ground.y);
        float3 q = w - s.xyz;
        float air = k.y * 0.25 * exp(-dot(q, q) / (4.0 * r * r));
        float4 b = lf_smoke[i];
        float plume = 0.0;
        if (b.w > 0.0) {
            float3 c = w - b.xyz;
            plume = abs(k.z) * 0.5 * saturate(1.0 - dot(c, c) / b.w);
        }
        float add = ground + air + plume;
        d += add;
        tint_sum += lf_tsrc[i].rgb * lf_tsrc[i].w * add;
        tint_weight += lf_tsrc[i].w * add;
    }
    // The sources' tint colour and how much of the fog it colours.
    tint = tint_weight > 1e-5 ? tint_sum / tint_weight : float3(1, 1, 1);
    tinted = saturate(tint_weight / max(d, 1e-4));
    // Actors push the fog aside around them; a blast clears a growing ring.
    uint actors = (uint)lf_counts.x;
    for (uint a = 0; a < actors; ++a) {
        float4 ap = lf_actor[2 * a];
        float3 q = w - ap.xyz;
        clear *= 1.0 - saturate(lf_actor[2 * a + 1].w) * exp(-dot(q, q) / max(ap.w * ap.w, 0.01));
    }
    uint blasts = (uint)lf_counts.y;
    for (uint b = 0; b < blasts; ++b) {
        float4 bp = lf_blast[2 * b];
        float2 bs = lf_blast[2 * b + 1].xy;
        float reach = max(bp.w * (0.25 + 0.75 * bs.y), 0.1);
        clear *= 1.0 - saturate(bs.x) * saturate(1.0 - length(w - bp.xyz) / reach);
    }
    return max(d * saturate(clear), 0.0) * saturate(lf_wind.z);
}

)";

// The fog march takes 24 equal steps sampled at their middles: from 0.5 to 48.5 a step is 2 long
// and the first sample lies at 1.5. Transmittance is kept per channel, so tinted fog dims the
// scene unevenly. The contact march takes 12 steps and weakens with distance: a hit at step 1
// gives 1.0, at step 7 0.5 and at step 12 about 0.08. The gap must exceed 2% of the ray's depth,
// which keeps a surface from shadowing itself. Its output is black with the shadow in alpha, so it
// needs the inverse source alpha blend to darken the scene.
constexpr const char* kPixelText = R"(
// The living fog over the lit scene: the in-scattered light, and the part
// of the scene that shows through, per channel (fog_out).
FogOut PSFogApply(FullOut i) {
    float2 pixel = i.pos.xy;
    float z = min(view_depth(int2(pixel)), vol.w);
    float near_z = max(vol.z, 0.5);
    if (z <= near_z) return fog_out(float3(0, 0, 0), float3(1, 1, 1));
    const uint steps = 24;
    float dz = (z - near_z) / steps;
    float3 trans = 1.0;
    float3 light = 0.0;
    float3 mist = lf_amb.rgb * 0.6;
    for (uint s = 0; s < steps; ++s) {
        float t = near_z + (s + 0.5) * dz;
        float3 w = to_world(view_point(pixel, t));
        float3 tint;
        float tinted;
        float sigma = 0.08 * density(w, tint, tinted);
        float3 body = lerp(mist, mist * tint, tinted);
        float3 colour = body;
        float3 f = w - lf_flash[0].xyz;
        colour += lf_flash[1].rgb * lf_flash[1].w * exp(-dot(f, f) / (lf_flash[0].w * lf_flash[0].w));
        float3 absorbed = 1.0 - exp(-sigma * dz * fog_extinction(body));
        light += trans * absorbed * colour;
        trans *= 1.0 - absorbed;
    }
    return fog_out(light, trans);
}

// Screen-space contact shadows: a short march from each pixel towards the
// key light; a depth in front of the ray within the thickness darkens it.
float4 PSContactSS(FullOut i) : SV_Target0 {
    float2 pixel = i.pos.xy;
    float z = view_depth(int2(pixel));
    if (z >= vol.w * 0.999 || contact.x <= 0.0) return float4(0, 0, 0, 0);
    float3 p = view_point(pixel, z);
    const uint steps = 12;
    float3 stride = light_dir.xyz * (contact.y / steps);
    float thickness = contact.z;
    float hidden = 0.0;
    for (uint s = 1; s <= steps; ++s) {
        float3 q = p + stride * s;
        if (q.z <= 0.1) break;
        float2 at = pixel_of(q);
        if (any(at < window.xy) || any(at >= window.zw)) break;
        float scene = view_depth(int2(at));
        float gap = q.z - scene;
        if (gap > 0.02 * q.z && gap < thickness) {
            hidden = 1.0 - (s - 1.0) / steps;
            break;
        }
    }
    float strength = contact.x >= 2.0 ? cstr.x : cstr.y;
    return float4(0, 0, 0, hidden * strength);
}
)";

// Start value of the digest. A different one gives the same text a different key, and with it
// different cache file names.
constexpr std::uint64_t kKeyStart = 0x14650FB0739D0383ull;

}  // namespace

gpu::RootSignatureDesc fog_root_signature() {
    using Kind = gpu::RootParameter::Kind;
    gpu::RootSignatureDesc d;
    // The list position is the root parameter index and must match fog_root. The second number is
    // the shader register and the third the count, so the constants entry is the four values of pc
    // at b2. Depth is visible to the pixel stage alone, since VSFogFull derives its triangle from
    // the vertex id and reads no texture.
    d.parameters = {{Kind::constant_buffer, 0, 1, gpu::Visibility::all},
                    {Kind::constant_buffer, 1, 1, gpu::Visibility::all},
                    {Kind::constants, 2, 4, gpu::Visibility::all},
                    {Kind::table, 0, 1, gpu::Visibility::pixel}};
    return d;
}

// The blocks in this text must follow VolFrame and FogFrame in order and array length: a member
// added on one side only shifts all that come after it, and the shaders would read wrong values
// without an error. The depth it reads is reversed: with screen.z at 1, a stored 0.01 means
// distance 100, and a stored 0 means vol.w.
const std::string& fog_shader_common() {
    static const std::string text(kCommonText);
    return text;
}

const std::string& fog_shader_text() {
    // The common part has to come first, as HLSL needs names declared before use. The static is
    // built on the first call, so the returned reference stays valid and later calls cost no copy.
    static const std::string text = fog_shader_common() + kPixelText;
    return text;
}

// Covers the text alone. Entry, profile and macros are not in the digest, so whatever sets two
// builds apart has to show in the file name.
std::uint64_t fog_shader_key(std::string_view text) { return gpu::fnv1a64(kKeyStart, text.data(), text.size()); }

std::string fog_shader_file(const std::string& entry, std::uint64_t key) {
    // Sixteen hex digits and the terminator. The zero padding keeps names the same length: a key
    // of 0xAB is written as fourteen zeros and then ab.
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(key));
    return "fog_" + entry + "_" + hex + ".cso";
}

// All three entries come from the same text and share one key, so an edit to the contact march
// also renews the fog and vertex files.
FogShaderCode compile_fog_shaders(const gpu::ShaderCache& cache, bool dual) {
    FogShaderCode out;
    const std::string& text = fog_shader_text();
    const std::uint64_t key = fog_shader_key(text);
    const auto bindings = gpu::binding_layout(fog_root_signature());
    auto one = [&](const char* entry, const char* profile, bool second_source) {
        gpu::CompileRequest r;
        r.source = text;
        r.source_name = "fog_shader";
        r.entry = entry;
        r.profile = profile;
        // The same bindings serve each entry because the pipelines are made over one root
        // signature.
        r.bindings = bindings;
        if (second_source) r.macros.emplace_back("FOG_DUAL", "1");
        r.second_source = second_source;
        // For dual-source blending the name starts with fog_PSFogApplyDual_, otherwise with
        // fog_PSFogApply_. Without the suffix both builds would claim one file, since their text
        // and key are equal.
        const std::string file = fog_shader_file(std::string(entry) + (second_source ? "Dual" : ""), key);
        gpu::CompileResult c = gpu::compile_cached(cache, file, key, r);
        // Adds to exactly one counter per entry, so after a full run the two sum to 3.
        ++(c.from_cache ? out.from_cache : out.compiled);
        return std::move(c.code);
    };
    out.vs = one("VSFogFull", "vs_5_0", false);
    // The flag goes to this entry alone. Its pipeline has to use the blend from fog_apply_blend
    // with the same value: the dual build writes 0 to the first output's alpha, so under the plain
    // blend the scene would not be dimmed at all.
    out.fog = one("PSFogApply", "ps_5_0", dual);
    out.contact = one("PSContactSS", "ps_5_0", false);
    return out;
}

}  // namespace qel::atmosphere
