// --version: the release, the build and the native code of this program.
#include "runtime/app/start/version_text.h"

#include "runtime/app/start/release_check.h"
#include "runtime/cpu/registry.h"
#include "runtime/import/release_facts.h"

#ifndef QEL_BUILD_TYPE
// Puts together the text of --version from the release, the build and the translated native code.
// The overload without arguments supplies this build's facts to the one that takes them as
// parameters, so the wording can be produced for other facts too. The build type falls back to
// "unknown" when the build system defines none.
#define QEL_BUILD_TYPE "unknown"
#endif

namespace qel {

std::string build_text() {
    std::string compiler;
#if defined(__clang__)
    // Clang defines __GNUC__ as well, so it has to be tested first or it would be reported as gcc.
    compiler = "clang " __clang_version__;
#elif defined(__GNUC__)
    compiler = "gcc " __VERSION__;
#else
    compiler = "unknown compiler";
#endif
    return std::string("build ") + __DATE__ + " " + __TIME__ + ", " + compiler;
}

std::string version_text(const std::string& build_type, std::uint32_t functions, const std::string& program_sha256) {
    std::string text = "qel_port ";
    text += build_release_version();
    text += ", plays Tolvane Ashkeep ";
    text += release_facts().version;
    text += "\nBuild type: ";
    text += build_type.empty() ? std::string("unknown") : build_type;
    text += " (";
    text += build_text();
    text += ")\nNative code: ";
    // Without translated functions there is no program hash to print, so the text ends here.
    if (functions == 0) {
        text += "none built in; the game program runs in the interpreter (tools/run.sh translates it once)\n";
        return text;
    }
    text += std::to_string(functions);
    text += functions == 1 ? " translated function" : " translated functions";
    text += " of the game program with SHA-256 ";
    text += program_sha256.empty() ? std::string("unknown") : program_sha256;
    text += "\n";
    return text;
}

std::string version_text() {
    return version_text(QEL_BUILD_TYPE, translated_function_count(), translated_program_sha256());
}

}  // namespace qel
