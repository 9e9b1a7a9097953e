// The light-source build: hot pools of the cell grid become baked lights,
// run at once or in the background, and taken over with the live lights
// keeping their identity and fade across builds.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <unordered_map>
#include <unordered_set>

#include "runtime/renderer/lighting/light_sources.h"

namespace qel::scene_render {

using namespace light_sources_detail;

namespace {

float mean(const Cell& c) { return c.area > 0 ? c.lum / c.area : 0.0f; }
void mean_pos(const Cell& c, float out[3]) {
    for (int k = 0; k < 3; ++k) out[k] = c.area > 0 ? c.pos[k] / c.area : 0.0f;
}
float dist(const float a[3], const float b[3]) { return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]); }

struct Grid {
    const std::vector<Cell>& cells;
    std::unordered_map<uint64_t, uint32_t> index;

    template <class F>
    void neighbours(uint32_t i, F&& f) const {
        const Cell& c = cells[i];
        for (int dz = -1; dz <= 1; ++dz)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    if (!dx && !dy && !dz) continue;
                    auto it = index.find(cell_key(c.x + dx, c.y + dy, c.z + dz, c.facing));
                    if (it != index.end()) f(it->second);
                }
    }
};

float attach_limit(float half, const LightTune& t) {
    return half * 1.2f < t.attach ? t.attach : std::min(14.0f, half * 1.2f);
}

// The cells' brightness: a histogram of their mean luminance weighted by
// area, its median and 90th percentile, the hot threshold and the share of
// the area at or above it.
void measure_brightness(const std::vector<Cell>& cells, const LightTune& tune, BuildStats& st) {
    double bins[64] = {};
    double S = 0;
    for (const Cell& c : cells) {
        bins[std::min(int(mean(c) * 64), 63)] += c.area;
        S += c.area;
    }
    auto quantile = [&](double share) {
        double sum = 0;
        for (int j = 0; j < 63; ++j) {
            sum += bins[j];
            if (sum >= share * S) return (float(j) + 0.5f) / 64;
        }
        return 0.9921875f;
    };
    st.median = quantile(0.5);
    st.p90 = quantile(0.9);
    st.threshold = std::max(st.median * tune.hot_rel, tune.hot_abs);
    double above = 0;
    for (int j = std::min(int(std::floor(64 * st.threshold)), 63); j < 64; ++j) above += bins[j];
    st.bright = S > 0 ? float(above / S) : 0.0f;
}

// What a pool of hot cells sums to: its area and luminance, its brightest
// cell, its normal and colour sums, and its centre weighted by how far each
// cell's brightness passes the threshold.
struct PoolSums {
    float area = 0, lum = 0, peak = 0, normal[3] = {}, rgb[3] = {}, rgb_w = 0, C[3] = {};
};

// The surroundings of a pool in rings of one cell around its centre.
struct Rings {
    std::vector<double> lum, area;

    float mean_of(int k) const { return float(lum[size_t(k)] / area[size_t(k)]); }
};

// Turns the hot pools of one cell grid into baked lights.
class LightBuilder {
public:
    LightBuilder(const std::vector<Cell>& cells, const std::vector<uint64_t>& position_keys,
                 const std::vector<Emitter>& emitters, const LightTune& tune, BuildStats& st)
        : cells_(cells),
          grid_{cells, {}},
          filled_(position_keys.begin(), position_keys.end()),
          emitters_(emitters),
          tune_(tune),
          st_(st),
          cell_(tune.cell),
          rings_(int(std::floor(tune.scan / tune.cell)) < 5 ? 4 : int(std::floor(tune.scan / tune.cell))),
          in_pool_(cells.size(), 0),
          seen_(cells.size(), 0) {
        for (uint32_t i = 0; i < cells.size(); ++i)
            grid_.index.emplace(cell_key(cells[i].x, cells[i].y, cells[i].z, cells[i].facing), i);
    }

    // Every pool of cells at or above the threshold, from its first cell in
    // cell order, gives at most one light.
    std::vector<BakedLight> pool_lights() {
        std::vector<BakedLight> lights;
        for (uint32_t start = 0; start < cells_.size(); ++start) {
            if (in_pool_[start] || mean(cells_[start]) < st_.threshold) continue;
            ++st_.pools;
            gather_pool(start);
            BakedLight l;
            if (light_of_pool(l)) lights.push_back(l);
        }
        return lights;
    }

private:
    // The pool of hot cells connected to `start` through neighbours.
    void gather_pool(uint32_t start) {
        pool_cells_.clear();
        stack_.assign(1, start);
        in_pool_[start] = 1;
        while (!stack_.empty()) {
            const uint32_t i = stack_.back();
            stack_.pop_back();
            pool_cells_.push_back(i);
            grid_.neighbours(i, [&](uint32_t j) {
                if (in_pool_[j] || mean(cells_[j]) < st_.threshold) return;
                in_pool_[j] = 1;
                stack_.push_back(j);
            });
        }
    }

    PoolSums sum_pool() {
        const float thr = st_.threshold;
        PoolSums s;
        double e_sum = 0, ec[3] = {};
        for (uint32_t i : pool_cells_) {
            const Cell& c = cells_[i];
            ++st_.hot;
            s.area += c.area;
            s.lum += c.lum;
            s.rgb_w += c.rgb_w;
            for (int k = 0; k < 3; ++k) {
                s.normal[k] += c.normal[k];
                s.rgb[k] += c.rgb[k];
            }
            s.peak = std::max(s.peak, mean(c));
            const double e = double(mean(c) - thr + 0.04f) * c.area;
            float mp[3];
            mean_pos(c, mp);
            e_sum += e;
            for (int k = 0; k < 3; ++k) ec[k] += e * mp[k];
        }
        for (int k = 0; k < 3; ++k) s.C[k] = e_sum != 0 ? float(ec[k] / e_sum) : 0.0f;
        return s;
    }

    // The luminance and area of the cells within the scan distance of the
    // pool's centre, by ring, walking out from the pool through neighbours.
    Rings surroundings(const float C[3]) {
        Rings rings{std::vector<double>(size_t(rings_), 0), std::vector<double>(size_t(rings_), 0)};
        ++stamp_;
        stack_.clear();
        for (uint32_t i : pool_cells_) {
            seen_[i] = stamp_;
            stack_.push_back(i);
        }
        while (!stack_.empty()) {
            const uint32_t i = stack_.back();
            stack_.pop_back();
            float mp[3];
            mean_pos(cells_[i], mp);
            const float d = dist(mp, C);
            if (!(d < tune_.scan)) continue;
            const int k = std::min(rings_ - 1, int(std::floor(d / cell_)));
            rings.lum[size_t(k)] += cells_[i].lum;
            rings.area[size_t(k)] += cells_[i].area;
            grid_.neighbours(i, [&](uint32_t j) {
                if (seen_[j] == stamp_) return;
                seen_[j] = stamp_;
                stack_.push_back(j);
            });
        }
        return rings;
    }

    // The background level: the darkest well-covered ring from the pool's
    // edge out, or the median when none is below 1.
    float background(const Rings& rings, int m0) const {
        float g = 2;
        for (int k = m0; k < rings_; ++k) {
            if (rings.area[size_t(k)] < (k + 0.5) * 0.753982236 * double(cell_) * cell_) continue;
            const float mk = rings.mean_of(k);
            if (mk < 1 && mk < g) g = mk;
        }
        return g > 1 ? st_.median : g;
    }

    // The light's half width: where the rings fall to halfway between the
    // pool's level p and the background g.
    float half_width(const Rings& rings, int m0, float r, float p, float g) const {
        float h = 1.4f * r;
        const float X = g + (p - g) / 2;
        float prev = p;
        for (int k = m0; k < rings_; ++k) {
            if (rings.area[size_t(k)] <= 0) continue;
            const float mk = rings.mean_of(k);
            if (mk <= X) {
                const float t = prev > mk ? (prev - X) / (prev - mk) : 0.5f;
                h = (float(k) + t) * cell_;
                break;
            }
            prev = mk;
            h = float(k + 1) * cell_;
        }
        return std::max(0.7f * cell_, std::min(h, tune_.scan));
    }

    // How far the light stands off its pool along the normal: the lift for
    // its width, shortened to the first filled cell in front of it, or -1
    // when that cell is too near and no fixed emitter vouches for the light.
    float lift_off(const float C[3], const float n[3], float W) const {
        const float L0 = std::max(tune_.lift_min, std::min(W * tune_.lift, tune_.lift_max));
        if (!(cell_ / 2 + L0 > cell_)) return L0;
        for (float t = cell_; t < cell_ / 2 + L0; t += 0.5f * cell_) {
            float q[3], centre[3];
            int32_t gi[3];
            for (int k = 0; k < 3; ++k) {
                q[k] = C[k] + n[k] * t;
                gi[k] = int32_t(std::floor(q[k] / cell_));
                centre[k] = (float(gi[k]) + 0.5f) * cell_ - C[k];
            }
            const float along = centre[0] * n[0] + centre[1] * n[1] + centre[2] * n[2];
            if (!(along > 1.25f * cell_) || !filled_.count(cell_key(gi[0], gi[1], gi[2], 7))) continue;
            const float F = t - cell_;
            bool keep = F >= 0.8f * tune_.lift_min;
            if (!keep) {
                const float limit = attach_limit(W, tune_);
                for (const Emitter& e : emitters_)
                    if (!e.moved && dist(e.pos, C) < limit) keep = true;
            }
            return keep ? F : -1;
        }
        return L0;
    }

    // The light of the gathered pool, or false when the pool is too small,
    // too big, flat against its surroundings or blocked in front.
    bool light_of_pool(BakedLight& l) {
        const PoolSums s = sum_pool();
        if (s.area < tune_.min_area) {
            ++st_.small;
            return false;
        }
        const float r = std::sqrt(s.area / std::numbers::pi_v<float>);
        if (r > tune_.max_core) {
            ++st_.big;
            return false;
        }
        const float nlen = std::hypot(s.normal[0], s.normal[1], s.normal[2]);
        if (nlen < 1e-4f) {
            ++st_.small;
            return false;
        }
        const Rings rings = surroundings(s.C);
        const int m0 = std::max(1, int(std::floor(r / cell_)));
        const float g = background(rings, m0);
        const float p = s.lum / s.area;
        const float c = std::max(p, s.peak) - g;
        if (c < tune_.min_contrast || p - g < tune_.min_contrast / 2) {
            ++st_.flat;
            return false;
        }
        const float W = half_width(rings, m0, r, p, g);
        const float n[3] = {s.normal[0] / nlen, s.normal[1] / nlen, s.normal[2] / nlen};
        const float lift = lift_off(s.C, n, W);
        if (lift < 0) {
            ++st_.blocked;
            return false;
        }
        for (int k = 0; k < 3; ++k) {
            l.pos[k] = s.C[k] + n[k] * lift;
            l.pool[k] = s.C[k];
        }
        l.half = W;
        l.lift = lift;
        l.contrast = c;
        l.energy = std::clamp(0.8f * c + 0.35f, 0.35f, 1.0f) * tune_.energy;
        l.range =
            std::max(tune_.range_min, std::min(std::max(lift / tune_.lift, W) * tune_.range_k, tune_.range_max));
        light_colour(s, l);
        return true;
    }

    // The pool's mean colour, its saturation scaled about its luminance and
    // its brightest channel brought to 1.
    void light_colour(const PoolSums& s, BakedLight& l) const {
        float col[3] = {1, 1, 1};
        if (s.rgb_w > 0)
            for (int k = 0; k < 3; ++k) col[k] = s.rgb[k] / s.rgb_w;
        const float M = std::max({col[0], col[1], col[2], 1e-4f});
        const float Y = 0.2126f * col[0] + 0.7152f * col[1] + 0.0722f * col[2];
        for (float& ch : col) ch = std::max(0.0f, (ch / M - Y / M) * tune_.sat + Y / M);
        const float top = std::max({col[0], col[1], col[2], 1e-4f});
        for (int k = 0; k < 3; ++k) l.rgb[k] = std::max(col[k] / top, 0.05f);
    }

    const std::vector<Cell>& cells_;
    Grid grid_;
    const std::unordered_set<uint64_t> filled_;
    const std::vector<Emitter>& emitters_;
    const LightTune& tune_;
    BuildStats& st_;
    const float cell_;
    const int rings_;
    std::vector<uint8_t> in_pool_;
    std::vector<uint32_t> seen_;  // walk stamp per pool
    uint32_t stamp_ = 0;
    std::vector<uint32_t> pool_cells_, stack_;
};

// Strongest first, then near neighbours merge into the first accepted.
std::vector<BakedLight> merge_near_lights(std::vector<BakedLight> lights, const LightTune& tune, BuildStats& st) {
    std::sort(lights.begin(), lights.end(), [](const BakedLight& a, const BakedLight& b) {
        const float wa = a.energy * a.range, wb = b.energy * b.range;
        if (wa != wb) return wa > wb;
        return std::lexicographical_compare(a.pos, a.pos + 3, b.pos, b.pos + 3);
    });
    std::vector<BakedLight> accepted;
    std::vector<float> weights;
    for (const BakedLight& l : lights) {
        bool absorbed = false;
        for (size_t a = 0; a < accepted.size(); ++a) {
            BakedLight& A = accepted[a];
            if (!(dist(l.pos, A.pos) < (A.half + l.half) * tune.merge + 1.5f)) continue;
            const float w = l.energy * l.range * l.range, WA = weights[a];
            for (int k = 0; k < 3; ++k) {
                A.pos[k] = (A.pos[k] * WA + l.pos[k] * w) / (WA + w);
                A.rgb[k] = (A.rgb[k] * WA + l.rgb[k] * w) / (WA + w);
            }
            weights[a] = WA + w;
            ++st.merged;
            absorbed = true;
            break;
        }
        if (!absorbed) {
            accepted.push_back(l);
            weights.push_back(l.energy * l.range * l.range);
        }
    }
    return accepted;
}

// Each light takes the nearest fixed emitter within reach (one light per
// emitter; a torch not for a bluish light); a light whose emitter another
// took, one too wide, and one that looks like daylight go dark. Returns which
// emitters were claimed.
std::vector<uint8_t> attach_emitters(std::vector<BakedLight>& lights, const std::vector<Emitter>& emitters,
                                     const LightTune& tune, BuildStats& st) {
    std::vector<uint8_t> claimed(emitters.size(), 0);
    for (BakedLight& l : lights) {
        const float limit = attach_limit(l.half, tune);
        int best = -1;
        float best_d = 0;
        for (size_t e = 0; e < emitters.size(); ++e) {
            const Emitter& em = emitters[e];
            if (em.moved || (em.torch && l.rgb[2] > l.rgb[0])) continue;
            const float d = std::min(dist(em.pos, l.pos), dist(em.pos, l.pool));
            if (d < limit && (best < 0 || d < best_d)) {
                best = int(e);
                best_d = d;
            }
        }
        if (best >= 0 && !claimed[size_t(best)]) {
            claimed[size_t(best)] = 1;
            std::copy(emitters[size_t(best)].pos, emitters[size_t(best)].pos + 3, l.pos);
            l.attached = 1;
            l.torch = emitters[size_t(best)].torch;
            l.range = std::min(l.range, 14.0f);
            ++st.attached;
        } else if (best >= 0) {
            l.energy = 0;
            ++st.merged;
        } else if (l.half > tune.max_half) {
            l.energy = 0;
            ++st.big;
        } else if (st.bright > tune.daylit || std::min({l.rgb[0], l.rgb[1], l.rgb[2]}) > 1 - tune.min_sat ||
                   (l.rgb[0] <= l.rgb[1] && l.rgb[0] <= l.rgb[2])) {
            l.energy = 0;
            ++st.sunlit;
        }
    }
    return claimed;
}

// A glowing fixed emitter that no light claimed becomes a lamp of its own.
void add_lamps(std::vector<BakedLight>& lights, const std::vector<Emitter>& emitters,
               const std::vector<uint8_t>& claimed, const LightTune& tune) {
    for (size_t e = 0; e < emitters.size(); ++e) {
        const Emitter& em = emitters[e];
        if (claimed[e] || em.moved || !em.glow) continue;
        BakedLight l;
        std::copy(em.pos, em.pos + 3, l.pos);
        std::copy(em.pos, em.pos + 3, l.pool);
        l.rgb[0] = 1.0f;
        l.rgb[1] = 0.7f;
        l.rgb[2] = 0.38f;
        l.energy = 1.0f;
        l.range = tune.lamp_range;
        l.half = tune.lamp_range / 2;
        l.attached = 1;
        l.torch = em.torch;
        l.lamp = 1;
        lights.push_back(l);
    }
}

}  // namespace

namespace light_sources_detail {

BuildResult build_lights(std::vector<Cell> cells, std::vector<uint64_t> position_keys, std::vector<Emitter> emitters,
                         LightTune tune) {
    BuildResult result;
    BuildStats& st = result.stats;
    st.cells = uint32_t(cells.size());
    if (cells.empty()) return result;
    measure_brightness(cells, tune, st);
    if (st.threshold > tune.hot_max) return result;

    LightBuilder builder(cells, position_keys, emitters, tune, st);
    std::vector<BakedLight> lights = merge_near_lights(builder.pool_lights(), tune, st);
    const std::vector<uint8_t> claimed = attach_emitters(lights, emitters, tune, st);
    add_lamps(lights, emitters, claimed, tune);

    // A lit light's identity is the grid square of its emitter or pool.
    const float G = 2 * tune.cell;
    for (BakedLight& l : lights) {
        if (!(l.energy > 0)) continue;
        const float* at = l.attached ? l.pos : l.pool;
        const int32_t ix = int32_t(std::floor(at[0] / G)), iy = int32_t(std::floor(at[1] / G)),
                      iz = int32_t(std::floor(at[2] / G));
        uint32_t h = (uint32_t(ix) * 73856093u) ^ (uint32_t(iy) * 19349663u) ^ (uint32_t(iz) * 83492791u);
        l.id = mix32(h);
        result.lights.push_back(l);
    }
    st.inventory = uint32_t(result.lights.size());
    return result;
}

}  // namespace light_sources_detail

std::vector<LightSources::Emitter> LightSources::static_emitters() const {
    std::vector<Emitter> out;
    out.reserve(emitters.size());
    for (const auto& [key, e] : emitters) out.push_back(e);
    std::sort(out.begin(), out.end(), [](const Emitter& a, const Emitter& b) {
        return std::lexicographical_compare(a.pos, a.pos + 3, b.pos, b.pos + 3);
    });
    return out;
}

void LightSources::rebuild(bool complete) {
    if (complete) {
        if (!dirty) return;
        dirty = false;
        take_over(build_lights(cells, position_list, static_emitters(), tune));
        return;
    }
    if (pending.valid()) {
        if (pending.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
        take_over(pending.get());
    }
    if (!dirty || scan_incomplete) return;
    if (last_build_frame != 0 && frame - last_build_frame < 20) return;
    dirty = false;
    last_build_frame = frame;
    pending = std::async(std::launch::async, build_lights, cells, position_list, static_emitters(), tune);
}

void LightSources::take_over(BuildResult result) {
    stats = result.stats;
    std::vector<Live> next;
    next.reserve(result.lights.size() + lives.size());
    std::vector<uint8_t> matched(lives.size(), 0);
    const float first_fade = builds == 0 && applies < 2 ? 1.0f : 0.0f;
    for (const BakedLight& l : result.lights) {
        Live live;
        live.light = l;
        std::copy(l.pos, l.pos + 3, live.smooth_pos);
        live.fade = first_fade;
        int best = -1;
        float best_d = 0;
        for (size_t i = 0; i < lives.size(); ++i) {
            if (lives[i].dying || matched[i]) continue;
            const float d = dist(lives[i].light.pos, l.pos);
            if (d <= l.range / 2 && (best < 0 || d < best_d)) {
                best = int(i);
                best_d = d;
            }
        }
        if (best >= 0) {
            const Live& old = lives[size_t(best)];
            matched[size_t(best)] = 1;
            live.fade = old.fade;
            std::copy(old.smooth_pos, old.smooth_pos + 3, live.smooth_pos);
            std::copy(old.flame_rgb, old.flame_rgb + 3, live.flame_rgb);
            live.flame_energy = old.flame_energy;
            live.flame_range = old.flame_range;
            live.light.id = old.light.id;
        }
        next.push_back(live);
    }
    for (size_t i = 0; i < lives.size(); ++i) {
        if (matched[i] || !(lives[i].fade > 0.02f)) continue;
        next.push_back(lives[i]);
        next.back().dying = 1;
    }
    lives = std::move(next);
    ++builds;
}

void LightSources::flush() {
    if (pending.valid()) {
        pending.wait();
        pending = {};
    }
    cells.clear();
    cell_index.clear();
    positions.clear();
    scanned.clear();
    position_list.clear();
    emitters.clear();
    runs.clear();
    torch_flags.clear();
    texture_names.clear();
    lives.clear();
    dirty = false;
    scan_incomplete = false;
    objects_scanned = 0;
    scan_ms = 0;
    last_build_frame = 0;
    texels = 0;
    applies = 0;
    builds = 0;
    stats = {};
    hero_slots = {};
}

}  // namespace qel::scene_render
