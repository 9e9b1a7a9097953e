// Enhancer limiter: a look-ahead peak limiter over all output channels.
// Each frame's need (the gain that brings its peak to -1 dBFS) enters a
// sliding minimum over the look-ahead window of L frames, a box average of
// those minima gives the gain, which falls at once and recovers with a
// 150 ms time constant, and the frames leave L - 1 frames late, so the gain
// has reached every peak's need before the peak leaves.
#pragma once

#include <cstdint>
#include <vector>

namespace qel::stemdsp {

class EnhancerLimiter {
public:
    static constexpr float kThreshold = 0.8912509f;  // -1 dBFS

    // L = max(2, floor(0.001 x rate)) frames; clears every state.
    void prepare(double rate, int channels);
    // In place: the frame of `channels` samples becomes the frame L - 1
    // frames earlier times the gain. Returns whether that gain was below 1.
    bool run(float* frame);
    std::uint32_t window() const { return window_; }
    float gain() const { return gain_; }

private:
    struct Need {
        std::uint64_t frame;
        float gain;
    };
    int channels_ = 2;
    std::uint32_t window_ = 48;
    std::vector<float> delay_;  // (L - 1) frames
    std::uint32_t delay_at_ = 0;
    std::vector<Need> queue_;   // power-of-two ring, larger than L + 2
    std::uint64_t queue_mask_ = 0, head_ = 0, tail_ = 0;
    std::vector<float> box_;
    std::uint32_t box_at_ = 0;
    double box_sum_ = 0.0;
    float release_ = 0.0f;
    float gain_ = 1.0f;
    std::uint64_t frame_ = 0;
};

}  // namespace qel::stemdsp
