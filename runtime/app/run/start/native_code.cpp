// Native code at start-up: the translated program's digest against the disk's.
#include "runtime/app/run/start/native_code.h"

#include <algorithm>
#include <cctype>

#include "runtime/cpu/registry.h"

namespace qel {
namespace {

// Compares two program digests and turns the result into a switch setting and a line of text.
// settle_native_code passes this build's digest and function count to choose_native_code, which
// only works on its arguments, and then applies the answer before returning it. This helper lowers
// both digests first, since the comparison itself is an exact string match.
std::string lower(std::string text) {
    // The lambda takes unsigned char because std::tolower is undefined for negative values other
    // than EOF.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

NativeCodeChoice choose_native_code(const std::string& program_sha256, const std::string& translated_sha256,
                                    std::uint32_t translated_functions) {
    NativeCodeChoice choice;
    const std::string program = lower(program_sha256);
    const std::string translated = lower(translated_sha256);
    // Tested before the comparison: two empty digests would compare equal and switch on a
    // translation that does not exist.
    if (translated.empty()) {
        choice.line = "Native code: none in this build; the game program runs in the interpreter";
    } else if (program != translated) {
        choice.line = "Native code: the translated program differs from the disk's (sha256 " + translated +
                      ", the disk's " + (program.empty() ? std::string("unknown") : program) +
                      "); the game program runs in the interpreter";
    } else {
        choice.use_translation = true;
        choice.line = "Native code: " + std::to_string(translated_functions) +
                      (translated_functions == 1 ? " translated function" : " translated functions") +
                      " for this disk's program";
    }
    return choice;
}

NativeCodeChoice settle_native_code(const std::string& program_sha256) {
    NativeCodeChoice choice =
        choose_native_code(program_sha256, translated_program_sha256(), translated_function_count());
    // Called for false as well as true, so the switch follows this decision whatever it held
    // before.
    set_translated_code_enabled(choice.use_translation);
    return choice;
}

}  // namespace qel
