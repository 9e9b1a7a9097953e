// The gore of one monster death: pools, a splash, two sprays of drops, the
// body fragments, streams, bursts, an elemental flash and a sound cue, all
// derived from the body record, its profile, the pose, the killing blow, the
// style and one generator seeded from the death, so that the same death
// always leaves the same gore.
#include <algorithm>
#include <cmath>

#include "runtime/scene/gore/gore_random.h"
#include "runtime/scene/gore/gore_tracker.h"
#include "runtime/scene/gore/spawn/death_context.h"

namespace qel::gore {

using namespace spawn;

namespace {

// Builds the complete gore of a death in one call and appends it to the tracker's state.
// spawn_death() finds the body record, derives the shared quantities in a DeathContext, seeds its
// generator and samples points on the body; the spawning steps then read that context and push
// their elements with birth times at or shortly after the death. Most steps advance the same
// generator, so their order and number of draws are part of the result. Keep two draws out of one
// argument list, because C++ leaves the order of evaluation there open.
void scale3(float out[3], const float in[3], float k) { set3(out, in[0] * k, in[1] * k, in[2] * k); }

// The element's look: material and colours of the death.
void element_look(DeathContext& d) {
    const GoreProfile& p = *d.profile;
    d.material = p.material;
    copy3(d.fluid, p.fluid_colour);
    copy3(d.chunk, p.chunk_colour);
    switch (d.element) {
    case fire:
        d.material = GoreMaterial::char_;
        scale3(d.fluid, p.fluid_colour, 0.45f);
        set3(d.chunk, 0.14f, 0.035f, 0.02f);
        break;
    case shock:
        d.material = GoreMaterial::char_;
        scale3(d.fluid, p.fluid_colour, 0.4f);
        set3(d.chunk, 0.1f, 0.1f, 0.12f);
        break;
    case frost:
        d.material = GoreMaterial::ice;
        set3(d.fluid, 0.2f, 0.28f, 0.48f);
        set3(d.chunk, 0.56f, 0.64f, 0.8f);
        break;
    case acid:
        d.material = GoreMaterial::slime;
        set3(d.fluid, 0.23f, 0.48f, 0.025f);
        set3(d.chunk, 0.18f, 0.32f, 0.025f);
        break;
    default: break;
    }
    // Tests the profile's material because d.material is already char here. It runs after the
    // switch so that this dark fluid replaces the scaled one for bodies without blood.
    const bool dry_body = piece_is(p.material, {GoreMaterial::bone, GoreMaterial::stone, GoreMaterial::ice});
    if ((d.element == fire || d.element == shock) && dry_body) set3(d.fluid, 0.1f, 0.09f, 0.08f);
}

// H scales horizontal speed, V vertical speed, and K is the number of drop pulses. Style 3 throws
// high and narrow, style 4 low and wide. For a style outside 1 to 4, spawn_death() replaces K by a
// drawn 3 or 4.
void style_factors(DeathContext& d) {
    switch (d.style) {
    case 1: d.H = 1.12f, d.V = 0.9f, d.K = 3, d.extra_streams = 1; break;
    case 2: d.H = 1.28f, d.V = 1.14f, d.K = 4, d.extra_streams = 2; break;
    case 3: d.H = 0.78f, d.V = 1.34f, d.K = 5, d.extra_streams = 1; break;
    case 4: d.H = 1.32f, d.V = 0.72f, d.K = 3, d.extra_streams = 0; break;
    default: d.H = 1, d.V = 1, d.K = 3, d.extra_streams = 0; break;
    }
}

}  // namespace

// F is zero when no blow is known, and then no draw is taken. For a shot (F = 1) 72 percent of
// throws follow the blow, for a hero at range (F = 0.5) 36 percent. With bs = 1 they spread about
// 0.58 radians to either side.
void throw_with_blow(DeathContext& d, float& vx, float& vz, float h) {
    if (!(d.F > 0)) return;
    if (d.u() < 0.72f * d.F) {
        const float a = d.blow_angle + (d.u() - 0.5f) * (1.5f - 0.35f * std::min(1.0f, d.bs));
        const float speed = h * (1.15f + 0.3f * d.bs);
        vx = std::cos(a) * speed;
        vz = std::sin(a) * speed;
        return;
    }
    // Taking away 1.3 times the opposing part turns it slightly forward: with the blow along +x,
    // vx = -2 becomes 0.6, then 0.48 after the slowing.
    const float dot = vx * d.dir[0] + vz * d.dir[1];
    if (dot < 0) {
        vx += d.dir[0] * dot * -1.3f;
        vz += d.dir[1] * dot * -1.3f;
    }
    vx *= 0.8f;
    vz *= 0.8f;
}

// With a body point the speed is 0.45h in the random direction plus 0.55h away from the centre, so
// the sum lies between 0.1h and h.
void outward(const DeathContext& d, const float* p, float a, float h, float& vx, float& vz) {
    vx = std::cos(a) * h;
    vz = std::sin(a) * h;
    if (p == nullptr) return;
    vx *= 0.45f;
    vz *= 0.45f;
    const float ox = p[0] - d.centre[0], oz = p[2] - d.centre[2];
    const float len = std::sqrt(ox * ox + oz * oz);
    // A point straight above or below the centre has no outward direction; skipping it avoids a
    // division by almost zero and leaves just the random 0.45h.
    if (len > 0.001f) {
        vx += 0.55f * h * ox / len;
        vz += 0.55f * h * oz / len;
    }
}

void GoreTracker::spawn_death(const scene::GuestRam& ram, GoreClock clock, uint32_t slot, const DeathPose& pose,
                              const GoreBlow& blow, DeathStyle style) {
    DeathContext d;
    // Leaves before deaths_ is raised, so a slot without a body neither counts as a death nor
    // changes later seeds.
    if (!read_death_body(ram, slot, d)) return;
    death_factors(ram, d, clock, blow, style);

    // Raised before the seed is formed: the count is part of it, so two deaths in the same slot
    // and millisecond still get different seeds.
    ++deaths_;
    const uint32_t ms = clock_ticks(clock.t, 1000.0);
    uint32_t seed = slot * 0xC2B2AE35u ^ d.kind * 0x85EBCA6Bu ^ deaths_ ^ ms;
    seed ^= 0x9E3779B9u;
    // A mix that comes out as zero is swapped for a fixed nonzero state.
    d.random.state = seed == 0 ? 0xA511E9B3u : seed;
    // Uses the generator first and sets the centre that the cue and the later steps rely on.
    sample_body_points(ram, pose, d);

    // Sound cue.
    if (level_ != GoreLevel::off && (d.boss || d.big || d.heavy || d.bleeds)) {
        state_.accent_flags |= accent_bit::burst;
        cue(d.big ? "KAMIKAZE_GORE" : "BLOOD_BURST", d.centre, d.t0);
    }
    // Styles 1 to 4 keep their fixed K and skip this draw, so their random sequence differs from
    // here on.
    if (d.style < 1 || d.style > 4) d.K = d.u() >= 0.5f ? 4 : 3;

    death_pools(d);
    // The splash takes no draws, so leaving it out at level off does not shift the numbers of the
    // steps after it.
    if (d.bleeds && level_ != GoreLevel::off) death_splash(d);
    death_drops(d);
    // Read by death_fragments(), so it must be set before that call. With dismemberment off, small
    // bodies throw the full count as well.
    d.large = d.kind >= 30 || d.boss || (enhancements_ & enhance::dismemberment) == 0;
    death_fragments(d);
    if (d.wet) death_streams(d);
    death_bursts(d);
    // Runs last, so a change to its draws leaves the rest of the death as it was.
    if (d.element != none) elemental_flash(d);
}

// The body: the override, else the live record, else the saved copy; false
// for a slot with none.
bool GoreTracker::read_death_body(const scene::GuestRam& ram, uint32_t slot, DeathContext& d) const {
    // Boss slots lie past the monster table; the clamp keeps the computed address inside it.
    const uint32_t rec = guest::monsters + kMonsterRecordSize * std::min<uint32_t>(slot, kSlots - 1);
    // The override comes first because a boss has no monster slot to read. The body is a pointer
    // to the record and not a copy, so the record must stay in place until the death is finished.
    if (body_override_ != nullptr) d.body.bytes = body_override_;
    else if (slot < std::min<uint32_t>(ram.u32(guest::slot_count), kSlots) && ram.u32(rec + monster::state) != 0)
        d.body.bytes = ram.base + rec;
    else if (slot < kSlots) d.body.bytes = slots_[slot].body.data();
    else return false;
    return true;
}

// What the body, its element, the blow and the style make of the death:
// its kind of gore, its scale, the blow's direction and the counts of
// fragments and drops.
void GoreTracker::death_factors(const scene::GuestRam& ram, DeathContext& d, GoreClock clock, const GoreBlow& blow,
                                DeathStyle style) const {
    // An override marks a boss throughout the spawn: more pools and streams, and staggered births
    // for drops, pieces and streams.
    d.boss = body_override_ != nullptr;
    d.kind = d.body.kind();
    d.profile = &gore_profile(d.kind);
    const float raw_size = d.body.raw_size();
    // A non-finite size becomes 2, which with a gore_scale of 1 gives a G of 1; coordinates that
    // are not finite become 0 below.
    d.size = std::isfinite(raw_size) ? std::clamp(raw_size, 0.4f, 10.0f) : 2.0f;
    set3(d.pos, d.body.x(), d.body.y(), d.body.z());
    for (float& c : d.pos)
        if (!std::isfinite(c)) c = 0;
    const uint16_t death_state = d.body.at<uint16_t>(monster::death_state);
    d.bursting = death_state == 18 || death_state == 0xFFEE;
    d.element = element_of(ram, d.body.source(), 0);
    element_look(d);
    const GoreMaterial pm = d.profile->material;
    d.charred = d.element == fire || d.element == shock;
    // Fire and frost make any death big, while shock and acid need an exploding profile or a
    // bursting body. Bursting sets both big and heavy.
    d.big = d.element == fire || d.element == frost || d.profile->explodes || d.bursting;
    d.heavy = blow.strength > 1.15f || d.bursting;
    d.bleeds = d.element != frost && !piece_is(pm, {GoreMaterial::bone, GoreMaterial::stone, GoreMaterial::ice});
    // Charred flesh bleeds but is not wet: it still throws drops and a splash, but no streams,
    // trails or smears.
    d.wet = d.bleeds && d.material != GoreMaterial::char_;
    // The first true case decides, from strongest to weakest; the factors are not multiplied
    // together.
    d.gore_scale = d.profile->gore_scale * (d.bursting             ? 1.48f
                                            : d.big && d.heavy     ? 1.38f
                                            : d.big                ? 1.26f
                                            : d.heavy              ? 1.18f
                                                                   : 1.0f);
    // The limits 0.85 and 4 apply to the size before gore_scale, and 5 to the product. A body of
    // size 10 that bursts, with a profile scale of 1, gives 4 * 1.48 = 5.92, cut to 5.
    d.G = std::min(5.0f, std::max(0.85f, std::min(4.0f, 0.5f * d.size)) * d.gore_scale);
    d.S = std::sqrt(d.G);
    // Dates the death half a time step back, at most 0.025 s, however long the frame took.
    d.t0 = clock.t - 0.5f * std::clamp(clock.dt, 0.0f, 0.05f);
    // How far the blow steers the gore, by its source. Zero doubles as the mark for no known blow,
    // which the later steps test before they use dir or blow_angle.
    d.F = blow.source == 1 ? 0.5f : blow.source == 2 ? 0.9f : blow.source == 3 ? 1.0f : 0.0f;
    d.dir[0] = blow.dir[0];
    d.dir[1] = blow.dir[1];
    d.blow_angle = std::atan2(blow.dir[1], blow.dir[0]);
    d.bs = std::clamp(blow.strength, 0.0f, 2.0f);
    // Level off counts as level 2 for the amounts of drops and fragments, whereas death_pools()
    // reads the real level and falls back to a single stain.
    d.L = level_ == GoreLevel::off ? 2 : static_cast<int>(level_);
    d.style = style.style;
    d.scale = std::clamp(style.scale, 0.75f, 1.4f);
    style_factors(d);

    // Counts.
    const bool ice = d.material == GoreMaterial::ice;
    d.chunks = d.profile->chunk_count;
    // Ice shatters into more pieces: a profile count of 10 becomes 26, and the total here cannot
    // pass 48.
    if (ice) d.chunks = std::min(2 * d.chunks, 42u) + 6;
    d.drops = d.profile->drop_count;
    if (d.element == acid) {
        d.chunks = std::max(3u, d.chunks * 3 / 5);
        d.drops /= 2;
    }
    if (d.big || d.heavy) {
        const uint32_t heavy = d.heavy ? 1 : 0;
        // A bursting ice body with those 26 pieces gets 4 + 14 more, 44 in all. The minimum also
        // lowers a profile count that already lies above the cap.
        d.chunks = std::min(d.chunks + 4 * heavy + (d.bursting ? 14u : d.big ? 6u : 4u), ice ? 48u : 36u);
        d.drops = std::min(d.drops + 10 * heavy + (d.bursting ? 28u : d.big ? 16u : 8u), 72u);
    }
    // Divides after the additions: 12 drops in a fire death without a heavy blow become 28, then
    // 9.
    if (d.charred) d.drops /= 3;
}

// Body points: up to four samples on the triangles of each shown part whose
// model is still loaded, and their centre.
void GoreTracker::sample_body_points(const scene::GuestRam& ram, const DeathPose& pose, DeathContext& d) {
    PartMesh& mesh = part_mesh_;
    for (uint32_t i = 0; i < std::min<uint32_t>(pose.count, kPoseParts) && d.point_count < 96; ++i) {
        const PosePart& part = pose.parts[i];
        // Without services no model can be decoded, so the death goes on without points and the
        // spawners use heights along the body instead.
        if (part.hidden || services_ == nullptr) continue;
        // The bound is tested first and keeps the table read within guest RAM. A changed word
        // means the number may now stand for another model, whose shape would not fit the saved
        // pose.
        if (part.model >= 0x10000 || ram.u32(guest::model_sets + 4 * part.model) != part.model_word) continue;
        // The working mesh is shared by the parts, so the previous part's geometry is emptied
        // first.
        mesh.positions.clear();
        mesh.triangles.clear();
        if (!services_->decode_part(ram, part.model, part.lod, mesh)) continue;
        const uint32_t tris = static_cast<uint32_t>(mesh.triangles.size() / 3);
        const uint32_t verts = static_cast<uint32_t>(mesh.positions.size() / 3);
        if (tris == 0) continue;
        const uint32_t m = std::min(4u, tris);
        for (uint32_t k = 0; k < m && d.point_count < 96; ++k) {
            // Splits the triangles into even runs and takes one from each, which spreads the
            // samples over the part. Ten triangles give the runs 0-1, 2-4, 5-6 and 7-9.
            const uint32_t lo = tris * k / m, hi = tris * (k + 1) / m;
            const uint32_t t = lo + d.raw() % std::max(hi - lo, 1u);
            const uint32_t* tri = &mesh.triangles[3 * t];
            // Skips a triangle with an index past the decoded vertices, which would read beyond
            // the position array.
            if (tri[0] >= verts || tri[1] >= verts || tri[2] >= verts) continue;
            float a = d.u(), b = d.u();
            // Folds the pair back into the triangle so that the three weights stay non-negative:
            // 0.8 and 0.6 become 0.2 and 0.4, leaving 0.4 for the first corner.
            if (a + b > 1) a = 1 - a, b = 1 - b;
            scene::Vec3 local{};
            for (int c = 0; c < 3; ++c)
                local[c] = (1 - a - b) * mesh.positions[3 * tri[0] + c] + a * mesh.positions[3 * tri[1] + c] +
                           b * mesh.positions[3 * tri[2] + c];
            scene::Mat34 world{};
            std::copy(part.world, part.world + 12, world.begin());
            scene::Vec3 p{};
            scene::mat_xform(world, local, p);
            // One non-finite point would spoil the mean below and with it every position taken
            // from the centre.
            if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) continue;
            set3(&d.points[3 * d.point_count], p[0], p[1], p[2]);
            ++d.point_count;
        }
    }
    if (d.point_count > 0) {
        float sum[3] = {};
        for (uint32_t i = 0; i < d.point_count; ++i)
            for (int c = 0; c < 3; ++c) sum[c] += d.points[3 * i + c];
        set3(d.centre, sum[0] / d.point_count, sum[1] / d.point_count, sum[2] / d.point_count);
    } else {
        // This is the height of the feet; centre_at() raises it by a share of the size when there
        // are no points.
        copy3(d.centre, d.pos);
    }
}

// Pools: the main stain and its satellites.
void GoreTracker::death_pools(DeathContext& d) {
    const int lv = static_cast<int>(level_);
    // Levels 2, 3 and 4 give 3, 5 and 7 pools, the lower ones 1. A heavy blow adds one and a boss
    // three, which replaces the heavy one.
    const int count = (lv >= 2 ? 2 * lv - 1 : 1) + (d.boss ? 3 : d.heavy ? 1 : 0);
    GorePool p0;
    const float f = 0.86f + 0.3f * d.u();
    float A = (d.style == 4 ? 1.22f : 1.0f) * (0.72f + 0.55f * d.u()) * d.G * f;
    float B = (0.54f + 0.42f * d.u()) * d.G * f;
    float cx = d.pos[0], cz = d.pos[2];
    if (d.F > 0) {
        // Stretches the stain along the blow and narrows it across: at F = 1 by 1.25 and 0.85. Its
        // centre then moves that way by 0.55 of the stretched radius.
        A *= 1 + 0.25f * d.F;
        B *= 1 - 0.15f * d.F;
        p0.angle = d.blow_angle;
        cx += d.dir[0] * A * 0.55f * d.F;
        cz += d.dir[1] * A * 0.55f * d.F;
    } else {
        p0.angle = kTwoPi * d.u();
    }
    if (d.bleeds) p0.opacity = 0.8f, p0.birth = d.t0 + 0.1f, p0.grow = 1.7f;
    else p0.opacity = 0.44f, p0.birth = d.t0 + 0.05f, p0.grow = 0.45f;
    // Comes after the shift, so acid widens the stain without moving it further, and after the
    // line that sets opacity and growth, which it overrides.
    if (d.element == acid) p0.opacity = 0.86f, A *= 1.5f, B *= 1.5f, p0.grow = 2.6f;
    set3(p0.pos, cx, d.pos[1] + 0.018f, cz);
    p0.radius = A;
    p0.radius2 = B;
    copy3(p0.colour, d.fluid);
    p0.material = d.material;
    p0.seed = d.raw();
    state_.pools.push_back(p0);
    for (int i = 1; i < count; ++i) {
        GorePool p = p0;
        // Without a blow the satellites step round by the golden angle, which keeps them from
        // lining up; with one they fan out up to 0.8 radians to either side of it.
        const float a = d.F > 0 ? d.blow_angle + (d.u() - 0.5f) * 1.6f : p0.angle + static_cast<float>(i) * 2.3999631f;
        const float r = (0.22f + 0.45f * d.u()) * d.G;
        p.pos[0] = p0.pos[0] + std::cos(a) * r;
        p.pos[2] = p0.pos[2] + std::sin(a) * r;
        p.radius = (0.3f + 0.25f * d.u()) * A;
        p.radius2 = (0.35f + 0.25f * d.u()) * B;
        p.birth = p0.birth + 0.15f + 0.45f * d.u();
        p.grow = 0.55f * p0.grow;
        // Derived from the main stain's seed instead of drawn, so a satellite costs no draw for
        // its seed.
        p.seed = p0.seed + static_cast<uint32_t>(i);
        state_.pools.push_back(p);
    }
}

void GoreTracker::death_splash(DeathContext& d) {
    GoreSplash s;
    d.centre_at(0.55f, s.pos);
    copy3(s.colour, d.fluid);
    // At level 2 the size is 2.5 G, at level 4 it is 3.5 G, within 1 to 9.
    s.size = std::clamp((0.5f * static_cast<float>(d.L) + 1.5f) * d.G, 1.0f, 9.0f);
    s.birth = d.t0;
    s.seed = deaths_;
    state_.splashes.push_back(s);
}

// Drops: a first spray from the body, then pulses.
void GoreTracker::death_drops(DeathContext& d) {
    const bool points = d.point_count > 0;
    // A third more than the level's count: 12 drops at level 2 give M = 24 and a total of 32.
    // Bodies that do not bleed throw none, whatever their profile says.
    const uint32_t total = d.bleeds ? (4 * d.M(d.drops) + 1) / 3 : 0;
    const float floor = d.pos[1] + 0.024f;
    const auto add_drop = [&](const float start[3], float vx, float vy, float vz, float size, float birth) {
        GoreDrop drop;
        copy3(drop.pos, start);
        set3(drop.vel, vx, vy, vz);
        drop.ground = floor;
        drop.size = size;
        drop.birth = birth;
        drop.gravity = 20;
        drop.flight = fall_time(vy, start[1], floor, 20);
        copy3(drop.colour, d.fluid);
        drop.seed = d.raw();
        drop.material = d.material;
        state_.drops.push_back(drop);
    };
    // Charred bodies spend all their drops in the first spray, which leaves nothing for the
    // pulses.
    const uint32_t first = d.material == GoreMaterial::char_ ? total : (total + 1) / 2;
    for (uint32_t i = 0; i < first; ++i) {
        const float a = kTwoPi * d.u();
        const float h = (1 + 4 * d.u()) * d.G * (d.heavy ? 1.2f : 1.0f) * d.H * d.scale;
        float start[3];
        float vx, vz;
        if (points) {
            copy3(start, d.point(i));
            outward(d, start, a, h, vx, vz);
        } else {
            set3(start, d.pos[0], d.pos[1] + (0.15f + 0.72f * d.u()) * d.size, d.pos[2]);
            outward(d, nullptr, a, h, vx, vz);
        }
        throw_with_blow(d, vx, vz, h);
        const float vy = (2.6f + 6.8f * d.u()) * std::min(d.S, 1.35f) * (d.big || d.heavy ? 1.18f : 1.0f) * d.V * d.scale;
        const float size = std::clamp((0.045f + 0.085f * d.u()) * d.G * (i % 6 == 0 ? 1.45f : 1.0f), 0.04f, 0.36f);
        add_drop(start, vx, vy, vz, size, d.t0 + d.boss_delay(i));
    }
    const uint32_t rest = total - first;
    const uint32_t K = static_cast<uint32_t>(d.K);
    uint32_t left = rest;
    for (uint32_t c = 0; c < K && rest > 0; ++c) {
        // Shares shrink in steps, K, K - 1 and so on down to 1. With 16 drops and K = 3 the pulses
        // get 8, 5 and 3; the last takes what is left, so rounding loses no drop.
        const uint32_t n = c + 1 == K ? left : std::min(left, (K - c) * rest / (K * (K + 1) / 2));
        left -= n;
        const float time = d.t0 + 0.08f + 0.13f * static_cast<float>(c) + 0.045f * d.u();
        // Drawn once per pulse, so its drops form one jet, spread 0.35 radians to either side by
        // the draw in the inner loop.
        const float angle = d.F > 0 ? d.blow_angle + (d.u() - 0.5f) * (d.style == 1 ? 0.75f : 1.25f) : kTwoPi * d.u();
        float origin[3];
        if (points) {
            // Takes the highest of four random body points, so the jets tend to spring from the
            // upper body.
            const float* best = d.point(d.raw());
            for (int k = 0; k < 3; ++k) {
                const float* p = d.point(d.raw());
                if (p[1] > best[1]) best = p;
            }
            copy3(origin, best);
        } else {
            set3(origin, d.pos[0], d.pos[1] + 0.72f * d.size, d.pos[2]);
        }
        // Later pulses are weaker: 1, 0.83, 0.66 and so on, in both horizontal and vertical speed.
        const float fade = 1 - 0.17f * static_cast<float>(c);
        for (uint32_t j = 0; j < n; ++j) {
            const float a = angle + (d.u() - 0.5f) * 0.7f;
            const float h = (2.3f + 3.1f * d.u()) * d.G * fade * d.scale * d.H;
            const float vy = (4.2f + 4.4f * d.u()) * std::min(d.S, 1.35f) * fade * d.scale * d.V;
            const float size = std::clamp((0.042f + 0.068f * d.u()) * d.G, 0.035f, 0.28f);
            add_drop(origin, std::cos(a) * h, vy, std::sin(a) * h, size,
                     time + static_cast<float>(j) / static_cast<float>(n) * 0.055f);
        }
    }
}

// Streams.
void GoreTracker::death_streams(DeathContext& d) {
    const bool points = d.point_count > 0;
    // A boss outranks a big or heavy death here, and the level matters just for ordinary ones. The
    // style's extra streams are added in each case.
    const int count = (d.boss ? 9 : d.big || d.heavy ? 6 : level_ >= GoreLevel::high ? 5 : 3) + d.extra_streams;
    for (int j = 0; j < count; ++j) {
        GoreRibbon r;
        // The first two streams stay within 0.45 radians of the blow and the others within 1.4.
        // Without a blow they are spaced evenly round the body, each with a small random turn.
        const float a = d.F > 0 ? d.blow_angle + (d.u() - 0.5f) * (j < 2 ? 0.9f : 2.8f)
                                : kTwoPi * static_cast<float>(j) / static_cast<float>(count) + 0.7f * d.u();
        if (points) copy3(r.pos, d.point(3u * static_cast<uint32_t>(j)));
        else set3(r.pos, d.pos[0], d.pos[1] + (0.45f + 0.35f * d.u()) * d.size, d.pos[2]);
        const float h = (2.2f + 3.6f * d.u()) * d.G * (d.heavy ? 1.25f : 1.0f) * d.H * d.scale;
        const float vy = (4.2f + 5.2f * d.u()) * std::min(d.S, 1.35f) * d.V * d.scale;
        set3(r.vel, std::cos(a) * h, vy, std::sin(a) * h);
        r.ground = d.pos[1] + 0.03f;
        r.gravity = 21;
        // Streams 0 and 1 start together, the next ones 0.05 s apart: stream 4 is 0.15 s late,
        // before any boss delay.
        r.birth = d.t0 + (j >= 2 ? static_cast<float>(j - 1) * 0.05f : 0.0f) + d.boss_delay(static_cast<uint32_t>(j));
        r.spurt = fall_time(vy, r.pos[1], r.ground, 21);
        r.fall = 0.22f + 0.12f * d.u();
        r.width = std::clamp((0.11f + 0.1f * d.u()) * d.G * (d.style == 1 ? 1.22f : 1.0f), 0.08f, 0.42f);
        copy3(r.colour, d.fluid);
        r.seed = d.raw();
        r.bright = static_cast<uint8_t>(d.material);
        state_.ribbons.push_back(r);
    }
}

// The main burst, a bursting body's blast and a big death's flash.
void GoreTracker::death_bursts(DeathContext& d) {
    const bool ice = d.material == GoreMaterial::ice;
    const GoreMaterial pm = d.profile->material;
    const bool icy = ice || d.element == frost;
    // A dry body such as bone or stone, killed without an element, gets no main burst, though it
    // may still get the flash for a big death.
    if (ice || d.element != none || d.wet) {
        GoreBurst b;
        d.centre_at(0.55f, b.pos);
        b.birth = d.t0;
        if (d.bursting) {
            b.radius = std::max(2.75f, 2.55f * d.G);
            b.duration = 1.15f;
        } else if (d.F > 0) {
            // A directed burst is shifted a little along the blow and carries the direction in
            // extra; in the other cases extra keeps its default.
            b.pos[0] += d.dir[0] * d.G * 0.25f;
            b.pos[2] += d.dir[1] * d.G * 0.25f;
            set3(b.extra, d.dir[0], 0, d.dir[1]);
            b.radius = ((icy ? 1.75f : 1.6f) + 0.35f * d.bs) * d.G;
            b.duration = icy ? 0.72f : 0.6f;
        } else {
            // The duration is left at the burst's default here, unlike in the two cases above.
            b.radius = (icy ? 1.65f : 1.45f) * d.G;
        }
        if (d.element == fire) set3(b.colour, 0.92f, 0.3f, 0.04f);
        else if (d.element == shock) set3(b.colour, 0.28f, 0.56f, 0.95f);
        else if (icy) set3(b.colour, 0.42f, 0.78f, 0.96f);
        else if (d.element == acid) set3(b.colour, 0.28f, 0.72f, 0.06f);
        else
            for (int c = 0; c < 3; ++c) b.colour[c] = std::min(1.0f, d.fluid[c] * (d.bursting ? 1.35f : 1.25f));
        b.kind = 8;
        b.material = d.material;
        state_.bursts.push_back(b);
    }
    // Added on top of the main burst. A bursting body is also big, so it gets the flash below too.
    if (d.bursting) {
        GoreBurst b;
        d.centre_at(0.55f, b.pos);
        b.radius = std::max(2.85f, 2.65f * d.G);
        b.birth = d.t0;
        b.duration = 1.25f;
        set3(b.colour, 1.0f, 0.42f, 0.08f);
        b.kind = 10;
        b.material = pm;
        state_.bursts.push_back(b);
    }
    if (d.big) {
        GoreBurst b;
        d.centre_at(0.45f, b.pos);
        b.radius = (d.element == frost ? 2.2f : 1.65f) * d.G;
        b.birth = d.t0;
        // The element decides the colour first. The inner switch, reached without an element, goes
        // by material, with red for flesh and other materials that are not listed.
        switch (d.element) {
        case fire: set3(b.colour, 1.0f, 0.28f, 0.025f); break;
        case shock: set3(b.colour, 0.6f, 0.72f, 1.0f); break;
        case frost: set3(b.colour, 0.72f, 0.84f, 1.0f); break;
        case acid: set3(b.colour, 0.38f, 0.82f, 0.12f); break;
        default:
            switch (d.material) {
            case GoreMaterial::bone: set3(b.colour, 0.62f, 0.58f, 0.48f); break;
            case GoreMaterial::stone: set3(b.colour, 0.52f, 0.48f, 0.42f); break;
            case GoreMaterial::ice: set3(b.colour, 0.72f, 0.84f, 1.0f); break;
            case GoreMaterial::ecto: copy3(b.colour, d.fluid); break;
            default: set3(b.colour, 0.95f, 0.08f, 0.03f); break;
            }
        }
        b.kind = d.element;
        b.material = d.material;
        state_.bursts.push_back(b);
    }
}

// The elemental flash and the element's cloud.
void GoreTracker::elemental_flash(DeathContext& d) {
    ElementalDeath e;
    d.centre_at(0.5f, e.pos);
    e.size = d.size;
    e.birth = d.t0;
    e.element = d.element;
    // One draw for the flash itself, taken before those that place the clouds.
    e.seed = d.raw();
    state_.elemental_deaths.push_back(e);
    const bool fr = d.element == frost;
    // Frost leaves a single wide cloud. Other elements leave three, each wider and later: fire's
    // at 0.08, 0.26 and 0.44 s, acid's at 0.08, 0.38 and 0.68 s.
    for (int j = 0; j < (fr ? 1 : 3); ++j) {
        GoreBurst b;
        b.pos[0] = d.centre[0] + (d.u() - 0.5f) * d.G * 0.65f;
        b.pos[2] = d.centre[2] + (d.u() - 0.5f) * d.G * 0.65f;
        // Measured from the feet, not from the sampled centre, so a cloud starts low on the body
        // in whatever pose it died.
        b.pos[1] = d.pos[1] + d.size * (fr ? 0.2f : 0.35f);
        b.radius = (fr ? 1.0f : 0.55f + 0.08f * static_cast<float>(j)) * d.G;
        b.birth = d.t0 + 0.08f + static_cast<float>(j) * (d.element == acid ? 0.3f : 0.18f);
        b.duration = fr ? 0.75f : 1.15f;
        b.spare = fr ? 0.35f : 0.85f * d.size;
        b.kind = 9;
        if (fr) set3(b.colour, 0.8f, 0.88f, 0.96f), b.material = GoreMaterial::ice;
        else if (d.element == acid) set3(b.colour, 0.42f, 0.8f, 0.22f), b.material = GoreMaterial::slime;
        else set3(b.colour, 0.17f, 0.16f, 0.15f), b.material = GoreMaterial::char_;
        state_.bursts.push_back(b);
    }
}

}  // namespace qel::gore
