// How the stage glue reads a presentation setting: from the pairs of an
// applied settings change first, then from the renderer record's field (or,
// for a diagnostic switch, the option words), then the default.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "runtime/platform/options/renderer_record.h"

namespace qel::gpu {

using SettingPairs = std::vector<std::pair<std::string, std::string>>;

// The value of the first pair named `name` in `list` (null when no list or none).
const std::string* listed_setting(const SettingPairs* list, const char* name);

// The first pair named `name` in `list` (when given), else the words of the
// record's `field` when given, else `fallback`.
template <class T>
std::string setting_value(const SettingPairs* list, const char* name, const RecordField<T>& field,
                          const char* fallback) {
    if (const std::string* v = listed_setting(list, name)) return *v;
    return field.given() ? field.words : std::string(fallback);
}
// A diagnostic switch: the first pair named `name` in `list` (when given),
// else the option words (even an empty value), else `fallback`.
std::string setting_value(const SettingPairs* list, const char* name, const char* fallback);

// A setting read as a switch: off for "", "0", "off" and "false" (exactly),
// on for every other value; "0" when nowhere set.
bool setting_words_on(const std::string& words);
template <class T>
bool setting_flag(const SettingPairs* list, const char* name, const RecordField<T>& field) {
    return setting_words_on(setting_value(list, name, field, "0"));
}
bool setting_flag(const SettingPairs* list, const char* name);
// `text` with its ASCII capitals made small.
std::string lowered(std::string text);

}  // namespace qel::gpu
