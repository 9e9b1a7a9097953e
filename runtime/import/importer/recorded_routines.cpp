// Completing an older import with the widescreen routines' digests.
#include "runtime/import/importer/recorded_routines.h"

#include <exception>
#include <vector>

#include "runtime/import/atomic_file.h"
#include "runtime/import/digest.h"
#include "runtime/platform/files/bounded_file.h"
#include "runtime/widescreen_gameplay/program_digests.h"

namespace qel::import {
namespace {

// A manifest is a few hundred bytes of keys and paths.
constexpr std::uint64_t kManifestLimit = 1u << 20;

// Always returns false, so a caller can record the reason and leave in one return statement.
bool refuse(std::string* why, const std::string& text) {
    if (why != nullptr) *why = text;
    return false;
}

}  // namespace

bool complete_widescreen_digests(GameData& data, const ReleaseFacts& facts, std::string* why) {
    // Digests already present end the call before any file is read, so repeating it after a
    // success costs nothing.
    if (!data.digests.widescreen_routines.empty()) return true;
    try {
        const std::vector<std::uint8_t> program =
            read_file_within(data.executable, facts.game_program_size, "the imported game program");
        // An empty recorded SHA-256 is refused like a mismatch: without it nothing ties this file
        // to the import, and digests of a changed program would be recorded as genuine.
        if (data.digests.executable_sha256.empty() ||
            sha256_fast::hex(program.data(), program.size()) != data.digests.executable_sha256)
            return refuse(why, "the imported game program " + path_text(data.executable) +
                                   " differs from the one its import recorded");
        const std::string digests = widescreen::digests_text(widescreen::digests_from_program(program));
        std::string manifest = read_text_within(data.manifest, kManifestLimit, "the import manifest");
        // Without this newline the new key would run on into an unterminated last line, "a=1"
        // becoming "a=1widescreen_routines_fnv1a64=...".
        if (!manifest.empty() && manifest.back() != '\n') manifest += '\n';
        manifest += "widescreen_routines_fnv1a64=" + digests + "\n";
        write_file_atomically(path_text(data.manifest), std::vector<std::uint8_t>(manifest.begin(), manifest.end()));
        // Set only after the write returns; if it throws, `data` still lacks the digests and a
        // later call tries again.
        data.digests.widescreen_routines = digests;
        return true;
    } catch (const std::exception& e) {
        return refuse(why, e.what());
    }
}

}  // namespace qel::import
