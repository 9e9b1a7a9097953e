// World-sound scan of the rebuilt scene: mesh summaries, static boxes,
// tracked movers, generators, the wind edge and the publication.
#include "runtime/audio/design/world/world_sound_scan.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <tuple>

#include "runtime/platform/files/output_path_guard.h"
#include "runtime/platform/files/diagnostic_output.h"

namespace qel::world_sound {
namespace {

// Turns the drawn scene into a list of sound sources and publishes it. Each mesh is reduced once
// to clusters of sounding triangles and a list of near-level ones; a scan places the clusters in
// the world as merged static boxes, or follows the object as a mover once it has travelled far
// enough. Generators add static boxes, and the level triangles around the heroes give one wind
// source at the nearest drop. Static boxes last until the level word changes, while movers and the
// wind edge are rebuilt by each scan that runs.
constexpr std::size_t kMaxStatics = 232;
// With 232 static boxes, 20 movers and one wind edge, a published list holds at most 253 sources.
constexpr std::size_t kMaxMoving = 20;
constexpr std::size_t kMaxFlats = 20000;
constexpr std::size_t kMaxMeshes = 8192;

// Kinds that spread over surfaces; add_static joins them across wider gaps and into larger boxes.
bool liquid(std::uint8_t k) { return k == 1 || k == 2 || k == 3 || k == 4 || k == 5 || k == 9 || k == 22; }

float length3(float const* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

}  // namespace

// The matrix is stored by columns, with the translation in m[9] to m[11]. `out` must not overlap
// `p`, since out[0] is written before p[0] is read for the last time.
void transform_point(std::array<float, 12> const& m, float const* p, float* out) {
    for (int a = 0; a < 3; ++a) out[a] = m[a] * p[0] + m[3 + a] * p[1] + m[6 + a] * p[2] + m[9 + a];
}

WorldSoundScanner::WorldSoundScanner(TextureFacts& facts, std::string dump_path, OutputPathGuard const* guard)
    : kinds_(facts), dump_path_(std::move(dump_path)), guard_(guard) {}

// Summaries are keyed by the mesh's address. The returned reference may point to scratch_ or into
// a cache that a later call clears, so finish with it before calling again. `cls` only travels on
// to the names log.
WorldSoundScanner::MeshSummary const& WorldSoundScanner::mesh_of(Mesh const& mesh, signed char cls) {
    if (auto it = mesh_cache_.find(&mesh); it != mesh_cache_.end()) return it->second;
    MeshSummary w;
    bool keep = true;
    std::map<std::tuple<std::uint8_t, long, long, long>, std::size_t> cells;
    for (MeshTri const& t : mesh.tris) {
        if (t.v[0] >= mesh.positions.size() || t.v[1] >= mesh.positions.size() || t.v[2] >= mesh.positions.size())
            continue;
        // Recorded before the kind is known, so a silent mesh can still count as lightmapped when
        // scan looks for large movers.
        if (t.lightmap >= 0) w.lightmapped = true;
        auto const& a = mesh.positions[t.v[0]];
        auto const& b = mesh.positions[t.v[1]];
        auto const& c = mesh.positions[t.v[2]];
        float u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        float v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        float n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        float n2 = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
        // Compares squares to avoid a root: 0.75 is the squared cosine of 30 degrees, so triangles
        // tilted less than that count as floor, whichever way they face. The n2 test drops
        // triangles without area.
        if (n2 > 1e-8f && n[1] * n[1] > 0.75f * n2 && w.flats.size() < kMaxFlats)
            w.flats.push_back({a[0], a[1], a[2], b[0], b[1], b[2], c[0], c[1], c[2]});
        bool missing = false;
        std::uint8_t k = kinds_.kind(t.tid, &missing, cls);
        if (missing) keep = false;
        if (k == 0) continue;
        // Pool, river or sea triangles steeper than about 57 degrees become waterfall. A normal of
        // (1, 0.5, 0) gives 0.25 against 0.3 * 1.25 = 0.375 and is converted.
        if ((k == 2 || k == 3 || k == 22) && n2 > 1e-8f && n[1] * n[1] < 0.3f * n2) k = 4;
        long cell[3];
        for (int ax = 0; ax < 3; ++ax)
            cell[ax] = static_cast<long>(std::floor((a[ax] + b[ax] + c[ax]) / 3.0f / 8.0f));
        auto key = std::make_tuple(k, cell[0], cell[1], cell[2]);
        auto it = cells.find(key);
        if (it == cells.end()) {
            it = cells.emplace(key, w.clusters.size()).first;
            // The box starts inside out so that the first triangle sets all its sides. It can
            // reach beyond its cell, because whole triangles are added.
            w.clusters.push_back(Cluster{k, {1e30f, 1e30f, 1e30f}, {-1e30f, -1e30f, -1e30f}});
        }
        Cluster& cl = w.clusters[it->second];
        for (auto const* p : {&a, &b, &c}) {
            for (int ax = 0; ax < 3; ++ax) {
                cl.min[ax] = std::min(cl.min[ax], (*p)[ax]);
                cl.max[ax] = std::max(cl.max[ax], (*p)[ax]);
            }
        }
    }
    // Some texture name could not be read yet. The partial summary serves this call but is not
    // cached, so the next call tries the names again.
    if (!keep) {
        scratch_ = std::move(w);
        return scratch_;
    }
    if (mesh_cache_.size() > kMaxMeshes) mesh_cache_.clear();
    return mesh_cache_.emplace(&mesh, std::move(w)).first->second;
}

// Adds a box to the first source of its kind that can take it, else as a new source. A merge keeps
// the source's id. Touching pools spanning x 0..30 and 31..60 stay apart, since they do not
// overlap and their union of 60 exceeds 48.
void WorldSoundScanner::add_static(std::uint8_t kind, float const* min, float const* max) {
    bool wide = liquid(kind);
    float m = wide ? 2.0f : 1.0f, limit = wide ? 48.0f : 6.0f;
    for (Source& s : statics_) {
        if (s.kind != kind) continue;
        bool touch = true;
        for (int a = 0; a < 3; ++a) touch = touch && min[a] <= s.max[a] + m && max[a] >= s.min[a] - m;
        if (!touch) continue;
        bool inside = true;
        for (int a = 0; a < 3; ++a) inside = inside && min[a] >= s.min[a] && max[a] <= s.max[a];
        // Returning without setting dirty_ keeps a box that is already covered from causing a
        // publication.
        if (inside) return;
        float ox = std::min(max[0], s.max[0]) - std::max(min[0], s.min[0]);
        float oz = std::min(max[2], s.max[2]) - std::max(min[2], s.min[2]);
        auto area = [](float const* lo, float const* hi) {
            // Each side counts as at least 0.5, so a thin sheet still has an area to compare with.
            return std::max(0.5f, hi[0] - lo[0]) * std::max(0.5f, hi[2] - lo[2]);
        };
        // Overlap must exceed half the smaller footprint. Two 10 by 10 boxes shifted by 4 share 60
        // of 100 and merge, whatever the size of the union.
        bool merge = ox > 0 && oz > 0 && ox * oz > 0.5f * std::min(area(s.min, s.max), area(min, max));
        if (!merge) {
            float ux = std::max(max[0], s.max[0]) - std::min(min[0], s.min[0]);
            float uz = std::max(max[2], s.max[2]) - std::min(min[2], s.min[2]);
            merge = ux <= limit && uz <= limit;
        }
        if (merge) {
            for (int a = 0; a < 3; ++a) {
                s.min[a] = std::min(s.min[a], min[a]);
                s.max[a] = std::max(s.max[a], max[a]);
            }
            dirty_ = true;
            return;
        }
    }
    // The limit is tested after the merge loop, so a full list can still grow its existing boxes.
    if (statics_.size() >= kMaxStatics) return;
    Source s;
    s.kind = kind;
    s.dynamic = 0;
    s.id = next_id_++;
    std::copy(min, min + 3, s.min);
    std::copy(max, max + 3, s.max);
    statics_.push_back(s);
    dirty_ = true;
}

// Finds the nearest missing floor around the heroes' average position. Floor triangles mark a grid
// of 24 by 24 cells, 2 units each, and 16 rays then look for the first unmarked cell. Returns
// false and leaves `out` alone when no usable hero exists or every ray stays on floor.
bool WorldSoundScanner::wind_edge(SceneFrameView const& frame, SceneWorld& world, Source& out) {
    if (!frame.heroes_read) return false;
    float c[3] = {0, 0, 0};
    int n = 0;
    for (auto const& h : frame.heroes) {
        if (!h.active || !std::isfinite(h.pos[0]) || !std::isfinite(h.pos[1]) || !std::isfinite(h.pos[2])) continue;
        for (int a = 0; a < 3; ++a) c[a] += h.pos[a];
        ++n;
    }
    if (n == 0) return false;
    for (float& v : c) v /= static_cast<float>(n);
    constexpr int kCells = 24;
    std::array<bool, kCells * kCells> floor{};
    float x0 = c[0] - 24.0f, z0 = c[2] - 24.0f;
    for (std::uint16_t idx : frame.draw_order) {
        if (idx >= frame.objects.size()) continue;
        SceneObjectView const& o = frame.objects[idx];
        if (o.inherited || o.lod_class == 9) continue;
        if (std::fabs(o.transform[9] - c[0]) > o.radius + 30.0f || std::fabs(o.transform[11] - c[2]) > o.radius + 30.0f)
            continue;
        Mesh const* mesh = world.mesh(o);
        if (!mesh || mesh->tris.empty()) continue;
        for (auto const& f : mesh_of(*mesh, o.lod_class).flats) {
            float p[3][3];
            for (int k = 0; k < 3; ++k) transform_point(o.transform, &f[k * 3], p[k]);
            float cy = (p[0][1] + p[1][1] + p[2][1]) / 3.0f;
            // Only floor from 6 below to 2.5 above the heroes' average height counts, so a ledge
            // over a deep pit is still an edge.
            if (cy < c[1] - 6.0f || cy > c[1] + 2.5f) continue;
            float lo_x = std::min({p[0][0], p[1][0], p[2][0]}), hi_x = std::max({p[0][0], p[1][0], p[2][0]});
            float lo_z = std::min({p[0][2], p[1][2], p[2][2]}), hi_z = std::max({p[0][2], p[1][2], p[2][2]});
            // Clamping makes the range empty for triangles outside the grid: one starting 50 units
            // past x0 gets i0 = 25 and i1 = 23.
            int i0 = std::max(0, static_cast<int>(std::floor((lo_x - x0) / 2.0f)));
            int i1 = std::min(kCells - 1, static_cast<int>(std::floor((hi_x - x0) / 2.0f)));
            int j0 = std::max(0, static_cast<int>(std::floor((lo_z - z0) / 2.0f)));
            int j1 = std::min(kCells - 1, static_cast<int>(std::floor((hi_z - z0) / 2.0f)));
            for (int i = i0; i <= i1; ++i) {
                for (int j = j0; j <= j1; ++j) {
                    float px = x0 + 2.0f * static_cast<float>(i) + 1.0f, pz = z0 + 2.0f * static_cast<float>(j) + 1.0f;
                    float e[3];
                    for (int k = 0; k < 3; ++k) {
                        float const* a = p[k];
                        float const* b = p[(k + 1) % 3];
                        e[k] = (b[0] - a[0]) * (pz - a[2]) - (b[2] - a[2]) * (px - a[0]);
                    }
                    // The cell centre is inside when all three edge products share a sign. Both
                    // signs are accepted because the winding may run either way.
                    if ((e[0] >= 0 && e[1] >= 0 && e[2] >= 0) || (e[0] <= 0 && e[1] <= 0 && e[2] <= 0))
                        floor[static_cast<std::size_t>(i * kCells + j)] = true;
                }
            }
        }
    }
    int best = 0;
    float best_angle = 0.0f;
    for (int r = 0; r < 16; ++r) {
        float angle = static_cast<float>(r) * std::numbers::pi_v<float> / 8.0f;
        float cs = std::cos(angle), sn = std::sin(angle);
        for (int d = 2; d <= 14; ++d) {
            float px = c[0] + static_cast<float>(d) * cs, pz = c[2] + static_cast<float>(d) * sn;
            int i = static_cast<int>(std::floor((px - x0) / 2.0f)), j = static_cast<int>(std::floor((pz - z0) / 2.0f));
            if (i < 0 || j < 0 || i >= kCells || j >= kCells) break;
            if (!floor[static_cast<std::size_t>(i * kCells + j)]) {
                // Rays start at distance 2, so 0 can mean that nothing was found. On a tie the
                // lower-numbered direction stays.
                if (best == 0 || d < best) best = d, best_angle = angle;
                break;
            }
        }
    }
    if (best == 0) return false;
    out = Source{};
    out.kind = 20;
    out.dynamic = 1;
    out.id = 0xFFFF;
    float ex = c[0] + static_cast<float>(best) * std::cos(best_angle);
    float ez = c[2] + static_cast<float>(best) * std::sin(best_angle);
    out.min[0] = ex, out.min[1] = c[1] - 8.0f, out.min[2] = ez;
    out.max[0] = ex, out.max[1] = c[1], out.max[2] = ez;
    // Here speed carries closeness: 1 for an edge at 2 units, 0.5 at 8 and 0 at 14.
    out.speed = std::clamp(1.0f - (static_cast<float>(best) - 2.0f) / 12.0f, 0.0f, 1.0f);
    return true;
}

void WorldSoundScanner::scan(SceneFrameView const& frame, SceneWorld& world) {
    // This runs before the one-in-four test below, so a level change is not missed on a skipped
    // call. Setting dirty_ makes the next scan publish even an empty list, which replaces the old
    // level's sources.
    if (static_cast<std::int64_t>(frame.level_word) != level_) {
        level_ = frame.level_word;
        statics_.clear();
        dynamics_.clear();
        tracks_.clear();
        seen_.clear();
        next_id_ = 1;
        dirty_ = true;
    }
    if (calls_++ % 4 != 0) return;
    double now = frame.time;
    std::vector<Source> dyn;
    std::size_t moving_count = 0;
    for (std::uint16_t idx : frame.draw_order) {
        if (idx >= frame.objects.size()) continue;
        SceneObjectView const& o = frame.objects[idx];
        Mesh const* mesh = world.mesh(o);
        if (!mesh || mesh->tris.empty()) continue;
        MeshSummary const& w = mesh_of(*mesh, o.lod_class);
        // Large lightmapped objects are tracked even without a sounding texture, since they may
        // turn out to be movers.
        bool big = o.radius >= 2.5f && o.lod_class != 9 && w.lightmapped;
        if (w.clusters.empty() && !big) continue;
        Track& tr = tracks_[o.node];
        float p[3] = {o.transform[9], o.transform[10], o.transform[11]};
        double t = now - tr.last_seen;
        // A step needs an earlier position less than 0.5 ago in frame time. Requiring now to be
        // later also prevents a division by zero when a node is drawn twice in a frame.
        if (tr.last_seen >= 0 && now > tr.last_seen && t < 0.5) {
            float step[3] = {p[0] - tr.pos[0], p[1] - tr.pos[1], p[2] - tr.pos[2]};
            float d = length3(step);
            // A jump of 20 units or more leaves velocity and distance as they were, but the new
            // position is still stored below.
            if (d < 20.0f) {
                // Moves halfway to the measured velocity: from rest, steps of 2 units per 0.1 give
                // 10, then 15.
                for (int a = 0; a < 3; ++a)
                    tr.velocity[a] += 0.5f * (step[a] / static_cast<float>(t) - tr.velocity[a]);
                tr.speed = length3(tr.velocity);
                tr.travelled += d;
                if (d > 0.02f) tr.last_moved = now;
                // The path length is summed, not the distance from the start, so swinging in place
                // also counts. Once set, `moving` lasts as long as the track.
                if (!tr.moving && tr.travelled > 1.5f) {
                    tr.moving = true;
                    tr.id = static_cast<std::uint16_t>(next_id_ | 0x8000);
                    ++next_id_;
                }
            }
        }
        std::copy(p, p + 3, tr.pos);
        tr.last_seen = now;
        if (tr.moving) {
            // A mover that has rested for 3 gives no source, but its track remains and it sounds
            // again when it moves.
            if (!(tr.last_moved >= 0 && now - tr.last_moved < 3.0)) continue;
            // A large object starts as 18, and a boat, flag, pool, river or sea cluster turns it
            // into 19. A small one takes its first kind among 6, 7, 16 and 17, unless it has a
            // boat cluster, which always wins.
            std::uint8_t v = big ? 18 : 0;
            for (Cluster const& cl : w.clusters) {
                std::uint8_t k = cl.kind;
                if (k == 2 || k == 3 || k == 15 || k == 19 || k == 22) {
                    if (k == 19 || big) v = 19;
                } else if (v == 0) {
                    v = (k == 6 || k == 7 || k == 16 || k == 17) ? k : 0;
                }
            }
            float r = std::max(1.0f, o.radius);
            if (v == 18) {
                for (Source const& s : statics_) {
                    if (s.kind != 2 && s.kind != 3 && s.kind != 5 && s.kind != 22) continue;
                    // A plain mover near the surface of known water becomes a boat. With r = 4 it
                    // must lie within 4 units of the box sideways and less than 6 from its top.
                    if (p[0] >= s.min[0] - r && p[0] <= s.max[0] + r && p[2] >= s.min[2] - r && p[2] <= s.max[2] + r &&
                        std::fabs(p[1] - s.max[1]) < 0.5f * r + 4.0f) {
                        v = 19;
                        break;
                    }
                }
            }
            if (v == 0 || moving_count >= kMaxMoving) continue;
            Source s;
            s.kind = v;
            s.dynamic = 1;
            s.id = tr.id;
            for (int a = 0; a < 3; ++a) {
                s.min[a] = p[a] - 0.6f * r;
                s.max[a] = p[a] + 0.6f * r;
                s.velocity[a] = tr.velocity[a];
            }
            s.speed = tr.speed;
            dyn.push_back(s);
            ++moving_count;
            continue;
        }
        std::uint64_t key = (static_cast<std::uint64_t>(o.node) << 32) | o.lod;
        // A node that is not moving adds its boxes once per level for each LOD; later scans stop
        // here.
        if (!seen_.insert(key).second) continue;
        for (Cluster const& cl : w.clusters) {
            float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
            // All eight corners are transformed because under a rotation the two extreme corners
            // alone would not bound the box.
            for (int corner = 0; corner < 8; ++corner) {
                float q[3] = {(corner & 1) ? cl.max[0] : cl.min[0], (corner & 2) ? cl.max[1] : cl.min[1],
                              (corner & 4) ? cl.max[2] : cl.min[2]};
                float out[3];
                transform_point(o.transform, q, out);
                for (int a = 0; a < 3; ++a) lo[a] = std::min(lo[a], out[a]), hi[a] = std::max(hi[a], out[a]);
            }
            std::uint8_t kind = cl.kind;
            if (kind == 2 && (o.flags & (1u << 28)) && o.fluid_slot >= 0 && o.fluid_slot <= 19 &&
                world.slot_flows(o.fluid_slot))
                kind = 3;
            add_static(kind, lo, hi);
        }
    }
    for (auto const& g : frame.generators) {
        // A radius of 5 is held to 3, giving a box 6 wide and 6 high that stands on the centre.
        // Generators are added again on each scan, and an unchanged one normally falls inside its
        // earlier box.
        float e = std::clamp(g.radius, 0.5f, 3.0f);
        float lo[3] = {g.centre[0] - e, g.centre[1], g.centre[2] - e};
        float hi[3] = {g.centre[0] + e, g.centre[1] + 2.0f * e, g.centre[2] + e};
        add_static(12, lo, hi);
    }
    for (Source& s : statics_) {
        // Runs after all boxes are added, so pools that grew past 60 by merging are caught too.
        // From then on the box merges with kind 22, no longer with kind 2.
        if (s.kind == 2 && (s.max[0] - s.min[0] > 60.0f || s.max[2] - s.min[2] > 60.0f)) {
            s.kind = 22;
            dirty_ = true;
        }
    }
    Source edge;
    if (wind_edge(frame, world, edge)) dyn.push_back(edge);
    for (auto it = tracks_.begin(); it != tracks_.end();) {
        // Drops nodes unseen for more than 10, and tracks more than 1 ahead of the present, as
        // happens when frame time goes back.
        bool stale = it->second.last_seen < now - 10.0 || it->second.last_seen > now + 1.0;
        it = stale ? tracks_.erase(it) : std::next(it);
    }
    // dynamics_ still holds the previous scan's list here. Testing it gives one more publication
    // after the last mover is gone, which removes it from the listener's list.
    if (dirty_ || !dyn.empty() || !dynamics_.empty()) {
        dynamics_ = std::move(dyn);
        dirty_ = false;
        publish_list(frame.level_word);
    }
}

void WorldSoundScanner::publish_list(std::uint32_t level) {
    // Static sources come first, so a cut at kMaxPublished in the dump drops movers and the wind
    // edge before them.
    std::vector<Source> list = statics_;
    list.insert(list.end(), dynamics_.begin(), dynamics_.end());
    publish(static_cast<std::int32_t>(level), list.data(), list.size());
    ++publications_;
    if (dump_path_.empty()) return;
    // Each publication replaces the file, which then shows the latest list. The list is already
    // published, so a failed open costs only the dump.
    std::FILE* f = open_diagnostic_output(dump_path_, "world-sound dump", OutputMode::replace, guard_);
    if (!f) return;
    std::size_t n = std::min<std::size_t>(list.size(), kMaxPublished);
    for (std::size_t i = 0; i < n; ++i) {
        Source const& s = list[i];
        std::fprintf(f, "%04x %s %u %u %.2f %.2f %.2f %.2f %.2f %.2f %.3f\n", level & 0xFFFFu, kind_name(s.kind),
                     unsigned(s.id), unsigned(s.dynamic), double(s.min[0]), double(s.min[1]), double(s.min[2]),
                     double(s.max[0]), double(s.max[1]), double(s.max[2]), double(s.speed));
    }
    std::fclose(f);
}

}  // namespace qel::world_sound
