#include "runtime/renderer/atmosphere/plugs/fog_frame_inputs.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "runtime/renderer/frame/audit_log.h"
#include "runtime/scene/gore/gore_state.h"

namespace qel::scene_render {

namespace {

// A 3 x 4 transform's columns (x, y, z axes, origin) as the fog's record.
void copy_transform(const scene::Mat34& m, float out[12]) { std::copy(m.begin(), m.end(), out); }

atmosphere::FogMover mover_of(const scene::SceneObject& o) {
    atmosphere::FogMover m;
    m.identity = std::uint64_t(o.node) | (std::uint64_t(o.serial) << 32);
    m.object_class = o.model_set;
    m.scale = std::max({o.scale[0], o.scale[1], o.scale[2]});
    m.pos[0] = o.world[9];
    m.pos[1] = o.world[10];
    m.pos[2] = o.world[11];
    return m;
}

void gather_movers(const scene::SceneFrame& frame, std::vector<atmosphere::FogMover>& out) {
    out.clear();
    out.reserve(frame.objects.size());
    for (const scene::SceneObject& o : frame.objects) out.push_back(mover_of(o));
}

// Meshes kept before the cache starts afresh.
constexpr std::size_t kMeshLimit = 8192;

}  // namespace

// A Death as the fog's death: the tracker's key, its ground point, its
// spread as the size, its body height as the weight (an actor of the fog
// moves with the Death's full motion up to a weight of 6.5), its strength,
// its smoothed ground velocity as the motion and the frame it appears
// (entering state 10) as the burst. The tracker knows no variant: 0.
atmosphere::FogDeath fog_death(const effects::DeathActor& a) {
    atmosphere::FogDeath d;
    d.key = a.key;
    d.variant = 0;
    d.burst = a.entered10 ? 1 : 0;
    std::copy(a.ground, a.ground + 3, d.pos);
    d.size = a.spread;
    d.weight = a.height;
    d.strength = a.strength;
    std::copy(a.velocity, a.velocity + 3, d.motion);
    return d;
}

// A teleport site with its kind, its first frame as the first flag and its
// firing frame as the second.
atmosphere::FogTeleport fog_teleport(const effects::TeleportSite& s) {
    atmosphere::FogTeleport t;
    t.kind = static_cast<std::uint8_t>(s.kind);
    t.flag_a = s.started ? 1 : 0;
    t.flag_b = s.burst ? 1 : 0;
    std::copy(s.pos, s.pos + 3, t.pos);
    t.size = s.size;
    t.progress = s.progress;
    t.intensity = s.intensity;
    return t;
}

// A trap emitter: its class is the fog's trap type (2 toxic is the acid,
// 3 cold the blue fire, fire and lightning flame) and its phase the state
// (2 while firing).
atmosphere::FogTrap fog_trap(const effects::TrapEmitter& e) {
    atmosphere::FogTrap t;
    t.type = e.trap_class;
    t.state = e.phase;
    std::copy(e.pos, e.pos + 3, t.pos);
    t.size = e.size;
    return t;
}

std::uint64_t fog_mesh_key(const scene::Mesh& mesh) {
    return std::uint64_t(mesh.address) | (std::uint64_t(mesh.model_set) << 32);
}

atmosphere::FogMesh fog_mesh(const scene::Mesh& mesh) {
    atmosphere::FogMesh m;
    m.positions = mesh.positions;
    const std::size_t vertices = mesh.positions.size() / 3;
    m.triangles.reserve(mesh.tris.size());
    std::size_t run = 0;
    float sum[3] = {};
    std::uint32_t corners = 0;
    const auto close_run = [&] {
        if (corners == 0) return;
        atmosphere::FogMesh::Batch b;
        b.texture = mesh.tris[run].texture;
        for (int c = 0; c < 3; ++c) b.centre[c] = sum[c] / float(corners);
        m.batches.push_back(b);
    };
    for (std::size_t t = 0; t < mesh.tris.size(); ++t) {
        const scene::MeshTri& tri = mesh.tris[t];
        m.triangles.push_back({{tri.vert0, tri.vert1, tri.vert2}, tri.texture});
        if (t == 0 || tri.texture != mesh.tris[run].texture) {
            close_run();
            run = t;
            sum[0] = sum[1] = sum[2] = 0;
            corners = 0;
        }
        for (const std::uint32_t v : {std::uint32_t(tri.vert0), std::uint32_t(tri.vert1), std::uint32_t(tri.vert2)}) {
            if (v >= vertices) continue;
            for (int c = 0; c < 3; ++c) sum[c] += mesh.positions[3 * std::size_t(v) + std::size_t(c)];
            ++corners;
        }
    }
    close_run();
    return m;
}

const atmosphere::LivingFogFrame& FogFrameInputs::gather(const FogFrameSource& s) {
    frame_ = atmosphere::LivingFogFrame{};
    objects_.clear();
    sprites_.clear();
    polys_.clear();
    poly_vertices_.clear();
    particles_.clear();
    water_.clear();
    if (s.frame == nullptr) return frame_;
    const scene::SceneFrame& f = *s.frame;
    if (s.values != nullptr) {
        frame_.mode = s.values->game_mode;
        frame_.time = s.values->time;
    }
    if (s.ram.base != nullptr) frame_.level_word = s.ram.u32(kLevelWordAddress);
    if (s.previous != nullptr) {
        previous_time_ = s.previous_time;
        frame_.prev_time = &previous_time_;
    }
    gather_objects(s);

    // The movers of this frame and of the previous one.
    gather_movers(f, movers_);
    frame_.movers = movers_;
    if (s.previous != nullptr) {
        gather_movers(*s.previous, previous_movers_);
        previous_span_ = previous_movers_;
        frame_.prev_movers = &previous_span_;
    }

    gather_heroes(f);
    gather_sprites_and_particles(s);
    gather_polys(f);
    if (s.fluids != nullptr)
        for (std::uint32_t i = 0; i < s.fluids->water_count && i < s.fluids->water.size(); ++i)
            water_.push_back(s.fluids->water[i]);
    frame_.water_boxes = water_;
    gather_gore(f);
    gather_trackers(s);
    return frame_;
}

// The objects in draw order, then those the order leaves out.
void FogFrameInputs::gather_objects(const FogFrameSource& s) {
    const scene::SceneFrame& f = *s.frame;
    if (meshes_.size() > kMeshLimit) meshes_.clear();
    objects_.reserve(f.objects.size());
    std::vector<bool>& seen = seen_;
    seen.assign(f.objects.size(), false);
    for (const std::uint16_t i : f.draw_order)
        if (i < f.objects.size() && !seen[i]) {
            seen[i] = true;
            add_object(s, f.objects[i]);
        }
    for (std::size_t i = 0; i < f.objects.size(); ++i)
        if (!seen[i]) add_object(s, f.objects[i]);
    frame_.objects = objects_;
}

// One object, with its mesh's fog record (made once per mesh).
void FogFrameInputs::add_object(const FogFrameSource& s, const scene::SceneObject& o) {
    atmosphere::FogObject r;
    if (const scene::Mesh* mesh = s.mesh_of ? s.mesh_of(o) : nullptr; mesh != nullptr && !mesh->tris.empty()) {
        r.mesh_key = fog_mesh_key(*mesh);
        auto it = meshes_.find(r.mesh_key);
        if (it == meshes_.end()) {
            it = meshes_.emplace(r.mesh_key, fog_mesh(*mesh)).first;
            if (s.mesh_kind) it->second.kind = s.mesh_kind(*mesh);
        }
        r.mesh = &it->second;
        r.weapons_model = s.weapons_model && s.weapons_model(*mesh);
    }
    r.model_set = o.model_set;
    r.model_low = o.model_low;
    r.replacement_texture = o.extra_texture;
    r.radius = o.model_04;
    r.tracked_death = s.frame->gore.takes_object(std::uint64_t(o.node) | (std::uint64_t(o.serial) << 32)) ||
                      (s.trackers != nullptr && s.trackers->death.ids.count(o.node) != 0);
    copy_transform(o.world, r.world);
    copy_transform(o.view, r.view);
    objects_.push_back(r);
}

// The heroes: a present hero stands at its recorded position.
void FogFrameInputs::gather_heroes(const scene::SceneFrame& f) {
    frame_.heroes.valid = f.heroes_valid;
    for (std::size_t k = 0; k < 4; ++k) {
        const scene::HeroRecord& h = f.heroes[k];
        atmosphere::FogHero& out = frame_.heroes.slot[k];
        out.present = f.heroes_valid && h.valid != 0;
        const std::array<float, 3> place = scene::hero_place(h);
        std::copy(place.begin(), place.end(), out.pos);
        std::copy(place.begin(), place.end(), out.feet);
        out.height = place[1];
    }
}

void FogFrameInputs::gather_sprites_and_particles(const FogFrameSource& s) {
    const scene::SceneFrame& f = *s.frame;
    for (const scene::SpriteNode& sp : f.sprites) {
        atmosphere::FogSprite r;
        r.size_word = sp.sprite;
        r.texture = sp.texture;
        std::copy(sp.position, sp.position + 3, r.pos);
        sprites_.push_back(r);
    }
    frame_.sprites = sprites_;

    for (const scene::ParticleSystem& ps : f.particle_systems) {
        atmosphere::FogParticles r;
        r.in_use = ps.h_37 != 0xFF;  // the state byte
        r.active = ps.particle_count > 0;
        if (s.ram.base != nullptr) r.texture = record_tid(s.ram, ps.texture, f.state.model_set_count);
        r.has_first = ps.first_particle < f.particles.size() && ps.particle_count > 0;
        if (r.has_first) std::copy(f.particles[ps.first_particle].position, f.particles[ps.first_particle].position + 3,
                                   r.first_pos);
        particles_.push_back(r);
    }
    frame_.particles = particles_;
}

// The polygons: their corners' world positions, in order.
void FogFrameInputs::gather_polys(const scene::SceneFrame& f) {
    for (const scene::Poly& p : f.polys) {
        atmosphere::FogPoly r;
        r.texture = p.texture;
        const std::size_t n = p.vertex_count;
        if (n < 3 || std::size_t{p.first_vertex} + n > f.poly_vertices.size()) {
            r.hidden = true;
        } else {
            r.first = std::uint32_t(poly_vertices_.size());
            r.count = std::uint32_t(n);
            for (std::size_t k = 0; k < n; ++k) {
                float raw[3];
                std::memcpy(raw, f.poly_vertices[p.first_vertex + k].raw, sizeof raw);
                poly_vertices_.push_back({raw[0], raw[1], raw[2]});
            }
        }
        polys_.push_back(r);
    }
    frame_.polys = polys_;
    frame_.poly_vertices = poly_vertices_;
}

// The gore state's records: the combat accents, the generator glows and the
// bursts (the last list is the blood mist's; the blasts look at every burst
// of the state).
void FogFrameInputs::gather_gore(const scene::SceneFrame& f) {
    accents_.clear();
    bursts_.clear();
    blast_bursts_.clear();
    glows_.clear();
    if (const gore::GoreState* g = f.gore.full.get(); g != nullptr) {
        for (const gore::CombatAccent& a : g->accents) {
            atmosphere::CombatAccent r;
            r.type = std::uint8_t(a.kind);
            std::copy(a.pos, a.pos + 3, r.pos);
            std::copy(a.colour, a.colour + 3, r.color);
            r.age = a.age;
            r.size = a.scale;
            r.flag = a.strong;
            accents_.push_back(r);
        }
        const auto burst = [](const gore::GoreBurst& b) {
            atmosphere::GoreBurst r;
            std::copy(b.pos, b.pos + 3, r.pos);
            std::copy(b.colour, b.colour + 3, r.color);
            std::copy(b.extra, b.extra + 3, r.vel);
            r.size = b.radius;
            r.time = b.birth;
            r.duration = b.duration;
            r.type = b.kind;
            r.subtype = std::uint8_t(b.material);
            return r;
        };
        for (const gore::GoreBurst& b : g->bursts) bursts_.push_back(burst(b));
        for (const gore::GoreBurst& b : g->flashes) blast_bursts_.push_back(burst(b));
        blast_bursts_.insert(blast_bursts_.end(), bursts_.begin(), bursts_.end());
        for (const gore::GeneratorGlow& gl : g->generator_glows) {
            atmosphere::FogGlow r;
            std::copy(gl.pos, gl.pos + 3, r.pos);
            r.size = gl.size;
            glows_.push_back(r);
        }
    }
    frame_.accents = accents_;
    frame_.bursts = bursts_;
    frame_.blast_bursts = blast_bursts_;
    frame_.glows = glows_;
}

// The event trackers: the Deaths in tracker order, every teleport site,
// every trap emitter, and the heroes in a teleport.
void FogFrameInputs::gather_trackers(const FogFrameSource& s) {
    deaths_.clear();
    teleports_.clear();
    traps_.clear();
    if (s.trackers != nullptr) {
        for (const effects::DeathActor& a : s.trackers->death.actors) deaths_.push_back(fog_death(a));
        for (const effects::TeleportSite& t : s.trackers->teleport.sites) teleports_.push_back(fog_teleport(t));
        for (const effects::TrapEmitter& e : s.trackers->trap.emitters) traps_.push_back(fog_trap(e));
        for (std::size_t k = 0; k < 4; ++k) frame_.hero_teleporting[k] = s.trackers->teleport.active[k] != 0;
    }
    frame_.deaths = deaths_;
    frame_.teleports = teleports_;
    frame_.traps = traps_;
}

}  // namespace qel::scene_render
