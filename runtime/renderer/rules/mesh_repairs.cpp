/*
 * Recognises a few meshes by their geometry and mends them, turns one kind of object into a flat
 * puddle, and measures whether a placed mesh lies around the camera. For repairs,
 * repaired_for_upload runs the signature tests on the const mesh, copies it on a match and passes
 * the copy to a repair that edits in place. The bridge and ring repairs rely on their is_ test
 * having passed, while the lava repair validates the mesh itself before changing it. Bridge and
 * lava walls are appended through clone_vertex and clone_triangle, so existing vertex indices stay
 * valid.
 */
#include "runtime/renderer/rules/mesh_repairs.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

namespace qel::scene_render::rules {
namespace {

using scene::Mesh;
using scene::MeshTri;
using Point = std::array<float, 3>;

// Every per-vertex array holds an entry for each vertex.
bool consistent(const Mesh& m) {
    const std::size_t n = m.vertex_count();
    return m.positions.size() >= 3 * n && m.uvs.size() >= 2 * n && m.uv2.size() >= 2 * n &&
           m.normals.size() >= 3 * n && m.vertex_flags.size() >= n;
}

Point position(const Mesh& m, std::uint32_t i) { return {m.positions[3 * i], m.positions[3 * i + 1], m.positions[3 * i + 2]}; }

bool equal(const Mesh& m, std::uint32_t i, float x, float y, float z) {
    return m.positions[3 * i] == x && m.positions[3 * i + 1] == y && m.positions[3 * i + 2] == z;
}

float horizontal(const Point& a, const Point& b) { return std::hypot(b[0] - a[0], b[2] - a[2]); }

// Appends a clone of vertex `from` at (x, y, z) with u stretched by `stretch`
// about the template's first u; the normal of a new vertex is zero.
void clone_vertex(Mesh& m, std::uint32_t from, std::uint32_t u_origin, float x, float y, float z, float stretch) {
    const float u0 = m.uvs[2 * u_origin];
    // With u0 = 10, a template u of 138 and a stretch of 1.5 this gives 202, so the texture keeps
    // its density on a longer wall. The origin vertex itself keeps its u.
    const float u = (m.uvs[2 * from] - u0) * stretch + u0;
    const float v = m.uvs[2 * from + 1];
    const float second[2] = {m.uv2[2 * from], m.uv2[2 * from + 1]};
    const std::int16_t shade = m.tags[from];
    const std::uint8_t flag = m.vertex_flags[from];
    m.positions.insert(m.positions.end(), {x, y, z});
    m.uvs.insert(m.uvs.end(), {u, v});
    m.uv2.insert(m.uv2.end(), {second[0], second[1]});
    m.normals.insert(m.normals.end(), {0.0f, 0.0f, 0.0f});
    m.tags.push_back(shade);
    m.vertex_flags.push_back(flag);
}

void clone_triangle(Mesh& m, const MeshTri& from, std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    // Everything but the three vertex indices, such as texture and lightmap, comes from the
    // template.
    MeshTri t = from;
    t.vert0 = a;
    t.vert1 = b;
    t.vert2 = c;
    m.tris.push_back(t);
}

// The order counts: the same triangle listed from another corner does not match.
bool tri_is(const MeshTri& t, std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    return t.vert0 == a && t.vert1 == b && t.vert2 == c;
}

// Positions of vertices 8 to 12. They are compared with memcmp, so every bit must match, which is
// why one value is spelled as its bit pattern.
const float kDeck[5][3] = {{-6.875f, 5.625f, -0.625f},
                           {1.875f, 5.625f, 5.625f},
                           {-4.375f, 5.625f, -5.625f},
                           {6.875f, 5.625f, std::bit_cast<float>(0x3FA0A3C0u)},
                           {1.875f, 5.625f, -3.125f}};
// The deck's outline runs 8-10, 10-12, 12-11, 11-9, 9-8. The mesh's own walls stand on 8-10 and
// 9-11, so these three edges are the ones left open.
const std::uint32_t kBridgeEdges[3][2] = {{10, 12}, {12, 11}, {9, 8}};

}  // namespace

bool is_open_swamp_bridge(const Mesh& m, MeshHeaderBytes header) {
    // The counts and array sizes are tested first because the code below indexes vertices 0 to 12
    // and triangles 0 to 6 without further checks.
    if (header.kind != 7 || header.flag == 0 || m.vertex_count() != 13 || m.tris.size() != 7 || !consistent(m))
        return false;
    if (std::memcmp(&m.positions[3 * 8], kDeck, sizeof kDeck) != 0) return false;
    auto x = [&](std::uint32_t i) { return m.positions[3 * i]; };
    auto z = [&](std::uint32_t i) { return m.positions[3 * i + 2]; };
    const float lo = -5.625f, hi = 5.625f;
    // The eight wall corners must sit exactly below or above deck vertices 8 to 11. This also
    // fixes the layout that complete_swamp_bridge copies: vertices 0 and 1 are the low and high
    // corner at one end, 2 and 3 those at the other.
    if (!equal(m, 0, x(8), lo, z(8)) || !equal(m, 1, x(8), hi, z(8)) || !equal(m, 2, x(10), lo, z(10)) ||
        !equal(m, 3, x(10), hi, z(10)) || !equal(m, 4, x(9), lo, z(9)) || !equal(m, 5, x(11), lo, z(11)) ||
        !equal(m, 6, x(9), hi, z(9)) || !equal(m, 7, x(11), hi, z(11)))
        return false;
    const std::uint32_t order[7][3] = {{0, 1, 2}, {1, 2, 3}, {4, 5, 6}, {5, 6, 7}, {8, 9, 10}, {9, 10, 11}, {10, 11, 12}};
    for (int i = 0; i < 7; ++i) {
        const MeshTri& t = m.tris[i];
        if (!tri_is(t, order[i][0], order[i][1], order[i][2]) || t.texture != m.tris[0].texture || t.lightmap < 0)
            return false;
    }
    return true;
}

// Uses the wall of vertices 0 to 3 as a template for each open edge. Only valid after
// is_open_swamp_bridge, which guarantees those vertices and a length l0 above zero. For edge 10-12
// the lengths are about 6.73 and 5.59, so u is stretched by about 1.2.
void complete_swamp_bridge(Mesh& m) {
    const float l0 = horizontal(position(m, 0), position(m, 2));
    // Copies, not references, because clone_triangle grows m.tris and may move its elements.
    const MeshTri first = m.tris[0], second = m.tris[1];
    for (const auto& edge : kBridgeEdges) {
        const Point a = position(m, edge[0]), b = position(m, edge[1]);
        const float stretch = horizontal(a, b) / l0;
        // Taken before the four clones are appended, so they become n to n + 3 and the triangles
        // repeat the template's 0-1-2 and 1-2-3 pattern.
        const std::uint32_t n = m.vertex_count();
        for (std::uint32_t k = 0; k < 4; ++k) {
            // The first two clones go to one end of the edge and the last two to the other; each
            // keeps its template's height.
            const Point& end = k < 2 ? a : b;
            clone_vertex(m, k, 0, end[0], m.positions[3 * k + 1], end[2], stretch);
        }
        clone_triangle(m, first, n, n + 1, n + 2);
        clone_triangle(m, second, n + 1, n + 2, n + 3);
    }
}

namespace {

struct RingShape {
    float cx = 0, cz = 0;
};

// The centre is the middle of the x/z extent rather than the mean of the vertices, so a densely
// divided side does not pull it over.
RingShape ring_centre(const Mesh& m) {
    float min_x = 1e30f, max_x = -1e30f, min_z = 1e30f, max_z = -1e30f;
    for (std::uint32_t i = 0; i < m.vertex_count(); ++i) {
        min_x = std::min(min_x, m.positions[3 * i]);
        max_x = std::max(max_x, m.positions[3 * i]);
        min_z = std::min(min_z, m.positions[3 * i + 2]);
        max_z = std::max(max_z, m.positions[3 * i + 2]);
    }
    return {(min_x + max_x) * 0.5f, (min_z + max_z) * 0.5f};
}

}  // namespace

bool is_backdrop_ring(const Mesh& m, MeshHeaderBytes header) {
    const std::uint32_t n = m.vertex_count();
    if (header.kind != 12 || n < 16 || m.positions.size() < 3 * std::size_t{n}) return false;
    // At least one shade must be non-negative, since even_shades averages only those.
    if (std::none_of(m.tags.begin(), m.tags.end(), [](std::int16_t s) { return s >= 0; })) return false;
    const RingShape c = ring_centre(m);
    double sum = 0;
    float r_min = 1e30f, r_max = 0, a_min = 1e30f, a_max = -1e30f;
    for (std::uint32_t i = 0; i < n; ++i) {
        const float dx = m.positions[3 * i] - c.cx, dz = m.positions[3 * i + 2] - c.cz;
        const float r = std::hypot(dx, dz);
        sum += r;
        r_min = std::min(r_min, r);
        r_max = std::max(r_max, r);
        const float a = std::atan2(dz, dx);
        a_min = std::min(a_min, a);
        a_max = std::max(a_max, a);
    }
    if (sum / n < 0.9999999701976776) return false;
    // The ring must be large, hollow and wide: with a farthest vertex at 100 the nearest must lie
    // beyond 60, and the angles must span more than 1.5 radians.
    return r_max > 50.0f && r_min > 0.6f * r_max && a_max - a_min > 1.5f;
}

namespace {

// Texture coordinates 256 apart count as equal, within half a unit. For 3 and 258.8 the remainder
// is 255.8, so they match across the wrap.
bool same_mod_256(float a, float b) {
    const float r = std::fmod(std::fabs(a - b), 256.0f);
    return r < 0.5f || r > 255.5f;
}

// Lets the neighbours of a vertex outvote it: those at the same angle decide its u, those at the
// same height its v. A coordinate changes only when the neighbours agree among themselves and none
// of them matches the vertex.
void even_seams(Mesh& m) {
    const std::uint32_t n = m.vertex_count();
    const RingShape c = ring_centre(m);
    std::vector<float> angle(n);
    for (std::uint32_t i = 0; i < n; ++i)
        angle[i] = std::atan2(m.positions[3 * i + 2] - c.cz, m.positions[3 * i] - c.cx);
    // Results go to a copy while the votes read m.uvs, so a corrected vertex cannot influence
    // later ones.
    std::vector<float> uv = m.uvs;
    std::vector<std::uint32_t> group;
    for (std::uint32_t i = 0; i < n; ++i) {
        const float ui = m.uvs[2 * i], vi = m.uvs[2 * i + 1], yi = m.positions[3 * i + 1];
        group.clear();
        // The remainder treats angles on both sides of the atan2 jump as neighbours: 3.141 and
        // -3.141 differ by about 0.001, not 6.282.
        for (std::uint32_t j = 0; j < n; ++j)
            if (j != i && std::fabs(std::remainder(angle[j] - angle[i], 6.2831855f)) < 0.01f) group.push_back(j);
        if (group.size() >= 2) {
            const float uf = m.uvs[2 * group[0]];
            const bool agree = std::all_of(group.begin(), group.end(), [&](std::uint32_t j) { return same_mod_256(m.uvs[2 * j], uf); });
            const bool meets = std::any_of(group.begin(), group.end(), [&](std::uint32_t j) { return same_mod_256(m.uvs[2 * j], ui); });
            // Takes the value nearest to ui that equals uf modulo 256, which keeps the vertex in
            // its own texture repeat. With ui = 300 and uf = 10, 290 / 256 rounds to 1 and the
            // result is 266.
            if (agree && !meets) uv[2 * i] = std::round((ui - uf) / 256.0f) * 256.0f + uf;
        }
        group.clear();
        for (std::uint32_t j = 0; j < n; ++j)
            if (j != i && std::fabs(m.positions[3 * j + 1] - yi) < 0.5f) group.push_back(j);
        if (group.size() >= 3) {
            const float vf = m.uvs[2 * group[0] + 1];
            const bool agree = std::all_of(group.begin(), group.end(), [&](std::uint32_t j) { return std::fabs(m.uvs[2 * j + 1] - vf) < 0.5f; });
            const bool meets = std::any_of(group.begin(), group.end(), [&](std::uint32_t j) { return std::fabs(m.uvs[2 * j + 1] - vi) < 0.5f; });
            if (agree && !meets) uv[2 * i + 1] = vf;
        }
    }
    m.uvs = std::move(uv);
}

// Replaces each non-negative shade by the average over the vertices at about the same height;
// negative ones neither change nor count. Averages read the old shades, so the vertex order does
// not matter.
void even_shades(Mesh& m) {
    const std::uint32_t n = m.vertex_count();
    float y_min = 1e30f, y_max = -1e30f;
    for (std::uint32_t i = 0; i < n; ++i) {
        y_min = std::min(y_min, m.positions[3 * i + 1]);
        y_max = std::max(y_max, m.positions[3 * i + 1]);
    }
    // The height tolerance is 2% of the mesh's height, with a floor so that a flat mesh still gets
    // a usable one.
    const float t = std::max(0.02f * (y_max - y_min), 0.001f);
    std::vector<std::int16_t> shades = m.tags;
    for (std::uint32_t i = 0; i < n; ++i) {
        if (m.tags[i] < 0) continue;
        int sum = 0, count = 0;
        for (std::uint32_t j = 0; j < n; ++j)
            if (m.tags[j] >= 0 && std::fabs(m.positions[3 * j + 1] - m.positions[3 * i + 1]) <= t) {
                sum += m.tags[j];
                ++count;
            }
        // A vertex with a NaN height does not even match itself, so the count could be zero and
        // the division below would fail.
        count = std::max(count, 1);
        // Adding half the count rounds to nearest: a sum of 7 over 2 vertices gives 4.
        shades[i] = std::int16_t((sum + count / 2) / count);
    }
    m.tags = std::move(shades);
}

}  // namespace

void even_backdrop_ring(Mesh& m) {
    if (m.uvs.size() >= 2 * std::size_t{m.vertex_count()}) even_seams(m);
    even_shades(m);
}

namespace {

// Edge key: the two endpoint positions, the smaller (x, y, z) first.
using EdgeKey = std::pair<Point, Point>;

// How the triangles use one edge. A walkway count of 1 marks an outer edge; a and b are meaningful
// only then, as each further walkway triangle overwrites them.
struct EdgeUse {
    int walkway = 0;
    bool wall = false;
    std::uint32_t a = 0, b = 0;  // walkway orientation
};

}  // namespace

void complete_lava_crossing(Mesh& m) {
    // A texture number holds the model set in its upper 16 bits and the index within the set in
    // the lower 16.
    const std::uint32_t walkway = (m.model_set << 16) | 156, wall = (m.model_set << 16) | 32;
    if (!consistent(m)) return;
    const std::uint32_t n0 = m.vertex_count();
    for (const MeshTri& t : m.tris)
        if (t.lightmap < 0 || (t.texture != walkway && t.texture != wall) || t.vert0 >= n0 || t.vert1 >= n0 ||
            t.vert2 >= n0)
            return;
    // Keyed by position rather than vertex index, so triangles that have their own vertices at the
    // same place still share an edge.
    std::map<EdgeKey, EdgeUse> edges;
    for (const MeshTri& t : m.tris) {
        const std::uint32_t v[3] = {t.vert0, t.vert1, t.vert2};
        for (int e = 0; e < 3; ++e) {
            const std::uint32_t cur = v[e], next = v[(e + 1) % 3], p = v[(e + 2) % 3];
            const Point pc = position(m, cur), pn = position(m, next), pp = position(m, p);
            EdgeUse& use = edges[pc < pn ? EdgeKey{pc, pn} : EdgeKey{pn, pc}];
            if (t.texture == walkway) {
                ++use.walkway;
                // Compares the two products of a cross product in the x/z plane, so that the
                // walkway lies on the same side of a to b whatever the triangle's winding. With
                // cur (0, 0), next (1, 0) and the third corner (0, 1), 0 < 1 holds and the ends
                // are swapped.
                const bool flip = (pn[2] - pc[2]) * (pp[0] - pc[0]) < (pp[2] - pc[2]) * (pn[0] - pc[0]);
                use.a = flip ? next : cur;
                use.b = flip ? cur : next;
            } else {
                use.wall = true;
            }
        }
    }
    std::size_t k = 0;
    while (k < m.tris.size() && m.tris[k].texture != wall) ++k;
    if (k + 1 >= m.tris.size() || edges.empty()) return;
    const std::uint32_t u = m.tris[k].vert0;
    // The first wall triangle and its successor must form a four-vertex strip, which then serves
    // as the template for every new wall.
    if (!tri_is(m.tris[k], u, u + 1, u + 2) || !tri_is(m.tris[k + 1], u + 1, u + 2, u + 3) ||
        m.tris[k + 1].texture != wall || u + 3 >= n0)
        return;
    const float l0 = horizontal(position(m, u), position(m, u + 1));
    const float y_ref = m.positions[3 * u + 1];
    // A zero or NaN length would spoil the stretch below. The first two template vertices must
    // also share one height, because y_ref stands for that whole row.
    if (!(l0 > 0) || m.positions[3 * (u + 1) + 1] != y_ref) return;
    const MeshTri first = m.tris[k], second = m.tris[k + 1];
    for (const auto& [key, use] : edges) {
        // An edge shared by two walkway triangles is interior, and one with a wall is already
        // closed.
        if (use.walkway != 1 || use.wall) continue;
        const Point a = position(m, use.a), b = position(m, use.b);
        const float stretch = horizontal(a, b) / l0;
        const std::uint32_t n = m.vertex_count();
        for (std::uint32_t j = 0; j < 4; ++j) {
            // Unlike the bridge template, this one alternates between the ends: vertices 0 and 2
            // go to a, 1 and 3 to b. The first row takes the template's height and the second the
            // walkway's, so the wall spans the gap between them.
            const Point& end = j % 2 == 0 ? a : b;
            const float y = j < 2 ? y_ref : end[1];
            clone_vertex(m, u + j, u, end[0], y, end[2], stretch);
        }
        clone_triangle(m, first, n, n + 1, n + 2);
        MeshTri t = second;
        t.texture = wall;
        clone_triangle(m, t, n + 1, n + 2, n + 3);
    }
}

// Works on distances and directions from the origin, where the camera sits in view space. The two
// measures are written only when all vertices have been visited, so an early return leaves them
// untouched.
bool backdrop_ring(const Mesh& m, const scene::Mat34& tr, float* ratio, float* spread, const LocalBounds* bounds) {
    const std::uint32_t n = m.vertex_count();
    if (n < 8 || n > 4096 || m.positions.size() < 3 * std::size_t{n}) return false;
    if (bounds && bounds->min[0] <= bounds->max[0] && bounds->min[1] <= bounds->max[1] &&
        bounds->min[2] <= bounds->max[2]) {
        scene::Vec3 c, half, placed;
        for (int a = 0; a < 3; ++a) {
            c[a] = (bounds->min[a] + bounds->max[a]) * 0.5f;
            half[a] = (bounds->max[a] - bounds->min[a]) * 0.5f;
        }
        float frob = 0;
        for (int i = 0; i < 9; ++i) frob += tr[i] * tr[i];
        scene::mat_xform(tr, c, placed);
        const float h = std::sqrt(half[0] * half[0] + half[1] * half[1] + half[2] * half[2]);
        const float dist = std::sqrt(placed[0] * placed[0] + placed[1] * placed[1] + placed[2] * placed[2]);
        // The half diagonal times the Frobenius norm is an upper limit on how far a vertex lies
        // from the placed centre. Below 0.59 of the centre's distance all directions stay within
        // about 36 degrees of it, so the spread would be at least 0.8 and the last test would fail
        // anyway.
        if (h * std::sqrt(frob) * 1.001f < 0.59f * dist) return false;
    }
    float d_min = 1e30f, d_max = 0;
    scene::Vec3 sum = {0, 0, 0};
    for (std::uint32_t i = 0; i < n; ++i) {
        scene::Vec3 p;
        scene::mat_xform(tr, {m.positions[3 * i], m.positions[3 * i + 1], m.positions[3 * i + 2]}, p);
        const float d = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        // A vertex at the camera has no direction to add; the negated form also rejects NaN.
        if (!(d > 1e-6f)) return false;
        d_min = std::min(d_min, d);
        d_max = std::max(d_max, d);
        for (int a = 0; a < 3; ++a) sum[a] += p[a] / d;
    }
    const float r = d_min / d_max;
    // Length of the mean direction: near 0 when vertices lie evenly all around, near 1 when they
    // lie on one side.
    const float s = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]) / float(n);
    if (ratio) *ratio = r;
    if (spread) *spread = s;
    return r > 0.25f && s < 0.6f;
}

std::unique_ptr<Mesh> repaired_for_upload(const scene::GuestRam& ram, const Mesh& mesh, MeshHeaderBytes header,
                                          bool exact565, const ModelDirectory& model_dir) {
    if (exact565) return nullptr;
    if (is_open_swamp_bridge(mesh, header)) {
        auto copy = std::make_unique<Mesh>(mesh);
        complete_swamp_bridge(*copy);
        return copy;
    }
    if (is_backdrop_ring(mesh, header)) {
        auto copy = std::make_unique<Mesh>(mesh);
        even_backdrop_ring(*copy);
        return copy;
    }
    // An empty model_dir would throw when called, so it is tested here, and the directory is
    // looked up only once the first triangle's texture fits. The copy is returned even if
    // complete_lava_crossing finds nothing to change.
    if (header.kind == 7 && header.flag != 0 && !mesh.tris.empty() && model_dir) {
        const std::uint32_t index = mesh.tris[0].texture & 0xFFFF;
        if ((index == 156 || index == 32) && model_dir(ram, mesh.model_set) == "/levels/levelF1") {
            auto copy = std::make_unique<Mesh>(mesh);
            complete_lava_crossing(*copy);
            return copy;
        }
    }
    return nullptr;
}

bool OozeRule::ooze_model(const scene::GuestRam& ram, const Mesh& mesh) {
    if (!model_dir_) return false;
    auto found = cache_.find(mesh.address);
    if (found != cache_.end()) return found->second;
    // A prefix test, so directories below the weapons' one match too. The answer is then kept for
    // this address and not worked out again.
    const bool weapons = model_dir_(ram, mesh.model_set).compare(0, 8, "/weapons") == 0;
    cache_.emplace(mesh.address, weapons);
    return weapons;
}

bool OozeRule::ooze_world(const scene::GuestRam& ram, const scene::SceneObject& object, const Mesh& mesh,
                          std::int8_t mesh_kind, bool exact565, scene::Mat34& out) {
    if (exact565 || mesh_kind != 9 || ((object.flags >> 24) & 0xF) != 0) return false;
    if (!ooze_model(ram, mesh)) return false;
    const std::uint32_t node = object.node;
    // The limit keeps the float read at node + 100 below offset 0x800000: the highest accepted
    // offset, 0x7FFF94, reads bytes 0x7FFFF8 to 0x7FFFFB.
    if ((node & 0x80000000u) == 0 || (node & 0x7FFFFFFFu) >= 0x7FFF95) return false;
    if (object.model_low != 0xA2) return false;
    const float s = ram.f32(node + 100);
    // NaN would pass both range comparisons, hence the separate finite test.
    if (!std::isfinite(s) || s < 0.5f || s > 6.0f) return false;
    const std::uint32_t n = std::min<std::uint32_t>(mesh.vertex_count(), std::uint32_t(mesh.positions.size() / 3));
    if (n == 0) return false;
    const scene::Mat34& w = object.world;
    float y_min = 1e30f;
    // Lowest vertex height after rotation and scale, without the translation in w[10]. NaN heights
    // are passed over; if no usable height is found, y_min keeps its start value and the test
    // below refuses.
    for (std::uint32_t i = 0; i < n; ++i)
        y_min = std::min(y_min, w[1] * mesh.positions[3 * i] + w[4] * mesh.positions[3 * i + 1] +
                                    w[7] * mesh.positions[3 * i + 2]);
    if (!(y_min < 1e29f)) return false;
    out = w;
    out[1] *= 0.06f;
    out[4] *= 0.06f;
    out[7] *= 0.06f;
    // Puts the lowest point of the flattened mesh 0.035 above w[10] - s. With y_min = -2, w[10] =
    // 10 and s = 3 this is 0.12 + 7 + 0.035 = 7.155, and the lowest vertex, now at -0.12, ends at
    // 7.035.
    out[10] = y_min * -0.06f + (w[10] - s) + 0.035f;
    return true;
}

}  // namespace qel::scene_render::rules
