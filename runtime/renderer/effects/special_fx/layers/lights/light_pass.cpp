/*
 * Draws the frame's effect lights over the scene in a single instanced call. The constructor
 * builds every GPU object or throws; draw then packs the lights into a LightCB, copies it into the
 * mapped buffer of the frame's slot and records the call between two timer marks. Two slots
 * alternate with the lowest bit of the frame index, so the GPU must be done with a frame before
 * the one two later is drawn.
 */
#include "runtime/renderer/effects/special_fx/layers/lights/light_pass.h"

#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>

#include "runtime/gpu/shader_files/shader_files.h"
#include "runtime/gpu/device/shaders/shader_compiler.h"
#include "runtime/renderer/effects/special_fx/layers/gpu/compile.h"

namespace qel::spfx {
namespace {

// The layer's shader text, from its shader file.
const std::string& layer_text() {
    static const std::string text = gpu::shader_text("runtime/renderer/effects/special_fx/layers/lights/light.hlsl");
    return text;
}

float recip(std::uint32_t v) { return 1.0f / float(v == 0 ? 1u : v); }

std::runtime_error lights_failed(const char* what, const std::exception& e) {
    return std::runtime_error(std::string("special fx lights: ") + what + " failed (" + e.what() + ")");
}

}  // namespace

gpu::RootSignatureDesc light_root_desc() {
    using Kind = gpu::RootParameter::Kind;
    gpu::RootSignatureDesc d;
    // draw() binds by literal index: 0 for the constants, 1 for the depth table. Reordering this
    // list means changing those calls too.
    d.parameters = {{Kind::constant_buffer, 0, 1, gpu::Visibility::all}, {Kind::table, 0, 1, gpu::Visibility::pixel}};
    return d;
}

std::uint32_t fill_light_cb(const SpfxFrame& frame, const SpfxView& v, bool skip_shadowed, float gain, LightCB& cb) {
    cb = LightCB{};
    const float w = float(v.width), h = float(v.height);
    const float head[4][4] = {{v.proj_x, v.proj_y, v.proj_off_x, v.proj_off_y},
                              {v.ref_w, v.ref_h, v.near, 0.0f},
                              {w, h, recip(v.width), recip(v.height)},
                              {v.jitter_x, v.jitter_y, gain, 1.0f}};
    // Fills the first 64 bytes, which are vproj, scr, tgt and tm in that order; moving these
    // members in LightCB would break the copy.
    std::memcpy(&cb, head, sizeof head);
    std::uint32_t n = 0;
    const std::uint32_t count = frame.light_count < kMaxLights ? frame.light_count : kMaxLights;
    // `i` walks the frame's lights while `n` counts those taken, so a skipped light uses up no
    // row. With lights 0, 1, 2 and light 1 shadowed, light 2 lands in row 1 and the result is 2.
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
    // Written last because the count is known only after the loop; the head copy left 0 here.
    cb.scr[3] = float(n);
    return n;
}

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
        // The family stays `own`, so the cache file takes its "spfx_" prefix from the name itself.
        r.source = layer_text();
        r.name = "spfx_lights";
        r.samples = samples_;
        r.cache = cache;
        r.root = &rd;
        gpu::ShaderCode vs, ps;
        try {
            // `r.entry` still names the failing entry when the catch below builds its message.
            r.entry = "VSLight", r.profile = "vs_5_0";
            vs = compile_layer_shader(r);
            r.entry = "PSLight", r.profile = "ps_5_0";
            ps = compile_layer_shader(r);
        } catch (const std::runtime_error& e) {
            // "special fx shader spfx_lights/ENTRY: TEXT" becomes the pass's own wording.
            const std::string text = e.what();
            // The first ": " follows the entry name, so "special fx shader spfx_lights/VSLight:
            // bad token" becomes "special fx lights shader VSLight: bad token".
            const auto colon = text.find(": ");
            throw std::runtime_error("special fx lights shader " + r.entry +
                                     (colon == std::string::npos ? ": compile failed" : text.substr(colon)));
        }
        gpu::PipelineDesc p;
        p.root = root_;
        p.vs = vs;
        p.ps = ps;
        p.target = gpu::Format::r8g8b8a8_unorm;
        // Gives light * target + target, that is target * (1 + light): 0.4 under a light of 0.5
        // becomes 0.6. Black pixels stay black, however strong the light.
        p.blend = gpu::colour_blend(gpu::BlendFactor::dest_color, gpu::BlendFactor::one);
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
                // LightCB's 1088 bytes must fit; 1280 is the next multiple of 256, the alignment
                // constant buffers need.
                constants_[s] =
                    device_.create_buffer({1280, gpu::HeapType::upload, gpu::state::generic_read, "special fx light constants"});
            } catch (const std::exception& e) {
                throw lights_failed("light constants", e);
            }
            mapped_[s] = device_.map(constants_[s]);
            if (mapped_[s] == nullptr) throw std::runtime_error("special fx lights: Map failed (no address)");
        }
        // A timer that cannot get its queries or buffers stays off instead of throwing, so the
        // pass still works without timings.
        timer_.init(device_);
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the parts already
        // made are released here.
        release();
        throw;
    }
}

SpfxLightPass::~SpfxLightPass() { release(); }

// Handles are tested and then cleared, so the destructor may follow an explicit call. The null
// mapped pointers also keep a later draw() from recording anything but timer marks.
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

std::uint32_t SpfxLightPass::draw(gpu::CommandList& list, std::uint32_t frame_index, const SpfxFrame& frame,
                                  const SpfxView& view, std::uint32_t depth_srv, bool skip_shadowed, float gain) {
    LightCB cb;
    const std::uint32_t n = fill_light_cb(frame, view, skip_shadowed, gain, cb);
    const std::uint32_t slot = frame_index & 1;
    // The marks lie outside the test for lights, so a frame without lights still yields a valid,
    // short timing.
    timer_.begin(list, slot);
    if (n > 0 && mapped_[slot] != nullptr) {
        std::memcpy(mapped_[slot], &cb, sizeof cb);
        list.set_root_signature(root_);
        list.set_constant_buffer(0, constants_[slot], 0);
        list.set_table(1, depth_srv);
        list.set_pipeline(pso_);
        // Six vertices make one quad, and each of the `n` instances is one light.
        list.draw(6, n, 0, 0);
    }
    timer_.end(list, slot);
    drawn_[slot] = n;
    return n;
}

}  // namespace qel::spfx
