// Enhancer limiter: sliding minimum, box average, release and the delay line.
#include "runtime/audio/enhancer_limiter.h"

#include <algorithm>
#include <cmath>

namespace qel::stemdsp {

// At 44100 Hz the window is 44 frames, the delay 43 frames and the queue 64 entries, a power of
// two so that a mask can wrap its ever-growing indices.
void EnhancerLimiter::prepare(double rate, int channels) {
    channels_ = channels;
    window_ = std::max<std::uint32_t>(2, static_cast<std::uint32_t>(std::floor(0.001 * rate)));
    delay_.assign(static_cast<std::size_t>(window_ - 1) * channels, 0.0f);
    delay_at_ = 0;
    std::uint64_t size = 4;
    while (size <= window_ + 2) size <<= 1;
    queue_.assign(size, Need{0, 1.0f});
    queue_mask_ = size - 1;
    head_ = tail_ = 0;
    box_.assign(window_, 1.0f);
    box_at_ = 0;
    box_sum_ = window_;
    release_ = static_cast<float>(1.0 - std::exp(-1.0 / (0.150 * rate)));
    gain_ = 1.0f;
    frame_ = 0;
}

bool EnhancerLimiter::run(float* frame) {
    float peak = 0.0f;
    for (int c = 0; c < channels_; ++c) peak = std::max(peak, std::fabs(frame[c]));
    const float need = peak > kThreshold ? kThreshold / peak : 1.0f;

    while (tail_ != head_ && queue_[(tail_ - 1) & queue_mask_].gain >= need) --tail_;
    // The loop above dropped older entries that need no less reduction, so gains rise from head to
    // tail and the head is the minimum. After needs 1, 0.5 and 0.8 the queue holds 0.5 and 0.8.
    queue_[tail_ & queue_mask_] = Need{frame_, need};
    ++tail_;
    while (frame_ - queue_[head_ & queue_mask_].frame >= window_) ++head_;
    const float m = queue_[head_ & queue_mask_].gain;

    box_sum_ += m - box_[box_at_];
    box_[box_at_] = m;
    if (++box_at_ == window_) {
        // A fresh sum once per window keeps rounding from creeping above the minima.
        box_at_ = 0;
        box_sum_ = 0.0;
        for (float v : box_) box_sum_ += v;
    }
    // When frame n leaves, the box holds the minima of frames n to n + L - 1. Each is at or below
    // frame n's need, so their average is too.
    const float average = std::min(1.0f, static_cast<float>(box_sum_ / window_));
    gain_ = std::min(gain_ + (1.0f - gain_) * release_, average);
    ++frame_;

    float* stored = delay_.data() + static_cast<std::size_t>(delay_at_) * channels_;
    for (int c = 0; c < channels_; ++c) {
        const float x = frame[c];
        frame[c] = stored[c] * gain_;
        stored[c] = x;
    }
    delay_at_ = delay_at_ + 1 == window_ - 1 ? 0 : delay_at_ + 1;
    return gain_ < 1.0f;
}

}  // namespace qel::stemdsp
