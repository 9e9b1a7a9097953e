// The part names of a model, as the game keeps them beside the model's
// header: the object classes of the special effects are read from them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/scene/guest_ram.h"

namespace qel::spfx {

// The names of model `model`'s parts by part index, from the model table
// (the header address at 0x247F30 + 4 x model; its part-name table from
// offset +0x58 to offset +0x5C, +0x60 parts, records of 24 bytes: the name,
// at most 15 characters, and the part index at +0x14). A part no record
// names is "#" and its index. False, with `names` left alone, when the
// model is 256 or more, its header is no RAM address below 0x807FFF99, or
// the table is empty, reversed, over 0x30000 bytes, of more than 8,192
// parts or outside RAM.
bool read_part_names(const scene::GuestRam& ram, std::uint32_t model, std::vector<std::string>& names);

}  // namespace qel::spfx
