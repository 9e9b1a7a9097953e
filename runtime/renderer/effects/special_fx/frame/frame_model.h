// The per-frame records that pass from the renderer's effect scan through the
// effect director to the layers: the view, the four heroes, each classified
// draw, and the published frame of merged emitters, lights and load factors.
// All are plain values copied byte for byte; the layers only read them.
#pragma once

#include <cstdint>

#include "runtime/renderer/effects/special_fx/frame/class_result.h"
#include "runtime/renderer/effects/special_fx/recipe.h"

namespace qel::spfx {

inline constexpr std::uint32_t kMaxEmitters = 256;
inline constexpr std::uint32_t kMaxPoints = 16;
inline constexpr std::uint32_t kMaxHistory = 12;
inline constexpr std::uint32_t kHeroCount = 4;
inline constexpr std::uint32_t kMaxLights = 32;
inline constexpr std::uint32_t kMaxGhosts = 4;
inline constexpr std::uint32_t kPowerSlots = 10;

// Colours and brightness histogram of a texture.
struct SpfxPalette {
    float core[3] = {1.0f, 1.0f, 1.0f};   // the brightest pixels
    float rim[3] = {1.0f, 1.0f, 1.0f};    // dominant saturated mid-tone, largest channel 1
    float smoke[3] = {0.3f, 0.3f, 0.3f};  // smoke and dark parts
    float luma = 1.0f;                    // luminance of core
    std::uint8_t valid = 0;               // extracted from pixels or changed by a recipe
    float histogram[16] = {};             // alpha-weighted share per band of max(R, G, B) / 16
};

inline constexpr std::uint8_t kSrcObject = 0;
inline constexpr std::uint8_t kSrcLoose = 1;
inline constexpr std::uint8_t kSrcParticles = 2;
inline constexpr std::uint8_t kSrcTrigger = 4;

// One textured draw as the effect scan hands it over.
struct DrawInput {
    std::uint32_t node = 0;   // scene object id; 0 for draws without object (never merged)
    std::uint32_t model = 0;  // model-set index of the object
    std::uint32_t tex = 0;
    std::uint32_t piece = 0;  // draw index in the object; particle systems: index + 0xF000
    std::uint8_t src = kSrcObject;
    std::uint8_t add = 0;  // 0 opaque, 1 additive, 2 the second additive kind
    const float* model_matrix = nullptr;  // 4 rows of 3: x, y, z axis images, translation
    float pos[3] = {};
    float radius = 0.0f;
    float intensity = 0.0f;
    SpfxPalette palette;
    std::uint32_t point_count = 0;
    float points[kMaxPoints][3] = {};
    std::uint8_t no_estimate = 0;
};

// The camera of the frame.
struct SpfxView {
    float view[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};  // world to view x, y, depth
    float aux_rows[12] = {};
    float aux_point[3] = {};  // the camera's point in world space
    float proj_x = 1.0f;
    float proj_y = 1.0f;
    float proj_off_x = 0.0f;
    float proj_off_y = 0.0f;
    float ref_w = 512.0f;
    float ref_h = 384.0f;
    float near = 1.0f;
    float far = 0.0f;  // 0: no cull distance
    float jitter_x = 0.0f;
    float jitter_y = 0.0f;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t clip_x0 = 0;
    std::uint32_t clip_y0 = 0;
    std::uint32_t clip_x1 = 0;  // 0: the viewport width
    std::uint32_t clip_y1 = 0;  // 0: the viewport height
    float time = 0.0f;
};

// One player's hero; index = player seat.
struct SpfxHero {
    std::uint8_t active = 0;
    std::int8_t kind = -1;
    std::int8_t cls = -1;   // 0 warrior … 7 jester, -1 none
    std::int8_t slot = -1;  // 0 red, 1 blue, 2 yellow, 3 green, -1 none
    float colour[3] = {1.0f, 1.0f, 1.0f};
    std::uint32_t action = 0;
    float rage = 0.0f;
    float centre[3] = {};
    float height = 0.0f;
    std::uint32_t node = 0;
    std::uint32_t power = 0;   // power-state bit word
    std::uint32_t weapon = 0;  // weapon-state bit word
    std::uint32_t powers[kPowerSlots] = {};
    float power_time[kPowerSlots] = {};
    std::int32_t potions = 0;
    std::uint8_t weight = 0xFF;  // derived from action by the director, 0xFF none
    std::uint8_t category = 0;   // derived from action by the director
    std::int8_t partner = -1;
    std::uint32_t state = 0;  // further state bit word
    float health = 0.0f;
    std::int32_t counter = 0;
    float hit = 0.0f;
    float feet[3] = {};
};

inline constexpr std::uint8_t kEmitterNew = 0x01;
inline constexpr std::uint8_t kEmitterMoving = 0x02;
inline constexpr std::uint8_t kEmitterHasPoints = 0x04;
inline constexpr std::uint8_t kEmitterOwnerRaised = 0x08;
inline constexpr std::uint8_t kEmitterVirtual = 0x10;
inline constexpr std::uint8_t kEmitterContext = 0x20;
inline constexpr std::uint8_t kEmitterNoEstimate = 0x40;
inline constexpr std::uint8_t kEmitterBurst = 0x80;

// One merged effect.
struct SpfxEmitter {
    std::uint64_t id = 0;  // stable across frames; trigger-made emitters have the top bit set
    std::int8_t owner = -1;
    std::uint8_t category = 0;
    std::uint8_t element = 0;
    std::int8_t cls = -1;
    std::uint8_t tier = 0;
    std::uint8_t part = 0;
    std::uint8_t weight = 0;
    std::uint8_t src = 0;
    std::uint8_t add = 0;
    std::uint8_t flags = 0;  // kEmitter* bits
    std::uint16_t entry = 0;
    std::uint32_t node = 0;
    std::uint32_t tex = 0;
    float model_matrix[12] = {};
    float pos[3] = {};
    float view_pos[3] = {};
    float radius = 0.0f;
    float velocity[3] = {};
    float intensity = 0.0f;
    float age = 0.0f;
    float pixels = 0.0f;
    SpfxPalette palette;
    float owner_colour[3] = {1.0f, 1.0f, 1.0f};
    float scale = 1.0f;
    float particle_scale = 1.0f;
    std::uint32_t point_count = 0;
    float points[kMaxPoints][3] = {};
    std::uint32_t history_count = 0;
    float history[kMaxHistory][3] = {};
    float history_time[kMaxHistory] = {};
    const SpfxRecipe* recipe = nullptr;  // valid until the next finish
    std::uint8_t no_estimate = 0;
    float burst_life = 0.0f;
    std::uint8_t pieces = 1;
    std::uint8_t piece = 0;
    float piece_share = 1.0f;
    float gain = 1.0f;
    float peak = 0.0f;
};

struct SpfxLight {
    float view_pos[3] = {};
    float world_pos[3] = {};
    float rgb[3] = {};
    float intensity = 0.0f;
    float range = 0.0f;
    std::uint32_t emitter = 0;
    std::uint8_t shadowed = 0;
};

// A death ghost for the echo layer, written by the effect scan.
struct SpfxGhost {
    std::uint64_t id = 0;
    std::uint32_t node = 0;  // 0: empty
    std::int8_t owner = -1;
    float pos[3] = {};
    float half_width = 0.0f;
    float half_height = 0.0f;
    float band = 2.0f;
    float opacity = 1.0f;
};

struct SpfxFrame {
    std::uint32_t count = 0;
    float pressure = 0.0f;
    float shadow_factor = 1.0f;
    float particle_factor = 1.0f;
    std::uint8_t distortion_step = 0;
    float decal_factor = 1.0f;
    SpfxEmitter emitters[kMaxEmitters];
    SpfxHero heroes[kHeroCount];
    std::uint32_t light_count = 0;
    SpfxLight lights[kMaxLights];
    std::uint8_t high = 0;
    std::uint8_t flash = 1;
    std::uint8_t distortion = 1;
    float time = 0.0f;
    float dt = 0.0f;
    float unit = 2.0f;
    std::uint64_t frame = 0;
    float light_sum = 0.0f;
    std::uint32_t lights_summed = 0;
    std::uint32_t lights_shadowed = 0;
    std::uint32_t particles = 0;
    float cover = 0.0f;
    std::uint32_t rings = 0;
    std::uint32_t decals = 0;
    float flash_level = 0.0f;
    float scale[5] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    std::uint32_t culled = 0;
    float flash_amount = 0.0f;
    float flash_rgb[3] = {1.0f, 1.0f, 1.0f};
    float flash_centre[2] = {0.5f, 0.5f};
    float kick = 0.0f;
    float kick_dir[2] = {};
    float tint = 0.0f;
    float tint_rgb[3] = {0.8f, 0.9f, 1.0f};
    std::uint8_t stop_time = 0;
    std::int8_t stop_hero = -1;
    std::uint32_t ghost_count = 0;
    SpfxGhost ghosts[kMaxGhosts];
};

// The load factors of a pressure p in 0..1.
struct PressureFactors {
    float shadow = 1.0f;
    float particle = 1.0f;
    std::uint8_t distortion_step = 0;
    float decal = 1.0f;
};
[[nodiscard]] PressureFactors pressure_factors(float p);

// Screen position of a view-space point (x, y, depth) by the frame projection.
struct ScreenPoint {
    float x = 0.0f;
    float y = 0.0f;
};
[[nodiscard]] ScreenPoint project_to_screen(const SpfxView& view, const float* view_pos);
// Pixel radius of a world radius at a depth.
[[nodiscard]] float pixel_radius(const SpfxView& view, float radius, float depth);
// The view rows applied to a world point.
void to_view(const SpfxView& view, const float* world, float* out);

}  // namespace qel::spfx
