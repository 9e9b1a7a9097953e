// How the stage glue reads a diagnostic switch: from a list of pairs
// first, then from the option words, then the default.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "runtime/platform/options/renderer_record.h"

namespace qel::gpu {

using SettingPairs = std::vector<std::pair<std::string, std::string>>;

// The value of the first pair named `name` in `list` (null when no list or none).
const std::string* listed_setting(const SettingPairs* list, const char* name);

// A diagnostic switch: the first pair named `name` in `list` (when given),
// else the option words (even an empty value), else `fallback`.
std::string setting_value(const SettingPairs* list, const char* name, const char* fallback);

// A setting read as a switch: off for "", "0", "off" and "false" (exactly),
// on for every other value; "0" when nowhere set.
bool setting_words_on(const std::string& words);
bool setting_flag(const SettingPairs* list, const char* name);
// `text` with its ASCII capitals made small.
std::string lowered(std::string text);

}  // namespace qel::gpu
