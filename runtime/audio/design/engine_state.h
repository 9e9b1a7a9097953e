// The sound-design engine's state (`SoundEngine::Impl`): content tables,
// positional records derived from encoded rule keys, voices, and the run-time
// state of rules and game-state cues. Every field is guarded by `mutex`.
#pragma once

#include <array>
#include <cstdio>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/audio/design/guest_ram_view.h"
#include "runtime/audio/design/sound_engine.h"
#include "runtime/audio/design/sound_records.h"
#include "runtime/audio/design/voice_render.h"
#include "runtime/audio/design/world/scene_audio_hints.h"
#include "runtime/audio/design/world/world_sound_sources.h"
#include "runtime/platform/process/steady_clock.h"

namespace qel {

struct Spot {
    std::int32_t scope = -1;
    std::int32_t rule = -1;
    float min_s = 5.0f, max_s = 15.0f;
    float near = 10.0f, far = 40.0f;
    float move = 0.0f;
    double next_time = -1.0;
};

struct AmbVerb {
    std::int32_t scope = -1;
    float rt60 = 1.2f, damp = 0.45f, wet = 0.16f;
};

struct EmitRule {
    std::int32_t scope = -1;
    std::int32_t number = 0;
    std::int32_t bed = -1;
    std::uint32_t kind = 0;
    std::uint32_t voices = 2;
    std::uint32_t mod = 0;
    float gain = 1.0f;
    float ref = 4.0f, far = 30.0f;
    float pitch = 0.0f, width = 1.0f;
};

struct EmitShot {
    std::int32_t scope = -1;
    std::int32_t rule = -1;
    std::uint32_t kind = 0;
    std::uint32_t where = 0;
    float min_s = 3.0f, max_s = 9.0f, far = 30.0f;
    double next_time = -1.0;
};

struct EmitBox {
    std::int32_t scope = -1;
    std::uint32_t kind = 0;
    float min[3] = {0, 0, 0};
    float max[3] = {0, 0, 0};
    std::uint16_t tag = 0;
};

// One playing emitter loop on a world-sound source or an emitter box.
struct EmitVoice {
    std::int32_t rule = -1;      // index into emit_rules
    std::uint32_t source = 0;    // kind << 16 | source id or box tag
    std::int32_t bed_clip = -1;
    double read_pos = 0.0;
    std::shared_ptr<BedStream> stream;
    float level = 0.0f, target = 0.0f;
    float pitch = 1.0f;
    float gain_l = 0, gain_r = 0, spread = 0, coef = 1, send = 0;
    float lp[2] = {0, 0};
    float near[3] = {0, 0, 0};
    float phase[2] = {0, 0};
    float rate[2] = {0.1f, 0.07f};
    float speed = 0.0f, extent = 0.0f;
    bool started = false, found = false;
};

// One playing voice of a rule clip.
struct Voice {
    std::int32_t clip = -1;  // index into the clip table
    std::int32_t rule = -1;
    double read_pos = 0.0;   // clip frames
    double step = 1.0;       // clip frames per output frame
    std::uint64_t delay = 0; // output frames still to wait
    float gain = 1.0f;
    bool positional = true;
    bool has_pos = false;
    bool started = false;
    bool explosion = false;
    float pos[3] = {0, 0, 0};
    float vel[3] = {0, 0, 0};
    bool moving = false;
    std::uint32_t pos_addr = 0;
    float cur_gain[2] = {0, 0};
    float cur_coef = 1.0f;
    float lp[2] = {0, 0};
    std::uint64_t serial = 0;
};

// Procedural per-realm wind and air under the ambience beds.
struct GothicAir {
    std::uint32_t noise[4] = {0x9E3779B9u, 0x85EBCA6Bu, 0, 0};
    float rumble[2][2] = {};
    float drift[2] = {};
    float low_lp[2] = {}, low_bp[2] = {}, high_lp[2] = {}, high_bp[2] = {};
    float phase[2] = {};
    void render(float* amb, std::size_t frames, double rate, int realm, float gust, float level);
};

// Eight-line feedback delay network reverb.
struct Fdn {
    static constexpr std::size_t kLines = 8;
    static constexpr std::size_t kLength[kLines] = {2477, 2593, 2399, 2287, 2053, 2179, 1913, 1801};
    std::array<std::vector<float>, kLines> lines;
    std::array<std::uint64_t, kLines> pos{};
    std::array<float, kLines> lp{};
    float rt60 = 1.2f, damp = 0.45f, wet = 0.16f;
    std::array<float, kLines> gains{};
    float gains_rt60 = 0.0f;
    double gains_rate = 0.0;
    bool has_gains = false;
    bool allocated = false;
    void prepare(double rate);
    void run(float in, float& out_l, float& out_r);
    // run() over a block: send[i] in, both outputs added to dry[2i], dry[2i + 1].
    void run_block(float const* send, float* dry, std::size_t frames);
    bool silent() const;
};

enum class FloorMat : std::uint8_t { Stone, Wood, Metal, Water, Snow, Sand, Grass, Ice, Mud, Gravel, Carpet };
char const* floor_mat_suffix(FloorMat m);

using WaterHints = surface_hints::WaterHints;

// Where the engine copies the water boxes of the current level from: the
// scene's surface hints unless a test points elsewhere; null reads as no water.
struct WaterHintsSource {
    std::mutex* mutex = &surface_hints::g_water_mutex;
    WaterHints const* hints = &surface_hints::g_water;
};

struct EnemyTrack {
    std::uint32_t id = 0, kind = 0;
    float x = 0, y = 0, z = 0;
    float health = 0, stride = 0;
    bool seen = false, died = false;
};

struct PlayerTrack {
    bool active = false;
    std::uint32_t hero = 0;
    float x = 0, y = 0, z = 0;
    float prev_x = 0, prev_z = 0;
    float sample_time = -1.0f;
    float speed = 0, peak_speed = 0;
    float dir_x = 0, dir_z = 1;
    float step_time = -10.0f;
    bool foot = false;
};

struct IdleCandidate {
    std::uint32_t slot = 0;
    std::uint32_t kind = 0;
    float pos[3] = {0, 0, 0};
};

// One block's work that runs outside the engine's lock: everything the run
// thread may change is decided under the lock first and kept here, so the
// per-frame loops read only the mixer's own state and these copies.
struct BedJob {
    Bed* bed = nullptr;
    BedClip const* clip = nullptr;
    float target = 0.0f, gain = 0.0f, fade = 0.0f;
    double length = 0.0, advance = 1.0;
};

struct EmitJob {
    float from[5] = {};  // gain_l, gain_r, spread, coef, send at the block's start
    float to[5] = {};    // ... and at its end
    float rise = 0.0f, fall = 0.0f;
    double advance = 1.0;
};

struct MixPlan {
    std::size_t frames = 0;
    double rate = 48000.0;
    float master_gain = 1.0f;
    bool air = false;
    int air_realm = 0;
    float air_gust = 0.0f, air_level = 0.0f;
    bool emitters = false;
    float amb_s = 0.0f, amb_c = 0.0f, amb_g = 0.0f;
    float verb_rt60 = 0.0f, verb_damp = 0.0f, verb_wet = 0.0f;
    std::vector<BedJob> beds;
    std::vector<EmitJob> emits;
    std::vector<VoiceJob> voices;
    std::vector<float> ramp;  // (i + 1) / frames, the block's linear glide
};

struct SoundEngine::Impl {
    Impl();
    ~Impl();

    // Lock order: `mix_mutex` (one mixer at a time, and no table replaced
    // while a block renders), then `mutex` (everything the run thread
    // touches). The mixer holds `mutex` only to plan and to finish a block.
    std::mutex mix_mutex;
    mutable std::mutex mutex;

    std::vector<Clip> clips;
    std::vector<Rule> rules;
    std::unordered_map<std::string, std::vector<int>> index;
    std::vector<Voice> voices;
    std::vector<BedClip> bed_clips;
    std::vector<Bed> beds;
    std::vector<Spot> spots;
    std::vector<AmbVerb> amb_verbs;
    std::vector<EmitRule> emit_rules;
    std::vector<EmitShot> emit_shots;
    std::vector<EmitBox> emit_boxes;
    std::vector<EmitVoice> emit_voices;
    float master_gain = 1.0f;
    double output_rate = 48000.0;
    float listener[3] = {0, 0, 0};
    float listener_yaw = 0.0f;

    double start_delay = 0.0;
    std::uint64_t serial = 0;
    std::uint32_t rng_state = 0x9E3779B9u;
    bool any_replacing = false;
    std::array<std::uint64_t, 64> suppression{};
    std::uint64_t table_fingerprint = 0;
    SoundEngineStats stats;

    // Game-state cues.
    bool armed = false;
    bool boss_section = false;
    std::array<std::int16_t, 4> boss_move{};
    std::array<float, 4> boss_used{};
    std::array<EnemyTrack, 25> enemy_tracks{};
    float enemy_step_time = -10.0f;
    float idle_time = -1.0f;
    std::array<float, 30> death_time{};
    std::uint32_t level = 0, realm = 0;
    std::uint32_t tracked_level = 0xFFFFFFFFu;
    WaterHints water;
    WaterHintsSource water_source;
    std::array<PlayerTrack, 4> players{};
    world_sound::SourceSet sources;
    std::int64_t sources_generation = -1;
    std::int64_t emit_scope_key = -1;
    std::string boss_cue_log;  // file for the boss cue log; empty = none
    OutputPathGuard const* guard = nullptr;  // checks the diagnostic logs
    // The clock the weather channel's stamps are aged against (a channel
    // stamped more than 1.2 s before the block is stale): the steady clock,
    // the one the scene renderer stamps with; a test gives its own.
    std::int64_t (*clock_ms)() = &steady_ms;
    bool boss_log_opened = false;
    std::FILE* boss_log = nullptr;

    // Mixer state.
    std::uint64_t tail = 0;
    std::vector<float> dry, amb, send;
    float gust = 0.5f;
    float air_level = 0.0f;
    float duck = 0.0f;
    float amb_phase = 0.0f;
    float amb_lp[2] = {0, 0};
    float thunder_countdown = -1.0f;
    float thunder_cooldown = 0.0f;
    bool storm_was = false;
    float limiter = 1.0f;
    double clock = 0.0;
    GothicAir air;
    Fdn fdn;

    // Emitters: the scope chosen per world-sound kind, the reselect timer.
    std::array<std::int32_t, 26> emit_rule_scope{};
    std::array<std::int32_t, 26> emit_shot_scope{};
    double emit_timer = 0.0;

    // A source that selection wants voiced: the emitter rule, the source's
    // key (kind << 16 | id) and its score (gain x distance law x modulation,
    // with the bonus of a voice already playing it).
    struct EmitCand {
        std::int32_t rule = -1;
        std::uint32_t key = 0;
        float gain = 0.0f;
    };
    // A source within reach: its distance, its weight in a shot's choice and
    // its place in gathering order.
    struct EmitNear {
        float distance = 0.0f;
        float weight = 0.0f;
        std::uint32_t order = 0;
        world_sound::Source source;
    };
    static constexpr std::size_t kEmitKept = 14;        // candidates kept per selection
    static constexpr std::size_t kEmitVoices = 20;      // emitter voices, fading ones included
    static constexpr std::size_t kShotSources = 32;     // sources one shot chooses among
    // Reused from call to call so that selection and shots allocate nothing
    // once they have grown: the kept candidates of the last selection, the
    // sources within reach of one rule, the sources one shot chooses among.
    std::vector<EmitCand> emit_cands;
    std::vector<EmitNear> emit_near;
    std::vector<EmitNear> emit_gathered;

    MixPlan plan;

    // Takes `mix_mutex`, and `mutex` for planning and finishing the block.
    void mix(float* out, std::size_t frames, double rate);
    // Under `mutex`: false when the block has nothing to render.
    bool plan_block(std::size_t frames, double rate);
    void plan_beds(std::size_t frames, float amb_gain, std::int32_t bed_key, bool has_bed_key, bool weather_on,
                   std::int32_t weather_key, float weather_gain);
    void plan_voices(std::size_t frames, float& duck_sum);
    // Without `mutex`: the per-frame loops.
    void render_block(float* out);
    void render_beds();
    void render_emitters();
    void render_voices();
    // Under `mutex`: voices' render state written back, finished voices retired.
    void finish_block();

    void run_spots(std::size_t frames);
    // Emitter selection, one-shots and this block's targets (under `mutex`).
    void run_emitters(std::size_t frames, float ambience_gain);
    void emit_resolve_scopes();
    void emit_select();
    void emit_run_shots(double dt);
    // Calls visit(source) for every source of `kind`: the snapshot's, when it
    // belongs to the current level, then the map's boxes of `kind` in `scope`.
    template <class Visit>
    void for_sources(std::uint32_t kind, std::int32_t scope, Visit&& visit) const;
    // The listener's distance to the nearest point of a source's box.
    float emit_distance(world_sound::Source const& s) const;

    void install(std::vector<Clip> clips, std::vector<Rule> rules, std::vector<BedClip> bed_clips,
                 std::vector<Bed> beds, float master_gain);

    float next_random();
    bool fire(std::string const& bank, std::string const& name, SoundEvent const& ev);
    void start(int rule, SoundEvent const& ev);
    bool player_step(SoundEvent const& ev);
    bool host_enemy_death(SoundEvent const& ev) const;
    void rebuild_suppression(GuestRamView const& ram);
    FloorMat level_default_mat(unsigned level, unsigned realm) const;
    static bool is_explosion_cue(std::string const& name);
    FloorMat step_material(float x, float y, float z) const;

    void update(GuestRamView const& ram);
    void boss_tap(GuestRamView const& ram, bool in_play, std::uint32_t pause);
    void track_players(GuestRamView const& ram, float t);
    void track_enemies(GuestRamView const& ram, float t);
};

// The sound map and pack readers' hand-off (under the engine's mutex).
std::string upper_ascii(std::string s);

}  // namespace qel
