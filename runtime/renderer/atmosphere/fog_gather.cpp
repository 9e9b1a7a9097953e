/*
 * Turns movement and light changes between frames into two short lists in FogParams, the actors
 * and the blast rings. The two gather functions reject candidates by range tests, score the rest,
 * sort them and copy the best into the fixed slots. The blast gatherer resets out.blast_count
 * while the light tracker adds to it, so within a frame the tracker has to run second or its rings
 * are lost. The tracker also carries the lights last seen, its live blasts and the last time from
 * one call to the next.
 */
#include "runtime/renderer/atmosphere/fog_gather.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_map>

namespace qel::atmosphere {
namespace {

float clampf(float v, float a, float b) { return std::min(std::max(v, a), b); }

// The score ranks candidates here and is not copied to the output.
struct ActorCand {
    FogActor rec;
    float score = 0;
};

struct BlastCand {
    FogBlast rec;
    float weight = 0;
};

}  // namespace

// Velocity comes from matching identities with the previous frame. The count is zeroed before the
// early return, so a first frame, a repeated frame or a tiny dt yields no actors.
void fog_gather_actors(std::span<const FogMover> objects, const std::span<const FogMover>* previous,
                       const FogHeroes& heroes, float dt, float floor_y, bool floor_known, FogParams& out) {
    out.actor_count = 0;
    if (previous == nullptr || previous->data() == objects.data() || dt <= 0.0001f) return;
    // process-wide: a scratch buffer of the thread that draws, kept to spare its allocations
    thread_local std::unordered_map<std::uint64_t, std::uint32_t> before;
    thread_local std::vector<ActorCand> cands;
    before.clear();
    before.reserve(previous->size());
    // emplace keeps the first entry when an identity occurs twice.
    for (std::uint32_t i = 0; i < previous->size(); ++i) before.emplace((*previous)[i].identity, i);
    cands.clear();
    for (const FogMover& o : objects) {
        if (o.object_class == 9 || o.under_type10 || o.attachment != 0) continue;
        const float s = o.scale;
        // Written as a negated range so that a NaN scale is dropped too.
        if (!(s >= 1.15f && s <= 6.5f)) continue;
        const auto it = before.find(o.identity);
        if (it == before.end()) continue;
        const FogMover& q = (*previous)[it->second];
        const float dx = o.pos[0] - q.pos[0], dy = o.pos[1] - q.pos[1], dz = o.pos[2] - q.pos[2];
        // A jump of more than 7 units in one frame is not treated as motion and would otherwise
        // give a huge velocity.
        if (std::sqrt(dx * dx + dy * dy + dz * dz) > 7) continue;
        const float m = std::sqrt(dx * dx + dz * dz);
        if (m <= 0.0001f) continue;
        const float speed = m / dt;
        if (speed < 1.8f) continue;
        // With scale 2 an object passes while its y lies from 5 below to 3.7 above the floor.
        if (floor_known && (o.pos[1] - 0.65f * s > floor_y + 2.4f || o.pos[1] + s < floor_y - 3)) continue;
        // Caps the horizontal speed at 6.5 and keeps the direction, since k scales the three
        // components alike: at speed 13, k is 0.5. The score below still uses the uncapped speed,
        // up to 16.
        const float k = std::min(6.5f / speed, 1.0f);
        ActorCand c;
        std::copy(o.pos, o.pos + 3, c.rec.pos);
        c.rec.radius = clampf(0.5f * s, 0.8f, 1.95f);
        c.rec.vel[0] = dx / dt * k, c.rec.vel[1] = dy / dt * k, c.rec.vel[2] = dz / dt * k;
        c.rec.strength = 0.3f;
        c.score = std::min(s, 3.5f) * std::min(speed, 16.0f);
        // An object within 2.5 units of a hero, measured horizontally, stirs harder and ranks
        // higher. The break applies the boost once even when several heroes are close.
        if (heroes.valid)
            for (const FogHero& h : heroes.slot) {
                if (!h.present) continue;
                const float hx = h.feet[0] - o.pos[0], hz = h.feet[2] - o.pos[2];
                if (hx * hx + hz * hz > 2.5f * 2.5f) continue;
                c.rec.strength = 0.48f;
                c.score *= 2.5f;
                break;
            }
        cands.push_back(c);
    }
    std::sort(cands.begin(), cands.end(), [](const ActorCand& a, const ActorCand& b) { return a.score > b.score; });
    for (const ActorCand& c : cands) {
        bool near = false;
        for (std::uint32_t i = 0; i < out.actor_count && !near; ++i) {
            const FogActor& a = out.actors[i];
            const float dx = c.rec.pos[0] - a.pos[0], dz = c.rec.pos[2] - a.pos[2];
            // Candidates arrive best first, so of two that crowd each other the higher score
            // stays. Radii 0.8 and 1.95 need about 2.44 units between them.
            const float lim = 1.25f * std::max(c.rec.radius, a.radius);
            near = dx * dx + dz * dz < lim * lim;
        }
        if (near) continue;
        out.actors[out.actor_count++] = c.rec;
        if (out.actor_count == 8) break;
    }
}

void fog_gather_blasts(std::span<const CombatAccent> accents, std::span<const GoreBurst> bursts,
                       const FogHeroes& heroes, float time, FogParams& out, int log_level) {
    FogHeroFrame& h = fog_hero_frame();
    h.stamp = static_cast<double>(time);
    for (int i = 0; i < 4; ++i) {
        const FogHero& s = heroes.slot[i];
        // A slot without a finite foot height is published as absent with zeroed values, so
        // readers never meet a NaN height of the feet.
        h.present[i] = heroes.valid && s.present && std::isfinite(s.feet[1]);
        for (int c = 0; c < 3; ++c) h.feet[i][c] = h.present[i] ? s.feet[c] : 0.0f;
        h.height[i] = h.present[i] ? s.pos[1] : 0.0f;
    }
    if (log_level >= 3)
        std::fprintf(stderr, "fog heroes: t %.2f valid %d present %d%d%d%d feet0 %.1f %.1f %.1f\n", time,
                     heroes.valid ? 1 : 0, heroes.slot[0].present ? 1 : 0, heroes.slot[1].present ? 1 : 0,
                     heroes.slot[2].present ? 1 : 0, heroes.slot[3].present ? 1 : 0, heroes.slot[0].feet[0],
                     heroes.slot[0].feet[1], heroes.slot[0].feet[2]);
    // process-wide: a scratch buffer of the thread that draws, kept to spare its allocations
    thread_local std::vector<BlastCand> cands;
    cands.clear();
    for (const CombatAccent& a : accents) {
        if (a.type != 3 || !(a.size >= 1.35f)) continue;
        // An accent's ring lasts 1.35 seconds, so age 0.675 gives phase 0.5. At size 2 the radius
        // is 5.8 and the weight 0.5 * 0.32 * 5.8, about 0.93.
        const float phase = a.age / 1.35f;
        if (!(phase >= 0 && phase < 1)) continue;
        BlastCand c;
        std::copy(a.pos, a.pos + 3, c.rec.pos);
        c.rec.radius = clampf(1.8f * a.size + 2.2f, 1, 14);
        c.rec.strength = 0.32f;
        c.rec.phase = phase;
        c.weight = (1 - phase) * 0.32f * c.rec.radius;
        cands.push_back(c);
    }
    for (const GoreBurst& g : bursts) {
        if (g.type != 7) continue;
        const float r0 = 1.1f * g.size + 2;
        if (!(r0 > 0)) continue;
        // The floor of 1.5 seconds also keeps the divisor above zero. A burst that starts later
        // than time has a negative phase and is skipped.
        const float phase = (time - g.time) / std::max(1.5f, g.duration);
        if (!(phase >= 0 && phase < 1)) continue;
        BlastCand c;
        std::copy(g.pos, g.pos + 3, c.rec.pos);
        c.rec.radius = clampf(r0, 1, 14);
        c.rec.strength = 0.4f;
        c.rec.phase = phase;
        c.weight = (1 - phase) * 0.4f * c.rec.radius;
        cands.push_back(c);
    }
    std::sort(cands.begin(), cands.end(), [](const BlastCand& a, const BlastCand& b) { return a.weight > b.weight; });
    out.blast_count = 0;
    for (const BlastCand& c : cands) {
        if (out.blast_count == 4) break;
        out.blasts[out.blast_count++] = c.rec;
    }
}

// A light that is new or has flared up starts a blast, which then lives in blasts_ over several
// calls. Events last for one call, as they are cleared at the start.
void FogLightTracker::update(const VolumeParams& volume, float time, float dt, bool reset, FogParams& out) {
    events_.clear();
    seen_.clear();
    const std::uint32_t n = std::min<std::uint32_t>(volume.light_count, 24);
    for (std::uint32_t i = 0; i < n; ++i) {
        const VolumeLight& l = volume.lights[i];
        if (!(l.intensity > 0)) continue;
        Seen s;
        view_to_world(volume, l.pos.data(), s.pos);
        // The depth test comes first, so the divisions below never see a depth of 1 or less.
        s.in_view = l.pos[2] > 1 && std::fabs(l.pos[0] * volume.viewp[0] / l.pos[2]) < 0.4f * volume.screen[0] &&
                    std::fabs(l.pos[1] * volume.viewp[1] / l.pos[2]) < 0.4f * volume.screen[1];
        s.range = l.range;
        s.intensity = l.intensity;
        std::copy(l.color.begin(), l.color.end(), s.color);
        seen_.push_back(s);
    }
    // After a reset, a step back in time or a gap of half a second, the old blasts go and no flare
    // is looked for. The lights are still remembered at the end, so the next call has something to
    // compare with.
    if (reset || time < last_time_ || time - last_time_ >= 0.5f) {
        blasts_.clear();
    } else if (dt > 0.0001f) {
        for (const Seen& L : seen_) {
            if (!prev_seen_.empty()) {
                const Seen* nearest = nullptr;
                float best = 3;
                for (const Seen& p : prev_seen_) {
                    const float dx = L.pos[0] - p.pos[0], dy = L.pos[1] - p.pos[1], dz = L.pos[2] - p.pos[2];
                    const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
                    if (d < best) best = d, nearest = &p;
                }
                // A light with a neighbour from the last call within 3 units counts as a flare if
                // it reaches 2.2 and exceeds 2.2 times that neighbour's intensity: 1.0 to 2.3
                // qualifies, 2.0 to 4.0 does not.
                if (nearest && !(L.intensity >= 2.2f && L.intensity > 2.2f * nearest->intensity)) continue;
            }
            if (!L.in_view || !(L.intensity >= 2.2f)) continue;
            if (blasts_.size() >= 8) continue;
            bool blocked = false;
            for (const Blast& b : blasts_) {
                const float dx = L.pos[0] - b.pos[0], dy = L.pos[1] - b.pos[1], dz = L.pos[2] - b.pos[2];
                // Blocks a new blast within 6 units of a live one, including one started earlier
                // in this loop.
                blocked = blocked || dx * dx + dy * dy + dz * dz < 36;
            }
            if (blocked) continue;
            Blast b;
            std::copy(L.pos, L.pos + 3, b.pos);
            b.radius = clampf(0.25f * L.range, 2, 5.5f);
            b.strength = clampf(0.14f * L.intensity, 0.22f, 0.4f);
            b.birth = time;
            blasts_.push_back(b);
            const float r = L.color[0], g = L.color[1], bl = L.color[2];
            FogSourceKind kind = FogSourceKind::None;
            // The colour picks the event: (1.0, 0.6, 0.2) is warm and becomes BigExplosion from
            // intensity 2.8. A white light matches no case and leaves a ring without an event.
            if (r > 1.3f * bl && r >= 0.9f * g)
                kind = L.intensity >= 2.8f ? FogSourceKind::BigExplosion : FogSourceKind::Explosion;
            else if ((effects_ & 0x04) && g > 1.35f * r && g > 1.35f * bl)
                kind = FogSourceKind::AcidBurst;
            else if ((effects_ & 0x08) && bl > 1.45f * r && bl > 1.15f * g)
                kind = FogSourceKind::BlueFlameBurst;
            if (kind != FogSourceKind::None && events_.size() < 8) {
                FogEvent e;
                std::copy(L.pos, L.pos + 3, e.pos);
                e.size = b.radius;
                e.kind = kind;
                events_.push_back(e);
            }
        }
    }
    for (std::size_t i = 0; i < blasts_.size();) {
        const Blast& b = blasts_[i];
        const float phase = (time - b.birth) / 1.6f;
        // A ring is drawn up to phase 1, which is 1.6 seconds, but its entry stays until 4 seconds
        // and keeps blocking new blasts nearby.
        if (phase < 0 || phase >= 2.5f) {
            // The last entry fills the gap and i stays put, so the moved entry is checked next.
            blasts_[i] = blasts_.back();
            blasts_.pop_back();
            continue;
        }
        if (phase < 1 && out.blast_count <= 3) {
            FogBlast& rec = out.blasts[out.blast_count++];
            std::copy(b.pos, b.pos + 3, rec.pos);
            rec.radius = b.radius, rec.strength = b.strength, rec.phase = phase;
        }
        ++i;
    }
    std::swap(prev_seen_, seen_);
    last_time_ = time;
}

}  // namespace qel::atmosphere
