// The constant block of the living fog passes (the shaders' FogFrame, 7136
// bytes) and the fog state that carries between frames: the map size, level
// of detail and origin of the world-space fog maps under the view, the flow
// parity, the fog frame counter and the fog history. `FogFrameBuilder::build`
// fills the fog's VolFrame and FogFrame for one frame and says what the
// passes must do; `commit` records that the passes were recorded.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "runtime/renderer/atmosphere/fog_types.h"
#include "runtime/renderer/atmosphere/volume_constants.h"

namespace qel::atmosphere {

struct FogFrame {
    V4 lf, lf_map, lf_org, lf_floor, lf_ground, lf_air, lf_amb, lf_tint, lf_cap, lf_scale, lf_off_air, lf_off_gnd,
        lf_off_ev, lf_noise, lf_mist, lf_wind, lf_dbg, lf_counts, lf_scene, lf_art, lf_mist2, lf_glow, lf_day,
        lf_cloud, lf_cloud2, lf_cloud3, lf_swamp, lf_gothic;
    V4 lf_flash[2];
    V4 lf_smoke[16];
    V4 lf_sty[16];
    V4 lf_stk[16];
    V4 lf_tsrc[16];
    U4 lf_u0, lf_u1, lf_u2, lf_u3;
    V4 lf_actor[32];
    V4 lf_blast[16];
    V4 lf_src[32];
    U4 lf_bn[256];
    V4 lf_wbox[8];
    V4 lf_wtop[2];
    V4 lf_wn;
    V4 lf_body;
};
static_assert(sizeof(FogFrame) == 7136);
static_assert(offsetof(FogFrame, lf_bn) == 178 * 16);

// The 4096-byte blue-noise block the fog shaders dither with.
const std::array<std::uint8_t, 4096>& fog_blue_noise();

// What one fog frame's passes must do.
struct FogFramePlan {
    bool run = false;              // false: nothing is recorded this frame
    bool history = false;          // the fog history continues
    bool maps_continue = false;    // else the maps are reset (fine splat)
    std::array<std::uint32_t, 3> grid{};
    std::uint32_t slot = 0;        // constant ring slot (fog frame counter & 3)
    std::uint32_t parity = 0;      // volume ping-pong index p
    std::uint32_t flow = 0;        // flow parity q
    std::uint32_t map_size = 0;    // N
    std::uint32_t scene_rows = 0;  // R of the scene tiles
    std::int32_t origin[2] = {};
    float cell = 0, base_height = 0;
    int map_level = 0;
};

class FogFrameBuilder {
public:
    explicit FogFrameBuilder(std::uint32_t base = 0, std::uint32_t width = 0, std::uint32_t height = 0);

    // Fills `vol` and `fog` for one frame; `rays` says whether a traced
    // scene is given. Returns a plan whose `run` is false (and changes
    // nothing) when tier, level or `color_bound` rule the frame out.
    FogFramePlan build(const VolumeParams& vp, const FogParams& fp, bool rays, bool color_bound, VolFrame& vol,
                       FogFrame& fog);
    // After the passes were recorded: flips the flow parity, stores the
    // origin, grid and window, and advances the fog frame counter.
    void commit(const FogFramePlan& plan, const VolumeParams& vp);
    // Clears the fog history (a frame with nothing to trace).
    void drop_history() { history_valid_ = false; }

    std::uint32_t map_size() const { return map_size_; }
    std::uint64_t frame_counter() const { return frame_counter_; }
    int map_level() const { return map_level_; }

private:
    std::uint32_t base_, width_, height_;
    std::uint32_t map_size_ = 0;  // fixed at the first frame
    bool history_valid_ = false;
    std::uint32_t flow_ = 0;
    int map_level_ = 0;
    std::int32_t origin_[2] = {};
    float base_height_ = 0;
    std::uint64_t frame_counter_ = 0;
    std::array<std::uint32_t, 3> last_grid_{};
    std::array<std::uint32_t, 4> last_window_{};
    bool noise_written_ = false;
};

// The per-source constants of slot `i` (tint, smoke bound, style): writes
// lf_tsrc[i], lf_smoke[i], lf_sty[i], lf_stk[i]; returns whether the source
// got a smoke bound and (in `tinted`) whether its tint weight is positive.
bool fill_source_constants(FogFrame& fog, std::uint32_t i, const FogSourceRecord& s, const FogLook& look, float wind_x,
                           float wind_z, bool& tinted);

}  // namespace qel::atmosphere
