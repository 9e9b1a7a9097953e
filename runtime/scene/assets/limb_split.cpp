// The limb split of a character mesh (see limb_split.h). The merge loop
// compares every pair of parts; pair distances are cached across its rounds
// (a merged part is as near to a third as the nearer of its two halves) and
// bounded by the parts' boxes. A mesh of more than 48 loose pieces first has
// its smallest pieces merged one by one into their cheapest partners, only
// the partners near enough to win measured, so even thousands of pieces
// split within a frame.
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
// Above this many parts the merge loop first folds the smallest parts away.
constexpr size_t kMergeAllPairs = 48;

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
    float reach = 0;  // from the centroid to the box's farthest corner
    uint32_t id = 0;  // stable name for the distance cache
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
        const uint32_t id = c.id;
        c = PartComp{};
        c.id = id;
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
    float far[3];
    for (int k = 0; k < 3; ++k) far[k] = std::max(c.max[k] - c.centroid[k], c.centroid[k] - c.min[k]);
    c.reach = length3(far[0], far[1], far[2]);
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

// Pair distances of the merge loop, by stable part id.
class DistanceCache {
public:
    explicit DistanceCache(const Context& ctx) : ctx_(ctx) {}
    float get(const PartComp& a, const PartComp& b, float limit) {
        const uint64_t k = key(a.id, b.id);
        if (auto it = known_.find(k); it != known_.end()) return it->second;
        const float d = comp_min_dist(a, b, ctx_, limit);
        if (d < limit) known_.emplace(k, d);
        return d;
    }
    // `from` was merged into `into`: the union is as near to any other part
    // as the nearer of the two.
    void merged(const std::vector<PartComp>& parts, uint32_t into, uint32_t from) {
        if (known_.empty()) return;
        for (const PartComp& o : parts) {
            if (o.id == into || o.id == from) continue;
            const auto a = known_.find(key(into, o.id));
            const auto b = known_.find(key(from, o.id));
            if (a != known_.end() && b != known_.end()) a->second = std::min(a->second, b->second);
            else if (a != known_.end()) known_.erase(a);
            if (b != known_.end()) known_.erase(key(from, o.id));
        }
        known_.erase(key(into, from));
    }

private:
    static uint64_t key(uint32_t a, uint32_t b) {
        return a < b ? uint64_t(a) << 32 | b : uint64_t(b) << 32 | a;
    }
    const Context& ctx_;
    std::unordered_map<uint64_t, float> known_;
};

void append_tris(PartComp& into, const PartComp& from) {
    into.tris.insert(into.tris.end(), from.tris.begin(), from.tris.end());
}

float dist3(const float* a, const float* b) { return length3(a[0] - b[0], a[1] - b[1], a[2] - b[2]); }

// Merges the smallest part (the first of the fewest triangles) into its
// cheapest partner (`cost` of the two indices, lower first, and a limit)
// until `keep` parts are left. Only partners near enough to win are
// measured: a part's bound (its box gap, 0.12 of the centroid distance and
// the size term) is no more than any cost of the pair, and centroids d
// apart with reaches r give boxes at least d - r apart, so a bound of at
// least max(0, d - r) + 0.12 d. Parts are found along the axis of the
// mesh's longest extent; the choice is the one a scan of every part makes.
template <class Cost>
void fold_smallest(std::vector<PartComp>& comps, size_t keep, const Context& ctx, uint32_t valid_count,
                   const Cost& cost) {
    const float diag = ctx.welded.diagonal;
    const float* lo = ctx.welded.min;
    const float* hi = ctx.welded.max;
    const int axis = hi[1] - lo[1] >= hi[0] - lo[0] && hi[1] - lo[1] >= hi[2] - lo[2] ? 1
                     : hi[0] - lo[0] >= hi[2] - lo[2]                                  ? 0
                                                                                       : 2;
    std::set<std::pair<size_t, uint32_t>> by_size;  // (triangles, index)
    std::set<std::pair<float, uint32_t>> along;     // (centroid on the axis, index)
    float widest = 0;                               // the largest reach a part has had
    const auto enter = [&](uint32_t i) {
        by_size.emplace(comps[i].tris.size(), i);
        along.emplace(comps[i].centroid[axis], i);
        widest = std::max(widest, comps[i].reach);
    };
    const auto leave = [&](uint32_t i) {
        by_size.erase({comps[i].tris.size(), i});
        along.erase({comps[i].centroid[axis], i});
    };
    for (uint32_t i = 0; i < comps.size(); ++i) enter(i);
    std::vector<float> bound(comps.size(), std::numeric_limits<float>::quiet_NaN());
    std::vector<uint32_t> near, touched;
    while (by_size.size() > keep) {
        const uint32_t s = by_size.begin()->second;
        const PartComp& b = comps[s];
        const float c = b.centroid[axis];
        const auto apart2 = [&](uint32_t i) {
            const PartComp& a = comps[i];
            const float dx = a.centroid[0] - b.centroid[0], dy = a.centroid[1] - b.centroid[1],
                        dz = a.centroid[2] - b.centroid[2];
            return dx * dx + dy * dy + dz * dz;
        };
        const auto pair_bound = [&](uint32_t i) {
            const PartComp& a = comps[i];
            return box_gap(a.min, a.max, b.min, b.max) + 0.12f * dist3(a.centroid, b.centroid) +
                   float(a.tris.size() + b.tris.size()) / float(valid_count) * 0.35f * diag;
        };
        // The squared centroid distance beyond which a part of reach r has
        // a bound above `limit` (the margins cover the rounding of the
        // bounds); it grows with r.
        const auto reach_of = [&](float limit, float r) {
            const float t = limit * 1.0001f + 1e-6f * diag;
            const float d = t >= 0.12f * r ? (t + r) / 1.12f : t / 0.12f;
            return d * d * 1.0001f;
        };
        const auto may_reach = [&](uint32_t i, float limit) {
            return !(limit < kInf) || apart2(i) <= reach_of(limit, comps[i].reach + b.reach);
        };
        // The parts other than s that may have a bound of `limit` or below,
        // by index.
        const auto gather = [&](float limit) {
            near.clear();
            const float any = reach_of(limit, widest + b.reach);
            const float r = limit < kInf ? std::sqrt(any) * 1.0001f + 1e-6f * diag : kInf;
            for (auto it = along.lower_bound({c - r, 0u}); it != along.end() && it->first <= c + r; ++it)
                if (it->second != s && may_reach(it->second, limit)) near.push_back(it->second);
            std::sort(near.begin(), near.end());
        };
        const auto bound_of = [&](uint32_t i) {
            if (std::isnan(bound[i])) {
                bound[i] = pair_bound(i);
                touched.push_back(i);
            }
            return bound[i];
        };
        // The nearest part gives the first limit: walk out from s along the
        // axis while the axis alone is nearer than the nearest found.
        uint32_t nearest = s;
        float nearest2 = kInf;
        const auto at = along.find({c, s});
        for (auto it = std::next(at); it != along.end() && !((it->first - c) * (it->first - c) > nearest2); ++it)
            if (const float d2 = apart2(it->second); d2 < nearest2) nearest2 = d2, nearest = it->second;
        for (auto it = at; it != along.begin();) {
            --it;
            if ((c - it->first) * (c - it->first) > nearest2) break;
            if (const float d2 = apart2(it->second); d2 < nearest2) nearest2 = d2, nearest = it->second;
        }
        // The partner with the lowest bound is measured first; only parts
        // whose bound could still beat it are measured after.
        gather(bound_of(nearest));
        uint32_t partner = s;
        for (uint32_t i : near)
            if (const float b_i = bound_of(i); partner == s || b_i < bound[partner]) partner = i;
        float best = cost(std::min(s, partner), std::max(s, partner), kInf, false);
        gather(best);
        for (uint32_t i : near) {
            if (i == partner || !may_reach(i, best)) continue;
            if (bound_of(i) > best || (bound[i] == best && i > partner)) continue;
            const float k = cost(std::min(i, s), std::max(i, s), std::nextafter(best, kInf), false);
            if (k < best || (k == best && i < partner)) {
                best = k;
                partner = i;
            }
        }
        for (uint32_t i : touched) bound[i] = std::numeric_limits<float>::quiet_NaN();
        touched.clear();
        // The merge of the pair.
        const uint32_t into = std::min(s, partner), from = std::max(s, partner);
        leave(into);
        leave(from);
        append_tris(comps[into], comps[from]);
        refresh_comp(comps[into], ctx);
        comps[from].tris.clear();
        enter(into);
    }
    std::vector<PartComp> kept;
    kept.reserve(by_size.size());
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

void limb_split(const Mesh& mesh, unsigned parts, std::vector<uint8_t>* labels, float (*centres)[4],
                float (*joints)[4]) {
    const unsigned wanted = std::clamp(parts, 1u, kMaxLimbParts);
    const uint32_t nv = split_vertex_count(mesh);
    const uint32_t nt = uint32_t(mesh.tris.size());

    // Valid triangles and their centroids.
    std::vector<Centroid> centroids(nt);
    std::vector<uint8_t> valid(nt, 0);
    double mean_sum[3] = {};
    uint32_t valid_count = 0;
    for (uint32_t t = 0; t < nt; ++t) {
        const MeshTri& tri = mesh.tris[t];
        if (tri.vert0 >= nv || tri.vert1 >= nv || tri.vert2 >= nv) continue;
        const float* a = &mesh.positions[3 * size_t(tri.vert0)];
        const float* b = &mesh.positions[3 * size_t(tri.vert1)];
        const float* c = &mesh.positions[3 * size_t(tri.vert2)];
        Centroid ct;
        for (int k = 0; k < 3; ++k) ct.p[k] = (a[k] + b[k] + c[k]) / 3.0f;
        if (!finite3(ct.p)) continue;
        centroids[t] = ct;
        valid[t] = 1;
        for (int k = 0; k < 3; ++k) mean_sum[k] += ct.p[k];
        ++valid_count;
    }
    float mean[3] = {};
    if (valid_count != 0)
        for (int k = 0; k < 3; ++k) mean[k] = float(mean_sum[k] / valid_count);

    const WeldedMesh welded = weld_mesh_positions(mesh);
    const Context ctx{mesh, welded, centroids};
    const float diag = welded.diagonal;

    // Connected pieces: triangles sharing a welded vertex.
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
    std::vector<uint32_t> first_at(welded.positions.size() / 3, UINT32_MAX);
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
    uint32_t next_id = 0;
    {
        std::vector<uint32_t> slot(nt, UINT32_MAX);
        for (uint32_t t = 0; t < nt; ++t) {
            if (!valid[t]) continue;
            const uint32_t r = find(t);
            if (slot[r] == UINT32_MAX) {
                slot[r] = uint32_t(comps.size());
                comps.emplace_back();
                comps.back().id = next_id++;
            }
            comps[slot[r]].tris.push_back(t);
        }
    }
    for (PartComp& c : comps) refresh_comp(c, ctx);

    const uint32_t target = std::min<uint32_t>(wanted, valid_count);
    const auto erase_at = [&](size_t i) { comps.erase(comps.begin() + std::ptrdiff_t(i)); };
    if (target == 1 && !comps.empty()) {
        for (size_t i = 1; i < comps.size(); ++i) append_tris(comps[0], comps[i]);
        comps.resize(1);
        refresh_comp(comps[0], ctx);
    } else if (target > 1) {
        // Fragment absorption.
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
            erase_at(f);
        }
        // Early cut of a dominant piece.
        const auto largest = [&](size_t at_least) {
            size_t best = comps.size();
            for (size_t i = 0; i < comps.size(); ++i)
                if (comps[i].tris.size() >= at_least &&
                    (best == comps.size() || comps[i].tris.size() > comps[best].tris.size()))
                    best = i;
            return best;
        };
        const auto cut = [&](size_t i) {
            PartComp a, b;
            a.id = comps[i].id;
            b.id = next_id++;
            if (!bisect_comp(comps[i], ctx, a, b)) return false;
            comps[i] = std::move(a);
            comps.push_back(std::move(b));
            return true;
        };
        if (target >= 5 && comps.size() >= 2) {
            const size_t i = largest(0);
            const PartComp& p = comps[i];
            if (p.tris.size() >= 36 && float(p.tris.size()) > 0.29f * float(valid_count) && p.size > 0.42f * diag)
                cut(i);
        }
        // Splitting.
        while (comps.size() < target) {
            const size_t i = largest(2);
            if (i == comps.size() || !cut(i)) break;
        }
        // Merging. The cost of a pair, or any value not below `best` when
        // it cannot beat it (its distance is at least the boxes' gap).
        DistanceCache distances(ctx);
        const auto cost = [&](size_t i, size_t j, float best, bool cached) {
            const PartComp &a = comps[i], &b = comps[j];
            const float rest = 0.12f * dist3(a.centroid, b.centroid) +
                               float(a.tris.size() + b.tris.size()) / float(valid_count) * 0.35f * diag;
            if (best != kInf && box_gap(a.min, a.max, b.min, b.max) + rest >= best) return best;
            const float limit = best == kInf ? kInf : best - rest;
            return (cached ? distances.get(a, b, limit) : comp_min_dist(a, b, ctx, limit)) + rest;
        };
        const auto merge = [&](size_t i, size_t j) {
            append_tris(comps[i], comps[j]);
            refresh_comp(comps[i], ctx);
            distances.merged(comps, comps[i].id, comps[j].id);
            erase_at(j);
        };
        // A mesh of very many loose pieces first has its smallest piece
        // merged into its cheapest partner until few are left, which bounds
        // the all-pairs loop below. The parts stay where they are while this
        // runs (a merged part is left empty and dropped at the end), so
        // their indices order them as the vector does after the merges.
        if (comps.size() > std::max<size_t>(target, kMergeAllPairs)) {
            fold_smallest(comps, std::max<size_t>(target, kMergeAllPairs), ctx, valid_count, cost);
        }
        while (comps.size() > target) {
            size_t bi = 0, bj = 1;
            float best = kInf;
            for (size_t i = 0; i < comps.size(); ++i)
                for (size_t j = i + 1; j < comps.size(); ++j) {
                    const float c = cost(i, j, best, true);
                    if (c < best) {
                        best = c;
                        bi = i;
                        bj = j;
                    }
                }
            merge(bi, bj);
        }
        // The main part goes first.
        size_t main = 0;
        float main_score = -1;
        for (size_t i = 0; i < comps.size(); ++i) {
            const float score = float(comps[i].tris.size()) / (dist3(comps[i].centroid, mean) + 0.25f * diag);
            if (score > main_score) {
                main_score = score;
                main = i;
            }
        }
        if (main != 0) std::swap(comps[0], comps[main]);
    }

    const size_t count = comps.size();
    if (labels != nullptr) {
        labels->assign(nt, 0);
        for (size_t k = 0; k < count; ++k)
            for (uint32_t t : comps[k].tris) (*labels)[t] = uint8_t(k);
    }
    const auto default_rows = [&](float (*rows)[4]) {
        for (size_t k = 0; k < kMaxLimbParts; ++k) {
            const float* c = k < count ? comps[k].centroid : mean;
            for (int i = 0; i < 3; ++i) rows[k][i] = c[i];
            rows[k][3] = 0;
        }
    };
    if (centres != nullptr) {
        default_rows(centres);
        for (size_t k = 0; k < count; ++k)
            for (uint32_t t : comps[k].tris) {
                const MeshTri& tri = mesh.tris[t];
                for (uint32_t v : {tri.vert0, tri.vert1, tri.vert2})
                    centres[k][3] = std::max(centres[k][3], dist3(centres[k], &mesh.positions[3 * size_t(v)]));
            }
    }
    if (joints != nullptr) {
        default_rows(joints);
        if (count >= 2) {
            std::vector<uint16_t> mask(welded.positions.size() / 3, 0);
            for (size_t k = 0; k < count; ++k)
                for (uint32_t v : comps[k].verts) mask[v] |= uint16_t(1u << k);
            std::vector<std::pair<float, uint32_t>> by_x;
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
                if (seam == 0) {
                    // No shared vertex: the part's vertices nearest the rest.
                    // The other parts' vertices sorted by x: each search
                    // walks out from its own x only while x alone is nearer
                    // than the best found (squared distances; the root of
                    // the least is the least root).
                    by_x.clear();
                    for (size_t o = 0; o < count; ++o)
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
                    for (size_t i = 0; i < p.verts.size(); ++i)
                        if (near[i] <= m + 0.085f * diag) {
                            for (int c = 0; c < 3; ++c) sum[c] += ctx.wpos(p.verts[i])[c];
                            ++seam;
                        }
                }
                if (seam == 0) continue;
                for (int i = 0; i < 3; ++i) joints[k][i] = float(sum[i] / seam);
                joints[k][3] = 1;
            }
        }
    }
}

}  // namespace qel::scene

