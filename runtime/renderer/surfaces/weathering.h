// Surface weathering, CPU side: which draws of the light-mapped level are
// weathered and how (their kind and where their floor lies), the per-level
// memory that keeps the pattern stuck to pieces that slide, the realm's
// frame constants, and the dynamic weather of a realm and level.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "runtime/scene/assets/mesh.h"
#include "runtime/scene/guest_ram.h"

namespace qel::scene_render::surfaces {

namespace weathering {

constexpr float kNoFloor = -1e9f;
constexpr std::uint32_t kKindShift = 9, kKindMask = 0x600, kLowSpotBit = 0x800;

struct DrawInfo {
    int type = 0;               // stream type of the mesh
    unsigned rtclass = 0;       // 0 none, 1 light-mapped, 2 lit, 3 pre-lit
    unsigned cls = 0;           // material class
    int finish = 0;             // texture finish
    unsigned profile = 0;       // surface code of the texture's material-pack entry
    bool opaque = false;
    bool zwrite = false;
    bool plain = false;
    bool moving = false;
    bool liquid = false;
    bool luminous = false;
    const float* transform = nullptr;  // 3x3 rotation-scale by rows, then translation
    std::uint64_t anchor = 0;          // node address << 32 | node word at 0x10
    const scene::Mesh* mesh = nullptr;
    std::uint64_t mesh_key = 0;        // the mesh's identity (its floor is kept under it)
};

class State {
public:
    // Start of a frame; a new level forgets every piece and floor. Returns
    // the previous frame's log line when it marked any batch and `log` is set.
    std::string begin_frame(std::uint32_t level, bool log = false);
    // Whether the piece may be weathered; its slide since first seen and the
    // height at which it was first seen.
    bool anchor(std::uint64_t key, const float transform[12], float slide[3], float& first_y);

    struct Floor {
        float height = kNoFloor;
        bool low = false;
    };
    Floor& floor_of(std::uint64_t mesh_key, const scene::Mesh& mesh);

    unsigned batches = 0, slid = 0, with_floor = 0;

private:
    struct Anchor {
        std::array<float, 12> first;
        bool rejected = false;
    };
    std::unordered_map<std::uint64_t, Anchor> anchors_;
    std::unordered_map<std::uint64_t, Floor> floors_;
    std::uint32_t level_ = 0xFFFFFFFFu;
};

// The kind bits (0x200, 0x400, 0x600) ORed into `draw_flags` (with 0x800 for
// a low spot) and the particle vector (slide, first-seen floor height), or 0
// with nothing touched for a draw that is not weathered.
unsigned mark_draw(State& state, const DrawInfo& draw, std::uint32_t& draw_flags, float particle[4]);

// The floor height of a piece of the level in mesh space, or kNoFloor.
float piece_floor(const scene::Mesh& mesh, bool* low);

// The 24 frame constants of a realm. `only` (the value of the only-option)
// keeps one amount ("puddle" keeps damp as well); `debug_view` goes into
// vector 4's w.
void fill_frame(float (*constants)[4], int level, int realm, const char* only = nullptr, int debug_view = 0);

// The game states in which the scene is played (weather and ripples run).
constexpr bool play_state(std::uint32_t game_state) { return game_state == 0x400B || game_state == 0x400F; }
constexpr std::uint32_t kRealmWord = 0x0021CE90;
// The realm of the frame: the scene frame's realm; when that is negative,
// in the play states, the guest word at 0x0021CE90 when below 256; else -1.
int frame_realm(int scene_realm, std::uint32_t game_state, const scene::GuestRam& ram);
// The realm given to fill_frame: the override (QEL_SCENE_WEATHERING_REALM,
// an integer of 0 or more) when set, else `realm`.
int weathering_realm(int realm, const char* override_text);

// The per-texture log line, once per texture id (empty after that).
class DrawLog {
public:
    std::string line(std::uint32_t texture_id, const char* name, const DrawInfo& draw, std::uint32_t draw_flags,
                     bool with_matrix);

private:
    std::unordered_set<std::uint32_t> seen_;
};

}  // namespace weathering

namespace weather {

enum class Kind : std::int32_t { none = 0, rain = 1, snow = 2, embers = 3, sand = 4 };

struct Profile {
    Kind kind = Kind::none;
    float intensity = 0;
    float rain_ripples = 0;
    float wall_rivulets = 0;
    float wetness_boost = 0;
    float lightning = 0;
    float snow_drift = 0;
    float sand_veil = 0;
};

Profile profile_for(int realm, int level_kind, int weather_level);

}  // namespace weather

}  // namespace qel::scene_render::surfaces
