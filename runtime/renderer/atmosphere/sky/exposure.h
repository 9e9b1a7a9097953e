// The host side of auto exposure: the switch, the tuning, the constant
// block, the cut detection and frame step between metered frames, the
// tables between the board's DAC curves and display-linear light, and the
// metering state's adaptation (the rule the GPU meter follows, kept here so
// it can be checked frame by frame with a stepped clock).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "runtime/renderer/frame/frame_constants.h"
#include "runtime/renderer/lighting/relight.h"

namespace qel::atmosphere {


// Stands in for getenv: the value of a variable, null when it is unset.
using EnvLookup = std::function<const char*(const char*)>;

struct ExposureTuning {
    float p_low = 0.5f, p_high = 0.95f, tau_up = 0.9f, tau_down = 0.6f, flash_step = 0.3f, flash_hold = 2.0f,
          toe_pivot = 0.012f, overflow = 0.5f, bloom = 0.55f, bloom_threshold = 1.0f, bloom_knee = 0.25f,
          bloom_white = 0.35f, bloom_halo = 0.7f, dither = 0.75f, headroom = 1.5f, bias = 0.0f, corner = 0.2f,
          fixed = 1e9f;
    // Each QEL_SCENE_EXPOSURE_<FIELD> that is set and not empty replaces its
    // field.
    static ExposureTuning from_environment(const EnvLookup& get);
};

// The exposure settings of the lighting mood; the renderer starts them at
// these values until a mood writes its own.
using ExposureMood = scene_render::relight::ExposureMood;
constexpr ExposureMood kStartExposureMood{-0.35f, 0.5f, 0.17f, 0.5f, 0.25f, 1.0f};

// Values that replace the mood's while below 1e8.
struct ExposureOverrides {
    float ev_min = 1e9f, ev_max = 1e9f, key = 1e9f, strength = 1e9f, toe = 1e9f, bloom_scale = 1e9f;
    static ExposureOverrides from_environment(const EnvLookup& get);
};

using F4 = std::array<float, 4>;

struct ExposureConstants {
    F4 xp_window, xp_size, xp_meter, xp_range, xp_adapt, xp_curve, xp_bloom, xp_misc;
};
static_assert(sizeof(ExposureConstants) == 128);

struct ExposureFrameInputs {
    float window[4] = {};            // the 3D scissor, target pixels
    std::uint32_t width = 0, height = 0;
    float dt = 0;
    bool adopt = false;
    bool glow_targets = true;
};
ExposureConstants make_exposure_constants(const ExposureFrameInputs& in, const ExposureTuning& t,
                                          const ExposureMood& mood, const ExposureOverrides& o);

// The camera of a frame as the cut detection sees it.
struct ExposureCamera {
    float rot[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};  // camera-to-world rotation
    float pos[3] = {};
    std::uint32_t state_word = 0;
    std::uint32_t frame_counter = 0;
    float time = 0;
};

// Keeps the previous metered frame and decides, per frame, whether it is a
// cut (adopt the metered exposure at once) and its time step.
class ExposureHistory {
public:
    struct Step {
        bool adopt = false;
        float dt = 0;
    };
    // `interpolated`: the frame is the later one of an interpolated pair.
    // `adopt_flag`: a frame without geometry came before.
    Step step(const ExposureCamera& cam, bool interpolated, bool adopt_flag, bool no_cut) const;
    // Stores the frame as the previous one after it was metered.
    void metered(const ExposureCamera& cam);
    static bool camera_cut(const ExposureCamera& a, const ExposureCamera& b);
    static float frame_dt(const ExposureCamera& previous, const ExposureCamera& now);
    std::uint64_t metered_frames() const { return metered_; }

private:
    bool have_previous_ = false;
    ExposureCamera previous_;
    std::uint64_t metered_ = 0;
};

// Forward tables (3 x 256: scene code -> display-linear light) and inverse
// tables (3 x 256: display value -> scene code 0..1) of a DAC curve set.
std::array<float, 1536> exposure_tables(const scene_render::DacCurves& dac);

// The metering state on the GPU, word for word (floats except [5] and [7]).
struct ExposureState {
    float exposure = 0, goal = 0, held = 0, metered = 0, target = 0;
    std::uint32_t magic = 0;
    float lit_share = 0;
    std::uint32_t frames = 0;
    float goal_raw = 0;
    static constexpr std::uint32_t kMagic = 0x31505845;
};
static_assert(sizeof(ExposureState) == 36);

// One metering step over a 64-bin histogram of weights (bin 0: at or below
// -12 stops), as the meter computes it on the GPU.
ExposureState exposure_adapt(const ExposureState& state, const std::array<float, 64>& bins,
                             const ExposureConstants& c);
// The histogram bin of a luminance.
int exposure_bin(float luminance);

// The tone curve on display-linear light at exposure factor e (channel-wise
// as the tone pass applies it, before encoding).
std::array<float, 3> exposure_tone(const std::array<float, 3>& x, float e, float toe, float toe_pivot,
                                   float overflow);

}  // namespace qel::atmosphere
