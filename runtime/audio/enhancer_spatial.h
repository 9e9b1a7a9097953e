// Enhancer spatial rendering: turns the dry frame and the room's wet frame
// into the output channels. "stereo" adds them; "wide" lifts the side
// signal above 300 Hz; "headphones" crosses each channel to the far ear
// through a spherical-head shadow filter and a 261 us delay; the surround
// modes upmix to 5.1 or 7.1 (front left, front right, centre, LFE, then the
// surround pair, or back and side pairs) by the correlation of the two
// channels, with delayed and low-passed side feeds.
#pragma once

#include <cstdint>

#include "runtime/audio/delay_ring.h"
#include "runtime/audio/stem_chains.h"

namespace qel::stemdsp {

enum class SpatialMode : std::uint8_t { stereo = 0, wide = 1, headphones = 2, surround_5_1 = 3, surround_7_1 = 4 };

class EnhancerSpatial {
public:
    // Computes the coefficients for the rate and the output channel count
    // (2, 6 or 8) and clears every state.
    void prepare(double rate, SpatialMode mode, int channels);
    // One frame: dry x and wet w in, `channels` samples out.
    void run(float x_left, float x_right, float w_left, float w_right, float* out);

private:
    struct FirstOrder {
        float b0 = 1, b1 = 0, a1 = 0, x1 = 0, y1 = 0;
        float run(float x) {
            const float y = b0 * x + b1 * x1 - a1 * y1;
            x1 = x;
            y1 = y;
            return y;
        }
    };
    void surround(float xl, float xr, float wl, float wr, float* out);

    SpatialMode mode_ = SpatialMode::stereo;
    int channels_ = 2;
    // wide
    float wide_c_ = 0, wide_lp_ = 0;
    // headphones: near and far ear of each channel, far paths delayed
    FirstOrder near_[2], far_[2];
    DelayRing ear_delay_[2];
    float ear_delay_samples_ = 0;
    // surround
    float corr_c_ = 0, lr_ = 0, ll_ = 0, rr_ = 0;
    Biquad lfe_;
    float side_c_ = 0, side_lp_[2] = {0, 0};
    float rear_c_ = 0, rear_lp_[2] = {0, 0};
    DelayRing side_delay_[2], rear_delay_[2];
    float side_delay_samples_ = 0, rear_delay_samples_ = 0;
};

}  // namespace qel::stemdsp
