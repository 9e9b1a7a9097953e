#include "runtime/renderer/effects/remade_game_effects/trackers/death_tracker.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include "runtime/renderer/effects/remade_game_effects/effects_switches.h"

namespace qel::effects {
namespace {

namespace actor_table {
constexpr std::uint32_t kCount = 0x21CD28;
constexpr std::uint32_t kFirst = 0x220BB0;
constexpr std::uint32_t kRecord = 872;
constexpr std::uint32_t kMax = 64;
constexpr std::uint32_t kDeathType = 27;
}  // namespace actor_table

// The first hero as guest RAM holds it (when the frame has no heroes).
constexpr std::uint32_t kHeroId = 0x21E3FC;
constexpr std::uint32_t kHeroPos = 0x21E424;
constexpr std::uint32_t kHeroTop = 0x21E438;

// A scene node whose parent word (+0x18) can be read.
bool readable_node(std::uint32_t p) { return (p & 0x80000000u) != 0 && scene::GuestRam::offset(p) < 0x7FFFE5u; }

struct Candidate {
    DeathActor a;
    float pos[3] = {};
    bool table = false;
    std::uint16_t best_order = 0xFFFF;
    bool has_body = false;
    float body[3] = {};
    float sum_x = 0, sum_z = 0;
    float y_min = 1e9f, y_max = -1e9f;
    std::uint32_t parts = 0;
};

}  // namespace

int DeathFxTracker::force_mode() { return effects_switches().death_fx_force; }

namespace {

// The candidates of one update, the ids that lead to each (an actor's own,
// then its drawn parts') and every id taken.
struct Gathered {
    std::vector<Candidate>& cands;
    std::unordered_set<std::uint32_t>& ids;
    std::unordered_map<std::uint32_t, std::uint32_t> owner;

    void add(const Candidate& c) {
        ids.insert(c.a.id);
        owner.emplace(c.a.id, c.a.id);
        cands.push_back(c);
    }
};

// The forced mode's Death: the first hero, from the frame or from its RAM
// record.
void add_forced_hero(const scene::GuestRam& ram, const TrackerFrame& f, Gathered& g) {
    std::uint32_t id = 0;
    float pos[3] = {};
    float top = 0;
    bool from_frame = false;
    const TrackerHero& h0 = f.heroes[0];
    if (f.heroes_valid && h0.valid && h0.id != 0) {
        id = h0.id;
        std::copy(h0.pos, h0.pos + 3, pos);
        top = h0.top;
        from_frame = true;
    } else {
        id = ram.u32(kHeroId);
        read3(ram, kHeroPos, pos);
        top = ram.f32(kHeroTop);
    }
    if (id == 0 || !finite3(pos)) return;
    Candidate c;
    c.a.key = 0xD0000000u;
    c.a.id = id;
    c.a.source = 0;
    c.a.height = 5.4f;
    if (pos[1] + 1.0f < top && top < pos[1] + 9.0f) c.a.height = std::clamp((top - pos[1]) * 1.24f, 4.4f, 7.2f);
    c.a.spread = 1.55f;
    c.a.strength = 1.0f;
    if (from_frame) c.a.other_state = h0.action >= 16 || h0.action2 != 0;
    std::copy(pos, pos + 3, c.pos);
    g.add(c);
}

// The Deaths of the actor table, by their state.
void add_table_deaths(const scene::GuestRam& ram, Gathered& g) {
    const std::uint32_t n = std::min(ram.u32(actor_table::kCount), actor_table::kMax);
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t rec = actor_table::kFirst + i * actor_table::kRecord;
        const std::uint32_t state = ram.u32(rec + 0x9C);
        const std::uint32_t id = ram.u32(rec + 0x04);
        float pos[3];
        read3(ram, rec + 0x2C, pos);
        if (ram.u32(rec) != actor_table::kDeathType || state == 0 || id == 0 || !finite3(pos)) continue;
        Candidate c;
        c.table = true;
        c.a.key = ((std::uint64_t{i} << 16) + (id & 0xFFFFu)) | 0xD1000000u;
        c.a.id = id;
        c.a.source = 0x01FF;
        c.a.state8 = state == 8;
        c.a.state10 = state == 10;
        c.a.other_state = state != 8 && state != 10;
        c.a.height = 5.8f;
        c.a.spread = 1.75f;
        c.a.strength = state == 10 ? 1.15f : state == 8 ? 0.42f : 1.05f;
        std::copy(pos, pos + 3, c.pos);
        g.add(c);
    }
}

// The frame's objects that belong to a candidate, by their id or through
// their parents (15 steps at most): its body (the first drawn) and its
// parts' spread.
void match_objects(const scene::GuestRam& ram, const TrackerFrame& f, Gathered& g) {
    for (const TrackerObject& o : f.objects) {
        if (o.id == 0) continue;
        auto it = g.owner.find(o.id);
        if (it == g.owner.end() && readable_node(o.id)) {
            std::uint32_t v = o.parent;
            for (int steps = 0; steps < 15 && v != 0; ++steps) {
                it = g.owner.find(v);
                if (it != g.owner.end()) break;
                if (!readable_node(v)) break;
                v = ram.u32(v + 0x18);
            }
        }
        if (it == g.owner.end()) continue;
        const std::uint32_t actor_id = it->second;
        auto c = std::find_if(g.cands.begin(), g.cands.end(), [&](const Candidate& k) { return k.a.id == actor_id; });
        if (c == g.cands.end() || !finite3(o.pos)) continue;
        c->a.matched = true;
        if (o.draw_order < c->best_order) {
            c->best_order = o.draw_order;
            c->has_body = true;
            std::copy(o.pos, o.pos + 3, c->body);
        }
        c->sum_x += o.pos[0];
        c->sum_z += o.pos[2];
        c->y_min = std::min(c->y_min, o.pos[1]);
        c->y_max = std::max(c->y_max, o.pos[1]);
        ++c->parts;
        g.ids.insert(o.id);
        g.owner.emplace(o.id, actor_id);
    }
}

// Where a candidate stands: on its drawn body when that is near, the forced
// Death walking in from aside; its centre half way up.
void place_actor(Candidate& c, int force, std::uint32_t frame) {
    DeathActor& a = c.a;
    std::copy(c.pos, c.pos + 3, a.ground);
    if (c.table && c.has_body && c.parts > 0 && std::hypot(c.body[0] - c.pos[0], c.body[2] - c.pos[2]) <= 6.0f) {
        a.ground[0] = c.body[0];
        a.ground[2] = c.body[2];
        if (c.y_max - c.y_min > 0.5f) a.height = std::clamp(c.y_max - a.ground[1] + 1.4f, 4.8f, 7.4f);
    }
    if (!c.table && force >= 2) {
        const float o = 14.0f - std::min(14.0f, 0.165f * static_cast<float>(frame > 0 ? frame - 1 : 0));
        a.ground[0] -= 0.9f * o;
        a.ground[2] -= 0.42f * o;
    }
    a.centre[0] = a.ground[0];
    a.centre[1] = a.ground[1] + 0.52f * a.height;
    a.centre[2] = a.ground[2];
}

// The actor's track across frames: its previous place and a smoothed
// velocity while it moves less than 10 units a frame, and its entry into
// state 10.
void follow_track(DeathActor& a, DeathFxTracker::Track& t, float dt, std::uint32_t frame) {
    t.frame = frame;
    std::copy(a.ground, a.ground + 3, a.previous);
    bool moving = false;
    if (dt > 0.0001f && t.valid) {
        float d[3];
        for (int k = 0; k < 3; ++k) d[k] = a.ground[k] - t.pos[k];
        const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        if (len < 10.0f) {
            std::copy(t.pos, t.pos + 3, a.previous);
            a.moved = len;
            const float w = std::min(dt / 0.1f, 1.0f);
            for (int k = 0; k < 3; ++k) t.velocity[k] += (d[k] / dt - t.velocity[k]) * w;
            moving = true;
        }
    }
    if (!moving) std::fill(t.velocity, t.velocity + 3, 0.0f);
    a.entered10 = a.state10 && !t.was10;
    t.was10 = a.state10;
    t.valid = true;
    std::copy(a.ground, a.ground + 3, t.pos);
    std::copy(t.velocity, t.velocity + 3, a.velocity);
    a.speed = std::hypot(a.velocity[0], a.velocity[2]);
}

}  // namespace

void DeathFxTracker::update(const scene::GuestRam& ram, const TrackerFrame& f, float time, bool enabled) {
    actors.clear();
    ids.clear();
    ++frame;
    if (!enabled || (f.mode != kModeGameplay && f.mode != kModeGameplayAlt)) {
        if (time < last_time - 1.0f || time > last_time + 2.0f) tracks.clear();
        last_time = time;
        return;
    }
    float dt = 0;
    const float step = time - last_time;
    if (last_time > -1e8f && step >= -1.0f && step <= 2.0f) {
        dt = std::clamp(step, 0.0f, 0.1f);
    } else if (last_time > -1e8f) {
        tracks.clear();
    }
    last_time = time;

    // process-wide: a scratch buffer of the thread that draws, kept to spare its allocations
    thread_local std::vector<Candidate> cands;
    cands.clear();
    Gathered g{cands, ids, {}};
    if (force_ > 0) add_forced_hero(ram, f, g);
    add_table_deaths(ram, g);
    if (cands.empty()) return;
    match_objects(ram, f, g);

    for (Candidate& c : cands) {
        if (c.table && !c.a.matched && xz_distance(c.pos, f.camera_target) > 65.0f) continue;
        place_actor(c, force_, frame);
        follow_track(c.a, tracks[c.a.key], dt, frame);
        actors.push_back(c.a);
    }
    if (tracks.size() >= 17) std::erase_if(tracks, [&](const auto& kv) { return frame - kv.second.frame > 30; });
}

DeathActorRec to_rec(const DeathActor& a) {
    DeathActorRec r;
    r.key = a.key;
    r.state8 = a.state8;
    r.entered10 = a.entered10;
    r.other_state = a.other_state;
    std::copy(a.ground, a.ground + 3, r.ground);
    std::copy(a.centre, a.centre + 3, r.centre);
    std::copy(a.previous, a.previous + 3, r.previous);
    std::copy(a.velocity, a.velocity + 3, r.velocity);
    r.speed = a.speed;
    r.moved = a.moved;
    r.height = a.height;
    r.strength = a.strength;
    return r;
}

}  // namespace qel::effects
