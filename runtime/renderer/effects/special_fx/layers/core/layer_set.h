// The layers as the renderer drives them: created from the factory's list
// under the layer mask, prepared every frame in list order, recorded per
// stage with their list index, masked, resolved, timed and shut down. A
// layer whose init returns false is dropped silently; one whose init throws
// is reported and dropped; the next layers then take list indices (and
// descriptor slots) one lower.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "runtime/renderer/effects/special_fx/layers/core/layer.h"

namespace qel::spfx {

class LayerSet {
public:
    // Keeps each layer of `made` whose id is in `mask` and whose init
    // succeeds; reports a throwing init on `errors` when it is not null.
    void create(std::vector<std::unique_ptr<SpfxLayer>> made, std::uint32_t mask, const SpfxInitContext& ctx,
                std::FILE* errors);

    [[nodiscard]] const std::vector<std::unique_ptr<SpfxLayer>>& layers() const { return layers_; }
    // The union of the kept layers' stages.
    [[nodiscard]] std::uint32_t active_stages() const { return stages_; }
    // The light pass goes beside the layers when the mask has the lights bit.
    [[nodiscard]] static bool wants_light_pass(std::uint32_t mask) { return (mask & layer_id::rim) != 0; }

    void prepare(const SpfxFrame& frame, const SpfxView& view);
    // Records every kept layer of `stage` in list order: binds ctx.target as
    // the only render target before each layer and passes the layer's index.
    void record(std::uint32_t stage, SpfxRecordContext ctx);
    // The mask call: stage::mask with the mask target set.
    void mask(SpfxRecordContext ctx, gpu::TargetView mask_target);
    void resolve(gpu::CommandList& list, std::uint32_t slot);
    // Sums the kept layers' times of `slot`; `line` (when not null) gets
    // "spfxgpu lights %.4f" and " %s %.4f" per layer, at most 511 characters.
    double read_ms(std::uint32_t slot, double light_ms, std::string* line);
    // Shuts every kept layer down and destroys them.
    void shutdown();

private:
    std::vector<std::unique_ptr<SpfxLayer>> layers_;
    std::uint32_t stages_ = 0;
};

}  // namespace qel::spfx
