// Particle emission: how the particle layer turns each emitter of the
// published frame into spawn groups (which kinds, how many, where, how
// fast, in which colours) and sample points, within the free part of the
// pool. The groups are what the layer's spawn shader consumes; this side
// needs no GPU.
#pragma once

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/renderer/effects/special_fx/frame/frame_model.h"
#include "runtime/renderer/effects/special_fx/layers/core/layer_env.h"

namespace qel::spfx {

enum class PartKind : std::uint8_t {
    ember, spark, flame_lick, smoke, ice_shard, feather, mote, twinkle, glyph, leaf, petal, pollen, rock_chip,
    lava_drip, metal_glint, steel_spark, spore, acid_drip, arc, cel_puff, comic_star, confetti, ring, arc_burst, fog,
    flame_burst,
};
constexpr std::uint32_t kKindCount = 26;

// The CPU part of a kind: radius in units, life in seconds, outward speed
// and random speed in units per second, opacity.
struct KindCpu {
    const char* name;
    float size, life, speed, spread, opacity;
};
extern const KindCpu kKindCpu[kKindCount];

// The tone an element's colours are pulled towards: its colour and weight,
// and for fire and electric a core target with its weight; the smallest
// pull. Null for the elements without a tone (none, cartoon, blood).
struct ElementTone {
    float rgb[3];
    float weight;
    float core[3];
    float core_weight;
    float min_pull;
};
[[nodiscard]] const ElementTone* element_tone(std::uint8_t element);

// A kind by name or alias; -1 when none matches.
[[nodiscard]] int kind_by_name(const char* name);

struct Mix {
    std::uint32_t count = 0;
    std::uint8_t kind[6] = {};
    float share[6] = {};
};
[[nodiscard]] Mix element_mix(std::uint8_t element, std::int8_t cls);

// One spawn group as the shader reads it (112 bytes).
struct GroupGpu {
    float pos_radius[4];
    float vel_speed[4];
    std::uint32_t col[4];  // core, second, accent (rgb8), kind | opacity << 16
    float slv[4];          // size, life, brightness, spread
    std::uint32_t idx[4];  // first new particle, count, first sample, samples
    float dir[4];          // preferred direction, seed bits
    float ext[4];          // floor, disc radius, inner fraction, mode
};
static_assert(sizeof(GroupGpu) == 112);

class ParticleEmission {
public:
    static constexpr std::uint32_t kMaxGroups = 1024;
    static constexpr std::uint32_t kMaxSamples = 4096;

    struct Track {
        float emitted = 0.0f;
        float acc[6] = {};
        float acc_extra[6] = {};
        bool extra_on = false;
        float last_arc = -1.0f;
        std::uint8_t arcs = 0;
        bool extras_done = false;
        float reburst = 0.0f;
        float first_seen = 0.0f;
        std::uint64_t last_frame = 0;
    };
    struct Batch {
        float time;
        std::uint32_t count;
        float longest;
    };

    // The pool cap and level come from the layer's set-up.
    void configure(std::uint32_t pool_cap, bool high, float reburst) {
        cap_ = pool_cap, high_ = high, reburst_ = reburst;
    }
    // The CPU steps of one frame: groups and samples of every emitter within
    // the free part of the pool, the batch list and the track clean-up.
    // `colours` (may be null) receives the group lines of the colour log.
    void prepare(const SpfxFrame& frame, const SpfxView& view, std::FILE* colours);

    // The step of frames that bring none (--test-spfx-dt; 0: such frames
    // do not advance).
    void set_test_dt(float dt) { test_dt_ = dt; }
    [[nodiscard]] float step_of(const SpfxFrame& frame) const {
        return !(frame.dt > 0.0f) && test_dt_ > 0.0f ? test_dt_ : frame.dt;
    }

    // Tests and tools: a batch of `count` particles spawned now, alive for
    // `longest` seconds.
    void seed_batch(std::uint32_t count, float longest) { batches_.push_back({time_, count, longest}); }

    [[nodiscard]] const std::vector<GroupGpu>& groups() const { return groups_; }
    [[nodiscard]] const std::vector<float>& samples() const { return samples_; }  // 4 floats a point
    [[nodiscard]] std::uint32_t new_particles() const { return new_; }
    [[nodiscard]] std::uint32_t live_estimate() const { return live_; }
    [[nodiscard]] float time() const { return time_; }
    [[nodiscard]] float alive_until() const { return alive_until_; }
    [[nodiscard]] const std::unordered_map<std::uint64_t, Track>& tracks() const { return tracks_; }
    [[nodiscard]] const std::vector<Batch>& batches() const { return batches_; }
    [[nodiscard]] std::uint64_t frame_counter() const { return frame_; }
    [[nodiscard]] float pixel_scale() const { return pixel_scale_; }

    // The emitter's core and rim after the element tone pull.
    static void art_colours(const SpfxEmitter& e, float core[3], float rim[3]);
    Mix recipe_mix(const SpfxEmitter& e);

private:
    void emit(const SpfxFrame& frame, std::uint32_t index, float dt);
    void add_group(PartKind k, std::uint32_t count, const SpfxEmitter& e, std::uint32_t index, std::uint8_t w,
                   float unit, float jitter, std::uint32_t first_sample, std::uint32_t sample_count,
                   std::uint32_t second, std::uint32_t core, std::uint32_t accent, float size, float speed,
                   float brightness, float life_mul, float opacity_mul);
    void warn_unknown(const char* name);

    std::uint32_t cap_ = 8192;
    bool high_ = false;
    float reburst_ = 0.0f;
    float test_dt_ = layer_env().test_dt;
    float time_ = 0.0f;
    std::uint64_t frame_ = 0;
    std::uint64_t frame_number_ = 0;
    float unit_ = 1.0f;
    float target_h_ = 960.0f;
    float pixel_scale_ = 0.0f;
    float alive_until_ = -1.0f;
    float disc_ = 0.0f, floor_ = -1e30f, min_size_ = 0.0f;
    const SpfxRecipe* recipe_ = nullptr;
    std::FILE* colours_ = nullptr;
    float log_rim_[3] = {}, log_core_[3] = {};
    std::vector<GroupGpu> groups_;
    std::vector<float> samples_;
    std::vector<Batch> batches_;
    std::unordered_map<std::uint64_t, Track> tracks_;
    std::uint32_t new_ = 0;
    std::uint32_t live_ = 0;
    std::set<std::string> reported_;
};

}  // namespace qel::spfx
