// The prop library behind the object substitutes: the substitutes ask for
// props by name, for the model that stands for a pickup item, for its
// placement and for the lift of a small item card; the library answers in
// its own records, which this turns into the substitutes' (one record per
// library model, kept as long as the library). The other questions of the
// substitutes (pedestals, decals) keep their "none" answers here; a
// subclass may serve them.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>

#include "runtime/renderer/props/prop_library.h"
#include "runtime/renderer/rules/substitutes.h"

namespace qel::scene_render {

class PropSubstitutes : public rules::SubstituteServices {
public:
    explicit PropSubstitutes(const props::PropLibrary& library) : library_(library) {}

    bool props_enabled() const override { return library_.size() > 0; }
    bool in_late_set(std::uint32_t node) const override { return library_.covered_twice().contains(node); }
    bool in_replaced_set(std::uint32_t node) const override { return library_.covered().contains(node); }
    bool any_replaced() const override { return !library_.covered().empty(); }
    const rules::PropModel* by_name(std::string_view name) const override;
    const rules::PropModel* match(const scene::SceneObject& object, const scene::Mesh& mesh, bool& hide,
                                  bool& icon) const override;
    const rules::PropEntry* find(const scene::SceneObject& object) const override;
    bool lift(std::uint64_t key, std::uint32_t& owner, float& amount) const override;
    scene::Mat34 prop_world(const rules::PropModel& model, const scene::SceneObject& object, const scene::Mesh& mesh,
                            float time, const scene::Mat34& camera, bool icon) const override;

    // The library model a substitutes' record stands for (null when it is not one of ours).
    const props::PropModel* source(const rules::PropModel& model) const;

private:
    const rules::PropModel* wrap(const props::PropModel* model) const;

    const props::PropLibrary& library_;
    struct Wrapped {
        rules::PropModel record;
        const props::PropModel* source = nullptr;
    };
    mutable std::unordered_map<const props::PropModel*, std::unique_ptr<Wrapped>> wrapped_;
    mutable std::unordered_map<const rules::PropModel*, const props::PropModel*> sources_;
    // What find and match saw, for lift and prop_world of the same object.
    mutable std::unordered_map<std::uint64_t, props::NodeEntry> found_;
    mutable std::unordered_map<std::uint32_t, const props::Icon*> icons_;
    mutable rules::PropEntry entry_;
};

}  // namespace qel::scene_render
