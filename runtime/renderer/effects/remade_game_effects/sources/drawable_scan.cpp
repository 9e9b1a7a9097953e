/*
 * Turns the parts, held items and sprites that pass the depth and class tests into emitter calls,
 * each with a class, a view-space position, a size and a key. Objects go first, in the order
 * given: a held item with a visible tip stands for its whole object, otherwise the parts are
 * classified one by one. Sprites share the same emitter limit and get what the objects leave of
 * it. Parts hidden outright go into the frame's replaced set and are not emitted. Keys hold no
 * frame number, so a source keeps its key while its ids and class stay the same.
 */
#include "runtime/renderer/effects/remade_game_effects/sources/drawable_scan.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace qel::effects {

namespace {

// The arrays p and out must not overlap, since out[0] is written before p[0] is read for the next
// row.
void xform(const float (&m)[3][4], const float* p, float* out) {
    for (int i = 0; i < 3; ++i) out[i] = m[i][0] * p[0] + m[i][1] * p[1] + m[i][2] * p[2] + m[i][3];
}

// The length of the transform's first column (1 when it is degenerate).
float column_scale(const float (&m)[3][4]) {
    const float l = std::sqrt(m[0][0] * m[0][0] + m[1][0] * m[1][0] + m[2][0] * m[2][0]);
    return l < 0.0001f ? 1.0f : l;
}

// The negated depth test also rejects NaN, and the callers' positive near keeps the division below
// from meeting zero. Height is not tested.
bool on_screen(const DrawableFrame& f, const float* v, float near) {
    if (!(v[2] >= near && v[2] <= 140)) return false;
    const float sx = v[0] / v[2] * f.x_scale + f.x_centre;
    return sx >= -120 && sx <= 640 + 2 * f.wide_offset;
}

bool is_ooze(const DrawableObject& o) { return o.mesh_kind == 9 && o.ooze_model; }

// The id fills bits 24 to 55 and a second below 65536 stays in bits 8 to 23, which leaves the top
// byte for a class and the low byte for a part or tag. Id 0x12 with second 3 gives 0x12000300.
std::uint64_t id_word(std::uint32_t id, std::uint32_t second) {
    return (static_cast<std::uint64_t>(id) << 24) ^ (static_cast<std::uint64_t>(second) << 8);
}

// The part's texture after the object's substitute.
std::uint32_t part_texture(const DrawableObject& o, const DrawablePart& p) {
    if (o.substitute == 0 || p.texture == 0xFFFFFFFFu) return p.texture;
    // A selector below -1 substitutes every textured part, -1 none, and from 0 up only those whose
    // low 16 bits match: selector 5 matches texture 0x00020005.
    if (o.selector < -1 || (o.selector >= 0 && static_cast<std::uint32_t>(o.selector) == (p.texture & 0xFFFFu))) {
        return o.substitute;
    }
    return p.texture;
}

// Hands the held item to the emitter; false when its tip is not known or
// not visible (the object's parts are then scanned instead).
bool held_item(DrawableEmitter& emitter, const DrawableFrame& f, const DrawableObject& o, DrawableServices&) {
    const HeldItem& h = *o.held;
    if (!h.tip_found) return false;
    float v[3];
    xform(o.transform, h.tip, v);
    if (!on_screen(f, v, 1.5f)) return false;
    const std::uint8_t cls = h.kind == 3 ? 11 : 12;
    const float radius = std::clamp(h.tip_size * column_scale(o.transform), 0.55f, 1.85f);
    emitter.emit(held_key(cls, o.id, o.second), cls, v, radius, h.colour, 0);
    return true;
}

// Reclassifies only classes whose low nibble is 4, so class 0 stays without effect. For type 81,
// 0x14 becomes 0x34.
std::uint8_t ooze_class(std::uint8_t cls, std::uint16_t type) {
    if ((cls & 0x0F) != 4) return cls;
    if (type == 0 || type == 88 || type == 158) return 0x01;
    if (type == 81) return static_cast<std::uint8_t>(cls + 0x20);
    if (type == 156) return 0x15;
    return cls;
}

void scan_parts(FxSourceContext& ctx, DrawableEmitter& emitter, const DrawableFrame& f, const DrawableObject& o,
                DrawableServices& svc) {
    EffectFrame& fx = ctx.fx;
    const FxGates& g = ctx.gates;
    for (std::size_t i = 0; i < o.parts.size(); ++i) {
        const DrawablePart& part = o.parts[i];
        const std::uint64_t part_id = (static_cast<std::uint64_t>(o.id) << 8) | i;
        const std::uint32_t tex = part_texture(o, part);
        const bool textured = tex != 0xFFFFFFFFu;
        std::string_view name;
        if (textured) {
            // The view may point into a buffer that the next name call overwrites, as in
            // ClassedTextures, so it must not outlive this pass.
            name = svc.name(tex);
            if (name.size() > 10 && name.starts_with("GEN_DEST_FX")) {
                fx.replaced.insert(part_id);
                continue;
            }
        }
        if (g.fx_on && g.particles && f.traps_tracked && svc.trap_object(o.id, o.mesh_address)) {
            fx.replaced.insert(part_id);
            continue;
        }
        std::uint8_t cls = textured ? svc.kind_of(tex) : 0;
        if (is_ooze(o)) cls = ooze_class(cls, o.type);
        // Sits before the class 0 test so that textures without an effect are logged too; the set
        // keeps a texture id from printing twice.
        if (fx.names && f.texture_source && textured && fx.names_printed.insert(tex).second) {
            const std::string text(name);
            std::fprintf(stderr, "fxname: %08x '%s' class %u luminous %d obj_radius %.2f\n", tex, text.c_str(), cls,
                         svc.luminous(tex) ? 1 : 0, static_cast<double>(o.radius));
        }
        if (cls == 0) continue;
        float v[3];
        xform(o.transform, part.centre, v);
        if (!on_screen(f, v, 2)) continue;
        const float radius = std::max(part.extent * column_scale(o.transform), o.radius);
        float palette[3];
        const bool has_palette = svc.palette(tex, palette);
        emitter.emit(part_key(cls, o.id, o.second, static_cast<std::uint32_t>(i)), cls, v, radius,
                     has_palette ? palette : nullptr, part_id);
        if (emitter.full()) break;
    }
}

}  // namespace

// The part counts from 1, so part 0 still marks the low byte: class 0x14, id 0x12, second 3, part
// 0 gives 0x1400000012000301.
std::uint64_t part_key(std::uint8_t cls, std::uint32_t id, std::uint32_t second, std::uint32_t part) {
    return (static_cast<std::uint64_t>(cls) << 56) ^ id_word(id, second) ^ (static_cast<std::uint64_t>(part) + 1);
}
std::uint64_t held_key(std::uint8_t cls, std::uint32_t id, std::uint32_t second) {
    return id_word(id, second) | (static_cast<std::uint64_t>(cls) << 56) | 0x7E;
}
std::uint64_t ooze_key(std::uint32_t id, std::uint32_t second) {
    return id_word(id, second) | 0x34000000000000A2ull;
}
std::uint64_t sprite_key(std::uint8_t cls, std::uint32_t id, std::uint32_t second) {
    return (static_cast<std::uint64_t>(cls) << 56) + id_word(id, second) + 0x51;
}

std::uint32_t scan_drawables(FxSourceContext& ctx, const DrawableFrame& f, const DrawableEnv& env,
                             DrawableServices& svc) {
    if (!ctx.gates.particles && !ctx.gates.decal_events) return 0;
    DrawableEmitter emitter(ctx, env);
    for (const DrawableObject& o : f.objects) {
        if (emitter.full()) break;
        // Written as a negation so that a NaN radius is dropped along with zero and negative ones.
        if (!(o.radius > 0) || o.radius > 60 || !o.has_mesh) continue;
        if (o.held != nullptr && held_item(emitter, f, o, svc)) continue;
        // This call comes on top of the object's own parts, which are still scanned below, and
        // tests only the depth of the origin.
        if (o.type == 162 && is_ooze(o) && o.origin[2] >= 2 && o.origin[2] <= 140) {
            const float green[3] = {0.28f, 1.0f, 0.16f};
            emitter.emit(ooze_key(o.id, o.second), 0x34, o.origin, std::max(6.5f, o.radius), green, 0);
        }
        scan_parts(ctx, emitter, f, o, svc);
    }
    for (const DrawableSprite& s : f.sprites) {
        if (emitter.full()) break;
        if (!s.visible || !(s.pos[2] >= 2 && s.pos[2] <= 140)) continue;
        const std::uint8_t cls = svc.kind_of(s.texture);
        if (cls == 0) continue;
        float palette[3];
        const bool has_palette = svc.palette(s.texture, palette);
        emitter.emit(sprite_key(cls, s.id, s.second), cls, s.pos, 0.5f * std::max(s.width, s.height),
                     has_palette ? palette : nullptr, 0);
    }
    return emitter.emits();
}

}  // namespace qel::effects
