// The HUD alias table: which replacement key stands in for a HUD texture in
// the captures on display.
#include <mutex>

#include "runtime/scene/texture_packs/texture_packs.h"

namespace qel::textures {
namespace {

HudAliasMap& hud_alias_table() {
    // process-wide: the HUD aliases of the texture packs, which the board's picture and the renderer read without a run
    static HudAliasMap table;
    return table;
}

std::mutex& hud_alias_mutex() {
    // process-wide: the HUD aliases of the texture packs, which the board's picture and the renderer read without a run
    static std::mutex m;
    return m;
}

}  // namespace

// process-wide: the HUD aliases of the texture packs, which the board's picture and the renderer read without a run
std::atomic<bool> hud_alias_active{false};
std::atomic<HudAliasProvider> hud_alias_provider{nullptr};

void set_hud_aliases(HudAliasMap aliases) {
    if (aliases.empty() && !hud_alias_active.load()) return;
    std::lock_guard lock(hud_alias_mutex());
    hud_alias_table().swap(aliases);
    hud_alias_active.store(!hud_alias_table().empty());
}

std::string hud_alias(std::uint64_t key) {
    if (key == 0 || !hud_alias_active.load()) return {};
    std::lock_guard lock(hud_alias_mutex());
    const auto found = hud_alias_table().find(key);
    return found == hud_alias_table().end() ? std::string() : found->second;
}

}  // namespace qel::textures
