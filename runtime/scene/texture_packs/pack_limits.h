// What the high-definition texture packs may cost. The packs are files that
// anyone can drop beside the program, so every read is bounded before it
// allocates: a pack that asks for more is refused with one line (see
// pack_report.h) and the game keeps its own textures.
//
// Memory budget:
// - index.txt: at most kMaxIndexFileBytes are read (a larger file is refused
//   whole) and at most kMaxIndexKeys keys are kept; with two 16-character
//   strings per key an index stays below about 12 MiB.
// - CURRENT: only its first kMaxCurrentBytes are read.
// - The merged monster index reads at most kMaxMonsterFolders folders and
//   keeps at most kMaxIndexKeys keys in all.
// - The character cache keeps at most kMaxCharacterNames names of at most
//   kMaxCharacterNameBytes characters.
// - One image: the file (at most kMaxImageFileBytes) is read whole; its width
//   and height are checked against the size rule from its header before any
//   pixel is decoded, so the output is at most 2048 x 2048 x 4 = 16 MiB.
//   WebP decodes straight into the output; PNG and JPEG decode into one
//   buffer of the output's size that is then copied, with the PNG inflater
//   holding about one more. Peak per decode: the file plus three outputs,
//   at most 80 MiB, on the calling thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qel::textures {

constexpr std::uint32_t kMaxTextureSide = 256;  // game textures above this have no replacement
constexpr std::uint32_t kMaxScale = 8;
constexpr std::size_t kMaxIndexFileBytes = std::size_t{8} << 20;
constexpr std::size_t kMaxIndexKeys = 65536;
constexpr std::size_t kMaxCurrentBytes = 256;
constexpr std::size_t kMaxMonsterFolders = 256;
constexpr std::size_t kMaxCharacterNames = 256;
constexpr std::size_t kMaxCharacterNameBytes = 128;
constexpr std::size_t kMaxImageFileBytes = std::size_t{32} << 20;

}  // namespace qel::textures
