/*
 * Translates between the prop library's records and those of the substitute rules. wrap makes one
 * lasting record per library model, and source leads from that record's address back to the model.
 * match and find also remember per node what prop_world and lift read later, so they must run
 * first for an object. These const methods write to mutable members without a lock, so calls on
 * one instance must not overlap between threads.
 */
#include "runtime/renderer/props/plugs/prop_substitutes.h"

#include <string>

namespace qel::scene_render {

const rules::PropModel* PropSubstitutes::wrap(const props::PropModel* model) const {
    if (model == nullptr) return nullptr;
    auto& slot = wrapped_[model];
    if (!slot) {
        slot = std::make_unique<Wrapped>();
        slot->record.flags = model->flags;
        slot->record.spin = model->spin;
        // The mesh is shared with the library model, while flags and spin are copied once, on the
        // first wrap.
        slot->record.mesh = &model->mesh;
        slot->source = model;
        sources_[&slot->record] = model;
    }
    return &slot->record;
}

const props::PropModel* PropSubstitutes::source(const rules::PropModel& model) const {
    auto it = sources_.find(&model);
    return it != sources_.end() ? it->second : nullptr;
}

const rules::PropModel* PropSubstitutes::by_name(std::string_view name) const {
    return wrap(library_.by_name(std::string(name)));
}

const rules::PropModel* PropSubstitutes::match(const scene::SceneObject& object, const scene::Mesh& mesh, bool& hide,
                                               bool& icon) const {
    const props::Icon* placed_by = nullptr;
    const props::PropModel* model = library_.match(object, mesh, hide, placed_by);
    icon = placed_by != nullptr;
    // Without the erase, prop_world could place the object by an icon from an earlier match.
    if (placed_by != nullptr) icons_[object.node] = placed_by;
    else icons_.erase(object.node);
    return wrap(model);
}

const rules::PropEntry* PropSubstitutes::find(const scene::SceneObject& object) const {
    const props::NodeEntry* found = library_.find(object);
    if (found == nullptr) return nullptr;
    found_[object.node] = *found;
    entry_.key = object.node;
    entry_.model = wrap(found->model);
    // Each successful find refills this one entry, so a caller must read or copy it before the
    // next call.
    return &entry_;
}

bool PropSubstitutes::lift(std::uint64_t key, std::uint32_t& owner, float& amount) const {
    auto it = found_.find(key);
    if (it == found_.end() || it->second.model == nullptr) return false;
    owner = it->second.root;
    amount = it->second.model->lift;
    return true;
}

scene::Mat34 PropSubstitutes::prop_world(const rules::PropModel& model, const scene::SceneObject& object,
                                         const scene::Mesh& mesh, float time, const scene::Mat34& camera,
                                         bool icon) const {
    const props::PropModel* m = source(model);
    // A record that wrap did not make leaves the object at its own transform.
    if (m == nullptr) return object.world;
    const props::Icon* placed_by = nullptr;
    if (icon) {
        auto it = icons_.find(object.node);
        if (it != icons_.end()) placed_by = it->second;
    }
    return library_.place(*m, object, mesh, time, camera, placed_by);
}

}  // namespace qel::scene_render
