/*
 * Flattens a scene frame, and the one before it when there is one, into the record the living fog
 * reads. Each gather empties the lists kept in this object, refills them and then hands them to
 * the record, so their storage is reused from frame to frame. The record also points at members of
 * this object, so it must not outlive the object or be held across the next gather.
 */
#include "runtime/renderer/core/plugs/fog_frame_inputs.h"

#include <algorithm>
#include <cmath>

namespace qel::scene_render {

namespace {

// A 3 x 4 transform's columns (x, y, z axes, origin) as the fog's record.
void copy_transform(const scene::Mat34& m, float out[12]) { std::copy(m.begin(), m.end(), out); }

atmosphere::FogMover mover_of(const scene::SceneObject& o) {
    atmosphere::FogMover m;
    // The node fills the low half and the serial the high half, so the same node with a new serial
    // is a different mover.
    m.identity = std::uint64_t(o.node) | (std::uint64_t(o.serial) << 32);
    m.object_class = o.model_set;
    m.scale = std::max({o.scale[0], o.scale[1], o.scale[2]});
    // Elements 0 to 8 of the transform are the three axes, and 9 to 11 the origin.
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

}  // namespace

const atmosphere::LivingFogFrame& FogFrameInputs::gather(const FogFrameSource& s) {
    frame_ = atmosphere::LivingFogFrame{};
    objects_.clear();
    sprites_.clear();
    polys_.clear();
    poly_vertices_.clear();
    particles_.clear();
    water_.clear();
    // Without a frame the caller gets a default record with empty lists, not the last frame's
    // data.
    if (s.frame == nullptr) return frame_;
    const scene::SceneFrame& f = *s.frame;
    if (s.values != nullptr) {
        frame_.mode = s.values->game_mode;
        frame_.time = s.values->time;
    }
    if (s.ram.base != nullptr) frame_.level_word = s.ram.u32(kLevelWordAddress);
    if (s.previous != nullptr) {
        previous_time_ = s.previous_time;
        // The record takes a pointer, so the time is first copied into a member that outlives this
        // call. With no previous frame the pointer keeps its default.
        frame_.prev_time = &previous_time_;
    }

    // The objects in draw order, then those the order leaves out.
    const auto add_object = [&](const scene::SceneObject& o) {
        atmosphere::FogObject r;
        r.model_set = o.model_set;
        r.model_low = o.model_low;
        r.replacement_texture = o.extra_texture;
        r.radius = o.model_04;
        // The key is packed from node and serial just as in mover_of().
        r.tracked_death = s.frame->gore.takes_object(std::uint64_t(o.node) | (std::uint64_t(o.serial) << 32));
        copy_transform(o.world, r.world);
        copy_transform(o.view, r.view);
        objects_.push_back(r);
    };
    objects_.reserve(f.objects.size());
    std::vector<bool>& seen = seen_;
    seen.assign(f.objects.size(), false);
    // Indices out of range or already seen are skipped. With three objects and the order 2, 0, 2,
    // 7, the list becomes 2, 0 and then 1 from the loop below.
    for (const std::uint16_t i : f.draw_order)
        if (i < f.objects.size() && !seen[i]) {
            seen[i] = true;
            add_object(f.objects[i]);
        }
    for (std::size_t i = 0; i < f.objects.size(); ++i)
        if (!seen[i]) add_object(f.objects[i]);
    frame_.objects = objects_;

    // The movers of this frame and of the previous one.
    gather_movers(f, movers_);
    frame_.movers = movers_;
    if (s.previous != nullptr) {
        gather_movers(*s.previous, previous_movers_);
        previous_span_ = previous_movers_;
        frame_.prev_movers = &previous_span_;
    }

    // The heroes: a present hero stands at its recorded position.
    frame_.heroes.valid = f.heroes_valid;
    for (std::size_t k = 0; k < 4; ++k) {
        const scene::HeroRecord& h = f.heroes[k];
        atmosphere::FogHero& out = frame_.heroes.slot[k];
        // The position is copied even for an absent hero, so readers must check this flag first.
        out.present = f.heroes_valid && h.valid != 0;
        std::copy(h.position, h.position + 3, out.pos);
        std::copy(h.position, h.position + 3, out.feet);
        out.height = h.position[1];
    }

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
        // A system can be active and still have no first particle, when its index lies past the
        // particle array; first_pos then keeps its default.
        r.has_first = ps.first_particle < f.particles.size() && ps.particle_count > 0;
        if (r.has_first) std::copy(f.particles[ps.first_particle].position, f.particles[ps.first_particle].position + 3,
                                   r.first_pos);
        particles_.push_back(r);
    }
    frame_.particles = particles_;

    // The count is capped by the array's size, so a larger count cannot read past its end.
    if (s.fluids != nullptr)
        for (std::uint32_t i = 0; i < s.fluids->water_count && i < s.fluids->water.size(); ++i)
            water_.push_back(s.fluids->water[i]);
    frame_.water_boxes = water_;
    return frame_;
}

}  // namespace qel::scene_render
