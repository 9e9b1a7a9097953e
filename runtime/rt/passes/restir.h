// ReSTIR on the path-tracing route: reservoirs reused over time and across
// neighbouring pixels for the direct light of the point lights (DI) and for
// the indirect light (GI, at half resolution). RestirConfig is a frame's
// settings, derived from the path-tracing level, the adaptive quality
// factor and the options; RtRestir owns the reservoirs and pipelines and
// records the ReSTIR passes inside the lighting's frame.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "runtime/gpu/device/device.h"
#include "runtime/rt/gpu_ref.h"
#include "runtime/rt/rt_switches.h"

namespace qel::rt {

struct RestirConfig {
    bool di = false;
    bool gi = false;
    std::int32_t di_init = 0;
    std::int32_t di_spatial = 0;
    std::int32_t di_global = 2;
    std::int32_t di_mcap = 20;
    bool di_temporal = true;
    bool di_vis = true;
    bool di_split = false;
    bool discard = false;
    std::int32_t gi_rays = 1;
    std::int32_t gi_spatial = 0;
    std::int32_t gi_mcap = 12;
    bool gi_temporal = true;
    float radius = 16.0f;
};

// The ReSTIR mode of QEL_SCENE_PT_RESTIR: 0 off, 1 DI only, 2 GI only,
// 3 both, 4 auto (DI above path-tracing level 2, no GI).
int restir_env_mode(const EnvLookup& env);

// The option overrides of the configuration, read once; each is set only
// when its variable holds an integer within its bound.
struct RestirOverrides {
    std::optional<std::int32_t> di_init, di_global, di_vis, di_split, di_spatial, di_mcap, discard, gi_rays,
        gi_spatial, gi_mcap, radius, di_temporal, gi_temporal;
    bool group_off = false;  // QEL_SCENE_RESTIR_GROUP starts with "0"
    static RestirOverrides read(const EnvLookup& env);
};

// A frame's configuration for path-tracing level `pt_level`, adaptive
// factor `scale` and lighting height `height`.
RestirConfig restir_config(int mode, int pt_level, float scale, std::uint32_t height, std::uint32_t shadow_lights,
                           const RestirOverrides& overrides);

// The packed settings words of the ReSTIR passes.
std::uint32_t di_word(const RestirConfig& c, bool di_reuse, std::uint32_t q, bool group_off);
std::uint32_t gi_word(const RestirConfig& c, bool gi_reuse, std::uint32_t half_width);

// The twelve pass constants.
using PassConstants = std::array<std::uint32_t, 12>;
namespace pass {
enum : std::size_t {
    step, src, dst, flags, src_gi, dst_gi, src_dl, dst_dl, pad0, pad1, pad2, pad3
};
}

class RtRestir {
public:
    // Makes a compute pipeline of `blob` with the shared root signature.
    using MakePipeline = std::function<Ref<gpu::ComputePipeline>(const char* blob)>;
    using Mark = std::function<void(const char*)>;

    // Seven heap slots from `base`: DI reservoirs 0-2, GI reservoirs 3-5,
    // the light map 6. Throws std::runtime_error naming what failed.
    RtRestir(gpu::Device& device, gpu::DescriptorHeap heap, std::uint32_t base, std::uint32_t width,
             std::uint32_t height, MakePipeline make, bool group_off);

    void use_relight(bool on);
    void ensure_di();
    void ensure_gi();
    void set_mark(Mark mark) { mark_ = std::move(mark); }

    // The constants of the light pass that the lighting records itself.
    PassConstants light_pass_constants(const RestirConfig& c, bool history) const;
    void record(gpu::RayTracingList& list, const RestirConfig& c, const std::array<std::uint32_t, 4>& window,
                bool history, bool indirect_traced, bool light_pass_recorded, std::uint32_t shadow_lights,
                bool may_skip_barriers);
    void release_all();

    // The light pass's pipeline (for the lighting's own light pass).
    gpu::ComputePipeline lights_pipeline() const { return lights_.get(); }
    std::uint32_t frame() const { return frame_; }
    std::int64_t last_frame() const { return last_frame_; }
    bool has_di() const { return bool(di_[0]); }
    bool has_gi() const { return bool(gi_[0]); }
    std::uint32_t half_width() const { return half_width_; }

private:
    gpu::Device& device_;
    gpu::DescriptorHeap heap_;
    std::uint32_t base_, width_, height_, half_width_, half_height_;
    MakePipeline make_;
    bool group_off_;
    Ref<gpu::ComputePipeline> lights_, di_pass_, di_fast_, di_spatial_, gi_pass_, gi_spatial_;
    Ref<gpu::ComputePipeline> di_rl_, di_fast_rl_, di_spatial_rl_, gi_rl_, gi_spatial_rl_;
    bool relight_active_ = false;
    Ref<gpu::Resource> di_[3], gi_[3], light_map_;
    std::uint32_t frame_ = 1;
    std::int64_t last_frame_ = -1;
    bool last_di_ = false, last_gi_ = false;
    Mark mark_;
};

}  // namespace qel::rt
