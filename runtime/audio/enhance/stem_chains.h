// Stem effect chains: what the music and the voice stems go through after
// resampling to the device rate, before the enhancer mixes them with the
// effects. The music chain blocks DC, extends the band above the board's
// 15.6 kHz limit (the 8.2..15.6 kHz band shifted up by 7.8 kHz, the upper
// image kept, at 0.04) and widens the side signal; the voice chain cuts
// rumble and mud, lifts presence and air, turns sibilance down and matches
// the level. Both run one stereo frame in place.
#pragma once

#include <cstdint>

namespace qel::stemdsp {

// A biquad of the audio cookbook forms in transposed direct form II, with
// one state pair per channel.
struct Biquad {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double z1[2] = {0, 0}, z2[2] = {0, 0};

    // Corner frequencies are held below 0.49 of the rate, so a low device
    // rate gives a stable (if useless) filter instead of a diverging one.
    void low_pass(double rate, double f, double q);
    void high_pass(double rate, double f, double q);
    void band_pass(double rate, double f, double q);  // constant 0 dB peak gain
    void peaking(double rate, double f, double q, double a);
    void high_shelf(double rate, double f, double a);  // slope 1
    void clear();
    float run(int channel, float x) {
        const double y = b0 * x + z1[channel];
        z1[channel] = b1 * x - a1 * y + z2[channel];
        z2[channel] = b2 * x - a2 * y;
        return static_cast<float>(y);
    }
};

class MusicChain {
public:
    void setup(double rate, bool exciter, bool widener);
    void run(float& left, float& right);

private:
    bool exciter_ = true, widener_ = true;
    float dc_k_ = 0, dc_x_[2] = {0, 0}, dc_y_[2] = {0, 0};
    Biquad band_high_, band_low_, image_;
    double carrier_c_ = 1, carrier_s_ = 0, turn_c_ = 1, turn_s_ = 0;
    std::uint32_t since_normalised_ = 0;
    float side_lp_c_ = 0, side_hp_c_ = 0, side_lp_ = 0, side_hp_ = 0;
};

class VoiceChain {
public:
    void setup(double rate);
    void run(float& left, float& right);
    // max(|left|, |right|) of the last output frame.
    float last_peak() const { return peak_; }
    // Tests: sets the level envelope (dB) as if the voice had held that level.
    void set_level_envelope_db(float db) { level_env_ = db; }

private:
    Biquad rumble_, mud_, presence_, air_, sibilance_;
    float ess_attack_ = 0, ess_release_ = 0, ess_env_ = 0;
    float level_attack_ = 0, level_release_ = 0, level_env_ = -120.0f;
    float peak_ = 0;
};

}  // namespace qel::stemdsp
