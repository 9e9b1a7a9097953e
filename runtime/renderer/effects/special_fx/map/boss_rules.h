// The boss attack textures: a fixed table keyed by the boss's model folder and
// the texture name.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/renderer/effects/special_fx/frame/element.h"
#include "runtime/renderer/effects/special_fx/vocabulary.h"

namespace qel::spfx {

struct BossFxRule {
    const char* texture;
    std::uint16_t bosses;  // mask of boss folders
    bool prefix;           // prefix match; exact otherwise
    Category category;
    Element element;
    std::uint8_t tier;
    std::uint8_t weight;
    const char* part;
    std::uint8_t flags;  // kClassNoLight, kClassSlowPulse
};

inline constexpr std::size_t kBossFxRuleCount = 120;

// The boss-folder mask of a lower-cased model directory; 0 for none.
[[nodiscard]] std::uint16_t boss_of_dir(std::string_view lower_dir);
// The index of the first row fitting an upper-cased base name (trailing digits
// removed) in a lower-cased directory; -1 for none.
[[nodiscard]] int boss_fx_find(std::string_view base, std::string_view lower_dir);
[[nodiscard]] const BossFxRule& boss_fx_rule(std::size_t row);

}  // namespace qel::spfx
