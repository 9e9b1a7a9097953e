// Refusal lines of the high-definition texture packs: one line for every
// pack file or entry that is refused as unsafe, oversized or damaged,
// "HD texture pack refused: <file or folder>: <why>". They go to standard
// error unless a sink is installed (the tests collect them).
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace qel::textures {

using RefusalSink = std::function<void(const std::string& line)>;

// Installs a sink for the refusal lines (an empty one restores standard
// error) and returns the one it replaces.
RefusalSink set_refusal_sink(RefusalSink sink);

void report_refusal(const std::filesystem::path& where, std::string_view why);

}  // namespace qel::textures
