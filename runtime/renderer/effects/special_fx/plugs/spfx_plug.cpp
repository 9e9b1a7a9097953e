// The special effects engine in the frame: made at construction with a
// special-effects level above 0 (the director configured, its effect map
// and tunes loaded, the light pass beside the layers when the layer mask
// has the lights bit, the layers that accept their start-up kept, an upload
// ring per frame slot for them); each frame its stages recorded into the
// scene colour with the scene depth readable (the light pass first in the
// surface stage), the layers' share of the reactive mask after the
// delivery, their stamps resolved at the frame end and, with the GPU-timing
// option, their times read back and logged.
#include "runtime/renderer/effects/special_fx/plugs/spfx_plug.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "runtime/renderer/core/plugs/core_plugs.h"
#include "runtime/renderer/core/renderer_impl.h"
#include "runtime/renderer/effects/special_fx/director/spfx_setup.h"
#include "runtime/renderer/effects/special_fx/frame/palette.h"
#include "runtime/renderer/effects/special_fx/layers/core/layer.h"
#include "runtime/renderer/effects/special_fx/layers/factory.h"
#include "runtime/renderer/effects/special_fx/plugs/spfx_plug_switches.h"
#include "runtime/renderer/effects/special_fx/vocabulary.h"
#include "runtime/platform/process/test_hooks.h"
#include "runtime/gpu/device/pipeline_builds.h"

namespace qel::scene_render {

namespace state = gpu::state;

// The layers place their views in the heap's block of effect layers.
static_assert(spfx::kLayerDescriptorBase == heap_slot::kSpfxLayers &&
                  spfx::layer_descriptor(7, 7) < heap_slot::kSpfxLayers + heap_slot::kSpfxLayerCount,
              "the effect layers' views lie in their block of the heap");

namespace {

// The lights bit of the layer mask (0x02): the director builds its lights, the
// light pass exists and draws them, all under this one bit.
constexpr std::uint32_t kLightsBit = spfx::kLayerLights;
constexpr std::uint32_t kDepthView = slot(Srv::depth);

// Callback behind SpfxRecordContext::copy_scene; `user` is the renderer that spfx_context stores
// there, so the cast holds only for contexts made by it.
std::uint32_t copy_scene(void* user) {
    auto& r = *static_cast<SceneRenderer::Impl*>(user);
    r.copy_destination_for_read();
    return 1;  // the readable colour copy
}

std::uint32_t layer_view(void*, std::uint32_t layer, std::uint32_t k) { return spfx::layer_descriptor(layer, k); }

// Takes room for a layer's per-frame data from the current slot's ring. Answers null when the
// engine or the ring is absent, when more than the ring's whole size is asked or when the ring
// gives nothing; `where` is then left untouched, so a layer must test the pointer first.
void* upload(void* user, std::uint64_t bytes, spfx::BufferSpan* where) {
    auto& r = *static_cast<SceneRenderer::Impl*>(user);
    // The size test also comes before the cast to 32 bits below, which would otherwise cut a huge
    // request down to a small one.
    if (!r.spfx || bytes > spfx::SlotUploadRing::kSize) return nullptr;
    const std::uint32_t slot = std::uint32_t(r.frame_slot) & 1u;
    std::optional<spfx::SlotUploadRing>& ring = r.spfx->ring[slot];
    if (!ring) return nullptr;
    std::uint64_t offset = 0;
    void* p = ring->allocate(std::uint32_t(bytes), &offset);
    if (p != nullptr && where != nullptr) *where = {r.spfx->rings[slot], offset};
    return p;
}

}  // namespace

// The 27 floats are 3 core, 3 rim, 3 smoke, 1 luma, 1 valid flag and 16 histogram values.
// palette_of in the scan reads them back by the same offsets, so the two must change together.
void effect_palette(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height, float (&out)[27]) {
    const spfx::SpfxPalette p = spfx::extract_palette(rgba, width, height);
    std::copy(p.core, p.core + 3, out);
    std::copy(p.rim, p.rim + 3, out + 3);
    std::copy(p.smoke, p.smoke + 3, out + 6);
    out[9] = p.luma;
    out[10] = p.valid != 0 ? 1.0f : 0.0f;
    std::copy(p.histogram, p.histogram + 16, out + 11);
}

// Builds everything in a local state and hands it to `spfx` only at the end. With level 0, or when
// a ring fails to map and the exception leaves, `spfx` keeps the value it had, and the other entry
// points take a null one as engine off.
void SceneRenderer::Impl::init_spfx(const Environment& environment) {
    spfx::SpfxOptionFields fields;
    fields.level = options.special_fx;
    fields.flash = options.spfx_flash;
    fields.distortion = options.spfx_distortion;
    fields.reduced_motion = options.reduced_motion;
    const spfx::SpfxOptions o =
        spfx::spfx_resolve_options(fields, options.effects != 0, options.exact565 != 0, *record);
    if (o.level == 0) return;
    const auto start = std::chrono::steady_clock::now();
    auto s = std::make_unique<SpfxState>();
    s->options = o;
    s->core = std::make_unique<spfx::SpfxCore>();
    const spfx::SpfxSwitches switches = spfx::read_spfx_switches(environment);
    s->core->configure(o.level >= 2 ? 1 : 0, o.flash, o.distortion, switches);
    s->description = spfx::load_effect_config(*s->core, switches, program_folder());
    const std::uint32_t mask = s->core->settings().layer_mask;
    if (spfx::LayerSet::wants_light_pass(mask)) {
        // A light pass that fails to build is given up alone: light_pass stays null, spfx_stage
        // then draws no lights, and the layers are still created.
        try {
            s->light_pass = std::make_unique<spfx::SpfxLightPass>(*device, samples, shader_cache.get());
        } catch (const std::exception& e) {
            if (!gpu::failure_of_the_close(e))
                std::fprintf(stderr, "scene renderer: special_fx lights not available: %s\n", e.what());
        }
    }
    spfx::SpfxInitContext ctx;
    ctx.device = device.get();
    ctx.samples = samples;
    ctx.high = o.level >= 2;
    ctx.cache = shader_cache.get();
    ctx.color_format = gpu::Format::r8g8b8a8_unorm;
    ctx.mask_format = gpu::Format::r8_unorm;
    // Reads the effect runtime as it is now, so that runtime has to be set up before this call for
    // the layers to learn of it.
    ctx.gpu_fx = fx && fx->gpu;
    s->layers.create(spfx::make_spfx_layers(), mask, ctx, stderr);
    // Only the layers are given the upload callback, so without a kept layer the rings stay unmade
    // and upload() would answer null.
    if (!s->layers.layers().empty()) {
        for (std::uint32_t k = 0; k < 2; ++k) {
            s->rings[k] = committed(gpu::BufferDesc{spfx::SlotUploadRing::kSize, gpu::HeapType::upload,
                                                    state::generic_read, "special fx upload ring"});
            auto* mapped = static_cast<std::uint8_t*>(device->map(s->rings[k]));
            if (mapped == nullptr) throw std::runtime_error("Map special fx ring failed");
            s->ring[k].emplace(mapped, 0);
        }
    }
    s->profiling = SpfxPlugSwitches::read(environment).profiling;
    s->node_mask_test = test_hooks().spfx_node_mask_heroes;
    s->ready = true;
    if (s->core->settings().log_level > 0 || levels.render_debug) {
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        std::fprintf(stderr,
                     "scene renderer: special_fx %s (flash %d, distortion %d), %s, lights %s, %zu layers, layer mask "
                     "%08X, created in %.1f ms\n",
                     o.level >= 2 ? "high" : "standard", o.flash ? 1 : 0, o.distortion ? 1 : 0,
                     s->description.c_str(), s->light_pass ? "on" : "off", s->layers.layers().size(), mask, ms);
    }
    spfx = std::move(s);
}

// The director's lights flagged for ray tracing join the traced frame's
// dynamic lights, within the budget of its quality levels.
void SceneRenderer::Impl::spfx_rt_lights(rt::Params& p) {
    // Ray tracing takes the director's lights at level 2 only, and only after this frame's scan
    // has finished.
    if (!spfx || !spfx->frame_active || spfx->options.level != 2 ||
        (spfx->core->settings().layer_mask & kLightsBit) == 0)
        return;
    // The merge works on its own slot type, so the whole table is converted, not just the first
    // light_count entries, and written back in full below together with the count.
    std::vector<spfx::RtLightSlot> slots(p.lights.size());
    for (std::size_t k = 0; k < slots.size(); ++k) {
        const rt::Params::Light& from = p.lights[k];
        spfx::RtLightSlot& to = slots[k];
        std::copy(from.pos.begin(), from.pos.end(), to.pos);
        to.range = from.range;
        std::copy(from.reserved.begin(), from.reserved.end(), to.reserved);
        std::copy(from.color.begin(), from.color.end(), to.colour);
        to.intensity = from.intensity;
    }
    std::uint32_t count = p.light_count;
    const unsigned budget = spfx::spfx_rt_budget(p.pt_level, p.level, p.gi_level);
    const spfx::SpfxFrame& f = spfx->core->frame();
    for (std::uint32_t k = 0; k < f.light_count; ++k) {
        const spfx::SpfxLight& l = f.lights[k];
        if (l.shadowed != 1) continue;
        spfx::RtLightSlot slot{};
        // View-space positions go to the traced frame, whereas the scan hands the effect runtime
        // world positions.
        std::copy(l.view_pos, l.view_pos + 3, slot.pos);
        slot.range = l.range;
        std::copy(l.rgb, l.rgb + 3, slot.colour);
        slot.intensity = l.intensity;
        spfx::spfx_merge_rt_light(slots, count, budget, slot);
    }
    for (std::size_t k = 0; k < slots.size(); ++k) {
        const spfx::RtLightSlot& from = slots[k];
        rt::Params::Light& to = p.lights[k];
        std::copy(from.pos, from.pos + 3, to.pos.begin());
        to.range = from.range;
        std::copy(from.reserved, from.reserved + 4, to.reserved.begin());
        std::copy(from.colour, from.colour + 3, to.color.begin());
        to.intensity = from.intensity;
    }
    p.light_count = count;
}

// Gathers what a layer may use while recording one stage. It points at the renderer, the command
// list and the core's view without owning them, so it is made anew for each use and must not be
// kept.
spfx::SpfxRecordContext SceneRenderer::Impl::spfx_context(std::uint32_t stage) {
    spfx::SpfxRecordContext c;
    c.list = list.get();
    c.device = device.get();
    c.slot = std::uint32_t(frame_slot) & 1u;
    c.stage = stage;
    c.target = target_view(Rtv::colour);
    c.heap = srv;
    c.depth_srv = kDepthView;
    c.frame_cb = {current->frame_constants, 0};
    // A null copy_scene tells surface-stage layers that no readable copy of the colour can be had
    // there; node_mask is likewise null when its pipeline is absent.
    c.copy_scene = stage == spfx::stage::surface ? nullptr : &copy_scene;
    c.srv = &layer_view;
    c.node_mask = has_node_mask() ? &SceneRenderer::Impl::spfx_cb_node_mask : nullptr;
    c.user = this;
    c.upload = &upload;
    c.view = spfx ? &spfx->core->view() : nullptr;
    return c;
}

// spfx_stage casts one enum to the other and tests the result as a bit of active_stages, so the
// values have to agree.
static_assert(std::uint32_t(EffectStage::surface) == spfx::stage::surface &&
              std::uint32_t(EffectStage::effects) == spfx::stage::effects &&
              std::uint32_t(EffectStage::overlay) == spfx::stage::overlay);

void CorePlugs::spfx_stage(EffectStage named) {
    const std::uint32_t stage = std::uint32_t(named);
    SpfxState* s = r_.spfx.get();
    if (s == nullptr || !s->frame_active) return;
    const std::uint32_t slot = std::uint32_t(r_.frame_slot) & 1u;
    const std::uint32_t mask = s->core->settings().layer_mask;
    const spfx::SpfxFrame& frame = s->core->frame();
    bool lights = false;
    if (stage == spfx::stage::surface) {
        // Cleared before the decision about lights, so a frame that draws none does not let
        // spfx_read take up stamps left in this slot earlier.
        s->lights_drawn[slot] = 0;
        lights = s->light_pass && frame.light_count > 0 && (mask & kLightsBit) != 0;
    }
    const bool layers = (s->layers.active_stages() & stage) != 0;
    // With nothing to draw, the fx_begin_draw and fx_end_draw pair is left out altogether.
    if (!lights && !layers) return;
    r_.fx_begin_draw();
    if (lights) {
        const bool traced = s->options.level >= 2 && r_.rt_active;
        const std::uint32_t n = s->light_pass->draw(*r_.list, std::uint32_t(r_.frame_counter), frame,
                                                    s->core->view(), kDepthView, traced, 0.33f);
        // Stores 1 even if the pass drew no light: the entry only has to tell spfx_read that the
        // pass ran in this slot.
        s->lights_drawn[slot] = n != 0 ? n : 1;
    }
    if (layers) {
        s->layers.record(stage, r_.spfx_context(stage));
        s->layers_recorded[slot] = 1;
    }
    r_.fx_end_draw();
}

void CorePlugs::spfx_mask(const OutputTargets& out) {
    SpfxState* s = r_.spfx.get();
    if (s == nullptr || !s->frame_active || !out.mask.heap) return;
    // The test draws into the mask first and changes render targets and bindings, so the layers'
    // target is set after it.
    r_.spfx_node_mask_test(out.mask);
    if (s->layers.layers().empty()) return;
    // The layers can sample the scene depth while the mask is the sole render target; the second
    // barrier puts depth back to depth_write for whatever draws next, and both have to stay
    // paired.
    const gpu::Barrier in[1] = {{r_.targets.depth, state::depth_write, state::pixel_shader_resource}};
    r_.list->barrier(in);
    const gpu::TargetView target[1] = {out.mask};
    r_.list->set_render_targets(target, {});
    spfx::SpfxRecordContext c = r_.spfx_context(spfx::stage::mask);
    c.copy_scene = &copy_scene;
    s->layers.mask(c, out.mask);
    const gpu::Barrier back[1] = {{r_.targets.depth, state::pixel_shader_resource, state::depth_write}};
    r_.list->barrier(back);
}

// Asks for `ready`, not `frame_active`, so the stamps are resolved even in a frame without a scan.
// `slot` is folded to 0 or 1, as for the rings.
void CorePlugs::spfx_end_frame(int slot) {
    SpfxState* s = r_.spfx.get();
    if (s == nullptr || !s->ready) return;
    const std::uint32_t k = std::uint32_t(slot) & 1u;
    if (s->light_pass) s->light_pass->resolve(*r_.list, k);
    s->layers.resolve(*r_.list, k);
}

// With the GPU-timing option the frame's work is complete here (the frame
// end waited for it), so the slot's stamps are this frame's.
void CorePlugs::spfx_read() {
    SpfxState* s = r_.spfx.get();
    if (s == nullptr || !s->ready || r_.options.synchronous == 0) return;
    const std::uint32_t slot = std::uint32_t(r_.frame_slot) & 1u;
    const double light_ms = s->light_pass && s->lights_drawn[slot] != 0 ? s->light_pass->read_ms(slot) : 0.0;
    std::string line;
    // The text line is only asked for while profiling; a null pointer says it is not wanted.
    const double layer_ms = s->layers.read_ms(slot, light_ms, s->profiling ? &line : nullptr);
    if (s->profiling) std::fprintf(stderr, "%s\n", line.c_str());
    r_.stats.spfx_gpu_ms = light_ms + layer_ms;
    s->light_ms_sum += light_ms;
    s->layer_ms_sum += layer_ms;
    // The GPU sums gather over 60 timed frames; at the 60th they are logged if the log level
    // allows and cleared in either case, so each GPU mean covers its own 60 frames.
    if (++s->timed_frames < 60) return;
    if (s->core->settings().log_level > 0) {
        const std::uint64_t frames = s->core->finished_frames();
        const double cpu = frames > 0 ? s->core->sum_ms() / double(frames) : 0.0;
        std::fprintf(stderr,
                     "spfx timing: lights GPU %.4f ms, layers GPU %.4f ms, core CPU %.4f ms per frame (mean of 60)\n",
                     s->light_ms_sum / 60, s->layer_ms_sum / 60, cpu);
    }
    s->light_ms_sum = s->layer_ms_sum = 0;
    s->timed_frames = 0;
}

}  // namespace qel::scene_render
