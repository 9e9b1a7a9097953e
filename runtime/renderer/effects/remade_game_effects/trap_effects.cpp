/*
 * Turns each trap record into particle groups by walking one constant table, in which a row
 * describes either a one-time start group or a continuous stream. The start rows of a trap's class
 * are taken when its started flag is set, and the stream rows when they match the phase that
 * phase_of derives. Streams get their whole-particle counts from the frame's spawn book, while
 * start rows carry theirs directly. One running counter is shared by all traps of the call, so
 * traps early in the span use up the limit before later ones.
 */
#include "runtime/renderer/effects/remade_game_effects/trap_effects.h"

#include <algorithm>

namespace qel::effects {

namespace {

// The first two values mark one-time rows and depend on the started flag alone. The other three
// mark streams and are compared with the result of phase_of, so a trap that starts while firing
// gets both sorts in one frame.
enum class When : std::uint8_t { started, started_not_full, windup, firing, idle };
enum class At : std::uint8_t { base, nozzle };
enum class Scale : std::uint8_t { fixed, g, size };

// One group of a trap class: a one-time group on the start frame (count)
// or a stream of a phase (key salt, rate per second).
struct TrapRow {
    std::uint8_t trap_class;
    When when;
    // XORed into the trap's key to name the stream in the spawn book. It must differ between the
    // stream rows, or two streams of one trap would share an account.
    std::uint32_t key_xor;  // streams only
    float lo, hi;           // count or rate at the normal and the high level
    FxKind kind;
    At at;
    float radius;
    // Selects the factor in scaled: fixed leaves the radius as it is, g uses the clamped trap
    // factor and size the raw trap size.
    Scale radius_scale;
    float a, u;  // velocity a * dir + (0, u, 0); a = u = 0: at rest
    float spread;
    // An index into kColours, so inserting a colour in the middle of that table shifts the meaning
    // of the rows below.
    std::uint8_t colour;
    float heat, size;
    Scale size_scale;
    float life, opacity;
    std::uint32_t salt;
};

constexpr float kColours[][3] = {
    {1.0f, 0.82f, 0.34f}, {1.0f, 0.4f, 0.08f}, {0.95f, 0.52f, 0.2f},  // fire F1..F3
    {0.62f, 1.0f, 0.2f},  {0.2f, 0.94f, 0.24f},                       // toxic P1, P2
    {0.88f, 0.96f, 1.0f}, {0.56f, 0.84f, 1.0f},                       // cold C1, C2
    {0.72f, 0.94f, 1.0f}, {0.42f, 0.72f, 1.0f},                       // electric E1, E2
};

using enum When;
using enum At;
using enum Scale;
using K = FxKind;

// Rows are positional and follow the field order of TrapRow. For a fire trap of size 2, g is 0.9,
// so the 0xE10 row gives flames at the base with radius 0.34 * 0.9 = 0.306 and size 0.86 * 0.9 =
// 0.774, at 18 per second on the normal level before gates.scale.
constexpr TrapRow kRows[] = {
    // Fire.
    {1, started_not_full, 0, 1, 1, K::core_flash, base, 0.18f, fixed, 0, 0, 0, 0, 1.45f, 1.65f, g, 0.22f, 0.88f, 0x2CCD8C3Au},
    {1, started, 0, 8, 14, K::flame, base, 0.42f, g, 7.2f, 1.4f, 2.2f, 0, 1.5f, 0.92f, g, 0.48f, 0.92f, 0xB2B956B1u},
    {1, started, 0, 9, 18, K::ember, base, 0.38f, g, 7.2f, 1.4f, 4.5f, 1, 1.25f, 0.085f, g, 0.85f, 0.96f, 0x38A52128u},
    {1, windup, 0xE14, 5, 10, K::flame, base, 0.25f, g, 2.2f, 0.4f, 0.65f, 1, 1.05f, 0.46f, g, 0.32f, 0.68f, 0x1D4D930Fu},
    {1, windup, 0xE15, 5, 10, K::ember, base, 0.3f, g, 2.2f, 0.4f, 1.8f, 0, 1, 0.058f, g, 0.65f, 0.88f, 0xA3395D86u},
    {1, firing, 0xE10, 18, 34, K::flame, base, 0.34f, g, 6.8f, 0.8f, 1.15f, 0, 1.38f, 0.86f, g, 0.44f, 0.9f, 0x059E6933u},
    {1, firing, 0xE11, 14, 28, K::flame, nozzle, 0.46f, g, 4.4f, 0.6f, 1.55f, 1, 1.18f, 1.05f, g, 0.52f, 0.84f, 0x8B8A33AAu},
    {1, firing, 0xE12, 7, 14, K::teleport_mist, nozzle, 0.55f, g, 5.2f, 1.1f, 2.35f, 2, 0.85f, 0.92f, g, 0.78f, 0.34f, 0x1175FE21u},
    {1, firing, 0xE13, 10, 22, K::ember, base, 0.4f, g, 6.8f, 0.8f, 3.6f, 0, 1.15f, 0.072f, g, 0.92f, 0.95f, 0x9761C898u},
    {1, idle, 0xE16, 3, 6, K::teleport_mist, base, 0.42f, g, 1.4f, 0.8f, 1.1f, 2, 0.45f, 0.72f, g, 0.95f, 0.22f, 0x292527FDu},
    // Toxic.
    {2, started_not_full, 0, 1, 1, K::shock_ring, base, 0.06f, fixed, 0, 0, 0, 3, 1.15f, 1.2f, size, 0.52f, 0.78f, 0x645B10A3u},
    {2, started, 0, 10, 18, K::teleport_mist, base, 0.48f, g, 6.2f, 1.2f, 3.6f, 4, 0.75f, 1.12f, g, 1.05f, 0.64f, 0xEA46DB1Au},
    {2, started, 0, 6, 12, K::wisp, base, 0.42f, g, 6.2f, 1.2f, 2.8f, 3, 1.05f, 0.58f, g, 0.75f, 0.78f, 0x7032A591u},
    {2, windup, 0xE27, 5, 9, K::teleport_mist, base, 0.36f, g, 1.8f, 0.4f, 1, 4, 0.5f, 0.65f, g, 0.85f, 0.34f, 0x0DCD99E4u},
    {2, windup, 0xE28, 4, 7, K::wisp, base, 0.3f, g, 1.8f, 0.4f, 1.2f, 3, 0.9f, 0.34f, g, 0.55f, 0.58f, 0x93B9645Bu},
    {2, firing, 0xE23, 15, 28, K::teleport_mist, base, 0.44f, g, 5.6f, 0.9f, 2.2f, 4, 0.65f, 1.02f, g, 1.08f, 0.56f, 0xF61E7008u},
    {2, firing, 0xE24, 10, 20, K::teleport_mist, nozzle, 0.62f, g, 3.4f, 0.7f, 2.8f, 3, 0.85f, 1.18f, g, 1.25f, 0.44f, 0x7C0A3A7Fu},
    {2, firing, 0xE25, 9, 18, K::wisp, base, 0.42f, g, 5.6f, 0.9f, 2.1f, 3, 1.1f, 0.54f, g, 0.72f, 0.76f, 0x01F604F6u},
    {2, firing, 0xE26, 8, 16, K::ember, base, 0.38f, g, 5.6f, 0.9f, 3.4f, 3, 1.05f, 0.072f, g, 0.8f, 0.88f, 0x87E1CF6Du},
    {2, idle, 0xE29, 4, 8, K::teleport_mist, base, 0.5f, g, 1.1f, 0.6f, 1.3f, 4, 0.35f, 0.88f, g, 1.15f, 0.28f, 0x19A52ED2u},
    // Cold (its wind-up counts as idle).
    {3, started_not_full, 0, 8, 16, K::teleport_mist, base, 0.45f, g, 5.8f, 0.8f, 3.8f, 5, 0.7f, 1.15f, g, 1.05f, 0.62f, 0xC317B813u},
    {3, firing, 0xE31, 14, 28, K::teleport_mist, base, 0.45f, g, 5.8f, 0.8f, 2.4f, 5, 0.65f, 1.05f, g, 1, 0.54f, 0x4903828Au},
    {3, firing, 0xE32, 7, 14, K::wisp, nozzle, 0.5f, g, 5.8f, 0.8f, 2, 6, 1, 0.48f, g, 0.75f, 0.72f, 0xCEEF4D01u},
    {3, idle, 0xE33, 4, 8, K::teleport_mist, base, 0.38f, g, 1.5f, 0.5f, 1.1f, 6, 0.4f, 0.7f, g, 0.9f, 0.26f, 0x54DB1778u},
    // Electric (its wind-up counts as idle).
    {4, started_not_full, 0, 1, 1, K::core_flash, base, 0.15f, fixed, 0, 0, 0, 7, 1.5f, 1.5f, g, 0.2f, 0.9f, 0x21D45F83u},
    {4, firing, 0xE41, 14, 26, K::teleport_ribbon, base, 0.4f, g, 5.4f, 1.2f, 3.2f, 8, 1.25f, 0.26f, g, 0.45f, 0.92f, 0xA7C029FAu},
    {4, firing, 0xE42, 12, 24, K::ember, base, 0.35f, g, 5.4f, 1.2f, 4.6f, 7, 1.2f, 0.07f, g, 0.65f, 0.95f, 0x2DABF471u},
    {4, firing, 0xE43, 5, 10, K::teleport_mist, nozzle, 0.5f, g, 5.4f, 1.2f, 2, 8, 0.6f, 0.82f, g, 0.78f, 0.32f, 0xB397BEE8u},
    {4, idle, 0xE44, 5, 10, K::ember, base, 0.28f, g, 1.8f, 0.6f, 2.2f, 7, 1, 0.055f, g, 0.48f, 0.82f, 0x3983895Fu},
};

// The phase rows that apply: fire and toxic traps wind up; cold and
// electric traps treat their wind-up as idle.
When phase_of(const TrapEmitterRec& t) {
    if (t.phase == 2) return firing;
    if (t.phase == 1 && (t.trap_class == 1 || t.trap_class == 2)) return windup;
    // Phase 3 and unknown phases end here too. A cold trap with phase 1 therefore runs its 0xE33
    // mist stream.
    return idle;
}

// The parameters g and size hide the enumerators of the same names, which is why the comparisons
// spell out Scale::.
float scaled(float v, Scale s, float g, float size) { return s == Scale::g ? v * g : s == Scale::size ? v * size : v; }

}  // namespace

std::uint32_t emit_traps(FxSourceContext& ctx, std::span<const TrapEmitterRec> traps) {
    const FxGates& gates = ctx.gates;
    if (!gates.fx_on || !gates.particles) return 0;
    EffectFrame& fx = ctx.fx;
    const std::uint32_t limit = gates.high ? 320 : 160;
    std::uint32_t counter = 0;
    for (const TrapEmitterRec& t : traps) {
        if (t.trap_class == 0 || t.trap_class > 4) continue;
        // Sampled once per trap, before its own groups, so a trap's first start row cannot close
        // the gate for its later ones.
        const bool full = counter >= limit;
        const float lift = t.directional ? 0.85f : 0.25f;
        const float B[3] = {t.pos[0], t.pos[1] + lift, t.pos[2]};
        // The nozzle lies 1.4 times dir beyond the lifted base, so rows placed there begin further
        // along the jet.
        const float N[3] = {B[0] + 1.4f * t.dir[0], B[1] + 1.4f * t.dir[1], B[2] + 1.4f * t.dir[2]};
        // The clamp keeps small and huge traps presentable: a size below about 1.67 gives 0.75,
        // size 3 gives 1.35, and a size above about 3.67 gives 1.65.
        const float g = std::clamp(0.45f * t.size, 0.75f, 1.65f);
        const When phase = phase_of(t);
        // Only the low 32 bits of the key go into the seed; the spawn book below gets the whole
        // key.
        const auto k = static_cast<std::uint32_t>(t.key);
        // The start groups come first, then the streams of the phase.
        for (int pass = 0; pass < 2; ++pass) {
            // Table order is also priority: when little of the limit is left, the upper rows of a
            // class take it first.
            for (const TrapRow& r : kRows) {
                if (r.trap_class != t.trap_class) continue;
                const bool start_row = r.when == started || r.when == started_not_full;
                if ((pass == 0) != start_row) continue;
                std::uint32_t n = 0;
                if (start_row) {
                    if (!t.started || (r.when == started_not_full && full)) continue;
                    // Start counts ignore gates.scale and dt, since they are a burst and not a
                    // rate. A starting fire trap asks for 1 + 8 + 9 = 18 particles at the normal
                    // level and 1 + 14 + 18 = 33 at the high one.
                    n = static_cast<std::uint32_t>(gates.high ? r.hi : r.lo);
                } else {
                    if (r.when != phase) continue;
                    // The book is called before the limit is tested, so a stream is still
                    // accounted for on frames in which the limit drops its particles.
                    n = fx.spawn_book.accumulate(t.key ^ r.key_xor, (gates.high ? r.hi : r.lo) * gates.scale, fx.dt,
                                                 fx.frame_counter);
                }
                if (n == 0 || counter >= limit) continue;
                // The test above guarantees counter < limit, so the subtraction cannot wrap. With
                // a limit of 160, a counter of 150 and n = 18, ten particles are emitted and the
                // other eight are dropped, not carried over.
                const std::uint32_t count = std::min(n, limit - counter);
                counter += count;
                // The upward part u is added after scaling dir. The fire burst with dir (0, 1, 0)
                // gets 7.2 + 1.4 = 8.6 upwards.
                const float vel[3] = {r.a * t.dir[0], r.a * t.dir[1] + r.u, r.a * t.dir[2]};
                // The row's salt separates the seeds of groups that one trap emits in the same
                // frame.
                fx.group(r.kind, r.at == nozzle ? N : B, scaled(r.radius, r.radius_scale, g, t.size), vel, r.spread,
                         kColours[r.colour], r.heat, scaled(r.size, r.size_scale, g, t.size), r.life, r.opacity,
                         count, fx_seed_salted(k, fx.frame_counter, r.salt));
            }
        }
    }
    return counter;
}

}  // namespace qel::effects
