/*
 * Turns the emitters of a frame into spawn groups and sample points, and estimates how many
 * particles are still alive. prepare advances the clock, retires expired batches and runs emit per
 * emitter; emit picks a mix of kinds, works out how many particles are due and hands each lot to
 * add_group. The recipe, disc, floor, smallest size and log colours travel from emit to add_group
 * through members, so emit must set them before its first group. One track per emitter id carries
 * fractions and burst progress between frames. If the groups ask for more than the pool has free,
 * prepare scales them down last.
 */
#include "runtime/renderer/effects/special_fx/layers/particles/emission.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "runtime/renderer/effects/special_fx/frame/budget.h"
#include "runtime/renderer/effects/special_fx/frame/element.h"
#include "runtime/renderer/effects/special_fx/layers/core/layer_env.h"

namespace qel::spfx {
namespace {

// Size and speed factors, indexed by the weight class that emit derives; class 2 is the neutral
// 1.0.
constexpr float kSize[5] = {0.75f, 0.85f, 1.0f, 1.15f, 1.3f};
constexpr float kSpeed[5] = {0.55f, 0.8f, 1.0f, 1.2f, 1.4f};

struct Alias {
    const char* name;
    PartKind kind;
};
constexpr Alias kAlias[] = {{"spark_streak", PartKind::spark}, {"light_mote", PartKind::mote},
                            {"star_twinkle", PartKind::twinkle}, {"smoke_puff", PartKind::smoke}};

// Rows for the elements fire (1) to venom (10).
constexpr ElementTone kTone[10] = {
    {{1.0f, 0.38f, 0.08f}, 1.0f, {1.0f, 0.8f, 0.4f}, 0.7f, 0.35f},
    {{0.35f, 0.85f, 1.0f}, 1.0f, {0.9f, 0.98f, 1.0f}, 0.75f, 0.8f},
    {{1.0f, 0.85f, 0.4f}, 0.6f, {}, 0.0f, 0.0f},
    {{0.45f, 1.0f, 0.25f}, 0.8f, {}, 0.0f, 0.0f},
    {{0.55f, 0.85f, 1.0f}, 0.6f, {}, 0.0f, 0.0f},
    {{1.0f, 0.75f, 0.3f}, 0.5f, {}, 0.0f, 0.0f},
    {{0.4f, 0.9f, 0.3f}, 0.6f, {}, 0.0f, 0.0f},
    {{1.0f, 0.42f, 0.1f}, 0.8f, {}, 0.0f, 0.0f},
    {{0.7f, 0.82f, 1.0f}, 0.4f, {}, 0.0f, 0.0f},
    {{0.5f, 1.0f, 0.3f}, 0.8f, {}, 0.0f, 0.0f},
};

// Slots fill in list order and there is no bounds check, so a list must fit the six slots of Mix.
// The order matters: emit looks for arcs in slot 0 and keeps its fractions by slot number.
Mix mix_of(std::initializer_list<std::pair<PartKind, float>> items) {
    Mix m;
    for (auto [k, s] : items) {
        m.kind[m.count] = std::uint8_t(k);
        m.share[m.count++] = s;
    }
    return m;
}

// Clamps each channel to 0..1, rounds it to 8 bits and puts red in the lowest byte. For example
// 1.0, 0.38, 0.08 becomes 255, 97, 20, or 0x1461FF.
std::uint32_t pack(const float* c) {
    std::uint32_t v = 0;
    for (int i = 0; i < 3; ++i) v |= std::uint32_t(std::lround(std::clamp(c[i], 0.0f, 1.0f) * 255.0f)) << (8 * i);
    return v;
}

// These kinds stay out of disc mode and keep their full jitter value in add_group, even when the
// emitter is large.
bool is_unrelaxed(PartKind k) { return k == PartKind::ring || k == PartKind::arc_burst || k == PartKind::flame_burst; }

}  // namespace

// Indexed by PartKind, so the rows must keep the order of the enum. The names are also what
// kind_by_name compares recipe kinds with.
const KindCpu kKindCpu[kKindCount] = {
    {"ember", 0.05f, 0.75f, 1.6f, 0.6f, 1.0f},       {"spark", 0.05f, 0.35f, 5.0f, 1.2f, 1.0f},
    {"flame_lick", 0.15f, 0.35f, 0.8f, 0.4f, 1.0f},  {"smoke", 0.22f, 0.85f, 0.6f, 0.3f, 0.32f},
    {"ice_shard", 0.08f, 0.6f, 3.2f, 1.0f, 0.95f},   {"feather", 0.11f, 1.4f, 1.6f, 0.5f, 0.95f},
    {"mote", 0.06f, 1.0f, 0.9f, 0.4f, 1.0f},         {"twinkle", 0.09f, 0.45f, 1.2f, 0.4f, 1.0f},
    {"glyph", 0.1f, 0.9f, 0.8f, 0.3f, 1.0f},         {"leaf", 0.1f, 1.4f, 1.8f, 0.5f, 0.95f},
    {"petal", 0.08f, 1.3f, 1.6f, 0.5f, 0.95f},       {"pollen", 0.05f, 1.2f, 0.7f, 0.4f, 1.0f},
    {"rock_chip", 0.07f, 0.6f, 3.6f, 1.0f, 1.0f},    {"lava_drip", 0.07f, 0.6f, 2.4f, 0.8f, 1.0f},
    {"metal_glint", 0.1f, 0.25f, 0.5f, 0.3f, 1.0f},  {"steel_spark", 0.05f, 0.35f, 5.5f, 1.4f, 1.0f},
    {"spore", 0.06f, 1.2f, 0.7f, 0.4f, 0.9f},        {"acid_drip", 0.06f, 0.6f, 2.0f, 0.6f, 0.95f},
    {"arc", 0.34f, 0.13f, 0.4f, 0.2f, 1.0f},         {"cel_puff", 0.22f, 0.5f, 1.2f, 0.4f, 1.0f},
    {"comic_star", 0.17f, 0.4f, 1.6f, 0.5f, 1.0f},   {"confetti", 0.05f, 1.2f, 2.6f, 0.8f, 1.0f},
    {"ring", 1.0f, 0.28f, 0.0f, 0.0f, 1.0f},         {"arc_burst", 0.55f, 0.12f, 0.0f, 0.0f, 1.0f},
    {"fog", 0.36f, 0.75f, 0.5f, 0.15f, 0.26f},       {"flame_burst", 0.5f, 0.16f, 0.0f, 0.0f, 1.0f},
};

// Elements count from 1 and rows from 0, hence the shift. Element 0 and everything above 10 give
// null, which art_colours takes as "leave the palette alone".
const ElementTone* element_tone(std::uint8_t element) {
    return element >= 1 && element <= 10 ? &kTone[element - 1] : nullptr;
}

// The match is exact, with the table names tried before the aliases: "smoke" and "smoke_puff" both
// give 3.
int kind_by_name(const char* name) {
    for (std::uint32_t k = 0; k < kKindCount; ++k)
        if (std::strcmp(kKindCpu[k].name, name) == 0) return int(k);
    for (const auto& a : kAlias)
        if (std::strcmp(a.name, name) == 0) return int(a.kind);
    return -1;
}

Mix element_mix(std::uint8_t element, std::int8_t cls) {
    using K = PartKind;
    const auto el = static_cast<Element>(element);
    // Tested before the element, so class 7 gets the cartoon mix whatever its element is, blood
    // included.
    if (std::uint8_t(cls) == 7 || el == Element::cartoon)
        return mix_of({{K::cel_puff, 0.4f}, {K::comic_star, 0.25f}, {K::confetti, 0.35f}});
    Mix m;
    switch (el) {
        case Element::fire: m = mix_of({{K::ember, 0.55f}, {K::spark, 0.25f}, {K::flame_lick, 0.13f}, {K::smoke, 0.07f}}); break;
        case Element::electric: m = mix_of({{K::arc, 0.3f}, {K::spark, 0.5f}, {K::mote, 0.2f}}); break;
        case Element::light: m = mix_of({{K::mote, 0.6f}, {K::twinkle, 0.4f}}); break;
        case Element::acid: m = mix_of({{K::acid_drip, 0.4f}, {K::spore, 0.35f}, {K::fog, 0.25f}}); break;
        case Element::ice: m = mix_of({{K::ice_shard, 0.55f}, {K::mote, 0.3f}, {K::twinkle, 0.15f}}); break;
        case Element::arcane: m = mix_of({{K::glyph, 0.35f}, {K::mote, 0.45f}, {K::twinkle, 0.2f}}); break;
        case Element::nature: m = mix_of({{K::leaf, 0.4f}, {K::petal, 0.25f}, {K::pollen, 0.35f}}); break;
        case Element::earth: m = mix_of({{K::rock_chip, 0.5f}, {K::lava_drip, 0.3f}, {K::smoke, 0.2f}}); break;
        case Element::steel: m = mix_of({{K::metal_glint, 0.3f}, {K::steel_spark, 0.7f}}); break;
        case Element::venom: m = mix_of({{K::spore, 0.5f}, {K::acid_drip, 0.3f}, {K::fog, 0.2f}}); break;
        // An empty mix: the slot loop in emit then has nothing to spawn for this element.
        case Element::blood: return Mix{};
        default: m = mix_of({{K::mote, 1.0f}}); break;
    }
    // The old shares shrink to 70% to make room for 30% feathers, so the sum stays 1. Ice goes
    // from 0.55, 0.3, 0.15 to 0.385, 0.21, 0.105 plus 0.3.
    if (cls == 1 && (el == Element::light || el == Element::ice)) {
        for (std::uint32_t i = 0; i < m.count; ++i) m.share[i] *= 0.7f;
        m.kind[m.count] = std::uint8_t(K::feather);
        m.share[m.count++] = 0.3f;
    }
    return m;
}

// Prints once per name, as an emitter with a bad recipe comes here every frame. After 64 distinct
// names it stays silent, which also bounds the set.
void ParticleEmission::warn_unknown(const char* name) {
    if (reported_.size() < 64 && reported_.insert(name).second)
        std::fprintf(stderr, "special_fx particles: recipe kind \"%s\" unknown, skipped\n", name);
}

Mix ParticleEmission::recipe_mix(const SpfxEmitter& e) {
    // Only a missing or empty particle list falls back to the element's mix. A list whose entries
    // are all skipped below gives an empty mix instead.
    if (e.recipe == nullptr || e.recipe->particle_count == 0) return element_mix(e.element, e.cls);
    Mix m;
    float sum = 0.0f;
    const std::uint32_t n = std::min<std::uint32_t>(e.recipe->particle_count, kMaxRecipeParticles);
    for (std::uint32_t i = 0; i < n; ++i) {
        const RecipeParticle& p = e.recipe->particles[i];
        const int k = p.kind[0] != '\0' ? kind_by_name(p.kind) : -1;
        if (k < 0) {
            warn_unknown(p.kind);
            continue;
        }
        // Written as a negation so that a NaN share is skipped along with zero and negative ones.
        if (!(p.share > 0.0f)) continue;
        m.kind[m.count] = std::uint8_t(k);
        m.share[m.count++] = p.share;
        sum += p.share;
    }
    // Scales the accepted shares to a sum of 1, so skipped entries do not thin out the emitter: 2
    // and 6 become 0.25 and 0.75. With no accepted entry the loop does not run, so the zero sum is
    // never a divisor.
    for (std::uint32_t i = 0; i < m.count; ++i) m.share[i] /= sum;
    return m;
}

void ParticleEmission::art_colours(const SpfxEmitter& e, float core[3], float rim[3]) {
    for (int c = 0; c < 3; ++c) core[c] = e.palette.core[c], rim[c] = e.palette.rim[c];
    const ElementTone* tone = element_tone(e.element);
    if (tone == nullptr) return;
    const ElementTone& t = *tone;
    const float mx = std::max(rim[0], std::max(rim[1], rim[2])), mn = std::min(rim[0], std::min(rim[1], rim[2]));
    // Saturation of the rim, 0 for grey; black is handled apart to avoid dividing by zero.
    const float s = mx > 0.0f ? (mx - mn) / mx : 0.0f;
    float tc[3], rc[3];
    const float tm = (t.rgb[0] + t.rgb[1] + t.rgb[2]) / 3.0f, rm = (rim[0] + rim[1] + rim[2]) / 3.0f;
    float tl = 0.0f, rl = 0.0f, dot = 0.0f;
    for (int c = 0; c < 3; ++c) {
        // Taking the mean away leaves only the hue direction of each colour, so the dot product
        // below compares hues without regard to brightness.
        tc[c] = t.rgb[c] - tm, rc[c] = rim[c] - rm;
        tl += tc[c] * tc[c], rl += rc[c] * rc[c], dot += tc[c] * rc[c];
    }
    // Used when the tone or the rim is practically grey and has no hue to compare; it is clamped
    // to a full pull.
    float u = 1.8f;
    if (tl > 1e-6f && rl > 1e-6f) {
        // Maps the cosine between the hues to 0 for equal and 1 for opposite. The pull from hue is
        // zero up to 0.1 and full from 0.6 on. Rounding can push x just below 0, which counts as
        // equal.
        const float x = 0.5f - 0.5f * dot / std::sqrt(tl * rl);
        u = x < 0.0f ? -0.2f : 2.0f * (std::min(1.0f, x) - 0.1f);
    }
    // The greyer the rim, the stronger the pull: saturation 0 gives 1, and 0.85 or more gives
    // nothing.
    const float g = mx <= 0.001f ? 1.0f : 1.0f - s / 0.85f;
    // The strongest of the three reasons wins, then the tone's weight scales it. A saturated fire
    // rim that already has the tone's hue still moves by the minimum of 0.35.
    const float pull = std::clamp(std::max(t.min_pull, std::max(u, g)), 0.0f, 1.0f) * t.weight;
    for (int c = 0; c < 3; ++c) rim[c] += (t.rgb[c] - rim[c]) * pull;
    // Only the first two rows carry a core target; the others have a core weight of 0.
    if (e.element <= 2)
        for (int c = 0; c < 3; ++c) core[c] += (t.core[c] - core[c]) * t.core_weight;
}

void ParticleEmission::add_group(PartKind k, std::uint32_t count, const SpfxEmitter& e, std::uint32_t index,
                                 std::uint8_t w, float unit, float jitter, std::uint32_t first_sample,
                                 std::uint32_t sample_count, std::uint32_t second, std::uint32_t core,
                                 std::uint32_t accent, float size, float speed, float brightness, float life_mul,
                                 float opacity_mul) {
    // A full list drops the group without a report, and new_ stays as it was.
    if (groups_.size() >= kMaxGroups) return;
    count = std::min<std::uint32_t>(count, 2048);
    const KindCpu& kc = kKindCpu[std::uint32_t(k)];
    const SpfxRecipe& r = *recipe_;
    if (colours_ != nullptr)
        std::fprintf(colours_, "G %llu %u %u %u %.3f rim %.3f %.3f %.3f core %.3f %.3f %.3f\n",
                     static_cast<unsigned long long>(frame_number_), index, unsigned(k), count, double(brightness),
                     double(log_rim_[0]), double(log_rim_[1]), double(log_rim_[2]), double(log_core_[0]),
                     double(log_core_[1]), double(log_core_[2]));
    const float sp = speed * r.speed;
    const bool disc = disc_ > 0.0f && !is_unrelaxed(k);
    const bool fog = k == PartKind::fog;
    GroupGpu g{};
    for (int c = 0; c < 3; ++c) {
        g.pos_radius[c] = e.pos[c];
        // Particles inherit 60% of the emitter's velocity, but fog stays behind where it was born.
        g.vel_speed[c] = fog ? 0.0f : e.velocity[c] * 0.6f;
    }
    // With a disc the spawn shape already spreads the particles, so the jitter is held to 0.4
    // units.
    g.pos_radius[3] = disc ? std::min(jitter, 0.4f * unit) : jitter;
    g.vel_speed[3] = kc.speed * sp * unit;
    // Opacity goes above the kind as 8 bits; smoke at 0.32 is stored as 82.
    const std::uint32_t opacity = std::uint32_t(std::lround(std::clamp(opacity_mul * kc.opacity, 0.0f, 1.0f) * 255.0f));
    g.col[0] = core, g.col[1] = second, g.col[2] = accent, g.col[3] = std::uint32_t(k) | opacity << 16;
    float sz = unit * kc.size * size * r.size;
    // Applied after all size factors, so the minimum wins over a small recipe size.
    if (min_size_ > 0.0f) sz = std::max(sz, min_size_ / 0.7f);
    g.slv[0] = sz;
    // Heavier classes live a little longer: the factor runs from 0.85 for class 0 to 1.05 for
    // class 4. prepare reads this value to decide how long the batch counts as alive.
    g.slv[1] = life_mul * r.life * kc.life * (0.85f + 0.05f * float(w));
    g.slv[2] = brightness;
    g.slv[3] = sp * kc.spread * unit;
    // new_ is the running total, so the groups cover one gapless range of new particles. The count
    // added below must be the clamped one for this to hold.
    g.idx[0] = new_, g.idx[1] = count, g.idx[2] = first_sample, g.idx[3] = sample_count;
    const bool up = k == PartKind::flame_lick || k == PartKind::mote || k == PartKind::glyph || k == PartKind::pollen ||
                    k == PartKind::spore;
    g.dir[1] = up ? 1.0f : 0.0f;
    // Mixes kind, emitter and frame so that the pattern differs between them, then folds 64 bits
    // to 32.
    const std::uint64_t h = fmix64((std::uint64_t(k) << 56) ^ e.id ^ (frame_ << 40));
    const std::uint32_t seed = std::uint32_t(h >> 32) ^ std::uint32_t(h);
    // Copies the bits instead of converting the number, as a float cannot hold every 32-bit
    // integer.
    std::memcpy(&g.dir[3], &seed, 4);
    g.ext[0] = floor_ + (fog ? 0.1f * unit : 0.0f);
    g.ext[1] = disc_;
    g.ext[2] = fog ? 0.0f : 0.5f;
    // Mode bits as a float: 1 for the disc, 2 for fog, 3 for both.
    g.ext[3] = float((disc ? 1 : 0) + (fog ? 2 : 0));
    groups_.push_back(g);
    new_ += count;
}

void ParticleEmission::emit(const SpfxFrame& frame, std::uint32_t index, float dt) {
    const SpfxEmitter& e = frame.emitters[index];
    const std::uint32_t W = weight_class(e.weight);
    static const SpfxRecipe kDefault{};
    recipe_ = e.recipe != nullptr ? e.recipe : &kDefault;
    const SpfxRecipe& r = *recipe_;
    // Leaves before a track is made or refreshed, so such emitters keep no state.
    if ((r.layers & kLayerParticles) == 0 || (e.flags & kEmitterNoEstimate)) return;
    const Mix mix = recipe_mix(e);
    auto [it, fresh] = tracks_.try_emplace(e.id);
    Track& t = it->second;
    if (fresh) t.first_seen = time_;
    t.last_frame = frame_;
    // Makes a lasting emitter burst again at a fixed interval. first_seen moves too, so that the
    // ramp below is timed from the new start.
    if (reburst_ > 0.0f && time_ - t.reburst >= reburst_) {
        t.emitted = 0.0f, t.arcs = 0, t.extras_done = false;
        t.reburst = t.first_seen = time_;
    }
    const WeightBudget& b = kBudget[W];
    // Emitters that are small on screen get fewer particles: 35% at zero pixels, rising to the
    // full budget at 22% of the target height.
    const float cover = std::clamp(e.pixels * 0.65f / (target_h_ * 0.22f) + 0.35f, 0.35f, 1.0f);
    const float budget = float(high_ ? b.particles_high : b.particles) * e.particle_scale * r.count * cover;
    const float bright = e.intensity < 0.0f ? 0.35f : 0.35f + 0.65f * std::min(1.0f, e.intensity);
    const bool short_burst = (e.flags & kEmitterBurst) != 0;
    const bool stream = b.soft && !short_burst;
    float n = 0.0f;
    bool burst = false;
    if (stream) {
        // For a stream the budget is a rate per second; for the bursts below it is a total.
        n = dt * budget * bright;
    } else {
        const float amount = b.soft && short_burst ? budget * std::clamp(e.burst_life, 0.5f, 2.0f) : budget;
        // Releases the total over the first quarter second. At 60 frames a second the first frame
        // gets 4/60 of it, so 4 of 60 particles. Using the larger of the two ages lets an emitter
        // that is first seen late catch up at once.
        const float target = std::min(1.0f, 4.0f * (std::max(time_ - t.first_seen, e.age) + dt)) * amount;
        // emitted only grows, so a shrinking budget takes nothing back, while a growing one
        // releases the difference.
        if (target > t.emitted) {
            n = target - t.emitted;
            t.emitted = target;
            burst = true;
        } else if (!(b.soft && short_burst)) {
            n = dt * 0.2f * budget * bright;
        }
    }
    std::uint32_t first_sample = 0, sample_count = 0;
    // Points are taken only if all of them fit. Otherwise sample_count stays 0 and the jitter
    // below widens with the radius to stand in for the shape.
    if (e.point_count > 0 && samples_.size() / 4 + e.point_count <= kMaxSamples) {
        first_sample = std::uint32_t(samples_.size() / 4);
        sample_count = std::min<std::uint32_t>(e.point_count, kMaxPoints);
        for (std::uint32_t p = 0; p < sample_count; ++p)
            samples_.insert(samples_.end(), {e.points[p][0], e.points[p][1], e.points[p][2], 0.0f});
    }
    float core[3], rim[3];
    art_colours(e, core, rim);
    const std::uint32_t pc = pack(core), pr = pack(rim), pa = e.owner >= 0 ? pack(e.owner_colour) : pr,
                        ps = pack(e.palette.smoke);
    std::memcpy(log_rim_, rim, sizeof rim);
    std::memcpy(log_core_, core, sizeof core);
    const float unit = unit_;
    // Grows with the square root of the radius, from 1 at 1.5 units up to 2.2 at about 7.3 units,
    // so large emitters do not get huge particles.
    const float G = std::clamp(std::sqrt(e.radius / (1.5f * unit)), 1.0f, 2.2f);
    disc_ = e.radius > 3.0f * unit ? 0.7f * e.radius : 0.0f;
    // So low that it acts as no floor; only an active owner's feet replace it.
    floor_ = -1e30f;
    if (e.owner >= 0 && e.owner < 4 && frame.heroes[e.owner].active) floor_ = frame.heroes[e.owner].feet[1] + 0.12f * unit;
    min_size_ = 0.0f;
    if (r.min_px > 0.0f && e.view_pos[2] > 0.001f && pixel_scale_ > 0.0f)
        min_size_ = e.view_pos[2] * (target_h_ / 1080.0f * r.min_px * 0.5f) / pixel_scale_;
    const float F = std::min(2.0f * unit, 0.15f * unit + (sample_count == 0 ? 0.6f * e.radius : 0.0f));

    bool arc_ok = false;
    if (mix.count > 0 && mix.kind[0] == std::uint8_t(PartKind::arc)) {
        if (!burst) {
            // Arcs are paced by time, not by count: one release each 0.5 s outside a burst, and at
            // most two per burst, 0.18 s apart. A negative last_arc means none yet.
            if (t.last_arc < 0.0f || time_ - t.last_arc >= 0.5f) arc_ok = true, t.last_arc = time_;
        } else if (t.arcs < 2 && (t.last_arc < 0.0f || time_ - t.last_arc >= 0.18f)) {
            arc_ok = true, t.arcs += 1, t.last_arc = time_;
        }
    }
    for (std::uint32_t i = 0; i < mix.count; ++i) {
        const auto k = static_cast<PartKind>(mix.kind[i]);
        const bool arc = k == PartKind::arc;
        float a = mix.share[i] * n;
        if (arc) {
            // Arcs spawn only in the first slot when allowed; in a later slot
            // of a tune file's mix they follow the same timing.
            if (!arc_ok || !(r.count > 0.0f)) continue;
            // Divides the recipe's count back out, which is why a count of zero is refused above.
            // The count goes into the brightness instead, so more means brighter arcs, not more of
            // them.
            a = mix.share[i] * budget / r.count * (stream || burst ? 0.5f : 0.1f) * bright;
        }
        std::uint32_t m = 0, extra = 0;
        if (!high_) {
            // Whole particles spawn and the fraction waits in the track: 0.4 a frame gives 0, 0, 1
            // with 0.2 left over.
            t.acc[i] += a;
            m = std::uint32_t(t.acc[i]);
            if (m == 0) continue;
            t.acc[i] -= float(m);
        } else {
            // The high budget is split so that the base part equals the normal level's number and
            // the rest become smaller, fainter extras. With a ratio of 0.5 and 3 due, 1 base and 1
            // extra spawn and 0.5 of each is kept.
            const float ratio = float(b.particles) / float(b.particles_high);
            t.acc_extra[i] += (1.0f - ratio) * a;
            const float whole = t.acc[i] + ratio * a;
            m = std::uint32_t(whole);
            t.acc[i] = whole - float(m);
            // Extras are saved up until the track has spawned its first base particle, so they
            // never appear before it.
            if (m > 0) t.extra_on = true;
            if (t.extra_on) {
                extra = std::uint32_t(t.acc_extra[i]);
                t.acc_extra[i] -= float(extra);
            }
            if (m + extra == 0) continue;
        }
        const float size = (k == PartKind::fog ? 1.0f : G) * kSize[W] * (arc ? 1.5f : 1.0f);
        const float speed = kSpeed[W] * G;
        const float brightness = kBright[W] * bright * (arc ? r.count : 1.0f) * e.gain;
        const std::uint32_t second = k == PartKind::smoke || k == PartKind::rock_chip ? ps : pr;
        if (m > 0)
            add_group(k, m, e, index, std::uint8_t(W), unit, F, first_sample, sample_count, second, pc, pa, size, speed,
                      brightness, 1.0f, 1.0f);
        if (extra > 0)
            add_group(k, extra, e, index, std::uint8_t(W), unit, F, first_sample, sample_count, second, pc, pa,
                      size * 0.6f, speed, brightness * 0.8f, 0.65f, 0.6f);
    }

    const bool fire = e.element == std::uint8_t(Element::fire), electric = e.element == std::uint8_t(Element::electric);
    // One-off flashes at the emitter's centre: no jitter, samples or speed.
    auto bursts = [&](float size, float brightness) {
        if (electric)
            add_group(PartKind::arc_burst, 1, e, index, std::uint8_t(W), unit, 0.0f, 0, 0, pr, pc, pa, size, 0.0f,
                      brightness, 1.0f, 1.0f);
        if (fire)
            add_group(PartKind::flame_burst, 3, e, index, std::uint8_t(W), unit, 0.0f, 0, 0, pr, pc, pa, size, 0.0f,
                      brightness, 1.0f, 1.0f);
    };
    // extras_done limits the flashes to one per track until a reburst clears it. Testing piece 0
    // keeps an effect of several pieces from flashing once for each.
    if (e.weight == 2 && !t.extras_done && e.piece == 0 && (fire || electric) && (e.flags & kEmitterNew)) {
        t.extras_done = true;
        bursts(0.8f, 0.8f);
    } else if (W >= 3 && !t.extras_done && (e.flags & kEmitterOwnerRaised) && e.age < 0.2f) {
        t.extras_done = true;
        if (r.ring > 0.0f)
            add_group(PartKind::ring, W == 3 ? 1 : 2, e, index, std::uint8_t(W), unit, 0.0f, 0, 0, pr, pc, pa,
                      b.light_radius * 0.22f, 0.0f, r.ring * e.scale * 0.8f, 1.0f, 1.0f);
        if (e.piece == 0) bursts(float(W - 3) * 0.2f + 1.0f, 0.9f);
    }
}

void ParticleEmission::prepare(const SpfxFrame& frame, const SpfxView& view, std::FILE* colours) {
    groups_.clear();
    samples_.clear();
    new_ = 0;
    colours_ = colours;
    frame_number_ = frame.frame;
    const float dt = step_of(frame);
    time_ += dt;
    unit_ = frame.unit;
    // Never zero, as emit divides by it.
    target_h_ = view.height == 0 ? 1.0f : float(view.height);
    pixel_scale_ = target_h_ * view.proj_y / std::max(1.0f, view.ref_h);
    // Batches must expire before the sum below, or the free part of the pool would come out too
    // small.
    std::erase_if(batches_, [&](const Batch& b) { return time_ - b.time > b.longest; });
    live_ = 0;
    for (const Batch& b : batches_) live_ += b.count;
    const std::uint32_t free = cap_ > live_ ? cap_ - live_ : 0;
    if (dt > 0.0f && free > 0) {
        const std::uint32_t n = std::min<std::uint32_t>(frame.count, kMaxEmitters);
        // An emitter starts only while at least 8 of the 1024 group slots are free; add_group
        // drops what still does not fit.
        for (std::uint32_t i = 0; i < n && groups_.size() <= 1016; ++i) emit(frame, i, dt);
        // Shrinks every group in proportion rather than cutting off the last emitters: 300 and 100
        // wanted with 100 free become 75 and 25. Rounding down keeps the sum within the free part.
        // Tracks are not rolled back, so trimmed particles are not made up later.
        if (new_ > free) {
            const std::uint64_t want = new_;
            std::uint32_t first = 0;
            std::erase_if(groups_, [&](GroupGpu& g) {
                g.idx[1] = std::uint32_t(std::uint64_t(g.idx[1]) * free / want);
                if (g.idx[1] == 0) return true;
                // Removed and shrunken groups leave gaps, so the start indices are laid out anew.
                // Sample indices stay valid because samples_ is untouched.
                g.idx[0] = first;
                first += g.idx[1];
                return false;
            });
            new_ = first;
        }
    }
    if (colours_ != nullptr) std::fflush(colours_);
    if (new_ > 0) {
        float longest = 0.0f;
        for (const GroupGpu& g : groups_) longest = std::max(longest, g.slv[1]);
        // The whole batch counts as live until 1.3 times its longest group life has passed, so the
        // estimate leans high and leaves a margin over the stored life.
        batches_.push_back({time_, new_, 1.3f * longest});
        alive_until_ = std::max(alive_until_, time_ + 1.3f * longest);
    }
    frame_ += 1;
    // Sweeps every 64 frames, so a track goes 121 to 184 frames after its last use. An id that
    // returns later starts as new.
    if (frame_ % 64 == 0)
        std::erase_if(tracks_, [&](const auto& kv) { return frame_ - kv.second.last_frame > 120; });
}

}  // namespace qel::spfx
