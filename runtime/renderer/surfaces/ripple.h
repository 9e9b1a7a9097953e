// The ripple simulation's CPU side: a 256 x 256 grid of 0.1875-unit cells
// anchored in the world that follows the heroes, on which a damped wave
// equation runs every frame. Here: the per-frame input and the constant
// block the compute step reads, the grid's origin and scrolling, the
// stamps the scene presses into it, and a CPU twin of one step (the
// reference the GPU step is held to).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace qel::scene_render::surfaces::ripple {

constexpr int kGrid = 256;
constexpr float kCell = 0.1875f;
constexpr float kExtent = 48.0f;
constexpr float kHalfExtent = 24.0f;
constexpr int kMaxScroll = 127;
constexpr std::uint32_t kStamps = 32;
constexpr float kContinue = 0.94f;
constexpr float kTrailDecay = 0.045f;

struct Stamp {
    float x = 0, z = 0;
    float radius = 0.8f;
    float wave_amp = 0;   // ring splash height; may be negative
    float trail_amp = 0;  // recessed trail depth 0..1
    float wake_amp = 0;   // wake foam 0..1
    float vx = 0, vz = 0;
};

struct Frame {
    float center_x = 0, center_z = 0;
    float dt = 0;  // 0, negative or NaN: not known
    float time = 0;
    float rain_rate = 0;
    bool reset = false;
    std::uint32_t stamp_count = 0;  // above 32 counts as 32
    std::array<Stamp, kStamps> stamps{};
};

// The compute step's constant block (b0), 67 four-float vectors.
struct Constants {
    float grid[4];      // origin x, origin z (world), cell size, 1/256
    float shift_dt[4];  // scroll x, scroll z (cells), time step, frame counter
    float params[4];    // rain rate, continue flag, trail decay, stamp count
    float stamp_p[kStamps][4];  // x, z, radius, wave_amp
    float stamp_t[kStamps][4];  // trail_amp, wake_amp, vx, vz
};
static_assert(sizeof(Constants) == 1072);

// dt above 0 (else 1/60), then limited to 1/240..0.05.
float step_dt(float dt);

// The grid's origin and frame counter across frames.
class Grid {
public:
    // Moves the origin for the frame and fills its constants.
    Constants advance(const Frame& frame);

    int origin_x() const { return origin_x_; }
    int origin_z() const { return origin_z_; }
    std::uint32_t frame_counter() const { return counter_; }
    // What the scene shader receives: origin (world), 1/48, 1; or zeros.
    std::array<float, 4> shader_vector() const;

private:
    bool has_origin_ = false;
    int origin_x_ = 0, origin_z_ = 0;
    std::uint32_t counter_ = 0;
};

// One cell: height now, height a step earlier, trail depth, wake foam.
using Cell = std::array<float, 4>;
// One step of the simulation on the CPU, as the compute shader does it,
// from `src` into `dst` (kGrid x kGrid cells each, row z, column x).
// `half_store` rounds the written channels to 16-bit floats like the
// GPU's state textures.
void reference_step(const Constants& c, const std::vector<Cell>& src, std::vector<Cell>& dst, bool half_store = true);
// A float rounded to the nearest 16-bit float.
float to_half(float v);

// What the scene gives the stamps.
struct Hero {
    bool active = false;
    float x = 0, z = 0;
    float heading = 0;  // radians
};
struct Actor {
    float x = 0, z = 0;
};
struct GoreBurst {
    float x = 0, z = 0;
    float born = 0;  // game time
};
struct SceneInput {
    std::array<Hero, 4> heroes{};
    float level_x = 0, level_z = 0;  // the level's reference point
    std::vector<Actor> actors;       // the game's other actor records
    std::vector<GoreBurst> bursts;
    double time = 0;                 // game time
    std::uint32_t level = 0;         // the game's current level number
    float rain_ripples = 0;          // of the weather profile (0 without weather)
};

// Fills the frame's input from the scene, remembering the level and time
// of the previous frame.
class Sources {
public:
    Frame frame(const SceneInput& scene);

private:
    bool seen_ = false;
    std::uint32_t level_ = 0;
    double time_ = 0;
};

}  // namespace qel::scene_render::surfaces::ripple
