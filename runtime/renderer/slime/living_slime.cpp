/*
 * Follows the slimes in the game's RAM image from frame to frame and turns what it reads into
 * motion events, trail points, glows and the splats that deaths leave. frame_begin drives it: the
 * clock steps first, because events, trail points and splats carry its time, then the heroes and
 * the mesh cards are gathered, which creature_pass looks up. creature_pass keeps one slot per
 * creature record and only notes births and deaths; after_pass acts on them once the whole table
 * is read and their number is known. A jump in time drops the splats and trails and restarts the
 * slots.
 */
#include "runtime/renderer/slime/living_slime.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "runtime/renderer/slime/goo_hash.h"

namespace qel::slime {
namespace {

bool finite3(const float* p) { return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]); }

// Rounds to the nearest of 256 steps: 0.5 gives floor(127.5 + 0.5) = 128.
std::uint8_t channel(float c) { return std::uint8_t(std::floor(std::clamp(c, 0.0f, 1.0f) * 255.0f + 0.5f)); }

}  // namespace

// Red is in the low byte, then green, then blue: (1, 0.5, 0) gives 255 + 256 * 128 = 33023. The
// largest value, 16777215, still fits a float exactly.
float pack_colour(const float* rgb) {
    return float(channel(rgb[0])) + 256.0f * float(channel(rgb[1])) + 65536.0f * float(channel(rgb[2]));
}

SlimeSlot::SlimeSlot() { motion.radius = 1.7f; }

// Adds the position to a ring of eight points when the slime has moved far enough. With a body
// radius of 1.7 that is 0.85 sideways, or just 0.08 once the newest point is more than 0.5 old; a
// height change above 1.5 is enough by itself.
void SlimeSlot::lay_trail_point(double clock) {
    bool due = true;
    if (trail_count > 0) {
        const TrailPoint& p = newest_point();
        const float d = std::hypot(position[0] - p.x, position[2] - p.z);
        const bool step = std::fabs(position[1] - p.y) > 1.5f;
        due = d > std::max(0.4f, body_radius * 0.5f) || (d > 0.08f && clock - p.time > 0.5) || step;
        // After a leap or a change of floor the old points no longer lead here, so the trail
        // starts again with this point. The head stays where it is, as only the count says how
        // many points hold.
        if (due && (d > 12.0f || step)) trail_count = 0;
    }
    if (!due) return;
    trail[trail_head] = {position[0], position[1], position[2], clock};
    trail_head = std::uint8_t((trail_head + 1) % 8);
    trail_count = std::uint8_t(std::min(trail_count + 1, 8));
}

// Empties the entries but leaves the counter, so new splats go on from the same place in the ring.
void GooSplatRing::clear() {
    for (GooSplat& s : entries) s = GooSplat{};
}

void LivingSlime::log(const std::string& line) const {
    if (log_sink) log_sink(line);
    else std::fputs(line.c_str(), stderr);
}

void LivingSlime::frame_begin(const SlimeFrameInput& in) {
    // Cleared before the early return, so a frame without tracking does not show the glows of the
    // one before.
    glows_.clear();
    frame_slimes_.clear();
    // Without a RAM image (a frame made without the game) there is nothing to track.
    if (!options_.enabled || in.ram == nullptr || in.ram->base == nullptr) return;
    if (options_.log && slime_draws_ != 0) {
        char line[64];
        std::snprintf(line, sizeof line, "slime: %u slime draws last frame\n", slime_draws_);
        log(line);
    }
    slime_draws_ = 0;
    ++frame_counter_;
    world_to_view_ = in.view->view;
    view_to_world_ = in.view->camera;
    near_ = in.view->near_value > 0 ? in.view->near_value : 1.0f;

    bool jump = false;
    clock_step(in.time, jump);

    heroes_.clear();
    for (std::uint32_t k = 0; k < 4; ++k) {
        const std::uint32_t a = creature_table::kHeroBase + creature_table::kHeroStride * k;
        const float p[3] = {in.ram->f32(a + 0x34), in.ram->f32(a + 0x38), in.ram->f32(a + 0x3C)};
        if (in.ram->u32(a + 0xC8) == 1 && finite3(p)) heroes_.push_back({p[0], p[1], p[2]});
    }
    // Splats and trails from before a jump belong to another moment of the game, perhaps another
    // place.
    if (jump) {
        splats_.clear();
        for (SlimeSlot& s : slots_) s.trail_count = 0;
    }

    cards_.clear();
    if (in.mesh_kind)
        for (std::size_t i = 0; i < in.frame->objects.size(); ++i) {
            const scene::SceneObject& o = in.frame->objects[i];
            if (in.mesh_kind(o) != 9) continue;
            // A card can be found under either of its two node words, so it may be listed twice
            // with the same object index.
            cards_.push_back({o.node, std::uint32_t(i)});
            if (o.node_18 != 0) cards_.push_back({o.node_18, std::uint32_t(i)});
        }
    // refine_position searches this list by halves, so it must be sorted before creature_pass
    // runs.
    std::sort(cards_.begin(), cards_.end(), [](const Card& a, const Card& b) { return a.key < b.key; });

    creature_pass(in, jump);
    after_pass(jump);
}

// Keeps the slime clock smooth when the game's time is not. A step back, or one above 0.25, is
// taken out through the offset and replaced by at most 1/30: from 10 to 15 the offset changes by
// -5 + 1/30, while from 10 to 9.5 it grows by 0.5 and the clock stands still. Only more than 2
// ahead or 1 back is reported as a jump. A negative previous time means there is no earlier frame.
void LivingSlime::clock_step(double l, bool& jump) {
    const double h = previous_time_;
    if (h >= 0) {
        jump = l > h + 2.0 || l < h - 1.0;
        const double d = l - h;
        if (d < 0 || d > 0.25) offset_ += (h - l) + std::clamp(d, 0.0, 1.0 / 30.0);
    } else {
        offset_ = 0;
    }
    clock_start_ = clock_;
    if (options_.preview_mode >= 0) clock_ = options_.preview_time + l;
    else clock_ = l + offset_ + double(frame_counter_) * options_.test_dt;
    previous_time_ = l;
}

// Replaces x and z by the world position of the centre of the mesh's bounding box; the height
// stays the record's. Without a matching card or a usable mesh the position is left alone.
void LivingSlime::refine_position(const SlimeFrameInput& in, std::uint32_t id, float* pos) const {
    auto it = std::lower_bound(cards_.begin(), cards_.end(), id, [](const Card& c, std::uint32_t k) { return c.key < k; });
    if (it == cards_.end() || it->key != id || !in.mesh) return;
    const scene::SceneObject& o = in.frame->objects[it->object];
    const scene::Mesh* mesh = in.mesh(o);
    // Nine floats are three vertices, the least that makes a triangle.
    if (!mesh || mesh->positions.size() < 9) return;
    float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
    for (std::size_t v = 0; v + 2 < mesh->positions.size(); v += 3)
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], mesh->positions[v + a]);
            hi[a] = std::max(hi[a], mesh->positions[v + a]);
        }
    scene::Vec3 c;
    scene::mat_xform(o.world, {(lo[0] + hi[0]) * 0.5f, (lo[1] + hi[1]) * 0.5f, (lo[2] + hi[2]) * 0.5f}, c);
    // A centre more than 3 away in x or z is not taken for this creature, and a NaN fails the test
    // too.
    if (std::fabs(c[0] - pos[0]) <= 3.0f && std::fabs(c[2] - pos[2]) <= 3.0f) {
        pos[0] = c[0];
        pos[2] = c[2];
    }
}

void LivingSlime::creature_pass(const SlimeFrameInput& in, bool jump) {
    const scene::GuestRam& ram = *in.ram;
    const std::uint32_t count = ram.u32(creature_table::kCount);
    // Events are dated at the start of this frame's step, or at its end if the clock ran
    // backwards.
    const double event_time = std::min(clock_start_, clock_);
    death_list_.clear();
    newborns_.clear();
    // The two lists stop at four entries but the counts of births and disappearances are what
    // after_pass tests, to tell a few from a whole group.
    newborn_count_ = 0;
    disappearances_ = 0;
    for (std::uint32_t i = 0; i < kSlots; ++i) {
        SlimeSlot& s = slots_[i];
        const std::uint32_t a = creature_table::kBase + creature_table::kStride * i;
        const std::uint32_t kind = ram.u32(a);
        const std::uint32_t id = ram.u32(a + 0x04);
        float pos[3] = {ram.f32(a + 0x2C), ram.f32(a + 0x30), ram.f32(a + 0x34)};
        const bool present = i < count && ram.u32(a + 0x9C) != 0 && kind == creature_table::kSlimeKind;
        if (!present || id == 0 || !finite3(pos)) {
            // A slime whose record is gone counts as a death, unless it has left its goo already.
            // One with a zero id or a broken position only loses its slot's validity.
            if (!present && s.valid && !jump && !s.splat_done) {
                ++disappearances_;
                if (death_list_.size() < 4) death_list_.push_back(i);
            }
            s.valid = false;
            continue;
        }
        refine_position(in, id, pos);
        const float health = ram.f32(a + 0x1E4);
        // The same creature goes on only if id and kind still match; a reused record or a jump
        // goes to the branch that starts the slot afresh.
        if (s.valid && s.id == id && s.kind == kind && !jump) {
            std::copy(pos, pos + 3, s.position);
            s.lay_trail_point(clock_);
            const bool finite_health = std::isfinite(health);
            if (finite_health && health <= 0 && s.last_health > 0 && !s.splat_done && death_list_.size() < 4) {
                death_list_.push_back(i);
                ++disappearances_;
            }
            // The nearest hero on about the same floor.
            float hero[2] = {0, 0};
            // Stays at 1e9 when no hero qualifies, which the test against 1e8 below recognises.
            float best = 1e9f;
            for (const auto& h : heroes_) {
                const float d = std::hypot(h[0] - pos[0], h[2] - pos[2]);
                if (d < best && std::fabs(h[1] - pos[1]) < 3.0f) {
                    best = d;
                    hero[0] = h[0] - pos[0];
                    hero[1] = h[2] - pos[2];
                }
            }
            if (finite_health && health > 0 && health < s.last_health - 0.001f) {
                SlimeMotion::Event e;
                e.time = event_time;
                e.kind = SlimeMotion::hit;
                // The share of health lost sets the strength: from 100 to 80 gives 0.2 * 1.5 + 0.4
                // = 0.7, and a loss of 40% or more gives 1. The floor of 1 under the division
                // keeps tiny health values from blowing it up.
                e.strength = std::clamp((s.last_health - health) / std::max(1.0f, s.last_health) * 1.5f + 0.4f, 0.4f, 1.0f);
                if (best > 0.001f && best < 1e8f) {
                    // A unit vector pointing away from the hero.
                    e.direction[0] = -hero[0] / best;
                    e.direction[1] = -hero[1] / best;
                }
                s.motion.push(e);
            }
            // The flag lets the death event through once, however long the record stays at zero
            // health.
            if (finite_health && health <= 0 && !s.dead) {
                s.dead = true;
                SlimeMotion::Event e;
                e.time = event_time;
                e.kind = SlimeMotion::death_start;
                e.strength = 1.0f;
                s.motion.push(e);
            }
            // A lunge when the creature starts an attack or its attack counter moves.
            const std::uint32_t state = ram.u32(a + 0xB4), next = ram.u32(a + 0xB8);
            const bool attacking = state == 12 || state == 16 || next == 12 || next == 16;
            const std::uint16_t attack = ram.u16(a + 0x2AA);
            const bool considered = (attacking && !s.attacking) || attack != s.attack_word;
            if (considered && !s.dead && clock_ >= s.next_lunge && s.motion.emerge > 0.9f) {
                float dir[2] = {hero[0], hero[1]};
                const std::uint16_t target = ram.u16(a + 0x2A8);
                // Values 0 to 3 index the hero records. That hero is preferred over the nearest
                // one if it is less than 20 away.
                if (target <= 3) {
                    const std::uint32_t ha = creature_table::kHeroBase + creature_table::kHeroStride * target;
                    const float t[3] = {ram.f32(ha + 0x34) - pos[0], ram.f32(ha + 0x38) - pos[1], ram.f32(ha + 0x3C) - pos[2]};
                    if (finite3(t) && std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]) < 20.0f) {
                        dir[0] = t[0];
                        dir[1] = t[2];
                    }
                }
                // With no hero to aim at there is no lunge, and the waiting time does not start
                // either.
                if (dir[0] * dir[0] + dir[1] * dir[1] > 1e-6f) {
                    SlimeMotion::Event e;
                    e.time = event_time;
                    e.kind = SlimeMotion::lunge_start;
                    e.strength = 1.0f;
                    e.direction[0] = dir[0];
                    e.direction[1] = dir[1];
                    s.motion.push(e);
                    s.next_lunge = clock_ + 0.45;
                }
            }
            // Updated even when the lunge was held back, so an attack that began during the wait
            // is not made up for later.
            s.attacking = attacking;
            s.attack_word = attack;
            s.last_health = health;
            s.motion.radius = s.body_radius;
            const float target_xz[2] = {pos[0], pos[2]};
            s.motion.advance(target_xz, clock_);
        } else {
            // The colour does not come from the creature record, so it is carried over the reset.
            const float colour[3] = {s.colour[0], s.colour[1], s.colour[2]};
            s = SlimeSlot{};
            std::copy(colour, colour + 3, s.colour);
            s.id = id;
            s.kind = kind;
            s.last_health = health;
            s.body_radius = 1.7f;
            // Slot and id both enter the seed; i + 1 keeps slot 0 from contributing a plain zero.
            s.seed = goo_hash(((i + 1) * 0x85EBCA6Bu) ^ (id * 0x9E3779B1u));
            std::copy(pos, pos + 3, s.position);
            const float xz[2] = {pos[0], pos[2]};
            s.motion.reset(xz, clock_, 1.7f, false);
            // Slimes found on the first frame or after a jump were there already and do not count
            // as born.
            if (frame_counter_ >= 2 && !jump) {
                ++newborn_count_;
                if (newborns_.size() < 4) newborns_.push_back(i);
            }
            s.lay_trail_point(clock_);
        }
        s.valid = true;
        frame_slimes_.emplace_back(id, i);
        add_glow(s, i);
    }
}

void LivingSlime::add_glow(const SlimeSlot& s, std::uint32_t index) {
    scene::Vec3 v;
    scene::mat_xform(world_to_view_, {s.position[0], s.position[1], s.position[2]}, v);
    // Written as a negation so that a NaN depth is dropped along with slimes more than 8 behind
    // the viewer.
    if (!(v[2] > -8.0f) || options_.death_preview >= 0) return;
    const float* up = &world_to_view_[3];
    // The pulse swings between 0.7 and 1, shifted by the seed so that slimes do not beat together.
    // A full death leaves 30% of the light.
    const float k = (0.85f + 0.15f * float(std::sin(1.7 * clock_ + 9.0 * double(s.seed)))) *
                    std::clamp(s.motion.emerge, 0.0f, 1.0f) * (1.0f - 0.7f * s.motion.death);
    const float rgb[3] = {s.colour[0] * k, s.colour[1] * k, s.colour[2] * k};
    SlimeGlow g;
    for (int a = 0; a < 3; ++a) g.view[a] = v[a] + 0.35f * up[a];
    g.colour = pack_colour(rgb);
    std::copy(s.position, s.position + 3, g.world);
    g.radius = s.body_radius;
    g.distance2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    g.slot = index;
    glows_.push_back(g);
}

void LivingSlime::after_pass(bool) {
    std::sort(frame_slimes_.begin(), frame_slimes_.end());
    // A few slimes appearing rise from the floor; a whole group at once (a
    // level's start) stands there already.
    if (newborn_count_ >= 1 && newborn_count_ <= 3)
        for (std::uint32_t i : newborns_) {
            slots_[i].motion.emerge = 0.0f;
            slots_[i].motion.emerge_velocity = 0.0f;
        }
    // Deaths leave goo, unless a whole level's worth vanished at once.
    if (!death_list_.empty() && disappearances_ < 4) {
        for (std::size_t k = 0; k < death_list_.size(); ++k) {
            SlimeSlot& s = slots_[death_list_[k]];
            // A slime that dies by health leaves goo now; this keeps it from leaving more when its
            // record disappears.
            s.splat_done = true;
            GooSplat& g = splats_.entries[(splats_.counter + std::uint32_t(k)) % 8];
            const float dead = s.dead ? 1.0f : 0.0f;
            // The splat grows with the body and with how far the death has gone: at radius 1.7,
            // one that vanished alive with no death motion gives 1.87, and one just dead (0.6 *
            // 0.5 + 1) * 1.87 = 2.43.
            g = {s.position[0], s.position[1], s.position[2],
                 (std::max(0.6f * dead, s.motion.death) * 0.5f + 1.0f) * s.body_radius * 1.1f,
                 float(clock_), goo_hash((frame_counter_ ^ s.id) * 0x9E3779B1u),
                 {s.colour[0], s.colour[1], s.colour[2]}, 0.0f};
        }
        // Moved once after the loop, since the loop already adds k; the next deaths then overwrite
        // the oldest entries.
        splats_.counter += std::uint32_t(death_list_.size());
    }
    if (options_.preview_mode >= 0) preview_frame();
    if (options_.death_preview >= 0 && frame_counter_ == 1)
        for (const auto& [id, index] : frame_slimes_) {
            const SlimeSlot& s = slots_[index];
            // The start time is set back by the preview age, so the splat is seen as that old at
            // once.
            splats_.next() = {s.position[0], s.position[1], s.position[2], s.body_radius * 1.1f,
                              float(clock_ - options_.death_preview), goo_seed(id),
                              {s.colour[0], s.colour[1], s.colour[2]}, 0.0f};
        }
    if (glows_.size() > kMaxGlows) {
        // Only splits off the nearest glows, without sorting them, so their order afterwards means
        // nothing.
        std::nth_element(glows_.begin(), glows_.begin() + (kMaxGlows - 1), glows_.end(),
                         [](const SlimeGlow& a, const SlimeGlow& b) { return a.distance2 < b.distance2; });
        glows_.resize(kMaxGlows);
    }
    // Repeats the glows in turn until the list is full: a, b becomes a, b, a, b and so on. An
    // empty list is skipped because there would be nothing to copy.
    if (options_.glow_fill && !glows_.empty())
        for (std::size_t k = 0; glows_.size() < kMaxGlows; ++k) glows_.push_back(glows_[k]);
}

}  // namespace qel::slime
