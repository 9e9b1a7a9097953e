// Delay ring: a power-of-two ring of floats at least four samples longer
// than the largest delay it serves, indexed with a mask, read back whole or
// with linear interpolation between samples.
#pragma once

#include <cstdint>
#include <vector>

namespace qel::stemdsp {

class DelayRing {
public:
    // Zero-filled room for delays up to `max_delay` samples.
    void reset(std::uint32_t max_delay) {
        std::uint32_t size = 4;
        while (size < max_delay + 4) size <<= 1;
        buffer_.assign(size, 0.0f);
        mask_ = size - 1;
        write_ = 0;
    }
    // Stores the newest sample.
    void push(float x) {
        buffer_[write_ & mask_] = x;
        ++write_;
    }
    // The sample pushed `d` pushes ago (1 = the newest).
    float tap(std::uint32_t d) const { return buffer_[(write_ - d) & mask_]; }
    // The signal `delay` samples behind the newest one, interpolated.
    float read(float delay) const {
        const auto whole = static_cast<std::uint32_t>(delay);
        const float frac = delay - static_cast<float>(whole);
        const float a = tap(whole + 1), b = tap(whole + 2);
        return a + (b - a) * frac;
    }

private:
    std::vector<float> buffer_;
    std::uint32_t mask_ = 0;
    std::uint32_t write_ = 0;
};

}  // namespace qel::stemdsp
