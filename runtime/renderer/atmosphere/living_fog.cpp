/*
 * Builds the fog parameters of one frame from plain scene records and adjusts the volume
 * parameters on the way. The run settles the look first, then history, wind, actors, blasts and
 * lights, because the later steps read what the earlier ones left in the shared parameter block.
 * Source gathering classifies textures, fills the source list and feeds the smoke, and it also
 * leaves the fire and actor points that the light marking afterwards compares against. Previous
 * time, camera and reference depth persist between frames, so frames must be run in order on one
 * object. The wind also goes out through process-wide atomics.
 */
#include "runtime/renderer/atmosphere/living_fog.h"
#include "runtime/renderer/atmosphere/atmosphere_switches.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qel::atmosphere {
namespace {

using K = FogSourceKind;

// NaN passes straight through, since both comparisons are false for it; callers that need a number
// must test first.
float clampf(float v, float a, float b) { return std::min(std::max(v, a), b); }

// The output must not be the input point, because each row still reads all three input
// coordinates.
void xform(const float m[12], const float p[3], float out[3]) {
    for (int r = 0; r < 3; ++r) out[r] = m[r] * p[0] + m[3 + r] * p[1] + m[6 + r] * p[2] + m[9 + r];
}

float d2(const float* a, const float* b) {
    const float x = a[0] - b[0], y = a[1] - b[1], z = a[2] - b[2];
    return x * x + y * y + z * z;
}

float d2_xz(const float* a, const float* b) {
    const float x = a[0] - b[0], z = a[2] - b[2];
    return x * x + z * z;
}

// The kind of a weapons-model batch after the model's own remapping.
K weapons_kind(K k, std::uint16_t model) {
    if (model == 81 && k == K::Explosion) return K::BigExplosion;
    if ((model == 0 || model == 88 || model == 158) && k == K::BigExplosion) return K::Fire;
    if (model == 156 && k == K::AcidBurst) return K::Acid;
    return k;
}

}  // namespace

SceneWind& scene_wind() {
    // process-wide: a mailbox from the scene renderer's thread to the sound engine's, which meet nowhere else
    static SceneWind w;
    return w;
}

std::atomic<float>& scene_wind_speed_live() {
    // process-wide: a mailbox from the scene renderer's thread to the sound engine's, which meet nowhere else
    static std::atomic<float> s{1.0f};
    return s;
}

std::atomic<float>& scene_wind_gust_live() {
    // process-wide: a mailbox from the scene renderer's thread to the sound engine's, which meet nowhere else
    static std::atomic<float> g{0.5f};
    return g;
}

// The two waves add up to at most 0.5 around the middle 0.5, so the result spans 0 to 1 and the
// clamp only catches rounding. Subtracting a multiple of g makes the gusts travel along the wind,
// at about 0.37 / 0.045 = 8.2 units per second for the slow wave.
float wind_gust(double t, float g) {
    return clampf(static_cast<float>(0.5 + 0.32 * std::sin(0.37 * t - 0.045 * g) + 0.18 * std::sin(0.83 * t - 0.11 * g + 1.7)),
                  0, 1);
}

LivingFogOptions LivingFogOptions::parse(const char* debug, const char* ablate, const char* front, const char* tune,
                                         const char* mood, const char* fog_set, const char* wake) {
    LivingFogOptions o;
    o.debug = debug ? std::atoi(debug) : 0;
    o.ablate = ablate ? std::atoi(ablate) : 0;
    o.front_on = !(front && front[0] == '0');
    o.front_realm_only = front && front[0] == '2';
    // Scanning stops at the first number it cannot read, and the factors after it stay at 1.
    // "1.2,0.5" therefore changes only the first two.
    if (tune) {
        auto& t = o.tune;
        std::sscanf(tune, "%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f", &t[0], &t[1], &t[2], &t[3], &t[4], &t[5], &t[6],
                    &t[7], &t[8], &t[9], &t[10], &t[11], &t[12]);
    }
    if (mood) std::sscanf(mood, "%f,%f,%f,%f", &o.mood_k[0], &o.mood_k[1], &o.mood_k[2], &o.mood_k[3]);
    if (fog_set) o.fog_set = std::string(fog_set);
    o.wake = wake ? static_cast<float>(std::atof(wake)) : 1.0f;
    return o;
}

const LivingFogOptions& LivingFogOptions::from_environment() {
    static const LivingFogOptions o =
        parse(text_of(atmosphere_switches().fog_debug), text_of(atmosphere_switches().fog_ablate),
              text_of(atmosphere_switches().front_fog), text_of(atmosphere_switches().fog_tune),
              text_of(atmosphere_switches().mood_fog), text_of(atmosphere_switches().fog_set),
              text_of(atmosphere_switches().fog_wake));
    return o;
}

// For "a=0.5,b=2" the first name is the one character before the '=', strtof stops by itself at
// the comma, and the next round starts at offset 6. A text with no further '=' ends the loop.
void apply_fog_keys(FogLook& look, const std::string& text) {
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t eq = text.find('=', at);
        if (eq == std::string::npos) break;
        if (float* field = fog_look_field(look, text.data() + at, eq - at))
            *field = std::strtof(text.c_str() + eq + 1, nullptr);
        const std::size_t comma = text.find(',', eq);
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
}

LivingFog::LivingFog(FogTextureSource* textures, const LivingFogOptions& options, std::uint32_t effects,
                     std::uint32_t events, FogSmokeOptions smoke)
    : options_(options),
      effects_(effects),
      classifier_(textures, effects, events),
      smoke_(smoke),
      lights_(effects),
      list_(effects) {
    // The capacities match the limits tested where points are added, so these vectors do not
    // reallocate during a frame.
    fire_points_.reserve(256);
    actor_points_.reserve(128);
    card_points_.reserve(512);
}

// Both caches go together: the mesh sources store kinds the classifier returned, and would
// otherwise keep outdated ones after it has forgotten them.
void LivingFog::forget() {
    classifier_.forget();
    mesh_sources_.clear();
}

FogParams LivingFog::run(VolumeParams& vp, const LivingFogFrame& f, const LivingFogSettings& s) {
    FogParams p;
    const bool off = unavailable_ || s.exact;
    p.level = off ? 0 : std::clamp(s.living_level, 0, 2);
    p.strength = s.mood_fog;
    p.debug = s.debug_view >= 20 && s.debug_view <= 26 ? s.debug_view : options_.debug;
    p.ablate = options_.ablate;
    // Living fog at level 2 asks for at least tier 2, anything else for at least tier 1, so the
    // tier never reaches 0 here. A volumetric level of 3 with living level 1 gives 3, which a
    // resolution scale of 0.7 cuts to 2 and a scale of 0.4 to 1.
    const int o = off || s.living_level < 2 ? 1 : 2;
    int tier = s.volumetric_level < 0 ? o : std::max(std::min(s.volumetric_level, 3), o);
    if (s.dynamic_resolution) {
        if (s.resolution_scale < 0.5f) tier = 1;
        else if (s.resolution_scale < 0.8f) tier = std::min(tier, 2);
    }
    vp.tier = tier;
    vp.contact = 0;
    vp.level = 0;

    // The level's look and what the options and the mood make of it.
    const int word_realm = static_cast<int>(f.level_word >> 8);
    // The level number counts only if the word names the same realm: 0x0305 gives level 5 in realm
    // 3, and -1 in any other realm.
    FogLook& L = p.look;
    L = fog_look(vp.realm, word_realm == vp.realm ? static_cast<int>(f.level_word & 0xFF) : -1);
    if (f.mode == 0x8008 && options_.front_on && !options_.front_realm_only) {
        // The new cap is kept in a local because the ground scale needs the old one. A cap of 0.5
        // becomes 0.32 and scales the ground by 0.32 / 0.5 * 0.88 = 0.563; the 0.05 floor keeps a
        // tiny cap from blowing up the quotient.
        const float cap = std::min(L.cap, 0.32f);
        L.cover = std::min(std::max(L.cover, 0.54f), 0.62f);
        L.ground *= cap / std::max(0.05f, L.cap) * 0.88f;
        L.cap = cap;
        L.day_near = 1.0f;
        L.graze = std::max(0.5f, L.graze);
        L.air *= 1.18f, L.air_height *= 1.8f;
        L.air_max = std::min(0.16f, L.air_max);
        L.haze = std::max(0.42f, L.haze);
        L.wind *= 0.5f, L.plume *= 0.65f, L.dark_floor *= 0.6f;
    }
    // Tuning multiplies the look after the front-fog changes, so cap and wisp are limited again
    // here. The text keys further down come last and replace values outright, without these
    // limits.
    const auto& t = options_.tune;
    L.ground *= t[0], L.height *= t[1];
    L.cap = std::min(L.cap * t[2], 0.9f);
    L.wisp = std::min(L.wisp * t[3], 1.0f);
    L.air *= t[4], L.ambient *= t[5];
    L.glow[0] *= t[6], L.glow[1] *= t[7], L.glow[2] *= t[8];
    L.pale_dark *= t[9], L.noise_amp[0] *= t[10], L.noise_amp[1] *= t[11], L.glow[3] *= t[12];
    // Masking out bit 2 lets both 0x400B and 0x400F through.
    if (s.lighting_mood > 0 && (f.mode & ~4u) == 0x400B) {
        // The mood's weight runs from 0.5 to 1, and fk blends each factor towards 1 by it. With an
        // art value of 0, the factor 0.4 acts as (0.4 - 1) * 0.5 + 1 = 0.7.
        const float m = s.mood_art < 0 ? 0.5f : 0.5f + 0.5f * std::min(s.mood_art, 1.0f);
        auto fk = [m](float k) { return (k - 1) * m + 1; };
        const auto& k = options_.mood_k;
        L.noise_amp[0] *= fk(k[0]), L.noise_amp[1] *= fk(k[0]), L.glow[3] *= fk(k[0]);
        L.cap *= fk(k[1]), L.ambient *= fk(k[2]), L.dark_floor *= fk(k[3]);
    }
    if (options_.fog_set) apply_fog_keys(L, *options_.fog_set);

    // History: time jumps and camera cuts restart it.
    const float time = f.time;
    // The starting value of -1 keeps the first frame from counting as a jump. An unchanged time is
    // no cut either. History is only ever cleared here, so a caller's false stays false.
    if (prev_time_ >= 0 && (time < prev_time_ || time - prev_time_ > 0.25f)) vp.history = false;
    prev_time_ = time;
    const float eye[3] = {vp.v2w[0][3], vp.v2w[1][3], vp.v2w[2][3]};
    const float fwd[3] = {vp.v2w[0][2], vp.v2w[1][2], vp.v2w[2][2]};
    if (prev_camera_valid_) {
        // A cut is a move of more than half the reference depth, 30 units at a depth of 60, or,
        // for unit forward vectors, a turn of more than about 32 degrees. The depth must still be
        // the caller's raw value, which the smoothed one replaces further down.
        const float R = clampf(vp.ref_depth > 0 ? vp.ref_depth : 60.0f, 30, 800);
        const float dot = fwd[0] * prev_forward_[0] + fwd[1] * prev_forward_[1] + fwd[2] * prev_forward_[2];
        if (d2(eye, prev_eye_) > 0.25f * R * R || dot < 0.85f) vp.history = false;
    }
    std::copy(eye, eye + 3, prev_eye_);
    std::copy(fwd, fwd + 3, prev_forward_);
    prev_camera_valid_ = true;
    p.time = time;
    // The cap of 0.1 keeps a stall from advancing the fog in one leap; without a previous captured
    // frame the step is 0.
    p.dt = f.prev_time ? clampf(time - *f.prev_time, 0, 0.1f) : 0.0f;

    // The wind, published for the effects and the sound.
    const float a = L.wind_angle, ws = L.wind;
    p.wind_x = std::cos(a), p.wind_z = std::sin(a);
    // Each value is atomic by itself, but not the set: a reader on another thread may pair a new x
    // with an old z.
    scene_wind().x.store(p.wind_x, std::memory_order_relaxed);
    scene_wind().z.store(p.wind_z, std::memory_order_relaxed);
    scene_wind().speed.store(ws, std::memory_order_relaxed);
    scene_wind_gust_live().store(wind_gust(p.time, eye[0] * std::cos(a) + eye[2] * std::sin(a)), std::memory_order_relaxed);
    scene_wind_speed_live().store(ws, std::memory_order_relaxed);
    const double td = p.time;
    // This is the closed-form integral of a drift speed of ws * (0.75 + 0.5 * gust), with the gust
    // taken at g = 0, so the speed swings between 0.75 and 1.25 times ws. Taking it from absolute
    // time leaves no error to pile up over frames, but a change of ws rescales the whole phase at
    // once. If the wave constants in wind_gust change, these must follow.
    p.wind_phase = double(ws) * (td - (0.16 / 0.37) * std::cos(0.37 * td) - (0.09 / 0.83) * std::cos(0.83 * td + 1.7));

    // Actors: fast objects, then heavy deaths.
    fog_gather_actors(f.movers, f.prev_movers, f.heroes, p.dt, vp.floor_y, vp.floor_known, p);
    for (const FogDeath& d : f.deaths) {
        // Written as a negation so that a NaN weight is rejected too. Moving objects were gathered
        // first and keep their slots; a death within 2 units of an actor, measured horizontally,
        // adds nothing.
        if (!(d.weight >= 1.2f) || p.actor_count >= 8) continue;
        bool near = false;
        for (std::uint32_t i = 0; i < p.actor_count && !near; ++i) near = d2_xz(p.actors[i].pos, d.pos) < 4;
        if (near) continue;
        FogActor& x = p.actors[p.actor_count++];
        std::copy(d.pos, d.pos + 3, x.pos);
        x.radius = clampf(0.75f * d.size, 1, 1.9f);
        // Deaths heavier than 6.5 pass on less of their motion: a weight of 13 halves it.
        const float k = std::min(6.5f / d.weight, 1.0f);
        for (int c = 0; c < 3; ++c) x.vel[c] = d.motion[c] * k;
        x.strength = 0.45f;
    }
    if (options_.wake != 1.0f)
        for (std::uint32_t i = 0; i < p.actor_count; ++i) p.actors[i].strength *= options_.wake;

    // Blasts: accents and bursts, then teleports.
    fog_gather_blasts(f.accents, f.blast_bursts, f.heroes, time, p, smoke_.options().log_level);
    for (const FogTeleport& tp : f.teleports) {
        if (p.blast_count > 3) break;
        // Neither kind pushes the fog as a blast. Both still become fog sources in gather_sources,
        // kind 6 as teleport fog and kind 2 as water.
        if (tp.kind == 2 || tp.kind == 6) continue;
        FogBlast& b = p.blasts[p.blast_count++];
        std::copy(tp.pos, tp.pos + 3, b.pos);
        b.radius = clampf(tp.size * (tp.kind == 5 ? 3.2f : 3.4f), 2.8f, 11.5f);
        b.strength = clampf((tp.flag_a || tp.flag_b ? 0.65f : 0.45f) * tp.intensity, 0.1f, 0.72f);
        const float q = tp.progress;
        b.phase = tp.kind == 0 ? 0.62f * q + 0.1f : tp.kind == 1 ? 0.68f * q + 0.12f : clampf(0.72f * q + 0.2f, 0.05f, 0.92f);
    }
    // Must follow the time and camera checks, which may have cleared the history. Lights,
    // reference depth and smoke all restart on this one flag.
    const bool reset = f.prev_time == nullptr || !vp.history;
    lights_.update(vp, time, p.dt, reset, p);
    reset_ = reset;

    // The smoothed reference depth and the point the camera looks at.
    const float D = clampf(vp.ref_depth > 0 ? vp.ref_depth : 20 * vp.scale, 30, 800);
    // The exponential makes the approach independent of the frame rate, with a time constant of
    // 1.2 seconds. A step of 0.1 closes about 8% of the gap.
    if (!reset && ref_depth_ > 0) ref_depth_ += (D - ref_depth_) * (1 - std::exp(-p.dt / 1.2f));
    else ref_depth_ = D;
    p.ref_depth = vp.ref_depth = ref_depth_;
    const float ahead[3] = {0, 0, ref_depth_};
    float focus[3];
    view_to_world(vp, ahead, focus);
    gather_sources(f, s, focus, L.air_w, p);

    // Lightning takes the flash slot only when it is stronger than the flash already there, so
    // this has to come after the calls that are given p. The position lies 18 units along the wind
    // from the focus and 28 above the floor, or above the focus when the floor is unknown.
    if (s.lightning > 0.02f && s.lightning > p.flash[1][3]) {
        p.flash[0][0] = focus[0] + 18 * std::cos(a);
        p.flash[0][1] = vp.floor_known ? vp.floor_y + 28 : focus[1] + 28;
        p.flash[0][2] = focus[2] + 18 * std::sin(a);
        p.flash[0][3] = std::max(90.0f, 1.8f * D);
        p.flash[1][0] = 0.72f, p.flash[1][1] = 0.84f, p.flash[1][2] = 1.0f;
        p.flash[1][3] = 0.85f * s.lightning;
    }
    // Needs the fire and actor points that gather_sources has just collected for this frame.
    mark_cards(f, vp, L.card_a, L.card_b);
    p.wbox_count = 0;
    for (const auto& box : f.water_boxes) {
        if (p.wbox_count == 8) break;
        const std::uint32_t i = p.wbox_count++;
        // Stores min x, min z, max x and max z; the lower y is dropped. The tops are packed four
        // to a row, so box 5 lands in wtop[1][1].
        p.wbox[i][0] = box[0], p.wbox[i][1] = box[2], p.wbox[i][2] = box[3], p.wbox[i][3] = box[5];
        p.wtop[i / 4][i % 4] = box[4];
    }
    return p;
}

const std::vector<LivingFog::MeshSource>& LivingFog::mesh_sources(const FogObject& o) {
    // An empty result is cached as well, so a mesh without fog is not classified again. The key
    // has to identify the mesh contents, since a hit never looks at the mesh. The returned
    // reference lasts until the map is cleared.
    auto [it, fresh] = mesh_sources_.try_emplace(o.mesh_key);
    if (!fresh) return it->second;
    const FogMesh& m = *o.mesh;
    const std::size_t vertices = m.positions.size() / 3;
    for (const FogMesh::Batch& b : m.batches) {
        // The name decides first; the content is consulted only when the name says nothing and the
        // batch has a texture.
        FogSourceKind k = classifier_.name_kind(b.texture);
        if (k == K::None && b.texture != 0xFFFFFFFFu) k = classifier_.content_kind(b.texture);
        if (k == K::None) continue;
        if (k != K::Swamp) {
            it->second.push_back({k, {b.centre[0], b.centre[1], b.centre[2]}});
            continue;
        }
        // A swamp surface can be large, so it gets one source per 12-unit cell, placed at the
        // centre of the first triangle found there, up to 64 per batch. Flooring keeps the cells
        // on either side of zero apart: a centre at (13, 0, -1) falls in cell (1, 0, -1).
        std::vector<std::array<std::int32_t, 3>> cells;
        for (const FogMesh::Triangle& t : m.triangles) {
            if (t.texture != b.texture) continue;
            if (t.v[0] >= vertices || t.v[1] >= vertices || t.v[2] >= vertices) continue;
            float c[3];
            for (int a = 0; a < 3; ++a)
                c[a] = (m.positions[3 * t.v[0] + a] + m.positions[3 * t.v[1] + a] + m.positions[3 * t.v[2] + a]) / 3;
            const std::array<std::int32_t, 3> cell = {std::int32_t(std::floor(c[0] / 12)), std::int32_t(std::floor(c[1] / 12)),
                                                      std::int32_t(std::floor(c[2] / 12))};
            if (std::find(cells.begin(), cells.end(), cell) != cells.end()) continue;
            cells.push_back(cell);
            it->second.push_back({K::Swamp, {c[0], c[1], c[2]}});
            if (cells.size() == 64) break;
        }
    }
    return it->second;
}

void LivingFog::gather_sources(const LivingFogFrame& f, const LivingFogSettings& s, const float focus[3], float scale,
                               FogParams& p) {
    fire_points_.clear();
    actor_points_.clear();
    // Bounds the cache. Clearing before the object loop matters, because that loop holds
    // references into the map.
    if (mesh_sources_.size() > 8192) mesh_sources_.clear();
    list_.clear();
    auto fire = [&](const float* pos, float size) {
        if (fire_points_.size() < 256) fire_points_.push_back({pos[0], pos[1], pos[2], size});
    };
    for (const FogObject& o : f.objects) {
        if (o.mesh == nullptr || o.mesh->triangles.empty()) continue;
        const float z = o.radius;
        const float* pos = o.world + 9;
        // Mid-sized objects that are neither dying nor retextured become points for mark_cards,
        // with a reach of 1.3 times their radius: 2.6 for a radius of 2.
        if (o.model_set != 9 && z > 0.5f && z < 3.5f && !o.under_type10 && o.replacement_texture == 0 &&
            !o.tracked_death && actor_points_.size() < 128)
            actor_points_.push_back({pos[0], pos[1], pos[2], clampf(1.3f * z, 1.2f, 3.5f)});
        if (o.replacement_texture != 0) {
            const FogSourceKind k = classifier_.name_kind(o.replacement_texture);
            list_.add(k, pos, clampf(0.7f * z, 1.5f, 9));
            if (k == K::Fire) fire(pos, z);
        }
        // The NaN test is needed because clampf would let the value through into the event and the
        // source.
        if (o.model_low == 162 && o.mesh->kind == 9 && o.weapons_model && !std::isnan(z)) {
            const float h = clampf(z, 5.5f, 12);
            list_.add_event(pos, h, K::AcidBurst);
            list_.add(K::Swamp, pos, 1.15f * h);
        }
        for (const MeshSource& src : mesh_sources(o)) {
            // The remapping is done per object and not stored, because the cache is keyed by mesh
            // and holds the kind as classified.
            const FogSourceKind k = o.weapons_model ? weapons_kind(src.kind, o.model_low) : src.kind;
            float w[3];
            xform(o.world, src.pos, w);
            list_.add(k, w, k == K::Swamp ? 8.0f : clampf(0.7f * z, 1.5f, 9));
            if (k == K::Fire) fire(w, std::min(z, 6.0f));
        }
    }
    for (const FogSprite& sp : f.sprites) {
        if (sp.size_word == 0) continue;
        const FogSourceKind k = classifier_.name_kind(sp.texture);
        list_.add(k, sp.pos, 2);
        if (k == K::Fire) fire(sp.pos, 2);
    }
    for (const FogPoly& poly : f.polys) {
        if (poly.hidden || poly.count < 3 || poly.first + poly.count > f.poly_vertices.size()) continue;
        float c[3] = {};
        for (std::uint32_t i = 0; i < poly.count; ++i)
            for (int a = 0; a < 3; ++a) c[a] += f.poly_vertices[poly.first + i][a] / float(poly.count);
        const FogSourceKind k = classifier_.swamp_or_name_kind(poly.texture);
        list_.add(k, c, k == K::Swamp ? 8.0f : 2.5f);
    }
    for (const FogParticles& ps : f.particles)
        if (ps.in_use && ps.active && ps.has_first) list_.add(classifier_.name_kind(ps.texture), ps.first_pos, 2.5f);
    if (f.heroes.valid)
        for (int i = 0; i < 4; ++i) {
            const FogHero& h = f.heroes.slot[i];
            if (h.present && std::isfinite(h.height) && !f.hero_teleporting[i]) list_.add_clear(h.pos, 1.85f);
        }
    for (const FogGlow& g : f.glows) list_.add(K::Crypt, g.pos, clampf(1.6f * g.size, 1.5f, 5));
    for (const FogTeleport& tp : f.teleports) {
        if (tp.kind == 6) {
            list_.add(K::TeleportFog, tp.pos, clampf(0.85f * tp.size, 1.5f, 3.2f));
            continue;
        }
        // Picks the size factor by kind: kind 2 grows from 0.75 to 1.1 with its progress, kind 5
        // uses 1.4, and the others depend on intensity. Kind 0 at intensity 1 and size 2 gives 1.5
        // * 2 = 3, inside the limits.
        const float k = tp.kind == 2 ? 0.35f * tp.progress + 0.75f : tp.kind == 5 ? 1.4f : 0.35f * tp.intensity + 1.15f;
        list_.add(K::Water, tp.pos, clampf(k * tp.size, 2.2f, 5.2f));
        if (tp.flag_b || (tp.flag_a == 1 && (tp.kind == 0 || tp.kind == 5)))
            list_.add_event(tp.pos, tp.size > 0 ? 2.15f * tp.size : tp.size, K::BlueFlameBurst);
    }
    for (const FogTrap& tr : f.traps) {
        if (tr.state != 2) continue;
        const FogSourceKind k = tr.type == 2 ? K::Acid : tr.type == 3 ? K::BlueFlameBurst : K::FlameJet;
        list_.add(k, tr.pos, clampf(1.25f * tr.size, 1.8f, 4.5f));
    }
    FogDeathInput deaths[8];
    std::size_t filled = 0;
    for (const FogDeath& d : f.deaths) {
        list_.add(K::Death, d.pos, (d.variant != 0 ? 0.85f : 1.15f) * d.size);
        // Each death has already left its fog source above; only the first eight that qualify go
        // on to the smoke. Variant 1 needs a burst to qualify, and its burst value is then reduced
        // to 1.
        if (filled == 8 || (d.variant == 1 && d.burst == 0)) continue;
        FogDeathInput& in = deaths[filled++];
        in.key = d.key;
        std::copy(d.pos, d.pos + 3, in.pos);
        in.size = d.size, in.weight = d.weight, in.strength = d.strength;
        in.burst = d.variant == 1 ? 1 : d.burst;
    }
    list_.finish(focus, scale, p, 0);
    const float wind[2] = {p.wind_x, p.wind_z};
    // The smoke comes last because it reads the events collected above and those of the light
    // update made earlier in the run.
    smoke_.update_death(p.time, p.dt, reset_, p.look.wind, deaths, filled);
    smoke_.update_blood_mist(p.time, p.dt, reset_, p.look.wind, f.bursts, s.blood);
    smoke_.update(p.time, p.dt, reset_, wind, p.look.wind, p.look.plume, list_.events(), lights_.events(), p);
}

// Marks each light by the first match in a fixed order: hero, fire, card, actor. A mark of 0 means
// no match yet, which is why the card values are clamped to at least 0.001; a zero would let the
// later tests overwrite a hit. Lights whose fourth reserved value is above 0.5 are left untouched.
void LivingFog::mark_cards(const LivingFogFrame& f, VolumeParams& vp, float card_a, float card_b) {
    card_points_.clear();
    for (const FogObject& o : f.objects) {
        if (!o.drawn || !(o.radius > 0 && o.radius <= 4) || o.mesh == nullptr || o.mesh->triangles.empty()) continue;
        for (const FogMesh::Batch& b : o.mesh->batches) {
            if (card_points_.size() >= 512) break;
            float c[3];
            // Card centres are taken to view space, where the light positions already are; the
            // other three tests use the light's world position.
            xform(o.view, b.centre, c);
            card_points_.push_back({c[0], c[1], c[2], o.radius});
        }
    }
    const std::uint32_t n = std::min<std::uint32_t>(vp.light_count, 24);
    for (std::uint32_t i = 0; i < n; ++i) {
        VolumeLight& l = vp.lights[i];
        if (l.reserved[3] > 0.5f) continue;
        l.reserved[0] = l.reserved[1] = l.reserved[2] = 0;
        float w[3];
        view_to_world(vp, l.pos.data(), w);
        float mark = 0;
        if (f.heroes.valid)
            for (const FogHero& h : f.heroes.slot) {
                const float dy = w[1] - h.pos[1];
                // The hero's zone is an upright cylinder of radius 3.5, reaching from 2.5 below
                // the hero's position to 9.5 above it.
                if (h.present && d2_xz(w, h.pos) <= 12.25f && dy >= -2.5f && dy <= 9.5f) {
                    mark = 0.05f;
                    break;
                }
            }
        if (mark == 0)
            for (const auto& fp : fire_points_) {
                const float r = std::max(1.5f, 0.7f * fp[3]);
                if (d2(w, fp.data()) <= r * r) {
                    mark = clampf(card_a, 0.001f, 1);
                    break;
                }
            }
        if (mark == 0)
            for (const auto& cp : card_points_) {
                const float r = std::max(0.6f, 0.4f * cp[3]);
                if (d2(l.pos.data(), cp.data()) <= r * r) {
                    mark = clampf(card_b, 0.001f, 1);
                    break;
                }
            }
        if (mark == 0)
            for (const auto& ap : actor_points_) {
                const float r = std::max(1.5f, ap[3]);
                if (d2_xz(w, ap.data()) <= r * r && std::fabs(w[1] - ap[1]) <= 6.5f) {
                    mark = 0.16f;
                    break;
                }
            }
        l.reserved[0] = mark;
    }
}

}  // namespace qel::atmosphere
