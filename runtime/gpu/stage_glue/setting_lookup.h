// How the stage glue reads a presentation variable: from the pairs of an
// applied settings change first, then from the environment, then the
// default.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace qel::gpu {

using SettingPairs = std::vector<std::pair<std::string, std::string>>;

// The first pair named `name` in `list` (when given), else the environment
// (even an empty value), else `fallback`.
std::string setting_value(const SettingPairs* list, const char* name, const char* fallback);
// A setting read as a switch: off for "", "0", "off" and "false" (exactly),
// on for every other value; "0" when nowhere set.
bool setting_flag(const SettingPairs* list, const char* name);
// `text` with its ASCII capitals made small.
std::string lowered(std::string text);

}  // namespace qel::gpu
