// The wooden barrels broken lately: scanned from the game's object table
// before the objects of every frame (not on the exact path), so that the
// object pass can leave out the game's explosion puff drawn over each one.
#include <string>
#include <vector>

#include "runtime/renderer/core/renderer_impl.h"

namespace qel::scene_render {
namespace {

// The explosion names are read from the texture supply, one set at a time.
class SetNames final : public effects::BrokenBarrels::Names {
public:
    explicit SetNames(const TextureFacts& facts) : facts_(facts) {}
    std::vector<std::string> texture_names(std::uint32_t set) override { return facts_.names_of(set); }

private:
    const TextureFacts& facts_;
};

}  // namespace

void SceneRenderer::Impl::barrel_scan(const scene::GuestRam& ram) {
    if (options.exact565 != 0 || ram.base == nullptr || request == nullptr) return;
    broken_barrels.scan(ram, request->values.time);
}

bool SceneRenderer::Impl::barrel_puff(const scene::SceneObject& object, std::uint32_t texture) {
    // Without a texture source no texture is known to be an explosion.
    if (!texture_facts || resources->supply() == nullptr) return false;
    SetNames names(*texture_facts);
    const float at[3] = {object.world[9], object.world[10], object.world[11]};
    return broken_barrels.is_puff(at, texture, &names, options.exact565 != 0);
}

}  // namespace qel::scene_render
