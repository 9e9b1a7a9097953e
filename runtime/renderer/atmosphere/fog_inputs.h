// What the living fog reads of a captured frame beyond its objects: the
// gore records (bursts, combat accents, summonings, generator glows), the
// heroes, the deaths the renderer tracks, and one moving object as the actor
// gatherer sees it. The renderer fills these from its frame and trackers;
// the fog keeps no pointer to them past the call.
#pragma once

#include <cstdint>

namespace qel::atmosphere {

// One gore burst (its start `time` is on the frame-time clock).
struct GoreBurst {
    float pos[3] = {};
    float color[3] = {};
    float vel[3] = {};
    float size = 0;
    float time = 0;
    float duration = 0;
    std::uint8_t type = 0;
    std::uint8_t subtype = 0;
};

// One combat accent; `age` in seconds since it began.
struct CombatAccent {
    std::uint8_t type = 0;
    float pos[3] = {};
    float color[3] = {};
    float age = 0;
    float size = 0;
    std::uint8_t flag = 0;
};

// One hero slot of the frame.
struct FogHero {
    bool present = false;
    float pos[3] = {};   // its y is the hero's height
    float feet[3] = {};
    float height = 0;
};

// One death the renderer's death tracker follows, as the smoke reads it.
struct FogDeathInput {
    std::uint64_t key = 0;
    float pos[3] = {};
    float size = 1.6f;
    float weight = 0;   // above 1: keeps smoking every 0.42 s
    float strength = 1.0f;
    std::uint8_t burst = 0;
};

// One scene object as the actor gatherer reads it.
struct FogMover {
    std::uint64_t identity = 0;
    std::uint16_t object_class = 0;
    bool under_type10 = false;
    std::uint32_t attachment = 0;
    float scale = 1.0f;
    float pos[3] = {};   // world position
};

// The heroes of the frame as the blast gatherer publishes them for the
// smoke's landing and wake puffs; `stamp` is the frame time it describes.
struct FogHeroFrame {
    double stamp = -1;
    bool present[4] = {};
    float feet[4][3] = {};
    float height[4] = {};
};

// The calling thread's hero frame (the render thread's, in the renderer).
FogHeroFrame& fog_hero_frame();

}  // namespace qel::atmosphere
