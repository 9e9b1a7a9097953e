/*
 * Reduces a system's particles to weighted means of colour, opacity and speed, then picks a kind
 * through an ordered chain of colour tests in which the first match wins. The blend factors decide
 * the plain smoke case and shift several others towards the glowing kinds. It keeps no state, so
 * equal input gives an equal profile.
 */
#include "runtime/renderer/effects/remade_game_effects/sources/particle_profile.h"

#include <algorithm>
#include <cmath>

namespace qel::effects {

ParticleProfile particle_profile(const scene::ParticleSystem& system, std::span<const scene::Particle> particles,
                                 std::uint8_t blend, std::uint8_t state) {
    ParticleProfile out;
    double w_sum = 0, r_sum = 0, g_sum = 0, b_sum = 0, a_sum = 0, s_sum = 0;
    for (const scene::Particle& p : particles) {
        float rgb[3];
        scene::particle_rgb(p, rgb);
        const double r = rgb[0], g = rgb[1], b = rgb[2], a = p.rgba[scene::kParticleAlpha] / 255.0;
        // Larger and more opaque particles count more, but the floors give each at least 0.02, so
        // a fully faded system still has a mean.
        const double w = std::max(a, 0.04) * std::max(static_cast<double>(p.size), 0.5);
        const double vx = p.velocity[0], vy = p.velocity[1], vz = p.velocity[2];
        const double speed = std::sqrt(vx * vx + vy * vy + vz * vz);
        w_sum += w;
        r_sum += w * r;
        g_sum += w * g;
        b_sum += w * b;
        a_sum += w * a;
        s_sum += w * speed;
    }
    // Also catches a NaN sum; the caller then gets the defaults, kind 8 and value 0.5.
    if (particles.empty() || !(w_sum > 0)) return out;
    const double R = r_sum / w_sum, G = g_sum / w_sum, B = b_sum / w_sum, A = a_sum / w_sum, S = s_sum / w_sum;
    const double hi = std::max({R, G, B}), lo = std::min({R, G, B});
    const double h = hi - lo;
    const double L = 0.2126 * R + 0.7152 * G + 0.0722 * B;
    const bool F = blend == 4 && state == 1;  // additive glow
    std::uint8_t kind;
    if (blend == 2 && state == 0) {
        kind = 0;
    } else if (R > 1.18 * G && R > 1.28 * B) {
        // Means of 0.9, 0.5 and 0.1 pass the red test, and G > 0.12 with R > 0.78 makes them
        // flame.
        kind = (G > 1.2 * B && (F || R > 0.78 || L > 0.38)) ? 1 : 6;
    } else if (G > 1.12 * R && G > 1.08 * B) {
        kind = 4;
    } else if (B > 1.12 * R && B > 1.04 * G) {
        kind = (L > 0.5 && G > 1.3 * R) ? 9 : 5;
        if (F && (h > 0.32 || B > 1.35 * G)) kind = 3;
    } else if (B > 1.12 * G && R > 1.12 * G) {
        kind = 3;
    } else if (h < 0.34 && L > 0.74) {
        kind = (F && (S > 18 || A < 0.38)) ? 2 : 7;
    } else if (F && L > 0.46) {
        kind = 2;
    } else {
        kind = (A > 0.45 && L < 0.2) ? 0 : 8;
    }
    out.kind = kind;
    out.value = static_cast<float>(std::clamp(0.11 * L + 0.32 * A + 0.35 + 0.22 * h, 0.0, 1.0));
    // An FNV-1a hash taken a word at a time; its top 24 bits divided by 2^24 - 1 give 0 to 1
    // inclusive.
    std::uint32_t hash = 0x811c9dc5u;
    for (const std::uint32_t word : {system.header, system.node, system.texture}) {
        hash ^= word;
        hash *= 16777619u;
    }
    out.seed = static_cast<float>(static_cast<double>(hash >> 8) / 16777215.0);
    out.speed = static_cast<float>(std::clamp(S / 64, 0.0, 1.0));
    return out;
}

}  // namespace qel::effects
