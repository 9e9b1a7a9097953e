/*
 * Converts world-space splashes into stain spheres in an object's own coordinates, so a stored
 * stain follows the object without further updates. begin has to run before the frame's sample
 * calls, because it empties the map when the epoch changes or gore is off. sample creates an entry
 * only when a splash actually reaches the object.
 */
#include "runtime/renderer/effects/remade_game_effects/gore/gore_stains.h"

#include <algorithm>
#include <cmath>

namespace qel::effects {

void GoreStains::begin(std::uint64_t epoch, bool enabled) {
    if (!enabled || epoch != epoch_) entries_.clear();
    epoch_ = epoch;
}

StainSet GoreStains::sample(const StainObject& o, const gore::GoreState& gore, float time) {
    auto it = entries_.find(o.key);
    if (it == entries_.end() && gore.splashes.empty()) return {};
    const scene::Mat34& m = o.world;
    // Columns X = m[0..2], Y = m[3..5], Z = m[6..8]; element (row, col) = m[3 col + row].
    auto e = [&](int r, int c) { return m[static_cast<std::size_t>(3 * c + r)]; };
    const float c00 = e(1, 1) * e(2, 2) - e(1, 2) * e(2, 1);
    const float c01 = e(1, 2) * e(2, 0) - e(1, 0) * e(2, 2);
    const float c02 = e(1, 0) * e(2, 1) - e(1, 1) * e(2, 0);
    const float det = e(0, 0) * c00 + e(0, 1) * c01 + e(0, 2) * c02;
    // A collapsed or non-finite matrix has no usable inverse, so the object shows no stains this
    // time, though its entry stays.
    if (!std::isfinite(det) || std::fabs(det) < 1e-7f) return {};
    if (it != entries_.end() && it->second.node != o.node) {
        entries_.erase(it);
        it = entries_.end();
    }
    auto len = [&](int c) { return std::sqrt(e(0, c) * e(0, c) + e(1, c) * e(1, c) + e(2, c) * e(2, c)); };
    // The longest axis keeps the reach conservative under uneven scale: axis lengths 1, 2, 1 with
    // radius 10 give a reach of 20.
    const float s = std::max({len(0), len(1), len(2)});
    const float reach = std::max(o.radius, 0.0f) * s;

    for (const gore::GoreSplash& sp : gore.splashes) {
        if (!(sp.birth <= time && time - sp.birth <= 0.35f)) continue;
        // A splash stays fresh for 0.35 seconds and is seen by several frames; the sequence test
        // lets it stain each object once.
        if (it != entries_.end() && !(sp.seed > it->second.last_sequence)) continue;
        const float d[3] = {sp.pos[0] - m[9], sp.pos[1] - m[10], sp.pos[2] - m[11]};
        const float reach_s = reach + sp.size;
        if (d[0] * d[0] + d[1] * d[1] + d[2] * d[2] > reach_s * reach_s) continue;
        if (it == entries_.end()) {
            // With the map full, unknown objects get nothing, while existing entries still take
            // new splashes.
            if (entries_.size() > kMaxEntries - 1) return {};
            it = entries_.emplace(o.key, Entry{}).first;
            it->second.node = o.node;
        }
        Entry& en = it->second;
        // The slots form a ring: the ninth write (writes = 8) lands in slot 0 and replaces the
        // oldest stain.
        StainRecord& r = en.stains[en.writes % 8];
        ++en.writes;
        // M^-1 d by cofactors: row i of the inverse is the cofactor column i over det.
        const float inv[3][3] = {
            {c00, e(0, 2) * e(2, 1) - e(0, 1) * e(2, 2), e(0, 1) * e(1, 2) - e(0, 2) * e(1, 1)},
            {c01, e(0, 0) * e(2, 2) - e(0, 2) * e(2, 0), e(0, 2) * e(1, 0) - e(0, 0) * e(1, 2)},
            {c02, e(0, 1) * e(2, 0) - e(0, 0) * e(2, 1), e(0, 0) * e(1, 1) - e(0, 1) * e(1, 0)},
        };
        for (int i = 0; i < 3; ++i)
            r.centre[i] = (inv[i][0] * d[0] + inv[i][1] * d[1] + inv[i][2] * d[2]) / det;
        r.radius = sp.size / std::max(s, 0.001f);
        std::copy(sp.colour, sp.colour + 3, r.colour);
        r.strength = 0.78f;
        r.time = sp.birth;
        en.last_sequence = sp.seed;
    }
    return it != entries_.end() ? it->second.stains : StainSet{};
}

}  // namespace qel::effects
