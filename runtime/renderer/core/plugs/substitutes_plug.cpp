// The object substitutes in the renderer: each frame object with a mesh is
// offered to the substitutes, which may draw a prop of the prop library, a
// hub boss key, a lifted copy or the ooze puddle in its place. Without a
// loaded prop library only the ooze rule can apply. No acid decal is laid
// here: the substitutes' services report no GPU effect runtime.
#include <string>

#include "runtime/renderer/core/plugs/prop_substitutes.h"
#include "runtime/renderer/core/renderer_impl.h"

namespace qel::scene_render {

void SceneRenderer::Impl::init_substitutes(const Environment& environment) {
    rules::ModelDirectory model_dir;
    if (TextureSupply* supply = resources ? resources->supply() : nullptr) {
        model_dir = [supply](const scene::GuestRam& ram, std::uint32_t set) { return supply->model_dir(ram, set); };
    }
    ooze_rule = std::make_unique<rules::OozeRule>(std::move(model_dir));
    object_substitutes = std::make_unique<rules::ObjectSubstitutes>(*ooze_rule);
    if (props_on && prop_library) substitute_services = std::make_unique<PropSubstitutes>(*prop_library);
    else substitute_services = std::make_unique<rules::SubstituteServices>();
    const char* keys = environment("QEL_HUB_KEYS");
    hub_keys_on = keys == nullptr || keys[0] != '0';
    hub_log = environment("QEL_HUB_LOG") != nullptr;
}

void SceneRenderer::Impl::substitutes_begin_frame() {
    if (object_substitutes) object_substitutes->begin_frame();
    substitute_previous_time = substitute_time;
    substitute_time = request != nullptr ? request->values.time : 0.0f;
}

rules::Substitute SceneRenderer::Impl::substitute_entry(const ObjectPassInput& in, const rules::SubstituteEntry& entry,
                                                        std::size_t position, std::size_t late_start) {
    if (!object_substitutes || in.view == nullptr) return {};
    rules::SubstituteFrame f;
    f.ram = &in.ram;
    f.game_mode = request != nullptr ? request->values.game_mode : 0;
    f.time = in.frame_time;
    f.previous_time = in.previous != nullptr ? substitute_previous_time : in.frame_time;
    f.view = in.view;
    f.previous_view = in.previous_view != nullptr ? in.previous_view : in.view;
    f.exact565 = options.exact565 != 0;
    f.hub_keys = hub_keys_on;
    f.hub_log = hub_log;
    f.decals = int(options.decals);
    rules::SubstituteEntry e = entry;
    e.second_draw = rules::is_second_draw(substitute_services->props_enabled(),
                                          substitute_services->in_late_set(entry.object->node), position, late_start);
    return object_substitutes->apply(f, e, *substitute_services);
}

}  // namespace qel::scene_render
