// The check every library the program loads at run time passes first (the
// vendor kits, the shader-preset runtime): only code that nobody but root
// or this user could have put there is loaded.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace qel {

// True when `path` (links followed: what the loader would open) is a
// regular file owned by root or by `owner_uid` and not writable by group or
// others. Otherwise false, with a sentence saying why into `*why` (when
// not null).
bool library_trusted(const std::filesystem::path& path, std::uint32_t owner_uid, std::string* why);
// The same for the user the program runs as.
bool library_trusted(const std::filesystem::path& path, std::string* why);

}  // namespace qel
