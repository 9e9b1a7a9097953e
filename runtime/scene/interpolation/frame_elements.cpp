// The blended frame's element lists: sprites, polygons with their vertices
// and particle systems with their particles. Their counts are small, so
// partners are found by linear search.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "runtime/scene/interpolation/blend_values.h"
#include "runtime/scene/interpolation/frame_parts.h"

namespace qel::scene::frame_parts {
namespace {

bool same_sprite(const SpriteNode& a, const SpriteNode& b) { return a.node == b.node && a.serial == b.serial; }

// Equal vertex counts are part of the match because blend_polys walks both vertex runs with one
// index; a polygon that gained or lost a vertex counts as a different one.
bool same_poly(const Poly& a, const Poly& b) {
    return a.record == b.record && a.vertex_count == b.vertex_count && a.texture == b.texture;
}

// Whether a polygon's vertices lie inside its frame's vertex list.
bool vertices_ok(const SceneFrame& f, const Poly& p) {
    // The sum is taken in 64 bits, so a large first_vertex cannot wrap round and pass.
    return uint64_t{p.first_vertex} + p.vertex_count <= f.poly_vertices.size();
}

// Appends a polygon unblended, with its vertices moved to the end of the output list; one whose
// vertex range leaves its frame's list is dropped without a report.
void copy_poly(const SceneFrame& from, const Poly& p, SceneFrame& out) {
    if (!vertices_ok(from, p)) return;
    Poly copy = p;
    // The index must be read before the insert below, while the list's size is still the start of
    // this run.
    copy.first_vertex = static_cast<uint32_t>(out.poly_vertices.size());
    out.poly_vertices.insert(out.poly_vertices.end(), from.poly_vertices.begin() + p.first_vertex,
                             from.poly_vertices.begin() + p.first_vertex + p.vertex_count);
    out.polys.push_back(copy);
}

// The unsigned subtraction survives a wrap of the counter: newer 1 minus older 0xFFFFFFFE gives 3.
// The signed cast turns a counter that stepped back into a negative difference.
float tick_difference(uint32_t newer, uint32_t older) { return float(static_cast<int32_t>(newer - older)); }

float lifetime(const ParticleSystem& s) { return float(s.phase_age) + float(s.h_61); }

bool particles_ok(const SceneFrame& f, const ParticleSystem& s) {
    return uint64_t{s.first_particle} + s.particle_count <= f.particles.size();
}

// Copies an older system whose particles age by `advance`, keeping those
// still inside its lifetime.
void linger(const SceneFrame& older, const ParticleSystem& w, float advance, SceneFrame& out,
            InterpolationReport& report) {
    // The particle range is not tested here, so the caller must have passed the system through
    // particles_ok.
    ParticleSystem sys = w;
    sys.first_particle = static_cast<uint32_t>(out.particles.size());
    for (uint32_t k = 0; k < w.particle_count; ++k) {
        Particle p = older.particles[w.first_particle + k];
        p.age += advance;
        // Written as a negated less-than so that an age that is not a number is dropped too.
        if (!(p.age < lifetime(w))) continue;
        // Evaluation follows the ageing, since it works from the particle as it stands at the new
        // age.
        particle_evaluate(w, p);
        out.particles.push_back(p);
        ++report.particles_lingering;
    }
    // The count is taken from what was really appended; a system that lost every particle is still
    // written, with a count of 0.
    sys.particle_count = static_cast<uint32_t>(out.particles.size()) - sys.first_particle;
    out.particle_systems.push_back(sys);
}

}  // namespace

void blend_sprites(const SceneFrame& older, const SceneFrame& newer, float t, SceneFrame& out) {
    for (const SpriteNode& s : newer.sprites) {
        const SpriteNode* partner = nullptr;
        for (const SpriteNode& o : older.sprites)
            if (same_sprite(o, s)) {
                partner = &o;
                break;
            }
        if (partner != nullptr) {
            out.sprites.push_back(s);
            blend::floats(out.sprites.back().view_position, partner->view_position, s.view_position, 3, t);
        } else if (t >= 0.5f) {
            out.sprites.push_back(s);
        }
    }
    if (t < 0.5f)
        for (const SpriteNode& o : older.sprites) {
            bool matched = false;
            for (const SpriteNode& s : newer.sprites) matched = matched || same_sprite(o, s);
            if (!matched) out.sprites.push_back(o);
        }
    // Runs over the unmatched sprites as well: each view position goes through the blended camera,
    // so a sprite that keeps its place before the camera does not jitter while the camera moves.
    for (SpriteNode& s : out.sprites) {
        Vec3 p;
        mat_xform(out.camera.root, {s.view_position[0], s.view_position[1], s.view_position[2]}, p);
        std::memcpy(s.position, p.data(), sizeof s.position);
    }
}

// Appends polygons and their vertices together, so first_vertex is rewritten for the output list.
// Matched ones blend; unmatched ones switch at t = 0.5 like the sprites.
void blend_polys(const SceneFrame& older, const SceneFrame& newer, float t, SceneFrame& out) {
    for (const Poly& p : newer.polys) {
        if (!vertices_ok(newer, p)) continue;
        const Poly* partner = nullptr;
        for (const Poly& q : older.polys)
            if (same_poly(q, p) && vertices_ok(older, q)) {
                partner = &q;
                break;
            }
        if (partner == nullptr) {
            if (t >= 0.5f) copy_poly(newer, p, out);
            continue;
        }
        Poly blended = p;
        blended.first_vertex = static_cast<uint32_t>(out.poly_vertices.size());
        blended.r_08 = blend::color(partner->r_08, p.r_08, t);
        blended.r_02 = blend::byte(partner->r_02, p.r_02, t);
        for (uint32_t k = 0; k < p.vertex_count; ++k) {
            // Starts as the newer vertex; the first five floats of `raw` are then blended, and
            // whatever else the vertex holds stays as in the newer capture.
            PolyVertex v = newer.poly_vertices[p.first_vertex + k];
            blend::floats_in_bytes(v.raw, older.poly_vertices[partner->first_vertex + k].raw,
                                   newer.poly_vertices[p.first_vertex + k].raw, 5, t);
            out.poly_vertices.push_back(v);
        }
        out.polys.push_back(blended);
    }
    if (t < 0.5f)
        for (const Poly& q : older.polys) {
            bool matched = false;
            for (const Poly& p : newer.polys) matched = matched || same_poly(q, p);
            if (!matched) copy_poly(older, q, out);
        }
}

// Rebuilds the particles alive at t from both captures: the newer ones are aged backwards, and the
// older ones missing from the newer capture are aged forwards until their lifetime ends. Each is
// evaluated with the system record it came from.
void blend_particles(const SceneFrame& older, const SceneFrame& newer, float t, SceneFrame& out,
                     InterpolationReport& report) {
    const float frame_ticks = tick_difference(newer.state.ram_157ee8, older.state.ram_157ee8);
    for (const ParticleSystem& s : newer.particle_systems) {
        if (!particles_ok(newer, s)) continue;
        const ParticleSystem* w = nullptr;
        for (const ParticleSystem& o : older.particle_systems)
            if (o.header == s.header && particles_ok(older, o)) {
                w = &o;
                break;
            }
        // A matched system is timed by its own tick, h_88, which need not advance with the
        // frame's; without a partner the frame's tick difference stands in.
        const float f = w != nullptr ? tick_difference(s.h_88, w->h_88) : frame_ticks;
        ParticleSystem sys = s;
        sys.first_particle = static_cast<uint32_t>(out.particles.size());
        for (uint32_t k = 0; k < s.particle_count; ++k) {
            Particle p = newer.particles[s.first_particle + k];
            // Steps back from the newer capture. With f = 4 and t = 0.25 the step is 3 ticks: a
            // particle of age 5 is shown at age 2, while one of age 2 comes to -1, is not born yet
            // and is left out.
            const float age = p.age - f * (1 - t);
            if (age < 0) {
                ++report.particles_unborn;
                continue;
            }
            p.age = age;
            particle_evaluate(s, p);
            out.particles.push_back(p);
            ++report.particles_current;
        }
        if (w != nullptr)
            for (uint32_t k = 0; k < w->particle_count; ++k) {
                Particle p = older.particles[w->first_particle + k];
                // Birth ticks relative to the older system's tick: newer
                // particles were born at f - age, older ones at -age.
                bool reborn = false;
                for (uint32_t m = 0; m < s.particle_count && !reborn; ++m) {
                    const Particle& n = newer.particles[s.first_particle + m];
                    // With f = 4, a newer age of 7 and an older age of 3 both give birth at -3, so
                    // it is one particle and was handled above. A newer age of 1 in the same slot
                    // gives 3: the slot was reused and the older particle lingers. Half a tick of
                    // tolerance absorbs rounding.
                    reborn = n.slot == p.slot && std::fabs((f - n.age) - (-p.age)) <= 0.5f;
                }
                const float age = p.age + f * t;
                if (reborn || !(age < lifetime(*w))) continue;
                p.age = age;
                particle_evaluate(*w, p);
                out.particles.push_back(p);
                ++report.particles_lingering;
            }
        // Current and lingering particles lie in one unbroken run, so a single system record
        // covers both.
        sys.particle_count = static_cast<uint32_t>(out.particles.size()) - sys.first_particle;
        out.particle_systems.push_back(sys);
    }
    if (t < 0.5f)
        for (const ParticleSystem& w : older.particle_systems) {
            if (!particles_ok(older, w)) continue;
            bool matched = false;
            for (const ParticleSystem& s : newer.particle_systems) matched = matched || s.header == w.header;
            // There is no newer system to time this one by, so its particles age by the frame's
            // ticks up to t.
            if (!matched) linger(older, w, t * frame_ticks, out, report);
        }
}

}  // namespace qel::scene::frame_parts
