// The program's version as --version prints it: the release, the game
// release it plays, the build type and compiler, and the native code built
// in; and the build line the PC menu shows.
#pragma once

#include <cstdint>
#include <string>

namespace qel {

// "build DATE TIME, COMPILER VERSION".
std::string build_text();

// The lines of --version, each ended by a newline, over given facts:
// `functions` translated functions of the program with `program_sha256`
// (0 and "" when the build has none).
std::string version_text(const std::string& build_type, std::uint32_t functions, const std::string& program_sha256);
// The same for this build.
std::string version_text();

}  // namespace qel
