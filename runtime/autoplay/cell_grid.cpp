// Cell keys, the movement memory and the A* planner of the auto-player.
#include "runtime/autoplay/cell_grid.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace qel::autoplay {
namespace {

// floor() of a guest coordinate as a 32-bit integer; values past the range
// saturate so that a wild guest float never overflows the conversion.
std::int32_t floor_i32(float v) {
    const float f = std::floor(v);
    // Written as a negation so that NaN, for which the comparison is false, also gives INT32_MIN
    // and never reaches the cast, which is undefined for values that do not fit.
    if (!(f >= -2147483648.0f)) return INT32_MIN;
    if (f >= 2147483648.0f) return INT32_MAX;
    return static_cast<std::int32_t>(f);
}

// Moves bit 23 up to the sign bit and shifts back arithmetically, so the field 0xFFFFFF becomes
// 0xFFFFFF00 and then -1.
std::int32_t sign_extend24(std::uint64_t field) {
    const std::uint32_t v = static_cast<std::uint32_t>(field & 0xFFFFFF);
    return static_cast<std::int32_t>(v << 8) >> 8;
}

// Uses the planner's own step costs: 3 cells by 5 gives 0.41 * 3 + 5 = 6.23, which is three
// diagonals and two straight steps. It must not exceed the real cost, or plan_path could settle on
// a dearer path.
float estimate(std::uint64_t key, std::uint64_t goal) {
    const std::int64_t dx = std::llabs(std::int64_t{cell_x(key)} - cell_x(goal));
    const std::int64_t dz = std::llabs(std::int64_t{cell_z(key)} - cell_z(goal));
    return 0.41f * static_cast<float>(std::min(dx, dz)) + static_cast<float>(std::max(dx, dz));
}

struct Node {
    float f;
    std::uint64_t key;
};

// The open list's order: the smallest f on top, nothing else compared.
bool later(const Node& a, const Node& b) { return a.f > b.f; }

}  // namespace

// Packs x into bits 32 to 55, z into bits 8 to 31 and the band into bits 0 to 7, so cell (-1, 2)
// in band 64 is 0x00FFFFFF00000240.
std::uint64_t make_cell_key(std::int32_t cx, std::int32_t cz, std::int32_t band) {
    return (std::uint64_t(std::uint32_t(cx) & 0xFFFFFF) << 32) | (std::uint64_t(std::uint32_t(cz) & 0xFFFFFF) << 8) |
           (std::uint32_t(band) & 0xFF);
}

std::uint64_t cell_key(float x, float y, float z, float cell) {
    // Bands are 8 units high and offset by 64, so y = 0 falls in band 64 and y = -1 in band 63.
    // The sum is unsigned because INT32_MAX plus 64 would overflow as a signed value.
    const std::int32_t band = static_cast<std::int32_t>(static_cast<std::uint32_t>(floor_i32(y * 0.125f)) + 64u);
    return make_cell_key(floor_i32(x / cell), floor_i32(z / cell), band);
}

std::int32_t cell_x(std::uint64_t key) { return sign_extend24(key >> 32); }
std::int32_t cell_z(std::uint64_t key) { return sign_extend24(key >> 8); }

std::uint64_t edge_key(std::uint64_t a, std::uint64_t b) {
    const bool a_low = static_cast<std::int64_t>(a) < static_cast<std::int64_t>(b);
    const std::uint64_t lo = a_low ? a : b;
    const std::uint64_t hi = a_low ? b : a;
    return hi ^ (lo * 0x9E3779B97F4A7C15ull);
}

void CellMemory::mark(std::uint64_t cell) {
    visited.insert(cell);
    // Standing in the cell proves it can be reached, so it is no longer avoided; failed moves to
    // it stay in blocked.
    avoid.erase(cell);
}

void CellMemory::record_blocked(std::uint64_t from, std::uint64_t toward, bool enemy_near, std::uint32_t frames) {
    // A failure near an enemy at frame 1000 is kept through frame 1900; other failures get an
    // expiry that prune never reaches.
    const std::uint32_t expiry = enemy_near ? frames + 900 : kNeverLapses;
    blocked[edge_key(from, toward)] = expiry;
    if (!visited.contains(toward)) avoid[toward] = expiry;
}

// The planner tests only whether an entry is present, so an expired one still counts until this
// runs.
void CellMemory::prune(std::uint32_t frames) {
    std::erase_if(avoid, [&](const auto& e) { return e.second < frames; });
    std::erase_if(blocked, [&](const auto& e) { return e.second < frames; });
}

void CellMemory::forget() {
    blocked.clear();
    avoid.clear();
}

void CellMemory::clear() {
    visited.clear();
    forget();
}

bool plan_path(const CellMemory& memory, std::uint64_t start_cell, std::uint64_t goal, std::vector<std::uint64_t>& path,
               int max_expansions) {
    path.clear();
    const std::uint32_t band = cell_band(goal);
    const std::uint64_t start = with_band(start_cell, band);
    if (cell_x(start) == cell_x(goal) && cell_z(start) == cell_z(goal)) {
        path.push_back(goal);
        return true;
    }
    std::unordered_map<std::uint64_t, float, KeyHash> g;
    std::unordered_map<std::uint64_t, std::uint64_t, KeyHash> parent;
    std::vector<Node> open;
    g[start] = 0.0f;
    open.push_back({estimate(start, goal), start});
    int expansions = 0;
    const auto avoided = [&](std::uint64_t k) { return memory.avoid.contains(k); };
    const auto refused = [&](std::uint64_t a, std::uint64_t b) { return memory.blocked.contains(edge_key(a, b)); };
    while (!open.empty() && expansions < max_expansions) {
        std::pop_heap(open.begin(), open.end(), later);
        const Node n = open.back();
        open.pop_back();
        if (n.key == goal) break;
        const float gn = g[n.key];
        // An improved cell is pushed again rather than updated in the heap, so an entry dearer
        // than the cell's present cost is stale and skipped; the margin absorbs float rounding.
        if (n.f > gn + estimate(n.key, goal) + 0.001f) continue;
        ++expansions;
        const std::int32_t cx = cell_x(n.key);
        const std::int32_t cz = cell_z(n.key);
        for (int j = 0; j < 8; ++j) {
            const std::uint64_t m = make_cell_key(cx + kDirDx[j], cz + kDirDz[j], static_cast<std::int32_t>(band));
            // The goal may be entered even when avoided, but a blocked move into it still counts.
            if (m != goal && avoided(m)) continue;
            if (refused(n.key, m)) continue;
            const bool diagonal = (j & 1) != 0;
            if (diagonal) {
                // A diagonal passes the corner between two straight neighbours, so it is refused
                // when either of them is avoided or cannot be entered from here.
                const std::uint64_t c1 = make_cell_key(cx + kDirDx[j], cz, static_cast<std::int32_t>(band));
                const std::uint64_t c2 = make_cell_key(cx, cz + kDirDz[j], static_cast<std::int32_t>(band));
                if (avoided(c1) || avoided(c2) || refused(n.key, c1) || refused(n.key, c2)) continue;
            }
            const float step = diagonal ? 1.41f : 1.0f;
            // Unvisited cells cost 1.6 times as much, so known ground is preferred unless the
            // detour is long. No factor may fall below 1, since the estimate assumes plain step
            // costs.
            const float factor = memory.visited.contains(m) ? 1.0f : 1.6f;
            const float cost = step * factor + gn;
            const auto known = g.find(m);
            if (known != g.end() && cost >= known->second - 0.0001f) continue;
            g[m] = cost;
            parent[m] = n.key;
            open.push_back({cost + estimate(m, goal), m});
            std::push_heap(open.begin(), open.end(), later);
        }
    }
    // The goal gets a parent as soon as it is first reached, not when it is taken from the heap,
    // so a search stopped by the limit can return a path that is not the cheapest.
    if (!parent.contains(goal)) return false;
    // The parents form a tree rooted at the start (its cost 0 is never
    // undercut), so the walk back ends there; the bound only guards it.
    std::vector<std::uint64_t> chain;
    for (std::uint64_t k = goal; k != start && chain.size() <= parent.size(); k = parent.at(k)) {
        chain.push_back(k);
        if (!parent.contains(k)) return false;
    }
    if (chain.size() > parent.size()) return false;
    path.assign(chain.rbegin(), chain.rend());
    return true;
}

}  // namespace qel::autoplay
