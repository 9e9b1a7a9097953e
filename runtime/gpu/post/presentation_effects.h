// CPU presentation effects: the picture effects of the settings (FXAA,
// sharpening, gamma and simple scanlines) for the SDL renderer presenter,
// which has no GPU post stage. One RGBA picture per frame, before it is
// uploaded to the presenter's texture.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace qel {

struct PcSettings;

class PresentationEffects {
public:
    // Returns `pixels` itself when every effect is neutral, else the working
    // picture (valid until the next call); `stride` then tells the row pitch
    // of what was returned. Throws std::invalid_argument "invalid
    // postprocess image" for a null picture, a side outside 1..16384 or a
    // stride below 4 x width, before anything changes.
    const void* process(const void* pixels, int width, int height, int stride, const PcSettings& settings);

    std::vector<std::uint8_t> image;    // the working picture, tightly packed RGBA
    std::vector<std::uint8_t> scratch;  // the second buffer of each pass
    std::array<std::uint8_t, 256> gamma_table{};
    float table_gamma = -1.0f;          // the gamma the table was built for
    int stride = 0;                     // row pitch in bytes of the last returned picture

private:
    std::vector<float> luma_;  // the anti-aliasing pass's luma plane
};

}  // namespace qel
