// Dynamic lights: every frame the glowing things the frame draws (the game's
// light records, luminous runs of drawn objects, sprites, polygons, particle
// systems, and in gameplay the gore, summon, combat, death and teleport
// effects) become candidate point lights with a priority; a small list keeps
// the most important, merges near-duplicates and evicts the weakest.
//
// What needs the renderer's own knowledge (an object's draw state, its GPU
// runs, a texture's statistics, the held items of the heroes) comes through
// DynamicLightServices; the gathering itself is plain arithmetic over it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "runtime/renderer/frame/view_state.h"
#include "runtime/renderer/lighting/light_list.h"
#include "runtime/renderer/lighting/texture_names.h"
#include "runtime/scene/guest_ram.h"
#include "runtime/scene/scene_frame.h"

namespace qel::scene_render {

using scene::Vec3;

// The list step of one gathering call: membership only, never sorted.
class LightOffer {
public:
    // Starts from the list as it is, with all priorities zero.
    explicit LightOffer(rt::Params& list);
    uint32_t cap() const { return cap_; }
    // Offers one view-space candidate; returns whether it entered the list.
    bool offer(const Vec3& pos, const Vec3& colour, float energy, float range, float weight);
    float priority(uint32_t slot) const { return priority_[slot]; }

private:
    rt::Params& list_;
    uint32_t cap_ = 0;
    uint32_t lowest_ = 0;  // while the list is full: the first slot of lowest priority
    std::array<float, rt::Params::kMaxLights> priority_ = {};
};

// One candidate in world space, as the effect rules make it.
struct CandidateLight {
    Vec3 pos = {};
    Vec3 colour = {};
    float energy = 0;
    float range = 0;
    float weight = 1;
};

// The records of the gameplay effects that give light (only what is read).
struct BurstRecord {
    float pos[3] = {};
    float color[3] = {};
    float size = 0;
    float time = 0;   // start, on the frame-time clock
    uint8_t type = 0;
};
struct AccentRecord {
    uint8_t kind = 0;
    float pos[3] = {};
    float color[3] = {};
    float age = 0;
    float size = 0;
    uint8_t flag = 0;
};
struct SummonRecord {
    float pos[3] = {};
    float size = 0;
    float start = 0;
    float color[3] = {};
};
struct DeathTrackRecord {
    uint8_t first = 0;   // the phase of kind 6
    int8_t phase = 0;
    uint8_t kind = 0;
    uint8_t sub_kind = 0;
    uint8_t strong = 0;
    float pos[3] = {};
    float height = 0;
    float size = 0;
    float strength = 0;
};
struct TeleportSiteRecord {
    uint8_t phase = 0;
    uint8_t kind = 0;
    uint8_t size_class = 0;   // 2 large
    float pos[3] = {};
    float dir[3] = {};
    float size = 0;
    float strength = 0;
};

struct GameplayEffects {
    std::span<const BurstRecord> first_bursts;
    std::span<const BurstRecord> last_bursts;
    std::span<const AccentRecord> accents;
    std::span<const SummonRecord> summons;
    std::span<const DeathTrackRecord> deaths;
    std::span<const TeleportSiteRecord> teleports;
    int gore_level = 0;
    uint32_t enhancements = 0;
};

// The frame values the gathering needs besides the frame's lists.
struct LightFrame {
    uint32_t mode = 0;     // the frame's mode word
    float time = 0;        // frame time, seconds
    bool boost = false;    // light_boost()
    GameplayEffects effects;
};

// Mode 0x400F with the guest's light-boost word (RAM 0x21D168) non-zero.
bool light_boost(const scene::GuestRam& ram, uint32_t mode);

// The burst rules: a fire burst (type 10) and type 6; false for other types
// and outside their time.
bool burst_light(const BurstRecord& burst, float time, bool boost, float s, CandidateLight& out);

// What the renderer tells about one drawn object.
struct RunLight {
    uint32_t texture = 0xFFFFFFFFu;
    Vec3 centroid = {};   // model space
};
struct ObjectLightDraw {
    bool drawable = false;        // has a mesh with triangles
    uint8_t blend_src = 4;        // codes: 0 zero, 1 source alpha, 2 destination colour, 4 one, 5 inverse source alpha
    uint8_t blend_dst = 0;
    Vec3 colour = {1, 1, 1};      // the draw state's colour
    float alpha = 1;
    bool own_colour = false;      // the object carries its own colour
    int16_t object_type = 0;
    uint8_t mesh_kind = 0;
    bool ooze = false;            // the mesh's model directory is the weapons set
    uint32_t replacement = 0;     // replacement texture, 0 none
    int32_t replaced_index = -1;  // below -1: replace all
    int16_t brightness = 0;
    float radius = 0;
    bool held = false;            // one of the heroes' held items
    bool tip_found = false;
    Vec3 tip = {};                // model space
    Vec3 held_colour = {};
    uint8_t item_kind = 0;
    uint8_t player = 0;
    std::vector<RunLight> runs;   // the GPU mesh's runs
};
struct SpriteLightDraw {
    bool shown = false;
    uint32_t texture = 0xFFFFFFFFu;
    int16_t fade = 0;   // 0..255
    Vec3 colour = {1, 1, 1};
    float alpha = 1;
};
struct PolyLightDraw {
    bool hidden = false;
    int8_t vertex_count = 0;
    uint32_t first_vertex = 0;
    uint32_t texture = 0xFFFFFFFFu;
    Vec3 colour = {1, 1, 1};
    float alpha = 1;
};
struct ParticleLightDraw {
    uint8_t state = 255;          // 255 not in use
    bool always = false;          // always a light
    bool never = false;           // never a light
    uint32_t texture_record = 0;  // guest address
};

class DynamicLightServices {
public:
    virtual ~DynamicLightServices() = default;
    virtual LightTextureCache& textures() = 0;
    // The texture record's mean colour; false when it does not know it.
    virtual bool mean_colour(uint32_t texture, Vec3& out) = 0;
    virtual bool projectile_texture(uint32_t texture) = 0;
    // A texture record address as a texture id, 0xFFFFFFFF for none.
    virtual uint32_t record_tid(uint32_t address) = 0;
    // Fills `out` (its vectors reused); false skips the object.
    virtual bool describe_object(const scene::SceneObject& object, ObjectLightDraw& out) = 0;
    virtual void describe_sprite(const scene::SpriteNode& sprite, SpriteLightDraw& out) = 0;
    virtual void describe_poly(const scene::Poly& poly, PolyLightDraw& out) = 0;
    virtual void describe_particles(const scene::ParticleSystem& system, ParticleLightDraw& out) = 0;
};

// Appends the frame's dynamic lights to `list` (levels and scale read from
// it). A capacity of 0 returns at once.
void gather_dynamic_lights(const scene::SceneFrame& frame, const ViewState& view, const LightFrame& info,
                           DynamicLightServices& services, rt::Params& list);

}  // namespace qel::scene_render
