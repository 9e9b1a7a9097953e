// The realm hub's scenery in the frame: the first call of a frame builds the
// frame's primitives over the realm table; every call writes the requested
// layers' (layer, mode) groups into the frame's vertex ring, with their
// previous-frame places for motion, and draws each group once with its blend
// and soft or picture-copy shading, and layer 4 as the screen's multiply
// tint. A group that does not fit the ring is skipped and counted.
#include <cstdlib>

#include "runtime/renderer/core/plugs/core_plugs.h"
#include "runtime/renderer/core/renderer_impl.h"
#include "runtime/renderer/effects/remade_game_effects/gore/gore_atlas.h"
#include "runtime/renderer/frame/heap_slots.h"
#include "runtime/renderer/hub/hub_geometry.h"
#include "runtime/renderer/hub/plugs/hub_switches.h"

namespace qel::scene_render {

namespace {

namespace hub = realm_hub;

// Installs a texture of the hub under its key once; a failed upload is
// tried again next frame.
void ensure_texture(TextureCache& cache, std::uint32_t key, const std::uint8_t* texels, std::uint32_t w,
                    std::uint32_t h) {
    if (cache.has_world(key)) return;
    const Tex t = cache.upload(texels, w, h, 192, false, false, {});
    if (t.valid) cache.set_world(key, t);
}

hub::Projection projection(const ViewState& v) { return {v.view, v.x_scale, v.y_scale, v.x_centre, v.y_centre}; }

class HubDrawer {
public:
    HubDrawer(SceneRenderer::Impl& r, HubPlugState& h) : r_(r), h_(h) {}

    void group(int layer, int mode, const hub::GroupView& view) {
        const std::uint32_t count = hub::group_vertices(h_.fx, layer, mode);
        if (count == 0) return;
        SceneVertex* v = r_.ring.reserve(count);
        if (v == nullptr) {
            ++r_.stats.dyn_dropped;
            return;
        }
        static_assert(sizeof(hub::ScreenVertex) == sizeof(SceneVertex));
        const std::uint32_t written =
            hub::write_group(h_.fx, layer, mode, view, reinterpret_cast<hub::ScreenVertex*>(v));
        if (written == 0) return;
        const std::uint32_t first = r_.ring.next_vertex();
        r_.ring.commit(written);
        draw(layer, mode, hub::layer_look(layer), first, written);
    }

    void tint() {
        SceneVertex* v = r_.ring.reserve(hub::kTintVertices);
        if (v == nullptr) {
            ++r_.stats.dyn_dropped;
            return;
        }
        hub::write_tint(h_.fx, r_.levels.game_width, reinterpret_cast<hub::ScreenVertex*>(v));
        const std::uint32_t first = r_.ring.next_vertex();
        r_.ring.commit(hub::kTintVertices);
        draw(hub::kTintLayer, 0, hub::tint_look(), first, hub::kTintVertices);
    }

private:
    void draw(int layer, int mode, const hub::LayerLook& look, std::uint32_t first, std::uint32_t count) {
        const FrameRequest& req = *r_.request;
        DrawStateA state = particle_state(0, 0x800000u);
        state.blend_src = look.blend_src;
        state.blend_dst = look.blend_dst;
        state.depth_test = look.depth_test ? 1 : 0;
        state.depth_write = 0;
        DrawConstants cb{};
        cb.flags = draw_flag::screen | draw_flag::host_glow;
        if (mode >= 2) {
            cb.spfx[2] = req.values.time;
            cb.spfx[3] = float(mode);
        }
        Tex scratch;
        const Tex* tex = r_.resources->textures().texture_ref(req.ram, mode == 1 ? kHubCloudKey : effects::kGoreAtlasKey,
                                                             scratch, true);
        Tex soft;
        if (look.soft && r_.soft_shafts && tex != nullptr) {
            r_.object_services->refresh_soft_depth();
            soft = *tex;
            soft.material_srv = slot(Srv::soft_depth_copy);
            tex = &soft;
            cb.flags |= draw_flag::soft;
            if (look.soft_fade > 0) cb.spfx[1] = look.soft_fade;
        }
        if (look.displaced || look.rippled) {
            r_.copy_destination_for_read();
            cb.flags |= look.displaced ? draw_flag::displaced_copy : draw_flag::rippled_copy;
        }
        // Object draws between the hub's calls bind the mesh buffers.
        r_.sink->bind_upload_vertices();
        // The hub draws as a host effect: it writes no target beside the colour.
        RequestModes request;
        request.overlay = true;
        if (!r_.submitter->submit(state, cb, tex, nullptr, false, false, request)) return;
        r_.sink->draw(first, count);
        h_.draws.push_back({std::uint8_t(layer), std::uint8_t(mode), first, count, cb.flags, state.blend_src,
                            state.blend_dst, state.depth_test, state.depth_write});
    }

    SceneRenderer::Impl& r_;
    HubPlugState& h_;
};

}  // namespace

void CorePlugs::configure_hub(const Environment& environment) {
    const HubSwitches switches = HubSwitches::read(environment);
    hub_.layer_mask = switches.layer_mask;
    hub_.settings.skip_mask = switches.skip_mask;
    hub_.settings.log = switches.log;
    hub_.environment = environment;
}

void CorePlugs::realm_hub_pass(std::uint32_t layers) {
    if (r_.request == nullptr || r_.request->frame == nullptr) return;
    const FrameRequest& req = *r_.request;
    HubPlugState& h = hub_;
    if (h.built_frame != r_.frame_counter) {
        h.built_frame = r_.frame_counter;
        h.draws.clear();
        // The log's presence counts from the first frame; its level is read
        // every frame, so the dumps can be asked for while the game runs.
        h.settings.log_level = HubFrameSwitches::read(h.environment).log_level;
        const hub::BuildView view{req.view.camera, req.view.x_scale, req.view.y_scale, req.view.x_centre,
                                  req.view.y_centre};
        const auto mesh = [&](const scene::SceneObject& o) { return r_.object_services->mesh_of(req.ram, o); };
        h.builder.build(*req.frame, req.values.time, view, mesh, h.settings, h.fx);
    }
    if (h.fx.prims.empty() && !(h.fx.tint_strength > 0)) return;
    TextureCache& cache = r_.resources->textures();
    const auto atlas = effects::gore_texture_atlas();
    ensure_texture(cache, effects::kGoreAtlasKey, atlas.data(), effects::kGoreAtlasWidth, effects::kGoreAtlasHeight);
    ensure_texture(cache, kHubCloudKey, hub::cloud_texture(), hub::kCloudSize, hub::kCloudSize);

    hub::GroupView view;
    view.now = projection(req.view);
    view.before = projection(req.previous_view != nullptr ? *req.previous_view : req.view);
    view.near = req.view.near_value > 0 ? req.view.near_value : 1.0f;
    HubDrawer drawer(r_, h);
    for (int layer = 0; layer < hub::kLayers; ++layer) {
        if (((layers & h.layer_mask) >> layer & 1u) == 0) continue;
        if (layer == hub::kTintLayer) {
            if (h.fx.tint_strength > 0.001f) drawer.tint();
            continue;
        }
        for (int mode = 0; mode < hub::kModes; ++mode) drawer.group(layer, mode, view);
    }
}

}  // namespace qel::scene_render
