/*
 * Owns the kept layers and passes the renderer's calls on to them in the order create() was given
 * them. A layer's index in the list goes into the record and mask contexts as its number, so the
 * list stays fixed between create() and shutdown().
 */
#include "runtime/renderer/effects/special_fx/layers/core/layer_set.h"
#include "runtime/gpu/device/pipeline_builds.h"

#include <exception>

namespace qel::spfx {

void LayerSet::create(std::vector<std::unique_ptr<SpfxLayer>> made, std::uint32_t mask, const SpfxInitContext& ctx,
                      std::FILE* errors) {
    shutdown();
    for (auto& layer : made) {
        if ((layer->id() & mask) == 0) continue;  // dropped unopened
        bool kept = false;
        // A layer that throws a std::exception is dropped alone; the loop goes on with the next
        // one.
        try {
            kept = layer->init(ctx);
        } catch (const std::exception& e) {
            if (errors != nullptr && !gpu::failure_of_the_close(e))
                std::fprintf(errors, "scene renderer: special_fx layer %s not available: %s\n", layer->name(),
                             e.what());
        }
        if (!kept) continue;  // destroyed below; its destructor shuts it down
        stages_ |= layer->stages();
        layers_.push_back(std::move(layer));
    }
}

void LayerSet::prepare(const SpfxFrame& frame, const SpfxView& view) {
    for (auto& layer : layers_) layer->prepare(frame, view);
}

void LayerSet::record(std::uint32_t stage, SpfxRecordContext ctx) {
    ctx.stage = stage;
    ctx.mask_target = {};
    if (stage == stage::surface) ctx.copy_scene = nullptr;
    for (std::uint32_t i = 0; i < layers_.size(); ++i) {
        if ((layers_[i]->stages() & stage) == 0) continue;
        ctx.layer = i;
        // Bound anew for each layer, since the one before may have switched targets.
        if (ctx.list != nullptr && ctx.target.heap) ctx.list->set_render_targets({&ctx.target, 1}, {});
        layers_[i]->record(ctx);
    }
}

void LayerSet::mask(SpfxRecordContext ctx, gpu::TargetView mask_target) {
    ctx.stage = stage::mask;
    ctx.mask_target = mask_target;
    for (std::uint32_t i = 0; i < layers_.size(); ++i) {
        ctx.layer = i;
        // No stage test here: layers without a mask inherit the empty default.
        layers_[i]->mask(ctx);
    }
}

void LayerSet::resolve(gpu::CommandList& list, std::uint32_t slot) {
    for (auto& layer : layers_) layer->resolve(list, slot);
}

double LayerSet::read_ms(std::uint32_t slot, double light_ms, std::string* line) {
    char text[512];
    int used = std::snprintf(text, sizeof text, "spfxgpu lights %.4f", light_ms);
    double total = 0.0;
    for (auto& layer : layers_) {
        const double ms = layer->read_ms(slot);
        total += ms;
        // snprintf returns the length it wanted, so used can pass 512; this test then stops
        // further appends and keeps the remaining size from wrapping.
        if (used >= 0 && std::size_t(used) < sizeof text)
            used += std::snprintf(text + used, sizeof text - std::size_t(used), " %s %.4f", layer->name(), ms);
    }
    if (line != nullptr) *line = text;
    // The lights' time appears in the line but is not part of the sum.
    return total;
}

void LayerSet::shutdown() {
    for (auto& layer : layers_) layer->shutdown();
    layers_.clear();
    stages_ = 0;
}

}  // namespace qel::spfx
