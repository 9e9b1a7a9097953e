/*
 * Lights the finished scene from its depth buffer alone. fill_light_cb() packs the frame's lights
 * into one constant block, and draw() copies that block into a mapped buffer and draws one quad
 * per light; the pixel shader rebuilds position and normal from depth. The constructor builds
 * everything or throws, so a constructed pass is ready to draw. The two constant buffers, their
 * mappings and the drawn counts are indexed by the low bit of the frame number.
 */
#include "runtime/special_fx/layers/lights/light_pass.h"

#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>

#include "runtime/gpu/device/shader_compiler.h"
#include "runtime/special_fx/layers/gpu/compile.h"

namespace qel::spfx {
namespace {

// Depth is stored as near / z, so z = scr.z / d and 0 means nothing was drawn. VSLight has three
// cases; with near 1 and range 5, a light at z = -3 is dropped (2 <= 2.6), one at z = 7 covers the
// whole screen (7 - 5 = 2 <= 2.6), and one at z = 10 gets a quad at z = 5 with its corners scaled
// by 0.5 to keep their place on screen. Brightness falls as (1 - dist2 / r2) squared, so half the
// range leaves 0.75 * 0.75 = 0.5625, and an edge-on surface still receives 0.15 of it.
constexpr const char* kText = R"(#ifndef SP_SAMPLES
#define SP_SAMPLES 1
#endif
cbuffer LightCB : register(b0) { float4 vproj; float4 scr; float4 tgt; float4 tm; float4 lpos[32]; float4 lcol[32]; };
#if SP_SAMPLES > 1
Texture2DMS<float> depth_tex : register(t0);
#else
Texture2D<float> depth_tex : register(t0);
#endif

struct VOut {
    float4 pos : SV_Position;
    nointerpolation uint id : TEXCOORD0;
};

static const float2 kCorner[6] = {float2(-1, -1), float2(-1, 1), float2(1, 1), float2(-1, -1), float2(1, 1), float2(1, -1)};

float4 project(float3 v) {
    float4 c = float4((v.x * vproj.x + vproj.z * v.z) * 2.0 / scr.x - v.z,
                      (v.y * vproj.y + vproj.w * v.z) * 2.0 / scr.y - v.z, scr.z, v.z);
    c.xy += tm.xy * c.w;
    return c;
}

VOut VSLight(uint vid : SV_VertexID, uint iid : SV_InstanceID) {
    float3 c = lpos[iid].xyz;
    float r = lpos[iid].w;
    float2 k = kCorner[vid];
    VOut o;
    o.id = iid;
    if (c.z + r <= 2.6 * scr.z) {
        o.pos = float4(2, 2, 2, 1);
    } else if (c.z - r <= 2.6 * scr.z) {
        o.pos = float4(k, 0.5, 1);
    } else {
        float zq = c.z - r;
        float s = zq / c.z;
        o.pos = project(float3((c.xy + k * r * 1.35) * s, zq));
    }
    return o;
}

float4 PSLight(VOut i) : SV_Target0 {
    int2 p = int2(i.pos.xy);
#if SP_SAMPLES > 1
    float d = depth_tex.Load(p, 0);
#else
    float d = depth_tex.Load(int3(p, 0));
#endif
    float z = d > 1e-9 ? scr.z / d : 1e30;
    float2 ndc = float2(i.pos.x * tgt.z * 2.0 - 1.0, 1.0 - i.pos.y * tgt.w * 2.0) - tm.xy;
    float sx = (ndc.x + 1.0) * scr.x * 0.5, sy = (ndc.y + 1.0) * scr.y * 0.5;
    float zc = min(z, 1e6);
    float3 P = float3((sx - vproj.z) / vproj.x * zc, (sy - vproj.w) / vproj.y * zc, zc);
    float3 n = normalize(cross(ddy(P), ddx(P)) + 1e-9);
    // A seen surface faces the camera (the view's origin): the sign of the
    // cross product follows the projection's y direction, which differs
    // between the game's screen (y down) and the renderer's (y up).
    if (dot(n, P) > 0.0) n = -n;
    if (d <= 1e-9) return float4(0, 0, 0, 0);
    float3 L = lpos[i.id].xyz - P;
    float r = lpos[i.id].w;
    float dist2 = dot(L, L);
    if (dist2 >= r * r) return float4(0, 0, 0, 0);
    float f = saturate(1.0 - dist2 / (r * r));
    float ndl = saturate(dot(n, L / sqrt(max(dist2, 1e-6))) * 0.85 + 0.15);
    return float4(min(lcol[i.id].rgb * f * f * ndl * tm.z, tm.w), 0);
}
)";

// A zero extent gives 1 instead of an infinity that would spread through the shader.
float recip(std::uint32_t v) { return 1.0f / float(v == 0 ? 1u : v); }

std::runtime_error lights_failed(const char* what, const std::exception& e) {
    return std::runtime_error(std::string("special fx lights: ") + what + " failed (" + e.what() + ")");
}

}  // namespace

const char* light_shader_text() { return kText; }

// draw() binds by position in this list, 0 for the constants and 1 for the depth table, so the
// order must not change. Both shader stages read the constants.
gpu::RootSignatureDesc light_root_desc() {
    using Kind = gpu::RootParameter::Kind;
    gpu::RootSignatureDesc d;
    d.parameters = {{Kind::constant_buffer, 0, 1, gpu::Visibility::all}, {Kind::table, 0, 1, gpu::Visibility::pixel}};
    return d;
}

// Packs the accepted lights without gaps and returns their number, which becomes the instance
// count: of five lights with 1 and 3 shadowed and skipped, lights 0, 2 and 4 land in slots 0, 1
// and 2. When more than 32 qualify, the first 32 in frame order win.
std::uint32_t fill_light_cb(const SpfxFrame& frame, const SpfxView& v, bool skip_shadowed, float gain, LightCB& cb) {
    cb = LightCB{};
    const float w = float(v.width), h = float(v.height);
    const float head[4][4] = {{v.proj_x, v.proj_y, v.proj_off_x, v.proj_off_y},
                              {v.ref_w, v.ref_h, v.near, 0.0f},
                              {w, h, recip(v.width), recip(v.height)},
                              {v.jitter_x, v.jitter_y, gain, 1.0f}};
    // The sixteen floats fill vproj, scr, tgt and tm in that order, so LightCB must begin with
    // these four.
    std::memcpy(&cb, head, sizeof head);
    std::uint32_t n = 0;
    const std::uint32_t count = frame.light_count < kMaxLights ? frame.light_count : kMaxLights;
    for (std::uint32_t i = 0; i < count && n < 32; ++i) {
        const SpfxLight& l = frame.lights[i];
        if (skip_shadowed && l.shadowed) continue;
        for (int c = 0; c < 3; ++c) {
            cb.lpos[n][c] = l.view_pos[c];
            cb.lcol[n][c] = l.rgb[c] * l.intensity;
        }
        cb.lpos[n][3] = l.range;
        ++n;
    }
    cb.scr[3] = float(n);
    return n;
}

// The destructor does not run for a constructor that throws, so the outer handler calls release()
// itself. A sample count of 0 is taken as 1.
SpfxLightPass::SpfxLightPass(gpu::Device& device, std::uint32_t samples, const gpu::ShaderCache* cache)
    : device_(device), samples_(samples == 0 ? 1 : samples) {
    try {
        const gpu::RootSignatureDesc rd = light_root_desc();
        try {
            root_ = device_.create_root_signature(rd);
        } catch (const std::exception& e) {
            throw lights_failed("root signature", e);
        }
        ShaderRequest r;
        r.source = kText;
        r.name = "spfx_lights";
        r.samples = samples_;
        r.cache = cache;
        // The request keeps a pointer to rd, which therefore has to outlive both compiles.
        r.root = &rd;
        gpu::ShaderCode vs, ps;
        try {
            r.entry = "VSLight", r.profile = "vs_5_0";
            vs = compile_layer_shader(r);
            r.entry = "PSLight", r.profile = "ps_5_0";
            ps = compile_layer_shader(r);
        } catch (const std::runtime_error& e) {
            // "special fx shader spfx_lights/ENTRY: TEXT" becomes the pass's own wording.
            const std::string text = e.what();
            const auto colon = text.find(": ");
            // r.entry is set just before each compile, so it names the stage that failed; the tail
            // keeps its leading ": ".
            throw std::runtime_error("special fx lights shader " + r.entry +
                                     (colon == std::string::npos ? ": compile failed" : text.substr(colon)));
        }
        gpu::PipelineDesc p;
        p.root = root_;
        p.vs = vs;
        p.ps = ps;
        p.target = gpu::Format::r8g8b8a8_unorm;
        p.blend.enable = true;
        // The result is scene * light + scene, so a scene value of 0.5 under light 0.4 becomes 0.7
        // and black stays black. Alpha is left alone.
        p.blend.src = gpu::BlendFactor::dest_color;
        p.blend.dst = gpu::BlendFactor::one;
        p.blend.src_alpha = gpu::BlendFactor::zero;
        p.blend.dst_alpha = gpu::BlendFactor::one;
        p.write_mask = gpu::write_mask::red | gpu::write_mask::green | gpu::write_mask::blue;
        p.samples = samples_;
        p.name = "special fx light pipeline";
        try {
            pso_ = device_.create_pipeline(p);
        } catch (const std::exception& e) {
            throw lights_failed("light pipeline", e);
        }
        for (int s = 0; s < 2; ++s) {
            try {
                // The shader's block takes 64 + 512 + 512 = 1088 bytes, and 1280 is that rounded
                // up to a multiple of 256. The buffer stays mapped until release(), so draw() only
                // has to copy.
                constants_[s] =
                    device_.create_buffer({1280, gpu::HeapType::upload, gpu::state::generic_read, "special fx light constants"});
            } catch (const std::exception& e) {
                throw lights_failed("light constants", e);
            }
            mapped_[s] = device_.map(constants_[s]);
            if (mapped_[s] == nullptr) throw std::runtime_error("special fx lights: Map failed (no address)");
        }
        timer_.init(device_);
    } catch (...) {
        release();
        throw;
    }
}

SpfxLightPass::~SpfxLightPass() { release(); }

// Shared by the destructor and a failed constructor, so it must cope with any mix of empty and
// live handles.
void SpfxLightPass::release() {
    for (auto& c : constants_)
        if (c) device_.destroy(c);
    constants_[0] = constants_[1] = {};
    mapped_[0] = mapped_[1] = nullptr;
    if (pso_) device_.destroy(pso_);
    if (root_) device_.destroy(root_);
    pso_ = {};
    root_ = {};
    timer_.release();
}

// Alternating between two buffers keeps the CPU from overwriting the constants of the frame
// before, so frame_index must advance by one per frame. Target, viewport, scissor and descriptor
// heap are the caller's to bind. With no lights only the timer is recorded, and the return value
// is 0.
std::uint32_t SpfxLightPass::draw(gpu::CommandList& list, std::uint32_t frame_index, const SpfxFrame& frame,
                                  const SpfxView& view, std::uint32_t depth_srv, bool skip_shadowed, float gain) {
    LightCB cb;
    const std::uint32_t n = fill_light_cb(frame, view, skip_shadowed, gain, cb);
    const std::uint32_t slot = frame_index & 1;
    timer_.begin(list, slot);
    if (n > 0 && mapped_[slot] != nullptr) {
        std::memcpy(mapped_[slot], &cb, sizeof cb);
        list.set_root_signature(root_);
        list.set_constant_buffer(0, constants_[slot], 0);
        list.set_table(1, depth_srv);
        list.set_pipeline(pso_);
        list.draw(6, n, 0, 0);
    }
    timer_.end(list, slot);
    drawn_[slot] = n;
    return n;
}

}  // namespace qel::spfx
