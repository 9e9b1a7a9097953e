// The frame constants of one rendered frame and the per-frame scene state that
// lives between frames (the DAC gamma caches, the jitter counter, the weather
// profile and lightning flash). fill_frame_constants builds the whole block
// from the frame's values, the renderer's settings and the values that the
// effect subsystems hand in; the steps are also reachable one by one.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "runtime/renderer/frame/frame_cb.h"
#include "runtime/renderer/frame/frame_info.h"
#include "runtime/renderer/frame/view_state.h"
#include "runtime/scene/guest_ram.h"

namespace qel::scene_render {

constexpr uint32_t kModeLevel = 0x400B;   // the game in a level
constexpr uint32_t kModeLevelAlt = 0x400F;
// Modes 0x400B and 0x400F: the game plays a level.
inline bool level_mode(uint32_t mode) { return (mode & ~4u) == kModeLevel; }

// The renderer's options and resolved levels that the frame constants read.
struct FrameSettings {
    uint32_t width = 512;
    uint32_t height = 384;
    float aspect = 1.3333334f;
    bool effects = true;
    bool exact565 = false;
    bool fog = true;
    bool signed_fog = false;
    bool dac_gamma = false;
    bool layer_gamma = false;
    bool blend_bias = false;
    bool snap = false;
    bool dof = false;
    bool fill_band = false;
    uint32_t particles = 0;
    uint32_t materials = 0;
    uint32_t pbr_textures = 0;
    uint32_t transparency = 0;
    uint32_t environment = 0;
    uint32_t enhancements = 0;
    bool jitter = false;
    uint32_t jitter_phases = 0;
    float upscale_ratio = 1.0f;
    uint32_t jitter_offset = 0;
    uint32_t smoke_upsample = 0;
    uint32_t smoke_grid_width = 512;   // the arcade-grid smoke targets
    uint32_t smoke_grid_height = 384;
    int water_quality = 0;
    bool water_pass = false;
    int weathering = 0;
    int weather = 0;
    int living_fog = 0;
    int draw_distance = 0;
    int sky = 0;
    int lighting_mood = 0;
    bool lighting_mood_debug = false;
    bool lightning_test = false;       // flash every frame at least 0.85 (diagnostic)
};

// What the captured frame gives the constants.
struct FrameSceneValues {
    uint32_t game_mode = 0;
    float time = 0;                    // frame time, seconds
    uint32_t fog_colour = 0;           // 0xAARRGGBB
    uint32_t background = 0;           // 0xAARRGGBB
    uint8_t fog_table[64] = {};
    uint8_t fog_switch = 0;
    float shadeg[4] = {};
    float light[4] = {};               // direction x, y, z and intensity
    float gamma[3] = {1, 1, 1};        // 0 or less: none
    int32_t level_number = -1;
    uint32_t level_variant = 0;
    float floor_height = 0;
    uint8_t mist_allowed = 0;
};

// The fluid volumes of the level (box: lo x, y, z, hi x, y, z).
struct FluidValues {
    int32_t realm = 0;
    uint32_t lava_count = 0;
    std::array<std::array<float, 6>, 16> lava = {};
    uint32_t water_count = 0;
    std::array<std::array<float, 6>, 8> water = {};
};

struct WeatherProfile {
    int32_t kind = 0;
    float intensity = 0;
    float rain_ripples = 0;
    float wall_rivulets = 0;
    float wetness_boost = 0;
    float lightning = 0;
    float snow_drift = 0;
    float sand_veil = 0;
};

// The weather channel the sound engine reads.
struct LiveWeather {
    int32_t kind = 0;
    float intensity = 0;
    float flash = 0;
    uint64_t time_ms = 0;
};

// The board DAC's three delivered curves, when there are any.
struct DacCurves {
    bool present = false;
    std::array<std::array<float, 33>, 3> curves = {};
};

// One channel's gamma curve of 33 knots, rebuilt only when its gamma changes.
class DacGammaCache {
public:
    const std::array<float, 33>& table(int channel, float gamma);
    uint32_t rebuilds() const { return rebuilds_; }

private:
    std::array<std::array<float, 33>, 3> tables_ = {};
    std::array<float, 3> made_for_ = {};
    std::array<bool, 3> valid_ = {};
    uint32_t rebuilds_ = 0;
};

struct Jitter {
    float x = 0;   // pixels, -0.5..0.5
    float y = 0;
    uint32_t phase = 0;  // 1-based index in the sequence, 0 off
};

// The lighting mood's values for the frame (V0..V16), its world pair and,
// when its dynamic lights are on, their two factors and the gathered lights.
struct MoodLight {
    float kind = 0;          // above 0.5: not a point light
    float position[3] = {};
    float radius = 0;
    float colour[3] = {};
    float intensity = 0;
};
struct MoodValues {
    float v[17] = {};
    float world[2] = {};
    bool dynamic_lights = false;
    float light_scale = 0;   // a
    float light_reach = 0;   // b
    std::vector<MoodLight> lights;
};

// The water pass's record of the frame.
struct WaterRecord {
    float view[4] = {};          // x scale, y scale, x centre + offset, y centre
    float game_size[2] = {};     // game width, 384
    float near_value = 0;
    float quality = 0;
    float target[4] = {};        // width, height, 1 / width, 1 / height
    float jitter[2] = {};        // pixels
    float rect[4] = {};          // game rectangle in target pixels
    float light[4] = {};
    float shading[4] = {};
};

// The state that lives in the renderer between frames.
struct FrameConstantState {
    DacGammaCache gamma;
    uint32_t jitter_counter = 0;
    WeatherProfile profile;
    float flash = 0;
    LiveWeather live;
    WaterRecord water;           // filled while the water pass is enabled
    uint8_t fog_switch = 0;      // the frame's fog switch while fog is on (the water flushes read it)
};

// What the effect subsystems and the frame sequence hand in for one frame;
// settings, scene and view are required, the other pointers may be null.
struct FrameConstantsInput {
    const FrameSettings* settings = nullptr;
    const FrameSceneValues* scene = nullptr;
    const ViewState* view = nullptr;
    const ViewState* prev_view = nullptr;   // null: no previous frame
    const FluidValues* fluids = nullptr;    // null: no fluid state
    const DacCurves* dac = nullptr;
    WeatherProfile profile;                 // the weather subsystem's answer for this level
    float title_finish = 0;
    float sample_scale = 1;
    bool rt_active = false;
    float delit_strength = 0;
    uint64_t clock_ms = 0;                  // monotonic clock for the weather channel
    const MoodValues* mood = nullptr;       // null: no lighting mood this frame
    const std::array<F4, 6>* weathering = nullptr;  // the weathering rows, when it filled them
    const std::array<float, 64>* fog_remap = nullptr;  // the atmosphere's remapped fog table
    const std::array<float, 3>* sky_colour = nullptr;  // the atmosphere's sky colour, with a sky level
};

// The level number: the state block's level when 0 or more; in level modes
// the word at RAM 0x21CE90 when below 256; else -1.
int32_t level_number(int32_t state_level, uint32_t game_mode, const scene::GuestRam* ram);

double halton(uint32_t index, uint32_t base);
uint32_t jitter_sequence_length(const FrameSettings& settings);
// The next projection jitter; advances the counter while jitter is on.
Jitter next_jitter(const FrameSettings& settings, uint32_t& counter);

// The camera's three rows (axes and position) into world_x, world_y, world_z.
void put_world_rows(const ViewState& v, FrameCB& cb);
F4 argb_to_rgb(uint32_t argb, float w);
F4 atmosphere_tint(int32_t level, uint32_t fog_colour, uint32_t background, bool themed);
float lightning_flash(float time, const WeatherProfile& profile, uint32_t game_mode, int weather_level, bool test);
LiveWeather live_weather(const WeatherProfile& profile, float flash, uint64_t time_ms);

struct OceanSky {
    F4 horizon;
    F4 zenith;
};
OceanSky ocean_sky(int32_t realm);
// Direction towards the sun for ocean water from the view-to-world rows and
// the light vector, kept within the realm's elevation band.
F4 ocean_sun(const F4& world_x, const F4& world_y, const F4& world_z, const float light[4], int32_t realm);

// The main pass's clear colour; exact565 quantises it to 5-6-5.
F4 background_clear(uint32_t background, bool exact565);
// The game rectangle in target pixels for the water pass.
std::array<float, 4> water_rect(const ViewState& view, const FrameSettings& settings);

// Builds the whole block (zero-filled first) and, when given, the frame
// report's jitter, gamma and view fields.
void fill_frame_constants(const FrameConstantsInput& in, FrameConstantState& state, FrameCB& cb, FrameInfo* info);

}  // namespace qel::scene_render
