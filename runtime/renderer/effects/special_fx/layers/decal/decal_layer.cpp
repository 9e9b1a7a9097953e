/*
 * Owns the decal layer's GPU objects and records its draw. The init method loads the atlas,
 * compiles both shaders and builds the pipeline. Each frame, prepare fills gpu_ and cb_ on the
 * CPU, and record then copies them into upload memory and draws one box per entry. The shutdown
 * method releases everything and also serves as the cleanup path for a failed init.
 */
#include "runtime/renderer/effects/special_fx/layers/decal/decal_layer.h"

#include <cstdio>
#include <cstring>
#include <exception>

#include "runtime/renderer/effects/special_fx/frame/budget.h"
#include "runtime/renderer/effects/special_fx/layers/gpu/compile.h"

namespace qel::spfx {

namespace decal_root {
// These indices must follow the order of the parameters in decal_root_desc.
constexpr std::uint32_t constants = 0, decals = 1, atlas = 2, depth = 3;
}

DecalLayer::DecalLayer() : env_(layer_env()) {}

DecalLayer::~DecalLayer() { shutdown(); }

// Starting with shutdown lets a layer be initialised again without leaking its old objects. The
// cap and the quality flag are overwritten here, so set_cap and set_high only last when called
// afterwards, while set_picture must come before.
bool DecalLayer::init(const SpfxInitContext& ctx) {
    shutdown();
    if (ctx.device == nullptr) return false;  // no device: the layer cannot exist
    device_ = ctx.device;
    high_ = ctx.high;
    cap_ = kCaps[high_ ? 1 : 0].decals;
    const bool loaded = picture_.empty() ? atlas_.load(*device_, "decals.png", 1024)
                                         : atlas_.load_image(*device_, picture_, 1024);
    if (!loaded) {
        std::fprintf(stderr, "special_fx decals: assets/fx/decals.png not found\n");
        shutdown();
        return false;
    }
    try {
        const gpu::RootSignatureDesc rd = decal_root_desc();
        try {
            root_ = device_->create_root_signature(rd);
        } catch (const std::exception& e) {
            throw creation_failed("root signature", e);
        }
        ShaderRequest r;
        r.source = decal_shader_text();
        r.name = "spfx_decal";
        r.samples = ctx.samples;
        r.cache = ctx.cache;
        r.root = &rd;
        r.entry = "VSDecal", r.profile = "vs_5_0";
        const gpu::ShaderCode vs = compile_layer_shader(r);
        r.entry = "PSDecal", r.profile = "ps_5_0";
        // Set only after the vertex shader is compiled, because the same request is reused for
        // both stages.
        r.second_source = true;  // the multiplier the blend reads
        const gpu::ShaderCode ps = compile_layer_shader(r);
        gpu::PipelineDesc p;
        p.root = root_;
        p.vs = vs;
        p.ps = ps;
        p.target = ctx.color_format;
        // The result is the first output plus the destination times the second output, so one draw
        // can both glow and darken. A multiplier of 1 leaves the destination as it was.
        p.blend = gpu::colour_blend(gpu::BlendFactor::one, gpu::BlendFactor::src1_color);
        p.write_mask = gpu::write_mask::red | gpu::write_mask::green | gpu::write_mask::blue;
        // Drawing the far sides of the box keeps a decal visible when the camera is inside it.
        p.cull = gpu::CullMode::front;
        p.samples = ctx.samples == 0 ? 1 : ctx.samples;
        p.name = "special fx decal pipeline";
        try {
            pso_ = device_->create_pipeline(p);
        } catch (const std::exception& e) {
            throw creation_failed("decal pipeline", e);
        }
        timer_.init(*device_);
    } catch (...) {
        // Releases whatever was already created, then passes the error on so that LayerSet can
        // report it.
        shutdown();
        throw;
    }
    return true;
}

void DecalLayer::record(const SpfxRecordContext& ctx) {
    if (ctx.stage != stage::surface || ctx.list == nullptr || !pso_) return;
    gpu::CommandList& list = *ctx.list;
    const std::uint32_t atlas_slot = ctx.srv != nullptr ? ctx.srv(ctx.user, ctx.layer, 0) : layer_descriptor(ctx.layer, 0);
    // Comes before the empty check, so the atlas gets its call even in frames without decals.
    atlas_.ready(list, ctx.heap, atlas_slot);
    if (gpu_.empty() || ctx.upload == nullptr) return;
    // Both requests are made before any draw command. If either fails, the frame goes without
    // decals and the timer is never begun without its end.
    BufferSpan cb, inst;
    void* pc = ctx.upload(ctx.user, sizeof(DecalCB), &cb);
    if (pc == nullptr) return;
    void* pi = ctx.upload(ctx.user, gpu_.size() * sizeof(DecalGpu), &inst);
    if (pi == nullptr) return;
    std::memcpy(pc, &cb_, sizeof cb_);
    std::memcpy(pi, gpu_.data(), gpu_.size() * sizeof(DecalGpu));
    timer_.begin(list, ctx.slot);
    list.set_root_signature(root_);
    list.set_descriptor_heap(ctx.heap);
    list.set_constant_buffer(decal_root::constants, cb.buffer, cb.offset);
    list.set_shader_resource(decal_root::decals, inst.buffer, inst.offset);
    list.set_table(decal_root::atlas, atlas_slot);
    list.set_table(decal_root::depth, ctx.depth_srv);
    list.set_pipeline(pso_);
    list.draw(36, std::uint32_t(gpu_.size()), 0, 0);
    timer_.end(list, ctx.slot);
}

void DecalLayer::resolve(gpu::CommandList& list, std::uint32_t slot) { timer_.resolve(list, slot); }

double DecalLayer::read_ms(std::uint32_t slot) { return timer_.read_ms(slot); }

// May be called repeatedly, since the handles and device pointer are cleared. Live decals and seen
// ids are kept.
void DecalLayer::shutdown() {
    atlas_.release();
    timer_.release();
    if (device_ != nullptr) {
        if (pso_) device_->destroy(pso_);
        if (root_) device_->destroy(root_);
    }
    pso_ = {};
    root_ = {};
    device_ = nullptr;
}

}  // namespace qel::spfx
