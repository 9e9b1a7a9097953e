/*
 * Maps an upper-cased name to a class number by its prefix; the comparison is case-sensitive, so
 * lower-case names match nothing.
 */
#include "runtime/renderer/effects/special_fx/hero_class.h"

namespace qel::spfx {

std::uint8_t class_from_name(std::string_view upper_name) {
    for (std::size_t cls = 0; cls < kHeroClassPrefixes.size(); ++cls) {
        for (std::string_view prefix : kHeroClassPrefixes[cls]) {
            if (upper_name.starts_with(prefix)) return static_cast<std::uint8_t>(cls);
        }
    }
    return kNoHeroClass;
}

}  // namespace qel::spfx
