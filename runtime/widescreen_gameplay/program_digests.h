// The routine digests the widescreen patch recognises the game by, taken
// from the game program itself: the import reads them from the program it
// verified (where each routine begins with the words the patch expects) and
// records them, and the start hands the recorded ones to the hook. Digests
// the build pins win over recorded ones.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "runtime/widescreen_gameplay/patch_image.h"

namespace qel::widescreen {

// The digest of each patched routine as the program's ELF load segments hold
// it, where the routine's first two words are the game's (kTargets); zero
// for a routine that begins otherwise or lies outside the loaded bytes, and
// for all of them when the bytes are no 32-bit little-endian ELF.
Digests digests_from_program(std::span<const std::uint8_t> elf);

// The manifest's form: three digests in kTargets order, as 16 lower-case
// hexadecimal digits each, separated by commas.
std::string digests_text(const Digests& digests);
// False (and `out` left alone) for any other text.
bool parse_digests_text(const std::string& text, Digests& out);

// The digests recorded with the import the run uses, set before the run
// thread starts and read when the patch is installed; zero until set.
void set_recorded_digests(const Digests& digests);
Digests recorded_digests();

// `pinned` with each zero entry taken from `recorded`.
Digests expected_digests(const Digests& pinned, const Digests& recorded);

}  // namespace qel::widescreen
