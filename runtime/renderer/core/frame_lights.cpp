/*
 * Turns one frame's draws and gameplay events into the records that the lighting library makes
 * dynamic lights from. A gather stores the request, collects the held items, fills the effect
 * records and then calls gather_dynamic_lights with this object as its services, so the library
 * can call back for textures, objects, sprites, polygons and particles. Those callbacks share the
 * stored request and the held-item list. The ones that need the game's memory answer with nothing
 * outside a gather, when the request pointer is null.
 */
#include "runtime/renderer/core/frame_lights.h"

#include <algorithm>
#include <cmath>

#include "runtime/renderer/core/scene_renderer.h"
#include "runtime/renderer/effects/remade_game_effects/texture_classes.h"
#include "runtime/renderer/effects/remade_game_effects/trackers/effect_trackers.h"
#include "runtime/scene/gore/gore_state.h"
#include "runtime/renderer/frame/audit_log.h"
#include "runtime/renderer/passes/object_pass.h"
#include "runtime/renderer/passes/sprite_drain.h"
#include "runtime/renderer/resources/texture_cache.h"
#include "runtime/renderer/states/draw_state.h"

namespace qel::scene_render {

// Keeps references only, so the cache, the names and the object services must outlive this object.
FrameLights::FrameLights(TextureCache& textures, TextureFacts& names, ObjectPassServices& objects)
    : cache_(textures), names_(names), objects_(objects) {}

void FrameLights::gather(const FrameRequest& request, rt::Params& list) {
    if (request.frame == nullptr) return;
    request_ = &request;
    // Without game memory the count is 0, so describe_object never reads what an earlier frame
    // left in held_.
    held_count_ = request.ram.base != nullptr ? rules::collect_hero_held_items(request.ram, held_) : 0;
    LightFrame info;
    info.mode = request.values.game_mode;
    info.time = request.values.time;
    info.boost = request.ram.base != nullptr && light_boost(request.ram, info.mode);
    gameplay_effects(request, info.effects);
    gather_dynamic_lights(*request.frame, request.view, info, *this, list);
    request_ = nullptr;
}

// The gore tracker's bursts (its flash list first, its burst list last),
// combat accents and summonings, the death tracker's current Deaths and
// the teleport tracker's lingering sites, as the light rules read them.
// A Death's size is its spread (half its height when it has none); the
// trackers keep no sub-kinds or strong flags, so those stay 0, and a site's
// kind byte is the tracker's own kind.
void FrameLights::gameplay_effects(const FrameRequest& request, GameplayEffects& out) {
    // The lists are members and are refilled for each gather; without this clear, the last frame's
    // events would light this one too.
    first_bursts_.clear(), last_bursts_.clear(), accents_.clear(), summons_.clear();
    deaths_.clear(), teleports_.clear();
    out.gore_level = request.gore.level;
    out.enhancements = request.gore.enhancements;
    if (const gore::GoreState* g = request.gore.state) {
        // A burst passes on its birth time, as a summoning does below, while an accent carries an
        // age; the two are not interchangeable.
        const auto burst = [](const gore::GoreBurst& b) {
            BurstRecord r;
            std::copy(b.pos, b.pos + 3, r.pos);
            std::copy(b.colour, b.colour + 3, r.color);
            r.size = b.radius;
            r.time = b.birth;
            r.type = b.kind;
            return r;
        };
        for (const gore::GoreBurst& b : g->flashes) first_bursts_.push_back(burst(b));
        for (const gore::GoreBurst& b : g->bursts) last_bursts_.push_back(burst(b));
        for (const gore::CombatAccent& a : g->accents) {
            AccentRecord r;
            // Limits before narrowing: a kind of 300 becomes 255, where a plain cast would wrap it
            // to 44.
            r.kind = std::uint8_t(std::min<std::uint32_t>(a.kind, 255));
            std::copy(a.pos, a.pos + 3, r.pos);
            std::copy(a.colour, a.colour + 3, r.color);
            r.age = a.age;
            r.size = a.scale;
            r.flag = a.strong;
            accents_.push_back(r);
        }
        for (const gore::SummonEvent& e : g->summons) {
            SummonRecord r;
            std::copy(e.pos, e.pos + 3, r.pos);
            r.size = e.size;
            r.start = e.birth;
            std::copy(e.colour, e.colour + 3, r.color);
            summons_.push_back(r);
        }
    }
    if (trackers_ != nullptr) {
        for (const effects::DeathActor& a : trackers_->death.actors) {
            if (!a.current()) continue;
            DeathTrackRecord r;
            // The key packs two values: its low byte is `first` and the next byte a signed phase.
            // A key of 0xFF02 gives first 2 and phase -1.
            r.first = std::uint8_t(a.key);
            r.phase = std::int8_t(a.key >> 8);
            std::copy(a.ground, a.ground + 3, r.pos);
            r.height = a.height;
            // With no spread, a height of 6 gives a size of 3.
            r.size = a.spread > 0 ? a.spread : 0.5f * a.height;
            r.strength = a.strength;
            deaths_.push_back(r);
        }
        for (const effects::TeleportFxTracker::Linger& l : trackers_->teleport.lingers) {
            TeleportSiteRecord r;
            r.phase = std::uint8_t(l.frames);
            r.kind = std::uint8_t(l.kind);
            std::copy(l.pos, l.pos + 3, r.pos);
            r.size = l.size;
            r.strength = l.strength;
            teleports_.push_back(r);
        }
    }
    // Handed over only after the last push_back, since a later one could move the storage under a
    // view or be absent from a copy.
    out.first_bursts = first_bursts_;
    out.last_bursts = last_bursts_;
    out.accents = accents_;
    out.summons = summons_;
    out.deaths = deaths_;
    out.teleports = teleports_;
}

// Gives null outside a gather, for kNone and for an entry that is not valid, so callers need a
// single test. The cache is handed `scratch` to work with, so the caller must keep it alive while
// it uses the result.
const Tex* FrameLights::texture(uint32_t id, Tex& scratch) {
    if (request_ == nullptr || id == texture_id::kNone) return nullptr;
    const Tex* t = cache_.texture_ref(request_->ram, id, scratch, true);
    return t != nullptr && t->valid ? t : nullptr;
}

// On false `out` is left untouched.
bool FrameLights::mean_colour(uint32_t id, Vec3& out) {
    Tex scratch;
    const Tex* t = texture(id, scratch);
    if (t == nullptr) return false;
    out = {t->mean_color[0], t->mean_color[1], t->mean_color[2]};
    return true;
}

// Goes by the texture's name alone, so unlike the lookups above it needs no request; kNone is
// refused before any name is asked for.
bool FrameLights::projectile_texture(uint32_t id) {
    return id != texture_id::kNone && effects::combat_projectile_texture(names_.light().name(id));
}

uint32_t FrameLights::record_tid(uint32_t address) {
    if (request_ == nullptr || request_->ram.base == nullptr) return texture_id::kNone;
    // The namespace is needed: inside this class the bare name finds this one-argument member,
    // which hides the free function.
    return scene_render::record_tid(request_->ram, address, request_->frame->state.model_set_count);
}

// False means only that no gather is running. An object without a mesh or triangles returns true
// with `drawable` false and the other fields unwritten, so callers must test `drawable` before
// reading them.
bool FrameLights::describe_object(const scene::SceneObject& o, ObjectLightDraw& out) {
    if (request_ == nullptr) return false;
    const scene::GuestRam& ram = request_->ram;
    const scene::Mesh* mesh = objects_.mesh_of(ram, o);
    out.drawable = mesh != nullptr && !mesh->tris.empty();
    if (!out.drawable) return true;
    const MeshTraits traits = objects_.traits(ram, *mesh);
    const DrawStateA state = object_state(object_state_input(o, traits), o.view[11], request_->tuning);
    out.blend_src = state.blend_src;
    out.blend_dst = state.blend_dst;
    out.colour = {state.c0[0], state.c0[1], state.c0[2]};
    out.alpha = state.c0[3];
    out.own_colour = (o.flags & 0x100u) != 0;
    // The capture carries no type word of the node: every object counts as
    // type 0, and no mesh counts as the weapons' set.
    out.object_type = 0;
    out.ooze = false;
    out.mesh_kind = uint8_t(traits.kind);
    out.replacement = o.extra_texture;
    out.replaced_index = o.node_2c;
    out.brightness = o.node_0e;
    out.radius = o.model_04;
    const GpuMesh& gpu = objects_.gpu_mesh(ram, mesh);
    // Reset for each drawable object, because the loop below only ever sets these to true and
    // `out` may still hold the previous object's answer.
    out.held = out.tip_found = false;
    for (int i = 0; i < held_count_; ++i) {
        const rules::HeroHeldItem& item = held_[i];
        // Held items are matched to objects by node; the first match ends the search.
        if (item.node != o.node) continue;
        out.held = true;
        out.item_kind = item.kind;
        out.player = item.player;
        std::vector<rules::HeldBatch> batches;
        batches.reserve(gpu.batches.size());
        // One entry per GPU batch in the same order, so a position in this list is also a position
        // in gpu.batches.
        for (const Batch& b : gpu.batches) batches.push_back({b.texture_id});
        const rules::HeldGlow glow = rules::held_item_glow(o, *mesh, batches, item, [this](std::uint32_t id) {
            rules::HeldTexture h;
            Tex scratch;
            if (const Tex* t = texture(id, scratch)) {
                h.valid = true;
                // The colour is copied out because `t` may point into `scratch`, which ends with
                // this call.
                std::copy(std::begin(t->weighted_color), std::end(t->weighted_color), h.weighted_color);
            }
            return h;
        });
        // The tip and its colour are written only when a tip was found; otherwise they keep their
        // old values, and `tip_found` tells the two apart.
        if (glow.tip_found) {
            out.tip_found = true;
            out.tip = {glow.tip[0], glow.tip[1], glow.tip[2]};
            out.held_colour = {glow.rgb[0], glow.rgb[1], glow.rgb[2]};
        }
        break;
    }
    // Emptied first, as `out` may be reused; then each batch adds its texture and centre as one
    // run.
    out.runs.clear();
    for (const Batch& b : gpu.batches) out.runs.push_back({b.texture_id, {b.center[0], b.center[1], b.center[2]}});
    return true;
}

void FrameLights::describe_sprite(const scene::SpriteNode& node, SpriteLightDraw& out) {
    // The sprite as the sprite drain reads it, coloured as it is drawn.
    const SpriteFields s = sprite_fields(node);
    const DrawStateA state = blit_state(s.mirror, s.colour, s.alpha);
    out.shown = s.visible;
    out.texture = s.texture;
    // The finite test comes first because clamp lets a NaN through and converting that to an
    // integer is undefined. So 300 gives 255, -5 gives 0, 127.9 gives 127, and NaN or an infinity
    // gives 255.
    out.fade = std::isfinite(s.fade) ? std::int16_t(std::clamp(s.fade, 0.0f, 255.0f)) : std::int16_t(255);
    out.colour = {state.c0[0], state.c0[1], state.c0[2]};
    out.alpha = state.c0[3];
}

void FrameLights::describe_poly(const scene::Poly& poly, PolyLightDraw& out) {
    // Colour and alpha come from the draw state built from the polygon's own two state words, not
    // from its vertices.
    const DrawStateA state = poly_state(poly.r_08, poly.r_02);
    out.hidden = false;
    out.vertex_count = static_cast<int8_t>(poly.vertex_count);
    out.first_vertex = poly.first_vertex;
    out.texture = poly.texture;
    out.colour = {state.c0[0], state.c0[1], state.c0[2]};
    out.alpha = state.c0[3];
}

void FrameLights::describe_particles(const scene::ParticleSystem& system, ParticleLightDraw& out) {
    out.state = system.h_37;
    out.always = out.never = false;
    // Passed on as the system holds it, without a lookup here; record_tid is the service that
    // turns a record's address into a texture id.
    out.texture_record = system.texture;
}

}  // namespace qel::scene_render
