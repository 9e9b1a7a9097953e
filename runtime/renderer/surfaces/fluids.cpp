/*
 * Decides which fluid a textured draw shows, packs that into surface bits, and measures how
 * scrolling textures move across the world. Names, codes and content keys feed fluid_draw_rule,
 * whose result supplies the kind for fluid_surface_bits. FlowState::step has to run once per frame
 * before fluid_flow reads its velocities and phases, which the texture basis of a mesh turns into
 * world motion. Separately, FluidCells groups triangles into boxes that merge_boxes reduces to a
 * small number.
 */
#include "runtime/renderer/surfaces/fluids.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "runtime/renderer/surfaces/fluid_keys.h"

namespace qel::scene_render::surfaces {
namespace {

std::string upper(std::string_view name) {
    std::string s(name);
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The search is case-sensitive. The water and goo tests pass an upper-cased name, while glass_bits
// passes names as stored, so a lower-case "glass" is not matched there.
bool holds_any(std::string_view s, std::initializer_list<std::string_view> words) {
    return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return s.find(w) != s.npos; });
}

void grow(FlBox& box, const float* p) {
    for (int k = 0; k < 3; ++k) {
        box[static_cast<std::size_t>(k)] = std::min(box[static_cast<std::size_t>(k)], p[k]);
        box[static_cast<std::size_t>(k + 3)] = std::max(box[static_cast<std::size_t>(k + 3)], p[k]);
    }
}

// Distance between two boxes along one axis, 0 when they touch or overlap. Spans 0 to 4 and 6 to 9
// give 6 - 4 = 2.
float gap(const FlBox& a, const FlBox& b, int axis) {
    const auto i = static_cast<std::size_t>(axis);
    return std::max({0.0f, a[i] - b[i + 3], b[i] - a[i + 3]});
}

void cross(const double* u, const double* v, double* n) {
    n[0] = u[1] * v[2] - u[2] * v[1], n[1] = u[2] * v[0] - u[0] * v[2], n[2] = u[0] * v[1] - u[1] * v[0];
}

void to_world(const float w[12], const float* p, double* out) {
    for (int k = 0; k < 3; ++k) out[k] = double{w[k]} * p[0] + double{w[3 + k]} * p[1] + double{w[6 + k]} * p[2] + w[9 + k];
}

}  // namespace

bool name_marks_water(std::string_view name) {
    if (name.size() <= 1) return false;
    return holds_any(upper(name), {"WATER", "RIVER", "LAKE", "MURKY", "_SEA", "WHITECAPS"});
}

std::uint8_t goo_kind_of_name(std::string_view name) {
    if (name.size() <= 1) return 0;
    return holds_any(upper(name), {"SLUDGE", "OOZE", "TARPIT"}) ? kGooSludge : 0;
}

std::vector<bool> glass_bits(const std::vector<std::string>& names) {
    std::vector<bool> bits;
    bits.reserve(names.size());
    for (const std::string& n : names) bits.push_back(holds_any(n, {"GLASS", "WINDOW", "PANE"}));
    return bits;
}

FluidDrawResult fluid_draw_rule(const FluidDrawFacts& f) {
    FluidDrawResult r;
    // Goo is settled first and leaves `store` at none, so it never enters the kind cache. A water
    // name or the lava effect class overrides it; a lava surface code or content key does not.
    if (!f.named_water && f.goo != 0 && f.effect_class != kEffectClassLava) {
        r.goo = f.goo;
        return r;
    }
    const bool ice_realm = f.realm == kIceRealm;
    FluidKind decided = FluidKind::none;
    // Lava evidence outranks a water name. Without a water name, a water code or key decides
    // something only in the ice realm; elsewhere the draw falls back to the cached kind.
    if (f.effect_class == kEffectClassLava || f.surface_code == kSurfaceCodeLava || fluid_hash::is_lava(f.content_key))
        decided = FluidKind::lava;
    else if (f.named_water)
        decided = ice_realm ? FluidKind::ice : FluidKind::water;
    else if ((f.surface_code == kSurfaceCodeWater || fluid_hash::is_water(f.content_key)) && ice_realm)
        decided = FluidKind::ice;
    // The stored kind is set before the level test, because level belongs to the draw and not to
    // the texture. A steep draw of a texture named as water gets kind none but still stores water,
    // so a level draw of it stays water.
    r.store = decided;
    r.kind = decided != FluidKind::none ? decided : f.cached;
    if (r.kind == FluidKind::water && !f.level) r.kind = FluidKind::none;
    return r;
}

std::uint32_t fluid_surface_bits(FluidKind kind, std::uint8_t goo, int water_quality, bool water_pass,
                                 int ocean_mode) {
    // The clamp keeps quality within its two bits, so it cannot spill into bit 16. Water at
    // quality 3 with the water pass and a nonzero ocean mode gives 0x3000 + 0xC000 + 0x10000 +
    // 0x20000 = 0x3F000.
    const auto quality = static_cast<std::uint32_t>(std::clamp(water_quality, 0, 3)) << 14;
    if (kind == FluidKind::none) return goo != 0 ? (std::uint32_t{goo} & 7u) << 18 | quality : 0u;
    std::uint32_t bits = static_cast<std::uint32_t>(kind) << 12 | quality;
    if (kind != FluidKind::lava && water_quality >= 2 && water_pass) bits |= 1u << 16;
    if (kind == FluidKind::water && water_pass && ocean_mode != 0) bits |= 1u << 17;
    return bits;
}

bool FlowState::step(double t, const Offsets& now, std::string* log) {
    const double l = last_time_;
    const bool reset = l >= 0 && t < l - 1;
    // Offsets wrap, so the shortest way round is taken: from 0.95 to 0.05 is -0.9, which becomes
    // +0.1. A move of more than half a repeat in one step therefore reads as motion the other way.
    const auto frac = [](double d) { return d - std::round(d); };
    if (l >= 0 && t > l + 0.0001 && t < l + 0.5) {
        for (std::size_t s = 0; s < kSlots; ++s) {
            const double ru = frac(double{now[s][0]} - last_[s][0]), rv = frac(double{now[s][1]} - last_[s][1]);
            if (ru != 0 || rv != 0) {
                // Speed is taken over the time since the slot last changed, not since the last
                // frame, because a slot may change less often than frames are drawn. A move of
                // 0.02 after 0.04 seconds gives 0.5 per second. The first change seen only starts
                // the clock.
                const double since = t - changed_[s];
                if (changed_[s] >= 0 && since > 0.0001 && since < 0.5)
                    velocity_[s] = {static_cast<float>(ru / since), static_cast<float>(rv / since)};
                changed_[s] = t;
            } else if (changed_[s] >= 0 && t - changed_[s] > 0.5) {
                velocity_[s] = {0, 0};
            }
        }
        if (log)
            for (std::size_t s = 0; s < kSlots; ++s)
                if (velocity_[s][0] != 0 || velocity_[s][1] != 0) {
                    char line[160];
                    std::snprintf(line, sizeof line, "fluid flow: slot %d velocity %.4f %.4f per second (game time %.3f)\n",
                                  static_cast<int>(s), static_cast<double>(velocity_[s][0]),
                                  static_cast<double>(velocity_[s][1]), t);
                    *log += line;
                }
    } else if (l >= 0 && t != l) {
        // After a jump in time, forward or back, the old speeds no longer hold. Setting the change
        // times to -1 stops the next change from being measured across the jump.
        for (auto& v : velocity_) v = {0, 0};
        changed_.fill(-1);
    }
    if (l >= 0 && t != l)
        for (std::size_t s = 0; s < kSlots; ++s)
            for (std::size_t k = 0; k < 2; ++k) {
                double& p = phase_[s][k];
                p += frac(double{now[s][k]} - last_[s][k]);
                // Taking off whole multiples of 256 keeps the number small without altering its
                // fraction: 1024.25 becomes 0.25.
                if (std::fabs(p) > 1024) p = std::fmod(p, 256.0);
            }
    // This must come last, since both the velocities and the phases above compare against the
    // previous offsets. A repeated time changes nothing, so a paused game keeps its flow.
    if (t != l) {
        last_ = now;
        last_time_ = t;
    }
    return reset;
}

std::uint64_t fluid_cell_key(float x, float y, float z, float cell) {
    // Flooring before the cast gives negative coordinates cells of their own, and the mask keeps
    // 20 bits of each. With 10-unit cells, x 25, y 4, z -5 gives parts 2, 1 and 0xFFFFF. Cells
    // 2^20 apart on an axis share a key.
    const auto part = [](float v) { return static_cast<std::uint64_t>(static_cast<std::int64_t>(std::floor(v))) & 0xFFFFFu; };
    return part(x / cell) << 40 | part(z / cell) << 20 | part(y / 3.0f);
}

void FluidCells::add(const float* a, const float* b, const float* c, bool level_only) {
    if (level_only) {
        const double u[3] = {double{b[0]} - a[0], double{b[1]} - a[1], double{b[2]} - a[2]};
        const double v[3] = {double{c[0]} - a[0], double{c[1]} - a[1], double{c[2]} - a[2]};
        double n[3];
        cross(u, v, n);
        const double len2 = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
        // Squaring avoids a root and accepts triangles facing up or down. Triangles of almost no
        // area have no usable normal and are kept.
        if (len2 > 1e-8 && n[1] * n[1] < 0.55 * len2) return;  // steeper than about 42 degrees
    }
    const std::uint64_t key = fluid_cell_key((a[0] + b[0] + c[0]) / 3.0f, (a[1] + b[1] + c[1]) / 3.0f,
                                             (a[2] + b[2] + c[2]) / 3.0f, cell_);
    // The index is the size before the push, so the push must follow at once to keep map and list
    // in step. The centre picks the cell, but the box grows by whole corners and may reach outside
    // it.
    const auto [it, fresh] = index_.try_emplace(key, boxes_.size());
    if (fresh) boxes_.push_back(kEmptyBox);
    FlBox& box = boxes_[it->second];
    grow(box, a), grow(box, b), grow(box, c);
}

std::vector<FlBox> FluidCells::boxes(std::size_t limit) const { return merge_boxes(boxes_, limit); }

std::vector<FlBox> merge_boxes(std::vector<FlBox> boxes, std::size_t limit) {
    // Each pass removes one box after comparing every pair, so the work grows steeply with the
    // number of cells. The second test guarantees a pair to merge.
    while (boxes.size() > limit && boxes.size() >= 2) {
        std::size_t bi = 0, bj = 1;
        float best = INFINITY;
        for (std::size_t i = 0; i < boxes.size(); ++i)
            for (std::size_t j = i + 1; j < boxes.size(); ++j) {
                // Boxes 3 apart in x and 4 in z, with tops 0.5 apart, cost 5 + 2 = 7. The height
                // term keeps pools at different levels separate for longer.
                const float cost = std::hypot(gap(boxes[i], boxes[j], 0), gap(boxes[i], boxes[j], 2)) +
                                   4.0f * std::fabs(boxes[i][4] - boxes[j][4]);
                if (cost < best) best = cost, bi = i, bj = j;
            }
        for (int k = 0; k < 3; ++k) {
            const auto lo = static_cast<std::size_t>(k), hi = static_cast<std::size_t>(k + 3);
            boxes[bi][lo] = std::min(boxes[bi][lo], boxes[bj][lo]);
            boxes[bi][hi] = std::max(boxes[bi][hi], boxes[bj][hi]);
        }
        // `bj` is always greater than `bi`, so erasing it leaves the merged box in place.
        boxes.erase(boxes.begin() + static_cast<std::ptrdiff_t>(bj));
    }
    return boxes;
}

bool fluid_level_surface(const scene::Mesh& mesh, const float world[12], std::uint32_t tid) {
    double up = 0, total = 0;
    const std::size_t verts = mesh.positions.size() / 3;
    for (const scene::MeshTri& t : mesh.tris) {
        if (t.texture != tid || t.vert0 >= verts || t.vert1 >= verts || t.vert2 >= verts) continue;
        double a[3], b[3], c[3];
        to_world(world, &mesh.positions[3 * std::size_t{t.vert0}], a);
        to_world(world, &mesh.positions[3 * std::size_t{t.vert1}], b);
        to_world(world, &mesh.positions[3 * std::size_t{t.vert2}], c);
        const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        double n[3];
        cross(u, v, n);
        // Cross products weight each triangle by its area, so small steep edges hardly count: 9
        // flat and 1 upright give 0.9, which is level. With no usable triangle the answer is also
        // level.
        up += std::fabs(n[1]);
        total += std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    }
    return total == 0 || up >= 0.8 * total;
}

FluidUvBasis fluid_uv_basis(const scene::Mesh& mesh, std::uint32_t tid) {
    FluidUvBasis basis;
    const std::size_t verts = mesh.positions.size() / 3, uvs = mesh.uvs.size() / 2;
    const std::size_t limit = std::min(verts, uvs);
    double sum_u[3] = {0, 0, 0}, sum_v[3] = {0, 0, 0}, weight = 0;
    for (const scene::MeshTri& t : mesh.tris) {
        if (t.texture != tid || t.vert0 >= limit || t.vert1 >= limit || t.vert2 >= limit) continue;
        const float* p0 = &mesh.positions[3 * std::size_t{t.vert0}];
        const float* p1 = &mesh.positions[3 * std::size_t{t.vert1}];
        const float* p2 = &mesh.positions[3 * std::size_t{t.vert2}];
        const float* t0 = &mesh.uvs[2 * std::size_t{t.vert0}];
        const float* t1 = &mesh.uvs[2 * std::size_t{t.vert1}];
        const float* t2 = &mesh.uvs[2 * std::size_t{t.vert2}];
        const double e1[3] = {double{p1[0]} - p0[0], double{p1[1]} - p0[1], double{p1[2]} - p0[2]};
        const double e2[3] = {double{p2[0]} - p0[0], double{p2[1]} - p0[1], double{p2[2]} - p0[2]};
        const double du1 = double{t1[0]} - t0[0], dv1 = double{t1[1]} - t0[1];
        const double du2 = double{t2[0]} - t0[0], dv2 = double{t2[1]} - t0[1];
        const double det = du1 * dv2 - du2 * dv1;
        // Triangles whose texture coordinates span no area cannot be solved, and dividing by `det`
        // would blow up.
        if (std::fabs(det) < 1e-12) continue;
        double n[3];
        cross(e1, e2, n);
        const double w = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        if (w < 1e-12) continue;
        for (int k = 0; k < 3; ++k) {
            // Solves the two edge equations for the change of position per unit of u and of v,
            // then adds them weighted by area. Edges (4,0,0) with uv (1,0) and (0,0,4) with uv
            // (0,1) give du (4,0,0) and dv (0,0,4).
            sum_u[k] += w * (dv2 * e1[k] - dv1 * e2[k]) / det;
            sum_v[k] += w * (du1 * e2[k] - du2 * e1[k]) / det;
        }
        weight += w;
    }
    if (weight > 0) {
        for (int k = 0; k < 3; ++k) basis.du[k] = sum_u[k] / weight, basis.dv[k] = sum_v[k] / weight;
        basis.valid = true;
    }
    return basis;
}

std::array<float, 4> fluid_flow(const FlowState& flow, int slot, unsigned step, float su, float sv,
                                const float world[12], const FluidUvBasis& basis) {
    if (slot < 0 || slot >= FlowState::kSlots || !basis.valid) return {0, 0, 0, 0};
    const auto vel = flow.velocity(slot);
    const auto ph = flow.phase(slot);
    double u_vel = vel[0] * 256.0, u_ph = ph[0] * 256.0, v_vel = vel[1] * 256.0, v_ph = ph[1] * 256.0;
    static constexpr double kScale[8] = {1, 1, 0.5, 0.5, 0.25, 0.25, 0.125, 0.125};
    if (step >= 2) {
        // Even steps shrink u and odd steps shrink v: step 4 takes a quarter of u, step 3 half of
        // v. Steps above 7 use the last factor, with the axis still chosen by the original step.
        const double k = kScale[std::min(step, 7u)];
        if (step % 2) v_vel *= k, v_ph *= k;
        else u_vel *= k, u_ph *= k;
    }
    // A texture scale of almost zero drops that axis instead of dividing by it.
    const double gu = std::fabs(su) > 0.000001f ? 1.0 / su : 0.0, gv = std::fabs(sv) > 0.000001f ? 1.0 / sv : 0.0;
    // World x and z of a model-space direction.
    const auto xz = [&](const double* d, int axis) {
        // The translation is left out because this is a direction, not a point.
        return double{world[axis]} * d[0] + double{world[3 + axis]} * d[1] + double{world[6 + axis]} * d[2];
    };
    const double eu[2] = {gu * xz(basis.du, 0), gu * xz(basis.du, 2)};
    const double ev[2] = {gv * xz(basis.dv, 0), gv * xz(basis.dv, 2)};
    // The sign flips because a growing offset slides the picture towards smaller coordinates. A u
    // velocity of 0.5 becomes 128, and with su 1 and du 0.01 along world x the flow is -1.28 in x.
    return {static_cast<float>(-(u_vel * eu[0] + v_vel * ev[0])), static_cast<float>(-(u_vel * eu[1] + v_vel * ev[1])),
            static_cast<float>(-(u_ph * eu[0] + v_ph * ev[0])), static_cast<float>(-(u_ph * eu[1] + v_ph * ev[1]))};
}

}  // namespace qel::scene_render::surfaces
