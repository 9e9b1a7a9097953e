// The captured frame as the living fog reads it: the frame's objects with
// their meshes (triangles and per-texture batches), the movers among them,
// its sprites, polygons and particle systems, the heroes and the level's
// water boxes, and the gore state's combat accents, bursts and generator
// glows, gathered into the fog's plain records; and, when the renderer's
// event trackers are given, their deaths, teleport sites, firing traps and
// the heroes that are teleporting.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <unordered_map>
#include <vector>

#include "runtime/renderer/atmosphere/living_fog.h"
#include "runtime/renderer/effects/remade_game_effects/trackers/effect_trackers.h"
#include "runtime/renderer/frame/frame_constants.h"
#include "runtime/renderer/frame/view_state.h"
#include "runtime/scene/assets/mesh.h"
#include "runtime/scene/guest_ram.h"
#include "runtime/scene/scene_frame.h"

namespace qel::scene_render {

// The guest word of the level: realm in bits 8 and up, level in bits 0..7.
constexpr std::uint32_t kLevelWordAddress = 0x21CBE8;

struct FogFrameSource {
    const scene::SceneFrame* frame = nullptr;
    const scene::SceneFrame* previous = nullptr;
    scene::GuestRam ram;
    const ViewState* view = nullptr;
    const FrameSceneValues* values = nullptr;
    const FluidValues* fluids = nullptr;
    float previous_time = 0;  // read when `previous` is given
    // The mesh an object draws (null: none).
    std::function<const scene::Mesh*(const scene::SceneObject&)> mesh_of;
    // A mesh's kind byte (0 when not given).
    std::function<std::uint8_t(const scene::Mesh&)> mesh_kind;
    // Whether a mesh belongs to the weapons models (false when not given).
    std::function<bool(const scene::Mesh&)> weapons_model;
    // The renderer's event trackers after this frame's update (null: no
    // deaths, teleports or traps).
    const effects::EffectTrackers* trackers = nullptr;
};

// The event trackers' outputs as the fog reads them (see fog_frame_inputs.cpp
// for how each field is taken).
atmosphere::FogDeath fog_death(const effects::DeathActor& actor);
atmosphere::FogTeleport fog_teleport(const effects::TeleportSite& site);
atmosphere::FogTrap fog_trap(const effects::TrapEmitter& emitter);

// A mesh as the fog sources read it: its positions, its triangles with
// their textures, and one batch per run of triangles of one texture, at the
// mean of the run's corners.
atmosphere::FogMesh fog_mesh(const scene::Mesh& mesh);

// The identity of a mesh for the fog's source cache: its guest address and
// model set.
std::uint64_t fog_mesh_key(const scene::Mesh& mesh);

// The records of one frame; their storage is kept between frames.
class FogFrameInputs {
public:
    // Fills the records from `source` and returns the frame that names them
    // (valid until the next call).
    const atmosphere::LivingFogFrame& gather(const FogFrameSource& source);

    const atmosphere::LivingFogFrame& frame() const { return frame_; }
    // Forgets the meshes read so far (a cache flush: a new level may put
    // other meshes at the same guest addresses).
    void forget_meshes() { meshes_.clear(); }
    std::size_t cached_meshes() const { return meshes_.size(); }

private:
    // The steps of gather, one list of the frame each.
    void gather_objects(const FogFrameSource& s);
    void add_object(const FogFrameSource& s, const scene::SceneObject& o);
    void gather_heroes(const scene::SceneFrame& f);
    void gather_sprites_and_particles(const FogFrameSource& s);
    void gather_polys(const scene::SceneFrame& f);
    void gather_gore(const scene::SceneFrame& f);
    void gather_trackers(const FogFrameSource& s);
    atmosphere::LivingFogFrame frame_;
    float previous_time_ = 0;
    std::vector<atmosphere::FogObject> objects_;
    std::vector<bool> seen_;
    std::unordered_map<std::uint64_t, atmosphere::FogMesh> meshes_;
    std::vector<atmosphere::FogMover> movers_, previous_movers_;
    std::span<const atmosphere::FogMover> previous_span_;
    std::vector<atmosphere::FogSprite> sprites_;
    std::vector<atmosphere::FogPoly> polys_;
    std::vector<std::array<float, 3>> poly_vertices_;
    std::vector<atmosphere::FogParticles> particles_;
    std::vector<std::array<float, 6>> water_;
    std::vector<atmosphere::CombatAccent> accents_;
    std::vector<atmosphere::GoreBurst> bursts_, blast_bursts_;
    std::vector<atmosphere::FogGlow> glows_;
    std::vector<atmosphere::FogDeath> deaths_;
    std::vector<atmosphere::FogTeleport> teleports_;
    std::vector<atmosphere::FogTrap> traps_;
};

}  // namespace qel::scene_render
