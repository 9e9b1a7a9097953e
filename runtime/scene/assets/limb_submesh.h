// The mesh of one severed limb piece: one part of a character mesh's limb
// split, drawn from both sides, with the holes the cut leaves closed by caps
// (fans around each hole's centre carrying a wound texture), so a flying
// piece shows a solid cut face instead of an open shell.
#pragma once

#include <cstdint>
#include <memory>

#include "runtime/scene/assets/mesh.h"

namespace qel::scene {

// Texture ids of the renderer's two procedural wound textures: one with a
// pale disc (bone) in its centre, one without.
constexpr uint32_t kWoundBoneTexture = 0xFFFFFFFBu;
constexpr uint32_t kWoundTexture = 0xFFFFFFFAu;

// The limb selector of a piece object: the part count asked of the split in
// the high nibble (2..10), the kept part's index plus 1 in the low nibble.
constexpr uint8_t limb_selector(unsigned parts, unsigned index) { return uint8_t(parts << 4 | (index + 1)); }

// The piece of `mesh` that `selector` names, with its cut capped in the
// style of the gore `material`; null for a selector outside 0x21..0xAA (or
// an index beyond its count) or an empty part. An allocation failure
// propagates as std::bad_alloc; nothing partial is returned.
std::unique_ptr<Mesh> limb_submesh(const Mesh& mesh, uint8_t selector, uint8_t material);

}  // namespace qel::scene
