// The living fog frame: once per drawn frame it decides everything the fog
// passes get: the level's look with the front-fog, tuning, mood and key
// changes, history cuts on time jumps and camera cuts, the scene wind (also
// published for the effects and the sound), actors, blasts and light flares,
// the smoothed reference depth, the scene's fog sources and the smoke, the
// lightning flash, the card marks of the volume's lights and the water
// boxes. The renderer hands over what it knows of the frame in plain
// records; recording the passes stays with the caller.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/renderer/atmosphere/fog_gather.h"
#include "runtime/renderer/atmosphere/fog_kinds.h"
#include "runtime/renderer/atmosphere/fog_smoke.h"
#include "runtime/renderer/atmosphere/fog_source_list.h"
#include "runtime/renderer/atmosphere/fog_types.h"

namespace qel::atmosphere {

// The scene wind: direction x, z and speed, the live speed and the gust
// (0..1). Written by the effects early in a frame and by the living fog
// later; read by other passes and by the sound mixer on its own thread.
struct SceneWind {
    std::atomic<float> x{0.83f}, z{0.56f}, speed{1.0f};
};
SceneWind& scene_wind();
std::atomic<float>& scene_wind_speed_live();
std::atomic<float>& scene_wind_gust_live();
// The gust at time t for a reference point g along the wind.
float wind_gust(double t, float g);

// The fog options of the process environment.
struct LivingFogOptions {
    int debug = 0;                 // QEL_SCENE_FOG_DEBUG
    int ablate = 0;                // QEL_SCENE_FOG_ABLATE
    bool front_on = true;          // QEL_SCENE_FRONT_FOG
    bool front_realm_only = false;
    std::array<float, 13> tune{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};  // QEL_SCENE_FOG_TUNE
    std::array<float, 4> mood_k{0.4f, 0.85f, 0.75f, 0.5f};              // QEL_SCENE_LIGHTING_MOOD_FOG
    std::optional<std::string> fog_set;                                   // QEL_SCENE_FOG_SET
    float wake = 1.0f;             // QEL_SCENE_FOG_WAKE
    // Each value from its variable (read once per process).
    static const LivingFogOptions& from_environment();
    // The options from variable texts (null: unset), as the environment gives them.
    static LivingFogOptions parse(const char* debug, const char* ablate, const char* front, const char* tune,
                                  const char* mood, const char* fog_set, const char* wake);
};

// Applies the `name=value,...` look keys to `look`; unknown keys change nothing.
void apply_fog_keys(FogLook& look, const std::string& text);

// The renderer's settings that decide the fog of a frame.
struct LivingFogSettings {
    bool exact = false;            // the exact arcade mode
    int living_level = 0;          // 0..2
    int volumetric_level = -1;     // negative: not set
    bool dynamic_resolution = false;
    float resolution_scale = 1.0f;
    int debug_view = 0;
    bool blood = false;            // death sprays make blood mist
    int lighting_mood = 0;         // above 0: the mood changes the look
    float mood_fog = 1.0f;         // the mood's fog value (1 when the mood is off)
    float mood_art = 0.0f;         // the mood's art value
    float lightning = 0.0f;        // the lightning flash level 0..1
};

// One mesh as the fog sources read it.
struct FogMesh {
    struct Batch {
        std::uint32_t texture = 0xFFFFFFFFu;
        float centre[3] = {};  // model space
    };
    struct Triangle {
        std::uint32_t v[3] = {};
        std::uint32_t texture = 0xFFFFFFFFu;
    };
    std::uint8_t kind = 0;
    std::vector<float> positions;  // three per vertex
    std::vector<Triangle> triangles;
    std::vector<Batch> batches;
};

// One scene object in draw order.
struct FogObject {
    const FogMesh* mesh = nullptr;  // null: no mesh
    std::uint64_t mesh_key = 0;     // identity of the mesh for the source cache
    std::uint16_t model_set = 0;    // model-set index
    std::uint16_t model_low = 0;    // model number
    bool under_type10 = false;
    bool tracked_death = false;     // the death tracker follows this object
    bool weapons_model = false;     // its model directory is the weapons models
    bool drawn = true;
    std::uint32_t replacement_texture = 0;
    float radius = 0;
    float world[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};  // four columns: x, y, z axes, origin
    float view[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
};

struct FogSprite {
    std::uint32_t size_word = 0;  // 0: not shown
    std::uint32_t texture = 0xFFFFFFFFu;
    float pos[3] = {};
};

struct FogPoly {
    std::uint32_t texture = 0xFFFFFFFFu;
    bool hidden = false;
    std::uint32_t first = 0, count = 0;  // into the frame's vertex positions
};

struct FogParticles {
    bool in_use = false, active = false, has_first = false;
    std::uint32_t texture = 0xFFFFFFFFu;  // resolved from its texture record; none when unknown
    float first_pos[3] = {};
};

// A death the renderer's death tracker follows.
struct FogDeath {
    std::uint64_t key = 0;
    std::uint8_t variant = 0, burst = 0;
    float pos[3] = {};
    float size = 0, weight = 0, strength = 0;
    float motion[3] = {};
};

struct FogTeleport {
    std::uint8_t kind = 0;  // 0..6
    std::uint8_t flag_a = 0, flag_b = 0;
    float pos[3] = {};
    float size = 0, progress = 0, intensity = 0;
};

struct FogTrap {
    std::uint8_t type = 0, state = 0;  // type 2 acid, 3 blue fire, others flame; state 2 active
    float pos[3] = {};
    float size = 0;
};

struct FogGlow {
    float pos[3] = {};
    float size = 0;
};

// Everything of one frame the living fog reads.
struct LivingFogFrame {
    std::uint32_t mode = 0;        // the game-mode word
    std::uint32_t level_word = 0;  // realm in bits 8 and up, level in bits 0..7
    float time = 0;
    const float* prev_time = nullptr;  // the previous captured frame's time; null without one
    std::span<const FogMover> movers;
    const std::span<const FogMover>* prev_movers = nullptr;
    FogHeroes heroes;
    std::array<bool, 4> hero_teleporting{};
    std::span<const CombatAccent> accents;
    std::span<const GoreBurst> bursts;  // the blood-mist list
    std::span<const GoreBurst> blast_bursts;
    std::span<const FogGlow> glows;
    std::span<const FogObject> objects;
    std::span<const FogSprite> sprites;
    std::span<const FogPoly> polys;
    std::span<const std::array<float, 3>> poly_vertices;
    std::span<const FogParticles> particles;
    std::span<const FogDeath> deaths;
    std::span<const FogTeleport> teleports;
    std::span<const FogTrap> traps;
    std::span<const std::array<float, 6>> water_boxes;  // min x, y, z, max x, y, z
};

class LivingFog {
public:
    LivingFog(FogTextureSource* textures, const LivingFogOptions& options = LivingFogOptions::from_environment(),
              std::uint32_t effects = fog_effects(), std::uint32_t events = fog_events(),
              FogSmokeOptions smoke = FogSmokeOptions::from_environment());

    // Steps one frame: adjusts `vp` (tier, history, reference depth, card
    // marks) and returns the fog parameters the passes draw.
    FogParams run(VolumeParams& vp, const LivingFogFrame& frame, const LivingFogSettings& settings);
    // True in mode 0x8008 with the front fog on.
    bool front_state(std::uint32_t mode) const { return mode == 0x8008 && options_.front_on; }
    // Recording the passes failed: no living fog from now on.
    void set_unavailable() { unavailable_ = true; }
    bool unavailable() const { return unavailable_; }
    // Forgets the cached classifications and mesh sources (a cache flush).
    void forget();

    const FogSmoke& smoke() const { return smoke_; }
    bool reset() const { return reset_; }
    float ref_depth() const { return ref_depth_; }
    std::size_t cached_meshes() const { return mesh_sources_.size(); }

private:
    struct MeshSource {
        FogSourceKind kind;
        float pos[3];
    };
    void gather_sources(const LivingFogFrame& f, const LivingFogSettings& s, const float focus[3], float scale,
                        FogParams& p);
    const std::vector<MeshSource>& mesh_sources(const FogObject& o);
    void mark_cards(const LivingFogFrame& f, VolumeParams& vp, float card_a, float card_b);

    LivingFogOptions options_;
    std::uint32_t effects_;
    FogClassifier classifier_;
    FogSmoke smoke_;
    FogLightTracker lights_;
    FogSourceList list_;
    bool unavailable_ = false;
    float prev_time_ = -1;
    float prev_eye_[3] = {}, prev_forward_[3] = {};
    bool prev_camera_valid_ = false;
    float ref_depth_ = -1;
    bool reset_ = false;
    std::vector<std::array<float, 4>> fire_points_, actor_points_, card_points_;
    std::unordered_map<std::uint64_t, std::vector<MeshSource>> mesh_sources_;
};

}  // namespace qel::atmosphere
