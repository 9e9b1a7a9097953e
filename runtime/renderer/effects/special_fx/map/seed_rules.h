// The built-in classification of effect textures by the game's naming habits:
// boss attack textures, hero move textures and a fixed list of effect
// prefixes. It applies where no effect-map entry matches.
#pragma once

#include <string_view>

#include "runtime/renderer/effects/special_fx/frame/class_result.h"

namespace qel::spfx {

// `name` as the texture has it; `lower_dir` the lower-cased model directory.
// Only boss rows set `part_name`.
[[nodiscard]] ClassResult seed_classify(std::string_view name, std::string_view lower_dir);

}  // namespace qel::spfx
