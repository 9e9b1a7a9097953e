// The gore drawing pass, CPU side: once per frame it turns the frame's gore
// record (pools, fragments, drops, ribbons, bursts, accents, summons) into
// screen-space triangles textured from the gore atlas, in four steps with
// their own draw states: ground, streak, fragment and glow. The vertices go
// into a per-frame arena through GoreDrawTarget, which the renderer backs
// with its dynamic vertex buffer and tests back with plain memory.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "runtime/scene/gore/gore_state.h"
#include "runtime/scene/matrix.h"

namespace qel::effects {

// The scene shader's 44-byte vertex as the gore pass fills it (screen form).
struct GoreVertex {
    float pos[3];     // screen x, screen y, 1 / depth
    float uv[2];      // atlas coordinates
    float prev[2];    // screen x, y of the same point in the previous frame
    float colour[3];
    float alpha;
};
static_assert(sizeof(GoreVertex) == 44);

// One view with its projection to game pixels.
struct GoreView {
    scene::Mat34 view = scene::kMatIdentity;  // world to view
    float camera[3] = {};
    float xscale = 1, yscale = 1, xcenter = 0, ycenter = 0;
};

// The shared rings of the gore primitives, built once (unit circle points
// and their atlas coordinates, 0.48 around 0.5).
struct GoreTables {
    float ring20[20][2];
    float ring20_uv[20][2];
    float hex[6][2];
    float hex_uv[6][2];
    float oct[8][2];
    float oct_uv[8][2];
    float ring16[16][2];
};
const GoreTables& gore_tables();

enum class GoreStep : std::uint8_t { ground, streak, fragment, glow };

// The draw state of a step.
struct GoreStepState {
    std::uint32_t glide_flags;
    std::uint8_t src_blend, dst_blend;
    bool fog;
    bool depth_test, depth_write;
    std::uint32_t cb_flags;
    bool mask_record;  // also recorded for the upscaler's mask
};
const GoreStepState& gore_step_state(GoreStep step);

// Enhancement bits the pass reads.
namespace gore_enh {
constexpr std::uint32_t damage_reactions = 0x1;
constexpr std::uint32_t death_spectacle = 0x2;
constexpr std::uint32_t battle_marks = 0x10;
constexpr std::uint32_t projectile_feedback = 0x80;
constexpr std::uint32_t summoning_effects = 0x200;
}  // namespace gore_enh

struct GoreGates {
    bool marks = false;
    bool summons = false;
    bool debris = false;
    bool runs = false;
};

struct GoreOptions {
    int gore_level = 0;  // 0 off, 1..4
    std::uint32_t enhancements = 0;
    bool exact565 = false;
    bool decals_take_marks = false;  // decals on and the GPU effects stamp them
    bool mask_target = false;
    float game_width = 512;
    float load_scale = 1;  // the renderer's adaptive load scale
};

GoreGates gore_gates(const GoreOptions& options, const gore::GoreState& gore);

class GoreDrawTarget {
public:
    virtual ~GoreDrawTarget() = default;
    // Reserves `count` vertices; nullptr when the arena is full (the target
    // counts the overflow). `first` is the index of the first vertex.
    virtual GoreVertex* reserve(std::uint32_t count, std::uint32_t& first) = 0;
    // Draws `count` vertices from `first` with the step's state; false when
    // the frame's draw budget refused it.
    virtual bool draw(GoreStep step, std::uint32_t first, std::uint32_t count) = 0;
    // Makes sure the atlas texture is installed (called once per running pass).
    virtual void ensure_atlas() = 0;
    // Appends a mask record of a drawn streak or glow step.
    virtual void mask(GoreStep step, std::uint32_t first, std::uint32_t count) = 0;
};

// The arena arithmetic of the per-frame dynamic vertex buffer: 44-byte
// vertices from `used`, never past `capacity` bytes.
struct VertexArena {
    static constexpr std::uint32_t kCapacity = 0x2000000;
    std::uint32_t used = 0;  // bytes
    std::uint32_t overflows = 0;
    // The first vertex index of a reservation, or false (and one overflow).
    bool reserve(std::uint32_t count, std::uint32_t& first, std::uint32_t& offset);
};

// The xorshift generator of the gore items: seed 0 becomes 1.
struct GoreRandom {
    std::uint32_t x;
    explicit GoreRandom(std::uint32_t seed) : x(seed == 0 ? 1 : seed) {}
    std::uint32_t next() {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    }
    float uniform() { return static_cast<float>(next()) * 2.3283064e-10f; }
};

struct GoreFrameInput {
    const gore::GoreState* gore = nullptr;
    float time = 0;
    float dt = 0;
    float near = 0;
    GoreView view, previous;
};

struct GorePassStats {
    std::uint32_t pools_drawn = 0;
    std::uint32_t ground_vertices = 0;
    std::uint32_t streak_vertices = 0;
    std::uint32_t fragment_vertices = 0;
    std::uint32_t glow_vertices = 0;
    std::uint32_t drop_streaks = 0;
    std::uint32_t fragments_hi = 0, fragments_lo = 0;  // visible fragments from 4.2 pixels up, and below
    std::uint32_t fragments_drawn = 0;  // every visible fragment, also one dropped at the near distance
    bool ran = false;
};

class GorePass {
public:
    GorePass(const GoreFrameInput& in, const GoreOptions& options);

    // Screen position of a world point in a view, or false behind the near distance.
    bool project(const GoreView& v, const float* p, float out[3]) const;
    // Whether an item anchored at p is on screen enough to draw.
    bool anchor(const float* p) const;
    // A closed triangle fan of at most 3n vertices; returns how many were written.
    std::uint32_t emit_fan(GoreVertex* out, const float* centre, const float (*ring)[3], const float (*coords)[2],
                           int n, const float* colour, float alpha, gore::GoreMaterial material, float boost,
                           float rim_scale, bool lit) const;
    // Appends one pool (fan and gloss highlight); returns the vertices written.
    std::uint32_t draw_pool(GoreVertex* out, const gore::GorePool& pool, bool drying);

    // The whole pass over a draw target.
    GorePassStats run(GoreDrawTarget& target);

    // The ground step's reservation in vertices.
    std::uint32_t ground_reservation() const;
    const GoreGates& gates() const { return gates_; }

private:
    const GoreFrameInput& in_;
    GoreOptions options_;
    GoreGates gates_;
    float near_;
    std::uint32_t pools_drawn_ = 0;
};

// The once-every-30-calls performance line.
std::string gore_perf_line(long long us, std::size_t pools, std::size_t drops, std::size_t ribbons,
                           std::uint32_t frags_hi, std::uint32_t frags_lo, std::uint32_t verts);

// Whether QEL_GORE_PERF is set (present means on), read once.
bool gore_perf_enabled();

// The performance report's call counter: every call of the pass that ran
// counts; every 30th gives the line when the ground, streak or fragment
// step wrote vertices. `us` is the time the caller measured for the call.
class GorePerfReport {
public:
    std::optional<std::string> count(long long us, const GorePassStats& stats, const gore::GoreState& gore);
    std::uint64_t calls() const { return calls_; }

private:
    std::uint64_t calls_ = 0;
};

}  // namespace qel::effects
