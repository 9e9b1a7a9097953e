// The hub's primitive list, the builders' emission operations, their random
// numbers and the clean-up of a realm's new primitives.
#include "runtime/renderer/hub/hub_prims.h"

#include <algorithm>
#include <cmath>

namespace qel::scene_render::realm_hub {

void HubFx::reset() {
    prims.clear();
    tint_strength = 0;
    tint_inner = {1, 1, 1};
    tint_outer = {1, 1, 1};
}

Vec3 Ctx::world(const Vec3& l) const {
    Vec3 w;
    for (int k = 0; k < 3; ++k) w[k] = anchor[k] + l[0] * side[k] + l[1] * up[k] + l[2] * out[k];
    return w;
}

// The reference holds only until the next primitive is added: growth of the vector may move its
// contents, so set extra fields before emitting anything else.
Prim& Ctx::add() { return fx->prims.emplace_back(); }

Prim& Ctx::beam_always(std::uint8_t layer, const Vec3& a, const Vec3& b, float w0, float w1, const Rgba& c0,
                       const Rgba& c1) {
    Prim& p = add();
    p.kind = kBeam;
    p.layer = layer;
    p.p0 = world(a);
    p.p1 = world(b);
    p.w0 = w0;
    p.w1 = w1;
    p.c0 = c0;
    p.c1 = c1;
    return p;
}

void Ctx::beam(std::uint8_t layer, const Vec3& a, const Vec3& b, float w0, float w1, const Rgba& c0, const Rgba& c1) {
    if (c0[3] <= kAlphaCut && c1[3] <= kAlphaCut) return;
    beam_always(layer, a, b, w0, w1, c0, c1);
}

Prim& Ctx::puff_always(std::uint8_t layer, const Vec3& p, float w0, float w1, const Rgba& colour, float angle,
                       std::uint8_t mode, std::uint8_t cell) {
    Prim& q = add();
    q.kind = kPuff;
    q.layer = layer;
    q.p0 = world(p);
    q.w0 = w0;
    q.w1 = w1;
    q.c0 = colour;
    q.angle = angle;
    q.mode = mode;
    q.cell = cell;
    return q;
}

void Ctx::puff(std::uint8_t layer, const Vec3& p, float w0, float w1, const Rgba& colour, float angle,
               std::uint8_t mode, std::uint8_t cell) {
    if (colour[3] <= kAlphaCut) return;
    puff_always(layer, p, w0, w1, colour, angle, mode, cell);
}

Prim& Ctx::triangle_world(std::uint8_t layer, const Vec3& a, const Vec3& b, const Vec3& c, const Rgba& colour) {
    Prim& p = add();
    p.kind = kTriangle;
    p.layer = layer;
    p.p0 = a;
    p.p1 = b;
    p.p2 = c;
    p.c0 = colour;
    return p;
}

Prim& Ctx::triangle(std::uint8_t layer, const Vec3& a, const Vec3& b, const Vec3& c, const Rgba& colour) {
    return triangle_world(layer, world(a), world(b), world(c), colour);
}

void Ctx::offer_tint(const Vec3& inner, const Vec3& outer) const {
    // Written as a negated comparison so that a NaN centred is turned away too; a plain centred <=
    // 0 would let it through.
    if (!(centred > 0) || fx->tint_strength > centred) return;
    fx->tint_strength = centred;
    fx->tint_inner = inner;
    fx->tint_outer = outer;
}

void fp::quad_local(Ctx& ctx, std::uint8_t layer, const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& d,
                    const Rgba& colour) {
    if (colour[3] <= kAlphaCut) return;
    // Both triangles share the diagonal from a to c, so those two corners are transformed once and
    // match exactly.
    const Vec3 wa = ctx.world(a), wc = ctx.world(c);
    ctx.triangle_world(layer, wa, ctx.world(b), wc, colour);
    ctx.triangle_world(layer, wa, wc, ctx.world(d), colour);
}

float hash01(std::uint32_t k) {
    k ^= k >> 16;
    k *= 0x7FEB352Du;
    k ^= k >> 15;
    k *= 0x846CA68Bu;
    k ^= k >> 16;
    // Dropping 8 bits leaves 24, which a float holds exactly, so the result is at most
    // 16777215/16777216 and never reaches 1. Callers that scale it and floor it rely on that.
    return static_cast<float>(k >> 8) / 16777216.0f;
}

// The added constant keeps key 0 with index 0 from feeding 0 to hash01, which would return 0.
float hub_rand_u32(std::uint32_t key, std::uint32_t i) { return hash01(key * 0x9E3779B9u + i * 0x85EBCA6Bu + 0x632BE5ABu); }

float value_noise(std::uint32_t key, float u) {
    const float fl = std::floor(u);
    // The cast goes through a signed integer because converting a negative float straight to
    // unsigned is undefined. For u = -0.25 the floor is -1, f is 0.75, and the result lies 0.84 of
    // the way from the value at -1 to the value at 0.
    const auto n = static_cast<std::uint32_t>(static_cast<std::int32_t>(fl));
    const float f = u - fl;
    const float a = hub_rand(key, n), b = hub_rand(key, n + 1);
    return a + (b - a) * (f * f * (3 - 2 * f));
}

namespace {

float horizontal_sq(const Vec3& p) { return p[0] * p[0] + p[2] * p[2]; }

bool too_central(const Prim& p) {
    constexpr float kClear = kCentreClearance * kCentreClearance;
    if (horizontal_sq(p.p0) < kClear) return true;
    if (p.kind == kPuff) {
        // A puff counts with its half-width: at w0 = 2 its centre must be at least 11.5 from the
        // axis. Beams and triangles are judged by their points alone.
        const float reach = p.w0 + kCentreClearance;
        return horizontal_sq(p.p0) < reach * reach;
    }
    if (horizontal_sq(p.p1) < kClear) return true;
    return p.kind == kTriangle && horizontal_sq(p.p2) < kClear;
}

bool invisible(const Prim& p) { return p.c0[3] <= kAlphaCut && (p.kind != kBeam || p.c1[3] <= kAlphaCut); }

template <class Drop>
void compact(std::vector<Prim>& prims, std::size_t first, Drop drop) {
    // Leaving early also covers a start index beyond the end, for which no valid iterator could be
    // formed.
    if (first >= prims.size()) return;
    const auto begin = prims.begin() + static_cast<std::ptrdiff_t>(first);
    prims.erase(std::remove_if(begin, prims.end(), drop), prims.end());
}

}  // namespace

void clear_centre(std::vector<Prim>& prims, std::size_t first) { compact(prims, first, too_central); }

void cut_alpha(std::vector<Prim>& prims, std::size_t first) { compact(prims, first, invisible); }

void fade_spill(const Ctx& ctx, Prim* first, Prim* last) {
    if (first == last) return;
    const Vec3 d{ctx.anchor[0] - ctx.eye[0], ctx.anchor[1] - ctx.eye[1], ctx.anchor[2] - ctx.eye[2]};
    // The small addend avoids dividing by zero when the eye sits on the anchor. The result is a
    // cosine only if view_dir has unit length.
    const float cosine = scene::dot3(ctx.view_dir, d) / (scene::length3(d) + 0.000001f);
    // The weight is 0 up to a cosine of 0.952 and 1 from 0.986 on, where nothing needs fading.
    const float weight = smooth01((cosine - 0.952f) / 0.034f);
    if (weight >= 0.999f) return;
    const auto reach_of = [&](const Vec3& p) {
        const float dx = p[0] - ctx.anchor[0], dz = p[2] - ctx.anchor[2];
        const float across = dx * ctx.side[0] + dz * ctx.side[2], along = dx * ctx.out[0] + dz * ctx.out[2];
        return std::sqrt(across * across + along * along);
    };
    for (Prim* p = first; p != last; ++p) {
        if (p->layer > 2) continue;
        float reach = 0;
        if (p->kind == kPuff) {
            reach = std::max(reach_of(p->p0) + p->w0, 0.0f);
        } else if (p->kind == kBeam) {
            reach = std::max({reach_of(p->p0) + p->w0, reach_of(p->p1) + p->w1, 0.0f});
        } else {
            reach = std::max({reach_of(p->p0), reach_of(p->p1), reach_of(p->p2), 0.0f});
        }
        // Up to 8 from the anchor nothing fades, and from 14 on the full weight applies. At reach
        // 11 and weight 0, g is 0.5 and the alpha is halved.
        const float g = smooth01((reach - 8) / 6);
        const float factor = 1 + g * (weight - 1);
        p->c0[3] *= factor;
        p->c1[3] *= factor;
    }
}

void clean_up(const Ctx& ctx, std::size_t first) {
    std::vector<Prim>& prims = ctx.fx->prims;
    // The order matters: the pointers for the fade are taken only after this erase has changed the
    // list's end, and the alpha cut comes last because fading can push a primitive below it.
    clear_centre(prims, first);
    if (first < prims.size()) fade_spill(ctx, prims.data() + first, prims.data() + prims.size());
    cut_alpha(prims, first);
}

}  // namespace qel::scene_render::realm_hub
