// Moves, brightness normalisation, volleys and the load budget: emitters that
// belong together share their brightness budget, a move is scaled toward its
// target or lifted to its floor, and each weight class is shed from the
// lightest upward when a level's caps are exceeded.
#include <algorithm>
#include <cmath>
#include <numeric>

#include "runtime/renderer/effects/special_fx/director/spfx_core.h"
#include "runtime/renderer/effects/special_fx/frame/budget.h"
#include "runtime/renderer/effects/special_fx/frame/element.h"
#include "runtime/renderer/effects/special_fx/frame/palette.h"
#include "runtime/renderer/effects/special_fx/vocabulary.h"

namespace qel::spfx {
namespace {

constexpr float kPi = 3.14159f;

// The screen quantities of one emitter.
struct Screen {
    float area = 1.0f;  // S
    float ppu = 0.0f;   // pixels per world unit at its depth
    float disc = 0.0f;  // its disc's share of the screen
    float sf = 0.35f;   // size factor
};

// Turns an emitter's depth and pixel radius into the quantities that normalise() and budget()
// estimate with. Width and height are taken as at least 1 so that the divisions hold for an empty
// view.
Screen screen_of(const SpfxView& v, const SpfxEmitter& e) {
    Screen s;
    const float w = static_cast<float>(std::max<std::uint32_t>(v.width, 1));
    const float h = static_cast<float>(std::max<std::uint32_t>(v.height, 1));
    s.area = w * h;
    const float d = e.view_pos[2];
    // At or behind the camera the scale is 0, so each size derived from it becomes 0 instead of
    // huge or negative.
    s.ppu = d > 0.001f ? (v.proj_y / d) * h / std::max(1.0f, v.ref_h) : 0.0f;
    // The disc is cut to the screen's area, so its share is at most 1 however near the emitter is.
    s.disc = std::min(s.area, kPi * e.pixels * e.pixels) / s.area;
    // The factor reaches 1 at a radius of 22 percent of the screen height. At a height of 1000, a
    // radius of 110 gives 0.675, and tiny emitters stay at 0.35.
    s.sf = std::clamp(0.65f * e.pixels / (0.22f * h) + 0.35f, 0.35f, 1.0f);
    return s;
}

// The light weight of an intensity and its brightness factor k.
float light_weight(std::uint32_t w, float intensity) {
    const float t = std::clamp(intensity, 0.0f, 1.0f);
    return kBudget[w].light_min + t * (kBudget[w].light_max - kBudget[w].light_min);
}

float light_k(float intensity) { return intensity < 0.0f ? 0.35f : 0.35f + 0.65f * std::min(1.0f, intensity); }

// The sums of one move. The base sums leave out the extra brightness and particles of the high
// setting, so a floor is judged alike at both settings, and the ref values say what a single full
// piece would give.
struct Move {
    std::uint32_t max_weight = 0;
    std::uint32_t pieces = 0;
    float l1_base = 0, parts_base = 0, l1 = 0, parts = 0, light = 0, disc = 0, parts_ref = 0, light_ref = 0;
    float decals = 0;
    float gain = 1.0f;
    float move_gain = 1.0f;
    float ft = 0.0f;
    float fg = 1.0f;
    float reach = 0.0f;
    float light_reach = 0.0f;
};

}  // namespace

// Sorts the emitters so that each move is one run, led by its earliest and then largest piece, and
// stores the leader's index in move_. It strips decals and rings from recipes_ in place, and
// writes crowd_ only for moves of two or more pieces, so both have to be filled in beforehand.
void SpfxCore::group_moves(std::uint32_t n) {
    SpfxFrame& f = *frame_;
    std::uint64_t group[kMaxEmitters];
    float birth[kMaxEmitters];
    std::uint32_t order[kMaxEmitters];
    for (std::uint32_t i = 0; i < n; ++i) {
        SpfxEmitter& e = f.emitters[i];
        e.pieces = 1;
        e.piece = 0;
        e.piece_share = 1.0f;
        move_[i] = static_cast<std::uint16_t>(i);
        group[i] = light_group(e);
        birth[i] = f.time - e.age;
        order[i] = i;
    }
    // A merge sort: the birth tolerance makes the order only nearly strict.
    std::stable_sort(order, order + n, [&](std::uint32_t a, std::uint32_t b) {
        if (group[a] != group[b]) return group[a] < group[b];
        // Births are computed from time minus age, so equal ones can differ by rounding; within
        // 0.0001 s the larger radius decides the order, then the lower index.
        if (std::fabs(birth[a] - birth[b]) > 0.0001f) return birth[a] < birth[b];
        if (f.emitters[a].radius != f.emitters[b].radius) return f.emitters[a].radius > f.emitters[b].radius;
        return a < b;
    });
    for (std::uint32_t start = 0; start < n;) {
        const std::uint32_t leader = order[start];
        // The 0.75 s window counts from the leader's birth, not from the piece before. Births at
        // 1.0, 1.6 and 1.8 s give a move of two, and the third starts a new one.
        std::uint32_t end = start + 1;
        while (end < n && group[order[end]] == group[leader] && birth[order[end]] <= birth[leader] + 0.75f) ++end;
        const std::uint32_t m = end - start;
        if (m >= 2) {
            const SpfxRecipe& lr = recipes_[leader];
            // The pieces together get the particles of at most move_particles emitters: six pieces
            // with a limit of 2 take a third each, and two pieces with a limit of 6 take their
            // full share.
            const float share = std::min(static_cast<float>(m), lr.move_particles) / static_cast<float>(m);
            // The stored byte is read as signed and negative values count as none.
            const int dk = std::max(0, static_cast<int>(static_cast<std::int8_t>(lr.move_decals)));
            const int rk = std::max(0, static_cast<int>(static_cast<std::int8_t>(lr.move_rings)));
            for (std::uint32_t j = 0; j < m; ++j) {
                const std::uint32_t i = order[start + j];
                SpfxEmitter& e = f.emitters[i];
                // Counts past 255 stay at 255, where a plain cast would wrap around and make a
                // late piece look like the first.
                e.pieces = static_cast<std::uint8_t>(std::min<std::uint32_t>(m, 255));
                e.piece = static_cast<std::uint8_t>(std::min<std::uint32_t>(j, 255));
                e.piece_share = share;
                crowd_[i] = share;
                move_[i] = static_cast<std::uint16_t>(leader);
                SpfxRecipe& r = recipes_[i];
                // Only the first pieces in the sorted order keep their decals, and by the same
                // rule below their ring and haze. apply_move_gains() may give some decals back
                // later.
                if (static_cast<int>(j) >= dk) {
                    r.decal_size = 0.0f;
                    r.layers &= ~kLayerDecals;
                }
                if (static_cast<int>(j) >= rk) {
                    r.ring = 0.0f;
                    r.haze = 0.0f;
                }
            }
        }
        start = end;
    }
}

// What one normalise pass works over: each move's sums (by its leader's
// index) and each emitter's screen quantities.
struct SpfxCore::Normalising {
    explicit Normalising(std::uint32_t n, bool high_setting)
        : high(high_setting), hf(high_setting ? 1.25f : 1.0f), moves(std::make_unique<Move[]>(n)) {}
    bool high;
    float hf;
    std::unique_ptr<Move[]> moves;
    Screen screen[kMaxEmitters];
};

// Needs the moves from group_moves() and runs its passes in a fixed order, as each reads what the
// one before stored in w. It has to come before volley(), which multiplies light_mult_ where this
// sets it, and before budget(), which counts particles by crowd_.
void SpfxCore::normalise(std::uint32_t n) {
    // At log level 2 the passes run even if no recipe asks for them, for the sake of the report;
    // apply_move_gains() then passes over each piece and changes nothing.
    bool wanted = settings_.log_level >= 2;
    for (std::uint32_t i = 0; i < n && !wanted; ++i) wanted = recipes_[i].normalize > 0.0f || recipes_[i].floor > 0.0f;
    if (!wanted) return;
    Normalising w(n, settings_.high != 0);
    estimate_pieces(w, n);
    move_gains(w, n);
    apply_move_gains(w, n);
    if (settings_.log_level >= 2) log_floors(w, n);
}

// The decal share of the screen a piece of this size would cover.
float SpfxCore::decal_estimate(const Normalising& w, std::uint32_t i, float size) const {
    const SpfxEmitter& e = frame_->emitters[i];
    const std::uint32_t wc = weight_class(e.weight);
    const auto cat = static_cast<Category>(e.category);
    // Light weight classes, blood, power-ups and emitters without a category count as leaving no
    // decal, and so does a size of 0.
    if (wc < 2 || size <= 0.0f || cat == Category::none || cat == Category::powerup ||
        (e.flags & kEmitterNoEstimate) != 0 || e.element == static_cast<std::uint8_t>(Element::blood) ||
        (settings_.layer_mask & kLayerDecals) == 0) {
        return 0.0f;
    }
    const Screen& s = w.screen[i];
    // The side grows with the size and the share with its square, up to the whole screen; doubling
    // the size gives four times the estimate.
    const float side = kBudget[wc].decal_scale * 1.5f * size * frame_->unit * s.ppu;
    return std::min(s.area, side * side) * 0.014f / s.area;
}

// Each piece's estimated emissive, particle, light and decal brightness,
// summed into its move.
void SpfxCore::estimate_pieces(Normalising& nw, std::uint32_t n) {
    SpfxFrame& f = *frame_;
    const bool high = nw.high;
    const float hf = nw.hf;
    for (std::uint32_t i = 0; i < n; ++i) {
        const SpfxEmitter& e = f.emitters[i];
        const SpfxRecipe& r = recipes_[i];
        Move& m = nw.moves[move_[i]];
        const std::uint32_t w = weight_class(e.weight);
        const Screen& s = nw.screen[i] = screen_of(view_, e);
        m.max_weight = std::max(m.max_weight, w);
        ++m.pieces;
        // Virtual emitters take no part in the disc, so they don't raise the emissive target that
        // move_gains() derives from it.
        if ((e.flags & kEmitterVirtual) == 0) m.disc += s.disc;

        // Each estimate is cleared first because the layers below are skipped when switched off,
        // and last frame's value would otherwise be used.
        est_emissive_[i] = est_particles_[i] = est_light_[i] = est_decals_[i] = 0.0f;
        if (e.add != 0 && (e.flags & kEmitterNoEstimate) == 0 && (class_flags_[i] & kClassNoEmissive) == 0 &&
            (r.layers & kLayerEmissive) != 0 && (settings_.layer_mask & kLayerEmissive) != 0) {
            const float mean = mean_brightness(e.palette);
            // The share of the palette's brightness that passes the emitter's threshold; without a
            // usable palette, 0.3 stands in and the division by 0 is avoided.
            const float x = (e.palette.valid != 0 && mean > 0.0f) ? emissive_sum(e.palette, threshold_[i]) / mean : 0.3f;
            const float l1 = kGainL1[w] * 0.0024f * hf * (e.add == 2 ? 0.6f : 1.0f) * r.emissive * lift_[i] * x *
                             std::min(1.0f, e.peak) * s.disc;
            est_emissive_[i] = l1;
            m.l1 += l1;
            m.l1_base += l1 / hf;
        }
        const float p_count = static_cast<float>(high ? kBudget[w].particles_high : kBudget[w].particles);
        const float dot = 0.15f * f.unit * s.ppu;
        const float dot_area = kPi * dot * dot / s.area;
        if ((r.layers & kLayerParticles) != 0) {
            const float p = p_count * crowd_[i] * r.count * s.sf * 0.03f * kBright[w] * dot_area;
            est_particles_[i] = p;
            m.parts += p;
            // Scales the particles back to the normal setting's count: if the high setting has
            // twice as many, the base takes half.
            m.parts_base += p * static_cast<float>(kBudget[w].particles) / std::max(0.000001f, p_count);
        }
        if ((r.layers & kLayerLights) != 0 && (class_flags_[i] & kClassNoLight) == 0 &&
            (e.flags & kEmitterNoEstimate) == 0) {
            const float lr = kBudget[w].light_radius * f.unit * s.ppu;
            const float a = std::min(s.area, kPi * lr * lr) * 0.32f / s.area * 0.25f * 0.3f * 0.33f;
            const float base = light_weight(w, e.intensity) * light_k(e.intensity) * r.light_intensity * a;
            est_light_[i] = base * r.light_radius * r.light_radius;
            // The largest piece counts, not the sum, just as a light group takes its peak. The
            // reference leaves out the recipe's light radius, so a wider light raises the estimate
            // but not the target.
            m.light = std::max(m.light, est_light_[i]);
            m.light_ref = std::max(m.light_ref, base);
        }
        if ((r.layers & kLayerDecals) != 0) {
            est_decals_[i] = decal_estimate(nw, i, r.decal_size);
            m.decals += est_decals_[i];
        }
        // Only the leader sets the particle reference: one piece's full count, without the crowd
        // share or the size factor.
        if (move_[i] == i) {
            m.parts_ref = (r.layers & kLayerParticles) != 0
                              ? p_count * 0.03f * r.count * kBright[w] * dot_area
                              : 0.0f;
        }
        if (settings_.log_level >= 2 && e.add != 0 && e.palette.valid != 0) {
            std::fprintf(log_,
                         "spfx l1: #%u %s %s W%u tex %08X lift %.4f at the default threshold, %.4f at %.2f, gain "
                         "factor %.3f, brightness %.3f disc %.4f\n",
                         i, category_name(static_cast<Category>(e.category)), tier_name(e.tier), w, e.tex,
                         static_cast<double>(emissive_sum(e.palette, 0.45f)),
                         static_cast<double>(emissive_sum(e.palette, threshold_[i])),
                         static_cast<double>(threshold_[i]), static_cast<double>(lift_[i]),
                         static_cast<double>(e.peak), static_cast<double>(s.disc));
        }
    }
}

// Each move's gain toward its target brightness, and the gain that lifts it
// to its floor.
void SpfxCore::move_gains(Normalising& nw, std::uint32_t n) {
    const SpfxFrame& f = *frame_;
    const float hf = nw.hf;
    for (std::uint32_t l = 0; l < n; ++l) {
        if (move_[l] != l) continue;
        Move& m = nw.moves[l];
        const SpfxRecipe& r = recipes_[l];
        const std::uint32_t W = m.max_weight;
        const float target = kGainL1[W] * 0.0024f * hf * r.emissive * 0.3f * 0.25f * m.disc *
                                 ((r.layers & kLayerEmissive) != 0 ? 1.0f : 0.0f) +
                             m.parts_ref + m.light_ref;
        const float est = m.l1 + m.parts + m.light;
        m.gain = 1.0f;
        if (r.normalize > 0.0f && target > 0.0f) {
            // The exponent sets how much of the way to go: at four times the target, normalize 1
            // asks for 0.25 and is held at 0.5, while 0.25 gives about 0.71. A move with no
            // estimate gets the full 2.
            m.gain = est > 1e-9f ? std::clamp(std::pow(target / est, r.normalize), 0.5f, 2.0f) : 2.0f;
        }
        m.move_gain = m.gain;
        if (r.floor > 0.0f) {
            m.ft = r.floor * r.cap_boost * kFloorTarget[W];
            const float reach = (m.l1_base + m.parts_base) * 3.0f + m.light * 0.27f + m.decals;
            // A floor gain is never below 1, so it only lifts. std::clamp needs its upper bound at
            // or above the lower one, so cap_boost must be at least 0.5.
            m.fg = reach > 1e-9f ? std::clamp(m.ft / reach, 1.0f, 2.0f * r.cap_boost) : 2.0f * r.cap_boost;
            // The larger gain wins, so a floor overrides dimming: a normalising gain of 0.6 with a
            // floor gain of 1 leaves the move at 1.
            m.move_gain = std::max(m.fg, r.normalize > 0.0f ? m.gain : 1.0f);
        }
        if (settings_.log_level >= 2) {
            const SpfxEmitter& e = f.emitters[l];
            std::fprintf(log_,
                         "spfx norm: move %u %s %s W%u owner %d pieces %u est %.6f (l1 %.6f parts %.6f light %.6f "
                         "decals %.6f) target %.6f gain %.3f normalize %.2f floor %.2f floor_target %.6f floor_gain "
                         "%.3f\n",
                         l, category_name(static_cast<Category>(e.category)), tier_name(e.tier), W, e.owner, m.pieces,
                         static_cast<double>(est), static_cast<double>(m.l1), static_cast<double>(m.parts),
                         static_cast<double>(m.light), static_cast<double>(m.decals), static_cast<double>(target),
                         static_cast<double>(m.gain), static_cast<double>(r.normalize),
                         static_cast<double>(r.floor), static_cast<double>(m.ft),
                         static_cast<double>(r.floor > 0.0f ? m.fg : 1.0f));
        }
    }
}

// Each piece of a normalised move takes the move's gain within its caps:
// particles, lights, the finisher's ring and a floor move's decals.
void SpfxCore::apply_move_gains(Normalising& nw, std::uint32_t n) {
    SpfxFrame& f = *frame_;
    // The piece of each finisher move that keeps its ring: the lowest piece
    // whose recipe has the distortion layer.
    std::vector<int> ring_piece(n, -1);
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t l = move_[i];
        if ((recipes_[i].layers & kLayerDistortion) == 0) continue;
        if (ring_piece[l] < 0 || f.emitters[i].piece < f.emitters[ring_piece[l]].piece) {
            ring_piece[l] = static_cast<int>(i);
        }
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t l = move_[i];
        // For the leader, lr and r are the same recipe. The loop changes only ring, layers and
        // decal size, so the leader's normalize, floor and move_decals still hold for the pieces
        // after it.
        const SpfxRecipe& lr = recipes_[l];
        if (!(lr.normalize > 0.0f || lr.floor > 0.0f)) continue;
        SpfxEmitter& e = f.emitters[i];
        SpfxRecipe& r = recipes_[i];
        Move& m = nw.moves[l];
        const float G = m.move_gain;
        const std::uint32_t W = m.max_weight;
        const float cap = r.cap_boost;
        const float floor = lr.floor;
        const Screen& s = nw.screen[i];
        // The emissive lift takes the whole gain with no cap; the caps below apply to particles,
        // lights and decals.
        lift_[i] *= G;

        const float size_count = std::max(0.001f, s.sf * r.count);
        // Size factor times count times pm may not exceed the cap. Class 4 is raised until that
        // product is at least 1, and a move with a floor is never thinned out.
        float pm = std::min(cap / size_count, G);
        if (W == 4) pm = std::max(1.0f / size_count, pm);
        if (pm < 1.0f && floor > 0.0f) pm = 1.0f;
        if (r.count > 0.0f) {
            crowd_[i] *= pm;
            // What the particle count couldn't take goes into the brightness of each particle.
            // With a cap of 1, a size_count of 0.5 and a gain of 3, pm is 2 and e.gain is 1.5.
            if (G > 1.0f) e.gain = std::clamp(G / std::max(0.001f, pm), 1.0f, 2.0f * cap);
        }

        const float q = std::max(0.001f, light_k(e.intensity) * r.light_intensity);
        // Lights follow the same rule as particles, with q as their present strength. The
        // multiplier is set, not multiplied, so an earlier value is lost.
        float lm = std::min(cap / q, G);
        if (W == 4) lm = std::max(1.0f / q, lm);
        if (lm < 1.0f && floor > 0.0f) lm = 1.0f;
        light_mult_[i] = lm;
        if (W == 4 && ring_piece[l] == static_cast<int>(i)) r.ring = 1.0f;

        float dg = 1.0f;
        if (floor > 0.0f && G > 1.0f && decal_flag_[i] != 0) {
            const int leader_decals = std::max(0, static_cast<int>(static_cast<std::int8_t>(lr.move_decals)));
            // The move may show more decals as its gain rises, up to eight: 2 at a gain of 1.4
            // become 3, for pieces 0 to 2. The 0.001 keeps rounding noise from turning an exact 3
            // into 4.
            const float c = std::min(8.0f, std::ceil(static_cast<float>(leader_decals) * G - 0.001f));
            if (c > static_cast<float>(e.piece)) {
                // The square root is used because area grows with the square of the size. The size
                // comes from decal_size_, since group_moves() may have set the recipe's own to 0.
                const float ds = std::min(decal_size_[i] * std::sqrt(G), cap);
                if ((r.layers & kLayerDecals) != 0 && r.decal_size > 0.0f) {
                    dg = ds * ds / std::max(0.000001f, r.decal_size * r.decal_size);
                } else {
                    // This piece had no decal and so no estimate; it gets a new one, where the
                    // other branch scales the old.
                    est_decals_[i] = decal_estimate(nw, i, ds);
                }
                r.layers |= kLayerDecals;
                r.decal_size = ds;
            }
        }
        // Adds up what the move reaches after the caps, with the weights move_gains() used for the
        // floor, so that log_floors() can compare the two.
        m.reach += (est_emissive_[i] * G + est_particles_[i] * (r.count > 0.0f ? pm * e.gain : 1.0f)) * 3.0f +
                   ((r.layers & kLayerDecals) != 0 ? dg * est_decals_[i] : 0.0f);
        m.light_reach = std::max(m.light_reach, lm * est_light_[i]);
    }
}

// The floor moves' report: how far the caps let each reach its target.
void SpfxCore::log_floors(const Normalising& nw, std::uint32_t n) const {
    const SpfxFrame& f = *frame_;
    for (std::uint32_t l = 0; l < n; ++l) {
        const SpfxRecipe& r = recipes_[l];
        if (move_[l] != l || !(r.floor > 0.0f)) continue;
        const Move& m = nw.moves[l];
        const SpfxEmitter& e = f.emitters[l];
        const float est = (m.l1 + m.parts) * 3.0f + m.light * 0.27f + m.decals;
        const float reach = m.light_reach * 0.27f + m.reach;
        // A move that ends under 97 percent of its target is marked as capped; a target of 0
        // prints 0 percent instead of dividing by it.
        std::fprintf(log_,
                     "spfx floor: move %u %s %s W%u owner %d pieces %u est %.6f target %.6f gain %.3f reach %.6f "
                     "(%.0f %% of the target)%s\n",
                     l, category_name(static_cast<Category>(e.category)), tier_name(e.tier), m.max_weight, e.owner,
                     m.pieces, static_cast<double>(est), static_cast<double>(m.ft),
                     static_cast<double>(m.move_gain), static_cast<double>(reach),
                     m.ft != 0.0f ? static_cast<double>(reach * 100.0f / m.ft) : 0.0,
                     reach < 0.97f * m.ft ? " capped: the caps stop it short of the target" : "");
    }
}

// Emitters with the same owner, part, category and tier form a volley and dim one another. It has
// to run before budget() so that the thinner particles are what gets counted.
void SpfxCore::volley() {
    SpfxFrame& f = *frame_;
    for (std::uint32_t i = 0; i < f.count; ++i) {
        const float share = recipes_[i].volley_share;
        if (!(share > 0.0f)) continue;
        const SpfxEmitter& e = f.emitters[i];
        std::uint32_t n = 0;
        for (std::uint32_t k = 0; k < f.count; ++k) {
            const SpfxEmitter& o = f.emitters[k];
            n += o.owner == e.owner && o.part == e.part && o.category == e.category && o.tier == e.tier;
        }
        // The count includes the emitter itself. With a share of 0.5, four alike get 0.5 each and
        // add up to 2 instead of 4; a share of 1 would keep the sum at that of one.
        const float factor = n > 1 ? std::pow(static_cast<float>(n), -share) : 1.0f;
        lift_[i] *= factor;
        crowd_[i] *= factor;
        light_mult_[i] *= factor;
        f.emitters[i].piece_share *= factor;
        if (settings_.log_level >= 2) {
            std::fprintf(log_, "spfx volley: #%u n %u factor %.3f\n", i, n, static_cast<double>(factor));
        }
    }
}

// Estimates lights, particles and screen cover per weight class, turns each excess over the caps
// into class scales, and gives every emitter its smoothed scale. The frame's particle, cover, ring
// and decal figures are added to, not set, so they have to start at 0.
void SpfxCore::budget() {
    SpfxFrame& f = *frame_;
    const bool high = settings_.high != 0;
    const LevelCaps& caps = kCaps[high ? 1 : 0];
    const std::uint32_t n = f.count;
    float cover_term[kMaxEmitters];
    double lights[5] = {};
    double particles[5] = {};
    double cover[5] = {};

    // Lights: only the largest member of each light group counts.
    std::uint64_t groups[kMaxEmitters];
    float group_weight[kMaxEmitters];
    std::uint32_t group_class[kMaxEmitters];
    std::uint32_t group_count = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        const SpfxEmitter& e = f.emitters[i];
        const std::uint32_t w = weight_class(e.weight);
        const Screen s = screen_of(view_, e);
        const SpfxRecipe& r = recipes_[i];
        const float p_count = static_cast<float>(high ? kBudget[w].particles_high : kBudget[w].particles);
        particles[w] += p_count * crowd_[i];
        float dot = 0.15f * f.unit * s.ppu;
        // The smallest dot is given in pixels across at a height of 1080 and halved to a radius: 3
        // at a height of 2160 gives a radius of 3.
        if (r.min_px > 0.0f) dot = std::max(dot, static_cast<float>(view_.height) * r.min_px * 0.5f / 1080.0f);
        // The extra particles of the high setting count for only 0.1404 of a normal one in the
        // cover.
        const float d = high ? static_cast<float>(kBudget[w].particles) +
                                   0.1404f * static_cast<float>(kBudget[w].particles_high - kBudget[w].particles)
                             : static_cast<float>(kBudget[w].particles);
        const float ring = 1.5f * e.pixels;
        // The particles can't cover more than a disc of one and a half times the emitter's radius,
        // and soft ones count half. The term is kept for the frame's total further down.
        cover_term[i] =
            std::min(kPi * ring * ring, kPi * dot * dot * d * (kBudget[w].soft != 0 ? 0.5f : 1.0f)) / s.area;
        cover[w] += crowd_[i] * cover_term[i];
        if ((class_flags_[i] & kClassNoLight) != 0 || (e.flags & kEmitterNoEstimate) != 0) continue;
        const float lw = light_weight(w, e.intensity);
        const std::uint64_t g = light_group(e);
        std::uint32_t k = 0;
        while (k < group_count && groups[k] != g) ++k;
        // The same keys as in build_lights(), so emitters that share one light are counted once,
        // under the class of the heaviest.
        if (k == group_count) {
            groups[group_count] = g;
            group_weight[group_count] = lw;
            group_class[group_count++] = w;
        } else if (lw > group_weight[k]) {
            group_weight[k] = lw;
            group_class[k] = w;
        }
    }
    for (std::uint32_t k = 0; k < group_count; ++k) lights[group_class[k]] += group_weight[k];

    // Sheds the lightest class first. Sums of 2, 3, 0, 0 and 5 under a cap of 6 have 4 too much:
    // class 0 goes to 0, class 1 to a third, and class 4 keeps all. Class 4 gives up at most 40
    // percent, so the total can still end above the cap.
    auto shed = [](const double (&sums)[5], double cap, float (&scale)[5]) {
        std::fill(std::begin(scale), std::end(scale), 1.0f);
        const double total = std::accumulate(std::begin(sums), std::end(sums), 0.0);
        if (!(total > cap)) return;
        double excess = total - cap;
        for (int w = 0; w < 4 && excess > 0.0; ++w) {
            if (!(sums[w] > 0.0)) continue;
            const double cut = std::min(excess, sums[w]);
            scale[w] = static_cast<float>(1.0 - cut / sums[w]);
            excess -= cut;
        }
        if (excess > 0.0 && sums[4] > 0.0) {
            const double cut = std::min(excess, 0.4 * sums[4]);
            scale[4] = static_cast<float>(1.0 - cut / sums[4]);
        }
    };
    float light_scale[5];
    float particle_scale[5];
    float cover_scale[5];
    shed(lights, caps.lights, light_scale);
    shed(particles, static_cast<double>(caps.particles), particle_scale);
    shed(cover, caps.cover, cover_scale);
    for (int w = 0; w < 5; ++w) {
        const float smallest = std::min({light_scale[w], particle_scale[w], cover_scale[w]});
        // An emitter follows the tightest of the three limits, while light_scale_ follows the
        // lights' own, so too many particles don't dim the lights. Class 4 stays at kW4Floor or
        // above in both.
        f.scale[w] = w == 4 ? std::max(kW4Floor, smallest) : smallest;
        light_scale_[w] = w == 4 ? std::max(kW4Floor, light_scale[w]) : light_scale[w];
    }

    // About a tenth of the gap to the target is left after 0.12 s, whatever the frame rate.
    const float smoothing = std::exp(-2.3f * f.dt / 0.12f);
    for (std::uint32_t i = 0; i < n; ++i) {
        SpfxEmitter& e = f.emitters[i];
        const std::uint32_t w = weight_class(e.weight);
        const float target = f.scale[w];
        Track* t = track_of_[i];
        float value = target;
        if (t != nullptr) {
            // A new emitter starts right at its target, and one without a track has no past value
            // to ease from. With the clock stopped the old scale is held.
            if ((e.flags & kEmitterNew) == 0 && f.dt > 0.0f) value = target + (t->scale - target) * smoothing;
            if ((e.flags & kEmitterNew) == 0 && f.dt <= 0.0f) value = t->scale;
            if (w == 4) value = std::max(value, kW4Floor);
            t->scale = value;
        }
        e.scale = value;
        // The particle factor can only lower the count; values of 1 or more are ignored.
        e.particle_scale = value * crowd_[i] * (f.particle_factor < 1.0f ? f.particle_factor : 1.0f);
        // Must stay ahead of apply_palette(), which may change the rim; color_log() prints this
        // copy as the art colour.
        std::copy_n(e.palette.rim, 3, art_colour_[i]);
        apply_palette(recipes_[i], e.palette);
        const float p_count = static_cast<float>(high ? kBudget[w].particles_high : kBudget[w].particles);
        f.particles += static_cast<std::uint32_t>(p_count * e.particle_scale);
        f.cover += e.particle_scale * cover_term[i];
        if (w >= 2) {
            const SpfxRecipe& r = recipes_[i];
            // A ring counts only while its emitter is younger than the class's ring frames, at 60
            // to the second.
            if (e.age < static_cast<float>(kBudget[w].ring_frames) / 60.0f && f.distortion != 0 && r.ring > 0.0f) {
                ++f.rings;
            }
            if ((r.layers & kLayerDecals) != 0) ++f.decals;
        }
    }
    // Only the frame's counts are limited here; the emitters' recipes keep their rings and decals.
    f.rings = std::min(f.rings, caps.rings);
    f.decals = std::min(f.decals, caps.decals);
}

}  // namespace qel::spfx
