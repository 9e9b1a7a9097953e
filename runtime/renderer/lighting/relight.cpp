/*
 * Turns a mood, realm and level into the numbers that reshape baked light: a darkening curve,
 * shading factors and scales for traced light, fog and rim. State::configure settles the mood and
 * switches from options and the renderer's record, and the other State methods read what it
 * stored. State::values resolves a set of numbers, which the caller then passes to the exposure,
 * the ray-tracing parameters or the frame's mood record. Process-wide tuning can override many of
 * the built-in tables and results, mostly with negative entries meaning "keep the built-in value".
 */
#include "runtime/renderer/lighting/relight.h"
#include "runtime/platform/process/option_words.h"
#include "runtime/renderer/lighting/lighting_switches.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qel::scene_render::relight {

namespace {

// Row 0 is for no mood, row 1 for the enhanced one. Entries are read in pairs, the ends of a blend
// by art value: 0-1 fill, 2-3 pool, 4-5 floor, 6-7 traced light, 8-9 reach, 10-11 pool of a
// variant, 12-13 knee.
constexpr std::array<std::array<float, 14>, 2> kTargets = {{
    {1, 1, 1, 1, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1},
    {0.42f, 0.09f, 1, 0.88f, 0.46f, 0.34f, 1.3f, 1.6f, 0.78f, 0.58f, 0.95f, 0.56f, 0.75f, 0.6f},
}};

// Per realm: fill reference t, pool reference, vertex-light level L.
struct Baked {
    // The first two are input brightnesses at which the curve is pinned; the third is used when a
    // level has no weighty record of its own.
    float fill, pool, vertex;
};
constexpr Baked kBaked[13] = {
    {0.396f, 0.459f, 0.996f}, {0.424f, 0.996f, 0.824f}, {0.631f, 0.996f, 0.835f}, {0.592f, 0.996f, 0.694f},
    {0.525f, 0.996f, 0.525f}, {0.537f, 0.996f, 0.992f}, {0.482f, 0.996f, 0.435f}, {0.525f, 0.996f, 0.722f},
    {0.298f, 0.996f, 0.094f}, {0.741f, 0.996f, 0.741f}, {0.643f, 0.996f, 0.643f}, {0.396f, 0.996f, 0.765f},
    {0.514f, 0.996f, 0.514f}};

// Art value per realm, used when the level has no record or its record holds a negative art.
constexpr float kArt[13] = {0.5f, 0.78f, 0.66f, 0.4f, 0.68f, 0.9f, 0.98f, 0.76f, 0.82f, 0.56f, 0.88f, 0.36f, 0.68f};

using LevelArt = MoodLevelArt;
// Each row holds id, art, traced-light scale and exposure. A negative art falls back to the
// realm's and a negative exposure leaves the computed one in force, so the last row changes
// nothing.
constexpr LevelArt kLevelArt[] = {
    {0x100, 0.58f, 1.05f, -1}, {0x101, 0.88f, 0.95f, -1}, {0x102, 0.6f, 1.1f, -1},   {0x103, 0.66f, 1.1f, -1},
    {0x104, 0.8f, 0.9f, -1},   {0x105, 0.66f, 1.15f, -1}, {0x200, 0.36f, 1, -1},     {0x201, 0.6f, 0.95f, -1},
    {0x202, 0.66f, 1.05f, -1}, {0x203, 0.62f, 1.05f, -1}, {0x204, 0.92f, 0.42f, -1}, {0x205, 0.86f, 0.95f, -1},
    {0x301, 0.44f, 0.95f, -1}, {0x302, 0.56f, 0.95f, -1}, {0x303, 0.56f, 1, -1},     {0x304, 0.64f, 0.72f, -1},
    {0x400, 0.6f, 1, -1},      {0x401, 0.52f, 1, -1},     {0x402, 0.92f, 0.58f, -1}, {0x403, 0.8f, 0.68f, -1},
    {0x404, 0.82f, 0.85f, -1}, {0x500, 0.92f, 0.7f, -1},  {0x501, 0.92f, 0.64f, -1}, {0x600, 0.98f, 0.48f, -1},
    {0x601, 1, 0.45f, -1},     {0x700, 0.82f, 0.9f, -1},  {0x701, 0.8f, 0.85f, -1},  {0x703, 0.68f, 1.15f, -1},
    {0x704, 0.6f, 1.15f, -1},  {0x800, 0.68f, 1.15f, -1}, {0x801, 0.76f, 1.05f, -1}, {0x802, 0.82f, 0.8f, -1},
    {0x803, 0.95f, 0.75f, -1}, {0x900, 0.56f, 0.68f, -1}, {0x902, 0.58f, 0.8f, -1},  {0x904, 0.62f, 0.9f, -1},
    {0xA01, 0.95f, 0.75f, -1}, {0xA02, 0.76f, 1.15f, -1}, {0xA04, 0.82f, 1.05f, -1}, {0xA05, 0.95f, 0.45f, -1},
    {0xB02, 0.5f, 0.95f, -1},  {0xB03, 0.48f, 0.95f, -1}, {0xB04, 0.44f, 0.95f, -1}, {0xC04, 0.58f, 1.1f, -1},
    {0xC06, 0.42f, 1, -1},     {0xC07, 0.52f, 1, -1},     {0xC08, 0.65f, 0.75f, -1}, {0xFFFFFFFFu, -1, 1, -1}};

// Per level: the weight and vertex-light level of its baked light.
struct Level {
    uint32_t id;
    float weight, vertex;
};
// Levels with a weight of 0.01 or less take their realm's vertex level instead, so the zeros in
// such rows never reach the curve.
constexpr Level kLevels[] = {
    {0x000, 0.06f, 0.996f}, {0x001, 0.11f, 0.882f}, {0x002, 0, 0},          {0x100, 0.06f, 0.627f},
    {0x101, 0.03f, 0.996f}, {0x102, 0.02f, 0.996f}, {0x103, 0, 0},          {0x104, 0.01f, 0.863f},
    {0x105, 0.06f, 0.816f}, {0x200, 0.05f, 0.604f}, {0x201, 0.07f, 0.996f}, {0x202, 0.04f, 0.494f},
    {0x203, 0.17f, 0.996f}, {0x204, 0.03f, 0.761f}, {0x205, 0.15f, 0.137f}, {0x300, 0.03f, 0.973f},
    {0x301, 0.08f, 0.757f}, {0x302, 0.01f, 0.533f}, {0x303, 0.02f, 0.49f},  {0x304, 0.05f, 0.4f},
    {0x400, 0, 0.996f},     {0x401, 0.02f, 0.878f}, {0x402, 0.01f, 0.714f}, {0x403, 0.01f, 0.996f},
    {0x404, 0, 0},          {0x500, 0.01f, 0.996f}, {0x501, 0.08f, 0.992f}, {0x600, 0.01f, 0},
    {0x601, 0.12f, 0.518f}, {0x700, 0, 0},          {0x701, 0.04f, 0.851f}, {0x702, 0.02f, 0.827f},
    {0x703, 0.01f, 0.827f}, {0x704, 0.03f, 0.549f}, {0x800, 0.05f, 0},      {0x801, 0.09f, 0.161f},
    {0x802, 0.02f, 0.502f}, {0x803, 0, 0.996f},     {0x900, 0.01f, 0.996f}, {0x901, 0, 0.996f},
    {0x902, 0.03f, 0.996f}, {0x903, 0.02f, 0.996f}, {0x904, 0, 0.996f},     {0xA00, 0.03f, 0.996f},
    {0xA01, 0.03f, 0.996f}, {0xA02, 0, 0.8f},       {0xA03, 0.01f, 0.996f}, {0xA04, 0.02f, 0.478f},
    {0xA05, 0, 0.4f},       {0xB00, 0.01f, 0.4f},   {0xB01, 0.02f, 0.584f}, {0xB02, 0.02f, 0.906f},
    {0xB03, 0.05f, 0.627f}, {0xB04, 0.02f, 0.992f}, {0xC00, 0, 0.996f},     {0xC01, 0, 0},
    {0xC02, 0.02f, 0.996f}, {0xC03, 0, 0},          {0xC04, 0, 0},          {0xC05, 0, 0},
    {0xC06, 0.03f, 0},      {0xC07, 0, 0},          {0xC08, 0, 0}};
// These counts pin the tables, so adding or dropping a row means changing the number too.
static_assert(std::size(kLevels) == 63);
static_assert(std::size(kLevelArt) == 48);

// The exposure art target of row 1: the process's override when the
// renderer's record names the enhanced mood.
float exposure_art_target(int named_mood) {
    const std::optional<float>& given = mood_tuning().exposure;
    return given && named_mood > 0 ? *given : 0.8f;
}

float lerp(float a, float b, float x) { return a + (b - a) * x; }

// The curve through the fill and pool reference points (step 7).
void fit_curve(Values& v, float G, float H, float J) {
    // Solves for the power at which s * y^p gives fill * G at G and pool * H at H. When the two
    // points nearly coincide the slope is undefined, and the steepest power, 4, is taken.
    const float h = J > 0.02f ? std::log(v.pool / v.fill) / J + 1 : 4.0f;
    v.p = std::clamp(h, 1.0f, 4.0f);
    // This scale puts the curve exactly through the fill point. If the power was cut to 4, the
    // curve cannot meet both points, so the scale becomes the geometric mean of the two that would
    // each meet one. Realm 0 at art 0.5 wants a power near 6, so it takes this path.
    float K = v.fill * G / std::pow(G, v.p);
    if (h > v.p) K = std::sqrt(K * v.pool * H / std::pow(H, v.p));
    v.s = std::min(1.0f, K);
}

// Returns null for an unlisted level; callers must check.
const Level* level_record(uint32_t id) {
    for (const Level& l : kLevels)
        if (l.id == id) return &l;
    return nullptr;
}

}  // namespace

int mood_of(const RendererRecord& record) {
    return record.lighting_mood.value == LightingMood::enhanced ? 1 : 0;
}

const std::array<float, 14>& targets(int mood, int named_mood) {
    // The table with the override laid over row 0, and over row 1.
    static const std::array<std::array<std::array<float, 14>, 2>, 2> tables = [] {
        // Built once on the first call, so later changes to the tuning have no effect here.
        // Negative entries keep the built-in number, and entries past the fourteenth are ignored.
        std::array<std::array<std::array<float, 14>, 2>, 2> t = {kTargets, kTargets};
        const std::vector<float>& given = mood_tuning().targets;
        for (size_t named = 0; named < 2; ++named)
            for (size_t i = 0; i < given.size() && i < 14; ++i)
                if (given[i] >= 0) t[named][named][i] = given[i];
        return t;
    }();
    // The override over row 1 is reached only when the record itself names the enhanced mood; a
    // mood forced by the option alone reads the untouched row 1.
    return tables[named_mood > 0 ? 1 : 0][mood > 0 ? 1 : 0];
}

// Looks in the baked-light table, not in the art table, so a level can be known here and still use
// its realm's art.
bool known_level(uint32_t level) { return level_record(level) != nullptr; }

// Works in stages that build on each other: art value, curve targets, curve fit, tuning overrides,
// and last the shading factors, which sample the finished curve. A mood of 0 or less returns the
// default Values untouched, and a negative `named_mood` means the same as `mood`.
Values resolve(int mood, int realm, uint32_t level, bool variant, int named_mood) {
    Values v;
    if (mood <= 0) return v;
    // A realm outside 0 to 12, such as -1 for none, reads the tables as realm 0.
    const size_t l = realm >= 0 && realm <= 12 ? size_t(realm) : 0;

    const LevelArt* record = nullptr;
    const std::optional<LevelArt>& o = mood_tuning().level;
    // A tuned record for this level replaces the table's whole row; its fields are not merged with
    // it.
    if (o && o->id == level) {
        record = &*o;
    } else {
        for (const LevelArt& a : kLevelArt)
            if (a.id == level) record = &a;
    }
    const float e = record && record->art >= 0 ? record->art : kArt[l];

    const std::array<float, 14>& T = targets(mood, named_mood < 0 ? mood : named_mood);
    const float t = kBaked[l].fill, q = kBaked[l].pool;
    // Eases the art value so that darkening sets in early: 0.5 becomes 0.75. The fill, floor and
    // pool follow this eased value, the traced light, reach and knee the plain one.
    const float u = 1 - (1 - e) * (1 - e);
    // The target is an output brightness, so dividing by the reference turns it into a ratio. For
    // realm 0 at art 0.5 the target is 0.1725, and over 0.396 that gives about 0.436.
    v.fill = std::clamp(lerp(T[0], T[1], u) / std::max(0.05f, t), 0.03f, 1.0f);
    v.floor = lerp(T[4], T[5], u);
    v.pool = variant ? lerp(T[10], T[11], u) : lerp(T[2], T[3], u);
    v.traced_light = lerp(T[6], T[7], e);
    v.reach = lerp(T[8], T[9], e);
    v.knee = lerp(T[12], T[13], e);
    if (record) {
        v.traced_light *= record->scale;
        v.exposure = record->exposure;
        v.art_scale = record->scale;
    }
    v.art = e;

    const float G = std::min(1.0f, t);
    // Held at or above G so that the logarithm below is never negative.
    const float H = std::clamp(q, G, 1.0f);
    const float J = std::log(H / G);
    fit_curve(v, G, H, J);

    // Straight lines over the art value: from 0 to 1 the actor ambient falls from 0.82 to 0.48 and
    // the fog from 0.84 to 0.36, while the rim rises from 0.08 to 0.28.
    v.actor_ambient = 0.82f - 0.34f * e;
    v.guard = 0.82f - 0.22f * e;
    v.rim = 0.08f + 0.2f * e;
    v.fog = 0.84f - 0.48f * e;

    // The share of the gap between shaded and full brightness that the two shading factors below
    // give back.
    float S = 0.62f;
    if (const std::optional<std::array<float, 9>>& tune = mood_tuning().tune) {
        const std::array<float, 9>& tn = *tune;
        if (tn[0] >= 0) v.fill = tn[0];
        if (tn[1] >= 0) v.pool = tn[1];
        if (tn[2] >= 0) v.floor = tn[2];
        // The power and scale were derived from the old fill and pool, so they must be fitted
        // again; the floor is not part of the fit.
        if (tn[0] >= 0 || tn[1] >= 0) fit_curve(v, G, H, J);
        if (tn[3] >= 0) v.actor_ambient = tn[3];
        if (tn[4] >= 0) v.guard = tn[4];
        if (tn[5] >= 0) v.rim = tn[5];
        if (tn[7] >= 0) v.fog = tn[7];
        if (tn[8] >= 0) S = tn[8];
    }

    const Level* rec = level_record(level);
    const float L = rec && rec->weight > 0.01f ? rec->vertex : kBaked[l].vertex;
    // Held within 0.05 to 1 before the curve is sampled, as some records carry a vertex level of
    // 0.
    const float O = L < 0.05f ? 0.05f : std::min(L, 1.0f);
    // Joins the power curve and the straight floor line as a root of squares, so the floor takes
    // over smoothly in the dark. The cap at y means the curve can darken but never brighten.
    auto c = [&](float y) {
        const float a = v.s * std::pow(std::max(y, 0.0001f), v.p);
        const float b = v.floor * y;
        return std::min(std::sqrt(a * a + b * b), y);
    };
    const float P0 = c(O), P1 = c(t);
    // P0 is above zero whenever the division runs, because P1 is not negative. Realm 0, level
    // 0x000 at art 0.5, without tuning, has P0 0.996 and P1 about 0.149, which gives a factor of
    // about 0.68.
    v.vertex_shade = P1 < P0 ? ((P0 - P1) * S + P1) / P0 : 1.0f;
    float unshaded = (std::max(P1, v.s) - P1) * S + P1;
    // In that same case the blend gives about 0.68, below the guard of 0.71, so 0.71 is used.
    if (unshaded < v.guard) unshaded = v.guard;
    v.unshaded = std::min(unshaded, 1.0f);
    return v;
}

// Options of 0 or above decide; negative ones defer to the renderer's record. The exact mode then
// overrides both, so its checks must stay after the choices they cancel.
void State::configure(int mood_option, int specular_option, bool exact, const RendererRecord& record) {
    specular = 0;
    if (specular_option >= 0) {
        specular = specular_option != 0 ? 2.0f : 0.0f;
    } else {
        specular = record.rt_specular.value.value_or(SpecularStrength{}).strength;
    }
    if (exact) specular = 0;
    const MoodSwitches sw = read_mood_switches(&::qel::option_words);
    roughness = sw.roughness;

    // Kept apart from the mood in force, because the tuning overrides for row 1 and the exposure
    // depend on what the record names, not on what the option forces.
    named_mood_ = mood_of(record);
    mood = mood_option >= 0 ? (mood_option != 0 ? 1 : 0) : named_mood_;
    debug = sw.debug;
    if (exact) {
        mood = 0;
        debug = false;
    }

    lights = sw.lights;
    light_gain = sw.light_gain;
    light_reach = sw.light_reach;
    log = sw.log;
    // The two shares are written only when a switch gives them; otherwise they keep their earlier
    // values.
    if (sw.hue_share) hue_share = *sw.hue_share;
    if (sw.relief_share) relief_share = *sw.relief_share;
}

Values State::values(int realm, uint32_t level, bool variant) {
    const Values v = resolve(mood, realm, level, variant, named_mood_);
    // The log line is printed again only when the level or the variant changes, the variant being
    // bit 16: level 0x205 as a variant has the key 0x10205. A change of realm or mood alone prints
    // nothing.
    const int32_t key = int32_t(level | (variant ? 1u << 16 : 0u));
    if (log && key != logged_key) {
        logged_key = key;
        std::fprintf(stderr,
                     "lighting mood %d realm %d level %X%s: fill %.3f pool %.3f -> s %.3f p %.3f floor %.3f; vertex "
                     "shade x %.2f, unshaded %.2f, actor ambient %.2f guard %.2f rim %.2f, fog %.2f, traced light x "
                     "%.2f reach x %.2f\n",
                     mood, realm, level, known_level(level) ? "" : " (not in the table)", v.fill, v.pool, v.s, v.p,
                     v.floor, v.vertex_shade, v.unshaded, v.actor_ambient, v.guard, v.rim, v.fog, v.traced_light,
                     v.reach);
    }
    return v;
}

// Without a mood `out` stays as the caller left it; with a mood but no values it gets the fixed
// set alone.
void State::exposure(ExposureMood& out, const Values* values) {
    if (mood <= 0) return;
    out = {-0.3f, 0.2f, 0.095f, 0.5f, 0.22f, 0.85f};
    if (!values) return;
    // With the default target of 0.8, an art value of 0.5 gives an upper limit of 0.5. A level's
    // own exposure, when not negative, replaces this result.
    out.ev_max = lerp(0.2f, exposure_art_target(named_mood_), std::clamp(values->art, 0.0f, 1.0f));
    if (values->exposure >= 0) out.ev_max = values->exposure;
    // Keeps the range from turning inside out when an override lies below the lower limit.
    out.ev_max = std::max(out.ev_min, out.ev_max);
}

// Sets the frame's scale to six times the median object radius, so a few huge or tiny objects
// hardly move it. It stays 0 when neither mood nor debug needs it or when no radius qualifies.
void State::frame_objects(const std::vector<scene::SceneObject>& objects) {
    frame_scale = 0;
    if (mood <= 0 && !debug) return;
    radii_.clear();
    for (const scene::SceneObject& o : objects)
        if (o.model_04 > 0 && o.model_04 < 100000) radii_.push_back(o.model_04);
    if (radii_.empty()) return;
    // Picks the upper middle for an even count: radii 100, 200, 300 and 400 give 300, hence a
    // scale of 1800. A partial sort is enough, as only this one element is read.
    const size_t n = radii_.size() / 2;
    std::nth_element(radii_.begin(), radii_.begin() + std::ptrdiff_t(n), radii_.end());
    frame_scale = 6 * radii_[n];
}

void State::fill_rt(rt::Params::Relight& out, const Values& v, bool gameplay) const {
    // Written even without a mood or outside gameplay; everything after the check is then left to
    // the caller.
    out.mood_a = specular;
    out.mood_b = roughness;
    if (!gameplay || mood <= 0) return;
    out.on = true;
    out.curve_s = v.s;
    out.curve_p = v.p;
    out.curve_floor = v.floor;
    out.unshaded = v.unshaded;
    out.vertex_shade = v.vertex_shade;
    out.actor_ambient = v.actor_ambient;
    out.caps = {0.78f, 0.62f, 0.60f, 0.82f, 0.38f, 0.92f, 0.26f, 0.56f};
    out.traced_light = v.traced_light;
    out.reach = v.reach;
    out.knee = v.knee;
    // The second cap grows with the art value, for example 0.055 at 0.5.
    out.extra_caps = {0.46f, 0.03f + 0.05f * v.art};
    // Ten overrides in one array: the first eight go to the caps, the last two to the extra caps,
    // and a negative one keeps the number set above.
    const std::array<float, 10>& c = mood_tuning().rt_caps;
    for (size_t i = 0; i < 8; ++i)
        if (c[i] >= 0) out.caps[i] = c[i];
    if (c[8] >= 0) out.extra_caps[0] = c[8];
    if (c[9] >= 0) out.extra_caps[1] = c[9];
}

MoodValues State::frame_mood(const Values& values, const rt::Params* list) const {
    MoodValues m;
    // Copies the leading bytes of Values as they lie in memory, so the order of its members is
    // part of the contract: moving one shifts what the readers of m.v see.
    std::memcpy(m.v, &values, sizeof m.v);
    m.world[0] = hue_share;
    m.world[1] = relief_share;
    // Needs both the switch and a list, so the loop below can use the pointer without its own
    // check.
    m.dynamic_lights = lights && list != nullptr;
    m.light_scale = light_gain;
    m.light_reach = light_reach;
    if (m.dynamic_lights) {
        for (uint32_t i = 0; i < list->light_count; ++i) {
            const rt::Params::Light& l = list->lights[i];
            MoodLight ml;
            // The light's kind travels in the last reserved slot of the ray-tracing record.
            ml.kind = l.reserved[3];
            std::memcpy(ml.position, l.pos.data(), sizeof ml.position);
            ml.radius = l.range;
            std::memcpy(ml.colour, l.color.data(), sizeof ml.colour);
            ml.intensity = l.intensity;
            m.lights.push_back(ml);
        }
    }
    return m;
}

// A realm given by the frame wins. Otherwise guest RAM is read only in modes 0x400B and 0x400F,
// which differ in bit 4 alone, and a word of 256 or more is rejected as no realm, giving -1.
int frame_realm(int32_t realm, uint32_t mode, const scene::GuestRam& ram) {
    if (realm >= 0) return realm;
    if ((mode & ~0x4u) == 0x400Bu && ram.base) {
        const uint32_t word = ram.u32(0x21CE90);
        if (word < 256) return int(word);
    }
    return -1;
}

}  // namespace qel::scene_render::relight
