/*
 * Converts the frame's particle systems, camera, realm, weather, gore records and lights into the
 * effect gatherer's input. The frame fill has to run before the test fill, which copies the camera
 * matrix it wrote. The gore and test fills build their records in vectors owned by the caller and
 * leave spans to them in the input, so those vectors must outlive the gathering unchanged. Absent
 * sources are tolerated: their fields are emptied or left as the caller had them.
 */
#include "runtime/renderer/effects/remade_game_effects/plugs/fx_frame_inputs.h"

#include <algorithm>

#include "runtime/renderer/effects/remade_game_effects/sources/living_air.h"
#include "runtime/scene/gore/gore_state.h"
#include "runtime/renderer/states/draw_state.h"
#include "runtime/renderer/surfaces/character.h"
#include "runtime/renderer/surfaces/weathering.h"

namespace qel::scene_render {

namespace {

namespace character = surfaces::character;
namespace weathering = surfaces::weathering;
namespace weather = surfaces::weather;

// Gives 0 without guest memory, so the realm and level below are still worked out from a defined
// value.
std::uint32_t guest_word(const scene::GuestRam& ram, std::uint32_t address) {
    return ram.base != nullptr ? ram.u32(address) : 0;
}

}  // namespace

void fill_fx_frame_inputs(const FxFrameSource& s, effects::FxGatherInput& in) {
    if (s.frame != nullptr) {
        in.psys.systems = s.frame->particle_systems;
        in.psys.particles = s.frame->particles;
        // The blend factors the captured particle pass draws the system with.
        in.psys.blend = [](const scene::ParticleSystem& system) {
            // The lambda captures nothing, so it stays usable after this function has returned.
            const DrawStateA state = particle_state(system.h_2c, system.flags);
            return std::pair<std::uint8_t, std::uint8_t>{state.blend_src, state.blend_dst};
        };
    }
    if (s.view != nullptr) {
        in.psys.x_scale = s.view->x_scale;
        // Row r: the r-th components of the axis images and of the position.
        const Mat34& m = s.view->camera;
        // Without a view the matrix keeps the caller's values. The drawable environment is copied
        // from it later in the frame, as is the test view.
        for (std::size_t r = 0; r < 3; ++r) {
            for (std::size_t c = 0; c < 4; ++c) in.view_to_world[r][c] = m[3 * c + r];
        }
        // The one camera-target rule (the captured target, else ahead of the camera).
        if (s.frame != nullptr) {
            const std::array<float, 3> target = scene::camera_target(*s.frame, m);
            std::copy(target.begin(), target.end(), in.camera_target);
        }
    }
    // The capture carries no realm number: the guest's realm word decides.
    in.realm = effects::scene_realm(-1, s.mode, guest_word(s.ram, kRealmWordAddress));
    // Only the low byte of the word counts: 0x0103 gives level kind 3.
    in.level_kind = int(guest_word(s.ram, character::kLevelNumber) & 0xFFu);
    in.weather_level = s.weather_level;
    // No weather is the default. A profile is looked up only in a play state with guest memory,
    // since otherwise the level would be a mere zero and not the game's own; it needs the realm
    // and level kind set just above.
    in.weather_kind = 0;
    in.weather_intensity = 0;
    if (weathering::play_state(s.mode) && s.ram.base != nullptr) {
        const weather::Profile p = weather::profile_for(in.realm, in.level_kind, s.weather_level);
        in.weather_kind = int(p.kind);
        in.weather_intensity = p.intensity;
    }
}

namespace {

// The gore tracker's elements (none, fire, shock, frost, acid) as the effect
// kinds of an elemental death (1 fire, 2 ice, 4 poison; 0 none).
std::uint8_t death_kind(std::uint8_t element) {
    // The two numberings differ: frost is element 3 but effect kind 2. Shock, element 2, has no
    // kind of its own and falls to 0 with the unknown values.
    switch (element) {
        case 1: return 1;
        case 3: return 2;
        case 4: return 4;
        default: return 0;
    }
}

// Shared by the blood pools and the battle marks, which the tracker keeps in the same form.
effects::GorePoolRec pool_rec(const gore::GorePool& p) {
    effects::GorePoolRec r;
    std::copy(std::begin(p.pos), std::end(p.pos), r.position);
    // The pool's half extents along its own axis and across it.
    r.radius_x = p.radius;
    r.radius_z = p.radius2;
    r.angle = p.angle;
    std::copy(std::begin(p.colour), std::end(p.colour), r.colour);
    r.alpha = p.opacity;
    r.seed = p.seed;
    r.material = static_cast<std::uint8_t>(p.material);
    return r;
}

}  // namespace

// Returns the record's generation, which the caller hands to the effect frame as its epoch, or 0
// without a record. The record is only read; the results live in `store`.
std::uint64_t fill_fx_gore_inputs(const gore::GoreState* record, int gore_level, const scene::SceneFrame* frame,
                                  FxGoreRecords& store, effects::FxGatherInput& in) {
    store.deaths.clear();
    store.bursts.clear();
    store.battle_marks.clear();
    store.gore_pools.clear();
    store.heroes.clear();
    in.gore_level = record != nullptr ? gore_level : 0;
    // The floor is the ground height the gore tracker keeps under the heroes.
    in.floor_valid = record != nullptr && record->ground_valid;
    // The height means something only together with floor_valid; the 0 is a filler.
    in.floor = in.floor_valid ? record->ground_y : 0.0f;
    if (record == nullptr) {
        // The spans are emptied as well as the vectors, so that an input used before keeps no view
        // of old records.
        in.elemental_deaths = {};
        in.bursts = {};
        in.battle_marks = {};
        in.gore_pools = {};
        in.heroes = {};
        return 0;
    }
    for (const gore::ElementalDeath& d : record->elemental_deaths) {
        effects::ElementalDeathRec r;
        std::copy(std::begin(d.pos), std::end(d.pos), r.position);
        r.strength = d.size;
        r.birth = d.birth;
        // The element is translated, while a burst's kind further down is copied unchanged.
        r.kind = death_kind(d.element);
        r.id = d.seed;
        store.deaths.push_back(r);
    }
    for (const gore::GoreBurst& b : record->bursts) {
        effects::GoreBurstRec r;
        std::copy(std::begin(b.pos), std::end(b.pos), r.position);
        std::copy(std::begin(b.colour), std::end(b.colour), r.colour);
        std::copy(std::begin(b.extra), std::end(b.extra), r.direction);
        r.strength = b.radius;
        r.birth = b.birth;
        r.kind = b.kind;
        r.sub_kind = static_cast<std::uint8_t>(b.material);
        store.bursts.push_back(r);
    }
    // Impact pools become battle marks and the other pools become gore pools, through the same
    // conversion but into separate lists.
    for (const gore::GorePool& p : record->impact_pools) store.battle_marks.push_back(pool_rec(p));
    for (const gore::GorePool& p : record->pools) store.gore_pools.push_back(pool_rec(p));
    // Every node gets an entry, even a zero id or one absent from the frame, so entry i always
    // belongs to hero_nodes[i]; `found` is set only on a match.
    for (const std::uint32_t id : record->hero_nodes) {
        effects::HeroSighting h;
        h.id = id;
        if (id != 0 && frame != nullptr) {
            for (const scene::SceneObject& o : frame->objects) {
                // The first object with the node decides; its position is the last column of the
                // world matrix, elements 9 to 11.
                if (o.node != id) continue;
                h.found = true;
                for (std::size_t c = 0; c < 3; ++c) h.pos[c] = o.world[9 + c];
                break;
            }
        }
        store.heroes.push_back(h);
    }
    // The spans are taken after the last push_back, because a growing vector may move its records.
    in.elemental_deaths = store.deaths;
    in.bursts = store.bursts;
    in.battle_marks = store.battle_marks;
    in.gore_pools = store.gore_pools;
    in.heroes = store.heroes;
    return record->generation;
}

void fill_fx_test_inputs(const scene::SceneFrame* frame, const ViewState* view, float game_width, float wide_offset,
                         std::vector<effects::FloorProbe>& store, effects::FxGatherInput& in) {
    effects::TestView& t = in.test_view;
    if (view != nullptr) {
        t.x_scale = view->x_scale;
        t.y_scale = view->y_scale;
        t.x_centre = view->x_centre;
        t.y_centre = view->y_centre;
    }
    t.wide_offset = wide_offset;
    t.game_width = game_width;
    // Copies all twelve floats of the 3 by 4 matrix, so the camera must already have been written
    // into the input.
    std::copy(&in.view_to_world[0][0], &in.view_to_world[0][0] + 12, &t.view_to_world[0][0]);
    store.clear();
    if (frame != nullptr) {
        store.reserve(frame->objects.size());
        // Every object of the frame becomes a probe, whether or not it is in the draw order.
        for (const scene::SceneObject& o : frame->objects) {
            effects::FloorProbe p;
            for (std::size_t c = 0; c < 3; ++c) p.pos[c] = o.world[9 + c];
            p.radius = o.model_04;
            store.push_back(p);
        }
    }
    in.floor_probes = store;
}

void effect_lights(const rt::Params& list, std::vector<effects::EffectFrame::Light>& out) {
    out.clear();
    // The smallest of the list's count, its capacity and 16 wins: 5 lights keep all 5, while a
    // count of 40 keeps at most 16. They are taken in list order, without sorting by distance or
    // strength.
    const std::uint32_t n = std::min<std::uint32_t>(std::min(list.light_count, rt::Params::kMaxLights), 16);
    for (std::uint32_t i = 0; i < n; ++i) {
        const rt::Params::Light& l = list.lights[i];
        effects::EffectFrame::Light e;
        for (std::size_t c = 0; c < 3; ++c) {
            e.pos_range[c] = l.pos[c];
            e.colour_intensity[c] = l.color[c];
        }
        // The fourth component carries the range beside the position, and the intensity beside the
        // colour.
        e.pos_range[3] = l.range;
        e.colour_intensity[3] = l.intensity;
        out.push_back(e);
    }
}

}  // namespace qel::scene_render
