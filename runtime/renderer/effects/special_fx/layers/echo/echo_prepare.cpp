// The echo layer's CPU side: hero speeds, the targets of this frame, the
// records that follow them, their captures and the visible echoes.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "runtime/renderer/effects/special_fx/layers/core/screen_math.h"
#include "runtime/renderer/effects/special_fx/layers/echo/echo_layer.h"
#include "runtime/renderer/effects/special_fx/layers/ribbons/ribbon_layer.h"

namespace qel::spfx {
namespace {

// A bit of recipe->layers. A recipe without it gives no finisher body and, above weight 3, blocks
// its owner's echo.
constexpr std::uint32_t kEchoBit = 0x40;
constexpr std::uint32_t kStepPower = 7;
constexpr std::uint8_t kTierC = 3;

// Squared distance: callers square their limit as well, which saves the root.
float dist2(const float* a, const float* b) {
    const float x = a[0] - b[0], y = a[1] - b[1], z = a[2] - b[2];
    return x * x + y * y + z * z;
}

void copy3(float* to, const float* from) { std::copy(from, from + 3, to); }

// The class table row of a class; -1 and every other value past 7 use row 7.
void class_rgb(std::int8_t cls, float rgb[3]) { copy3(rgb, kClassColour[std::min<std::uint32_t>(std::uint8_t(cls), 7)]); }

bool combo(const SpfxHero& h) { return h.category == std::uint8_t(Category::combo); }

}  // namespace

void SpfxEchoLayer::prepare(const SpfxFrame& frame, const SpfxView& view) {
    capture_count_ = echo_count_ = target_count_ = 0;
    const std::uint32_t n = std::min<std::uint32_t>(frame.count, kMaxEmitters);
    // The hero set: the frame's, or the one held through a short gap.
    const SpfxHero* heroes = held_.choose(frame);
    // Speeds come from the frame's own heroes, not the held set. Held positions stand still and
    // would pull the speeds toward zero during a gap.
    track_speeds(frame);
    add_hero_targets(frame, heroes, n);
    add_finisher_targets(frame, heroes, n);
    add_ghost_targets(frame);
    place_hero_ellipses(heroes, frame.unit, view);
    // The order matters: capturing marks the records whose target still exists and refreshes their
    // positions, and list_echoes relies on both.
    capture_targets(frame.time, view);
    list_echoes(frame.time, frame.unit, view);

    if (env_.log_level >= 3 || (env_.log_level == 2 && (target_count_ | capture_count_ | echo_count_) != 0)) {
        std::fprintf(stderr, "spfx echo: %u targets, %u captures, %u echoes; hero speed u/s", target_count_,
                     capture_count_, echo_count_);
        // The lower bound avoids a division by zero when the frame's unit is 0.
        for (float s : speed_) std::fprintf(stderr, " %.1f", double(s / std::max(frame.unit, 0.001f)));
        std::fprintf(stderr, "\n");
    }
}

// The heroes' speeds, smoothed over the frames the heroes are present; a
// jump of the time back or by more than two seconds forgets them and every
// record.
void SpfxEchoLayer::track_speeds(const SpfxFrame& frame) {
    const float time = frame.time;
    const bool present =
        std::any_of(frame.heroes, frame.heroes + kHeroCount, [](const SpfxHero& h) { return h.active != 0; });
    // last_prepare_ starts far in the past, so the first call takes this branch too. The small
    // tolerance of 0.01 s lets tiny backward steps pass without losing the records.
    if (time < last_prepare_ - 0.01f || time > last_prepare_ + 2.0f) {
        for (Echo& r : records_) r = Echo{};
        std::fill(tracked_, tracked_ + kHeroCount, false);
        std::fill(speed_, speed_ + kHeroCount, 0.0f);
    }
    // With no hero present at all, speeds and last positions are left alone, so heroes held
    // through the gap can go on echoing.
    if (present) {
        for (std::uint32_t s = 0; s < kHeroCount; ++s) {
            const SpfxHero& h = frame.heroes[s];
            // When only this hero is missing it is forgotten; otherwise its return would be
            // measured as one large move from the old position.
            if (h.active == 0) {
                tracked_[s] = false, speed_[s] = 0.0f;
                continue;
            }
            // A repeated frame time would divide by zero. The old centre is kept, so the movement
            // is counted once time advances.
            if (tracked_[s] && !(time > last_time_[s] + 1e-4f)) continue;
            // Half the old value plus half the new one: a hero at rest that starts moving at 10
            // per second reads 5, then 7.5. The first sighting only stores a position.
            if (tracked_[s])
                speed_[s] =
                    0.5f * speed_[s] + 0.5f * std::sqrt(dist2(h.centre, last_centre_[s])) / (time - last_time_[s]);
            copy3(last_centre_[s], h.centre);
            last_time_[s] = time;
            tracked_[s] = true;
        }
    }
    last_prepare_ = time;
}

// Returns null once targets_ is full. prepare adds heroes, then bodies, then ghosts, so the ghosts
// are the first to lose out. The slot is reset because it still holds an earlier frame's values.
SpfxEchoLayer::Target* SpfxEchoLayer::new_target() {
    if (target_count_ >= kMaxTargets) return nullptr;
    Target& t = targets_[target_count_++];
    t = Target{};
    return &t;
}

// A hero echoes while it finishes (its own finisher's rim colour), runs
// fast beside a combo partner (the partner's colour), or runs with the step
// power; its effects may force or block the echo.
void SpfxEchoLayer::add_hero_targets(const SpfxFrame& frame, const SpfxHero* heroes, std::uint32_t n) {
    const float unit = frame.unit;
    for (std::uint32_t s = 0; s < kHeroCount; ++s) {
        const SpfxHero& h = heroes[s];
        if (h.active != 1) continue;
        const float hh = hero_height(h, unit);
        float rgb[3];
        class_rgb(h.cls, rgb);
        bool eligible = false;
        float opacity = 0.0f;
        // The first owned emitter of weight 4 or more with a valid palette gives the colour; if
        // there is none, the class colour set above stays.
        if (h.weight == 4) {
            eligible = true, opacity = 1.0f;
            for (std::uint32_t i = 0; i < n; ++i) {
                const SpfxEmitter& e = frame.emitters[i];
                if (e.owner == std::int8_t(s) && e.weight >= 4 && e.palette.valid) {
                    copy3(rgb, e.palette.rim);
                    break;
                }
            }
        } else {
            const float sp = speed_[s];
            bool partnered = false;
            // A hero in a combo needs only 2 units per second here, others need 5. At 3 units per
            // second beside a partner, only the combo hero echoes in the partner's colour. The
            // first partner in seat order within 10 units is taken.
            if (sp > 5.0f * unit || (sp > 2.0f * unit && combo(h))) {
                for (std::uint32_t o = 0; o < kHeroCount && !partnered; ++o) {
                    const SpfxHero& p = heroes[o];
                    if (o == s || p.active != 1 || !combo(p) ||
                        dist2(p.centre, h.centre) > (10.0f * unit) * (10.0f * unit))
                        continue;
                    partnered = true;
                    class_rgb(p.cls, rgb);
                }
            }
            if (partnered) {
                eligible = true, opacity = 0.8f;
            } else if (sp > 3.0f * unit) {
                for (std::uint32_t m = 0; m < kPowerSlots && !eligible; ++m)
                    if (h.powers[m] == kStepPower && h.power_time[m] > 0.0f) eligible = true, opacity = 0.5f;
            }
        }
        // All of the hero's recipes are weighed together and forcing beats blocking: one emitter
        // with echo 1 keeps the echo even if another has echo 0. Forcing sets the opacity only
        // when nothing above made the hero eligible.
        bool forced = false, blocked = false;
        for (std::uint32_t i = 0; i < n; ++i) {
            const SpfxEmitter& e = frame.emitters[i];
            if (e.owner != std::int8_t(s) || e.recipe == nullptr) continue;
            if ((e.recipe->layers & kEchoBit) == 0) {
                blocked = blocked || e.weight > 3;
            } else {
                forced = forced || e.recipe->echo == 1;
                blocked = blocked || (e.weight >= 4 && e.recipe->echo == 0);
            }
        }
        if (forced && !eligible) eligible = true, opacity = 0.8f;
        if (!eligible || !(forced || !blocked)) continue;
        Target* t = new_target();
        if (t == nullptr) continue;
        t->seat = std::int32_t(s);
        t->node = h.node;
        // The offsets keep a hero's own record apart from that of its finisher body: seat 2 uses
        // 0x102 here and 0x202 there.
        t->key = s + 0x100;
        // Raising the centre by 0.35 of the height makes the box uneven around the hero's centre:
        // for a height of 2 it reaches from 0.6 below to 2.0 above.
        t->pos[0] = h.centre[0], t->pos[1] = h.centre[1] + 0.35f * hh, t->pos[2] = h.centre[2];
        t->half_width = 0.42f * hh, t->half_height = 0.65f * hh, t->band = 0.35f * hh;
        copy3(t->rgb, rgb);
        t->opacity = opacity;
    }
}

// Finisher bodies: a hero's largest heavy tier-C body of points about its
// own size, unless its recipe keeps echoes off.
void SpfxEchoLayer::add_finisher_targets(const SpfxFrame& frame, const SpfxHero* heroes, std::uint32_t n) {
    for (std::uint32_t s = 0; s < kHeroCount && n > 0; ++s) {
        const SpfxHero& h = heroes[s];
        if (h.active != 1) continue;
        const float hh = hero_height(h, frame.unit);
        const SpfxEmitter* best = nullptr;
        for (std::uint32_t i = 0; i < n; ++i) {
            const SpfxEmitter& e = frame.emitters[i];
            // The size limits follow the hero: with a height of 2, radii from 0.8 to 2.4 pass.
            if (e.owner != std::int8_t(s) || e.weight < 4 || e.cls != 0 || e.tier != kTierC ||
                (e.flags & kEmitterHasPoints) == 0 || e.radius < 0.4f * hh || e.radius > 1.2f * hh)
                continue;
            if (best == nullptr || e.radius > best->radius) best = &e;
        }
        // Testing for room here is what allows the result of new_target below to be used without a
        // null check.
        if (best == nullptr || target_count_ >= kMaxTargets) continue;
        // Only the largest body is considered. If its recipe refuses echoes, the hero gets no body
        // target, even when a smaller one would qualify.
        if (best->recipe != nullptr && ((best->recipe->layers & kEchoBit) == 0 || best->recipe->echo == 0)) continue;
        Target* t = new_target();
        t->seat = std::int32_t(s);
        t->node = best->node;
        t->key = s + 0x200;
        copy3(t->pos, best->pos);
        t->half_width = t->half_height = 1.1f * best->radius;
        t->band = best->radius;
        copy3(t->rgb, best->palette.rim);
        // Scale 0.2 is lifted to 0.6 and gives 0.54. Scale 1.5 gives 1.35, which list_echoes later
        // limits to 1.
        t->opacity = 0.9f * std::max(best->scale, 0.6f);
    }
}

// Death ghosts, pale blue.
void SpfxEchoLayer::add_ghost_targets(const SpfxFrame& frame) {
    for (std::uint32_t g = 0; g < std::min(frame.ghost_count, kMaxGhosts) && target_count_ < kMaxTargets; ++g) {
        const SpfxGhost& gh = frame.ghosts[g];
        // Unlike a hero, whose target is kept with node 0 and captured without the mask, a ghost
        // with no node is dropped.
        if (gh.node == 0) continue;
        Target* t = new_target();
        t->seat = gh.owner;
        t->node = gh.node;
        // The id is used as the key directly, so it must differ from the 0x100 and 0x200 seat
        // keys, or two targets would share one record.
        t->key = gh.id;
        copy3(t->pos, gh.pos);
        t->half_width = gh.half_width, t->half_height = gh.half_height, t->band = gh.band;
        t->rgb[0] = 0.62f, t->rgb[1] = 0.74f, t->rgb[2] = 0.98f;
        t->opacity = gh.opacity;
        t->ghost = true;
    }
}

// Screen ellipses of the heroes, which keep a neighbour out of a capture.
void SpfxEchoLayer::place_hero_ellipses(const SpfxHero* heroes, float unit, const SpfxView& view) {
    // Cleared first, so a hero that is inactive or behind the near plane leaves zeros instead of
    // last frame's ellipse. A filled one has 1 in the third value of its second row.
    for (auto& e : ellipses_) std::fill(e, e + 4, 0.0f);
    for (std::uint32_t s = 0; s < kHeroCount; ++s) {
        const SpfxHero& h = heroes[s];
        if (h.active != 1) continue;
        const float hh = hero_height(h, unit);
        const float w[3] = {h.centre[0], h.centre[1] + 0.35f * hh, h.centre[2]};
        float p[3];
        to_view(view, w, p);
        if (!(p[2] > view.near)) continue;
        const Pixel px = pixel_of(view, p);
        const float e0[4] = {px.x, px.y, 0.5f * hh * pixel_scale_x(view, p[2]), 0.7f * hh * pixel_scale_y(view, p[2])};
        const float e1[4] = {p[2], 0.6f * hh, 1.0f, 0.0f};
        std::copy(e0, e0 + 4, ellipses_[s]);
        std::copy(e1, e1 + 4, ellipses_[4 + s]);
    }
}

std::uint32_t SpfxEchoLayer::record_for(std::uint64_t key) {
    // The whole array is searched for the key before a free slot is taken. A single pass could
    // stop at a free slot ahead of the existing record and give the key a second one.
    for (std::uint32_t i = 0; i < kRecords; ++i)
        if (records_[i].active && records_[i].key == key) return i;
    for (std::uint32_t i = 0; i < kRecords; ++i)
        if (!records_[i].active) {
            records_[i] = Echo{};
            records_[i].active = true;
            records_[i].key = key;
            return i;
        }
    return kRecords;
}

// Each target's record follows it; a target on screen at a usable size is
// captured into the record's next sample tile at most every few frames.
void SpfxEchoLayer::capture_targets(float time, const SpfxView& view) {
    for (Echo& r : records_) r.seen = false;
    for (std::uint32_t ti = 0; ti < target_count_; ++ti) {
        const Target& t = targets_[ti];
        const std::uint32_t ri = record_for(t.key);
        // With all records taken the target goes uncaptured this frame and tries again on the
        // next.
        if (ri == kRecords) continue;
        Echo& r = records_[ri];
        // These fields are refreshed even when no picture is taken, because list_echoes needs the
        // current position and tint on each frame.
        r.seen = true;
        r.ghost = t.ghost;
        copy3(r.tint, t.rgb);
        r.opacity = t.opacity;
        copy3(r.pos, t.pos);
        // At 60 frames per second a hero is captured on every third frame and a ghost on every
        // fifth. last_capture changes only after a real capture, so a target rejected by the tests
        // below is tried again on the next frame.
        if (r.capture_total > 0 && time - r.last_capture < (t.ghost ? 0.068f : 0.044444446f)) continue;
        float p[3];
        to_view(view, t.pos, p);
        if (!(p[2] > view.near)) continue;
        const float hw = t.half_width * pixel_scale_x(view, p[2]);
        const float hh = t.half_height * pixel_scale_y(view, p[2]);
        if (hw > float(view.width) || hh > float(view.height) || hw < 4.0f || hh < 4.0f) continue;
        const std::int32_t k = r.next;
        // The four samples are used in a circle. A hero's sample returns after at least 0.178 s,
        // past its 0.15 s life, while a ghost's can be overwritten before its 0.42 s are over.
        r.next = (k + 1) % std::int32_t(kSamples);
        Sample& sm = r.samples[k];
        sm.used = true, sm.time = time;
        copy3(sm.pos, t.pos);
        sm.half_width = t.half_width, sm.half_height = t.half_height, sm.band = t.band;
        r.last_capture = time;
        r.capture_total += 1;
        const Pixel px = pixel_of(view, p);
        // The tile follows from the sample and record numbers: sample 2 of record 5 starts at
        // (512, 1280). Four by eight tiles of 256 fill the 1024 by 2048 atlas exactly, so more
        // records or samples need a larger one.
        capture_list_[capture_count_] = {{float(kTile * std::uint32_t(k)), float(kTile * ri), float(kTile), 0.0f},
                                         {px.x, px.y, hw, hh},
                                         {p[2], t.band, float(t.seat), 0.0f},
                                         {0.0f, 0.0f, 0.0f, 0.0f}};
        capture_nodes_[capture_count_++] = t.node;
    }
}

// Echoes: each sample old enough and not yet faded, whose successor (the
// next sample, or the target itself) has moved far enough from it, is drawn
// where it was taken; a record with no live sample and no target ends.
void SpfxEchoLayer::list_echoes(float time, float unit, const SpfxView& view) {
    for (std::uint32_t ri = 0; ri < kRecords; ++ri) {
        Echo& r = records_[ri];
        if (!r.active) continue;
        // The life is slightly longer than the fade, so a sample is already invisible when it is
        // released.
        const float life = r.ghost ? 0.42f : 0.15f, fade = r.ghost ? 0.38f : 0.13333334f;
        const float gap = (r.ghost ? 0.14f : 0.25f) * unit, strength = r.ghost ? 0.58f : 0.35f;
        const float min_age = r.ghost ? 0.034f : 0.022222223f;
        bool live = false;
        for (std::uint32_t k = 0; k < kSamples; ++k) {
            Sample& sm = r.samples[k];
            if (!sm.used) continue;
            const float age = time - sm.time;
            if (age > life) {
                sm.used = false;
                continue;
            }
            // Set before the visibility tests, so a sample that is too young, hidden or crowded
            // out still keeps its record alive.
            live = true;
            // The minimum age holds back a fresh picture that would cover the target itself; at 60
            // frames per second a hero's appears two frames after its capture.
            if (age < min_age || echo_count_ >= kMaxEchoes) continue;
            const float* succ = nullptr;
            float succ_time = 0.0f;
            // Finds the oldest of the newer samples. With samples at 1.00, 1.05 and 1.10 s, the
            // first is compared with the second, and the last with the target's present position
            // if it still exists.
            for (std::uint32_t o = 0; o < kSamples; ++o) {
                const Sample& q = r.samples[o];
                if (o == k || !q.used || !(q.time > sm.time)) continue;
                if (succ == nullptr || q.time < succ_time) succ = q.pos, succ_time = q.time;
            }
            if (succ == nullptr && r.seen) succ = r.pos;
            // A sample too near its successor is skipped, so a target standing still does not pile
            // echoes on itself.
            if (succ == nullptr || dist2(succ, sm.pos) < gap * gap) continue;
            const float w[3] = {sm.pos[0], sm.pos[1] + (r.ghost ? 0.45f * age : 0.0f), sm.pos[2]};
            float p[3];
            to_view(view, w, p);
            if (!(p[2] > view.near)) continue;
            const float f = std::clamp(age / fade, 0.0f, 1.0f);
            const float alpha = 1.0f - f;
            if (!(alpha > 0.0f)) continue;
            // Dividing by the brightest channel keeps the hue but makes that channel 1: the ghost
            // tint becomes about 0.63, 0.76, 1.0. The lower bound covers a black tint.
            const float peak = std::max(0.001f, std::max({r.tint[0], r.tint[1], r.tint[2]}));
            const Pixel px = pixel_of(view, p);
            // The opacity multiplies fade, target and kind: a hero echo halfway through its fade
            // with opacity 0.8 gets 0.5 * 0.8 * 0.35 = 0.14. The depth is moved back by 0.35 of
            // the band, placing the echo behind where it was taken.
            echo_list_[echo_count_++] = {
                {px.x, px.y, sm.half_width * pixel_scale_x(view, p[2]), sm.half_height * pixel_scale_y(view, p[2])},
                {float(kTile * k), float(kTile * ri), float(kTile), 0.0f},
                {r.tint[0] / peak, r.tint[1] / peak, r.tint[2] / peak, alpha * std::min(r.opacity, 1.0f) * strength},
                {p[2] + 0.35f * sm.band, sm.band, r.ghost ? 1.0f : 0.0f, f}};
        }
        // A record whose target is still present is kept even with no samples left, so it holds
        // its slot and its row of tiles.
        if (!live && !r.seen) r = Echo{};
    }
}

}  // namespace qel::spfx
