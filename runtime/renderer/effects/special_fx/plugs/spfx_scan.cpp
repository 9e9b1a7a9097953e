// The special-effects scan: once per frame, before the objects, the
// captured frame becomes the director's input: the view, the four heroes
// and one draw input per textured draw its classification marks as an
// effect source (scene-object batches, captured polygons, particle
// systems). Objects known to feed nothing are skipped by their key, per
// draw-order slot and across slots. The director's frame is then finished,
// its lights handed to the effect runtime, and every layer prepares its
// GPU data. With QEL_SPFX_PROF each scan ends with its "spfxprof" line.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "runtime/renderer/core/plugs/core_plugs.h"
#include "runtime/renderer/core/renderer_impl.h"
#include "runtime/renderer/effects/special_fx/bridge/spfx_lookup.h"
#include "runtime/renderer/effects/special_fx/bridge/spfx_part_names.h"
#include "runtime/renderer/effects/special_fx/bridge/spfx_view_facts.h"
#include "runtime/renderer/frame/audit_log.h"
#include "runtime/scene/capture/scene_capture.h"
#include "runtime/renderer/effects/special_fx/vocabulary.h"

namespace qel::scene_render {

namespace {

constexpr std::uint32_t kNoTexture = 0xFFFFFFFFu;
constexpr std::size_t kSamples = spfx::kMaxPoints;

// A point through an object's transform (mat_xform on plain arrays).
void xform(const scene::Mat34& m, const float* p, float* out) {
    scene::Vec3 in{p[0], p[1], p[2]}, o{};
    scene::mat_xform(m, in, o);
    std::copy(o.begin(), o.end(), out);
}

float luminance(const float* rgb) { return 0.2126f * rgb[0] + 0.7152f * rgb[1] + 0.0722f * rgb[2]; }

// Reads the layout that effect_palette writes: core at 0, rim at 3, smoke at 6, luma at 9, the
// valid flag at 10 and the histogram at 11 to 26.
spfx::SpfxPalette palette_of(const Tex& t) {
    spfx::SpfxPalette p;
    std::copy(t.palette, t.palette + 3, p.core);
    std::copy(t.palette + 3, t.palette + 6, p.rim);
    std::copy(t.palette + 6, t.palette + 9, p.smoke);
    p.luma = t.palette[9];
    p.valid = t.palette[10] != 0.0f ? 1 : 0;
    std::copy(t.palette + 11, t.palette + 27, p.histogram);
    return p;
}

// 1 additive (destination one, source alpha or one), 2 blended without
// depth writes, else 0; polygons know only the first.
std::uint8_t blend_kind(const DrawStateA& s, bool objects) {
    if (s.blend_dst == glide_blend::one && (s.blend_src == glide_blend::src_alpha || s.blend_src == glide_blend::one))
        return 1;
    if (objects && s.blend_dst == glide_blend::one_minus_src_alpha && s.blend_src == glide_blend::src_alpha &&
        s.depth_write == 0)
        return 2;
    return 0;
}

// Alpha scales the light of a draw only if the blend multiplies the source by it; with any other
// source factor the draw counts in full.
float opacity_of(const DrawStateA& s, float alpha) {
    return s.blend_src == glide_blend::src_alpha ? std::clamp(alpha, 0.0f, 1.0f) : 1.0f;
}

void fill_view(spfx::SpfxView& v, const ViewState& view, float game_width, float wide, bool fill_band,
               std::uint32_t width, std::uint32_t height, const float jitter[2], float time) {
    // The captured matrix lies column by column, so row k, column c is element 3 * c + k. The last
    // column, elements 9 to 11, is what aux_point takes from the camera below.
    for (int k = 0; k < 3; ++k)
        for (int c = 0; c < 4; ++c) v.view[k][c] = view.view[std::size_t(3 * c + k)];
    std::copy(view.camera.begin(), view.camera.end(), v.aux_rows);
    for (int k = 0; k < 3; ++k) v.aux_point[k] = view.camera[std::size_t(9 + k)];
    v.proj_x = view.x_scale;
    v.proj_y = view.y_scale;
    v.proj_off_x = view.x_centre + wide;
    v.proj_off_y = view.y_centre;
    v.ref_w = game_width;
    v.ref_h = 384.0f;
    v.near = view.near_value > 0 ? view.near_value : 1.0f;
    v.far = 0.0f;  // the captured view gives no far value
    // Jitter turns from pixels into clip units, which span 2 across the picture: 0.25 pixels at a
    // width of 1000 gives 0.0005. Y is negated because pixel rows run downwards and clip space
    // upwards. A zero size gives no jitter in place of a division by zero.
    v.jitter_x = width > 0 ? 2.0f * jitter[0] / float(width) : 0.0f;
    v.jitter_y = height > 0 ? -2.0f * jitter[1] / float(height) : 0.0f;
    v.width = width;
    v.height = height;
    spfx::GameArea area{view.clip_left, view.clip_bottom, view.clip_right, view.clip_top};
    const spfx::GameRect r = spfx::spfx_game_rect(area, game_width, wide, fill_band, width, height);
    v.clip_x0 = r.left, v.clip_y0 = r.top, v.clip_x1 = r.right, v.clip_y1 = r.bottom;
    v.time = time;
}

// A power slot's kind, kept by the game as a float: 0 for an empty slot or
// a value that is no kind.
std::uint32_t power_kind(float v) {
    // The range test comes before the cast, as converting a NaN or an out-of-range float to an
    // integer is undefined. Fractions are cut: 3.7 becomes 3, while 0.9 and 65536 become 0.
    return (std::isfinite(v) && v >= 1.0f && v < 65536.0f) ? std::uint32_t(v) : 0u;
}

// The seat whose hero block the first partner word (else the second) points
// at exactly; -1 when neither does.
std::int8_t partner_seat(std::uint32_t first, std::uint32_t second) {
    for (const std::uint32_t p : {first, second}) {
        const std::uint32_t base = 0x80000000u | scene::ram_layout::kPlayerBlocks;
        // Skips words below the block area, which would wrap round in the subtraction. An offset
        // of exactly two block sizes gives seat 2; one byte more is no block start, so the second
        // word gets its turn.
        if (p < base) continue;
        const std::uint32_t off = p - base;
        if (off % scene::ram_layout::kPlayerBlockSize == 0 && off / scene::ram_layout::kPlayerBlockSize < spfx::kHeroCount)
            return std::int8_t(off / scene::ram_layout::kPlayerBlockSize);
    }
    return -1;
}

void fill_heroes(spfx::SpfxHero (&heroes)[spfx::kHeroCount], const scene::SceneFrame& frame) {
    // Every seat is reset first, so without valid records, or with fewer records than seats, the
    // rest reach the director as default heroes.
    for (spfx::SpfxHero& h : heroes) h = spfx::SpfxHero{};
    if (!frame.heroes_valid) return;
    for (std::size_t k = 0; k < spfx::kHeroCount && k < frame.heroes.size(); ++k) {
        const scene::HeroRecord& g = frame.heroes[k];
        spfx::SpfxHero& h = heroes[k];
        const spfx::SpfxHeroIdentity id = spfx::spfx_hero_identity(g.hero_class, g.b_00, 0, 0);
        h.active = g.valid;
        h.kind = id.character == 255 ? -1 : std::int8_t(id.character);
        h.cls = id.hero_class == 255 ? -1 : std::int8_t(id.hero_class);
        h.slot = id.slot == 255 ? -1 : std::int8_t(id.slot);
        std::copy(id.colour, id.colour + 3, h.colour);
        h.action = g.b_c8;
        h.node = g.b_0c;
        h.rage = g.turbo;
        h.height = g.b_7d4;
        h.power = g.b_f4;
        h.weapon = g.b_fc;
        h.state = g.b_f8;
        for (std::size_t s = 0; s < spfx::kPowerSlots && s < std::size(g.slot_a); ++s) {
            h.powers[s] = power_kind(g.slot_a[s]);
            h.power_time[s] = g.slot_b[s];
        }
        h.potions = g.b_8f2;
        h.health = g.b_748;
        h.counter = std::int32_t(g.b_7a0);
        h.hit = g.b_e4;
        h.partner = partner_seat(g.b_640, g.b_644);
        const std::array<float, 3> place = scene::hero_place(g);
        std::copy(place.begin(), place.end(), h.centre);
        std::copy(place.begin(), place.end(), h.feet);
    }
}

// The heroes are on show when their records were read and the game's
// hero-display word is set; the focus hero is then the first present one
// that is active (+0xC8 is 1) with bit 3 of its +0xFC word; 255 when none.
void hand_focus(spfx::SpfxCore& core, const scene::SceneFrame& frame) {
    const bool shown = frame.heroes_valid && frame.hero_extra != 0;
    std::uint8_t focus = 255;
    // `shown` stands in the loop condition: while the heroes are not on show the search never
    // starts and the focus stays 255.
    for (std::size_t k = 0; shown && k < frame.heroes.size(); ++k) {
        const scene::HeroRecord& g = frame.heroes[k];
        if (g.valid != 0 && g.b_c8 == 1 && (g.b_fc & 8u) != 0) {
            focus = std::uint8_t(k);
            break;
        }
    }
    core.set_focus(shown, focus);
}

}  // namespace

// The objects, polygons and particle systems of one frame into the director.
class SpfxScan {
public:
    // Lives for one scan and keeps references to the caller's memory and frame. Its two name
    // readers capture `this`, so an instance must not be copied or moved.
    SpfxScan(SceneRenderer::Impl& r, SpfxState& s, const scene::GuestRam& ram, const scene::SceneFrame& frame,
             spfx::SpfxScanProfile* profile)
        : r_(r), s_(s), core_(*s.core), ram_(ram), frame_(frame), profile_(profile) {}

    void objects();
    void polygons();
    void particle_systems();

private:
    const spfx::ClassResult* texture_class(std::uint32_t tid) {
        // failed_reads goes into both lookups because object() compares it before and after: an
        // object with an unanswered read must not be remembered as plain.
        return spfx::spfx_lookup(core_, spfx::kSpfxTextureClasses, tid, texture_names_, s_.failed_reads);
    }
    // The class of an object's part by the guest's part names: the model
    // word (model << 16 | part) of its node.
    const spfx::ClassResult* object_class(const scene::SceneObject& o) {
        const std::uint32_t model_word = std::uint32_t{o.model_set} << 16 | o.model_low;
        return spfx::spfx_lookup(core_, spfx::kSpfxObjectClasses, model_word, part_names_, s_.failed_reads);
    }
    // The record the scene's draws of the texture use (the world table,
    // where adopted textures are installed).
    const Tex& texture(std::uint32_t tid) {
        // The result may be scratch_, which the next call can overwrite, so a caller has to finish
        // with one texture before asking for the next.
        const Tex* t = r_.resources->textures().texture_ref(ram_, tid, scratch_, true);
        return t != nullptr ? *t : scratch_;
    }
    const std::vector<unsigned>& sample_indices(const scene::Mesh& mesh, std::uint32_t tid);
    bool object(std::size_t slot, const scene::SceneObject& o, std::uint64_t key);
    // The ticks since the last mark belong to `phase` (while profiling).
    void mark(spfx::SpfxPhase phase) {
        if (profile_) profile_->mark(phase);
    }
    void count(std::uint32_t spfx::SpfxScanCounts::*counter) {
        if (profile_) ++(profile_->counts.*counter);
    }

    SceneRenderer::Impl& r_;
    SpfxState& s_;
    spfx::SpfxCore& core_;
    const scene::GuestRam& ram_;
    const scene::SceneFrame& frame_;
    spfx::SpfxScanProfile* profile_;
    Tex scratch_;
    spfx::SpfxNameReader texture_names_ = [this](std::uint32_t set, std::vector<std::string>& names,
                                                    std::string& folder) {
        names = r_.texture_facts->names_of(set);
        folder = r_.texture_facts->model_dir_of(set);
        return !names.empty();
    };
    spfx::SpfxNameReader part_names_ = [this](std::uint32_t model, std::vector<std::string>& names,
                                                 std::string& folder) {
        if (!r_.texture_facts->has_supply() || !spfx::read_part_names(ram_, model, names)) return false;
        folder = r_.texture_facts->model_dir_of(model);
        return true;
    };
};

// Picks the vertices that stand for one texture's part of a mesh and keeps them under the mesh's
// address and the texture. Vertices shared by triangles are listed once, so the choice is spread
// over distinct ones. Only indices are kept; the caller applies the object's transform each frame,
// which is why the list can be reused.
const std::vector<unsigned>& SpfxScan::sample_indices(const scene::Mesh& mesh, std::uint32_t tid) {
    const std::uint64_t key = spfx::spfx_sample_key(&mesh, tid);
    if (const std::vector<unsigned>* found = s_.samples.find(key)) return *found;
    std::vector<unsigned> list;
    for (const scene::MeshTri& t : mesh.tris) {
        if (t.texture != tid) continue;
        for (const std::uint32_t v : {t.vert0, t.vert1, t.vert2}) {
            if (std::find(list.begin(), list.end(), v) != list.end()) continue;
            list.push_back(v);
            if (list.size() >= 256) break;
        }
    }
    const std::size_t n = list.size(), m = std::min<std::size_t>(n, kSamples);
    std::vector<unsigned> picked;
    picked.reserve(m);
    // Spreads the picks evenly through the list: 10 vertices for 4 places would give positions 0,
    // 2, 5 and 7. As m is at most n, no position comes twice.
    for (std::size_t k = 0; k < m; ++k) picked.push_back(list[k * n / m]);
    return s_.samples.insert(key, std::move(picked));
}

// One object's batches; false when the director refused one.
bool SpfxScan::object(std::size_t slot, const scene::SceneObject& o, std::uint64_t key) {
    const std::uint32_t emitters = core_.frame().count, offered = core_.draws_offered(), failed = s_.failed_reads;
    const scene::Mesh* mesh = r_.object_services->mesh_of(ram_, o);
    // Returns before the plain mark is set, so an object without geometry is tried again next
    // frame and is noticed once its mesh exists.
    if (mesh == nullptr || mesh->tris.empty()) {
        mark(spfx::SpfxPhase::geo);
        return true;
    }
    const GpuMesh& gpu = r_.object_services->gpu_mesh(ram_, mesh);
    const bool hidden = r_.pickups && r_.pickups->items.hides(o, *mesh);
    count(&spfx::SpfxScanCounts::meshes);
    // The object's own class, from its part's name, serves every batch;
    // without one each batch classifies by its texture.
    const spfx::ClassResult* own = object_class(o);
    mark(spfx::SpfxPhase::geo);
    bool have_state = false;
    DrawStateA state;
    for (std::size_t b = 0; b < gpu.batches.size(); ++b) {
        const Batch& batch = gpu.batches[b];
        count(&spfx::SpfxScanCounts::batches);
        mark(spfx::SpfxPhase::geo);
        std::uint32_t tid = batch.texture_id;
        if (tid == kNoTexture) continue;
        const std::int16_t selector = o.node_2c;
        // A selector of -1 keeps the batch's texture, one below -1 replaces it on every textured
        // batch, and one from 0 up replaces it where it equals the low 16 bits: selector 5
        // replaces 0x00120005 but not 0x00120006. spfx_node_mask applies the same rule.
        if (o.extra_texture != 0 && (selector < -1 || (selector != -1 && std::uint16_t(selector) == (tid & 0xFFFFu))))
            tid = o.extra_texture;
        const spfx::ClassResult* cls = own != nullptr ? own : texture_class(tid);
        mark(spfx::SpfxPhase::cls);
        if (cls == nullptr) continue;
        count(&spfx::SpfxScanCounts::hits);
        // The state is the same for every batch of the object, so it is worked out once, at the
        // first batch with a class; objects without one never pay for it.
        if (!have_state) {
            state = object_state(object_state_input(o, r_.object_services->traits(ram_, *mesh)), o.view[11],
                                 r_.request != nullptr ? r_.request->tuning : nullptr);
            have_state = true;
        }
        // This blend only multiplies what is already on the screen, so the batch sends out no
        // light of its own.
        if (state.blend_src == glide_blend::other_colour && state.blend_dst == glide_blend::zero) continue;
        mark(spfx::SpfxPhase::body);
        const Tex& t = texture(tid);
        mark(spfx::SpfxPhase::polys);
        spfx::DrawInput in;
        in.node = o.node;
        in.model = o.model_set;
        in.tex = tid;
        in.piece = std::uint32_t(b);
        in.src = spfx::kSrcObject;
        in.add = blend_kind(state, true);
        in.model_matrix = o.world.data();
        xform(o.world, batch.center, in.pos);
        // The largest axis scale keeps the radius around a stretched object: scales 1, 2, 1 with a
        // model_04 of 3 give 6. Both floors of 0.05 keep a flattened or empty object from a radius
        // of 0.
        const float scale = std::max({0.05f, o.scale[0], o.scale[1], o.scale[2]});
        in.radius = std::max(0.05f, scale * o.model_04);
        in.intensity = opacity_of(state, state.c1[3]) * (t.valid ? luminance(t.mean_color) : 0.5f);
        in.palette = palette_of(t);
        in.no_estimate = hidden ? 1 : 0;
        mark(spfx::SpfxPhase::body);
        // Samples by the batch's own texture and not by `tid`: the mesh's triangles carry the
        // original texture, so a replacement might match none of them.
        for (const unsigned v : sample_indices(*mesh, batch.texture_id)) {
            if (in.point_count >= kSamples) break;
            if (std::size_t(v) * 3 + 2 >= mesh->positions.size()) continue;
            xform(o.world, &mesh->positions[std::size_t(v) * 3], in.points[in.point_count++]);
        }
        mark(spfx::SpfxPhase::psys);
        const bool added = core_.add(in, *cls);
        mark(spfx::SpfxPhase::add);
        // A refusal ends this object's batches; objects() still goes on to the next object.
        if (!added) break;
    }
    mark(spfx::SpfxPhase::geo);
    // Fed nothing, and every read answered: plain from now on.
    if (core_.frame().count == emitters && core_.draws_offered() == offered && s_.failed_reads == failed) {
        // When insert answers true, the marks of all slots are dropped. This has to come before
        // the slot's own mark below, which would be wiped otherwise.
        if (s_.plain.insert(key)) std::fill(s_.slot_valid.begin(), s_.slot_valid.end(), 0);
        s_.slot_keys[slot] = key;
        s_.slot_valid[slot] = 1;
    }
    return true;
}

void SpfxScan::objects() {
    const std::vector<std::uint16_t>& order = frame_.draw_order;
    if (s_.slot_keys.size() < order.size()) {
        s_.slot_keys.resize(order.size(), 0);
        s_.slot_valid.resize(order.size(), 0);
        s_.slot_pre.resize(order.size(), 0);
    }
    const auto key_of = [](const scene::SceneObject& o) {
        // The key holds what decides the textures and the part's class, but neither place nor
        // node, so all copies of a plain object share one entry.
        return spfx::spfx_plain_key(o.model, o.part, o.extra_texture, o.node_2c);
    };
    for (std::size_t i = 0; i < order.size(); ++i) {
        const bool known = order[i] < frame_.objects.size();
        s_.slot_pre[i] = known && s_.slot_valid[i] && s_.slot_keys[i] == key_of(frame_.objects[order[i]]);
    }
    bool pre = true;
    mark(spfx::SpfxPhase::plain);
    for (std::size_t i = 0; i < order.size(); ++i) {
        count(&spfx::SpfxScanCounts::objs);
        if (order[i] >= frame_.objects.size()) continue;
        if (pre && s_.slot_pre[i]) {
            count(&spfx::SpfxScanCounts::plain);
            continue;
        }
        const scene::SceneObject& o = frame_.objects[order[i]];
        const std::uint64_t key = key_of(o);
        if (s_.slot_valid[i] && s_.slot_keys[i] == key) {
            count(&spfx::SpfxScanCounts::plain);
            continue;
        }
        if (s_.plain.contains(key)) {
            s_.slot_keys[i] = key;
            s_.slot_valid[i] = 1;
            count(&spfx::SpfxScanCounts::plain);
            continue;
        }
        // The slot held another key or none, so its mark goes before the scan; object() sets it
        // again only for an object that fed nothing.
        s_.slot_valid[i] = 0;
        const std::size_t before = s_.plain.size();
        mark(spfx::SpfxPhase::plain);
        object(i, o, key);
        if (s_.plain.size() < before) pre = false;  // the set was emptied: the pre-check is stale
    }
    mark(spfx::SpfxPhase::plain);
}

void SpfxScan::polygons() {
    for (std::size_t p = 0; p < frame_.polys.size(); ++p) {
        const scene::Poly& poly = frame_.polys[p];
        if (poly.vertex_count < 3 || poly.r_01 != 0 || poly.texture == kNoTexture) continue;
        if (spfx::spfx_set_without_effects(core_, poly.texture >> 16)) continue;
        // The sum is formed in size_t, and a polygon reaching past the captured vertices is
        // dropped whole, since both loops below index without further tests.
        if (std::size_t{poly.first_vertex} + poly.vertex_count > frame_.poly_vertices.size()) continue;
        const spfx::ClassResult* cls = texture_class(poly.texture);
        if (cls == nullptr) continue;
        const DrawStateA state = poly_state(poly.r_08, poly.r_02);
        const Tex& t = texture(poly.texture);
        spfx::DrawInput in;
        in.tex = poly.texture;
        in.piece = std::uint32_t(p);
        in.src = spfx::kSrcLoose;
        in.add = blend_kind(state, false);
        float sum[3] = {};
        // The centre is the mean of all vertices, while only the first kSamples become points. The
        // radius needs the finished centre, hence the second walk.
        for (std::uint32_t v = 0; v < poly.vertex_count; ++v) {
            float pos[3];
            std::memcpy(pos, frame_.poly_vertices[poly.first_vertex + v].raw, sizeof pos);
            for (int a = 0; a < 3; ++a) sum[a] += pos[a];
            if (in.point_count < kSamples) std::copy(pos, pos + 3, in.points[in.point_count++]);
        }
        for (int a = 0; a < 3; ++a) in.pos[a] = sum[a] / float(poly.vertex_count);
        for (std::uint32_t v = 0; v < poly.vertex_count; ++v) {
            float pos[3];
            std::memcpy(pos, frame_.poly_vertices[poly.first_vertex + v].raw, sizeof pos);
            const float d = std::hypot(pos[0] - in.pos[0], pos[1] - in.pos[1], pos[2] - in.pos[2]);
            in.radius = std::max(in.radius, d);
        }
        // r_02 serves as alpha in bytes: 51 gives 0.2, which counts only in a blend by source
        // alpha.
        in.intensity = (t.valid ? luminance(t.mean_color) : 0.5f) * opacity_of(state, float(poly.r_02) / 255.0f);
        in.palette = palette_of(t);
        // Unlike in object(), a refusal ends the whole pass; the particle systems are still
        // offered after it.
        if (!core_.add(in, *cls)) return;
    }
}

void SpfxScan::particle_systems() {
    for (std::size_t k = 0; k < frame_.particle_systems.size(); ++k) {
        const scene::ParticleSystem& system = frame_.particle_systems[k];
        if (system.h_37 == 0xFF || system.particle_count == 0) continue;
        const std::uint32_t tid =
            ram_.base != nullptr ? record_tid(ram_, system.texture, frame_.state.model_set_count) : kNoTexture;
        if (tid == kNoTexture || spfx::spfx_set_without_effects(core_, tid >> 16)) continue;
        const spfx::ClassResult* cls = texture_class(tid);
        if (cls == nullptr) continue;
        const DrawStateA state = particle_state(system.h_2c, system.flags);
        spfx::DrawInput in;
        in.node = system.node;
        in.tex = tid;
        in.piece = 0xF000u + std::uint32_t(k);
        in.src = spfx::kSrcParticles;
        // Clamped to the particles captured; a system that starts past them leaves the loop empty
        // and the total 0, and is skipped below.
        const std::size_t end = std::min<std::size_t>(std::size_t{system.first_particle} + system.particle_count,
                                                      frame_.particles.size());
        // Takes every step-th particle as a point. The division rounds down, so too many
        // candidates can arise (20 particles for 8 places would give a step of 2 and 10
        // candidates), and the point_count test stops them.
        const std::size_t step = std::max<std::size_t>(system.particle_count / kSamples, 1);
        double total = 0, lum = 0, acc[3] = {};
        float largest = 0;
        for (std::size_t i = system.first_particle, n = 0; i < end; ++i, ++n) {
            const scene::Particle& q = frame_.particles[i];
            // The added 0.05 lets fully transparent particles count a little, so even a system of
            // alpha 0 has a centre and no division by zero; alpha 255 weighs 1.05.
            const double w = double(q.rgba[3]) / 255.0 + 0.05;
            for (int a = 0; a < 3; ++a) acc[a] += w * q.position[a];
            // The bytes are stored blue first, so they are swapped before the luminance weights
            // apply.
            const float rgb[3] = {float(q.rgba[2]), float(q.rgba[1]), float(q.rgba[0])};
            lum += w * luminance(rgb) / 255.0;
            total += w;
            largest = std::max(largest, q.size);
            if (n % step == 0 && in.point_count < kSamples) std::copy(q.position, q.position + 3, in.points[in.point_count++]);
        }
        if (total <= 0) continue;
        for (int a = 0; a < 3; ++a) in.pos[a] = float(acc[a] / total);
        // Starts from half the largest particle, so a single particle, whose centre is its own
        // place, still has a radius.
        float reach = largest * 0.5f;
        for (std::uint32_t p = 0; p < in.point_count; ++p)
            reach = std::max(reach, std::hypot(in.points[p][0] - in.pos[0], in.points[p][1] - in.pos[1],
                                               in.points[p][2] - in.pos[2]));
        in.radius = reach;
        in.intensity = float(lum / total) * (state.blend_dst == glide_blend::one ? 1.0f : 0.6f);
        in.palette = palette_of(texture(tid));
        if (!core_.add(in, *cls)) return;
    }
}

void SceneRenderer::Impl::spfx_scan(const scene::GuestRam& ram, const scene::SceneFrame& frame, const ViewState& view) {
    if (!spfx) return;
    SpfxState& s = *spfx;
    // Cleared before anything can return, so the stages of a frame without a finished scan draw
    // nothing; it is set again in the last line.
    s.frame_active = false;
    if (!s.ready) return;
    const auto start = std::chrono::steady_clock::now();
    spfx::SpfxScanProfile* profile = s.profiling ? &s.profile : nullptr;
    if (profile) profile->start();
    spfx::SpfxCore& core = *s.core;
    spfx::SpfxView v;
    const float time = fx ? float(fx->frame.frame_counter) * fx->frame.test_step + (request ? request->values.time : 0)
                          : (request ? request->values.time : 0.0f);
    fill_view(v, view, levels.game_width, side_margin(levels.game_width), options.fill_band != 0, options.width,
              options.height, frame_jitter, time);
    spfx::SpfxHero heroes[spfx::kHeroCount];
    fill_heroes(heroes, frame);
    // Falls back to an own count when the effect runtime is absent or its counter stands at 0, so
    // the director still gets a number that rises.
    const std::uint64_t number = fx && fx->frame.frame_counter != 0 ? fx->frame.frame_counter : ++s.own_frames;
    // The three passes add to the frame that begin opens, and its lights are read only after
    // finish, so this order has to stay.
    core.begin(v, heroes, number);
    if (profile) profile->mark(spfx::SpfxPhase::pre);

    SpfxScan scan(*this, s, ram, frame, profile);
    scan.objects();
    scan.polygons();
    if (profile) profile->mark(spfx::SpfxPhase::polys);
    scan.particle_systems();
    if (profile) {
        profile->mark(spfx::SpfxPhase::psys);
        profile->before_finish();
    }

    // Taken before finish, so the scan time covers the view, the heroes and the passes, but not
    // the director's own work in finish.
    core.set_scan_ms(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    core.finish();
    if (profile) profile->mark(spfx::SpfxPhase::finish);
    const spfx::SpfxFrame& out = core.frame();
    // The director's lights to the effect runtime, while it keeps fewer than 16.
    if (fx && fx->gpu && (core.settings().layer_mask & spfx::kLayerLights) != 0) {
        effects::EffectFrame& f = fx->frame;
        // The lights are appended behind those the runtime already holds, and the loop ends when
        // either list is used up, so surplus director lights are dropped from the end.
        for (std::uint32_t k = 0; k < out.light_count && f.light_count < effects::EffectFrame::kMaxLights; ++k) {
            const spfx::SpfxLight& l = out.lights[k];
            effects::EffectFrame::Light& d = f.effect_lights[f.light_count++];
            d.pos_range[0] = l.world_pos[0], d.pos_range[1] = l.world_pos[1], d.pos_range[2] = l.world_pos[2];
            d.pos_range[3] = l.range;
            d.colour_intensity[0] = l.rgb[0], d.colour_intensity[1] = l.rgb[1], d.colour_intensity[2] = l.rgb[2];
            d.colour_intensity[3] = l.intensity;
        }
    }
    hand_focus(core, frame);
    effects::death_ghosts(effect_trackers.death, core.frame());
    s.layers.prepare(out, core.view());
    if (profile) {
        profile->mark(spfx::SpfxPhase::prepare);
        std::fputs(profile->line(core.stage_times()).c_str(), stderr);
    }
    // Restarts this slot's ring before the stages record, whose layers take their memory through
    // upload(). The GPU must be done with the slot's earlier frame by now, as its data gets
    // overwritten.
    if (auto& ring = s.ring[std::uint32_t(frame_slot) & 1u]) ring->reset();
    // Only the address is kept, and spfx_node_mask reads the objects through it later, so the
    // caller's frame has to outlive the recording.
    s.frame = &frame;
    s.ram = ram;
    stats.spfx_emitters = out.count;
    stats.spfx_lights = out.light_count;
    s.frame_active = true;
}

}  // namespace qel::scene_render
