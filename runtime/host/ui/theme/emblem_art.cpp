// The achievement emblems' picture. Each emblem is a dark disc ringed in
// its own hue, with a star of 3 to 8 points and a bright centre in that
// hue; each medal a disc of its tier's metal (grey when locked) with a
// five-pointed star. The shapes are sampled four times per texel, so their
// edges are smooth at the sizes the toasts and the page draw them.
#include "runtime/host/ui/theme/emblem_art.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <future>
#include <mutex>

namespace qel::menu_theme {
namespace {

struct Rgb {
    float r, g, b;
};

constexpr float kPi = 3.14159265358979f;

Rgb hue(float degrees) {
    const float h = std::fmod(degrees, 360.0f) / 60.0f;
    const float x = 1.0f - std::fabs(std::fmod(h, 2.0f) - 1.0f);
    switch (int(h)) {
    case 0: return {1, x, 0};
    case 1: return {x, 1, 0};
    case 2: return {0, 1, x};
    case 3: return {0, x, 1};
    case 4: return {x, 0, 1};
    default: return {1, 0, x};
    }
}

Rgb scaled(Rgb c, float k) { return {c.r * k, c.g * k, c.b * k}; }
Rgb grey(Rgb c) {
    const float v = 0.3f * c.r + 0.59f * c.g + 0.11f * c.b;
    return {v, v, v};
}

// The look of one cell: its disc, ring, star and centre colours and the
// star's points and turn.
struct Design {
    Rgb disc, ring, star, centre;
    int points;
    float turn;
};

Design design_of(int cell) {
    if (cell < 40) {
        const Rgb h = hue(float(cell) * 9.0f);
        return {scaled(h, 0.22f), scaled(h, 0.85f), scaled(h, 0.65f), h, 3 + cell % 6, float(cell) * 0.17f};
    }
    // Copper, silver, gold and violet-white for the tiers 0 to 3.
    static constexpr std::array<Rgb, 4> kMetal = {
        {{0.80f, 0.50f, 0.20f}, {0.75f, 0.76f, 0.80f}, {0.91f, 0.75f, 0.28f}, {0.78f, 0.70f, 0.96f}}};
    const bool locked = cell >= 44;
    const Rgb m = locked ? scaled(grey(kMetal[std::size_t(cell - (locked ? 44 : 40))]), 0.6f)
                         : kMetal[std::size_t(cell - 40)];
    return {scaled(m, 0.45f), m, m, scaled(m, 0.8f), 5, 0};
}

// The colour and coverage of the cell's point (x, y), in cell units
// centred on the cell (-1 .. 1).
float sample(const Design& d, float x, float y, Rgb& out) {
    const float r = std::sqrt(x * x + y * y);
    if (r > 0.91f) return 0;
    if (r > 0.80f) {
        out = d.ring;
        return 1;
    }
    const float a = std::atan2(y, x) - d.turn;
    const float sector = 2 * kPi / float(d.points);
    const float t = std::fmod(std::fmod(a, sector) + sector, sector) / sector;
    const float edge = 0.28f + 0.38f * std::fabs(1 - 2 * t);
    out = r < 0.16f ? d.centre : r < edge ? d.star : d.disc;
    return 1;
}

std::uint32_t pack(Rgb c, float alpha) {
    const auto byte = [](float v) { return std::uint32_t(std::clamp(std::lround(v * 255.0f), 0L, 255L)); };
    return byte(c.r) | byte(c.g) << 8 | byte(c.b) << 16 | byte(alpha) << 24;
}

}  // namespace

std::vector<std::uint32_t> draw_emblem_atlas() {
    std::vector<std::uint32_t> texels(std::size_t(kEmblemAtlasSide) * kEmblemAtlasSide, 0);
    constexpr float kHalf = float(kEmblemCell) / 2;
    constexpr float kOffsets[4][2] = {{0.25f, 0.25f}, {0.75f, 0.25f}, {0.25f, 0.75f}, {0.75f, 0.75f}};
    for (int cell = 0; cell < 48; ++cell) {
        const Design d = design_of(cell);
        const std::uint32_t x0 = std::uint32_t(cell % 7) * kEmblemCell, y0 = std::uint32_t(cell / 7) * kEmblemCell;
        for (std::uint32_t j = 0; j < kEmblemCell; ++j)
            for (std::uint32_t i = 0; i < kEmblemCell; ++i) {
                Rgb sum{0, 0, 0};
                float cover = 0;
                for (const auto& o : kOffsets) {
                    Rgb c{0, 0, 0};
                    const float k = sample(d, (float(i) + o[0] - kHalf) / kHalf, (float(j) + o[1] - kHalf) / kHalf, c);
                    sum = {sum.r + c.r * k, sum.g + c.g * k, sum.b + c.b * k};
                    cover += k;
                }
                if (cover <= 0) continue;
                texels[std::size_t(y0 + j) * kEmblemAtlasSide + x0 + i] =
                    pack(scaled(sum, 1 / cover), cover / 4);
            }
    }
    return texels;
}

namespace {

struct EmblemDrawing {
    std::mutex lock;
    std::shared_future<std::vector<std::uint32_t>> picture;
};

EmblemDrawing& drawing() {
    // process-wide: the program's own emblems, drawn once for the process
    static EmblemDrawing d;
    return d;
}

}  // namespace

void start_drawing_emblems() {
    EmblemDrawing& d = drawing();
    const std::lock_guard<std::mutex> hold(d.lock);
    if (!d.picture.valid()) d.picture = std::async(std::launch::async, draw_emblem_atlas).share();
}

const std::vector<std::uint32_t>* drawn_emblems() {
    EmblemDrawing& d = drawing();
    const std::lock_guard<std::mutex> hold(d.lock);
    if (!d.picture.valid()) {
        std::promise<std::vector<std::uint32_t>> now;
        now.set_value(draw_emblem_atlas());
        d.picture = now.get_future().share();
    }
    if (d.picture.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return nullptr;
    return &d.picture.get();
}

}  // namespace qel::menu_theme
