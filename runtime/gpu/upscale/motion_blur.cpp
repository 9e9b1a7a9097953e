/*
 * Blurs the upscaled picture along its motion in three compute passes, where each pass reads what
 * the one before wrote: tile maxima, neighbourhood maxima, then the final gather. `create` builds
 * the size-independent objects once; `apply` then works out the constants, lets `ensure` fit the
 * textures to the sizes, and records the passes. Descriptors live in one heap split into sets that
 * successive calls take in turn. Between calls the output rests in the pixel-read state and the
 * tile textures in the unordered-access state, which the barriers rely on. A failure goes through
 * `fail`, after which `apply` returns null.
 */
#include "runtime/gpu/upscale/motion_blur.h"

#include <algorithm>
#include <cmath>

#include "runtime/gpu/device/pipeline_builds.h"
#include "runtime/gpu/device/ray_tracing.h"
#include "runtime/gpu/device/shaders/shader_compiler.h"
#include "runtime/gpu/shader_files/shader_files.h"

namespace qel::upscale {
namespace {

constexpr gpu::ResourceStates kUav = gpu::state::unordered_access;
constexpr gpu::ResourceStates kComputeRead = gpu::state::non_pixel_shader_resource;
constexpr gpu::ResourceStates kPixelRead = gpu::state::pixel_shader_resource;

// Descriptor indices within one set of 18.
enum SetIndex : std::uint32_t {
    // Each pass owns four read slots followed by two write slots, matching the table lengths in
    // `rootSignature`. Changing one of these numbers means changing the tables, the null views and
    // `kSetSize` with it.
    kTileSrv = 0,    // t0 motion, t1 depth, t2 null, t3 null
    kTileUav = 4,    // u0 tile max, u1 null
    kNeighSrv = 6,   // t0-t2 null, t3 tile max
    kNeighUav = 10,  // u0 neighbour max, u1 null
    kBlurSrv = 12,   // t0 motion, t1 depth, t2 colour, t3 neighbour max
    kBlurUav = 16,   // u0 null, u1 output
};

// Positions in the parameter list of `rootSignature`; the order there must stay the same.
enum Root : std::uint32_t { kConstants = 0, kViews = 1, kWrites = 2 };

gpu::RootSignatureDesc rootSignature() {
    using Kind = gpu::RootParameter::Kind;
    gpu::RootSignatureDesc d;
    gpu::RootParameter writes{Kind::table, 0, 2, gpu::Visibility::all};
    writes.unordered = true;
    d.parameters = {{Kind::constants, 0, 16, gpu::Visibility::all}, {Kind::table, 0, 4, gpu::Visibility::all},
                    writes};
    gpu::StaticSampler s;
    s.reg = 0;
    s.filter = gpu::Filter::linear;
    s.visibility = gpu::Visibility::all;
    d.samplers = {s};
    return d;
}

// Division rounded up, so a partial tile or group at the edge is still covered: 1920 pixels in
// tiles of 13 give 148, not 147. `size` must not be zero.
std::uint32_t groups(std::uint32_t n, std::uint32_t size) { return (n + size - 1) / size; }

}  // namespace

std::uint32_t motionBlurTile(std::int32_t level, std::uint32_t renderHeight) {
    const double k = level == 2 ? 0.025 : 0.012;
    const auto tile = std::uint32_t(std::ceil(double(renderHeight) * k));
    return std::clamp<std::uint32_t>(tile, 8, 64);
}

// The blur aims at a share of the frame time, with that time held between 1/240 and 1/30 s. At
// high, 16.6 ms gives 0.5; 2 ms gives about 1.04, more than the frame's own motion; 100 ms gives
// about 0.17, so slow frames don't smear. The floor of 0.5 ms keeps the division away from zero.
float motionBlurShutter(std::int32_t level, float frameTimeMs) {
    const double e = std::max(double(frameTimeMs), 0.5) * 0.001;
    const double s = level == 2 ? 0.5 : 0.35;
    return float(std::min(std::max(e, 1.0 / 240.0), 1.0 / 30.0) * s / e);
}

MotionBlurConstants motionBlurConstants(const MotionBlurFrame& f) {
    MotionBlurConstants c;
    const std::uint32_t tile = motionBlurTile(f.level, f.renderHeight);
    c.render_size[0] = f.renderWidth;
    c.render_size[1] = f.renderHeight;
    c.out_size[0] = f.outputWidth;
    c.out_size[1] = f.outputHeight;
    // The tile grid covers the render size, not the output size, because motion and depth come at
    // render size. It also sets the size of the tile textures in `ensure`.
    c.tiles[0] = groups(f.renderWidth, tile);
    c.tiles[1] = groups(f.renderHeight, tile);
    c.tile = tile;
    c.taps = f.level == 2 ? 16 : 10;
    c.shutter = motionBlurShutter(f.level, f.frameTimeMs);
    // The length limit equals the tile edge, so it grows with the render height and the level just
    // as the tile does.
    c.max_len = float(tile);
    c.dead = 0.5f;
    // Zero or a negative distance is replaced by 1, so the shader gets a positive value.
    c.near_plane = f.nearPlane > 0.0f ? f.nearPlane : 1.0f;
    c.frame = float(f.frameIndex % 64);
    return c;
}

MotionBlur::MotionBlur(gpu::Device& device) : device_(device) {}

MotionBlur::~MotionBlur() { release(); }

// Clearing `ready_` turns the blur off for later calls too, since nothing but `create` sets it
// again.
void MotionBlur::fail(const std::string& text) {
    error_ = text;
    ready_ = false;
}

void MotionBlur::release() {
    for (gpu::Resource* r : {&output_, &tileMax_, &neighbourMax_}) {
        if (*r) device_.destroy(*r);
        *r = {};
    }
    if (heap_) device_.destroy(heap_);
    heap_ = {};
    // Pipelines were made by the compute interface and go back through it, before the root
    // signature they were built with.
    if (gpu::RayTracingDevice* rt = device_.ray_tracing()) {
        for (gpu::ComputePipeline* p : {&tile_, &neighbour_, &blur_}) {
            if (*p) rt->destroy(*p);
            *p = {};
        }
    }
    if (root_) device_.destroy(root_);
    root_ = {};
}

// `ready_` is set only at the very end, so an early return leaves the blur off. What was made up
// to then stays in the members until `release`.
void MotionBlur::create() {
    gpu::RayTracingDevice* rt = device_.ray_tracing();
    if (!rt) return fail("motion blur: the device runs no compute work");
    const gpu::RootSignatureDesc desc = rootSignature();
    try {
        root_ = device_.create_root_signature(desc);
    } catch (const std::exception&) {
        return fail("motion blur: root signature creation failed");
    }
    std::string text;
    try {
        text = gpu::shader_text("runtime/gpu/upscale/motion_blur.hlsl");
    } catch (const std::exception& e) {
        return fail(std::string("motion blur shader: ") + e.what());
    }
    // The shader bindings come from the same description as the root signature, so the two cannot
    // drift apart.
    const auto bindings = gpu::binding_layout(desc);
    for (auto [entry, slot] : {std::pair{"CSTile", &tile_}, std::pair{"CSNeigh", &neighbour_},
                               std::pair{"CSBlur", &blur_}}) {
        gpu::ShaderCode code;
        try {
            gpu::CompileRequest r;
            r.source = text;
            r.source_name = "motion_blur";
            r.entry = entry;
            r.profile = "cs_5_0";
            r.bindings = bindings;
            code = gpu::compile_hlsl(r);
        } catch (const gpu::BuildsStopped&) {
            // A compile refused because the program closes is no failure of
            // the blur: it stays off for the last frames, with nothing to report.
            return;
        } catch (const gpu::ShaderCompileError& e) {
            return fail(std::string("motion blur shader: ") + (e.compiler_text().empty() ? entry : e.compiler_text()));
        } catch (const std::exception& e) {
            return fail(std::string("motion blur shader: ") + e.what());
        }
        try {
            *slot = rt->create_compute_pipeline({root_, code, std::string("motion blur ") + entry});
        } catch (const gpu::BuildsStopped&) {
            return;
        } catch (const std::exception&) {
            return fail("motion blur: compute pipeline creation failed");
        }
    }
    try {
        heap_ = device_.create_descriptor_heap(gpu::DescriptorKind::shader_resource, kSets * kSetSize);
        initNullDescriptors();
    } catch (const std::exception&) {
        return fail("motion blur: descriptor heap failed");
    }
    ready_ = true;
}

// Fills the 8 slots of a set that its passes leave unused, because the tables span them all the
// same. The other 10 are written by `ensure` and `apply`.
void MotionBlur::initNullDescriptors() {
    gpu::RayTracingDevice& rt = *device_.ray_tracing();
    for (std::uint32_t set = 0; set < kSets; ++set) {
        const std::uint32_t base = set * kSetSize;
        for (std::uint32_t i : {kTileSrv + 2, kTileSrv + 3, kNeighSrv + 0, kNeighSrv + 1, kNeighSrv + 2})
            rt.write_null_view(heap_, base + i, gpu::Format::r32_float, false);
        for (std::uint32_t i : {kTileUav + 1, kNeighUav + 1, kBlurUav + 0})
            rt.write_null_view(heap_, base + i, gpu::Format::r32_float, true);
    }
}

// Remakes only what changed size: the output follows the output size, the two tile textures the
// tile grid. A new output destroys the texture an earlier `apply` returned.
bool MotionBlur::ensure(std::uint32_t ow, std::uint32_t oh, std::uint32_t tx, std::uint32_t ty) {
    gpu::RayTracingDevice& rt = *device_.ray_tracing();
    if (!output_ || outputWidth_ != ow || outputHeight_ != oh) {
        if (output_) device_.destroy(output_);
        output_ = {};
        outputWidth_ = outputHeight_ = 0;
        try {
            gpu::TextureDesc d{ow, oh, gpu::Format::r16g16b16a16_float, false, kPixelRead, "motion blur output"};
            d.unordered_access = true;
            output_ = device_.create_texture(d);
        } catch (const std::exception&) {
            output_ = {};
        }
        if (!output_) {
            fail("motion blur: output texture failed");
            return false;
        }
        outputWidth_ = ow;
        outputHeight_ = oh;
        // A new texture needs new views in all the sets, since later calls go through each of
        // them.
        for (std::uint32_t set = 0; set < kSets; ++set) rt.write_uav(heap_, set * kSetSize + kBlurUav + 1, output_);
    }
    if (tileMax_ && tilesX_ == tx && tilesY_ == ty) return true;
    for (gpu::Resource* r : {&tileMax_, &neighbourMax_}) {
        if (*r) device_.destroy(*r);
        *r = {};
    }
    // Zeroed before creation, so after a failure the size test above cannot match a half-made
    // pair.
    tilesX_ = tilesY_ = 0;
    try {
        gpu::TextureDesc d{tx, ty, gpu::Format::r16g16_float, false, kUav, "motion blur tile max"};
        d.unordered_access = true;
        tileMax_ = device_.create_texture(d);
        d.name = "motion blur neighbour max";
        neighbourMax_ = device_.create_texture(d);
    } catch (const std::exception&) {
    }
    // Catches both a throw and an empty handle; if only the second texture failed, the first is
    // still held and is freed later.
    if (!tileMax_ || !neighbourMax_) {
        fail("motion blur: tile textures failed");
        return false;
    }
    tilesX_ = tx;
    tilesY_ = ty;
    // The tile maximum is written by the first pass and read by the second, the neighbour maximum
    // written by the second and read by the third, hence two views of each.
    for (std::uint32_t set = 0; set < kSets; ++set) {
        const std::uint32_t base = set * kSetSize;
        rt.write_uav(heap_, base + kTileUav, tileMax_);
        device_.write_descriptor(heap_, base + kNeighSrv + 3, tileMax_);
        rt.write_uav(heap_, base + kNeighUav, neighbourMax_);
        device_.write_descriptor(heap_, base + kBlurSrv + 3, neighbourMax_);
    }
    return true;
}

gpu::Resource MotionBlur::apply(gpu::CommandList& list, gpu::Resource colour, gpu::Resource motion,
                                gpu::Resource depth, const MotionBlurFrame& frame) {
    if (!ready_ || !colour || !motion || !depth || frame.level == 0 || frame.renderWidth == 0 ||
        frame.renderHeight == 0 || frame.outputWidth == 0 || frame.outputHeight == 0)
        return {};
    const MotionBlurConstants c = motionBlurConstants(frame);
    gpu::RayTracingDevice& rt = *device_.ray_tracing();
    try {
        if (!ensure(frame.outputWidth, frame.outputHeight, c.tiles[0], c.tiles[1])) return {};
        const std::unique_ptr<gpu::RayTracingList> cl = rt.commands(list);
        if (!cl) return {};
        // Sets are taken in rotation, so a call leaves the descriptors of the previous seven calls
        // alone. The fourth call, with `calls_` at 3, has its base at 54 and its blur views from
        // 66.
        const std::uint32_t set = calls_ % kSets;
        ++calls_;
        const std::uint32_t base = set * kSetSize;
        SetViews& w = written_[set];
        // Views are rewritten only when the handle differs from the one this set last held. Motion
        // and depth are read by the first and last passes, so they go into two slots.
        if (w.motion != motion) {
            device_.write_descriptor(heap_, base + kTileSrv + 0, motion);
            device_.write_descriptor(heap_, base + kBlurSrv + 0, motion);
            w.motion = motion;
        }
        if (w.depth != depth) {
            device_.write_descriptor(heap_, base + kTileSrv + 1, depth);
            device_.write_descriptor(heap_, base + kBlurSrv + 1, depth);
            w.depth = depth;
        }
        if (w.colour != colour) {
            device_.write_descriptor(heap_, base + kBlurSrv + 2, colour);
            w.colour = colour;
        }

        list.set_descriptor_heap(heap_);
        cl->set_compute_root_signature(root_);
        // The 16 values are the 64 bytes of the structure in 32-bit units. They are set once and
        // serve all three passes, which share the root signature.
        cl->set_compute_constants(kConstants, &c, 16, 0);
        cl->set_compute_pipeline(tile_);
        cl->set_compute_table(kViews, base + kTileSrv);
        cl->set_compute_table(kWrites, base + kTileUav);
        // One group per tile here, while the later passes get one group per 8 x 8 block of tiles
        // or pixels.
        cl->dispatch(c.tiles[0], c.tiles[1], 1);
        // Makes the tile maxima finished and readable before the next pass samples them.
        list.barrier(tileMax_, kUav, kComputeRead);

        cl->set_compute_pipeline(neighbour_);
        cl->set_compute_table(kViews, base + kNeighSrv);
        cl->set_compute_table(kWrites, base + kNeighUav);
        cl->dispatch(groups(c.tiles[0], 8), groups(c.tiles[1], 8), 1);
        const gpu::Barrier toBlur[2] = {{neighbourMax_, kUav, kComputeRead}, {output_, kPixelRead, kUav}};
        list.barrier(toBlur);

        cl->set_compute_pipeline(blur_);
        cl->set_compute_table(kViews, base + kBlurSrv);
        cl->set_compute_table(kWrites, base + kBlurUav);
        cl->dispatch(groups(frame.outputWidth, 8), groups(frame.outputHeight, 8), 1);
        // Puts the three textures back into the states they were created in, which the next call's
        // barriers take as their starting point.
        const gpu::Barrier after[3] = {
            {output_, kUav, kPixelRead}, {tileMax_, kComputeRead, kUav}, {neighbourMax_, kComputeRead, kUav}};
        list.barrier(after);
    } catch (const std::exception& e) {
        // A throw may come between barriers and leave the textures in other states, so the blur is
        // turned off for good.
        fail(std::string("motion blur: recording failed: ") + e.what());
        return {};
    }
    ++applied_;
    return output_;
}

}  // namespace qel::upscale
