#include "runtime/renderer/effects/remade_game_effects/trackers/effect_trackers.h"

#include <algorithm>

namespace qel::effects {

TrackerFrame tracker_frame(const scene::SceneFrame& frame, std::uint32_t mode,
                           const std::array<float, 3>& camera_target, std::vector<TrackerObject>& objects) {
    TrackerFrame f;
    f.mode = mode;
    f.camera_target[0] = camera_target[0];
    f.camera_target[1] = camera_target[2];
    f.heroes_valid = frame.heroes_valid;
    for (std::size_t k = 0; k < 4; ++k) {
        const scene::HeroRecord& h = frame.heroes[k];
        TrackerHero& out = f.heroes[k];
        out.valid = frame.heroes_valid && h.valid != 0;
        out.id = h.b_0c;
        const std::array<float, 3> place = scene::hero_place(h);
        std::copy(place.begin(), place.end(), out.pos);
        out.top = h.position[1];
        // The body height and the current action code are the record's
        // words that the special-effects scan takes as the hero's height
        // (+0x7D4) and action (+0xC8). The teleport state is the record's
        // tail: the timer in frames (+0x8C8), the destination (+0x8CC,
        // +0x8D0, +0x8D4, each 0 when not finite) and the second timer
        // (+0x1AE). No word of the record is known to be the second action
        // word: it stays 0.
        out.body_height = h.b_7d4;
        out.action = h.b_c8;
        out.teleport_timer = static_cast<std::int32_t>(h.b_8c8);
        out.teleport_dest[0] = h.b_8cc[0];
        out.teleport_dest[1] = h.b_8cc[1];
        out.teleport_dest[2] = h.b_8d4;
        out.teleport_timer2 = h.b_1ae;
    }
    objects.assign(frame.objects.size(), TrackerObject{});
    for (std::size_t i = 0; i < frame.objects.size(); ++i) {
        const scene::SceneObject& o = frame.objects[i];
        TrackerObject& out = objects[i];
        out.id = o.node;
        out.parent = o.node_18;
        for (std::size_t c = 0; c < 3; ++c) out.pos[c] = o.world[9 + c];
        out.draw_order = 0xFFFF;
    }
    for (std::size_t i = 0; i < frame.draw_order.size() && i < 0xFFFF; ++i) {
        const std::uint16_t index = frame.draw_order[i];
        if (index < objects.size() && objects[index].draw_order == 0xFFFF)
            objects[index].draw_order = static_cast<std::uint16_t>(i);
    }
    f.objects = objects;
    return f;
}

void EffectTrackers::update(const scene::GuestRam& ram, const scene::SceneFrame& frame, std::uint32_t mode,
                            const std::array<float, 3>& camera_target, float time, bool enabled) {
    const TrackerFrame f = tracker_frame(frame, mode, camera_target, objects_);
    // Without guest memory nothing can be tracked: the trackers then take
    // their switched-off path, which reads none.
    enabled = enabled && ram.base != nullptr;
    death.update(ram, f, time, enabled);
    teleport.update(ram, f, time, enabled);
    trap.update(ram, f, time, enabled);
    deaths.clear();
    sites.clear();
    traps.clear();
    for (const DeathActor& a : death.actors) deaths.push_back(to_rec(a));
    for (const TeleportSite& s : teleport.sites) sites.push_back(to_rec(s));
    for (const TrapEmitter& e : trap.emitters) traps.push_back(to_rec(e));
}

void death_ghosts(const DeathFxTracker& tracker, spfx::SpfxFrame& frame) {
    frame.ghost_count = 0;
    for (spfx::SpfxGhost& g : frame.ghosts) g = spfx::SpfxGhost{};
    for (const DeathActor& a : tracker.actors) {
        if (frame.ghost_count >= spfx::kMaxGhosts) break;
        if (!a.current()) continue;
        spfx::SpfxGhost& g = frame.ghosts[frame.ghost_count++];
        g.id = a.key;
        g.node = a.id;
        g.owner = static_cast<std::int8_t>(static_cast<std::uint8_t>(a.source & 0xFFu));
        std::copy(a.centre, a.centre + 3, g.pos);
        g.half_width = std::max(0.44f * a.height, 1.8f);
        g.half_height = std::max(0.62f * a.height, 2.6f);
        g.band = std::max(0.36f * a.height, 1.6f);
        g.opacity = a.strength;
    }
}

}  // namespace qel::effects
