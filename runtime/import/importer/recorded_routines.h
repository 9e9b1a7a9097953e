// The widescreen routines' digests of an import made before they were
// recorded: taken once from the game program kept in the data folder and
// added to its manifest, so that the widescreen patch recognises the
// player's program at every later start.
#pragma once

#include <string>

#include "runtime/import/importer/manifest.h"
#include "runtime/import/release_facts.h"

namespace qel::import {

// When `data`'s manifest has no widescreen routines' digests: reads the
// imported program (at most the release's program size), holds it to the
// SHA-256 the import recorded, takes the digests from it, appends them to
// the manifest through the atomic write and sets them in `data`. True when
// `data` has them afterwards; otherwise false with the reason in `*why`
// (when not null), the manifest left as it was.
bool complete_widescreen_digests(GameData& data, const ReleaseFacts& facts, std::string* why);

}  // namespace qel::import
