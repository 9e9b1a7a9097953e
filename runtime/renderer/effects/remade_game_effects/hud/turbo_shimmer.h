// The HUD turbo shimmer: light on the game's turbo bars and hero faces.
// When a hero's rage crosses 30, 60 or 100 the bar pulses, gold ticks mark
// 30 % and 60 % of the bar, a light sweep runs along it, and at full rage
// the bar glows in the player's colour and the face gets a pulsing frame.
// The cues are additive quads handed to a HudQuadSink.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qel::effects {

enum : std::uint8_t { kHudNone = 0, kHudTurboBar = 1, kHudFace = 2 };

// The HUD kind of one texture name (any case).
std::uint8_t hud_kind_of_name(std::string_view name);

class HudTextures {
public:
    virtual ~HudTextures() = default;
    virtual std::string model_dir(std::uint32_t set) = 0;
    virtual std::vector<std::string> texture_names(std::uint32_t set) = 0;
};

// Kinds per model set, rebuilt when the set's folder changes.
class HudKindCache {
public:
    std::uint8_t kind(std::uint32_t texture_id, HudTextures* source);

private:
    struct Entry {
        std::string folder;
        std::vector<std::uint8_t> kinds;
    };
    std::unordered_map<std::uint32_t, Entry> sets_;
};

struct HudElement {
    std::uint32_t texture = 0;
    float x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    float z = 0;
    float u0 = 0, u1 = 0, v0 = 0, v1 = 0;
    std::int32_t arcade_x = 0, arcade_y = 0;
    float centre_x = 0;
    std::uint16_t word = 0;
    std::uint8_t kind = 0;
};
int hud_player(float centre_x);

struct HudQuad {
    float x0, x1, y0, y1, z;
    float u0, u1, v0, v1;
    float colour[3];
    float alpha;
    bool textured;
    std::uint32_t texture;
};

class HudQuadSink {
public:
    virtual ~HudQuadSink() = default;
    virtual bool texture_valid(std::uint32_t texture) = 0;
    // False when the vertex ring is full or the draw failed: drawing stops.
    virtual bool quad(const HudQuad& q) = 0;
};

struct TurboHero {
    bool present = false;
    float rage = 0;
};

class TurboShimmer {
public:
    struct CueState {
        int level = -1;
        int pulse_level = 0;
        float pulse_start = -10.0f;
        float full_width = 0;
    };
    struct Options {
        unsigned mask = 0xF;
        bool flash = true;
        bool reduced_motion = false;
    };

    // Draws the cues of the frame's elements and empties the list. Without
    // hero records (`heroes_read` false) nothing is drawn.
    void run(std::vector<HudElement>& elements, bool heroes_read, const std::array<TurboHero, 4>& heroes, float time,
             const Options& options, HudQuadSink& sink);

    std::array<CueState, 4> states{};
};

}  // namespace qel::effects
