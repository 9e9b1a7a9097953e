// The translated program as the runtime sees it: how many functions the build
// linked, the SHA-256 of the program they were translated from, and the
// switch that keeps them out of the dispatcher's reach.
#pragma once

#include <cstdint>
#include <string>

namespace qel {

// The functions of the linked translation (0 when there is none).
std::uint32_t translated_function_count();
// The 64 lower-case hexadecimal digits of the SHA-256 of the ELF the linked
// translation was made from (the table's qel_translated_program_sha256()),
// "" when the build has none.
std::string translated_program_sha256();

// Whether the dispatcher and the interpreter find translated functions. Off,
// every guest pc runs in the interpreter, as in a build without translated
// code (the runtime's own exception vector stays). Change it only between
// run slices.
void set_translated_code_enabled(bool enabled);
bool translated_code_enabled();

}  // namespace qel
