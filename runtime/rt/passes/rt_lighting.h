// RtLighting: the object through which the scene renderer ray-traces its
// lighting. It owns the shared root signature, the compute and composite
// pipelines, the 31 lighting targets with their heap slots (UAV at base + i,
// SRV at base + 41 + i), the radiance cache and light grid of path
// tracing, ReSTIR, the acceleration structures, the two frame contexts,
// the timestamp queries with the GPU and host profile, and the adaptive
// quality factor of path tracing. execute() records one frame: builds,
// cache passes, traces, ReSTIR, denoising and the composite over the
// caller's render target.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/gpu/device/device.h"
#include "runtime/rt/accel.h"
#include "runtime/rt/params.h"
#include "runtime/rt/passes/restir.h"
#include "runtime/rt/passes/rt_frame.h"
#include "runtime/rt/rt_switches.h"
#include "runtime/rt/passes/timer_marks.h"

namespace qel::rt {

// The compiled code of a pass by its blob name ("kCSTrace"); throws when
// the pass has no code.
using ShaderSource = std::function<gpu::ShaderCode(std::string_view blob)>;

struct RtTarget {
    gpu::Format format;
    enum class When : std::uint8_t { always, indirect, reconstruction, never, reflections, coloured_shadows } when;
};
// The 31 targets in slot order.
const std::array<RtTarget, 31>& rt_targets();

// The root signature every pass shares: b0 the frame constants, b1 twelve
// pass constants, t0 the top-level structure, t1 the records, t2 and t3
// the shared mesh buffers, t4 the point lights; samplers s0 (wrap) and s1
// (clamp in u and v).
gpu::RootSignatureDesc rt_root_signature_desc();

class RtLighting {
public:
    static constexpr std::uint32_t kSlots = 72;
    static constexpr std::uint32_t kTimestamps = TimerMarks::kTimestamps;

    struct Setup {
        gpu::Device* device = nullptr;
        gpu::DescriptorHeap heap;
        std::uint32_t base = 0;
        std::uint32_t width = 0, height = 0;
        gpu::Resource vertex_buffer, index_buffer;
        bool path_tracing_allowed = false;
        ShaderSource shaders;
        EnvLookup env;                    // the process environment when empty
        std::function<double()> now_ms;   // host clock for the host profile; a steady clock when empty
        std::function<void(const std::string&)> print;  // where the profile goes; standard output when empty
    };

    // Throws std::runtime_error "<what> failed (<reason>)"; what was made
    // before the failure is given back.
    explicit RtLighting(const Setup& setup);
    ~RtLighting();
    RtLighting(const RtLighting&) = delete;
    RtLighting& operator=(const RtLighting&) = delete;

    // Acceleration structures (their rules are AccelStructures').
    void begin_frame(std::uint32_t frame_index, std::uint64_t timestamp_frequency);
    bool add_mesh(const void* key, std::uint32_t vertex_base, std::uint32_t vertex_count,
                  const std::vector<MeshBatch>& batches);
    void add_instance(const void* key, const float transform[12], const GeoRecord* records, std::uint32_t count,
                      std::uint8_t mask, bool check_translucent);
    void forget_mesh(const void* key);
    void forget_all_meshes();
    void collect();

    // Records the frame. The caller has set the composite's render target,
    // viewport and scissor and the shader-visible heap.
    void execute(gpu::CommandList& list, const Params& params);

    bool ensure_targets(const Params& params);
    void use_relight(bool on);
    void use_refl(bool relight);
    RestirConfig restir_config(int pt_level, float scale) const;

    void host_ms(const char* name, double ms);
    class HostTimer {
    public:
        HostTimer(RtLighting& rt, const char* name);
        ~HostTimer();

    private:
        RtLighting& rt_;
        const char* name_;
        double start_ = 0;
    };

    void set_character_composite(bool on) { character_composite_ = on; }
    void invalidate_history() { fill_.history_valid = false; }

    // State the renderer and tests read.
    const AccelStructures& accel() const { return *accel_; }
    const RtRestir* restir() const { return restir_.get(); }
    bool target_made(std::uint32_t i) const { return bool(targets_[i]); }
    gpu::Resource target(std::uint32_t i) const { return targets_[i].get(); }
    bool history_valid() const { return fill_.history_valid; }
    std::uint32_t frame_counter() const { return fill_.frame_counter; }
    float pt_scale() const { return fill_.pt_scale; }
    float cache_cell() const { return fill_.cache_cell; }
    bool cache_reset() const { return fill_.cache_reset; }
    bool path_tracing_allowed() const { return path_tracing_allowed_; }
    const RtFrame& last_frame() const { return frame_; }
    gpu::Resource constants(int ctx) const { return ctx_[ctx].constants.get(); }
    gpu::Resource point_lights(int ctx) const { return ctx_[ctx].point_lights.get(); }
    gpu::RootSignature root_signature() const { return root_.get(); }
    // The five phase times of the last frame read back (ms): builds, cache,
    // trace, denoise, composite.
    const std::array<double, 5>& phase_ms() const { return phase_ms_; }
    // The printed profile (empty without profiling or frames).
    std::string profile_text() const;

private:
    struct Ctx {
        Ref<gpu::Resource> constants, point_lights, readback;
        void* constant_bytes = nullptr;
        void* point_light_bytes = nullptr;
        TimerMarks marks;
    };

    Ref<gpu::ComputePipeline> compute(const char* blob, const char* failure = "rt compute pipeline");
    Ref<gpu::Pipeline> composite(const char* ps_blob, const std::string& name);
    Ref<gpu::Resource> committed_buffer(const gpu::BufferDesc& desc);
    void make_target(std::uint32_t i);
    void null_target(std::uint32_t i);
    void transition(gpu::CommandList& list, const std::vector<std::uint32_t>& to_uav,
                    const std::vector<std::uint32_t>& to_srv);
    void timestamp(gpu::CommandList& list, std::uint32_t index, const char* name);
    void mark(gpu::CommandList& list, const char* name);
    void read_timings(int ctx, bool executed, std::uint64_t frequency);
    void set_pass(gpu::RayTracingList& rt, const PassConstants& k);
    void bind_compute(gpu::RayTracingList& rt);
    void denoise(gpu::CommandList& list, gpu::RayTracingList& rt, const Params& params, const Route& route,
                 std::uint32_t gx, std::uint32_t gy, bool& three);
    // The steps of execute: the path tracer's cache, light grid and ReSTIR
    // lights (true when the lights pass ran), the traces by their flags, and
    // the composite over the caller's target.
    bool dispatch_path_tracing(gpu::CommandList& list, gpu::RayTracingList& rt, const RestirConfig& restir,
                               bool history, bool window);
    void dispatch_traces(gpu::RayTracingList& rt, const Params& params, const Route& route, std::uint32_t flags,
                         bool light_pass, bool split, bool own_gi, std::uint32_t gx, std::uint32_t gy);
    void composite(gpu::CommandList& list, const Params& params, int ctx);
    gpu::ComputePipeline pick(const Ref<gpu::ComputePipeline>& plain, const Ref<gpu::ComputePipeline>& mood) const;

    gpu::Device& device_;
    gpu::RayTracingDevice* rt_ = nullptr;
    gpu::DescriptorHeap heap_;
    std::uint32_t base_, width_, height_;
    gpu::Resource vertex_buffer_, index_buffer_;
    bool path_tracing_allowed_;
    ShaderSource shaders_;
    EnvLookup env_;
    RtOptions options_;
    std::function<double()> now_ms_;
    std::function<void(const std::string&)> print_;
    int restir_mode_ = 0;
    RestirOverrides restir_overrides_;

    Ref<gpu::RootSignature> root_;
    Ref<gpu::ComputePipeline> trace_, trace_split_, trace_refl_, trace_gi_, trace_gi_pt_, temporal_, atrous_, atrous1_,
        atrous2_;
    Ref<gpu::ComputePipeline> light_grid_, cache_update_, cache_clear_;
    Ref<gpu::ComputePipeline> trace_rl_, trace_split_rl_, trace_refl_rl_, trace_gi_rl_, trace_gi_pt_rl_,
        cache_update_rl_;
    Ref<gpu::ComputePipeline> trace_glossy_, temporal_refl_, atrous_refl_, trace_glossy_rl_;
    Ref<gpu::Pipeline> composite_, composite_fast_, composite_char_, composite_char_fast_;
    Ref<gpu::Pipeline> composite_rl_, composite_rl_fast_, composite_char_rl_, composite_char_rl_fast_;
    Ref<gpu::Resource> radiance_cache_, light_grid_buffer_;
    std::unique_ptr<RtRestir> restir_;
    std::array<Ref<gpu::Resource>, 31> targets_;
    std::array<gpu::ResourceStates, 31> target_states_{};
    std::unique_ptr<AccelStructures> accel_;
    Ctx ctx_[2];
    Ref<gpu::QueryHeap> queries_;
    bool executed_ctx_[2] = {false, false};
    gpu::CommandList* recording_ = nullptr;  // the list execute() records into

    bool relight_active_ = false;
    bool relight_made_ = false;
    bool refl_made_ = false;
    bool character_composite_ = false;
    FillState fill_;
    bool pt_adaptive_ = false;
    int pt_level_ = 0;
    RtFrame frame_{};
    std::array<PtLight, 128> pt_lights_{};

    // Profiling.
    std::array<double, 5> phase_ms_{};
    std::uint32_t frames_seen_ = 0;
    std::uint32_t gpu_frames_ = 0, host_frames_ = 0;
    std::map<std::string, std::vector<double>> gpu_series_, host_series_;
    std::map<std::string, double> host_frame_;
};

}  // namespace qel::rt
