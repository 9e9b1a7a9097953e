// Game hooks of the step: the character-unlock cheat with its per-seat turbo
// toggle, the 60 Hz game-rate corrections and the analog movement calls.
#include "runtime/cpu/hooks/game_hooks.h"

#include <cstring>

#include "runtime/cpu/guest_cpu.h"
#include "runtime/cpu/cpu_internal.h"
#include "runtime/platform/input/analog_movement.h"

// process-wide: the game hooks' flags and state, which the generated code's hooks reach without a run
bool qel_cheat_unlock_characters = false;
bool qel_profile_hooks = false;
bool qel_game_rate_60 = false;

namespace qel {

uint32_t HookRam::read32(uint64_t physical) const {
    uint32_t v = 0;
    if (holds(physical, 4)) std::memcpy(&v, base + physical, 4);
    return v;
}

int16_t HookRam::read16s(uint64_t physical) const {
    int16_t v = 0;
    if (holds(physical, 2)) std::memcpy(&v, base + physical, 2);
    return v;
}

uint8_t HookRam::read8(uint64_t physical) const { return holds(physical, 1) ? base[physical] : 0; }

float HookRam::read_float(uint64_t physical) const {
    float v = 0;
    if (holds(physical, 4)) std::memcpy(&v, base + physical, 4);
    return v;
}

void HookRam::write32(uint64_t physical, uint32_t value) const {
    if (holds(physical, 4)) std::memcpy(base + physical, &value, 4);
}

void HookRam::write_float(uint64_t physical, float value) const {
    if (holds(physical, 4)) std::memcpy(base + physical, &value, 4);
}

namespace {

constexpr unsigned kV0 = 2, kV1 = 3, kS1 = 17, kS6 = 22, kSp = 29, kA0 = 4;
constexpr uint64_t kBit11 = 0x800;

// The seat whose input word s6 points at (0x8021D6F0 + 4p), or -1.
int seat_from_s6(const recomp_context* ctx) {
    uint32_t s6 = static_cast<uint32_t>(ctx->gpr[kS6]);
    if (s6 & 3) return -1;
    s6 &= ~0x20000000u;
    if (s6 < 0x8021D6F0u || s6 > 0x8021D6FCu) return -1;
    return static_cast<int>((s6 - 0x8021D6F0u) / 4);
}

inline void set_bit11(uint64_t& reg, bool on) { reg = (reg & ~kBit11) | (on ? kBit11 : 0); }

// Multiplies the three floats at sp + 0x30 by the factor (8 MiB RAM only).
void scale_frame_floats(const HookRam& ram, const recomp_context* ctx, float factor) {
    if (ram.size < 8388608) return;
    uint32_t a = static_cast<uint32_t>(ctx->gpr[kSp] + 0x30) & 0x7FFFFFu;
    if (a > 0x7FFFF4u) return;
    for (uint32_t k = 0; k < 12; k += 4) ram.write_float(a + k, ram.read_float(a + k) * factor);
}

}  // namespace

void cheat_hooks_step(recomp_context* ctx, uint32_t pc, uint32_t word) {
    uint8_t* toggle = g_cheat_turbo;
    uint8_t* remembered = g_cheat_turbo + 4;
    const uint32_t p = pc & ~0x20000000u;
    switch (word) {
        case 0x2842000A:   // slti v0, v0, 10: every roster slot counts as unlocked
            if (p == 0x800841A4u || p == 0x8008427Cu) {
                if (static_cast<int64_t>(ctx->gpr[kV0]) < 11) ctx->gpr[kV0] = 10;
            }
            break;
        case 0x2A220008:   // slti v0, s1, 8: the cursor moved past either end
            if (p == 0x80084174u) {
                uint32_t s1 = static_cast<uint32_t>(ctx->gpr[kS1]);
                int seat = seat_from_s6(ctx);
                if ((s1 == 8 || s1 == 0xFFFFFFFFu) && seat >= 0) toggle[seat] ^= 1;
            }
            break;
        case 0x30420800:   // andi v0, v0, 0x800: the turbo bit the game tests
            if (p == 0x8008425Cu) {
                int seat = seat_from_s6(ctx);
                if (seat >= 0) set_bit11(ctx->gpr[kV0], toggle[seat] != 0);
            }
            break;
        case 0x30630800:   // andi v1, v1, 0x800: input bit 0x800 flips the toggle on its rising edge
            if (p == 0x8008418Cu) {
                int seat = seat_from_s6(ctx);
                if (seat >= 0) {
                    uint8_t b = (ctx->gpr[kV1] & kBit11) ? 1 : 0;
                    if (b == 1 && remembered[seat] == 0) toggle[seat] ^= 1;
                    remembered[seat] = b;
                    set_bit11(ctx->gpr[kV1], toggle[seat] != 0);
                }
            }
            break;
        default: break;
    }
}

void game_rate_step(GuestCpu& m, recomp_context* ctx, uint32_t pc, uint32_t word) {
    const uint32_t p = pc & ~0x20000000u;
    const HookRam ram{m.ram.data(), m.ram.size()};
    if (word == 0x4C230020u && p == 0x80076514u) {
        // The frame step of the game's tick-wait loop: one tick per frame at 60 Hz.
        if (ram.size >= 0x21CC9C && ram.read32(0x21CC98) == 1) {
            float half = 0.5f;
            std::memcpy(ctx->fpr_odd_single + 4 * (3 >> 1), &half, 4);
        }
        return;
    }
    if (word == 0x0C00C5C3u && (p == 0x8003480Cu || p == 0x80034FB0u)) {
        scale_frame_floats(ram, ctx, 2.0f);
        return;
    }
    if (p == 0x80034814u || p == 0x80034FB8u) scale_frame_floats(ram, ctx, 0.5f);
}

// Called only for the words of analog_hook_word.
void analog_hooks_step(GuestCpu& m, recomp_context* ctx, uint32_t pc, uint32_t word) {
    if (word == hook_words::kAnalogMovement) {
        if (pc == 0x80019A74u) apply_analog_movement(m.ram.data(), m.ram.size());
    } else if (word == hook_words::kAnalogLocomotion) {
        if (pc == 0x8006F820u)
            apply_analog_locomotion_anim(m.ram.data(), m.ram.size(), static_cast<uint32_t>(ctx->gpr[kA0]));
    }
}

uint32_t tolvank_hotspot_cycles(uint32_t pc, uint32_t word) {
    switch (pc) {
        case 0x800158B8: return word == 0x8CC3CC40 ? 250 : 0;
        case 0x800158EC: return word == 0x3C0C8022 ? 250 : 0;
        case 0x800D4038: return word == 0x8FA20024 ? 250 : 0;
        case 0x800D40C0: return word == 0x8FA2004C ? 250 : 0;
        default: return 0;
    }
}

}  // namespace qel
