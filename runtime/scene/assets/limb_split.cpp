// The limb split of a character mesh (see limb_split.h). The merge loop
// keeps each part's cheapest pair and measures only the pairs whose bound
// (their boxes' gap in place of their distance) could win a round, so even
// thousands of loose pieces split within a frame while every round merges
// the cheapest pair of all.
#include "runtime/scene/assets/limb_split.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <set>
#include <unordered_map>

namespace qel::scene {

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

bool finite3(const float* p) { return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]); }

float length3(float x, float y, float z) { return std::sqrt(x * x + y * y + z * z); }

struct Centroid {
    float p[3] = {};
};

// One part under construction.
struct PartComp {
    std::vector<uint32_t> tris;
    std::vector<uint32_t> verts;  // welded, ascending, each once
    float centroid[3] = {};
    float min[3] = {};
    float max[3] = {};
    float size = 0;
};

struct Context {
    const Mesh& mesh;
    const WeldedMesh& welded;
    const std::vector<Centroid>& centroids;

    const float* wpos(uint32_t w) const { return &welded.positions[3 * size_t(w)]; }
    uint32_t corner(uint32_t tri, int k) const {
        const MeshTri& t = mesh.tris[tri];
        return welded.remap[k == 0 ? t.vert0 : k == 1 ? t.vert1 : t.vert2];
    }
};

void refresh_comp(PartComp& c, const Context& ctx) {
    c.verts.clear();
    if (c.tris.empty()) {
        c = PartComp{};
        return;
    }
    c.verts.reserve(3 * c.tris.size());
    double sum[3] = {};
    for (uint32_t t : c.tris) {
        for (int k = 0; k < 3; ++k) c.verts.push_back(ctx.corner(t, k));
        for (int k = 0; k < 3; ++k) sum[k] += ctx.centroids[t].p[k];
    }
    std::sort(c.verts.begin(), c.verts.end());
    c.verts.erase(std::unique(c.verts.begin(), c.verts.end()), c.verts.end());
    const double n = double(c.tris.size());
    for (int k = 0; k < 3; ++k) c.centroid[k] = float(sum[k] / n);
    for (int k = 0; k < 3; ++k) {
        c.min[k] = 1e30f;
        c.max[k] = -1e30f;
    }
    for (uint32_t v : c.verts) {
        const float* p = ctx.wpos(v);
        for (int k = 0; k < 3; ++k) {
            c.min[k] = std::min(c.min[k], p[k]);
            c.max[k] = std::max(c.max[k], p[k]);
        }
    }
    c.size = length3(c.max[0] - c.min[0], c.max[1] - c.min[1], c.max[2] - c.min[2]);
}

float box_gap(const float* amin, const float* amax, const float* bmin, const float* bmax) {
    float d[3];
    for (int k = 0; k < 3; ++k) d[k] = std::max({0.0f, bmin[k] - amax[k], amin[k] - bmax[k]});
    return length3(d[0], d[1], d[2]);
}

// The distance between two parts: between their nearest welded vertices (0
// when they share one), else between their boxes. Pairs whose distance is
// at least `limit` may answer any value not below `limit`.
float comp_min_dist(const PartComp& a, const PartComp& b, const Context& ctx, float limit = kInf) {
    const float gap = box_gap(a.min, a.max, b.min, b.max);
    if (a.verts.empty() || b.verts.empty()) return gap;
    if (gap >= limit) return gap;
    // Shared vertex: both lists are sorted.
    for (size_t i = 0, j = 0; i < a.verts.size() && j < b.verts.size();) {
        if (a.verts[i] == b.verts[j]) return 0.0f;
        if (a.verts[i] < b.verts[j]) ++i;
        else ++j;
    }
    float best2 = limit == kInf ? kInf : limit * limit;
    bool found = false;
    const PartComp& outer = a.verts.size() <= b.verts.size() ? a : b;
    const PartComp& inner = &outer == &a ? b : a;
    for (uint32_t va : outer.verts) {
        const float* p = ctx.wpos(va);
        // Vertices farther from the other part's box than the best are skipped.
        float dbox[3];
        for (int k = 0; k < 3; ++k) dbox[k] = std::max({0.0f, inner.min[k] - p[k], p[k] - inner.max[k]});
        if (dbox[0] * dbox[0] + dbox[1] * dbox[1] + dbox[2] * dbox[2] >= best2) continue;
        for (uint32_t vb : inner.verts) {
            const float* q = ctx.wpos(vb);
            const float dx = p[0] - q[0], dy = p[1] - q[1], dz = p[2] - q[2];
            const float d2 = dx * dx + dy * dy + dz * dz;
            if (d2 < best2) {
                best2 = d2;
                found = true;
            }
        }
    }
    return found ? std::sqrt(best2) : std::max(limit, gap);
}

struct Proj {
    float d;
    uint32_t pos;
    uint32_t tri;
};

struct ERef {
    uint32_t a, b, rank;
};

bool bisect_comp(const PartComp& part, const Context& ctx, PartComp& first, PartComp& second) {
    const uint32_t n = uint32_t(part.tris.size());
    if (n < 2) return false;
    // Scatter matrix of the triangle centroids about the part centroid.
    float m[3][3] = {};
    for (uint32_t t : part.tris) {
        float d[3];
        for (int k = 0; k < 3; ++k) d[k] = ctx.centroids[t].p[k] - part.centroid[k];
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) m[r][c] += d[r] * d[c];
    }
    const float ex = part.max[0] - part.min[0], ey = part.max[1] - part.min[1], ez = part.max[2] - part.min[2];
    float axis[3] = {0, 0, 0};
    if (ey >= ex && ey >= ez) axis[1] = 1;
    else if (ex >= ez) axis[0] = 1;
    else axis[2] = 1;
    for (int it = 0; it < 10; ++it) {
        float p[3];
        for (int r = 0; r < 3; ++r) p[r] = m[r][0] * axis[0] + m[r][1] * axis[1] + m[r][2] * axis[2];
        const float len = length3(p[0], p[1], p[2]);
        if (len < 1e-8f) break;
        for (int r = 0; r < 3; ++r) axis[r] = p[r] / len;
    }
    std::vector<Proj> proj(n);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t t = part.tris[i];
        float d = 0;
        for (int k = 0; k < 3; ++k) d += (ctx.centroids[t].p[k] - part.centroid[k]) * axis[k];
        proj[i] = Proj{d, i, t};
    }
    std::sort(proj.begin(), proj.end(), [](const Proj& x, const Proj& y) {
        if (x.d != y.d) return x.d < y.d;
        return x.tri < y.tri;
    });

    std::vector<ERef> edges;
    edges.reserve(3 * size_t(n));
    for (uint32_t r = 0; r < n; ++r) {
        const uint32_t t = proj[r].tri;
        const uint32_t w[3] = {ctx.corner(t, 0), ctx.corner(t, 1), ctx.corner(t, 2)};
        static constexpr int kEdge[3][2] = {{0, 1}, {1, 2}, {0, 2}};
        for (const auto& e : kEdge) {
            const uint32_t a = w[e[0]], b = w[e[1]];
            edges.push_back(ERef{std::min(a, b), std::max(a, b), r});
        }
    }
    std::sort(edges.begin(), edges.end(), [](const ERef& x, const ERef& y) {
        if (x.a != y.a) return x.a < y.a;
        if (x.b != y.b) return x.b < y.b;
        return x.rank < y.rank;
    });
    std::vector<int32_t> diff(size_t(n) + 1, 0);
    std::vector<std::vector<uint32_t>> adjacent(n);
    for (size_t i = 0; i < edges.size();) {
        size_t j = i + 1;
        while (j < edges.size() && edges[j].a == edges[i].a && edges[j].b == edges[i].b) ++j;
        if (j - i >= 2) {
            const uint32_t lo = edges[i].rank, hi = edges[j - 1].rank;
            if (lo < hi) {
                diff[lo + 1] += 1;
                diff[hi + 1] -= 1;
            }
            for (size_t x = i; x < j; ++x)
                for (size_t y = x + 1; y < j; ++y)
                    if (edges[x].rank != edges[y].rank) {
                        adjacent[edges[x].rank].push_back(edges[y].rank);
                        adjacent[edges[y].rank].push_back(edges[x].rank);
                    }
        }
        i = j;
    }
    const uint32_t lo = std::max(n / 3, 1u);
    const uint32_t hi = std::min(std::max((2 * n + 1) / 3, lo), n - 1);
    uint32_t cut = lo;
    float best = kInf;
    int32_t crossing = 0;
    for (uint32_t t = 1; t <= hi; ++t) {
        crossing += diff[t];
        if (t < lo) continue;
        const float off = 2.0f * std::fabs(float(t) / float(n) - 0.5f);
        const float score = float(crossing) + off * off * std::max(0.08f * float(n), 2.0f);
        if (score < best) {
            best = score;
            cut = t;
        }
    }
    std::vector<uint8_t> side(n);
    for (uint32_t r = 0; r < n; ++r) side[r] = r < cut ? 0 : 1;

    // Clean-up: stray islands of each side go over to the other side they touch.
    std::vector<uint32_t> group_of(n);
    std::vector<uint32_t> queue;
    for (uint8_t s = 0; s < 2; ++s) {
        std::vector<std::vector<uint32_t>> groups;
        std::fill(group_of.begin(), group_of.end(), UINT32_MAX);
        for (uint32_t r = 0; r < n; ++r) {
            if (side[r] != s || group_of[r] != UINT32_MAX) continue;
            const uint32_t g = uint32_t(groups.size());
            groups.emplace_back();
            queue.assign(1, r);
            group_of[r] = g;
            for (size_t q = 0; q < queue.size(); ++q) {
                const uint32_t x = queue[q];
                groups[g].push_back(x);
                for (uint32_t y : adjacent[x])
                    if (side[y] == s && group_of[y] == UINT32_MAX) {
                        group_of[y] = g;
                        queue.push_back(y);
                    }
            }
        }
        if (groups.size() < 2) continue;
        size_t keep = 0;
        for (size_t g = 1; g < groups.size(); ++g)
            if (groups[g].size() > groups[keep].size()) keep = g;
        for (size_t g = 0; g < groups.size(); ++g) {
            if (g == keep) continue;
            bool touches = false;
            for (uint32_t x : groups[g]) {
                for (uint32_t y : adjacent[x])
                    if (side[y] != side[x]) {
                        touches = true;
                        break;
                    }
                if (touches) break;
            }
            if (touches)
                for (uint32_t x : groups[g]) side[x] = uint8_t(1 - s);
        }
    }
    first.tris.clear();
    second.tris.clear();
    for (uint32_t r = 0; r < n; ++r) (side[r] == 0 ? first : second).tris.push_back(proj[r].tri);
    if (first.tris.empty() || second.tris.empty()) return false;
    refresh_comp(first, ctx);
    refresh_comp(second, ctx);
    return true;
}

void append_tris(PartComp& into, const PartComp& from) {
    into.tris.insert(into.tris.end(), from.tris.begin(), from.tris.end());
}

float dist3(const float* a, const float* b) { return length3(a[0] - b[0], a[1] - b[1], a[2] - b[2]); }

// Distances measured whole, by pair; a merged part is as near to a third as
// the nearer of its two halves.
class KnownDistances {
public:
    KnownDistances(const std::vector<PartComp>& comps, const Context& ctx)
        : comps_(comps), ctx_(ctx), measured_(comps.size()) {}

    // The distance of parts i and j, measured once when below `limit`.
    float distance(uint32_t i, uint32_t j, float limit) {
        if (const auto it = known_.find(key(i, j)); it != known_.end()) return it->second;
        const float d = comp_min_dist(comps_[i], comps_[j], ctx_, limit);
        if (d < limit) {
            known_.emplace(key(i, j), d);
            measured_[i].push_back(j);
            measured_[j].push_back(i);
        }
        return d;
    }

    // Part `from` was merged into `into`: `into` keeps, for each third part
    // that both knew, the nearer distance.
    void merged(uint32_t into, uint32_t from) {
        std::vector<uint32_t> both;
        for (uint32_t k : measured_[into]) {
            const auto a = known_.find(key(into, k));
            if (a == known_.end() || k == from) continue;
            const auto b = known_.find(key(from, k));
            if (b != known_.end()) {
                a->second = std::min(a->second, b->second);
                both.push_back(k);
            } else {
                known_.erase(a);
            }
        }
        for (uint32_t k : measured_[from]) known_.erase(key(from, k));
        known_.erase(key(into, from));
        measured_[from].clear();
        measured_[into] = std::move(both);
    }

private:
    static uint64_t key(uint32_t i, uint32_t j) { return uint64_t(std::min(i, j)) << 32 | std::max(i, j); }

    const std::vector<PartComp>& comps_;
    const Context& ctx_;
    std::unordered_map<uint64_t, float> known_;
    std::vector<std::vector<uint32_t>> measured_;  // the parts each part's known distances name
};

// The parts left, by their centroid on one axis, with their reach on it
// (from the centroid to the farther side of the box), and the largest reach
// any part has had.
class PartsAlong {
public:
    PartsAlong(const std::vector<PartComp>& comps, int axis) : comps_(comps), axis_(axis) {
        for (uint32_t i = 0; i < uint32_t(comps.size()); ++i) enter(i);
    }

    void enter(uint32_t i) {
        const PartComp& p = comps_[i];
        const Along e{p.centroid[axis_], std::max(p.max[axis_] - p.centroid[axis_], p.centroid[axis_] - p.min[axis_]),
                      i};
        along_.insert(std::lower_bound(along_.begin(), along_.end(), e), e);
        widest_ = std::max(widest_, e.reach);
    }

    void leave(uint32_t i) {
        const Along e{comps_[i].centroid[axis_], 0, i};
        along_.erase(std::lower_bound(along_.begin(), along_.end(), e));
    }

    // Visits the parts other than i that may cost no more than `limit()`
    // with it (read again after every visit).
    template <typename Limit, typename Visit>
    void sweep(uint32_t i, const Limit& limit, const Visit& visit) const {
        const float c = comps_[i].centroid[axis_];
        const auto at = std::lower_bound(along_.begin(), along_.end(), Along{c, 0, i});
        const float r = at->reach;
        const auto step = [&](const Along& o) {
            const float apart = std::fabs(o.at - c);
            if (beyond(apart, r, widest_, c, limit())) return false;
            if (!beyond(apart, r, o.reach, c, limit())) visit(o.part);
            return true;
        };
        for (auto it = std::next(at); it != along_.end() && step(*it); ++it) {}
        for (auto it = at; it != along_.begin();)
            if (!step(*--it)) break;
    }

private:
    struct Along {
        float at, reach;
        uint32_t part;
        bool operator<(const Along& o) const { return at != o.at ? at < o.at : part < o.part; }
    };

    // Whether two parts whose centroids lie `apart` on the axis, with
    // reaches r and s on it, cost more than `limit`: their boxes are at
    // least apart - r - s apart there (the margin covers the rounding).
    static bool beyond(float apart, float r, float s, float at, float limit) {
        const float gap = std::max(0.0f, apart - r - s);
        return gap + 0.12f * apart > limit * (1 + 1e-5f) + 1e-5f * (std::fabs(at) + apart + r + s);
    }

    const std::vector<PartComp>& comps_;
    int axis_;
    std::vector<Along> along_;
    float widest_ = 0;
};

// Merges the cheapest pair of parts, round by round, until `keep` are left.
// A pair costs its distance, 0.12 of its centroid distance and its share of
// the triangles times 0.35 of the diagonal; the lowest cost wins, the first
// pair in index order on a tie. Every part keeps the cheapest of its pairs
// with the parts as they were when it last looked, so every pair is held by
// the part of the two that looked later, and the round's pair is the least
// of the parts' cheapest. A merge changes only the pairs of the two parts it
// joins: the merged part looks again, and so does every part whose cheapest
// pair held one of the two. A look finds the parts along the axis of the
// mesh's longest extent: 0.12 of the distance on that axis, with the gap of
// the parts' boxes on it, is no more than a pair's cost. The box gap of two
// parts is no more than their distance, so a cost taken with it bounds the
// pair's cost from below (the same sums over a smaller first term) and only
// pairs whose bound could win are measured. The parts keep their places
// while this runs (a merged part is left empty and dropped at the end), so
// the index order is the order of the vector after the merges.
void merge_cheapest(std::vector<PartComp>& comps, size_t keep, const Context& ctx, uint32_t valid_count) {
    const float diag = ctx.welded.diagonal;
    const float* lo = ctx.welded.min;
    const float* hi = ctx.welded.max;
    const int axis = hi[1] - lo[1] >= hi[0] - lo[0] && hi[1] - lo[1] >= hi[2] - lo[2] ? 1
                     : hi[0] - lo[0] >= hi[2] - lo[2]                                  ? 0
                                                                                       : 2;
    const uint32_t n = uint32_t(comps.size());
    // The cost of a pair with `d` for its distance.
    const auto cost_with = [&](float d, const PartComp& a, const PartComp& b) {
        return d + 0.12f * dist3(a.centroid, b.centroid) +
               float(a.tris.size() + b.tris.size()) / float(valid_count) * 0.35f * diag;
    };
    KnownDistances known(comps, ctx);
    // The pair order: cost, then the lower index, then the higher.
    struct Pair {
        float cost = kInf;
        uint32_t lo = UINT32_MAX, hi = UINT32_MAX;
        bool operator<(const Pair& o) const {
            if (cost != o.cost) return cost < o.cost;
            if (lo != o.lo) return lo < o.lo;
            return hi < o.hi;
        }
    };
    const auto pair_of = [](float cost, uint32_t i, uint32_t j) { return Pair{cost, std::min(i, j), std::max(i, j)}; };
    // The pair of i and j when it comes before `than`, else `than`.
    const auto better = [&](uint32_t i, uint32_t j, const Pair& than) {
        const PartComp &a = comps[i], &b = comps[j];
        if (than < pair_of(cost_with(box_gap(a.min, a.max, b.min, b.max), a, b), i, j)) return than;
        // Distances from this limit on give a cost above `than` (the three
        // terms are not negative, so their sum rounds within far less).
        float limit = kInf;
        if (than.cost < kInf) {
            const float rest = cost_with(0.0f, a, b);
            limit = std::max(0.0f, than.cost - rest) + than.cost * 1e-5f + 1e-30f;
        }
        const float d = known.distance(i, j, limit);
        if (!(d < limit)) return than;
        const Pair p = pair_of(cost_with(d, a, b), i, j);
        return p < than ? p : than;
    };
    PartsAlong along(comps, axis);
    std::vector<Pair> cheapest(n);            // each part's cheapest pair
    std::vector<std::vector<uint32_t>> held(n);  // the parts whose cheapest pair held this one, once
    std::set<std::pair<Pair, uint32_t>> rounds;  // (cheapest pair, part) of the parts left
    const auto partner = [&](uint32_t i) { return cheapest[i].lo == i ? cheapest[i].hi : cheapest[i].lo; };
    const auto look = [&](uint32_t i) {
        Pair best;
        along.sweep(i, [&] { return best.cost; }, [&](uint32_t j) { best = better(i, j, best); });
        cheapest[i] = best;
        rounds.emplace(best, i);
        if (best.lo != UINT32_MAX) held[partner(i)].push_back(i);
    };
    for (uint32_t i = 0; i < n; ++i) look(i);
    std::vector<uint32_t> again;
    for (size_t left = n; left > keep; --left) {
        const Pair merge = rounds.begin()->first;
        const uint32_t into = merge.lo, from = merge.hi;
        for (uint32_t i : {into, from}) {
            rounds.erase({cheapest[i], i});
            along.leave(i);
        }
        append_tris(comps[into], comps[from]);
        refresh_comp(comps[into], ctx);
        comps[from].tris.clear();
        known.merged(into, from);
        along.enter(into);
        // The parts whose cheapest pair held one of the two look again.
        again.clear();
        for (uint32_t i : {into, from}) {
            for (uint32_t k : held[i])
                if (k != into && k != from && !comps[k].tris.empty() && (partner(k) == into || partner(k) == from))
                    again.push_back(k);
            held[i].clear();
        }
        std::sort(again.begin(), again.end());
        again.erase(std::unique(again.begin(), again.end()), again.end());
        for (uint32_t k : again) rounds.erase({cheapest[k], k});
        for (uint32_t k : again) look(k);
        look(into);
    }
    std::vector<PartComp> kept;
    kept.reserve(keep);
    for (PartComp& p : comps)
        if (!p.tris.empty()) kept.push_back(std::move(p));
    comps = std::move(kept);
}

}  // namespace

WeldedMesh weld_mesh_positions(const Mesh& mesh) {
    WeldedMesh w;
    const uint32_t n = split_vertex_count(mesh);
    w.remap.assign(n, 0);
    if (n == 0) return w;
    bool any = false;
    for (uint32_t i = 0; i < n; ++i) {
        const float* p = &mesh.positions[3 * size_t(i)];
        if (!finite3(p)) continue;
        for (int k = 0; k < 3; ++k) {
            w.min[k] = any ? std::min(w.min[k], p[k]) : p[k];
            w.max[k] = any ? std::max(w.max[k], p[k]) : p[k];
        }
        any = true;
    }
    if (!any) {
        w.positions.assign(3, 0.0f);
        return w;
    }
    w.diagonal = std::max(length3(w.max[0] - w.min[0], w.max[1] - w.min[1], w.max[2] - w.min[2]), 0.0001f);
    const float cell = std::max(w.diagonal * 0.0015f, 0.00001f);
    const float inv = 1.0f / cell;
    struct Key {
        int32_t x, y, z, index;
    };
    std::vector<Key> keys(n);
    for (uint32_t i = 0; i < n; ++i) {
        const float* p = &mesh.positions[3 * size_t(i)];
        Key k{0, 0, 0, int32_t(i)};
        if (finite3(p)) {
            k.x = int32_t(std::round((p[0] - w.min[0]) * inv));
            k.y = int32_t(std::round((p[1] - w.min[1]) * inv));
            k.z = int32_t(std::round((p[2] - w.min[2]) * inv));
        }
        keys[i] = k;
    }
    std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
        if (a.x != b.x) return a.x < b.x;
        if (a.y != b.y) return a.y < b.y;
        if (a.z != b.z) return a.z < b.z;
        return a.index < b.index;
    });
    w.positions.reserve(3 * size_t(n));
    for (size_t i = 0; i < keys.size();) {
        size_t j = i;
        double sum[3] = {};
        uint32_t finite = 0;
        const uint32_t index = uint32_t(w.positions.size() / 3);
        while (j < keys.size() && keys[j].x == keys[i].x && keys[j].y == keys[i].y && keys[j].z == keys[i].z) {
            const uint32_t v = uint32_t(keys[j].index);
            w.remap[v] = index;
            const float* p = &mesh.positions[3 * size_t(v)];
            if (finite3(p)) {
                for (int k = 0; k < 3; ++k) sum[k] += p[k];
                ++finite;
            }
            ++j;
        }
        for (int k = 0; k < 3; ++k) w.positions.push_back(finite != 0 ? float(sum[k] / finite) : 0.0f);
        i = j;
    }
    return w;
}

namespace {

// The mesh's valid triangles (corners in range, a finite centroid) with their
// centroids, and the mean of those centroids.
struct ValidTriangles {
    std::vector<Centroid> centroids;
    std::vector<uint8_t> valid;
    uint32_t count = 0;
    float mean[3] = {};
};

ValidTriangles valid_triangles(const Mesh& mesh) {
    const uint32_t nv = split_vertex_count(mesh);
    const uint32_t nt = uint32_t(mesh.tris.size());
    ValidTriangles v;
    v.centroids.resize(nt);
    v.valid.assign(nt, 0);
    double mean_sum[3] = {};
    for (uint32_t t = 0; t < nt; ++t) {
        const MeshTri& tri = mesh.tris[t];
        if (tri.vert0 >= nv || tri.vert1 >= nv || tri.vert2 >= nv) continue;
        const float* a = &mesh.positions[3 * size_t(tri.vert0)];
        const float* b = &mesh.positions[3 * size_t(tri.vert1)];
        const float* c = &mesh.positions[3 * size_t(tri.vert2)];
        Centroid ct;
        for (int k = 0; k < 3; ++k) ct.p[k] = (a[k] + b[k] + c[k]) / 3.0f;
        if (!finite3(ct.p)) continue;
        v.centroids[t] = ct;
        v.valid[t] = 1;
        for (int k = 0; k < 3; ++k) mean_sum[k] += ct.p[k];
        ++v.count;
    }
    if (v.count != 0)
        for (int k = 0; k < 3; ++k) v.mean[k] = float(mean_sum[k] / v.count);
    return v;
}

// Connected pieces: triangles sharing a welded vertex, in the order of their
// first triangles.
std::vector<PartComp> connected_pieces(const Context& ctx, const std::vector<uint8_t>& valid) {
    const uint32_t nt = uint32_t(valid.size());
    std::vector<uint32_t> parent(nt);
    std::iota(parent.begin(), parent.end(), 0u);
    const auto find = [&](uint32_t x) {
        uint32_t r = x;
        while (parent[r] != r) r = parent[r];
        while (parent[x] != r) {
            const uint32_t next = parent[x];
            parent[x] = r;
            x = next;
        }
        return r;
    };
    std::vector<uint32_t> first_at(ctx.welded.positions.size() / 3, UINT32_MAX);
    for (uint32_t t = 0; t < nt; ++t) {
        if (!valid[t]) continue;
        for (int k = 0; k < 3; ++k) {
            const uint32_t w = ctx.corner(t, k);
            if (first_at[w] == UINT32_MAX) {
                first_at[w] = t;
                continue;
            }
            const uint32_t mine = find(t), theirs = find(first_at[w]);
            if (mine != theirs) parent[mine] = theirs;
        }
    }
    std::vector<PartComp> comps;
    std::vector<uint32_t> slot(nt, UINT32_MAX);
    for (uint32_t t = 0; t < nt; ++t) {
        if (!valid[t]) continue;
        const uint32_t r = find(t);
        if (slot[r] == UINT32_MAX) {
            slot[r] = uint32_t(comps.size());
            comps.emplace_back();
        }
        comps[slot[r]].tris.push_back(t);
    }
    for (PartComp& c : comps) refresh_comp(c, ctx);
    return comps;
}

// Fragment absorption: a piece of one or two small triangles joins the
// nearest larger piece within reach.
void absorb_fragments(std::vector<PartComp>& comps, const Context& ctx) {
    const float diag = ctx.welded.diagonal;
    while (comps.size() >= 2) {
        size_t f = comps.size();
        for (size_t i = 0; i < comps.size(); ++i)
            if (comps[i].tris.size() <= 2 && comps[i].size < 0.24f * diag) {
                f = i;
                break;
            }
        if (f == comps.size()) break;
        size_t best = comps.size();
        float best_d = 0.22f * diag;
        for (size_t i = 0; i < comps.size(); ++i) {
            if (i == f || comps[i].tris.size() <= comps[f].tris.size()) continue;
            const float d = comp_min_dist(comps[f], comps[i], ctx, best_d);
            if (d < best_d) {
                best_d = d;
                best = i;
            }
        }
        if (best == comps.size()) break;
        append_tris(comps[best], comps[f]);
        refresh_comp(comps[best], ctx);
        comps.erase(comps.begin() + std::ptrdiff_t(f));
    }
}

// The part with the most triangles (the first on a tie) of at least
// `at_least`, or comps.size() for none.
size_t largest_part(const std::vector<PartComp>& comps, size_t at_least) {
    size_t best = comps.size();
    for (size_t i = 0; i < comps.size(); ++i)
        if (comps[i].tris.size() >= at_least && (best == comps.size() || comps[i].tris.size() > comps[best].tris.size()))
            best = i;
    return best;
}

// Cuts part i in two: one half in its place, the other last.
bool cut_part(std::vector<PartComp>& comps, size_t i, const Context& ctx) {
    PartComp a, b;
    if (!bisect_comp(comps[i], ctx, a, b)) return false;
    comps[i] = std::move(a);
    comps.push_back(std::move(b));
    return true;
}

// The pieces brought to `target` parts: fragments absorbed, a dominant piece
// cut early, the largest cut while too few, the cheapest pairs merged while
// too many; then the main part (most triangles for its distance from the
// mean) goes first.
void shape_parts(std::vector<PartComp>& comps, uint32_t target, const Context& ctx, const ValidTriangles& tris) {
    const float diag = ctx.welded.diagonal;
    absorb_fragments(comps, ctx);
    if (target >= 5 && comps.size() >= 2) {
        const size_t i = largest_part(comps, 0);
        const PartComp& p = comps[i];
        if (p.tris.size() >= 36 && float(p.tris.size()) > 0.29f * float(tris.count) && p.size > 0.42f * diag)
            cut_part(comps, i, ctx);
    }
    while (comps.size() < target) {
        const size_t i = largest_part(comps, 2);
        if (i == comps.size() || !cut_part(comps, i, ctx)) break;
    }
    if (comps.size() > target) merge_cheapest(comps, target, ctx, tris.count);
    size_t main = 0;
    float main_score = -1;
    for (size_t i = 0; i < comps.size(); ++i) {
        const float score = float(comps[i].tris.size()) / (dist3(comps[i].centroid, tris.mean) + 0.25f * diag);
        if (score > main_score) {
            main_score = score;
            main = i;
        }
    }
    if (main != 0) std::swap(comps[0], comps[main]);
}

// One row per part slot: the part's centroid, or the mean past the parts.
void default_rows(const std::vector<PartComp>& comps, const float* mean, float (*rows)[4]) {
    for (size_t k = 0; k < kMaxLimbParts; ++k) {
        const float* c = k < comps.size() ? comps[k].centroid : mean;
        for (int i = 0; i < 3; ++i) rows[k][i] = c[i];
        rows[k][3] = 0;
    }
}

// Each part's centre and, in its fourth column, the radius that holds all
// its triangles' corners.
void write_centres(const std::vector<PartComp>& comps, const Mesh& mesh, const float* mean, float (*centres)[4]) {
    default_rows(comps, mean, centres);
    for (size_t k = 0; k < comps.size(); ++k)
        for (uint32_t t : comps[k].tris) {
            const MeshTri& tri = mesh.tris[t];
            for (uint32_t v : {tri.vert0, tri.vert1, tri.vert2})
                centres[k][3] = std::max(centres[k][3], dist3(centres[k], &mesh.positions[3 * size_t(v)]));
        }
}

// A part that shares no vertex with the others: the sum and count of its
// vertices nearest the rest (within 0.085 of the diagonal of the nearest).
// The other parts' vertices are sorted by x: each search walks out from its
// own x only while x alone is nearer than the best found (squared distances;
// the root of the least is the least root).
uint32_t nearest_seam(const std::vector<PartComp>& comps, size_t k, const Context& ctx, double (&sum)[3]) {
    const PartComp& p = comps[k];
    std::vector<std::pair<float, uint32_t>> by_x;
    for (size_t o = 0; o < comps.size(); ++o)
        if (o != k)
            for (uint32_t v : comps[o].verts) by_x.emplace_back(ctx.wpos(v)[0], v);
    std::sort(by_x.begin(), by_x.end());
    std::vector<float> near(p.verts.size(), kInf);
    float m = kInf;
    for (size_t i = 0; i < p.verts.size(); ++i) {
        const float* a = ctx.wpos(p.verts[i]);
        const auto at = std::lower_bound(by_x.begin(), by_x.end(), std::make_pair(a[0], 0u));
        float best = kInf, best2 = kInf;
        const auto try_vertex = [&](uint32_t v) {
            const float* q = ctx.wpos(v);
            const float x = a[0] - q[0], y = a[1] - q[1], z = a[2] - q[2];
            const float d2 = x * x + y * y + z * z;
            if (d2 < best2) {
                best2 = d2;
                best = std::sqrt(d2);
            }
        };
        for (auto r = at; r != by_x.end() && !(r->first - a[0] >= best); ++r) try_vertex(r->second);
        for (auto r = at; r != by_x.begin();) {
            --r;
            if (a[0] - r->first >= best) break;
            try_vertex(r->second);
        }
        near[i] = best;
        m = std::min(m, best);
    }
    uint32_t seam = 0;
    for (size_t i = 0; i < p.verts.size(); ++i)
        if (near[i] <= m + 0.085f * ctx.welded.diagonal) {
            for (int c = 0; c < 3; ++c) sum[c] += ctx.wpos(p.verts[i])[c];
            ++seam;
        }
    return seam;
}

// Each part's joint: the mean of the welded vertices it shares with other
// parts (or of its vertices nearest them), with 1 in the fourth column; a
// part with neither keeps its centroid row.
void write_joints(const std::vector<PartComp>& comps, const Context& ctx, const float* mean, float (*joints)[4]) {
    default_rows(comps, mean, joints);
    const size_t count = comps.size();
    if (count < 2) return;
    std::vector<uint16_t> mask(ctx.welded.positions.size() / 3, 0);
    for (size_t k = 0; k < count; ++k)
        for (uint32_t v : comps[k].verts) mask[v] |= uint16_t(1u << k);
    for (size_t k = 0; k < count; ++k) {
        const PartComp& p = comps[k];
        if (p.verts.empty()) continue;
        const uint16_t own = uint16_t(1u << k);
        double sum[3] = {};
        uint32_t seam = 0;
        for (uint32_t v : p.verts)
            if (mask[v] & ~own) {
                for (int i = 0; i < 3; ++i) sum[i] += ctx.wpos(v)[i];
                ++seam;
            }
        if (seam == 0) seam = nearest_seam(comps, k, ctx, sum);
        if (seam == 0) continue;
        for (int i = 0; i < 3; ++i) joints[k][i] = float(sum[i] / seam);
        joints[k][3] = 1;
    }
}

}  // namespace

void limb_split(const Mesh& mesh, unsigned parts, std::vector<uint8_t>* labels, float (*centres)[4],
                float (*joints)[4]) {
    const unsigned wanted = std::clamp(parts, 1u, kMaxLimbParts);
    const ValidTriangles tris = valid_triangles(mesh);
    const WeldedMesh welded = weld_mesh_positions(mesh);
    const Context ctx{mesh, welded, tris.centroids};

    std::vector<PartComp> comps = connected_pieces(ctx, tris.valid);
    const uint32_t target = std::min<uint32_t>(wanted, tris.count);
    if (target == 1 && !comps.empty()) {
        for (size_t i = 1; i < comps.size(); ++i) append_tris(comps[0], comps[i]);
        comps.resize(1);
        refresh_comp(comps[0], ctx);
    } else if (target > 1) {
        shape_parts(comps, target, ctx, tris);
    }

    if (labels != nullptr) {
        labels->assign(mesh.tris.size(), 0);
        for (size_t k = 0; k < comps.size(); ++k)
            for (uint32_t t : comps[k].tris) (*labels)[t] = uint8_t(k);
    }
    if (centres != nullptr) write_centres(comps, mesh, tris.mean, centres);
    if (joints != nullptr) write_joints(comps, ctx, tris.mean, joints);
}

}  // namespace qel::scene

