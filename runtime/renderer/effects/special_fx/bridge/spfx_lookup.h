// The classification of one draw by the special effects director's per-model
// tables: a draw key (model << 16 | entry) looked up in one of the director's
// two cache pairs (0 object classes, 1 texture classes), the model's names
// read on a miss through a name reader. A model whose names cannot be read
// is asked again on later calls until it has failed more than three times;
// it is then stored without names so that it is not read again.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "runtime/renderer/effects/special_fx/director/spfx_core.h"

namespace qel::spfx {

// Reads the names of a model's draws (in entry order) and its folder; false
// when they cannot be read now.
using SpfxNameReader = std::function<bool(std::uint32_t model, std::vector<std::string>& names, std::string& folder)>;

constexpr int kSpfxObjectClasses = 0;
constexpr int kSpfxTextureClasses = 1;

// The class of draw `key`, or null (no effect draw, or the names are not
// readable); a failed read adds one to `failed_reads`.
const spfx::ClassResult* spfx_lookup(spfx::SpfxCore& core, int pair, std::uint32_t key, const SpfxNameReader& reader,
                                     std::uint32_t& failed_reads);

// Whether the texture-class table already knows texture set `model` and it
// has no effect class at all (its draws can be skipped unclassified).
bool spfx_set_without_effects(spfx::SpfxCore& core, std::uint32_t model);

}  // namespace qel::spfx
