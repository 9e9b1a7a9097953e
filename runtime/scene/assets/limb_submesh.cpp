// One limb piece of a character mesh with its cut capped (see limb_submesh.h).
// The piece keeps every vertex of the source so its indices stay valid; the
// caps append their own vertices. A cut edge is an edge the piece shares with
// another part; open borders of the source next to the cut (a sleeve or neck
// opening) are capped with it, the other borders stay open.
#include "runtime/scene/assets/limb_submesh.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

#include "runtime/scene/assets/limb_split.h"

namespace qel::scene {

namespace {

struct EdgeInfo {
    uint32_t count = 0;
    uint16_t part_mask = 0;
};

struct DirectedEdge {
    uint32_t from, to;
};

struct V3 {
    double x = 0, y = 0, z = 0;
};

V3 sub(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double len(V3 a) { return std::sqrt(dot(a, a)); }
V3 scale(V3 a, double k) { return {a.x * k, a.y * k, a.z * k}; }

uint64_t edge_key(uint32_t a, uint32_t b) { return a < b ? uint64_t(a) << 32 | b : uint64_t(b) << 32 | a; }

// Groups edges that touch through shared ends, breadth first from each edge
// not yet reached, in edge order.
std::vector<std::vector<uint32_t>> edge_groups(const std::vector<DirectedEdge>& edges) {
    std::unordered_map<uint32_t, std::vector<uint32_t>> at;
    for (uint32_t i = 0; i < edges.size(); ++i) {
        at[edges[i].from].push_back(i);
        at[edges[i].to].push_back(i);
    }
    std::vector<std::vector<uint32_t>> groups;
    std::vector<uint8_t> seen(edges.size(), 0);
    std::vector<uint32_t> queue;
    for (uint32_t seed = 0; seed < edges.size(); ++seed) {
        if (seen[seed]) continue;
        seen[seed] = 1;
        queue.assign(1, seed);
        std::vector<uint32_t> group;
        for (size_t q = 0; q < queue.size(); ++q) {
            const uint32_t e = queue[q];
            group.push_back(e);
            for (uint32_t end : {edges[e].from, edges[e].to})
                for (uint32_t other : at[end])
                    if (!seen[other]) {
                        seen[other] = 1;
                        queue.push_back(other);
                    }
        }
        groups.push_back(std::move(group));
    }
    return groups;
}

struct CapStyle {
    uint32_t texture;
    int16_t centre_shade, rim_shade;
};

CapStyle cap_style(uint8_t material, uint32_t own_texture) {
    switch (material) {
        case 0: return {kWoundBoneTexture, 0xD4, 0xBC};
        case 8: return {kWoundBoneTexture, 0x73, 0x5C};  // charred
        case 1:
        case 7: return {kWoundTexture, 0xD4, 0xBC};
        default: return {own_texture, 0x87, 0x70};
    }
}

// Appends one vertex to the lists the piece carries.
uint32_t append_vertex(Mesh& m, V3 p, float u, float v, V3 n, int16_t shade, uint8_t flag) {
    const uint32_t index = uint32_t(m.positions.size() / 3);
    m.positions.insert(m.positions.end(), {float(p.x), float(p.y), float(p.z)});
    if (!m.uvs.empty()) m.uvs.insert(m.uvs.end(), {u, v});
    if (!m.uv2.empty()) m.uv2.insert(m.uv2.end(), {0.0f, 0.0f});
    if (!m.normals.empty()) m.normals.insert(m.normals.end(), {float(n.x), float(n.y), float(n.z)});
    if (!m.tags.empty()) m.tags.push_back(shade);
    if (!m.vertex_flags.empty()) m.vertex_flags.push_back(flag);
    return index;
}

// The source's welded positions, read by the steps of a piece.
struct WeldedView {
    const Mesh& mesh;
    const WeldedMesh& welded;
    uint32_t nv;

    V3 pos(uint32_t w) const {
        const float* p = &welded.positions[3 * size_t(w)];
        return V3{p[0], p[1], p[2]};
    }
    // The welded corners of a triangle whose corners are in range.
    bool corners(const MeshTri& t, uint32_t w[3]) const {
        if (t.vert0 >= nv || t.vert1 >= nv || t.vert2 >= nv) return false;
        w[0] = welded.remap[t.vert0];
        w[1] = welded.remap[t.vert1];
        w[2] = welded.remap[t.vert2];
        return true;
    }
};

// The edge table over the whole mesh, and the welded vertices other parts use.
struct MeshEdges {
    std::unordered_map<uint64_t, EdgeInfo> edges;
    std::vector<uint8_t> other;
};

MeshEdges mesh_edges(const WeldedView& view, const std::vector<uint8_t>& labels, uint32_t keep) {
    const Mesh& mesh = view.mesh;
    MeshEdges m;
    m.edges.reserve(2 * mesh.tris.size());
    m.other.assign(view.welded.positions.size() / 3, 0);
    for (size_t t = 0; t < mesh.tris.size(); ++t) {
        uint32_t w[3];
        if (!view.corners(mesh.tris[t], w)) continue;
        if (labels[t] != keep)
            for (uint32_t v : w) m.other[v] = 1;
        for (int k = 0; k < 3; ++k) {
            const uint32_t a = w[k], b = w[(k + 1) % 3];
            if (a == b) continue;
            EdgeInfo& e = m.edges[edge_key(a, b)];
            e.count += 1;
            e.part_mask |= uint16_t(1u << labels[t]);
        }
    }
    return m;
}

// The piece's cut and open edges, its centroid and its own cap texture (that
// of its last border triangle with a texture).
struct PieceBorder {
    std::vector<DirectedEdge> cut, open;
    V3 centroid;
    uint32_t counted = 0;
    uint32_t own_texture = 0;
};

PieceBorder piece_border(const WeldedView& view, const std::vector<uint8_t>& labels, uint32_t keep,
                         MeshEdges& edges, uint32_t first_texture) {
    const Mesh& mesh = view.mesh;
    PieceBorder b;
    b.own_texture = first_texture;
    V3 sum;
    const uint16_t own_bit = uint16_t(1u << keep);
    for (size_t t = 0; t < mesh.tris.size(); ++t) {
        if (labels[t] != keep) continue;
        uint32_t w[3];
        if (!view.corners(mesh.tris[t], w)) continue;
        for (uint32_t v : w) {
            const V3 p = view.pos(v);
            sum = {sum.x + p.x, sum.y + p.y, sum.z + p.z};
        }
        b.counted += 3;
        bool border = false;
        for (int k = 0; k < 3; ++k) {
            const uint32_t from = w[k], to = w[(k + 1) % 3];
            if (from == to) continue;
            const EdgeInfo& e = edges.edges[edge_key(from, to)];
            if (e.part_mask & ~own_bit) {
                b.cut.push_back({from, to});
                border = true;
            } else if (e.count == 1) {
                b.open.push_back({from, to});
                border = true;
            }
        }
        if (border && mesh.tris[t].texture != 0xFFFFFFFFu) b.own_texture = mesh.tris[t].texture;
    }
    if (b.counted != 0) b.centroid = scale(sum, 1.0 / b.counted);
    return b;
}

// Open borders next to the cut close with it: a closed loop of 3 to 40 open
// edges, at least half of whose vertices lie within 0.28 of the diagonal of
// a vertex another part uses, joins the cut edges.
void close_open_borders(const WeldedView& view, size_t piece_tris, const std::vector<uint8_t>& other,
                        PieceBorder& b) {
    const bool any_other = std::find(other.begin(), other.end(), 1) != other.end();
    if (piece_tris < 6 || b.open.size() < 3 || b.open.size() > 96 || !any_other) return;
    std::vector<uint32_t> others;
    for (uint32_t v = 0; v < other.size(); ++v)
        if (other[v]) others.push_back(v);
    const double reach = 0.28 * view.welded.diagonal;
    for (const std::vector<uint32_t>& group : edge_groups(b.open)) {
        if (group.size() < 3 || group.size() > 40 || group.size() >= 2 * piece_tris) continue;
        std::unordered_map<uint32_t, uint32_t> ends;
        for (uint32_t e : group) {
            ends[b.open[e].from] += 1;
            ends[b.open[e].to] += 1;
        }
        bool loop = true;
        size_t near = 0;
        for (const auto& [v, n] : ends) {
            if (n != 2) loop = false;
            const V3 p = view.pos(v);
            for (uint32_t o : others) {
                const V3 d = sub(p, view.pos(o));
                if (dot(d, d) <= reach * reach) {
                    ++near;
                    break;
                }
            }
        }
        if (!loop || 2 * near < ends.size()) continue;
        for (uint32_t e : group) b.cut.push_back(b.open[e]);
    }
}

// One cap over a group of cut edges: a centre vertex at the edges' mean,
// facing away from the piece's centroid, and a fan to the rim, mapped onto
// the cap texture by the rim's radius in the cap's plane.
void append_cap(Mesh& piece, const WeldedView& view, const std::vector<uint32_t>& group,
                const std::vector<DirectedEdge>& cut, V3 centroid, const CapStyle& style, uint8_t cap_flag) {
    V3 c;
    for (uint32_t e : group) {
        const V3 a = view.pos(cut[e].from), b = view.pos(cut[e].to);
        c = {c.x + a.x + b.x, c.y + a.y + b.y, c.z + a.z + b.z};
    }
    c = scale(c, 1.0 / (2.0 * double(group.size())));
    V3 n;
    for (uint32_t e : group) {
        const V3 k = cross(sub(view.pos(cut[e].from), c), sub(view.pos(cut[e].to), c));
        n = {n.x + k.x, n.y + k.y, n.z + k.z};
    }
    if (len(n) >= 0.00001) {
        n = scale(n, 1.0 / len(n));
        if (dot(n, sub(c, centroid)) < 0) n = scale(n, -1.0);
    } else {
        const V3 d = sub(c, centroid);
        n = len(d) > 0.00001 ? scale(d, 1.0 / len(d)) : V3{0, 1, 0};
    }
    const V3 h = std::fabs(n.y) < 0.9 ? V3{0, 1, 0} : V3{1, 0, 0};
    const V3 nh = cross(n, h);
    const V3 t = scale(nh, 1.0 / std::max(len(nh), 0.000001));
    const V3 s = cross(n, t);
    double r = 0.0001;
    for (uint32_t e : group)
        for (uint32_t v : {cut[e].from, cut[e].to}) {
            const V3 d = sub(view.pos(v), c);
            r = std::max(r, std::hypot(dot(d, t), dot(d, s)));
        }
    const uint32_t centre = append_vertex(piece, c, 128.0f, 128.0f, n, style.centre_shade, cap_flag);
    std::unordered_map<uint32_t, uint32_t> rim;
    const auto rim_vertex = [&](uint32_t w) {
        if (auto it = rim.find(w); it != rim.end()) return it->second;
        const V3 p = view.pos(w), d = sub(p, c);
        const float u = float(128.0 + 116.0 * std::clamp(dot(d, t) / r, -1.0, 1.0));
        const float v = float(128.0 + 116.0 * std::clamp(dot(d, s) / r, -1.0, 1.0));
        const uint32_t i = append_vertex(piece, p, u, v, n, style.rim_shade, cap_flag);
        rim.emplace(w, i);
        return i;
    };
    for (uint32_t e : group) {
        MeshTri tri;
        tri.vert0 = rim_vertex(cut[e].from);
        tri.vert1 = rim_vertex(cut[e].to);
        tri.vert2 = centre;
        tri.texture = style.texture;
        tri.texture2 = 0xFFFFFFFFu;
        tri.lightmap = -1;
        tri.one_sided = 0;
        tri.keep_winding = 0;
        tri.layer_mode = 0xFF;
        piece.tris.push_back(tri);
    }
}

}  // namespace

std::unique_ptr<Mesh> limb_submesh(const Mesh& mesh, uint8_t selector, uint8_t material) {
    const unsigned parts = selector >> 4, index = selector & 15u;
    if (selector < 0x20 || selector > 0xAF || index < 1 || index > parts) return nullptr;
    const uint32_t keep = index - 1;

    std::vector<uint8_t> labels;
    limb_split(mesh, parts, &labels, nullptr, nullptr);

    auto piece = std::make_unique<Mesh>(mesh);
    piece->tris.clear();
    for (size_t t = 0; t < mesh.tris.size(); ++t)
        if (labels[t] == keep) {
            MeshTri tri = mesh.tris[t];
            tri.one_sided = 0;
            piece->tris.push_back(tri);
        }
    if (piece->tris.empty()) return nullptr;

    const WeldedMesh welded = weld_mesh_positions(mesh);
    if (welded.positions.empty()) return piece;
    const WeldedView view{mesh, welded, split_vertex_count(mesh)};
    MeshEdges edges = mesh_edges(view, labels, keep);
    PieceBorder border = piece_border(view, labels, keep, edges, piece->tris.front().texture);
    if (border.counted == 0) return piece;
    close_open_borders(view, piece->tris.size(), edges.other, border);
    if (border.cut.size() < 3 || border.cut.size() > 512) return piece;

    CapStyle style = cap_style(material, border.own_texture);
    // A mesh whose first vertex flag has bit 0 gives its caps white shades
    // and that flag; any other gives them flag 0.
    const bool colour_shades = !mesh.vertex_flags.empty() && (mesh.vertex_flags[0] & 1u) != 0;
    if (colour_shades) style.centre_shade = style.rim_shade = int16_t(-1);
    const uint8_t cap_flag = colour_shades ? 1 : 0;
    for (const std::vector<uint32_t>& group : edge_groups(border.cut))
        if (group.size() >= 3) append_cap(*piece, view, group, border.cut, border.centroid, style, cap_flag);
    return piece;
}

}  // namespace qel::scene
