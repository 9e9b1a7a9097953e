// The arcade arithmetic behind the low-resolution smoke: the dithered 5-6-5
// store of the board's frame buffer, its expansion, the multiply blend of
// one smoke layer, and the replay of accumulated layers that the smoke
// resolve performs per pixel; plus the grid's ratio and down-sampling rules.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace qel::atmosphere {

using Rgb8 = std::array<int, 3>;

// The 4 x 4 dither value of grid pixel (x, y).
int smoke_dither(std::uint32_t x, std::uint32_t y);
// One channel value 0..255 stored with dither d: 5 bits (red, blue) or 6
// bits (green).
int store565(int c, int d, bool green);
// A stored 5- or 6-bit value expanded back to 8 bits.
int expand565(int q, bool green);
// 8-bit colour through the store and back.
Rgb8 quantise565(const Rgb8& c, int d);

// One multiply-blended layer of source colour `source` over the stored
// 5-6-5 value `q` (expanded, the dither's subtraction undone, multiplied,
// stored again).
Rgb8 smoke_layer(const Rgb8& source, const Rgb8& q, int d);

// What the accumulation holds per pixel for a run of layers.
struct SmokeAccumulation {
    float log_sum[3] = {};  // sum over layers of -log2(max(factor, 1/512))
    float layers = 0;
    void add(const std::array<float, 3>& factor);
};

// The replay of an accumulated pixel over the destination colour at grid
// pixel (x, y): the geometric-mean layer applied min(layers, 96) times.
// Empty when fewer than half a layer was accumulated.
std::optional<Rgb8> smoke_replay(const SmokeAccumulation& acc, const Rgb8& destination, std::uint32_t x,
                                 std::uint32_t y);

// after / before per channel, saturated (before at least 1/255).
float smoke_ratio(float after, float before);
// The n x n samples per grid pixel of the down-sampling.
int smoke_down_samples(float target_pixels_per_arcade_pixel);

}  // namespace qel::atmosphere
