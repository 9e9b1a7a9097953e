/*
 * Sorts HUD textures into turbo bars and faces by name, and turns each player's turbo value into
 * cue quads for the sink. A run works player by player: it finds the level, starts a pulse when
 * the level has risen, measures the bar, then draws marks, glows, face frames and a moving sweep.
 * Level, pulse and full bar width persist between runs, so times must come from one clock. Once
 * the sink refuses a quad, nothing more is drawn in that run and later players' states stay as
 * they were.
 */
#include "runtime/renderer/effects/remade_game_effects/hud/turbo_shimmer.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

namespace qel::effects {
namespace {

constexpr float kPlayer[4][3] = {{1, 0.3f, 0.18f}, {0.32f, 0.58f, 1}, {1, 0.86f, 0.28f}, {0.36f, 1, 0.42f}};
constexpr float kGold[3] = {1.6f, 1.32f, 0.78f};
constexpr float kPulse[3] = {1.5f, 1.35f, 1.05f};
constexpr float kSweep[3] = {1.6f, 1.45f, 1.1f};
constexpr float kPi = 3.14159265f;

float level_gain(int pulse_level) { return pulse_level <= 1 ? 0.55f : pulse_level == 2 ? 0.75f : 1.0f; }

// Draws one quad; returns false once drawing has stopped.
struct Painter {
    HudQuadSink& sink;
    bool enabled = true;

    // Draws the part of the element from a to b, with u interpolated so the texture stays in
    // register: for x 100..200 and u 0..1, a = 130 gives u 0.3. Empty or nearly invisible parts
    // are skipped without counting as a refusal, so callers may pass clipped ranges unchecked.
    void piece(const HudElement& e, float a, float b, const float* colour, float alpha) {
        if (!enabled || b <= a || alpha < 0.004f) return;
        const float span = e.x1 - e.x0;
        auto u_at = [&](float x) { return span != 0 ? e.u0 + (e.u1 - e.u0) * (x - e.x0) / span : e.u0; };
        HudQuad q{a, b, e.y0, e.y1, e.z, u_at(a), u_at(b), e.v0, e.v1, {colour[0], colour[1], colour[2]},
                  std::min(alpha, 1.0f), true, e.texture};
        enabled = sink.quad(q);
    }
    void strip(float x0, float x1, float y0, float y1, const float* colour, float alpha) {
        if (!enabled || x1 <= x0 || alpha < 0.004f) return;
        HudQuad q{x0, x1, y0, y1, 1.0f, 0, 1, 0, 1, {colour[0], colour[1], colour[2]}, std::min(alpha, 1.0f), false, 0};
        enabled = sink.quad(q);
    }
    // Four strips of thickness th along the inside of the rectangle r.
    void frame(float x0, float x1, float y0, float y1, float th, const float* colour, float alpha) {
        strip(x0, x1, y0, y0 + th, colour, alpha);
        strip(x0, x1, y1 - th, y1, colour, alpha);
        // The side strips start and end th inside, so the corners are not covered twice and do not
        // come out brighter when blended additively.
        strip(x0, x0 + th, y0 + th, y1 - th, colour, alpha);
        strip(x1 - th, x1, y0 + th, y1 - th, colour, alpha);
    }
};

}  // namespace

std::uint8_t hud_kind_of_name(std::string_view name) {
    std::string up(name);
    for (char& c : up) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (up.rfind("TRBO_", 0) == 0) return kHudTurboBar;
    // Any name with _FACE_HS in it is no face, even if _FACE_ matches too.
    if (up.find("_FACE_") != std::string::npos && up.find("_FACE_HS") == std::string::npos) return kHudFace;
    return kHudNone;
}

// Each player owns a column 128 units wide: 300 gives player 2. Positions off either side go to
// player 0 or 3, so the result can index four entries.
int hud_player(float centre_x) { return std::clamp(static_cast<int>(std::floor(centre_x / 128.0f)), 0, 3); }

// The upper 16 bits of the id pick the set and the lower 16 the texture in it: 0x00050002 is
// texture 2 of set 5. The folder is asked for on each call, and the names are read again only when
// it has changed, so a set number reused for another model does not keep old kinds.
std::uint8_t HudKindCache::kind(std::uint32_t id, HudTextures* source) {
    if (id == 0xFFFFFFFFu || source == nullptr) return kHudNone;
    const std::uint32_t set = id >> 16;
    std::string folder = source->model_dir(set);
    auto it = sets_.find(set);
    if (it == sets_.end() || it->second.folder != folder) {
        Entry e;
        e.folder = std::move(folder);
        for (const std::string& n : source->texture_names(set)) e.kinds.push_back(hud_kind_of_name(n));
        it = sets_.insert_or_assign(set, std::move(e)).first;
    }
    const std::uint32_t index = id & 0xFFFFu;
    return index < it->second.kinds.size() ? it->second.kinds[index] : std::uint8_t{kHudNone};
}

void TurboShimmer::run(std::vector<HudElement>& elements, bool heroes_read, const std::array<TurboHero, 4>& heroes,
                       float time, const Options& o, HudQuadSink& sink) {
    if (elements.empty()) return;
    if (heroes_read) {
        Painter paint{sink};
        const float t = time > 0 ? time : 0.0f;
        for (int i = 0; i < 4 && paint.enabled; ++i) {
            CueState& st = states[static_cast<std::size_t>(i)];
            const TurboHero& hero = heroes[static_cast<std::size_t>(i)];
            if ((o.mask & (1u << i)) == 0 || !hero.present) {
                // -1 marks a player as not followed; on return the current level is taken over
                // without a pulse.
                st.level = -1;
                continue;
            }
            const float rage = hero.rage;
            // The limits lie just under 30, 60 and 100, so a value slightly short through rounding
            // still counts.
            const int level = rage >= 99.999f ? 3 : rage >= 59.999f ? 2 : rage >= 29.999f ? 1 : 0;
            if (st.level == -1) st.level = level;
            // Only a rise starts a pulse, and a jump from 0 to 2 gives a single one, for level 2.
            // A fall leaves a running pulse to fade.
            if (level > st.level) {
                st.pulse_level = level;
                st.pulse_start = t;
            }
            st.level = level;

            auto mine = [&](const HudElement& e) { return hud_player(e.centre_x) == i; };
            // The bar may consist of several elements; lo and hi span them all, and hi stays below
            // lo when there is none.
            float lo = 1e30f, hi = -1e30f;
            for (const HudElement& e : elements)
                if (mine(e) && e.kind == kHudTurboBar) lo = std::min(lo, e.x0), hi = std::max(hi, e.x1);
            const bool bar = hi > lo;
            if (bar) {
                // Near full, the drawn width is the full width. Before that it is estimated once:
                // 60 wide at 40 gives 150. Below 8 the bar is too short for a usable estimate.
                if (rage >= 99.0f) {
                    st.full_width = hi - lo;
                } else if (rage >= 8.0f && st.full_width <= 0) {
                    st.full_width = (hi - lo) * 100.0f / rage;
                }
            }
            const float dt = t - st.pulse_start;
            float p = 0;
            // With flash the pulse starts at 0.4 and its rise ends after 0.018 s; without, it
            // climbs from 0 and peaks near 0.21 at 0.15 s. A negative dt, from a clock set back,
            // gives no pulse.
            if (st.pulse_level > 0 && dt >= 0 && dt < 0.6f)
                p = o.flash ? std::min(dt / 0.03f + 0.4f, 1.0f) * std::exp(dt / -0.16f)
                            : std::min(dt / 0.15f, 1.0f) * std::exp(dt / -0.3f) * 0.35f;
            float g = level_gain(st.pulse_level);

            if (bar && st.full_width > 0) {
                for (const HudElement& e : elements) {
                    if (!mine(e) || e.kind != kHudTurboBar || e.x1 <= e.x0 || !sink.texture_valid(e.texture) ||
                        level <= 0)
                        continue;
                    const float h = std::max(st.full_width * 0.022f, 1.0f) * 0.5f;
                    // Marks sit at 30 and 60 percent of the full width: with lo 100 and width 200,
                    // at 160 and 220. Level 3 has no mark of its own, so its pulse widens neither.
                    for (int j = 1; j <= std::min(level, 2); ++j) {
                        const float x = lo + (j == 1 ? 0.3f : 0.6f) * st.full_width;
                        const float pv = j == st.pulse_level ? p : 0.0f;
                        paint.piece(e, std::max(e.x0, x - h), std::min(e.x1, x + h), kGold, 0.7f + 0.3f * pv);
                        if (pv > 0)
                            paint.piece(e, std::max(e.x0, x - 4 * h), std::min(e.x1, x + 4 * h), kGold, 0.45f * pv);
                    }
                }
            }
            // Runs between 0 and 1 about every 1.6 s, shifted per player so the glows are out of
            // step. Reduced motion uses the fixed middle values instead, such as 0.21 for
            // 0.1..0.32.
            const float wave = 0.5f - 0.5f * std::cos(3.927f * t + 0.9f * static_cast<float>(i));
            for (const HudElement& e : elements) {
                if (!paint.enabled) break;
                if (!mine(e) || !sink.texture_valid(e.texture)) continue;
                if (e.kind == kHudTurboBar && p > 0) paint.piece(e, e.x0, e.x1, kPulse, p * 0.85f * g);
                if (e.kind == kHudTurboBar && level == 3) {
                    const float c[3] = {kPlayer[i][0] * 0.6f + 0.6f, kPlayer[i][1] * 0.6f + 0.6f,
                                        kPlayer[i][2] * 0.6f + 0.6f};
                    paint.piece(e, e.x0, e.x1, c, o.reduced_motion ? 0.21f : 0.1f + 0.22f * wave);
                }
                if (e.kind == kHudFace && level == 3) {
                    float a = o.reduced_motion ? 0.525f : 0.35f + 0.35f * wave;
                    if (st.pulse_level == 3) a *= 1 + 1.2f * p;
                    const float c[3] = {kPlayer[i][0] * 1.4f, kPlayer[i][1] * 1.4f, kPlayer[i][2] * 1.4f};
                    // Sorted because a mirrored element can have its edges swapped, which strip
                    // would drop as empty.
                    const float x0 = std::min(e.x0, e.x1), x1 = std::max(e.x0, e.x1);
                    const float y0 = std::min(e.y0, e.y1), y1 = std::max(e.y0, e.y1);
                    const float d = 0.1f * std::max(x1 - x0, y1 - y0);
                    // For a face 100 wide and high, d is 10: this ring runs from 4.5 outside the
                    // edge to 0.5 inside, the fainter one from 10 to 1 outside.
                    paint.frame(x0 - 0.45f * d, x1 + 0.45f * d, y0 - 0.45f * d, y1 + 0.45f * d, 0.5f * d, c, a);
                    paint.frame(x0 - d, x1 + d, y0 - d, y1 + d, 0.9f * d, c, 0.45f * a);
                }
            }
            if (bar && paint.enabled && !o.reduced_motion) {
                float phase = -1;
                // A fresh pulse sweeps once in 0.35 s and takes precedence; otherwise a full bar
                // gets a 0.6 s sweep every 1.5 s. A phase of -1 means no sweep.
                if (p > 0 && dt < 0.35f) {
                    phase = dt / 0.35f;
                    g = (g + 1) * 0.55f;
                } else if (level == 3) {
                    const float f = std::fmod(0.37f * static_cast<float>(i) + t, 1.5f);
                    if (f <= 0.6f) {
                        phase = f / 0.6f;
                        g = 0.55f;
                    }
                }
                if (phase >= 0) {
                    const float b = std::sin(phase * kPi);
                    const float w = hi - lo, B = 0.22f * w;
                    // Smoothstep moves the centre from B before the bar to B past it, so the band
                    // enters and leaves fully outside.
                    const float centre = lo - B + (3 - 2 * phase) * phase * phase * (w + 2 * B);
                    for (const HudElement& e : elements) {
                        if (!mine(e) || e.kind != kHudTurboBar || !sink.texture_valid(e.texture)) continue;
                        // A quad has one alpha, so the soft band is built from ten slices, from
                        // about 0.96 beside the centre to 0.04 at the ends.
                        for (int k = 0; k < 10; ++k) {
                            const float s0 = centre - B + 2 * B * static_cast<float>(k) / 10;
                            const float s1 = centre - B + 2 * B * static_cast<float>(k + 1) / 10;
                            const float a = std::max(s0, e.x0), c = std::min(s1, e.x1);
                            if (c <= a) continue;
                            const float m = (s0 + s1) / 2;
                            const float q = (m - centre) / (0.5f * B);
                            paint.piece(e, a, c, kSweep, std::exp(-q * q) * b * g);
                        }
                    }
                }
            }
        }
    }
    // The list is used up even when the heroes were not read, so the caller must fill it again for
    // each run.
    elements.clear();
}

}  // namespace qel::effects
