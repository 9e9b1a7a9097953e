// The game's item table in guest RAM with one item, for the tests of the
// prop library inside the renderer.
#pragma once

#include <cstdint>
#include <string>

#include "tests/renderer/rules/ram_fixture.h"

namespace qel::scene_render::test {

// One kind-1 item named `name` whose scene node is `root`, present since the
// first scan (no pop-in).
inline void item_table(rules::TestRam& ram, const std::string& name, std::uint32_t root) {
    constexpr std::uint32_t kSlots = 0x80100000, kDefinition = 0x80110000;
    ram.u32(kSlots, kDefinition);
    ram.u32(kSlots + 4, root);
    ram.u32(kSlots + 208, 0);
    ram.u8(kSlots + 179, 255);
    ram.u32(kDefinition, 1);
    ram.text(kDefinition + 0x28, name);
    ram.u32(0x21CDA0, 1);
    ram.u32(0x21CDA8, kSlots);
}

}  // namespace qel::scene_render::test
