/*
 * Turns the objects, held items and sprites of a captured frame into the records that the effect
 * gatherer scans. The fill works in a store the caller keeps between frames and leaves spans into
 * it in the gatherer's input, so the store must stay alive and unchanged until the gathering is
 * over. Texture names, classes and palettes are answered on demand by a services object. The fog
 * cover works in a similar way: a function and a pointer to the caller's record go into the
 * environment, to be called later.
 */
#include "runtime/renderer/effects/remade_game_effects/plugs/fx_drawables.h"

#include <algorithm>
#include <cmath>

#include "runtime/renderer/atmosphere/living_fog.h"
#include "runtime/renderer/core/texture_facts.h"
#include "runtime/renderer/passes/object_pass.h"
#include "runtime/renderer/passes/sprite_drain.h"
#include "runtime/renderer/resources/mesh_cache.h"
#include "runtime/renderer/resources/texture_cache.h"
#include "runtime/renderer/rules/held_items.h"

namespace qel::scene_render {

namespace {

// Marks a batch without a texture; tested before a texture's record or class is looked up.
constexpr std::uint32_t kNoTexture = 0xFFFFFFFFu;
constexpr int kMaxHeld = 8;  // the held-item reader's room

// The source matrix holds three floats per column, the position last, so row r, column c is m[3 *
// c + r]: row 1, column 3 is m[10], the y of the position.
void rows_of(const scene::Mat34& m, float out[3][4]) {
    for (std::size_t r = 0; r < 3; ++r)
        for (std::size_t c = 0; c < 4; ++c) out[r][c] = m[3 * c + r];
}

// The largest distance from `centre` to a vertex of the triangles drawn
// with `texture`.
float texture_reach(const scene::Mesh& mesh, std::uint32_t texture, const float centre[3]) {
    // Squared distances are compared and one root is taken at the end; a texture that no triangle
    // uses gives 0.
    const std::size_t vertices = mesh.positions.size() / 3;
    float reach2 = 0;
    for (const scene::MeshTri& t : mesh.tris) {
        if (t.texture != texture) continue;
        for (const std::uint32_t v : {t.vert0, t.vert1, t.vert2}) {
            // An index past the decoded positions is skipped, as it would read beyond the array.
            if (v >= vertices) continue;
            const float* p = &mesh.positions[3 * std::size_t(v)];
            const float dx = p[0] - centre[0], dy = p[1] - centre[1], dz = p[2] - centre[2];
            reach2 = std::max(reach2, dx * dx + dy * dy + dz * dz);
        }
    }
    return std::sqrt(reach2);
}

// A plain function, since the environment holds a function pointer; `user` must be the FxFogCover
// that set_fx_fog_cover stored beside it.
bool smoke_covers(const void* user, const float* world) {
    const FxFogCover& c = *static_cast<const FxFogCover*>(user);
    return c.smoke->covers(world, c.time);
}

}  // namespace

// The null test comes before any call on the fog, and the fog is asked about its front state only
// when the mode is neither of the two named here.
bool fx_fog_runs(const atmosphere::LivingFog* fog, bool allowed, std::uint32_t mode) {
    if (fog == nullptr || fog->unavailable() || !allowed) return false;
    return mode == 0x400Bu || mode == 0x400Fu || fog->front_state(mode);
}

// Both pointers are cleared first, so that without smoke no earlier cover test stays behind. The
// environment keeps the address of `cover`, which must therefore outlive its use.
void set_fx_fog_cover(const atmosphere::FogSmoke* smoke, double time, FxFogCover& cover, effects::DrawableEnv& env) {
    env.fog_covers = nullptr;
    env.fog_user = nullptr;
    if (smoke == nullptr) return;
    cover.smoke = smoke;
    cover.time = time;
    env.fog_covers = &smoke_covers;
    env.fog_user = &cover;
}

// The returned view points into name_, so the next call of this method ends its validity; a caller
// that needs two names at once must copy the first.
std::string_view FxDrawableTextures::name(std::uint32_t texture) {
    name_ = names_.light().name(texture);
    return name_;
}

// `rgb` is written only when the result is true. A zero in palette[10] counts as no palette, and
// the colour handed out is entries 3 to 5.
bool FxDrawableTextures::palette(std::uint32_t texture, float* rgb) {
    if (records_ == nullptr || texture == kNoTexture) return false;
    Tex scratch;
    const Tex* t = records_->texture_ref(ram_, texture, scratch);
    if (t == nullptr || t->palette[10] == 0.0f) return false;
    std::copy(t->palette + 3, t->palette + 6, rgb);
    return true;
}

void fill_fx_drawables(const FxDrawableSource& s, ObjectPassServices& services, effects::DrawableServices& textures,
                       FxDrawableStore& store, effects::FxGatherInput& in) {
    store.held.clear();
    store.held.reserve(kMaxHeld);  // the objects point into it
    effects::DrawableFrame& d = in.drawables;
    // The reset drops every field of an earlier fill, so whatever the caller adds to the drawables
    // itself, such as traps_tracked, has to be set after this function returns.
    d = {};
    in.drawable_services = &textures;
    d.wide_offset = s.wide_offset;
    d.texture_source = s.texture_source;
    if (s.view != nullptr) {
        d.x_scale = s.view->x_scale;
        d.x_centre = s.view->x_centre;
    }
    // Without a frame the spans stay empty from the reset above.
    if (s.frame == nullptr) {
        store.objects.clear();
        return;
    }
    const scene::SceneFrame& frame = *s.frame;

    // The array is read only up to held_count, which is 0 without guest memory.
    rules::HeroHeldItem held[kMaxHeld];
    const int held_count = s.ram.base != nullptr ? rules::collect_hero_held_items(s.ram, held) : 0;
    // An id without a valid record gets a default HeldTexture instead of failing.
    const rules::HeldTextureLookup weighted = [&](std::uint32_t id) {
        rules::HeldTexture h;
        Tex scratch;
        const Tex* t = id != kNoTexture ? services.texture_ref(s.ram, id, scratch) : nullptr;
        if (t != nullptr && t->valid) {
            h.valid = true;
            std::copy(std::begin(t->weighted_color), std::end(t->weighted_color), h.weighted_color);
        }
        return h;
    };

    // The objects of the frame before are filled again in place, so that
    // their parts' room serves this frame's.
    std::size_t filled = 0;
    store.objects.reserve(frame.draw_order.size());
    for (const std::uint16_t index : frame.draw_order) {
        // Indices outside the object list are passed over, so `filled` and not the loop position
        // counts the entries in use.
        if (index >= frame.objects.size()) continue;
        const scene::SceneObject& o = frame.objects[index];
        if (filled == store.objects.size()) store.objects.emplace_back();
        effects::DrawableObject& out = store.objects[filled++];
        // The parts vector is taken out before the reset and put back after it, because the
        // assignment would drop its buffer. The other fields return to their defaults, so nothing
        // of the object that used this entry before shows through.
        std::vector<effects::DrawablePart> parts = std::move(out.parts);
        parts.clear();
        out = {};
        out.parts = std::move(parts);
        out.id = o.node;
        out.second = o.model_set;
        out.substitute = o.extra_texture;
        out.selector = o.node_2c;
        out.radius = o.model_04;
        rows_of(o.view, out.transform);
        for (std::size_t c = 0; c < 3; ++c) out.origin[c] = o.view[9 + c];
        const scene::Mesh* mesh = services.mesh_of(s.ram, o);
        out.has_mesh = mesh != nullptr && !mesh->tris.empty();
        // An object outside this radius range still reports has_mesh, but gets no mesh address,
        // parts or held item: a radius of 75 gives has_mesh true and an empty parts list.
        if (out.has_mesh && out.radius > 0 && out.radius <= 60) {
            out.mesh_address = mesh->address;
            out.mesh_kind = std::uint8_t(services.traits(s.ram, *mesh).kind);
            const GpuMesh& gpu = services.gpu_mesh(s.ram, mesh);
            // The reach of a part matters only for an effect texture: it is
            // measured when the object has one (or a substitute that is).
            bool effect = out.substitute != 0 && textures.kind_of(out.substitute) != 0;
            for (const Batch& b : gpu.batches) effect = effect || (b.texture_id != kNoTexture && textures.kind_of(b.texture_id) != 0);
            out.parts.reserve(gpu.batches.size());
            for (const Batch& b : gpu.batches) {
                effects::DrawablePart part;
                part.texture = b.texture_id;
                std::copy(std::begin(b.center), std::end(b.center), part.centre);
                // One effect texture is enough to have every part of the object measured. The
                // reach goes by texture and not by batch, so two batches sharing a texture each
                // measure the triangles of both, from their own centres.
                if (effect) part.extent = texture_reach(*mesh, b.texture_id, part.centre);
                out.parts.push_back(part);
            }
            // The store keeps its room for the held items (the objects point
            // into it): an item shown by more objects than that goes unheld.
            for (int i = 0; i < held_count && store.held.size() < store.held.capacity(); ++i) {
                // Items are matched by node, and the break below leaves an object with the first
                // match only.
                if (held[i].node != o.node) continue;
                std::vector<rules::HeldBatch> batches;
                batches.reserve(gpu.batches.size());
                for (const Batch& b : gpu.batches) batches.push_back({b.texture_id});
                const rules::HeldGlow glow = rules::held_item_glow(o, *mesh, batches, held[i], weighted);
                // The address taken below stays valid because the loop stops at the reserved
                // capacity, so this never reallocates.
                effects::HeldItem& h = store.held.emplace_back();
                h.tip_found = glow.tip_found;
                std::copy(std::begin(glow.tip), std::end(glow.tip), h.tip);
                h.tip_size = glow.radius;
                std::copy(std::begin(glow.rgb), std::end(glow.rgb), h.colour);
                h.kind = held[i].kind;
                out.held = &h;
                break;
            }
        }
    }
    // Cuts off entries left from a frame with more objects: 40 before and 32 now drops the last 8.
    // The span is taken after this, when the vector no longer changes.
    store.objects.resize(filled);
    d.objects = store.objects;

    store.sprites.clear();
    store.sprites.reserve(frame.sprites.size());
    // Hidden sprites are passed on too, with their visible flag for the scan to judge.
    for (const scene::SpriteNode& node : frame.sprites) {
        const SpriteFields f = sprite_fields(node);
        effects::DrawableSprite& out = store.sprites.emplace_back();
        out.id = f.id;
        out.second = node.serial;
        out.visible = f.visible;
        std::copy(std::begin(f.view), std::end(f.view), out.pos);
        out.texture = f.texture;
        out.width = f.width;
        out.height = f.height;
    }
    d.sprites = store.sprites;
}

}  // namespace qel::scene_render
