// The pickup effects in the frame: made at construction when prop packs
// were loaded (their GPU object through the renderer's shader cache); each
// frame the item table scanned and the drawn objects gathered before the
// objects, the items whose effect replaces the game's draw left out of the
// object pass, the instances built and drawn into the scene colour after
// the effect particles (the scene depth read through its shader view), the
// instances once more into the reactive mask after the delivery, the two
// stamps resolved at the frame end and, with the GPU-timing option, the
// pass's time read back and logged.
#include "runtime/renderer/effects/remade_game_effects/pickups/plugs/pickups_plug.h"

#include <cstdio>
#include <cstring>

#include "runtime/renderer/core/plugs/core_plugs.h"
#include "runtime/renderer/core/renderer_impl.h"
#include "runtime/renderer/effects/remade_game_effects/pickups/plugs/pickup_switches.h"

namespace qel::scene_render {

effects::PickupItemsOptions pickup_items_options(const char* log_value, const char* alias_value) {
    effects::PickupItemsOptions o;
    o.log_level = effects::pickup_log_level(log_value);
    o.alias = effects::pickup_alias(alias_value);
    return o;
}

bool PropPlacement::model_world(const effects::PickupFxItems::Item& item, scene::Mat34& out) const {
    std::size_t best = 0;
    bool found = false;
    for (const std::uint16_t index : item.objects) {
        if (index >= objects_.size()) continue;
        const scene::SceneObject& o = objects_[index];
        const scene::Mesh* mesh = mesh_of_(o);
        if (mesh == nullptr) continue;
        bool hide = false;
        const props::Icon* icon = nullptr;
        const props::PropModel* model = library_.match(o, *mesh, hide, icon);
        if (model == nullptr) continue;
        const std::size_t tris = model->mesh.tris.size();
        if (found && tris <= best) continue;
        out = library_.place(*model, o, *mesh, time_, camera_, icon);
        best = tris;
        found = true;
    }
    return found;
}

void SceneRenderer::Impl::init_pickups(const Environment& environment) {
    if (!props_on || !shader_cache) return;
    effects::PickupFxStart start;
    start.props_loaded = props_on;
    start.exact = options.exact565 != 0;
    const PickupSwitches switches = PickupSwitches::read(environment);
    start.switch_value = switch_text(switches.fx);
    start.samples = samples;
    std::unique_ptr<effects::PickupFxGpu> made = effects::start_pickup_fx(*device, *shader_cache, start, stderr);
    if (!made) return;
    pickups = std::make_unique<PickupState>(
        pickup_items_options(switch_text(switches.log), switch_text(switches.alias)));
    pickups->gpu = std::move(made);
    if (switches.only) {
        pickups->only = *switches.only;
        pickups->only_set = true;
    }
}

bool SceneRenderer::Impl::pickup_hides(const scene::SceneObject& object, const scene::Mesh& mesh) const {
    return pickups && pickups->scanned && pickups->items.hides(object, mesh);
}

void SceneRenderer::Impl::note_hub_key(const scene::Mat34& world, char letter) {
    if (pickups) pickups->hub_keys.push_back({world, letter});
}

void CorePlugs::pfx_draw() {
    if (!r_.pickups || !r_.pickups->scanned || r_.request == nullptr) return;
    PickupState& p = *r_.pickups;
    const FrameRequest& req = *r_.request;
    const std::uint32_t slot = std::uint32_t(r_.frame_slot) & 1u;
    p.scanned = false;
    p.drawn[slot] = 0;
    const scene::SceneFrame& frame = *req.frame;
    const PropPlacement placement(*r_.prop_library, frame.objects, req.values.time, req.view.camera,
                                  [this, &req](const scene::SceneObject& o) {
                                      return r_.object_services->mesh_of(req.ram, o);
                                  });
    // The boss keys the object substitutes placed on the hub's pedestals.
    if (r_.object_substitutes)
        for (const rules::ObjectSubstitutes::HubKey& key : r_.object_substitutes->hub_keys())
            p.hub_keys.push_back({key.world, key.letter});
    effects::PickupBuild build;
    build.view = req.view.view;
    build.enhanced = r_.options.materials != 0;
    build.log_level = p.items.log_level();
    build.placement = r_.props_on ? &placement : nullptr;
    build.hub_keys = p.hub_keys;
    p.instances = effects::build_pickup_instances(p.items.items(), build);
    effects::order_pickup_instances(p.instances, p.only_set ? p.only.c_str() : nullptr);

    const effects::FxConstants constants = r_.fx_frame_constants();
    if (p.items.log_level() >= 1) {
        effects::PickupProjection projection;
        projection.view = req.view.view;
        projection.x_scale = req.view.x_scale, projection.y_scale = req.view.y_scale;
        projection.x_centre = req.view.x_centre, projection.y_centre = req.view.y_centre;
        std::fputs(effects::pickup_at_lines(p.instances, projection, req.values.time).c_str(), stderr);
    }
    effects::PickupViews views;
    views.frame = r_.current->frame_constants;
    views.depth_slot = scene_render::slot(Srv::depth);
    r_.fx_begin_draw();
    p.gpu->stamp(*r_.list, 0);
    p.gpu->draw(*r_.list, slot, constants, p.instances, views);
    p.gpu->stamp(*r_.list, 1);
    r_.fx_end_draw();
    p.drawn[slot] = std::uint32_t(std::min<std::size_t>(p.instances.size(), effects::kPickupMaxInstances));
    p.pass_ran = true;
}

void CorePlugs::pfx_mask(const OutputTargets& out) {
    const std::uint32_t slot = std::uint32_t(r_.frame_slot) & 1u;
    if (!r_.pickups || !out.mask.heap || r_.pickups->drawn[slot] == 0) return;
    effects::PickupViews views;
    views.frame = r_.current->frame_constants;
    views.depth_slot = scene_render::slot(Srv::depth);
    effects::PickupPassTargets targets;
    targets.colour = out.mask;
    targets.depth = r_.targets.depth;
    effects::record_pickup_mask(*r_.list, *r_.pickups->gpu, slot, r_.pickups->drawn[slot], views, targets);
}

void CorePlugs::pickup_fx_end_frame() {
    if (!r_.pickups) return;
    PickupState& p = *r_.pickups;
    const std::uint32_t slot = std::uint32_t(r_.frame_slot) & 1u;
    if (!p.pass_ran) p.drawn[slot] = 0;
    p.gpu->resolve_stamps(*r_.list, slot, p.pass_ran);
    p.pass_ran = false;
    p.scanned = false;
    p.hub_keys.clear();
}

// With the GPU-timing option the frame's work is complete here (the frame
// end waited for it), so the slot's stamps are this frame's.
void CorePlugs::pfx_read() {
    if (!r_.pickups || r_.options.synchronous == 0) return;
    PickupState& p = *r_.pickups;
    const std::uint32_t slot = std::uint32_t(r_.frame_slot) & 1u;
    if (p.drawn[slot] == 0) return;
    const double ms = p.gpu->gpu_ms(slot);
    if (const auto line = p.timing.add(ms, p.drawn[slot], p.items.log_level())) std::fputs(line->c_str(), stderr);
}

}  // namespace qel::scene_render
