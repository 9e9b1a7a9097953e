// The living slimes of a scene: the game's floor slimes are creatures that
// the arcade draws as flat cards. This keeps one tracked slot per creature
// of the game's creature table across frames, runs each slot's jelly motion,
// lays its trail of floor points, turns deaths and disappearances into goo
// splats and lists the slime glows that light the floor. It runs once per
// rendered frame before any drawing; the frame constants, the per-draw slime
// cards and the spawners read (and in part write) the state it keeps.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "runtime/renderer/frame/view_state.h"
#include "runtime/renderer/slime/slime_motion.h"
#include "runtime/scene/assets/mesh.h"
#include "runtime/scene/guest_ram.h"
#include "runtime/scene/scene_frame.h"

namespace qel::slime {

// The switches of the living slimes, decided once by the renderer.
struct SlimeOptions {
    bool enabled = true;           // the feature is on (never in the exact 5-6-5 mode)
    bool log = false;              // per-frame log lines
    double test_dt = 0;            // extra clock step per frame, 0..0.05
    double death_preview = -1;     // 0 or more: splats of this age under every slime on the first frame, no glows
    int preview_mode = -1;         // scripted motion: 0 idle .. 7 death; -1 none
    double preview_time = 0;       // seconds into the scripted motion
    int preview_rate = 60;         // samples per second of the scripted motion
    bool glow_fill = false;        // fill glows, trails and splats to capacity (cost test)
    float test_velocity[2] = {0, 0};  // a steady slide of every slime card (x, z)
    float hit_test = -1;           // 0 or more: slime cards show the state this long after a hit
};

enum PreviewMode : int { idle = 0, crawl = 1, startstop = 2, turn = 3, hit_preview = 4, lunge = 5, emerge = 6, death = 7 };

struct TrailPoint {
    float x = 0, y = 0, z = 0;
    double time = 0;  // slime clock when it was laid
};

struct SlimeSlot {
    SlimeSlot();

    std::uint32_t id = 0;      // the creature's node id
    std::uint32_t kind = 0;    // the creature record's kind word
    bool valid = false;
    float position[3] = {};    // world, the last seen
    SlimeMotion motion;
    double next_lunge = -1e9;
    bool attacking = false;
    std::uint16_t attack_word = 0;
    float last_health = 0;
    bool dead = false;
    float preview_offset[2] = {};  // the scripted motion's floor offset (x, z)
    bool preview_gone = false;
    float colour[3] = {0.4f, 1.0f, 0.22f};
    float seed = 0;
    float body_radius = 1.7f;
    bool splat_done = false;
    std::array<TrailPoint, 8> trail{};
    std::uint8_t trail_count = 0;
    std::uint8_t trail_head = 0;  // where the next point goes

    const TrailPoint& newest_point(std::uint32_t back = 0) const { return trail[(trail_head + 8u * 8u - 1u - back) % 8u]; }
    // Lays a point when the slime moved far enough (or the newest is old); a
    // teleport or a height step cuts the trail first.
    void lay_trail_point(double clock);
};

struct GooSplat {
    float x = 0, y = 0, z = 0, radius = 0;
    float birth = -1e9f;  // slime clock; -1e9 is an empty entry
    float seed = 0;
    float colour[3] = {};
    float kind = 0;       // 0 a dead slime, 1 a broken spawner
};

struct GooSplatRing {
    std::array<GooSplat, 8> entries{};
    std::uint32_t counter = 0;  // its low three bits pick the next entry

    GooSplat& next() { return entries[counter++ & 7u]; }
    void clear();
};

struct SlimeGlow {
    float view[3] = {};      // view position lifted along up
    float colour = 0;        // packed r + 256 g + 65536 b
    float world[3] = {};
    float radius = 0;        // body radius
    float distance2 = 0;     // squared distance of the unlifted view position
    std::uint32_t slot = 0;
};

// What a frame hands the living slimes.
struct SlimeFrameInput {
    const scene::GuestRam* ram = nullptr;
    const scene::SceneFrame* frame = nullptr;
    const scene_render::ViewState* view = nullptr;
    double time = 0;  // the frame's time, seconds
    // The special kind byte of an object's mesh and the decoded mesh (null
    // when there is none); both may be empty, then no card refines a position.
    std::function<int(const scene::SceneObject&)> mesh_kind;
    std::function<const scene::Mesh*(const scene::SceneObject&)> mesh;
};

// Guest RAM of the creatures and heroes.
namespace creature_table {
constexpr std::uint32_t kCount = 0x21CD28;
constexpr std::uint32_t kBase = 0x220BB0;
constexpr std::uint32_t kStride = 872;
constexpr std::uint32_t kSlimeKind = 21;
constexpr std::uint32_t kHeroBase = 0x21E3F0;
constexpr std::uint32_t kHeroStride = 2404;
}  // namespace creature_table

class LivingSlime {
public:
    static constexpr std::size_t kSlots = 64;
    static constexpr std::size_t kMaxGlows = 12;

    explicit LivingSlime(SlimeOptions options = {}) : options_(options) {}

    // The per-frame step, before any drawing.
    void frame_begin(const SlimeFrameInput& in);

    const SlimeOptions& options() const { return options_; }
    std::array<SlimeSlot, kSlots>& slots() { return slots_; }
    const std::array<SlimeSlot, kSlots>& slots() const { return slots_; }
    GooSplatRing& splats() { return splats_; }
    const GooSplatRing& splats() const { return splats_; }
    const std::vector<SlimeGlow>& glows() const { return glows_; }
    // (id, slot) of this frame's slimes, ascending.
    const std::vector<std::pair<std::uint32_t, std::uint32_t>>& frame_slimes() const { return frame_slimes_; }
    double clock() const { return clock_; }
    float clock_f() const { return float(clock_); }
    std::uint32_t frame_counter() const { return frame_counter_; }
    const scene::Mat34& world_to_view() const { return world_to_view_; }
    const scene::Mat34& view_to_world() const { return view_to_world_; }
    float near_distance() const { return near_; }
    // Slime cards drawn this frame (the object pass counts them).
    void count_slime_draw() { ++slime_draws_; }
    std::uint32_t slime_draws() const { return slime_draws_; }

    // Where log lines go (standard error by default).
    std::function<void(const std::string&)> log_sink;
    void log(const std::string& line) const;

private:
    struct Card {
        std::uint32_t key = 0;
        std::uint32_t object = 0;
    };
    void clock_step(double time, bool& jump);
    void creature_pass(const SlimeFrameInput& in, bool jump);
    void refine_position(const SlimeFrameInput& in, std::uint32_t id, float* pos) const;
    void add_glow(const SlimeSlot& slot, std::uint32_t index);
    void after_pass(bool jump);
    void preview_frame();

    SlimeOptions options_;
    std::array<SlimeSlot, kSlots> slots_{};
    GooSplatRing splats_;
    std::vector<SlimeGlow> glows_;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> frame_slimes_;
    std::vector<Card> cards_;
    std::vector<std::array<float, 3>> heroes_;
    std::vector<std::uint32_t> death_list_;
    std::vector<std::uint32_t> newborns_;
    std::uint32_t newborn_count_ = 0;
    std::uint32_t disappearances_ = 0;
    double previous_time_ = -1;
    double clock_ = 0;
    double clock_start_ = 0;  // the clock at the start of this frame's interval
    double offset_ = 0;
    std::uint32_t frame_counter_ = 0;
    std::uint32_t slime_draws_ = 0;
    scene::Mat34 world_to_view_ = scene::kMatIdentity;
    scene::Mat34 view_to_world_ = scene::kMatIdentity;
    float near_ = 1;
};

// The packed 8-bit colour r + 256 g + 65536 b of channels 0..1 (clamped).
float pack_colour(const float* rgb);

}  // namespace qel::slime
