// SceneFrame: one captured game frame, everything the native renderer needs to
// draw the game's 3D scene and 2D overlays again. Its element records are
// plain structures with the exact layout of the scene stream: a stream stores
// each record as its raw bytes, so every size and offset here is fixed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runtime/scene/gore_hooks.h"
#include "runtime/scene/guest_ram.h"
#include "runtime/scene/matrix.h"

namespace qel::scene {

// The game's fixed state block for the frame; fields named ram_XXXXXX or
// indirect_XXX are game words copied from that RAM offset unchanged.
struct FrameState {
    uint32_t game_state = 0;        // RAM 0x21CC00
    float ram_21cf58 = 0;
    float ram_21cf5c = 0;
    uint32_t ram_21cc98 = 0;
    uint32_t vblank = 0;            // RAM 0x21CC94, the game's vertical-blank counter
    uint32_t ram_157ee8 = 0;
    uint32_t ram_21d1f0 = 0;
    uint32_t ram_21d1f8 = 0;
    uint32_t light_word = 0;        // RAM 0x244EC4
    uint32_t scene_active = 0;      // RAM 0x15729C
    uint32_t indirect_27c = 0;      // through the pointer at RAM 0x25821C
    uint8_t ram_2042f0[64] = {};
    uint8_t ram_2042f0_any = 0;
    uint8_t reserved_109[3] = {};
    uint32_t indirect_260[4] = {};
    uint32_t indirect_290 = 0;
    uint32_t indirect_294 = 0;
    uint8_t light_globals[32] = {};  // RAM 0x244EA0
    float key_light[4] = {};         // key light position and its parameter at +0x38
    float gamma[3] = {1.0f, 1.0f, 1.0f};
    float billboard_basis[9] = {};   // RAM 0x1572A4
    uint32_t ram_2088d0[10] = {};
    uint32_t model_set_count = 0;    // RAM 0x21D1E8
    uint8_t ram_23fe60[320] = {};
};

struct CameraState {
    uint32_t address = 0;            // always 0x8024AF60
    uint32_t ram_24b040 = 0;
    float params_a[11] = {};
    float params_b[6] = {};
    uint8_t params_c[16] = {};
    float param_5c = 0;
    float param_60 = 0;
    Mat34 view = {};                 // world to camera space
    Mat34 root = {};                 // parent transform of the scene-graph root
};

struct LevelState {
    uint32_t level = 0;
    uint32_t record = 0;
    uint32_t word_0 = 0;
    uint32_t word_bc = 0;
    uint8_t block_4[32] = {};
    uint32_t word_24 = 0;
    uint8_t block_28[12] = {};
    uint8_t block_4c[12] = {};
    uint8_t block_7c[12] = {};
    uint8_t block_f8[12] = {};
};

struct CaptureCounters {
    uint32_t nodes_visited = 0;
    uint32_t object_nodes = 0;
    uint32_t hidden_skipped = 0;
    uint32_t dropped = 0;
    uint32_t serial_changes = 0;
};

struct SceneObject {
    uint32_t node = 0;
    uint32_t serial = 0;
    uint32_t node_18 = 0;
    uint16_t model_low = 0;
    uint16_t model_set = 0;
    uint32_t model = 0;
    uint32_t part = 0;
    uint32_t part_flags = 0;
    uint32_t flags = 0;
    uint32_t node_08 = 0;
    uint32_t extra_texture = 0;
    int16_t node_2c = 0;
    int16_t node_02 = 0;
    int16_t node_0c = 0;
    int16_t node_0e = 0;
    uint8_t node_flags = 0;
    uint8_t part_index = 0;
    uint8_t part_marked = 0;
    uint8_t part_byte = 255;
    uint8_t billboard_raw = 0;
    uint8_t billboard = 0;
    uint8_t ancestor_deferred = 0;
    uint8_t deferred = 0;
    uint8_t color_index = 0;
    uint8_t scaled = 0;
    uint8_t marker = 0;
    uint8_t blend_age = 0;
    uint8_t blend_frames = 0;
    // The limb piece of a character mesh this object draws: its selector
    // (the part count asked of the limb split in the high nibble, the part's
    // index plus 1 in the low one; 0: the whole mesh) and the gore material
    // of its cut, set by limb tracking; zero from the capture itself, so stored
    // streams keep their meaning.
    uint8_t limb = 0;
    uint8_t limb_material = 0;
    uint8_t reserved_63 = 0;
    uint32_t prev_part = 0;
    uint32_t blend_part = 0;
    float blend_weight = 0;
    uint16_t depth = 0;
    int16_t alpha_index = -1;
    float model_04 = 0;
    float sort_key = 0;
    float moved = -1.0f;
    uint8_t color[16] = {};
    float scale[3] = {1.0f, 1.0f, 1.0f};
    Mat34 local = {};
    Mat34 world_raw = {};
    Mat34 world = {};
    Mat34 view = {};
};

struct AlphaEntry {
    Mat34 transform = {};
    float value_30 = 0;
    uint32_t word_34 = 0;
    uint32_t node = 0;
    uint32_t word_3c = 0;
    uint8_t list = 0;
    uint8_t reserved_65[3] = {};
};

struct OtherNode {
    uint32_t node = 0;
    uint32_t flags = 0;
    uint32_t data = 0;
    uint8_t kind = 0;
    uint8_t reserved_13[3] = {};
    float position[3] = {};
};

struct SpriteNode {
    uint32_t node = 0;
    uint32_t serial = 0;
    uint32_t flags = 0;
    uint16_t node_02 = 0;
    uint16_t reserved_14 = 0;
    float position[3] = {};
    float view_position[3] = {};
    uint32_t sprite = 0;
    uint32_t texture = 0;
    uint8_t s_04 = 0;
    uint8_t s_05 = 0;
    uint16_t s_06 = 0;
    int32_t s_08[4] = {};
    float s_10[5] = {};
    uint32_t s_24 = 0;
    uint32_t reserved_92 = 0;
    float s_34[4] = {};
};

struct Poly {
    uint32_t record = 0;
    uint32_t node = 0;
    uint32_t texture = 0;
    uint32_t r_08 = 0;
    uint8_t r_02 = 0;
    uint8_t r_01 = 0;
    uint8_t vertex_count = 0;
    uint8_t reserved_19 = 0;
    uint32_t first_vertex = 0;
    uint32_t r_10 = 0;
};

// The first 20 bytes of the game's 24-byte vertex record, unchanged.
struct PolyVertex {
    uint8_t raw[20] = {};
};

struct ParticleSystem {
    uint32_t node = 0;
    uint32_t header = 0;
    uint32_t flags = 0;
    uint16_t h_2c = 0;
    uint16_t capacity = 0;
    uint8_t h_37 = 0;
    uint8_t age_bits = 0;
    uint8_t index_bits = 0;
    uint8_t phase_age = 0;
    uint8_t h_61 = 0;
    uint8_t motion = 0;
    uint8_t reserved_22[2] = {};
    uint32_t update = 0;
    uint32_t texture = 0;
    uint32_t h_88 = 0;
    uint16_t base_age = 0;
    uint16_t reserved_38 = 0;
    float gravity = 0;
    float speed = 0;
    float keys[20] = {};   // five rows: value and rate of phase 0, value and rate of phase 1
    uint32_t first_particle = 0;
    uint32_t particle_count = 0;
};

struct Particle {
    int16_t slot = 0;
    uint16_t word = 0;
    float age = 0;
    float velocity[3] = {};
    float origin[3] = {};
    float position[3] = {};
    float size = 0;
    float alpha = 0;
    // The colour word 0xAARRGGBB as stored (key rows 0 to 3): blue, green,
    // red, alpha in byte order. Read it through particle_rgb.
    uint8_t rgba[4] = {};
};

// Byte positions of a particle's colour channels in `Particle::rgba`.
inline constexpr int kParticleBlue = 0, kParticleGreen = 1, kParticleRed = 2, kParticleAlpha = 3;

struct SceneLight {
    uint32_t flags = 0;   // bit 0 enabled, bit 1 key light
    uint32_t address = 0;
    Mat34 transform = {};
    float params[3] = {};
};

struct BlitRecord {
    uint32_t record = 0;
    uint32_t texture = 0;
    uint8_t byte_8 = 0;
    uint8_t byte_9 = 0;
    uint16_t half_10 = 0;
    int32_t x = 0;
    int32_t y = 0;
    int32_t w = 0;
    int32_t h = 0;
    float params[5] = {};
    uint32_t word_48 = 0;
    uint8_t kind = 0;     // 0 plain, 1 glyph, 2 forced frame, 3 marked
    uint8_t pass = 0;
    uint16_t list = 0;
};

struct TextRun {
    uint32_t string_index = 0;
    uint32_t font = 0;
    bool clean = false;
    std::string text;
};

struct HeroRecord {
    uint8_t valid = 0;
    uint8_t b_00 = 0;
    uint8_t hero_class = 255;
    uint8_t b_08 = 255;
    uint32_t b_c8 = 0;
    uint32_t b_0c = 0;
    float position[3] = {};
    float b_78 = 0;
    float b_a8 = 0;
    uint32_t b_f4 = 0;
    uint32_t b_fc = 0;
    float slot_a[10] = {};
    float slot_b[10] = {};
    uint32_t b_228 = 0;
    uint32_t b_22c = 0;
    float b_74c[5] = {};
    float b_778 = 0;
    uint32_t b_86c = 0;
    int16_t b_8f2 = 0;
    float b_7d4 = 0;
    uint32_t b_640 = 0;
    uint32_t b_644 = 0;
    uint32_t b_f8 = 0;
    float b_748 = 0;
    uint32_t b_7a0 = 0;
    float b_e4 = 0;
    float b_34[2] = {};
    float b_3c = 0;
    uint32_t b_8c8 = 0;
    float b_8cc[2] = {};
    float b_8d4 = 0;
    int16_t b_1ae = 0;
    // The hero's rage, the turbo gauge at B+0x75C (0 to 100), 0 when not a
    // number: the HUD's turbo cues follow it.
    float turbo = 0;
};

// A hero's place in the world: x, floor height and z from the record's
// +0x34, +0x38 and +0x3C. `position` holds the three words from +0x44 (the
// heading first), not the place.
inline std::array<float, 3> hero_place(const HeroRecord& h) { return {h.b_34[0], h.b_34[1], h.b_3c}; }

// The distance ahead of the camera of the point it looks at when the frame
// names none.
constexpr float kLookAhead = 28.0f;

// The point the camera looks at: `captured` unless all three coordinates
// are exactly 0, else the world point kLookAhead units ahead of the camera
// (`view_to_world` applied to (0, 0, kLookAhead)). Every reader of the
// camera target (weather and living air, wind, the event trackers' ranges,
// the effect log) takes it from here.
inline std::array<float, 3> camera_target(const std::array<float, 3>& captured, const Mat34& view_to_world) {
    if (captured[0] != 0.0f || captured[1] != 0.0f || captured[2] != 0.0f) return captured;
    const Mat34& m = view_to_world;
    return {m[6] * kLookAhead + m[9], m[7] * kLookAhead + m[10], m[8] * kLookAhead + m[11]};
}

struct SceneFrame {
    uint64_t capture_seq = 0;
    FrameState state;
    CameraState camera;
    LevelState level;
    CaptureCounters counters;
    std::vector<SceneObject> objects;
    std::vector<uint16_t> draw_order;
    std::vector<AlphaEntry> alpha;
    std::vector<OtherNode> others;
    std::vector<SpriteNode> sprites;
    std::vector<Poly> polys;
    std::vector<PolyVertex> poly_vertices;
    std::vector<ParticleSystem> particle_systems;
    std::vector<Particle> particles;
    std::vector<SceneLight> lights;
    std::vector<BlitRecord> blits;
    std::vector<TextRun> texts;
    std::shared_ptr<const std::vector<SceneObject>> rt_world;
    GoreState gore;
    int32_t blit_frame_override = -1;
    std::array<HeroRecord, 4> heroes;
    bool heroes_valid = false;
    uint32_t hero_extra = 0;
    // The point the game's camera looks at; the capture knows no guest word
    // for it and leaves it at the origin (camera_target below then puts it
    // ahead of the camera).
    std::array<float, 3> camera_target{};

    // Empties the lists for the next capture, keeping their storage.
    void clear();
    // Reserves the starting capacities (not limits) where they are smaller.
    void reserve_default();
};

// The camera target of a frame seen through `view_to_world`.
inline std::array<float, 3> camera_target(const SceneFrame& frame, const Mat34& view_to_world) {
    return camera_target(frame.camera_target, view_to_world);
}

// Squared distance of the translation, clamped to 2^29, scaled down for the
// flags that push a transparent object back in the sort.
float alpha_sort_key(const Mat34& m, uint32_t flags);
// Whether an object goes to the transparent pass.
bool alpha_deferred(uint32_t flags, uint32_t part_flags, int16_t node_half, bool inherited);
// Applies billboard mode 1 (turn about the vertical axis) or 4 (face the
// camera with `basis`) in place; returns the mode applied, 0 for any other.
int apply_billboard(Mat34& m, unsigned mode, bool scaled, const float* basis);
// Evaluates a particle's position, size, alpha and colour from its age.
void particle_evaluate(const ParticleSystem& ps, Particle& p);
// A particle's red, green and blue, each byte / 255.
void particle_rgb(const Particle& p, float out[3]);
// One 80-byte blit record (range-checked by the caller) as a plain blit.
BlitRecord read_blit_record(const GuestRam& ram, uint32_t address);
// Rebuilds draw_order: opaque objects in object order, then transparent ones
// farthest first (a stable insertion sort by decreasing sort_key).
void rebuild_draw_order(SceneFrame& frame);

}  // namespace qel::scene
