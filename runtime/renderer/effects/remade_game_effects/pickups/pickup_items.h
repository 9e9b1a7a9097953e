// The game's pickup items in guest RAM (potions, food, keys, runes, power-up
// icons, quest objects, treasure), read every frame: which pickup effect
// each gets by its name, which scene nodes belong to it, its world bounds
// from the objects that draw it, and which of the game's draws the effect
// replaces.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "runtime/scene/assets/mesh.h"
#include "runtime/scene/guest_ram.h"
#include "runtime/scene/scene_frame.h"

namespace qel::effects {

// An item named exactly `from` is treated as if named `to`.
struct PickupAlias {
    std::string from, to;
};

// The pickup log level from a variable's value (null: unset): 0 unset, else
// the value's number, anything below 2 (text too) giving 1.
int pickup_log_level(const char* value);
// FROM:TO split at the first colon (TO cut to 16 characters); none without a colon.
std::optional<PickupAlias> pickup_alias(const char* value);

struct PickupItemsOptions {
    int log_level = 0;
    std::optional<PickupAlias> alias;
    // QEL_SCENE_PICKUP_FX_LOG and QEL_SCENE_PICKUP_FX_ALIAS, read once.
    static const PickupItemsOptions& from_environment();
};

class PickupFxItems {
public:
    struct Item {
        std::uint32_t style = 0;
        std::uint32_t node = 0;
        std::uint32_t variant = 0;
        std::uint32_t reserved = 0;
        std::uint32_t coin = 0;
        std::int32_t model_row = -1;
        std::int32_t sparkle_row = -1;
        std::vector<std::uint16_t> objects;
        float low[3] = {1e30f, 1e30f, 1e30f};
        float high[3] = {-1e30f, -1e30f, -1e30f};
        std::uint8_t seen = 0;
    };

    explicit PickupFxItems(PickupItemsOptions options = PickupItemsOptions::from_environment());

    void scan(const scene::GuestRam& ram);
    int item_of(const scene::SceneObject& object) const;
    void gather(const scene::SceneObject& object, const scene::Mesh& mesh, std::uint16_t object_index);
    static bool is_shadow(const scene::SceneObject& object, const scene::Mesh& mesh);
    bool hides(const scene::SceneObject& object, const scene::Mesh& mesh) const;

    const std::vector<Item>& items() const { return items_; }
    int log_level() const { return options_.log_level; }
    std::size_t printed_lines() const { return printed_.size(); }

private:
    void map_subtree(const scene::GuestRam& ram, std::uint32_t root, int item);

    PickupItemsOptions options_;
    std::unordered_map<std::uint32_t, int> nodes_;
    std::unordered_set<std::uint32_t> roots_;
    std::vector<Item> items_;
    std::unordered_set<std::string> printed_;
};

}  // namespace qel::effects
