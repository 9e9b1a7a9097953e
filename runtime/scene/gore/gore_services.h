// What the gore tracker needs of the ground probe and the fragment paths,
// which live with the limb tracker. The tracker asks its services for one
// probe per observation and holds it only while the observation runs; with no
// services nothing is fitted to the ground and resting fragments are kept.
#pragma once

#include <cstdint>
#include <vector>

#include <optional>

#include "runtime/scene/gore/gore_state.h"
#include "runtime/scene/assets/mesh.h"
#include "runtime/scene/limbs/ground_probe.h"
#include "runtime/scene/guest_ram.h"

namespace qel::gore {

struct GroundHit {
    float height = 0;
    uint32_t node = 0;  // scene node of the floor piece, 0 for none
};

class GroundProbe {
public:
    virtual ~GroundProbe() = default;
    // 0: the probe is not valid; 2: no floor below y at (x, z) (or an input
    // is not finite); 1: `hit` holds the floor. A positive spread also tries
    // four points that far away in x and z.
    virtual int probe(float x, float z, float y, GroundHit& hit, float spread) = 0;
    // The level's floor data could be read.
    virtual bool valid() const { return true; }
    // Scans the column at (x, z) down from y; the highest floor found, below
    // -1e29 for none (with the node of its floor piece).
    virtual GroundHit scan(float x, float z, float y) {
        GroundHit h;
        if (probe(x, z, y, h, 0) != 1) h.height = -1e30f;
        return h;
    }
};

// The ground probe over the level's collision data in guest RAM.
class LevelGroundProbe final : public GroundProbe {
public:
    void reset(const scene::GuestRam& ram) { probe_.emplace(ram); }
    int probe(float x, float z, float y, GroundHit& hit, float spread) override;
    bool valid() const override { return probe_.has_value() && probe_->usable(); }

private:
    std::optional<scene::GroundProbe> probe_;
};

// A decoded mesh of a body part: vertex positions (three floats each) and
// triangles (three vertex indices each).
struct PartMesh {
    std::vector<float> positions;
    std::vector<uint32_t> triangles;
};

class GoreServices {
public:
    virtual ~GoreServices() = default;
    // The probe for this frame's RAM; it stays valid until the next call. By
    // default the level's collision data.
    virtual GroundProbe* ground_probe(const scene::GuestRam& ram);
    // Seconds from a fragment's launch to its first landing; by default the
    // first arc of its closed-form path.
    virtual float fragment_landing(const GoreFragment& fragment);
    // The glow colour of the summons of a monster kind; by default the
    // colour of the kind's gore profile (gore_profiles.h).
    virtual void summon_colour(uint32_t kind, float rgb[3]);
    // The world matrix of a guest scene node (three axis columns, then the
    // translation) through its parent chain; false when the chain leaves
    // guest RAM or the matrix is not finite. By default the scene's own walk.
    virtual bool node_world(const scene::GuestRam& ram, uint32_t node, float world[12]);
    // Hands a gore sound cue to the sound engine.
    virtual void push_cue(const char* name, const float pos[3], float time) { (void)name, (void)pos, (void)time; }
    // Decodes the mesh of a body part from guest RAM (model-set index and
    // mesh address); false when it cannot be decoded. By default the scene's
    // own mesh decoder.
    virtual bool decode_part(const scene::GuestRam& ram, uint32_t model, uint32_t lod, PartMesh& mesh);
    // Cuts a decoded part into `pieces` pieces (at least 1, at most 10): four
    // floats per piece into `centres` (its centre in model space and its
    // radius) and `joints` (where it meets the rest of the body, and 1 when
    // found); false when no limb splitter is there (nothing is written). By
    // default the limb split of the scene's meshes.
    virtual bool limb_split(const PartMesh& mesh, uint32_t pieces, std::vector<float>& centres,
                            std::vector<float>& joints);
    // Writes the world position of a guest object into the accent by walking
    // up its parent chain (at most 64 levels) until a stop node or the root;
    // false when the object or an ancestor is hidden or the chain leaves
    // guest RAM. By default the combat cue walk of walk/combat_cue.h.
    virtual bool place_combat_cue(const scene::GuestRam& ram, uint32_t object, uint32_t stop1, uint32_t stop2,
                                  uint32_t root, CombatAccent& accent);

private:
    LevelGroundProbe level_probe_;
    scene::Mesh split_mesh_;  // the working mesh of limb_split
};

}  // namespace qel::gore
