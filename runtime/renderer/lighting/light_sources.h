// LightSources: real point lights rebuilt from the light the game baked into
// its level light maps, a light carried by each hero, and living flames.
// Per level it scans the motionless light-mapped objects once, sampling their
// light maps into a sparse grid of cells (one per grid position and facing);
// a build (in the background) finds the hot pools of that grid and places a
// light above each, attached to the torches and lamps it finds; every frame
// the live lights fade, follow their builds and compete for a share of the
// frame's light list.
//
// What it needs of the renderer (an object's mesh and light-map facts, light
// maps, texture names, the emitter classifier, the frame's clock, heroes and
// wind) comes through LightSourceHooks and LightSourceFrame.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "runtime/platform/files/output_path_guard.h"
#include "runtime/platform/options/renderer_record.h"
#include "runtime/renderer/frame/view_state.h"
#include "runtime/renderer/lighting/light_list.h"
#include "runtime/renderer/lighting/light_tune.h"
#include "runtime/scene/assets/mesh.h"
#include "runtime/scene/assets/texture_source.h"
#include "runtime/scene/scene_frame.h"

namespace qel::scene_render {

namespace light_sources_detail {

struct Cell {
    int32_t x = 0, y = 0, z = 0;
    uint32_t facing = 0;   // 0 +x, 1 -x, 2 +y, 3 -y, 4 +z, 5 -z
    float area = 0;        // summed sample weight (world area)
    float lum = 0;         // summed brightness x weight
    float peak = 0;        // largest sample brightness
    float pos[3] = {};     // summed position x weight
    float normal[3] = {};  // summed signed unit normal x weight
    float rgb[3] = {};     // summed linear colour x colour weight
    float rgb_w = 0;       // summed colour weight
};

// Grid coordinates (each in -131072..131071) and a facing code as one key;
// facing 7 names the grid position whatever the facing.
uint64_t cell_key(int32_t x, int32_t y, int32_t z, uint32_t facing);

struct Emitter {
    float pos[3] = {};   // world position when first seen
    uint8_t torch = 0;
    uint8_t moved = 0;   // seen more than 3 units away from pos
    uint8_t glow = 0;    // a lamp glow without a luminous texture
};

struct BakedLight {
    float pos[3] = {};
    float rgb[3] = {};
    float energy = 0;
    float range = 0;
    float pool[3] = {};   // pool centre on the surface, or the emitter for a lamp
    float half = 0;       // half-brightness radius
    float lift = 0;
    float contrast = 0;
    uint32_t id = 0;
    uint8_t attached = 0;
    uint8_t torch = 0;
    uint8_t lamp = 0;
};

struct BuildStats {
    uint32_t cells = 0, hot = 0, pools = 0, flat = 0, big = 0, small = 0, blocked = 0, merged = 0, attached = 0,
             inventory = 0, sunlit = 0;
    float median = 0, threshold = 0, p90 = 0, bright = 0;
};

struct BuildResult {
    std::vector<BakedLight> lights;
    BuildStats stats;
};

// The pure build: hot pools of the cells become lights, merged, attached to
// the emitters, plus a lamp per unclaimed glowing emitter.
BuildResult build_lights(std::vector<Cell> cells, std::vector<uint64_t> position_keys,
                         std::vector<Emitter> emitters, LightTune tune);

// The 32-bit hash steps used for identities and seeds.
uint32_t mix32(uint32_t x);

}  // namespace light_sources_detail

// What the light sources ask of the renderer. Absent callbacks mean "none":
// no texture source (no light maps, no names), no mesh.
struct LightSourceHooks {
    struct ObjectFacts {
        bool light_mapped = false;     // part kind 7 or the light-mapped flag
        float movement = 0;            // movement since the previous capture
        uint32_t replacement = 0;      // replacement texture, 0 none
        int16_t replaced_index = -1;   // below -1: every texture
        float radius = 0;              // bounding radius
    };
    std::function<ObjectFacts(const scene::SceneObject&)> facts;
    std::function<const scene::Mesh*(const scene::SceneObject&)> mesh;
    std::function<bool(const scene::LightMapDesc&, scene::Image&)> load_lightmap;
    std::function<std::vector<std::string>(uint32_t set)> texture_names;
    // 0 not a light source, 1 a luminous texture, 2 a lamp glow.
    std::function<int(uint32_t texture, const scene::SceneObject&)> classify;
    // A shown sprite whose texture's finish has the luminous bit.
    std::function<bool(const scene::SpriteNode&)> sprite_emits;
    // Steady milliseconds, for the scan's time budget.
    std::function<double()> now_ms;
};

// The frame values the light sources read besides the frame's lists.
struct LightSourceFrame {
    struct Hero {
        bool present = false;   // present byte set, status above 0, in play
        uint8_t hero_class = 255;
        float pos[3] = {};
        float base[3] = {};     // feet; pos - base is the up vector
        float height = 0;
    };
    float time = 0;               // frame time, seconds
    uint32_t mode = 0;            // mode word
    bool heroes_valid = false;
    std::array<Hero, 4> heroes;
    float wind[3] = {};           // scene wind: ground direction x, z and strength
    float mood_scale = 1.0f;      // hero light scale by the lighting mood (0.5, 0.75, 1)
};

class LightSources {
public:
    using Cell = light_sources_detail::Cell;
    using Emitter = light_sources_detail::Emitter;
    using BakedLight = light_sources_detail::BakedLight;
    using BuildResult = light_sources_detail::BuildResult;
    using LightTune = light_sources_detail::LightTune;

    struct Run {
        float centroid[3] = {};
        uint32_t texture = 0xFFFFFFFFu;
    };
    struct FrameEmitter {
        float view_pos[3] = {};
        float pos[3] = {};
        uint64_t key = 0;
        uint32_t texture = 0xFFFFFFFFu;
        uint8_t torch = 0;
        uint8_t glow = 0;
    };
    struct Live {
        BakedLight light;
        float smooth_pos[3] = {};
        float fade = 0;
        uint8_t dying = 0;
        float flame_rgb[3] = {};
        float flame_energy = 0;
        float flame_range = 0;
    };
    struct HeroSlot {
        float pos[3] = {};
        float fade = 0;
        uint8_t active = 0;
        float up[3] = {};
        float height = 0;
    };

    int32_t baked = 0, hero = 0, flames = 0;
    bool debug = false;
    bool dirty = false;
    bool budgeted = false;
    bool scan_incomplete = false;
    uint64_t applies = 0;
    uint32_t builds = 0;
    std::string dump_path;
    LightTune tune;
    uint64_t frame = 0;
    uint64_t last_build_frame = 0;
    uint64_t texels = 0;
    float clock = 0;
    float clock_step = 0;
    double scan_ms = 0;
    uint32_t objects_scanned = 0;
    uint32_t baked_out = 0, hero_out = 0, flames_out = 0;
    std::vector<Cell> cells;
    std::unordered_map<uint64_t, uint32_t> cell_index;
    std::unordered_set<uint64_t> positions;
    std::unordered_set<uint64_t> scanned;
    std::vector<uint64_t> position_list;
    std::map<uint64_t, Emitter> emitters;
    std::unordered_map<const scene::Mesh*, std::vector<Run>> runs;
    std::unordered_map<uint32_t, std::vector<uint8_t>> torch_flags;
    std::unordered_map<uint32_t, std::vector<std::string>> texture_names;
    std::vector<FrameEmitter> frame_emitters;
    std::vector<Live> lives;
    std::future<BuildResult> pending;
    light_sources_detail::BuildStats stats;
    std::array<HeroSlot, 4> hero_slots;

    LightSources() = default;
    ~LightSources();
    LightSources(const LightSources&) = delete;
    LightSources& operator=(const LightSources&) = delete;

    // Negative arguments leave the level to `record`, the renderer record
    // the renderer was built with. The last five variables are read only
    // when a feature is on. A dump path the guard refuses is dropped with
    // one line on standard error.
    void configure(int32_t baked_option, int32_t hero_option, int32_t flames_option, const RendererRecord& record,
                   const OutputPathGuard* guard = nullptr);
    // The per-frame entry: emitters, hero lights, scan, build and baked
    // lights, living flames, log and dump. `list` holds the frame's gathered
    // dynamic lights on entry.
    void apply(const scene::SceneFrame& frame, const ViewState& view, const LightSourceFrame& info,
               const LightSourceHooks& hooks, rt::Params& list, bool complete);

    void scan(const scene::SceneFrame& frame, const LightSourceHooks& hooks, float sign, bool complete);
    void scan_object(const scene::SceneObject& object, const scene::Mesh& mesh, const LightSourceHooks& hooks,
                     float sign);
    void add_sample(const float p[3], const float n[3], uint8_t r, uint8_t g, uint8_t b, uint8_t a, float w);
    const std::vector<Run>& runs_of(const scene::Mesh& mesh);
    int torch_flag(const LightSourceHooks& hooks, uint32_t texture);

    std::vector<Emitter> static_emitters() const;
    void rebuild(bool complete);
    void flush();

    void hero_lights(const LightSourceFrame& info, const ViewState& view, rt::Params& list, uint32_t capacity,
                     uint8_t* flags, float dt);
    void baked_lights(const ViewState& view, rt::Params& list, uint32_t capacity, uint32_t gathered, uint8_t* flags,
                      uint32_t* seeds, float dt);
    void living_flames(const ViewState& view, const LightSourceFrame& info, rt::Params& list, const uint8_t* flags,
                       const uint32_t* seeds);
    void log_frame(const rt::Params& list, uint32_t gathered) const;
    void write_dump(const ViewState& view, const rt::Params& list, const uint8_t* flags) const;

private:
    void take_over(BuildResult result);
};

// Whether a texture name is a torch by its stem (TORCH.., CNDL.., FIRE...).
bool torch_name(std::string_view name);

}  // namespace qel::scene_render
