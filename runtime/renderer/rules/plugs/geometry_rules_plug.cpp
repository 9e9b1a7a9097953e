// The level geometry rules in the renderer: the repairs of a few level meshes
// made on a copy when a mesh is first uploaded, and the object substitutes:
// each frame object with a mesh is offered to them, and they may draw a prop
// of the prop library, a hub boss key, a lifted copy or the ooze puddle in
// its place. Without a loaded prop library only the ooze rule can apply; the
// ooze's acid decal goes into the effect runtime's decal pool.
#include <string>

#include "runtime/renderer/props/plugs/prop_substitutes.h"
#include "runtime/renderer/core/renderer_impl.h"
#include "runtime/renderer/hub/plugs/hub_switches.h"

namespace qel::scene_render {
namespace {

// The substitutes' decal in the effect pool's record: the fields follow
// each other in the same order (position, size, rotation, the two shape
// values, birth, the two parameter vectors, the two further values, seed,
// kind).
effects::DecalDesc effect_decal(const rules::DecalDesc& d) {
    const float values[18] = {d.position[0], d.position[1], d.position[2], d.size,       d.rotation,   d.shape[0],
                              d.shape[1],    d.birth,       d.params0[0],  d.params0[1], d.params0[2], d.params0[3],
                              d.params1[0],  d.params1[1],  d.params1[2],  d.params1[3], d.further[0], d.further[1]};
    effects::DecalDesc e;
    float* out[18] = {&e.pos[0],  &e.pos[1],  &e.pos[2],  &e.radius,  &e.angle,   &e.down,  &e.up,   &e.birth, &e.life,
                      &e.fade_out, &e.fade_in, &e.tint[0], &e.tint[1], &e.tint[2], &e.opacity, &e.glow, &e.wet, &e.flip};
    for (int i = 0; i < 18; ++i) *out[i] = values[i];
    e.seed = d.seed;
    e.kind = static_cast<effects::DecalKind>(d.kind);
    return e;
}

// The substitutes' services of the renderer: the prop library's (or none)
// with the effect runtime's decal pool.
class RendererSubstitutes final : public rules::SubstituteServices {
public:
    RendererSubstitutes(std::unique_ptr<rules::SubstituteServices> props, SceneRenderer::Impl& r)
        : props_(std::move(props)), r_(r) {}

    bool props_enabled() const override { return props_->props_enabled(); }
    bool in_late_set(std::uint32_t node) const override { return props_->in_late_set(node); }
    bool in_replaced_set(std::uint32_t node) const override { return props_->in_replaced_set(node); }
    bool any_replaced() const override { return props_->any_replaced(); }
    const rules::PropModel* by_name(std::string_view name) const override { return props_->by_name(name); }
    const rules::PropModel* match(const scene::SceneObject& o, const scene::Mesh& m, bool& hide,
                                  bool& icon) const override {
        return props_->match(o, m, hide, icon);
    }
    const rules::PropEntry* find(const scene::SceneObject& o) const override { return props_->find(o); }
    bool lift(std::uint64_t key, std::uint32_t& owner, float& amount) const override {
        return props_->lift(key, owner, amount);
    }
    scene::Mat34 prop_world(const rules::PropModel& model, const scene::SceneObject& o, const scene::Mesh& m, float t,
                            const scene::Mat34& camera, bool icon) const override {
        return props_->prop_world(model, o, m, t, camera, icon);
    }
    bool hub_key_world(const scene::Mesh& m, const scene::Mat34& world, const scene::Mat34& camera, char letter,
                       float angle, scene::Mat34& out) const override {
        return rules::hub_key_world(m, world, camera, letter, angle, out);
    }
    bool effects_gpu() const override { return r_.fx && r_.fx->gpu; }
    bool add_decal(const rules::DecalDesc& d, float now) override {
        return r_.fx != nullptr && r_.fx->decals.add(effect_decal(d), now);
    }

private:
    std::unique_ptr<rules::SubstituteServices> props_;
    SceneRenderer::Impl& r_;
};

}  // namespace

void SceneRenderer::Impl::init_geometry_rules(const Environment& environment) {
    rules::ModelDirectory model_dir;
    if (TextureSupply* supply = resources ? resources->supply() : nullptr) {
        model_dir = [supply](const scene::GuestRam& ram, std::uint32_t set) { return supply->model_dir(ram, set); };
    }
    const bool exact = options.exact565 != 0;
    resources->meshes().set_repair([exact, model_dir](const scene::GuestRam& ram, const scene::Mesh& mesh) {
        const MeshTraits t = mesh_traits(ram, mesh);
        return rules::repaired_for_upload(ram, mesh, {t.kind, std::uint8_t(t.valid ? 1 : 0)}, exact, model_dir);
    });
    ooze_rule = std::make_unique<rules::OozeRule>(std::move(model_dir));
    object_substitutes = std::make_unique<rules::ObjectSubstitutes>(*ooze_rule);
    std::unique_ptr<rules::SubstituteServices> props;
    if (props_on && prop_library) props = std::make_unique<PropSubstitutes>(*prop_library);
    else props = std::make_unique<rules::SubstituteServices>();
    substitute_services = std::make_unique<RendererSubstitutes>(std::move(props), *this);
    const HubSwitches hub = HubSwitches::read(environment);
    hub_keys_on = hub.keys;
    hub_log = hub.log;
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
    f.previous_view = in.previous != nullptr && in.previous_view != nullptr ? in.previous_view : in.view;
    f.exact565 = options.exact565 != 0;
    f.hub_keys = hub_keys_on;
    f.hub_log = hub_log;
    f.decals = int(options.decals);
    if (fx) {
        f.effect_frame_count = fx->frame.frame_counter;
        f.effects_clock = fx->frame.now;
    }
    rules::SubstituteEntry e = entry;
    e.second_draw = rules::is_second_draw(substitute_services->props_enabled(),
                                          substitute_services->in_late_set(entry.object->node), position, late_start);
    return object_substitutes->apply(f, e, *substitute_services);
}

}  // namespace qel::scene_render
