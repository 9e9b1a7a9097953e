// The decal layer's CPU side: spawning, ageing, the cap and the GPU list.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "runtime/renderer/effects/special_fx/frame/budget.h"
#include "runtime/renderer/effects/special_fx/frame/element.h"
#include "runtime/renderer/effects/special_fx/layers/decal/decal_layer.h"

namespace qel::spfx {
namespace {

struct Name {
    const char* name;
    int cell;
};
// Several names may share a cell. Cell 11 has no name and is reached only through the default case
// of cell_for.
constexpr Name kNames[] = {
    {"scorch", 0},          {"scorch_hot", 1},       {"frost_crystals", 2},      {"frost", 2},
    {"glyph_ring", 3},      {"flattened_grass", 4},  {"grass", 4},               {"glowing_cracks", 5},
    {"cracks", 5},          {"glowing_cracks_hot", 6}, {"metal_gouges", 7},      {"gouges", 7},
    {"acid_stain", 8},      {"bam_star", 9},         {"bam", 9},                 {"impact_chip", 10},
    {"magic_ring_fire", 12}, {"magic_ring_electric", 13}, {"magic_ring_light", 14}, {"magic_ring_acid", 15},
};

// Emitters of this class get cell 9 whatever their element, unless the recipe names a known decal.
constexpr std::uint8_t kJester = 7;

// Smoothstep; x must already lie in 0 to 1. For example, 0.25 gives about 0.156 and 0.5 gives 0.5.
float smooth(float x) { return x * x * (3.0f - 2.0f * x); }

const float* tint_of(const SpfxPalette& p, TintSource s) {
    return s == TintSource::core ? p.core : s == TintSource::rim ? p.rim : p.smoke;
}

// Column `axis` of the view matrix is that world axis seen in view space. Dividing by its length
// removes any scale, and a column of almost no length is left as it is to avoid dividing by zero.
void normalised_axis(const SpfxView& v, int axis, float* out) {
    float len2 = 0.0f;
    for (int r = 0; r < 3; ++r) {
        out[r] = v.view[r][axis];
        len2 += out[r] * out[r];
    }
    const float len = std::sqrt(len2);
    if (len > 1e-6f)
        for (int r = 0; r < 3; ++r) out[r] /= len;
}

}  // namespace

// Indexed by atlas cell, so the order must match the picture. A glow of 0, as in cell 0, leaves
// only the shade.
const CellLook kCellLook[16] = {
    {TintSource::smoke, 0.0f, 0.85f}, {TintSource::smoke, 1.1f, 0.85f}, {TintSource::rim, 0.45f, 0.55f},
    {TintSource::core, 0.9f, 0.35f},  {TintSource::rim, 0.0f, 0.6f},    {TintSource::core, 0.9f, 0.8f},
    {TintSource::core, 1.2f, 0.8f},   {TintSource::core, 0.6f, 0.75f},  {TintSource::rim, 0.5f, 0.7f},
    {TintSource::rim, 0.0f, 0.9f},    {TintSource::smoke, 0.0f, 0.75f}, {TintSource::smoke, 0.0f, 0.75f},
    {TintSource::core, 0.9f, 0.6f},   {TintSource::core, 0.9f, 0.4f},   {TintSource::core, 0.8f, 0.4f},
    {TintSource::core, 0.8f, 0.6f},
};

int decal_by_name(const char* name) {
    for (const auto& n : kNames)
        if (std::strcmp(n.name, name) == 0) return n.cell;
    return -1;
}

// A known recipe name wins; otherwise class, element, category and weight decide. A magic fire
// emitter gets cell 12 at weight 3, but at weight 2 it gets cell 0 like any other fire. The result
// is -1 only for "none".
int DecalLayer::cell_for(const SpfxEmitter& e, const SpfxRecipe& r, std::uint32_t h) {
    if (r.decal[0] != '\0') {
        if (std::strcmp(r.decal, "none") == 0) return -1;
        const int named = decal_by_name(r.decal);
        if (named >= 0) return named;
        // Each unknown name is printed once, and the set stops growing at 64 names, which bounds
        // both the log and the memory.
        if (reported_.size() < 64 && reported_.insert(r.decal).second)
            std::fprintf(stderr, "special_fx decals: recipe decal \"%s\" unknown, element default used\n", r.decal);
    }
    const std::uint32_t w = e.weight;
    const auto el = static_cast<Element>(e.element);
    if (std::uint8_t(e.cls) == kJester || el == Element::cartoon) return 9;
    const bool magic = e.category == std::uint8_t(Category::magic) && w >= 3;
    switch (el) {
        case Element::fire: return magic ? 12 : (w >= 3 ? 1 : 0);
        case Element::electric: return magic ? 13 : 0;
        case Element::light: return 14;
        case Element::acid: return magic ? 15 : 8;
        case Element::ice: return 2;
        case Element::arcane: return 3;
        case Element::nature: return 4;
        case Element::earth: return w >= 3 ? 6 : 5;
        case Element::steel: return 7;
        case Element::venom: return magic ? 15 : 8;
        default: return 10 + int(h & 1);
    }
}

// Runs in a fixed order: advance the clock, spawn from new emitters, remove expired decals,
// enforce the cap, then rebuild the GPU list and constants that record reads. Live decals keep
// world positions, so they stay in place as the camera moves and are transformed again on every
// call.
void DecalLayer::prepare(const SpfxFrame& frame, const SpfxView& view) {
    float dt = frame.dt;
    // Written as a negated test so that a NaN step is replaced as well as a zero or negative one.
    if (!(dt > 0.0f) && env_.test_dt > 0.0f) dt = env_.test_dt;
    time_ += dt;
    frame_ += 1;
    const bool reburst = env_.reburst > 0.0f;
    // Forgetting the seen ids lets emitters that still exist spawn again at each interval. The age
    // and duplicate tests are switched off in this mode for the same reason.
    if (reburst && time_ - last_reburst_ >= env_.reburst) {
        seen_.clear();
        last_reburst_ = time_;
    }
    static const SpfxRecipe kDefault{};
    const float unit = frame.unit;
    const std::uint32_t count = std::min<std::uint32_t>(frame.count, kMaxEmitters);
    for (std::uint32_t i = 0; i < count; ++i) {
        const SpfxEmitter& e = frame.emitters[i];
        if (e.weight < 2) continue;
        // An emitter first met this late leaves no mark. Seen ids past this age are no longer
        // refreshed and may be forgotten below, and this test then keeps them from spawning again.
        if (!reburst && e.age > 0.35f) continue;
        if (e.category == std::uint8_t(Category::none) || e.category == std::uint8_t(Category::powerup)) continue;
        if (e.element == std::uint8_t(Element::blood)) continue;
        if (e.flags & kEmitterNoEstimate) continue;
        const SpfxRecipe& r = e.recipe != nullptr ? *e.recipe : kDefault;
        if ((r.layers & kLayerDecals) == 0 || !(r.decal_size > 0.0f)) continue;
        if (std::strcmp(r.decal, "none") == 0) continue;
        auto found = seen_.find(e.id);
        if (found != seen_.end()) {
            found->second = frame_;
            continue;
        }
        // Marked before the cell and duplicate tests, so an emitter rejected by those gets no
        // second try. One skipped by the earlier filters is not marked and may still spawn later.
        seen_.emplace(e.id, frame_);
        // Mixing in the frame number gives the same emitter a different rotation when it spawns
        // again.
        const std::uint32_t h = std::uint32_t(fmix64(e.id * 0x9e3779b97f4a7c15ull + frame_));
        const int cell = cell_for(e, r, h);
        if (cell < 0) continue;
        const std::uint32_t w = weight_class(e.weight);
        // A negative scale counts as 0. The factor runs from 0.7 to 1: scale 0.5 gives 0.85, and
        // anything from 1 up gives 1.
        const float s = e.scale < 0.0f ? 0.7f : 0.7f + 0.3f * std::min(1.0f, e.scale);
        float half = kBudget[w].decal_scale * 0.75f * r.decal_size * unit * s;
        if (frame.decal_factor < 1.0f) half *= frame.decal_factor;
        if (!reburst) {
            bool dup = false;
            for (const Live& d : live_) {
                // Only a decal of the same cell born less than 0.6 s ago can block a new one,
                // including one spawned earlier in this loop. Distance is horizontal and measured
                // against the new size: with half = 2, a centre closer than 1.2 blocks it.
                if (d.cell != cell || !(time_ - d.birth < 0.6f)) continue;
                const float dx = d.pos[0] - e.pos[0], dz = d.pos[2] - e.pos[2];
                if (std::sqrt(dx * dx + dz * dz) < 0.6f * half) dup = true;
            }
            if (dup) continue;
        }
        Live d;
        d.pos[0] = e.pos[0];
        d.pos[1] = e.pos[1] - 0.6f * unit;
        d.pos[2] = e.pos[2];
        d.half = half;
        d.depth = 0.5f * e.radius + 1.2f * unit;
        d.birth = time_;
        d.life = kBudget[w].decal_life;
        // Thousandths of a radian from 0 to 6.282, just under a full turn.
        d.rotation = float(h % 6283u) * 0.001f;
        d.strength = e.scale < 0.0f ? 0.75f : 0.75f + 0.25f * std::min(1.0f, e.scale);
        d.fade = -1.0f;
        // Colours are copied into the decal because it outlives the emitter they come from.
        const float* t = tint_of(e.palette, kCellLook[cell].tint);
        for (int c = 0; c < 3; ++c) {
            d.tint[c] = t[c];
            d.glow[c] = std::clamp(0.6f * e.palette.core[c] + 0.4f * e.palette.rim[c], 0.0f, 1.0f);
        }
        d.cell = std::uint8_t(cell);
        live_.push_back(d);
        if (env_.log_level >= 2)
            std::fprintf(stderr, "spfx decal: cell %u W%u %s at %.1f %.1f %.1f half %.2f life %.1f\n", unsigned(cell),
                         unsigned(w), e.element > 12 ? "?" : element_name(e.element), double(d.pos[0]),
                         double(d.pos[1]), double(d.pos[2]), double(d.half), double(d.life));
    }
    // Entries go once they have not been refreshed for more than 120 frames. As the sweep runs
    // every 64 frames, that happens 121 to 184 frames after the last refresh.
    if (frame_ % 64 == 0)
        for (auto it = seen_.begin(); it != seen_.end();)
            it = frame_ - it->second > 120 ? seen_.erase(it) : std::next(it);
    std::erase_if(live_, [&](const Live& d) {
        // A negative fade means the cap has not touched the decal; otherwise it holds the time the
        // forced fade began.
        return time_ - d.birth > d.life || (d.fade >= 0.0f && time_ - d.fade > 0.4f);
    });
    // Only decals not yet forced to fade count against the cap. With a cap of 32 and 34 steady
    // decals, the two oldest start fading, and live_ stays above the cap until they are removed
    // 0.4 s later.
    std::size_t steady = 0;
    for (const Live& d : live_) steady += d.fade < 0.0f ? 1 : 0;
    for (auto& d : live_) {  // birth order: the oldest steady decals fade first
        if (steady <= cap_) break;
        if (d.fade >= 0.0f) continue;
        d.fade = time_;
        --steady;
    }

    gpu_.clear();
    float ax[3], ay[3], az[3];
    normalised_axis(view, 0, ax);
    normalised_axis(view, 1, ay);
    normalised_axis(view, 2, az);
    for (const Live& d : live_) {
        const float age = time_ - d.birth;
        // Fades in over 0.12 s, holds until 60% of the life and fades out over the rest. With a
        // life of 5, age 4 gives 1 - (4 - 3) / 2 = 0.5. A forced fade multiplies on top, so it
        // never causes a jump.
        float x = std::clamp(age / 0.12f, 0.0f, 1.0f);
        if (age > 0.6f * d.life) x *= 1.0f - std::clamp((age - 0.6f * d.life) / (0.4f * d.life), 0.0f, 1.0f);
        if (d.fade >= 0.0f) x *= 1.0f - std::clamp((time_ - d.fade) / 0.4f, 0.0f, 1.0f);
        const float opacity = smooth(x) * d.strength;
        // Also skips a decal born in this call, whose age and opacity are still 0.
        if (opacity <= 0.003f) continue;
        DecalGpu g{};
        float c[3];
        to_view(view, d.pos, c);
        for (int k = 0; k < 3; ++k) {
            g.c[k] = c[k];
            g.ax[k] = ax[k];
            g.ay[k] = ay[k];
            g.az[k] = az[k];
            g.col[k] = d.tint[k];
            g.gc[k] = d.glow[k];
        }
        g.c[3] = float(d.cell);
        g.ax[3] = d.half;
        g.ay[3] = d.depth;
        g.az[3] = d.half;
        g.col[3] = opacity;
        const CellLook& look = kCellLook[d.cell];
        // Glow starts at full strength and decays towards a quarter. With a life of 5 the time
        // constant is 0.9 s, so at age 0.9 the bracket is about 0.53. The 0.2 floor keeps the
        // divisor above zero for very short lives.
        g.prm[0] = (0.75f * std::exp(-age / std::max(0.2f, 0.18f * d.life)) + 0.25f) * look.glow * (high_ ? 1.1f : 1.0f);
        // Cell 3 keeps turning at 0.6 radians per second; the others hold their spawn rotation.
        g.prm[1] = d.rotation + (d.cell == 3 ? 0.6f * age : 0.0f);
        g.prm[2] = look.shade;
        gpu_.push_back(g);
    }
    const float w = float(view.width), h = float(view.height);
    cb_ = DecalCB{{view.proj_x, view.proj_y, view.proj_off_x, view.proj_off_y},
                  {view.ref_w, view.ref_h, view.near, float(gpu_.size())},
                  {w, h, 1.0f / (view.width ? w : 1.0f), 1.0f / (view.height ? h : 1.0f)},
                  {view.jitter_x, view.jitter_y, time_, 0.0f},
                  {ay[0], ay[1], ay[2], 0.0f}};
    if (env_.log_level > 0 && frame_ % 60 == 0)
        std::fprintf(stderr, "spfx decals: live %zu (cap %u) drawn %zu\n", live_.size(), cap_, gpu_.size());
}

}  // namespace qel::spfx
