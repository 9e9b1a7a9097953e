/*
 * Walks the frame's particle systems, classes each with particle_profile over all its particles,
 * and then acts on those the spawn book calls newborn. Each newborn can spawn a small native group
 * at its position, charged to the shared ctx.spent, and is also added to one event per system.
 * After the loop the event's sums become means and go to the decal pool if decal events are on.
 * The two outputs have separate gates, so marks can be laid while native particles are off.
 */
#include "runtime/renderer/effects/remade_game_effects/sources/psys_effects.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "runtime/renderer/effects/remade_game_effects/sources/particle_profile.h"

namespace qel::effects {

namespace {

constexpr std::uint32_t kSwitchedOff = 0x40000000u;

// The native answer to one newborn particle of a system of `element`.
void emit_for_particle(FxSourceContext& ctx, std::uint8_t element, float intensity, const scene::Particle& p,
                       float x_scale, std::uint32_t system_id) {
    if (element > 9) return;
    EffectFrame& fx = ctx.fx;
    const FxGates& g = ctx.gates;
    // Native particles inherit the game particle's motion times 10.5, plus a small lift of 0.5.
    const float vel[3] = {p.velocity[0] * 30 * 0.35f, p.velocity[1] * 30 * 0.35f + 0.5f, p.velocity[2] * 30 * 0.35f};
    const std::uint32_t seed = fx_seed(system_id, static_cast<std::uint16_t>(p.slot), fx.frame_counter);
    // Divides by the projection scale, held to at least 1, to get a size for the native groups:
    // 320 at a scale of 640 gives 0.5. The clamp keeps extreme particles between 0.05 and 1.15.
    const float s = std::clamp(p.size / std::max(1.0f, x_scale), 0.05f, 1.15f);
    float rgb[3];
    scene::particle_rgb(p, rgb);
    const float R = rgb[0], G = rgb[1], B = rgb[2];
    const float I = intensity;
    const auto emit = [&](FxKind kind, std::uint32_t count, const float* colour, float radius, float spread,
                          float heat, float size, float life, float opacity) {
        // A group that does not fit is dropped whole, not trimmed. With 99 of 100 spent, a pair of
        // embers is refused but a later single flame still goes through.
        if (ctx.spent + count > g.budget) return;
        ctx.spent += count;
        fx.group(kind, p.position, radius, vel, spread, colour, heat, size, life, opacity, count, seed);
    };
    switch (element) {
        case 0: {
            // Smoke keeps only the brightness of the particle, held between 0.18 and 0.6, with a
            // slightly warm grey in place of its hue.
            const float k = std::clamp((R + G + B) * 0.33f, 0.18f, 0.6f);
            const float col[3] = {0.8f * k, 0.78f * k, 0.75f * k};
            emit(FxKind::smoke, 1, col, 0.3f * s, 0.2f, 0, 0.65f * s, 0.4f * I + 1.4f, 0.36f);
            break;
        }
        case 1: {
            const float col[3] = {std::max(R, 0.9f), std::max(G, 0.45f), std::max(B, 0.1f)};
            emit(FxKind::flame, 1, col, 0.28f * s, 0.22f, 1, 0.52f * s, 0.22f * I + 0.4f, 0.68f);
            break;
        }
        case 2: {
            const float col[3] = {std::max(R, 0.95f), std::max(G, 0.6f), std::max(B, 0.2f)};
            emit(FxKind::ember, g.high ? 2 : 1, col, 0.06f, 1.4f, 1, 0.015f * s + 0.036f, 0.35f * I + 0.4f, 0.88f);
            break;
        }
        case 3:
        case 4:
        case 9: {
            const float m = std::max({R, G, B, 0.05f});
            // Wisps are for the high level and for clear colours. A maximum of 0.8 with a minimum
            // of 0.7 differs by 0.1, under the required 0.2, so it emits nothing.
            if (!g.high || m - std::min({R, G, B}) < 0.25f * m) break;
            const float col[3] = {std::clamp(R / m, 0.2f, 1.0f), std::clamp(G / m, 0.2f, 1.0f),
                                  std::clamp(B / m, 0.2f, 1.0f)};
            emit(FxKind::wisp, 1, col, 0.25f * s, 0.45f, 1, 0.38f * s, 0.55f, 0.68f);
            break;
        }
        default:  // 5 to 8: looks without native particles
            break;
    }
}

}  // namespace

void emit_particle_systems(FxSourceContext& ctx, const PsysFrame& in) {
    EffectFrame& fx = ctx.fx;
    const std::size_t total = in.particles.size();
    const float size_scale = std::max(1.0f, in.x_scale);
    for (const scene::ParticleSystem& sys : in.systems) {
        if (sys.h_37 == 0xFF || sys.particle_count == 0 || (sys.flags & kSwitchedOff) != 0) continue;
        // Must come before the subtraction below, which is unsigned and would wrap for a start
        // past the end of the list. A count that runs over the end is cut to what is there.
        if (sys.first_particle >= total) continue;
        const std::size_t n = std::min<std::size_t>(total - sys.first_particle, sys.particle_count);
        if (n == 0) continue;
        const std::span<const scene::Particle> parts = in.particles.subspan(sys.first_particle, n);
        // Without a callback the pair 1, 5 matches neither the smoke test (2, 0) nor the glow test
        // (4, 1) in particle_profile, so colour and opacity alone decide.
        const auto [blend, state] = in.blend ? in.blend(sys) : std::pair<std::uint8_t, std::uint8_t>{1, 5};
        const ParticleProfile profile = particle_profile(sys, parts, blend, state);
        if (fx.debug && fx.frame_counter % 12 == 0) {
            std::fprintf(stderr, "fx: psys %08x element %d particles %u eval %u flags %04x node_flags %08x\n",
                         sys.node, profile.kind, static_cast<unsigned>(n), sys.h_37, sys.h_2c, sys.flags);
        }
        FxEvent ev;
        ev.element = profile.kind;
        double speed_sum = 0;
        for (const scene::Particle& p : parts) {
            // Tested before the spawn book is asked, so a particle with a NaN age or almost no
            // opacity is not reported to it in this frame.
            if (std::isnan(p.age) || p.rgba[scene::kParticleAlpha] <= 5) continue;
            if (!fx.spawn_book.newborn(sys.node, static_cast<std::uint16_t>(p.slot), p.age, fx.frame_counter)) continue;
            ev.count += 1;
            for (int i = 0; i < 3; ++i) ev.position[i] += p.position[i];
            ev.size += p.size / size_scale;
            speed_sum += std::sqrt(p.velocity[0] * p.velocity[0] + p.velocity[1] * p.velocity[1] +
                                   p.velocity[2] * p.velocity[2]);
            float rgb[3];
            scene::particle_rgb(p, rgb);
            for (int c = 0; c < 3; ++c) ev.colour[c] += rgb[c];
            // The event sums above are already taken, so closing these gates stops the native
            // particles but not the decal event.
            if (!ctx.gates.particles || !ctx.gates.fx_on) continue;
            emit_for_particle(ctx, profile.kind, profile.value, p, in.x_scale, sys.node);
        }
        // No births means no event, and it keeps the division below away from zero.
        if (ev.count == 0) continue;
        const float k = 1.0f / static_cast<float>(ev.count);
        for (float& c : ev.position) c *= k;
        for (float& c : ev.colour) c *= k;
        ev.size *= k;
        const float mean_speed = static_cast<float>(speed_sum) * k;
        if (fx.debug) {
            std::fprintf(stderr, "fx: psys %08x element %d n %u size %.2f speed %.2f count %u at %.1f %.1f %.1f\n",
                         sys.node, profile.kind, ev.count, static_cast<double>(ev.size),
                         static_cast<double>(mean_speed), static_cast<unsigned>(n),
                         static_cast<double>(ev.position[0]), static_cast<double>(ev.position[1]),
                         static_cast<double>(ev.position[2]));
        }
        if (!ctx.gates.decal_events) continue;
        // Set after the averaging because it uses the mean speed of the newborn particles, not of
        // the whole system; a mean of 2 becomes 6.
        ev.speed = mean_speed * 30 / 10;
        fx_decal_from_event(ctx.decals, ev, fx.now, fx.frame_counter);
    }
}

}  // namespace qel::effects
