/*
 * Fills the air around the weather centre with motes, ash, embers, moths, rain and snow chosen by
 * realm and level kind. The caller first finds the centre and the floor, then hands them over with
 * the wind. One strength factor is worked out per call, and each chosen row goes through the air
 * emitter, which turns its rate into a particle count and adds a group drifting with the wind. The
 * spawn book keeps its entries by stream number, so the rows used in one frame need different
 * numbers.
 */
#include "runtime/renderer/effects/remade_game_effects/sources/living_air.h"

#include <algorithm>
#include <cstdlib>

#include "runtime/scene/scene_frame.h"

namespace qel::effects {

namespace {

// Each value picks a multiple of the wind and a fixed vertical speed in the emitter's switch; a
// new one needs a case there, or the velocity is left unset.
enum class Drift { drift, fall, rain, snow, rise };

// The rows below fill this by position, so a change in the order of the fields changes the meaning
// of every row.
struct AirStream {
    std::uint32_t stream;
    FxKind kind;
    float rate;
    float kx, dy;  // position (kx wx, dy, kx wz) above the floor
    float radius;
    Drift vel;
    float spread;
    float colour[3];
    float heat, size, life, opacity;
};

// The salt of a stream's seed: first motes, leaves and ash, everything else.
std::uint32_t air_salt(const AirStream& s) {
    // Only stream 1 motes get this salt, so the two mote streams of realm 10 have different seeds
    // in the same frame.
    if (s.kind == FxKind::mote && s.stream == 1) return 0x87440692u;
    if (s.kind == FxKind::ash) return 0x936D9380u;
    return 0x0D59D819u;
}

class AirEmitter {
public:
    AirEmitter(EffectFrame& fx, const LivingAirInput& in, float A) : fx_(fx), in_(in), a_(A) {}

    void operator()(const AirStream& s) {
        // The key holds no realm, so stream 2 of one realm goes on with the same book entry as
        // stream 2 of another.
        const std::uint64_t key = 0x4149520000000000ull + s.stream;
        // Strength scales the rate alone, not size, life or opacity. A rate of 46 at strength 0.55
        // asks for 25.3 per unit of dt, and a long frame is held to 48 particles.
        const std::uint32_t n =
            std::min(fx_.spawn_book.accumulate(key, s.rate * a_, fx_.dt, fx_.frame_counter), 48u);
        if (n == 0) return;
        const float wx = in_.wind.wx, wz = in_.wind.wz;
        float v[3];
        switch (s.vel) {
            case Drift::drift: v[0] = 0.45f * wx, v[1] = 0.1f, v[2] = 0.45f * wz; break;
            case Drift::fall: v[0] = 0.95f * wx, v[1] = -0.55f, v[2] = 0.95f * wz; break;
            case Drift::rain: v[0] = 1.65f * wx, v[1] = -15.5f, v[2] = 1.65f * wz; break;
            case Drift::snow: v[0] = 1.45f * wx, v[1] = -2.4f, v[2] = 1.45f * wz; break;
            case Drift::rise: v[0] = 0.7f * wx, v[1] = 1.85f, v[2] = 0.7f * wz; break;
        }
        // A negative kx starts the group upwind, so that the wind carries it back over the centre:
        // kx -0.9 with wx 2 shifts it by -1.8. Height is measured from the floor, not from the
        // centre.
        const float pos[3] = {in_.centre[0] + s.kx * wx, in_.floor + s.dy, in_.centre[2] + s.kx * wz};
        const std::size_t before = fx_.groups.size();
        fx_.group(s.kind, pos, s.radius, v, s.spread, s.colour, s.heat, s.size, s.life, s.opacity, n,
                  fx_mix(fx_.frame_counter * 0x9E3779B1u ^ air_salt(s)));
        // The particles count only if the call really added a group.
        if (fx_.groups.size() > before) total += n;
    }
    std::uint32_t total = 0;

private:
    EffectFrame& fx_;
    const LivingAirInput& in_;
    float a_;
};

using K = FxKind;
using D = Drift;

}  // namespace

float living_air_amount(const char* text) {
    if (text == nullptr || *text == '\0') return 1;
    // Text that is not a number reads as 0 and so turns the living air off; "7" is held to 3.
    return std::clamp(std::strtof(text, nullptr), 0.0f, 3.0f);
}

int scene_realm(int frame_realm, std::uint32_t mode, std::uint32_t realm_word) {
    if (frame_realm >= 0) return frame_realm;
    // Words of 256 and above are not taken as realms: 300 gives -1, which gets the default air
    // below.
    if ((mode == 0x400Bu || mode == 0x400Fu) && realm_word < 256) return static_cast<int>(realm_word);
    return -1;
}

void weather_centre(const float* c, const float (&m)[3][4], float* out) {
    // The rows as the scene's transform: axis images, then the position.
    scene::Mat34 v2w{};
    // Transposes the rows into columns stored one after another, so the position lands in the last
    // three places: m[1][3] goes to index 10.
    for (std::size_t r = 0; r < 3; ++r)
        for (std::size_t k = 0; k < 4; ++k) v2w[3 * k + r] = m[r][k];
    const std::array<float, 3> centre = scene::camera_target(std::array<float, 3>{c[0], c[1], c[2]}, v2w);
    std::copy(centre.begin(), centre.end(), out);
}

float weather_floor(const float* centre, bool floor_valid, float floor) {
    // Without a known floor, it is taken 4 below the centre: a centre at height 10 gives 6.
    return floor_valid ? floor : centre[1] - 4;
}

std::uint32_t emit_living_air(EffectFrame& fx, const LivingAirInput& in) {
    // The negated tests also stop a NaN amount or time step.
    if (!(in.amount > 0.001f) || in.fx_level == 0 || !(fx.dt > 0)) return 0;
    // Amount 1 at level 1 with load scale 0.5 gives 0.275. The load alone cannot cut the air below
    // 35 percent.
    const float A = in.amount * (in.fx_level >= 2 ? 1.0f : 0.55f) * std::clamp(in.load_scale, 0.35f, 1.0f);
    AirEmitter air(fx, in, A);
    const int lk = in.level_kind;
    const bool dry = in.dry;
    switch (in.realm) {
        case 1:
            air({1, K::mote, 46, 0, 9, 42, D::drift, 0.35f, {1.0f, 0.86f, 0.64f}, 0, 0.16f, 5.2f, 0.72f});
            // These two kinds get rain in place of ash; while the weather runs they are left with
            // the motes alone.
            if (lk == 0 || lk == 5) {
                if (dry) {
                    const bool heavy = lk == 5;
                    air({2, K::precipitation, heavy ? 160.0f : 65.0f, -0.9f, 21, 40, D::rain, 0.85f,
                         {0.68f, 0.78f, 0.92f}, 1, heavy ? 0.052f : 0.044f, 1.7f, heavy ? 0.34f : 0.24f});
                }
            } else {
                air({3, K::ash, 18, 0, 16, 44, D::fall, 0.45f, {0.2f, 0.18f, 0.17f}, 0, 0.15f, 5.5f, 0.52f});
            }
            break;
        case 2:
            if (lk == 3) {
                air({1, K::mote, 42, 0, 10, 44, D::drift, 0.35f, {0.72f, 0.82f, 0.92f}, 0, 0.16f, 5.5f, 0.68f});
            } else if (lk <= 2) {
                // Kind 3 is taken out first, so this branch gets 0 to 2 and any negative kind, and
                // the last one 4 and up.
                air({1, K::mote, 34, 0, 11, 48, D::drift, 0.55f, {0.86f, 0.88f, 0.94f}, 0, 0.15f, 4.5f, 0.62f});
                air({2, K::ash, 24, 0, 17, 50, D::fall, 0.75f, {0.26f, 0.24f, 0.2f}, 0, 0.19f, 4.8f, 0.58f});
            } else {
                air({1, K::ash, 52, 0, 18, 48, D::fall, 0.65f, {0.14f, 0.12f, 0.12f}, 0.75f, 0.22f, 5, 0.72f});
                air({2, K::ember, 36, 0, 3, 46, D::rise, 1.4f, {1.0f, 0.44f, 0.1f}, 1, 0.09f, 3.2f, 0.9f});
            }
            break;
        case 3:
            if (dry && lk != 3) {
                air({1, K::precipitation, 65, -1.5f, 14, 52, D::snow, 1.2f, {0.92f, 0.78f, 0.54f}, 0.35f, 0.08f, 3,
                     0.28f});
            }
            air({2, K::mote, 36, 0, 9, 46, D::drift, 0.45f, {1.0f, 0.9f, 0.68f}, 0, 0.16f, 4.8f, 0.65f});
            break;
        case 4: {
            // Lush kinds get more and greener motes and more moths, but about half the ash: 16
            // against 30.
            const bool lush = lk == 0 || lk == 3;
            air({1, K::mote, lush ? 52.0f : 38.0f, 0, 8, 44, D::drift, 0.4f,
                 {lush ? 0.52f : 0.8f, lush ? 0.98f : 0.96f, lush ? 0.38f : 0.52f}, 0.85f, 0.16f, 5.4f, 0.72f});
            air({2, K::moth, lush ? 14.0f : 10.0f, 0, 5.5f, 38, D::drift, 0.55f, {0.72f, 1.0f, 0.34f}, 1, 0.14f, 4.8f,
                 0.86f});
            air({3, K::ash, lush ? 16.0f : 30.0f, 0, 18, 48, D::fall, 0.55f, {0.28f, 0.22f, 0.14f}, 0, 0.21f, 5.6f,
                 0.64f});
            break;
        }
        case 5:
            air({1, K::mote, 62, 0, 11, 44, D::drift, 0.25f, {1.0f, 0.86f, 0.54f}, 0, 0.17f, 6.2f, 0.78f});
            air({2, K::ash, 14, 0, 16, 42, D::fall, 0.3f, {0.36f, 0.32f, 0.26f}, 0, 0.14f, 5.8f, 0.44f});
            break;
        case 6:
            air({1, K::ash, 64, 0, 18, 48, D::fall, 0.7f, {0.12f, 0.09f, 0.09f}, 0.9f, 0.24f, 4.8f, 0.78f});
            air({2, K::ember, 44, 0, 2.5f, 46, D::rise, 1.55f, {1.0f, 0.36f, 0.08f}, 1, 0.1f, 3, 0.92f});
            break;
        case 7: {
            const bool cold = lk == 4;
            air({1, K::mote, cold ? 48.0f : 34.0f, 0, 8.5f, 44, D::drift, 0.38f,
                 {cold ? 0.68f : 0.9f, cold ? 0.82f : 0.84f, cold ? 1.0f : 0.72f}, cold ? 0.75f : 0.0f, 0.16f, 5.4f,
                 0.72f});
            // Kind 3 keeps only the motes, whatever the weather does.
            if (lk != 3) {
                air({2, K::ash, cold ? 34.0f : 26.0f, 0, 17, 48, D::fall, 0.65f, {0.26f, 0.18f, 0.12f}, 0, 0.21f,
                     5.2f, 0.64f});
                if (dry) {
                    air({3, K::precipitation, cold ? 75.0f : 50.0f, -0.9f, 21, 40, D::rain, 0.8f,
                         {0.68f, 0.78f, 0.92f}, 1, 0.048f, 1.7f, 0.26f});
                }
            }
            break;
        }
        case 8:
            air({1, K::ash, 68, 0, 18, 50, D::fall, 0.8f, {0.16f, 0.14f, 0.13f}, 0.65f, 0.23f, 4.8f, 0.76f});
            air({2, K::ember, 32, 0, 5, 48, D::rise, 1.5f, {1.0f, 0.48f, 0.12f}, 1, 0.09f, 3, 0.88f});
            break;
        case 9:
            // Kinds 2 and 3 get no snow here even when it is dry, only the motes below.
            if (dry && lk != 2 && lk != 3) {
                air({1, K::precipitation, 115, -1.6f, 20, 50, D::snow, 1.35f, {0.86f, 0.94f, 1.0f}, 0, 0.11f, 3.8f,
                     0.52f});
            }
            air({2, K::mote, 42, 0, 9, 44, D::drift, 0.45f, {0.72f, 0.92f, 1.0f}, 0, 0.14f, 4.6f, 0.74f});
            break;
        case 10:
            air({1, K::mote, 48, 0, 10, 46, D::drift, 0.4f, {0.78f, 0.56f, 1.0f}, 0.9f, 0.18f, 6, 0.76f});
            air({2, K::mote, 22, 0, 12, 46, D::drift, 0.35f, {0.92f, 0.88f, 1.0f}, 0.75f, 0.13f, 5.5f, 0.65f});
            break;
        case 11:
            // Not tied to dry, so this stream runs beside the weather as well.
            air({1, K::precipitation, 58, -1.6f, 15, 54, D::snow, 1.2f, {0.88f, 0.93f, 1.0f}, 0, 0.22f, 3, 0.34f});
            air({2, K::ash, 18, 0, 16, 48, D::fall, 0.7f, {0.2f, 0.19f, 0.19f}, 0.2f, 0.17f, 4.2f, 0.5f});
            break;
        // Takes realm -1, the value for no realm, along with every number not listed above.
        default:
            air({1, K::mote, 44, 0, 10, 42, D::drift, 0.3f, {1.0f, 0.88f, 0.68f}, 0, 0.16f, 5.6f, 0.74f});
            break;
    }
    return air.total;
}

}  // namespace qel::effects
