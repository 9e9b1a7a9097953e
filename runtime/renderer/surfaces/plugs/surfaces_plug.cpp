// The surfaces subsystem in the frame. At construction: its blocks in the
// scene shader (weathering, character shading), the material pack, the
// ripple simulation. Every frame: the character roots at the frame begin;
// before the frame constants the weather profile of the realm and level,
// the characters' wear and the weathering rows; the ripple step in the
// play states. Per draw: the character flag word, its wear and class map,
// and the weathering bits of the level's light-mapped pieces.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "runtime/renderer/core/plugs/core_plugs.h"
#include "runtime/renderer/core/renderer_impl.h"
#include "runtime/scene/gore/gore_state.h"
#include "runtime/renderer/surfaces/gpu/material_maps.h"
#include "runtime/renderer/surfaces/plugs/surfaces_switches.h"

namespace qel::scene_render {

namespace {

namespace character = surfaces::character;
namespace weathering = surfaces::weathering;
namespace weather = surfaces::weather;
namespace ripple = surfaces::ripple;

// Guest RAM the ripple sources read: the hero table and the actor records.
constexpr std::uint32_t kHeroTable = 0x0021E3F0, kHeroStride = 2404;
constexpr std::uint32_t kActorCount = 0x0021CD28, kActorTable = 0x00220BE4, kActorStride = 872;
constexpr std::uint32_t kActorLimit = 48;

void print(const std::string& lines) {
    if (!lines.empty()) std::fputs(lines.c_str(), stderr);
}

// A 12-float transform in the form mat_xform takes (axis images, then the
// position) in the weathering's form: the 3 x 3 rotation-scale by rows,
// then the translation.
std::array<float, 12> rows_then_translation(const scene::Mat34& m) {
    std::array<float, 12> out{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) out[std::size_t(3 * r + c)] = m[std::size_t(3 * c + r)];
    out[9] = m[9], out[10] = m[10], out[11] = m[11];
    return out;
}


}  // namespace

ripple::SceneInput ripple_scene(const FrameRequest& req, const weather::Profile& profile) {
    ripple::SceneInput in;
    const scene::GuestRam& ram = req.ram;
    for (std::uint32_t p = 0; p < 4; ++p) {
        const std::uint32_t base = kHeroTable + p * kHeroStride;
        ripple::Hero& h = in.heroes[p];
        h.active = ram.u32(base + 0xC8) == 1;
        h.x = ram.f32(base + 0x34);
        h.z = ram.f32(base + 0x3C);
        h.heading = ram.f32(base + 0x44);
    }
    const std::uint32_t count = std::min(ram.u32(kActorCount), kActorLimit);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t base = kActorTable + i * kActorStride;
        if (ram.u32(base + 0x68) == 0) continue;
        in.actors.push_back({ram.f32(base), ram.f32(base + 8)});
    }
    // Without a hero the grid centres on the camera (the capture carries no
    // reference point of the level).
    in.level_x = req.view.camera[9];
    in.level_z = req.view.camera[11];
    // The gore bursts of the frame's gore record (none with gore off).
    if (req.gore.state != nullptr)
        for (const gore::GoreBurst& b : req.gore.state->bursts) in.bursts.push_back({b.pos[0], b.pos[2], b.birth});
    in.time = req.values.time;
    in.level = ram.u32(character::kLevelNumber);
    in.rain_ripples = profile.rain_ripples;
    return in;
}

void SceneRenderer::Impl::surface_shader_features(SceneShaderFeatures& features, const Environment& environment) const {
    features.weathering_level = levels.weathering;
    features.character_shading_level = levels.character_shading;
    if (levels.character_shading > 0)
        if (const auto debug = SurfacesSwitches::read(environment).character_debug) features.character_debug = *debug;
}

void SceneRenderer::Impl::init_surfaces(const gpu::ShaderCache& cache, const Environment& environment) {
    surface_systems = std::make_unique<SurfaceSystems>();
    SurfaceSystems& s = *surface_systems;
    const bool exact = options.exact565 != 0;
    s.character = character::Shading(levels.character_shading, levels.character_log);
    const SurfacesSwitches switches = SurfacesSwitches::read(environment);
    s.log_weathering = switches.weathering_log;
    s.log_matrix = switches.weathering_matrix;
    if (switches.weathering_realm) s.realm_override = *switches.weathering_realm;
    if (switches.weathering_debug) s.debug_view = *switches.weathering_debug;
    if (switches.weathering_only) {
        s.only = *switches.weathering_only;
        s.only_given = true;
    }

    // The ripple grid runs on compute, with the advanced passes (the
    // effects) on and outside the exact mode.
    surfaces::RippleWanted wanted;
    wanted.interactive_surfaces = levels.interactive_surfaces > 0;
    wanted.advanced_passes = options.effects != 0;
    wanted.exact565 = exact;
    s.ripples = surfaces::make_ripple_sim(wanted, *device, srv, cache, std::cerr);

    // De-lit copies of the world textures, drawn in their place while
    // ray-traced lighting runs.
    s.delit = surfaces::delit_configure(options.delit, exact, surfaces::DelitSwitches::read(environment));
    if (levels.render_debug || switches.delit_log)
        std::fprintf(stderr, "%s", surfaces::delit_config_line(s.delit).c_str());

    // The authored material pack; a pack that cannot be used leaves the
    // draws on the neutral maps.
    surfaces::MaterialPackOptions mp;
    mp.pbr = options.materials != 0;
    mp.exact565 = exact;
    mp.maps_option = options.material_maps;
    mp.folder_option = options.material_pack;
    mp.pack_text = switch_text(switches.material_pack);
    mp.log = levels.render_debug || switches.material_log;
    s.pack_state = surfaces::load_material_pack(*s.pack, mp);
    print(s.pack_state.line);
    if (s.pack->is_open()) s.budget = std::make_unique<surfaces::MaterialBudget>(s.pack_state.limits.budget);
}

bool SceneRenderer::Impl::material_maps_on() const { return surface_systems && surface_systems->budget != nullptr; }

int SceneRenderer::Impl::texture_variant() const {
    if (!surface_systems) return 0;
    const int maps = material_maps_on() ? int(surface_systems->pack_state.level) & 0xF : 0;
    const int delit = delit_step() ? surface_systems->delit.level : 0;
    return maps | (delit << 4);
}

// Preparation finds a world texture's entry by the key of its texels (both
// sides at least 4) in the material pack, then in the pickup props' and the
// world props' companion packs (the first that lists the key is read, so
// the prop models' textures take their maps from their own packs); the
// install makes its maps within the budget.
void SceneRenderer::Impl::material_steps(ResourceSetup& setup) {
    if (!material_maps_on()) return;
    SurfaceSystems* s = surface_systems.get();
    const unsigned max_size = s->pack_state.limits.max_size;
    std::vector<std::shared_ptr<const surfaces::MaterialPack>> packs = {s->pack};
    for (const auto& companion : {pickup_material_pack, world_material_pack})
        if (companion && companion->is_open()) packs.push_back(companion);
    setup.prepare.material_entry = [packs, max_size](const std::uint8_t* rgba, std::uint32_t w,
                                                     std::uint32_t h) -> std::shared_ptr<const void> {
        if (w < 4 || h < 4) return nullptr;
        const std::uint64_t key = surfaces::material_key(rgba, w, h);
        if (key == 0) return nullptr;
        for (const auto& pack : packs)
            if (pack->contains(key)) return std::shared_ptr<const surfaces::MaterialEntry>(pack->read(key, max_size));
        return nullptr;
    };
    setup.material_maps = [this, s](const std::shared_ptr<const void>& entry) -> std::shared_ptr<MaterialMaps> {
        const auto& e = *static_cast<const surfaces::MaterialEntry*>(entry.get());
        std::shared_ptr<surfaces::PreparedMaterial> made = surfaces::prepare_material(*device, *list, *s->budget, e);
        if (!made) return nullptr;
        auto maps = std::make_shared<MaterialMaps>();
        for (std::size_t i = 0; i < 4; ++i)
            if ((made->map_mask >> i) & 1u) maps->maps[i] = made->textures[i];
        float* w = maps->words;
        w[0] = float(e.class_override);
        w[1] = float(e.mesh_mask);
        w[2] = float(e.carried_value);
        w[3] = e.normal_strength;
        w[4] = e.height_scale;
        w[5] = e.emissive_gain;
        w[6] = e.roughness_bias;
        w[7] = e.albedo_tint[0], w[8] = e.albedo_tint[1], w[9] = e.albedo_tint[2];
        w[10] = e.carried_float;
        w[11] = e.metallic_override;
        w[12] = e.roughness_override;
        w[13] = float(made->map_mask);
        w[14] = float(e.surface_code);
        maps->keep = std::move(made);
        return maps;
    };
    for (std::size_t i = 0; i < 4; ++i) setup.neutral_maps[i] = neutral_maps[i];
}

std::function<bool(const std::uint8_t*, std::uint32_t, std::uint32_t, std::uint32_t, std::vector<std::uint8_t>&)>
SceneRenderer::Impl::delit_step() const {
    // The copies are drawn only while ray-traced lighting runs: a renderer
    // without it spends neither a preparation nor a texture slot on them.
    if (!surface_systems || surface_systems->delit.level == 0 || rt_effective <= 0) return {};
    const surfaces::DelitParams params = surface_systems->delit.params;
    return [params](const std::uint8_t* rgba, std::uint32_t w, std::uint32_t h, std::uint32_t flags,
                    std::vector<std::uint8_t>& out) {
        return surfaces::delit_texture(rgba, w, h, (flags & 64u) != 0, (flags & 128u) != 0, params, out);
    };
}

void CorePlugs::character_begin_frame(const scene::GuestRam& ram) {
    if (!r_.surface_systems || ram.base == nullptr) return;
    SurfaceSystems& s = *r_.surface_systems;
    s.weathered_draws = s.character_draws = s.class_maps_bound = 0;
    std::string log;
    s.character.begin_frame(ram, r_.levels.character_log ? &log : nullptr);
    print(log);
}

// The weather of the play states, the characters' wear under it and the
// weathering rows of the realm, before the frame constants take them.
void SceneRenderer::Impl::surfaces_frame(const FrameRequest& req, FrameConstantsInput& fin) {
    if (!surface_systems) return;
    SurfaceSystems& s = *surface_systems;
    const scene::GuestRam& ram = req.ram;
    const std::uint32_t mode = req.values.game_mode;
    s.realm = weathering::frame_realm(-1, mode, ram);
    s.profile = {};
    const std::uint32_t level_word = ram.base != nullptr ? ram.u32(character::kLevelNumber) : 0;
    if (weathering::play_state(mode) && ram.base != nullptr)
        s.profile = weather::profile_for(s.realm, int(level_word & 0xFFu), levels.weather);
    const weather::Profile& p = s.profile;
    fin.profile.kind = std::int32_t(p.kind);
    fin.profile.intensity = p.intensity;
    fin.profile.rain_ripples = p.rain_ripples;
    fin.profile.wall_rivulets = p.wall_rivulets;
    fin.profile.wetness_boost = p.wetness_boost;
    fin.profile.lightning = p.lightning;
    fin.profile.snow_drift = p.snow_drift;
    fin.profile.sand_veil = p.sand_veil;
    fin.delit_strength = s.delit.lightmap_blend;
    // The frame's 25 hit records are the gore record's wounds (node, time
    // and colour of each monster slot's latest hit); without a gore record
    // the wear follows the weather alone.
    if (ram.base != nullptr) {
        std::vector<character::Hit> hits;
        if (req.gore.state != nullptr)
            for (const gore::GoreWound& w : req.gore.state->wounds)
                if (w.node != 0) hits.push_back({w.node, w.time, w.colour[0], w.colour[1], w.colour[2]});
        s.character.update_wear(ram, req.values.time, hits, p);
    }

    s.rows_filled = false;
    if (levels.weathering > 0 && options.exact565 == 0) {
        print(s.weathering.begin_frame(level_word, s.log_weathering));
        float rows[6][4] = {};
        weathering::fill_frame(rows, levels.weathering,
                               weathering::weathering_realm(s.realm, s.realm_override.c_str()),
                               s.only_given ? s.only.c_str() : nullptr, s.debug_view);
        for (std::size_t r = 0; r < 6; ++r)
            for (std::size_t k = 0; k < 4; ++k) s.rows[r][k] = rows[r][k];
        s.rows_filled = true;
        fin.weathering = &s.rows;
    }
}

bool CorePlugs::ripple_execute() {
    if (!r_.surface_systems || !r_.surface_systems->ripples || r_.request == nullptr) return false;
    SurfaceSystems& s = *r_.surface_systems;
    const FrameRequest& req = *r_.request;
    if (req.ram.base == nullptr) return false;
    const ripple::Frame frame = s.ripple_sources.frame(ripple_scene(req, s.profile));
    r_.list->set_descriptor_heap(r_.srv);
    s.ripples->execute(*r_.list, unsigned(r_.frame_slot), frame);
    ++s.ripple_steps;
    // The scene's draws read the latest state through table 6 and map the
    // world onto it with the grid vector.
    r_.ripple_slot = s.ripples->current_srv();
    const std::array<float, 4> grid = s.ripples->shader_vector();
    std::copy(grid.begin(), grid.end(), r_.frame_cb.ripple_grid.begin());
    return true;
}

void SceneRenderer::Impl::surface_marks(const SurfaceMarkInput& in, DrawConstants& cb, Tex& class_map) {
    if (!surface_systems || request == nullptr || in.object == nullptr || in.mesh == nullptr) return;
    SurfaceSystems& s = *surface_systems;
    const scene::GuestRam& ram = request->ram;
    const scene::SceneObject& o = *in.object;
    const DrawStateA& state = *in.state;
    const Tex* tex = in.texture;

    // Character shading: lit draws of their own texture (a light-mapped or
    // substituted texture is never a character's).
    if (levels.character_shading > 0 && ram.base != nullptr && !in.light_map_valid && in.own_texture) {
        character::DrawFacts f;
        f.node = o.node;
        f.parent = o.node_18;
        f.model = o.model_set;
        f.zwrite = state.depth_write != 0;
        f.on_alpha_list = o.deferred != 0;
        f.stream_type = in.mesh->stream_type;
        f.radius = o.model_04;
        f.shade_mode = cb.shademode;
        f.type = int(in.mesh->stream_type);
        f.deferred = o.deferred;
        f.blend_src = state.blend_src;
        f.blend_dst = state.blend_dst;
        std::string log;
        std::uint32_t flags = s.character.flags(ram, f, levels.character_log ? &log : nullptr);
        print(log);
        if (flags != 0) {
            ++s.character_draws;
            cb.spfx[3] = s.character.pack_wear(ram, o.node, o.node_18);
            // The class map goes where a light map or an item's second
            // texture would; a two-texture item keeps its own.
            if (tex != nullptr && (cb.flags & draw_flag::alpha_mask1) == 0) {
                TextureCache& cache = resources->textures();
                if (cache.texture_epoch() != s.class_map_epoch) {
                    s.class_maps.clear();
                    s.class_map_epoch = cache.texture_epoch();
                }
                surfaces::charclass::ClassMapCache::Texture t;
                t.ready = tex->valid != 0 && tex->cpu_texels != nullptr;
                if (t.ready) t.rgba = tex->cpu_texels->data();
                t.width = tex->cpu_width;
                t.height = tex->cpu_height;
                t.clamp_s = tex->clamp_s != 0;
                t.clamp_t = tex->clamp_t != 0;
                t.content_key = tex->cpu_key;
                const auto install = [&cache](const std::vector<std::uint8_t>& bytes, unsigned w, unsigned h,
                                              unsigned texture_flags) -> std::uint32_t {
                    const Tex made = cache.upload(bytes.data(), w, h, texture_flags, false, false, {});
                    return made.valid ? made.srv : 0u;
                };
                const std::uint32_t map = s.class_maps.bind(flags, t, cache.next_slot(), install);
                if (map != 0) {
                    class_map = Tex{};
                    class_map.srv = map;
                    class_map.valid = 1;
                    class_map.width = t.width;
                    class_map.height = t.height;
                    class_map.clamp_s = tex->clamp_s;
                    class_map.clamp_t = tex->clamp_t;
                    ++s.class_maps_bound;
                }
            }
            cb.rtpad0 |= flags;
        }
    }

    // Weathering of the light-mapped level.
    if (!s.rows_filled || tex == nullptr) return;
    const scene::Mat34 world = scene::mat_concat(request->view.camera, o.view);
    const std::array<float, 12> transform = rows_then_translation(world);
    weathering::DrawInfo d;
    d.type = in.mesh->stream_type;
    d.rtclass = cb.rtclass;
    d.cls = in.cls;
    d.finish = in.names != nullptr ? in.names->finish : 0;
    d.profile = tex->material_srv != 0 ? unsigned(tex->material[14]) : 0u;
    d.opaque = tex->opaque != 0;
    d.zwrite = state.depth_write != 0;
    d.plain = in.own_texture && !in.glow && (cb.flags & draw_flag::alpha_mask1) == 0 &&
              !(in.marks != nullptr && in.marks->backdrop);
    d.moving = (std::int16_t(tex->flow_slot) >= 0 && tex->flow_slot < 20) ||
               resources->textures().animated(in.texture_id);
    d.liquid = in.fluid_kind != 0 || (in.names != nullptr && in.names->finish == rules::finish::liquid);
    d.luminous = in.names != nullptr && in.names->luminous;
    d.transform = transform.data();
    d.anchor = (std::uint64_t(o.node) << 32) | ((std::uint32_t(o.model_set) << 16) | o.model_low);
    d.mesh = in.mesh;
    d.mesh_key = in.mesh->address != 0 ? (std::uint64_t(in.mesh->model_set) << 32) | in.mesh->address
                                        : std::uint64_t(reinterpret_cast<std::uintptr_t>(in.mesh));
    if (weathering::mark_draw(s.weathering, d, cb.rtpad2, cb.particle) != 0) ++s.weathered_draws;
    if (s.log_weathering) {
        const std::string name = texture_facts->light().name(in.texture_id);
        print(s.weathering_log.line(in.texture_id, name.empty() ? "?" : name.c_str(), d, cb.rtpad2, s.log_matrix));
    }
}

}  // namespace qel::scene_render
