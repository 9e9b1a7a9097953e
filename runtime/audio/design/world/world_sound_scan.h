// World-sound scan: every fourth scene frame, the rebuilt scene's objects are
// classified into world-sound boxes (static per level, dynamic for moving
// objects), monster generators and the drop-off near the players are added,
// and the list is published for the sound engine.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/audio/design/world/world_sound_kinds.h"
#include "runtime/audio/design/world/world_sound_sources.h"

namespace qel {

class OutputPathGuard;

namespace world_sound {

// What the scan reads of one scene object.
struct SceneObjectView {
    std::uint32_t node = 0;  // scene-node address: identity from frame to frame
    std::uint32_t lod = 0;   // address of the selected LOD record
    std::uint32_t flags = 0; // bit 28: the object has a fluid slot
    std::int8_t lod_class = -1;
    bool inherited = false;
    int fluid_slot = -1;
    float radius = 0.0f;
    std::array<float, 12> transform{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};  // axis columns, then translation
};

struct MeshTri {
    std::uint32_t v[3] = {0, 0, 0};
    unsigned tid = 0xFFFFFFFFu;
    int lightmap = -1;
};

struct Mesh {
    std::vector<std::array<float, 3>> positions;
    std::vector<MeshTri> tris;
};

struct SceneFrameView {
    float time = 0.0f;
    std::uint32_t level_word = 0;
    std::vector<std::uint16_t> draw_order;
    std::vector<SceneObjectView> objects;
    struct Hero {
        bool active = false;
        float pos[3] = {0, 0, 0};
    };
    std::array<Hero, 4> heroes{};
    bool heroes_read = false;
    struct Generator {
        float centre[3] = {0, 0, 0};
        float radius = 0.0f;
    };
    std::vector<Generator> generators;
};

// The renderer's side of the scan: meshes and the fluid pass's flow table.
class SceneWorld {
public:
    virtual ~SceneWorld() = default;
    virtual Mesh const* mesh(SceneObjectView const& object) = 0;
    // Whether fluid slot 0..19 flows (its flow vector is not zero on either axis).
    virtual bool slot_flows(int slot) = 0;
};

void transform_point(std::array<float, 12> const& m, float const* p, float* out);

class WorldSoundScanner {
public:
    struct Cluster {
        std::uint8_t kind = 0;
        float min[3] = {1e30f, 1e30f, 1e30f};
        float max[3] = {-1e30f, -1e30f, -1e30f};
    };
    struct MeshSummary {
        std::vector<Cluster> clusters;
        std::vector<std::array<float, 9>> flats;
        bool lightmapped = false;
    };
    struct Track {
        float pos[3] = {0, 0, 0};
        double last_seen = -1.0, last_moved = -1.0;
        float velocity[3] = {0, 0, 0};
        float speed = 0.0f, travelled = 0.0f;
        bool moving = false;
        std::uint16_t id = 0;
    };

    // `dump_path`: when not empty, every publication rewrites that file
    // (checked with `guard` when one is given).
    WorldSoundScanner(TextureFacts& facts, std::string dump_path = {}, OutputPathGuard const* guard = nullptr);

    void scan(SceneFrameView const& frame, SceneWorld& world);
    // Whether the next call of scan walks the frame (one call in four);
    // the other calls read only the frame's level word.
    bool scans_next() const { return calls_ % 4 == 0; }
    void add_static(std::uint8_t kind, float const* min, float const* max);
    bool wind_edge(SceneFrameView const& frame, SceneWorld& world, Source& out);
    MeshSummary const& mesh_of(Mesh const& mesh, signed char cls = -1);
    TextureKinds& kinds() { return kinds_; }
    void forget_mesh(Mesh const* mesh) { mesh_cache_.erase(mesh); }

    std::vector<Source> const& statics() const { return statics_; }
    std::vector<Source> const& dynamics() const { return dynamics_; }
    std::uint32_t publications() const { return publications_; }

private:
    void publish_list(std::uint32_t level);

    TextureKinds kinds_;
    std::string dump_path_;
    OutputPathGuard const* guard_;
    std::int64_t level_ = -1;
    std::uint32_t calls_ = 0;
    std::uint16_t next_id_ = 1;
    bool dirty_ = false;
    std::uint32_t publications_ = 0;
    std::vector<Source> statics_;
    std::vector<Source> dynamics_;
    std::map<std::uint32_t, Track> tracks_;
    std::set<std::uint64_t> seen_;
    std::unordered_map<Mesh const*, MeshSummary> mesh_cache_;
    MeshSummary scratch_;
};

}  // namespace world_sound
}  // namespace qel
