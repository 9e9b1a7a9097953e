// GoreTracker: the long-lived observer that turns what happens in guest RAM
// (hits, deaths, vanishing monsters) into host-only gore. It lives with the
// scene capture and runs only on the capturing thread: once per captured
// frame the capture sets the enhancement bits and the level, then calls
// observe(), which ends by copying the persistent gore into the frame.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "runtime/scene/gore/gore_random.h"
#include "runtime/scene/gore/gore_services.h"
#include "runtime/scene/gore/gore_settings.h"
#include "runtime/scene/gore/gore_state.h"
#include "runtime/scene/guest_ram.h"
#include "runtime/scene/scene_frame.h"

namespace qel::gore {

constexpr uint32_t kMonsterRecordSize = 0x368;
constexpr int kPoseParts = 24;

// Guest RAM the observation reads (byte offsets into the 8 MiB RAM).
namespace guest {
constexpr uint32_t game_state = 0x21CC00;
constexpr uint32_t slot_count = 0x21CD28;
constexpr uint32_t level_word0 = 0x21CE90;
constexpr uint32_t level_word1 = 0x22BFF0;
constexpr uint32_t level_word2 = 0x22C070;
constexpr uint32_t heroes = 0x21E3F0;
constexpr uint32_t hero_stride = 0x964;
constexpr uint32_t monsters = 0x220BB0;
constexpr uint32_t in_play = 0x400F;
constexpr uint32_t combat_clock = 0x21CF4C;
constexpr uint32_t cue_stop1 = 0x21CF80;
constexpr uint32_t cue_stop2 = 0x21D198;
constexpr uint32_t scene_root = 0x157298;
constexpr uint32_t event_count = 0x21CF88;
constexpr uint32_t events = 0x22D610;
constexpr uint32_t event_stride = 0xD8;
constexpr uint32_t attack_words = 0x12E118;
constexpr uint32_t generator_count = 0x21CDA0;
constexpr uint32_t generator_table = 0x21CDA8;
constexpr uint32_t generator_stride = 0xD8;
constexpr uint32_t frame_counter = 0x21CC94;
constexpr uint32_t element_words = 0x22FE90;
constexpr uint32_t model_sets = 0x247F30;
constexpr uint32_t level_type = 0x21D16C;
constexpr uint32_t boss_count = 0x21D15C;
constexpr uint32_t bosses = 0x236990;
constexpr uint32_t boss_stride = 0x288;
}  // namespace guest

// Offsets inside a monster record.
namespace monster {
constexpr uint32_t kind = 0x000;
constexpr uint32_t node = 0x004;
constexpr uint32_t position = 0x02C;
constexpr uint32_t state = 0x09C;
constexpr uint32_t item0 = 0x0AC;
constexpr uint32_t item1 = 0x0B0;
constexpr uint32_t damage_source = 0x1D0;
constexpr uint32_t health = 0x1E4;
constexpr uint32_t size = 0x220;
constexpr uint32_t death_state = 0x2EC;
constexpr uint32_t dying = 10;
}  // namespace monster

struct GoreBlow {
    float dir[2] = {};
    float strength = 0;
    uint8_t source = 0;  // 0 none, 1 hero at range, 2 hero in melee, 3 shot
};

struct PosePart {
    uint32_t model = 0;
    uint32_t lod = 0;
    uint32_t model_word = 0;
    uint64_t key = 0;
    float world[12] = {};
    bool hidden = false;
};

struct DeathPose {
    std::array<PosePart, kPoseParts> parts{};
    uint32_t count = 0;
};

struct SlotTrack {
    uint32_t node = 0;
    uint32_t kind = 0;
    uint32_t state = 0;
    uint32_t parent = 0;
    uint32_t held[2] = {};
    uint64_t held_keys[2] = {};
    bool present = false;
    bool dying = false;
    bool burst = false;
    float health = 0;
    float last_spray = -1.0f;
    GoreWound wound{};
    GoreBlow blow{};
    float blow_time = -1e9f;
    std::array<uint8_t, kMonsterRecordSize> body{};
    DeathPose pose{};
};

// Why a death was detected, in the order the death line names them.
enum class DeathCause : uint8_t { killed, vanished, dying };

// One death seen this frame; the death spawner turns it into gore.
struct DeathEvent {
    uint32_t slot = 0;
    uint32_t kind = 0;
    uint32_t node = 0;
    DeathCause cause = DeathCause::killed;
    float time = 0;
    bool from_saved = false;  // the monster left its slot: its saved record and pose hold it
    uint32_t seed = 0;        // seed of the event's random numbers
    DeathStyle style{};       // drawn from the seed
};

struct HeroSwing {
    uint32_t node = 0;
    uint32_t bits = 0;
    float start = -1.0f;
};

struct EventMemory {
    uint32_t object = 0, stamp = 0, kind = 0, attack = 0, hero = 0;
    bool direct = false;
};

struct ProjectileTrack {
    uint32_t object = 0;
    float pos[3] = {};
    float vel[3] = {};
    float time = -1e9f;
};

struct GeneratorTrack {
    uint32_t record = 0;
    uint32_t node = 0;
    int16_t hp = 0;
    int16_t max_hp = 0;
    int8_t stage = 0;
    float last_hit = 0;
    float last_summon = 0;
    float glow = 0;
    bool seen = false;
};

struct Carrier {
    uint32_t node = 0;
    float world[12] = {};
};

struct BossTrack {
    uint32_t record = 0, type = 0, file = 0;
    bool seen = false, dead = false;
    float health = 0, last_spray = 0, time = 0;
    GoreBlow blow{};
};

// A severed limb waiting for its landing cue (appended by the limb bleeding).
struct LimbLand {
    float time = 0;  // landing time on the frame clock
    GoreMaterial material{};
    uint8_t loud = 0;  // 0: silent, except for wood
    float pos[3] = {};
};

// One part of a dismembered body and how the limb splitter cut it.
struct DismemberPart {
    uint64_t key = 0;      // scene-object key of the part
    uint32_t pieces = 0;   // pieces it is cut into (0: kept whole)
    std::vector<float> centres;  // four floats per piece, the first three its centre
    std::vector<float> joints;   // four floats per piece: where it meets the body, 1 when found
};

// A body bursting into limbs this frame, for the limb tracker.
struct DismemberEvent {
    uint32_t kind = 0;
    uint32_t slot = 0;
    std::array<uint64_t, kSlots> keys{};  // keys of the parts being split
    uint32_t key_count = 0;
    GoreBlow blow{};
    float floor = 0;  // height of the monster's feet (the fallback floor when not finite)
    float size = 0;
    float centre[3] = {};  // mean world position of the split parts
    float offset[3] = {};  // half the drift between the saved pose and this frame's parts
    uint32_t element = 0;  // 0..4
    bool violent = false;
    bool strong = false;
    bool from_saved = false;
    uint8_t style = 0;
    float scale = 1.0f;
    std::vector<DismemberPart> parts;
};

// The frame clock of a captured frame: its time and time step in seconds.
struct GoreClock {
    float t = 0;
    float dt = 0;
    uint32_t counter = 0;  // the game's frame counter word (RAM 0x21CC94)
};

// One severed limb, as the limb tracker hands it over.
using LimbBleed = scene::LimbBleed;

struct DeathContext;

class GoreTracker {
public:
    GoreTracker();

    void set_level(GoreLevel level);
    void set_enabled(bool on) { set_level(on ? GoreLevel::high : GoreLevel::off); }
    void set_enhancements(uint32_t bits);
    void set_services(GoreServices* services) { services_ = services; }
    void reset() { clear_level(); }
    void clear_level();

    void observe(const scene::GuestRam& ram, GoreClock clock, GoreState& out, std::span<const scene::SceneObject> objects);

    GoreLevel level() const { return level_; }
    uint32_t enhancements() const { return enhancements_; }
    uint64_t clears() const { return clears_; }
    uint32_t deaths() const { return deaths_; }
    const GoreState& state() const { return state_; }
    GoreState& state() { return state_; }
    const SlotTrack& slot(int s) const { return slots_[static_cast<size_t>(s)]; }
    // The parts of slot s found in the last observation's scene objects.
    const DeathPose& frame_parts(int s) const { return frame_parts_[static_cast<size_t>(s)]; }
    std::span<const DeathEvent> death_events() const { return death_events_; }
    std::span<const uint32_t> hidden_nodes() const { return hidden_nodes_; }
    std::span<const GeneratorTrack> generators() const { return generators_; }
    // Carried gore: gore appended from the given indices on rides with the
    // scene node `node` (a monster's parent); the carriers' motion since the
    // last frame moves their gore at the start of each observation.
    void tag_carried(const scene::GuestRam& ram, uint32_t node, size_t first_pool, size_t first_impact_pool,
                     size_t first_fragment, size_t first_drop);
    void add_carrier(const scene::GuestRam& ram, uint32_t node);
    void move_carried(const scene::GuestRam& ram);
    std::span<const Carrier> carriers() const { return carriers_; }
    // From where a monster at `pos` (x and z used) of that size was struck:
    // a shot passing close by, else the nearest hero. The strength is left 0.
    GoreBlow blow_at(const scene::GuestRam& ram, GoreClock clock, const float pos[3], float size) const;
    const GroundProbe* probe() const { return probe_; }
    // Dismemberments of the current frame, emptied when an observation starts.
    std::span<const DismemberEvent> dismembers() const { return dismembers_; }
    std::vector<DismemberEvent>& dismembers() { return dismembers_; }
    // Limbs waiting for their landing cue; emptied with the level.
    std::span<const LimbLand> landings() const { return landings_; }
    void add_landing(const LimbLand& land) { landings_.push_back(land); }
    uint32_t sprays() const { return sprays_; }
    float spray_scale() const { return spray_scale_; }
    // While set, the spawners read this monster record instead of guest RAM.
    void set_body_override(const uint8_t* record) { body_override_ = record; }
    const uint8_t* body_override() const { return body_override_; }
    // The death-line switch, read from QEL_GORE_DEATH_LOG once per process.
    static bool death_log_enabled();
    // The boss-line switch, read from QEL_GORE_BOSS_LOG once per process.
    static bool boss_log_enabled();

    // The spawners. A slot is 0..24, or 25 + n for the n-th boss (then only
    // while a body override is set).
    void spawn_death(const scene::GuestRam& ram, GoreClock clock, uint32_t slot, const DeathPose& pose,
                     const GoreBlow& blow, DeathStyle style);
    void spawn_impact(const scene::GuestRam& ram, GoreClock clock, uint32_t slot, bool kill, const GoreBlow& blow);
    void spawn_hit_spray(const scene::GuestRam& ram, GoreClock clock, uint32_t slot, float severity,
                         const float wound[3], const GoreBlow& blow);
    // Limbs severed this frame: their gore goes into the tracker's state and
    // is appended to `out` (the frame's copy) as well.
    void add_limb_bleed(std::span<const LimbBleed> bleeds, GoreState& out, const scene::GuestRam& ram);
    // Fits the elements appended from these indices on to the floor.
    void ground_new(const scene::GuestRam& ram, size_t first_pool, size_t first_impact_pool, size_t first_fragment,
                    size_t first_drop);
    const BossTrack& boss(int i) const { return bosses_[static_cast<size_t>(i)]; }

private:
    void observe_slot(const scene::GuestRam& ram, int s, bool live, GoreClock clock);
    // The steps of observe_slot: the blow a hit or a death came from, a hit's
    // effects, the burst of a body without full gore, the nodes the limb
    // tracker draws in a body's place, and the slot's record for the next
    // frame.
    void note_blow(const scene::GuestRam& ram, GoreClock clock, SlotTrack& T, uint32_t rec, bool hit, float health);
    void hit_effects(const scene::GuestRam& ram, GoreClock clock, SlotTrack& T, uint32_t rec, uint32_t slot,
                     const DeathPose& parts, float health);
    void explode_without_gore(const scene::GuestRam& ram, GoreClock clock, const SlotTrack& T, uint32_t rec,
                              bool live, uint32_t kind);
    void collect_dying_nodes(const SlotTrack& T, const DeathPose& parts, uint32_t kind, uint32_t node,
                             const uint32_t (&held)[2], bool continuous);
    void remember_slot(const scene::GuestRam& ram, int s, SlotTrack& T, uint32_t rec, bool live, uint32_t node,
                       uint32_t kind, uint32_t state, const uint32_t (&held)[2], const DeathPose& parts);
    void burst_into_limbs(const scene::GuestRam& ram, GoreClock clock, int s, bool live, bool vanished, bool continuous,
                          const DeathPose& parts, DeathStyle style, GoreRandom& random, GoreBlow blow);
    void hide_collected(const scene::GuestRam& ram, std::span<const scene::SceneObject> objects);
    void walk_parts(const scene::GuestRam& ram, std::span<const scene::SceneObject> objects, int slots_in_use);
    void observe_bosses(const scene::GuestRam& ram, GoreClock clock);
    void observe_landings(GoreClock clock);
    void cue(const char* name, const float pos[3], float time);
    // The steps of spawn_death, in order, over one death's context.
    bool read_death_body(const scene::GuestRam& ram, uint32_t slot, DeathContext& d) const;
    void death_factors(const scene::GuestRam& ram, DeathContext& d, GoreClock clock, const GoreBlow& blow,
                       DeathStyle style) const;
    void sample_body_points(const scene::GuestRam& ram, const DeathPose& pose, DeathContext& d);
    void death_pools(DeathContext& d);
    void death_splash(DeathContext& d);
    void death_drops(DeathContext& d);
    void death_fragments(DeathContext& d);
    void death_streams(DeathContext& d);
    void death_bursts(DeathContext& d);
    void elemental_flash(DeathContext& d);
    void place_pools(std::vector<GorePool>& pools, size_t first, float lift);
    void register_carrier(const scene::GuestRam& ram, uint32_t node);
    void age_transients(float t);
    void expire_and_cap(float t);
    void observe_generators(const scene::GuestRam& ram, GoreClock clock, int slots_in_use);
    void observe_combat(const scene::GuestRam& ram, GoreClock clock);
    void track_projectiles(const scene::GuestRam& ram, GoreClock clock);
    bool place_cue(const scene::GuestRam& ram, uint32_t object, CombatAccent& accent) const;
    void summon_colour(uint32_t kind, float rgb[3]) const;

    GoreState state_;
    std::vector<DismemberEvent> dismembers_;
    std::vector<uint32_t> hidden_nodes_;
    std::array<HeroSwing, kHeroes> hero_swings_{};
    std::array<EventMemory, 48> event_memory_{};
    std::array<ProjectileTrack, 48> projectiles_{};
    std::vector<GeneratorTrack> generators_;
    std::array<SlotTrack, kSlots> slots_{};
    std::vector<Carrier> carriers_;
    GroundProbe* probe_ = nullptr;
    bool observing_ = false;  // an observation runs: its probe is the frame's
    uint32_t level_words_[3] = {};
    GoreLevel level_ = GoreLevel::off;
    bool level_seen_ = false;
    uint32_t deaths_ = 0;
    uint32_t sprays_ = 0;
    float last_landing_ = -1.0f;
    std::vector<LimbLand> landings_;
    uint32_t enhancements_ = 0;
    uint64_t clears_ = 0;
    std::array<BossTrack, 8> bosses_{};
    std::array<uint8_t, kMonsterRecordSize> boss_body_{};
    const uint8_t* body_override_ = nullptr;
    float spray_scale_ = 1.0f;
    GoreServices* services_ = nullptr;
    std::vector<DeathEvent> death_events_;
    PartMesh part_mesh_;  // the working mesh of a death's body points
    std::array<DeathPose, kSlots> frame_parts_{};  // this frame's parts of each slot
    std::array<std::array<uint64_t, 2>, kSlots> frame_held_{};  // this frame's keys of the attached items
    std::vector<uint32_t> collected_;  // nodes of dying bodies the limb tracker draws instead
    std::vector<const char*> cue_names_;  // cues pushed in the last observation, for reports
};

}  // namespace qel::gore
