// The function table of a build without translated game code.
#include "runtime/cpu/runtime.h"

extern "C" {
const qel_function_entry qel_functions[1] = {{0, 0, nullptr, nullptr}};
const uint32_t qel_function_count = 0;
// No program was translated.
const char* qel_translated_program_sha256() { return ""; }
}
