// Native code at start-up: whether the build's translated functions belong to
// the game program read from the disk, told in one line. A translation of
// another program would run wrong code, so then the interpreter runs it all.
#pragma once

#include <cstdint>
#include <string>

namespace qel {

struct NativeCodeChoice {
    std::string line;              // "Native code: ...", no line break
    bool use_translation = false;  // the translation is the disk's program
};

// The decision over given facts: `program_sha256` of the bytes read from the
// disk, `translated_sha256` of the translated program ("" when the build has
// none) and its function count. Digests compare without regard to case.
NativeCodeChoice choose_native_code(const std::string& program_sha256, const std::string& translated_sha256,
                                    std::uint32_t translated_functions);

// The decision for this build's translation, applied: translated functions
// are switched off (qel::set_translated_code_enabled) unless they are used.
// Call it once the program is read and before the first run slice.
NativeCodeChoice settle_native_code(const std::string& program_sha256);

}  // namespace qel
