/*
 * Records one frame of auto exposure in a fixed order: constants and, when needed, curve tables go
 * up, the meter steps the exposure state, the glow is built, the scene target is re-toned, and the
 * state is copied out on request. Two state textures alternate, and current_ switches right after
 * the meter, so the passes recorded later in the frame read the new state. Upload and read-back
 * memory is split into two slots, so a slot must not be recorded again while the GPU still works
 * on its previous frame. The constructor makes all GPU objects, and release gives them back.
 */
#include "runtime/renderer/atmosphere/gpu/exposure_pass.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "runtime/gpu/device/ray_tracing.h"
#include "runtime/gpu/device/shaders/shader_compiler.h"
#include "runtime/renderer/atmosphere/gpu/exposure_shader.h"
#include "runtime/renderer/atmosphere/gpu/support/checked_step.h"

namespace qel::atmosphere {
namespace {

// Upload buffer per slot: constants at 0, the tables at 256.
constexpr std::uint64_t kSlotBytes = 256 + 1536 * 4;
constexpr std::uint32_t kStateWidth = 16;
// One row of 16 floats takes 64 bytes, but Direct3D 12 places texture rows in a buffer at
// multiples of 256, so slot 1 starts at byte 256.
constexpr std::uint32_t kReadbackPitch = 256;

// Fills in what the pipelines share. Alpha is left out of the write mask, so a draw keeps the
// target's alpha; callers change the mask, samples or blend on the returned copy before creating
// the pipeline.
gpu::PipelineDesc pass(gpu::RootSignature root, const gpu::ShaderCode& vs, const gpu::ShaderCode& ps,
                       gpu::Format format, const char* name) {
    gpu::PipelineDesc p;
    p.root = root;
    p.vs = vs;
    p.ps = ps;
    p.target = format;
    p.write_mask = gpu::write_mask::red | gpu::write_mask::green | gpu::write_mask::blue;
    p.name = name;
    return p;
}

}  // namespace

ExposurePass::ExposurePass(gpu::Device& device, const gpu::ShaderCache& cache, gpu::DescriptorHeap srv,
                           std::uint32_t base, std::uint32_t samples)
    : device_(device), srv_(srv), base_(base) {
    ExposureShaderCode code;
    try {
        // Compute is requested under the same test that guards the compute pipeline below, so
        // code.meter_cs is filled whenever that pipeline is made. Nothing has been created on the
        // device yet, so a failure here needs no release.
        code = compile_exposure_shaders(cache, samples > 1, device.ray_tracing() != nullptr);
    } catch (const gpu::ShaderCompileError& e) {
        throw std::runtime_error(std::string("exposure shader ") + e.what());
    }
    compiled_ = code.compiled, from_cache_ = code.from_cache;
    try {
        root_ = checked_step("exposure", "root signature",
            [&] { return device.create_root_signature(exposure_root_signature()); });
        meter_ = checked_step("exposure", "meter pipeline", [&] {
            gpu::PipelineDesc p = pass(root_, code.vs, code.meter, gpu::Format::r32_float, "exposure meter");
            p.write_mask = gpu::write_mask::red;
            return device.create_pipeline(p);
        });
        if (gpu::RayTracingDevice* rt = device.ray_tracing()) {
            meter_root_ = checked_step("exposure", "meter root signature",
                               [&] { return device.create_root_signature(exposure_meter_root_signature()); });
            meter_cs_ = checked_step("exposure", "meter compute pipeline",
                             [&] { return rt->create_compute_pipeline({meter_root_, code.meter_cs, "exposure meter"}); });
        }
        bright_ = checked_step("exposure", "bright pipeline", [&] {
            return device.create_pipeline(pass(root_, code.vs, code.bright, gpu::Format::r11g11b10_float, "bright"));
        });
        blur_ = checked_step("exposure", "blur pipeline", [&] {
            return device.create_pipeline(pass(root_, code.vs, code.blur, gpu::Format::r11g11b10_float, "blur"));
        });
        if (samples <= 1) {
            tone_ = checked_step("exposure", "tone pipeline", [&] {
                return device.create_pipeline(pass(root_, code.vs, code.tone, gpu::Format::r8g8b8a8_unorm, "tone"));
            });
        } else {
            // destination x source x 2, and the glow added; alpha kept.
            gpu::PipelineDesc ratio = pass(root_, code.vs, code.tone_ratio, gpu::Format::r8g8b8a8_unorm, "tone ratio");
            ratio.samples = samples;
            // Source x destination plus destination x source gives twice the product, which lets
            // an 8-bit shader output brighten as well as darken: 0.5 leaves a pixel as it is, 1.0
            // doubles it, 0.25 halves it.
            ratio.blend = {true, gpu::BlendFactor::dest_color, gpu::BlendFactor::src_color, gpu::BlendOp::add,
                           gpu::BlendFactor::zero, gpu::BlendFactor::one, gpu::BlendOp::add};
            tone_ratio_ = checked_step("exposure", "tone ratio pipeline",
                [&] { return device.create_pipeline(ratio); });
            gpu::PipelineDesc glow = pass(root_, code.vs, code.tone_glow, gpu::Format::r8g8b8a8_unorm, "tone glow");
            glow.samples = samples;
            glow.blend = {true, gpu::BlendFactor::one, gpu::BlendFactor::one, gpu::BlendOp::add,
                          gpu::BlendFactor::zero, gpu::BlendFactor::one, gpu::BlendOp::add};
            tone_glow_ = checked_step("exposure", "tone glow pipeline", [&] { return device.create_pipeline(glow); });
        }
        state_rtv_ = device.create_descriptor_heap(gpu::DescriptorKind::render_target, 2);
        for (int i = 0; i < 2; ++i) {
            state_[i] = checked_step("exposure", "exposure state", [&] {
                gpu::TextureDesc d{kStateWidth, 1, gpu::Format::r32_float, true, gpu::state::pixel_shader_resource,
                                   "exposure state"};
                // The compute pipeline has to be settled before the state textures are made,
                // because it decides whether they allow unordered access and whether their views
                // at base + 3 and base + 4 are written.
                d.unordered_access = bool(meter_cs_);
                return device.create_texture(d);
            });
            device.write_descriptor(state_rtv_, std::uint32_t(i), state_[i]);
            device.write_descriptor(srv, base + std::uint32_t(i), state_[i]);
            if (meter_cs_) device.ray_tracing()->write_uav(srv, base + 3 + std::uint32_t(i), state_[i]);
        }
        table_ = checked_step("exposure", "exposure tables", [&] {
            return device.create_texture(
                {256, 6, gpu::Format::r32_float, false, gpu::state::pixel_shader_resource, "exposure tables"});
        });
        device.write_descriptor(srv, base + 2, table_);
        upload_ = checked_step("exposure", "exposure constants", [&] {
            return device.create_buffer({2 * kSlotBytes, gpu::HeapType::upload, gpu::state::generic_read,
                                         "exposure constants"});
        });
        // The buffer is mapped once and the pointer kept; record writes through it each frame.
        upload_bytes_ = static_cast<std::uint8_t*>(checked_step("exposure", "Map",
            [&] { return device.map(upload_); }));
        readback_ = checked_step("exposure", "exposure readback", [&] {
            return device.create_buffer(
                {2 * kReadbackPitch, gpu::HeapType::readback, gpu::state::copy_dest, "exposure readback"});
        });
    } catch (...) {
        // A constructor that throws gets no destructor call, so whatever was made up to the
        // failing step is given back here before the error goes on.
        release();
        throw;
    }
}

ExposurePass::~ExposurePass() { release(); }

// Drops only handles that are set and empties each one afterwards, so it works on a half-built
// pass and a repeated call does nothing. The shader heap srv_ belongs to the renderer and is left
// alone.
void ExposurePass::release() {
    auto drop = [this](auto& h) {
        if (h) device_.destroy(h);
        h = {};
    };
    drop(readback_);
    drop(upload_);
    drop(table_);
    drop(state_[1]);
    drop(state_[0]);
    drop(state_rtv_);
    drop(tone_glow_);
    drop(tone_ratio_);
    drop(tone_);
    drop(blur_);
    drop(bright_);
    drop(meter_);
    // The compute pipeline came from the ray-tracing device and has to go back to it, so the
    // generic drop does not fit.
    if (meter_cs_) device_.ray_tracing()->destroy(meter_cs_);
    meter_cs_ = {};
    drop(meter_root_);
    drop(root_);
}

int ExposurePass::blur_rounds(std::uint32_t height) { return height < 901 ? 1 : height < 1801 ? 2 : 3; }

// Sets the complete graphics binding for one pass, so no pass depends on what was bound before it.
// The state view follows current_, which means a call before the meter's switch binds the old
// state and a call after it the new one.
void ExposurePass::bind(gpu::CommandList& list, std::uint32_t slot, const ExposureTargets& t,
                        std::uint32_t glow_slot) {
    list.set_root_signature(root_);
    list.set_descriptor_heap(srv_);
    list.set_constant_buffer(exposure_root::constants, upload_, slot * kSlotBytes);
    list.set_table(exposure_root::colour, t.colour_slot);
    list.set_table(exposure_root::glow, glow_slot);
    list.set_table(exposure_root::state, base_ + std::uint32_t(current_));
    list.set_table(exposure_root::tables, base_ + 2);
    // Clears the blur axis and tap spacing; the blur sets its own values after this call, and the
    // other order would lose them.
    const std::uint32_t mode[4] = {0, 0, 0, 0};
    list.set_constants(exposure_root::mode, mode, 4, 0);
}

// Draws the next state as a 16 x 1 picture. bind must run while current_ still names the old
// texture, since the new one is the render target and cannot be read in the same draw; current_
// moves on only at the end.
void ExposurePass::record_pixel_meter(gpu::CommandList& list, std::uint32_t slot, const ExposureTargets& t, int next) {
    list.barrier(state_[next], gpu::state::pixel_shader_resource, gpu::state::render_target);
    list.set_render_target(state_rtv_, std::uint32_t(next));
    list.set_viewport({0, 0, float(kStateWidth), 1});
    list.set_scissor({0, 0, std::int32_t(kStateWidth), 1});
    bind(list, slot, t, t.colour_slot);
    list.set_pipeline(meter_);
    list.draw(3, 1, 0, 0);
    list.barrier(state_[next], gpu::state::render_target, gpu::state::pixel_shader_resource);
    current_ = next;
}

void ExposurePass::record(gpu::CommandList& list, std::uint32_t slot, const ExposureTargets& t,
                          const ExposureConstants& c, const std::array<float, 1536>* tables, bool read_back) {
    slot &= 1;
    std::uint8_t* bytes = upload_bytes_ + slot * kSlotBytes;
    // The constants must fit into the slot's first 256 bytes, where the tables begin.
    std::memcpy(bytes, &c, sizeof c);
    // With null tables the upload is skipped once the texture has been filled; the first frame
    // always uploads, so the tone pass never reads an unfilled table.
    if (tables || !tables_uploaded_) {
        // Without tables yet, a plain 2.2 curve and its inverse.
        std::array<float, 1536> own{};
        if (!tables) {
            for (int ch = 0; ch < 3; ++ch)
                for (int i = 0; i < 256; ++i) {
                    // Each channel has its own run of 256 entries, forward curves first: green at
                    // level 128 is entry 256 + 128 = 384 and holds about 0.22.
                    own[ch * 256 + i] = float(std::pow(i / 255.0, 2.2));
                    own[768 + ch * 256 + i] = float(i) / 255;
                }
        }
        std::memcpy(bytes + 256, tables ? tables->data() : own.data(), 1536 * 4);
        list.barrier(table_, gpu::state::pixel_shader_resource, gpu::state::copy_dest);
        // The 1536 floats arrive as six rows of 256, each 1024 bytes long, matching the 256 x 6
        // texture.
        list.copy_buffer_to_texture(table_, upload_, slot * kSlotBytes + 256, 256 * 4);
        list.barrier(table_, gpu::state::copy_dest, gpu::state::pixel_shader_resource);
        tables_uploaded_ = true;
    }

    // Meter: the next state from the current one.
    const int next = 1 - current_;
    if (meter_cs_) {
        // One compute group reads the current state and writes the next.
        const std::unique_ptr<gpu::RayTracingList> cl = device_.ray_tracing()->commands(list);
        if (cl == nullptr) throw std::logic_error("exposure: the command list records no compute work");
        list.barrier(state_[next], gpu::state::pixel_shader_resource, gpu::state::unordered_access);
        list.set_descriptor_heap(srv_);
        cl->set_compute_root_signature(meter_root_);
        cl->set_compute_pipeline(meter_cs_);
        cl->set_compute_constant_buffer(exposure_root::constants, upload_, slot * kSlotBytes);
        cl->set_compute_table(exposure_root::colour, t.colour_slot);
        // The glow has not been built yet this frame and its targets may be absent, so the scene
        // copy fills this table.
        cl->set_compute_table(exposure_root::glow, t.colour_slot);
        cl->set_compute_table(exposure_root::state, base_ + std::uint32_t(current_));
        cl->set_compute_table(exposure_root::tables, base_ + 2);
        const std::uint32_t mode[4] = {0, 0, 0, 0};
        cl->set_compute_constants(exposure_root::mode, mode, 4, 0);
        cl->set_compute_table(kExposureMeterOut, base_ + 3 + std::uint32_t(next));
        cl->dispatch(1, 1, 1);
        list.barrier(state_[next], gpu::state::unordered_access, gpu::state::pixel_shader_resource);
        // Switched only after the dispatch is recorded: the tables above needed the old index for
        // reading and the new one for writing.
        current_ = next;
    } else {
        record_pixel_meter(list, slot, t, next);
    }

    // Needs a strength above 0 and both targets; a missing one turns the glow off and leaves the
    // toning in place.
    const bool glow = c.xp_bloom[0] > 0 && t.glow_a && t.glow_b;
    if (glow) {
        // Rounds up so that a partial block of pixels at the edge still gets a texel: a width of
        // 1366 gives 1369 / 4 = 342.
        const std::uint32_t gw = (std::uint32_t(c.xp_size[0]) + 3) / 4, gh = (std::uint32_t(c.xp_size[1]) + 3) / 4;
        list.set_viewport({0, 0, float(gw), float(gh)});
        list.set_scissor({0, 0, std::int32_t(gw), std::int32_t(gh)});
        list.barrier(t.glow_a, gpu::state::pixel_shader_resource, gpu::state::render_target);
        list.set_render_target(t.glow_rtv, t.glow_a_rtv);
        // glow_a is the render target here, so the glow table points at glow_b, which is still in
        // its readable state.
        bind(list, slot, t, t.glow_b_slot);
        list.set_pipeline(bright_);
        list.draw(3, 1, 0, 0);
        list.barrier(t.glow_a, gpu::state::render_target, gpu::state::pixel_shader_resource);
        const int rounds = blur_rounds(t.target_height ? t.target_height : std::uint32_t(c.xp_size[1]));
        for (int r = 0; r < rounds; ++r) {
            const float step = 1.5f * float(r + 1);
            // Axis 0 blurs across from glow_a into glow_b, axis 1 down from glow_b into glow_a.
            // Each round therefore ends in glow_a, the texture the tone pass reads. A height of
            // 1080 gives two rounds, four draws in all.
            for (int axis = 0; axis < 2; ++axis) {
                const gpu::Resource dst = axis == 0 ? t.glow_b : t.glow_a;
                list.barrier(dst, gpu::state::pixel_shader_resource, gpu::state::render_target);
                list.set_render_target(t.glow_rtv, axis == 0 ? t.glow_b_rtv : t.glow_a_rtv);
                bind(list, slot, t, axis == 0 ? t.glow_a_slot : t.glow_b_slot);
                list.set_pipeline(blur_);
                float mode[4] = {0, axis == 0 ? 1.0f : 0.0f, axis == 0 ? 0.0f : 1.0f, step};
                list.set_constants(exposure_root::mode, mode, 4, 0);
                list.draw(3, 1, 0, 0);
                list.barrier(dst, gpu::state::render_target, gpu::state::pixel_shader_resource);
            }
        }
    }

    // No barrier is recorded for the scene target or its copy, so the caller must hand them over
    // ready for drawing and for reading. The scissor keeps the toning inside the 3D window.
    list.set_render_target(t.rtv, t.rtv_slot);
    list.set_viewport(t.viewport);
    list.set_scissor(t.scissor);
    bind(list, slot, t, glow ? t.glow_a_slot : t.colour_slot);
    if (tone_) {
        list.set_pipeline(tone_);
        list.draw(3, 1, 0, 0);
    } else {
        list.set_pipeline(tone_ratio_);
        list.draw(3, 1, 0, 0);
        // The glow has to come second: added before the ratio draw, it would be scaled by the
        // ratio too.
        if (glow) {
            list.set_pipeline(tone_glow_);
            list.draw(3, 1, 0, 0);
        }
    }

    if (read_back) {
        // current_ already names the state metered this frame, so the copy holds this frame's
        // result.
        list.barrier(state_[current_], gpu::state::pixel_shader_resource, gpu::state::copy_source);
        list.copy_texture_to_buffer(readback_, slot * kReadbackPitch, kReadbackPitch, state_[current_]);
        list.barrier(state_[current_], gpu::state::copy_source, gpu::state::pixel_shader_resource);
    }
    // Also clears the flag when nothing was copied, so state cannot return values left by an older
    // frame in this slot.
    pending_[slot] = read_back;
}

std::optional<ExposureState> ExposurePass::state(std::uint32_t slot) {
    slot &= 1;
    if (!pending_[slot]) return std::nullopt;
    // A read-back is handed out once; a second call gives nothing until record asks for another
    // copy.
    pending_[slot] = false;
    float w[9];
    std::memcpy(w, static_cast<const std::uint8_t*>(device_.map(readback_)) + slot * kReadbackPitch, sizeof w);
    ExposureState s;
    s.exposure = w[0], s.goal = w[1], s.held = w[2], s.metered = w[3], s.target = w[4];
    // The sixth word is taken bit for bit, since a float conversion would change it; the frame
    // count is stored as a number and is converted.
    std::memcpy(&s.magic, &w[5], 4);
    s.lit_share = w[6];
    s.frames = std::uint32_t(w[7]);
    s.goal_raw = w[8];
    return s;
}

}  // namespace qel::atmosphere
