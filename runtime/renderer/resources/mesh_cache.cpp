// The mesh cache: upload into the static buffers, batching, the curved
// split, adoption and limbs, screen rectangles.
#include "runtime/renderer/resources/mesh_cache.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "runtime/renderer/states/draw_state.h"
#include "runtime/scene/assets/limb_submesh.h"

namespace qel::scene_render {

namespace {

// Copies scene meshes into shared static vertex and index buffers and remembers, by mesh address,
// where each landed and how its triangles group into batches. A first request through `gpu_mesh`
// leads to `upload_mesh`, which may refine curved triangles with `Builder` before writing at two
// byte cursors. Adopted meshes and limb pieces are owned here too. Since entries are keyed by
// pointer, an entry has to go before its mesh is freed, or a new mesh at the same address would
// find it. Forgetting a mesh does not give back its buffer space; `flush` rewinds everything.
constexpr std::uint64_t kBasis = 0x14650fb0739d0383ull;
constexpr std::uint64_t kPrime = 0x100000001b3ull;

float dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
float length(const float* a) { return std::sqrt(dot(a, a)); }

// Hashes the raw bits of the three floats, so positions must be identical to the bit to count as
// one place; 0.0 and -0.0 differ.
std::uint64_t position_key(const float* p) {
    std::uint64_t h = kBasis;
    for (int i = 0; i < 3; ++i) {
        std::uint32_t bits;
        std::memcpy(&bits, &p[i], 4);
        h = (h ^ bits) * kPrime;
    }
    return h;
}

// The draw attributes that keep consecutive triangles in one batch.
struct TriKey {
    std::uint32_t texture = 0;
    std::int32_t lightmap = -1;
    std::int32_t texture2 = -1;
    std::uint8_t mode = 0xFF, param = 0, env = 0;
    bool operator==(const TriKey&) const = default;
};

// Holds the first unit normal met at a position. `crease` is set once a later normal there points
// elsewhere, and is not cleared again.
struct NormalEntry {
    float n[3];
    bool crease = false;
};

class Builder {
public:
    Builder(std::vector<StaticVertex>& v, std::vector<std::uint32_t>& i, bool split_on, float edge,
            const std::unordered_map<std::uint64_t, NormalEntry>& normals)
        : vertices(v), indices(i), split(split_on), min_edge(edge), table(normals) {}

    // Adds one triangle, or four when it is split: one at each corner and one in the centre, all
    // wound like a, b, c. The split goes one level deep, so `middle` only receives original
    // vertices, the ones the normal table was built from.
    void emit(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
        if (split && should_split(a, b, c)) {
            const std::uint32_t ab = middle(a, b), bc = middle(b, c), ca = middle(c, a);
            for (std::uint32_t x : {a, ab, ca, ab, b, bc, ca, bc, c, ab, bc, ca}) indices.push_back(x);
        } else {
            indices.push_back(a);
            indices.push_back(b);
            indices.push_back(c);
        }
    }

private:
    static float distance(const StaticVertex& p, const StaticVertex& q) {
        const float d[3] = {q.position[0] - p.position[0], q.position[1] - p.position[1], q.position[2] - p.position[2]};
        return length(d);
    }
    static float cosine(const StaticVertex& p, const StaticVertex& q) {
        const float lp = length(p.normal), lq = length(q.normal);
        // A missing normal reads as no bend, so it cannot cause a split by itself.
        if (lp < 0.1f || lq < 0.1f) return 1.0f;
        return dot(p.normal, q.normal) / (lp * lq);
    }
    bool should_split(std::uint32_t a, std::uint32_t b, std::uint32_t c) const {
        const StaticVertex &va = vertices[a], &vb = vertices[b], &vc = vertices[c];
        const float longest = std::max({distance(va, vb), distance(vb, vc), distance(vc, va)});
        // Written as a negated comparison so that a NaN length also leaves the triangle whole.
        if (!(longest > min_edge)) return false;
        const float smallest = std::min({cosine(va, vb), cosine(vb, vc), cosine(vc, va)});
        // These cosines are bends of about 6 to 78 degrees. Flatter triangles stay as they are,
        // and sharper ones are treated as hard edges rather than rounded.
        return smallest > 0.2f && smallest < 0.995f;
    }
    // Appends the midpoint of an edge, pushed off the straight line to follow the normals at both
    // ends, and returns its index. Swapping the ends negates `d`, `ka` and `kb` along with their
    // roles, so the offset is the same: two triangles that run along a shared edge in opposite
    // directions get matching midpoints. A crease is not pushed, since its faces carry different
    // normals and would pull apart.
    std::uint32_t middle(std::uint32_t ia, std::uint32_t ib) {
        const StaticVertex a = vertices[ia], b = vertices[ib];
        StaticVertex m;
        for (int k = 0; k < 3; ++k) m.position[k] = (a.position[k] + b.position[k]) * 0.5f;
        for (int k = 0; k < 2; ++k) m.uv[k] = (a.uv[k] + b.uv[k]) * 0.5f;
        for (int k = 0; k < 2; ++k) m.uv2[k] = (a.uv2[k] + b.uv2[k]) * 0.5f;
        for (int k = 0; k < 3; ++k) m.normal[k] = (a.normal[k] + b.normal[k]) * 0.5f;
        m.shade = (a.shade + b.shade) * 0.5f;
        const auto ea = table.find(position_key(a.position)), eb = table.find(position_key(b.position));
        const float la = dot(a.normal, a.normal), lb = dot(b.normal, b.normal);
        // An endpoint without a normal of its own (another vertex at its
        // place gave the table entry) is not pushed: its offset is undefined.
        if (ea != table.end() && eb != table.end() && !ea->second.crease && !eb->second.crease && la > 0 && lb > 0) {
            const float d[3] = {b.position[0] - a.position[0], b.position[1] - a.position[1],
                                b.position[2] - a.position[2]};
            // Each factor tells how far the edge rises out of the tangent plane at that end. For
            // an edge from (0,0,0) to (1,0,0) with normals (-0.6,0.8,0) and (0.6,0.8,0), ka is
            // -0.6 and kb 0.6, so `off` is (0,0.12,0) and the midpoint becomes (0.5,0.12,0).
            const float ka = dot(d, a.normal) / la, kb = dot(d, b.normal) / lb;
            float off[3];
            for (int k = 0; k < 3; ++k) off[k] = (kb * b.normal[k] - ka * a.normal[k]) / 8.0f;
            // The push is capped at a fifth of the edge length, so steep normals cannot throw the
            // midpoint far out.
            const float limit = 0.2f * length(d), len = length(off);
            if (len > limit && len > 0)
                for (float& o : off) o *= limit / len;
            for (int k = 0; k < 3; ++k) m.position[k] += off[k];
        }
        const float ln = length(m.normal);
        if (ln > 0.1f)
            for (float& n : m.normal) n /= ln;
        vertices.push_back(m);
        return std::uint32_t(vertices.size() - 1);
    }

    std::vector<StaticVertex>& vertices;
    std::vector<std::uint32_t>& indices;
    bool split;
    float min_edge;
    const std::unordered_map<std::uint64_t, NormalEntry>& table;
};

}  // namespace

MeshCache::MeshCache(StaticBuffers buffers, MeshCacheOptions options, Traits traits)
    : buffers_(buffers),
      options_(options),
      traits_(traits ? std::move(traits) : Traits(mesh_traits)),
      limb_split_(scene::limb_submesh) {}

const GpuMesh& MeshCache::gpu_mesh(const scene::GuestRam& ram, const scene::Mesh* mesh) {
    if (auto it = meshes_.find(mesh); it != meshes_.end()) return it->second;
    if (repair_) {
        // The repaired copy lives only for the upload but is filed under the original's address,
        // so later lookups with the original find it.
        if (auto copy = repair_(ram, *mesh)) return *upload_mesh(ram, *copy, mesh);
    }
    return *upload_mesh(ram, *mesh, mesh);
}

const GpuMesh* MeshCache::upload_mesh(const scene::GuestRam& ram, const scene::Mesh& mesh, const scene::Mesh* key) {
    const MeshTraits traits = traits_(ram, mesh);
    const std::uint64_t n = mesh.vertex_count(), t = mesh.tris.size();
    // In the worst case a triangle is two-sided and both sides split, each adding 3 midpoints and
    // 12 indices: 6 vertices and 96 index bytes, against 24 bytes unsplit. The check runs before
    // any buffer or cursor changes, so a throw leaves both as they were.
    const bool refine = options_.geometry != 0 && !options_.snap;
    // 1. Room in both buffers for the worst case of the split.
    if (vertex_cursor_ + 44 * (n + (refine ? 6 * t : 0)) > buffers_.vertex_bytes ||
        index_cursor_ + t * (refine ? 96 : 24) > buffers_.index_bytes)
        throw std::runtime_error("scene renderer: static geometry buffers are full");

    GpuMesh g;
    g.shade_mode = shade_mode(traits.textured, traits.kind, traits.lit);
    // 2. Bounds, and 3. the vertices.
    const auto value = [](const std::vector<float>& list, std::size_t i) { return i < list.size() ? list[i] : 0.0f; };
    std::vector<StaticVertex> vertices(n);
    for (std::size_t i = 0; i < n; ++i) {
        StaticVertex& v = vertices[i];
        for (int k = 0; k < 3; ++k) v.position[k] = value(mesh.positions, i * 3 + k);
        for (int k = 0; k < 2; ++k) v.uv[k] = value(mesh.uvs, i * 2 + k);
        for (int k = 0; k < 2; ++k) v.uv2[k] = value(mesh.uv2, i * 2 + k);
        for (int k = 0; k < 3; ++k) v.normal[k] = value(mesh.normals, i * 3 + k);
        v.shade = float(mesh.tags[i]);
        for (int k = 0; k < 3; ++k) {
            g.bounds_min[k] = std::min(g.bounds_min[k], v.position[k]);
            g.bounds_max[k] = std::max(g.bounds_max[k], v.position[k]);
        }
    }
    // False for a repaired copy, whose address differs from `key`, and for a mesh with too few
    // positions, where zeros were filled in.
    g.own_geometry = n != 0 && &mesh == key && mesh.positions.size() >= 3 * n;

    // 4. Normal table.
    std::unordered_map<std::uint64_t, NormalEntry> normals;
    if (refine) {
        for (const StaticVertex& v : vertices) {
            const float len = length(v.normal);
            if (len < 0.1f) continue;
            const float unit[3] = {v.normal[0] / len, v.normal[1] / len, v.normal[2] / len};
            // All normals must be in the table before the first triangle is built, because a
            // crease may only show at a later vertex.
            auto [it, fresh] = normals.try_emplace(position_key(v.position));
            if (fresh) std::memcpy(it->second.n, unit, sizeof unit);
            else if (dot(it->second.n, unit) < 0.999f) it->second.crease = true;
        }
    }

    // 5. Triangles into batches.
    std::vector<std::uint32_t> indices;
    const bool split = refine && traits.kind != 7;
    Builder build(vertices, indices, split, options_.geometry == 1 ? 0.22f : 0.1f, normals);
    // The cursors count bytes. `first_index` is therefore absolute in the shared buffer, while the
    // index values themselves stay relative to this mesh's first vertex.
    const std::uint32_t base_index = std::uint32_t(index_cursor_ / 4);
    Batch run;
    TriKey run_key;
    bool started = false;
    std::size_t run_start = 0;
    // Drops a run without indices, which happens when all its triangles were damaged.
    const auto close = [&] {
        if (started && indices.size() > run_start) {
            run.index_count = std::uint32_t(indices.size() - run_start);
            g.batches.push_back(run);
        }
    };
    for (const scene::MeshTri& tri : mesh.tris) {
        TriKey k;
        k.texture = tri.texture;
        // With lightmaps and transparency both off, non-negative lightmap indices collapse to 0,
        // so triangles differing only there share a batch. Negative values are kept.
        k.lightmap = tri.lightmap < 0 || options_.lightmaps || options_.transparency ? tri.lightmap : 0;
        const std::int32_t second = std::int32_t(tri.texture2);
        // Without a usable second layer the other layer fields keep their defaults, so leftover
        // values in the triangle cannot break up a batch.
        if (second == -1 || (tri.layer_mode >= 8 && tri.layer_mode != 9 && tri.layer_mode != 10)) {
            k.texture2 = -1;
        } else {
            k.texture2 = second;
            k.mode = tri.layer_mode;
            k.param = tri.layer_param;
            k.env = tri.layer_flag;
        }
        if (!started || !(k == run_key)) {
            close();
            started = true;
            run_key = k;
            run = Batch{};
            run.texture_id = k.texture;
            run.lightmap_index = k.lightmap;
            run.texture2_id = k.texture2;
            run.combine_mode = k.mode;
            run.combine_param = k.param;
            run.env_flag = k.env;
            run.first_index = base_index + std::uint32_t(indices.size());
            run_start = indices.size();
        }
        const std::uint32_t a = tri.vert0, b = tri.vert1, c = tri.vert2;
        if (a >= n || b >= n || c >= n) continue;  // a damaged triangle names no stored vertex
        // A two-sided triangle is emitted once per winding but counts once in `triangle_count` and
        // in the centre.
        if (!tri.one_sided) {
            build.emit(a, b, c);
            build.emit(a, c, b);
        } else if (tri.keep_winding) {
            build.emit(a, b, c);
        } else {
            build.emit(a, c, b);
        }
        ++run.triangle_count;
        const float inv = 1.0f / float(run.triangle_count);
        for (int q = 0; q < 3; ++q) {
            const float centroid =
                (vertices[a].position[q] + vertices[b].position[q] + vertices[c].position[q]) / 3.0f;
            // Running mean of the centroids, with no sum to divide at the end: values 0, 3 and 6
            // give 0, 1.5 and then 3.
            run.center[q] += (centroid - run.center[q]) * inv;
        }
    }
    close();
    g.vertex_count = std::uint32_t(vertices.size());

    // 8. CPU copy and layout key.
    if (traits.kind != 7 && vertices.size() <= 16384) {
        g.cpu_vertices = vertices;
        // The key covers the vertex count, indices and batch ranges, but not positions. Batch
        // starts are taken relative to `base_index`, so the same layout gives the same key
        // wherever it lies in the buffer.
        std::uint64_t key_value = std::uint64_t(vertices.size()) ^ kBasis;
        for (std::uint32_t i : indices) key_value = (key_value ^ i) * kPrime;
        for (const Batch& bt : g.batches)
            key_value = (key_value ^ (std::uint64_t(bt.index_count) | std::uint64_t(bt.first_index - base_index) << 32)) *
                        kPrime;
        g.layout_key = key_value;
    }

    // 9. Into the static buffers.
    if (!vertices.empty())
        std::memcpy(buffers_.vertices + vertex_cursor_, vertices.data(), vertices.size() * sizeof(StaticVertex));
    if (!indices.empty())
        std::memcpy(buffers_.indices + index_cursor_, indices.data(), indices.size() * 4);
    g.first_vertex = std::uint32_t(vertex_cursor_ / 44);
    vertex_cursor_ += vertices.size() * sizeof(StaticVertex);
    index_cursor_ += indices.size() * 4;
    ++meshes_uploaded_;
    // 10. An entry already stored under the key stays.
    return &meshes_.try_emplace(key, std::move(g)).first->second;
}

// The hooks receive the pointer as a key for dropping what they hold about the mesh. Callers here
// run this while the mesh is still alive.
void MeshCache::forget_mesh(const scene::Mesh* mesh) {
    meshes_.erase(mesh);
    for (auto& f : forget_hooks_) f(mesh);
}

void MeshCache::adopt_mesh(std::uint32_t key, std::unique_ptr<scene::Mesh> mesh) {
    // The replaced mesh is held until the function returns, so its address stays unique while its
    // entry and the limb pieces cut from it are removed.
    std::unique_ptr<scene::Mesh> old = std::move(adopted_[key]);
    adopted_[key] = std::move(mesh);
    if (!old) return;
    forget_mesh(old.get());
    for (auto it = limbs_.begin(); it != limbs_.end();) {
        if (it->second.source == old.get()) {
            if (it->second.sub) forget_mesh(it->second.sub.get());
            it = limbs_.erase(it);
        } else {
            ++it;
        }
    }
}

const scene::Mesh* MeshCache::adopted(std::uint32_t key) const {
    const auto it = adopted_.find(key);
    return it == adopted_.end() ? nullptr : it->second.get();
}

const scene::Mesh* MeshCache::limb_mesh(const scene::Mesh* mesh, std::uint32_t mesh_address, std::uint8_t limb,
                                        std::uint8_t limb_material) {
    // The three parts occupy separate bits: limb 2, material 1 and address 0x1000 give 0x10000102.
    const std::uint64_t key = std::uint64_t(limb) | std::uint64_t(limb_material) << 8 | std::uint64_t(mesh_address) << 16;
    LimbMesh& entry = limbs_[key];
    // A piece is rebuilt when the source pointer or its triangle count changes; an edit that keeps
    // both goes unnoticed. A null result is remembered as well, so a limb without a piece is not
    // split again on each call.
    if (entry.source != mesh || entry.triangles != mesh->tris.size()) {
        if (entry.sub) forget_mesh(entry.sub.get());
        entry.sub.reset();
        try {
            entry.sub = limb_split_ ? limb_split_(*mesh, limb, limb_material) : nullptr;
        } catch (const std::bad_alloc&) {
            // No memory for the piece: it is skipped this frame and built
            // again the next time it is drawn.
            limbs_.erase(key);
            return nullptr;
        }
        entry.source = mesh;
        entry.triangles = mesh->tris.size();
    }
    return entry.sub.get();
}

// Projects the eight corners of the mesh's bounds and returns the pixel box around them as left,
// top, right, bottom. The box is not clamped to the output.
bool MeshCache::mesh_screen_rect(const GpuMesh& gpu, const float view[12], float sx, float sy, float cx, float cy,
                                 float near_plane, std::uint32_t output_width, std::uint32_t output_height,
                                 float game_width, std::int32_t rect[4]) const {
    const float z0 = 1.5f * near_plane;
    float lo[2] = {1e30f, 1e30f}, hi[2] = {-1e30f, -1e30f};
    const float kx = float(output_width) / game_width, ky = float(output_height) / 384.0f;
    for (int corner = 0; corner < 8; ++corner) {
        const float p[3] = {(corner & 1) ? gpu.bounds_max[0] : gpu.bounds_min[0],
                            (corner & 2) ? gpu.bounds_max[1] : gpu.bounds_min[1],
                            (corner & 4) ? gpu.bounds_max[2] : gpu.bounds_min[2]};
        const auto row = [&](int r) { return view[r] * p[0] + view[3 + r] * p[1] + view[6 + r] * p[2] + view[9 + r]; };
        const float depth = row(2);
        // One corner too close to the near plane, or behind it, makes the division meaningless for
        // the whole box, so the call fails and `rect` stays untouched.
        if (!(depth > z0)) return false;
        const float x = (row(0) / depth * sx + cx) * kx;
        // Game y runs upwards over 384 units and output y downwards: with an output height of 768,
        // game y 100 lands on row 568.
        const float y = (384.0f - (row(1) / depth * sy + cy)) * ky;
        lo[0] = std::min(lo[0], x);
        lo[1] = std::min(lo[1], y);
        hi[0] = std::max(hi[0], x);
        hi[1] = std::max(hi[1], y);
    }
    // Rounding goes outwards and adds 6 pixels on each side.
    rect[0] = std::int32_t(std::floor(lo[0])) - 6;
    rect[1] = std::int32_t(std::floor(lo[1])) - 6;
    rect[2] = std::int32_t(std::ceil(hi[0])) + 6;
    rect[3] = std::int32_t(std::ceil(hi[1])) + 6;
    return true;
}

// Invalidates every `GpuMesh` and owned mesh pointer handed out earlier, and later uploads
// overwrite the buffers from the start. Nothing may still be drawing from the old contents.
void MeshCache::flush() {
    meshes_.clear();
    limbs_.clear();
    adopted_.clear();
    vertex_cursor_ = index_cursor_ = 0;
}

}  // namespace qel::scene_render
