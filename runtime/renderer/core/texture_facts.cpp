/*
 * Answers name questions about textures while a frame is recorded: two caches fetch a set's names
 * through names_of and sort them by a test, and material_names joins their answers into one
 * record. The request is a reference to the renderer's own pointer, so one long-lived object sees
 * names appear and vanish as that pointer is set and cleared.
 */
#include "runtime/renderer/core/texture_facts.h"

#include "runtime/renderer/core/scene_renderer.h"
#include "runtime/renderer/effects/remade_game_effects/texture_classes.h"
#include "runtime/renderer/resources/texture_cache.h"
#include "runtime/renderer/surfaces/fluids.h"

namespace qel::scene_render {

// Both caches call back through this, so a copied or moved object would still ask the old one for
// names.
TextureFacts::TextureFacts(TextureSupply* supply, const FrameRequest* const& request)
    : supply_(supply),
      request_(request),
      light_([this](std::uint32_t set) { return names_of(set); },
             [](std::string_view name) { return effects::fx_texture_kind(name); }),
      finishes_([this](std::uint32_t set) { return names_of(set); },
                [](std::string_view name) { return luminous_texture(name); }) {}

std::vector<std::string> TextureFacts::names_of(std::uint32_t set) const {
    if (supply_ == nullptr || request_ == nullptr || request_->ram.base == nullptr) return {};
    return supply_->texture_names(request_->ram, set);
}

std::string TextureFacts::model_dir_of(std::uint32_t set) const {
    if (supply_ == nullptr || request_ == nullptr || request_->ram.base == nullptr) return {};
    return supply_->model_dir(request_->ram, set);
}

rules::TextureNames TextureFacts::material_names(std::uint32_t texture) {
    rules::TextureNames n;
    if (texture == texture_id::kNone) return n;
    const auto [finish, luminous] = finishes_.finish_for(texture);
    n.finish = rules::finish::of(finish);
    n.luminous = luminous;
    n.beacon = light_.named_beacon(texture);
    n.fx_kind = light_.effect_class(texture);
    const std::string name = light_.name(texture);
    // A texture without a name keeps the default glass and water answers.
    if (!name.empty()) {
        n.glass = surfaces::glass_bits({name}).front();
        n.water = surfaces::name_marks_water(name);
    }
    return n;
}

void TextureFacts::flush() {
    light_.flush();
    finishes_.clear();
}

}  // namespace qel::scene_render
