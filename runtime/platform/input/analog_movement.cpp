// Analog movement: the run thread's per-seat stick records and the two guest
// RAM writes that give heroes the stick's exact direction and speed.
#include "runtime/platform/input/analog_movement.h"

#include <cstring>

namespace qel {
namespace {

// process-wide: the movement records of the thread that runs the guest
thread_local std::array<AnalogMovement, 4> records;

constexpr uint64_t kModeWord = 0x21CC00;
constexpr uint64_t kPlayersWord = 0x21CC44;
constexpr uint64_t kControlFlags = 0x21CCF0;
constexpr uint64_t kGameTime = 0x21CF4C;
constexpr uint64_t kMovement = 0x21D734;   // + 28p: direction and speed floats
constexpr uint64_t kNeeded = 0x21D790;     // RAM must hold every word above

uint32_t word_at(const uint8_t* ram, uint64_t offset) {
    uint32_t v;
    std::memcpy(&v, ram + offset, 4);
    return v;
}

float float_at(const uint8_t* ram, uint64_t offset) {
    float v;
    std::memcpy(&v, ram + offset, 4);
    return v;
}

bool gameplay(const uint8_t* ram) { return (word_at(ram, kModeWord) & 0xC000) == 0x4000; }

// Player p's movement is smoothed: record active, in the game, not held back
// by the control flags (bit 0 for player 1, bit 2 for the others).
bool smoothed(const uint8_t* ram, unsigned p) {
    if (!records[p].active) return false;
    if (!((word_at(ram, kPlayersWord) >> p) & 1)) return false;
    return ((word_at(ram, kControlFlags) >> (p == 0 ? 0 : 2)) & 1) == 0;
}

}  // namespace

void set_analog_movement(const std::array<AnalogMovement, 4>& r) { records = r; }

void apply_analog_movement(uint8_t* ram, uint64_t ram_size) {
    if (!ram || ram_size < kNeeded || !gameplay(ram)) return;
    for (unsigned p = 0; p < 4; ++p) {
        if (!smoothed(ram, p)) continue;
        std::memcpy(ram + kMovement + 28 * p, &records[p].angle, 4);
        std::memcpy(ram + kMovement + 28 * p + 4, &records[p].magnitude, 4);
    }
}

float analog_locomotion_anim_factor(float m) {
    if (!(m > 0)) return 1.0f;
    return m < 0.35f ? 0.35f : (m > 1.0f ? 1.0f : m);
}

void apply_analog_locomotion_anim(uint8_t* ram, uint64_t ram_size, uint32_t object) {
    if (!ram || object < 0x80000000u || object > 0xBFFFFFFFu) return;   // kseg0 or kseg1
    const uint64_t o = object & 0x7FFFFFu;
    if (ram_size < kNeeded || ram_size < o + 0x22C) return;
    const uint32_t p = word_at(ram, o);
    if (p > 3 || !gameplay(ram) || !smoothed(ram, p)) return;
    switch (word_at(ram, o + 0x228)) {   // walking and running states
        case 9: case 10: case 11: case 12: case 14: break;
        default: return;
    }
    const float f = records[p].magnitude;
    if (!(f > 0)) return;
    const float k = analog_locomotion_anim_factor(f);
    if (!(k < 1.0f)) return;
    uint16_t live;
    std::memcpy(&live, ram + o + 0x7E, 2);
    if (live == 0) return;
    const float a = float_at(ram, o + 0x84);
    const float t = float_at(ram, o + 0x90);
    if (a != 0 && a > t) return;
    const float dt = float_at(ram, kGameTime) - t;
    if (dt > 0 && dt < 0.25f) {
        float base = float_at(ram, o + 0x80) + (1 - k) * dt;
        std::memcpy(ram + o + 0x80, &base, 4);
    }
}

}  // namespace qel
