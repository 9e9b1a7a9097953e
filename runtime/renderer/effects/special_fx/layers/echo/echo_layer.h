// The echo layer: motion echoes behind fast heroes, large finisher bodies
// and death ghosts. `prepare` follows up to eight targets, takes a picture of
// each a few times per second into a tile of an off-screen atlas and lists
// the stored pictures still visible; `record`, in the effects stage, first
// renders this frame's captures into the atlas (cut out by the target's own
// mesh mask or by a depth band and hero ellipses) and then draws the echoes
// over the scene, fading and tinted. Ghosts are dark phantoms with a glowing
// outline that rise and dissolve.
#pragma once

#include <cstdint>

#include "runtime/renderer/effects/special_fx/layers/core/layer.h"
#include "runtime/renderer/effects/special_fx/layers/core/layer_env.h"
#include "runtime/renderer/effects/special_fx/layers/core/screen_math.h"
#include "runtime/renderer/effects/special_fx/layers/gpu/post_layer.h"

namespace qel::spfx {

// One instance as the shaders read it (4 float4); the meaning of each row
// differs between a capture and an echo.
struct EchoInstance {
    float a[4];
    float b[4];
    float c[4];
    float d[4];
};
static_assert(sizeof(EchoInstance) == 64);

class SpfxEchoLayer final : public SpfxPostLayer {
public:
    static constexpr std::uint32_t kRecords = 8;
    static constexpr std::uint32_t kSamples = 4;
    static constexpr std::uint32_t kMaxTargets = 12;
    static constexpr std::uint32_t kMaxEchoes = 32;
    static constexpr std::uint32_t kAtlasW = 1024, kAtlasH = 2048, kTile = 256;

    struct Sample {
        bool used = false;
        float time = 0.0f;
        float pos[3] = {};
        float half_width = 0.0f, half_height = 0.0f;
        float band = 1.0f;
    };
    struct Echo {
        bool active = false, seen = false, ghost = false;
        std::uint64_t key = 0;
        float tint[3] = {1.0f, 1.0f, 1.0f};
        float opacity = 1.0f;
        float last_capture = -1e9f;
        float pos[3] = {};
        std::int32_t capture_total = 0;
        std::int32_t next = 0;
        Sample samples[kSamples];
    };
    struct Target {
        std::int32_t seat = -1;
        std::uint32_t node = 0;
        std::uint64_t key = 0;
        float pos[3] = {};
        float half_width = 0.0f, half_height = 0.0f, band = 0.0f;
        float rgb[3] = {1.0f, 1.0f, 1.0f};
        float opacity = 1.0f;
        bool ghost = false;
    };

    SpfxEchoLayer();
    ~SpfxEchoLayer() override { shutdown(); }
    const char* name() const override { return "echo"; }
    std::uint32_t id() const override { return layer_id::echo; }
    std::uint32_t stages() const override { return stage::effects; }
    bool init(const SpfxInitContext& ctx) override;
    void prepare(const SpfxFrame& frame, const SpfxView& view) override;
    void record(const SpfxRecordContext& ctx) override;
    void shutdown() override;
    // Makes the node mask match the view size; false without a view size or
    // when the texture cannot be made.
    bool ensure_mask(const SpfxRecordContext& ctx);

    void set_env(const LayerEnv& env) { env_ = env; }
    [[nodiscard]] std::uint32_t target_count() const { return target_count_; }
    [[nodiscard]] const Target* targets() const { return targets_; }
    [[nodiscard]] std::uint32_t capture_count() const { return capture_count_; }
    [[nodiscard]] const EchoInstance* captures() const { return capture_list_; }
    [[nodiscard]] const std::uint32_t* capture_nodes() const { return capture_nodes_; }
    [[nodiscard]] std::uint32_t echo_count() const { return echo_count_; }
    [[nodiscard]] const EchoInstance* echoes() const { return echo_list_; }
    [[nodiscard]] const Echo& record_at(std::uint32_t i) const { return records_[i]; }
    [[nodiscard]] float speed(std::uint32_t seat) const { return speed_[seat]; }
    [[nodiscard]] const float* ellipse(std::uint32_t i) const { return ellipses_[i]; }

private:
    void fill_cb(const SpfxView& v, void* at) const;

    // The steps of prepare, in order.
    void track_speeds(const SpfxFrame& frame);
    void add_hero_targets(const SpfxFrame& frame, const SpfxHero* heroes, std::uint32_t emitters);
    void add_finisher_targets(const SpfxFrame& frame, const SpfxHero* heroes, std::uint32_t emitters);
    void add_ghost_targets(const SpfxFrame& frame);
    void place_hero_ellipses(const SpfxHero* heroes, float unit, const SpfxView& view);
    void capture_targets(float time, const SpfxView& view);
    void list_echoes(float time, float unit, const SpfxView& view);
    // A free record slot for a target (or the one that follows it already),
    // or kRecords when all are taken.
    std::uint32_t record_for(std::uint64_t key);
    Target* new_target();

    gpu::Pipeline capture_pso_, echo_pso_;
    gpu::Resource atlas_;
    gpu::DescriptorHeap rtv_heap_;
    gpu::Resource mask_tex_, old_mask_tex_;
    std::uint32_t mask_width_ = 0, mask_height_ = 0;
    bool atlas_view_made_ = false;
    LayerEnv env_;

    HeldHeroes held_;
    Echo records_[kRecords];
    float ellipses_[8][4] = {};
    Target targets_[kMaxTargets];
    std::uint32_t target_count_ = 0;
    EchoInstance capture_list_[kMaxTargets] = {};
    std::uint32_t capture_count_ = 0;
    std::uint32_t capture_nodes_[kMaxTargets] = {};
    EchoInstance echo_list_[kMaxEchoes] = {};
    std::uint32_t echo_count_ = 0;
    bool tracked_[kHeroCount] = {};
    float last_centre_[kHeroCount][3] = {};
    float last_time_[kHeroCount] = {};
    float speed_[kHeroCount] = {};
    float last_prepare_ = -1e9f;
};

[[nodiscard]] const char* echo_shader_text();

}  // namespace qel::spfx
