/*
 * Looks a switch up by name in the given pairs, then the option words, then the default, and reads
 * the result as text or as on/off.
 */
#include "runtime/gpu/stage_glue/setting_lookup.h"
#include "runtime/platform/process/option_words.h"

namespace qel::gpu {

// The pointer leads into the caller's list and holds only while that list is unchanged.
const std::string* listed_setting(const SettingPairs* list, const char* name) {
    if (list) {
        for (const auto& [n, v] : *list)
            if (n == name) return &v;
    }
    return nullptr;
}

std::string setting_value(const SettingPairs* list, const char* name, const char* fallback) {
    if (const std::string* v = listed_setting(list, name)) return *v;
    if (const char* v = ::qel::option_words(name)) return v;
    return fallback;
}

// Case matters: "OFF" counts as on.
bool setting_words_on(const std::string& v) { return !(v.empty() || v == "0" || v == "off" || v == "false"); }

bool setting_flag(const SettingPairs* list, const char* name) {
    return setting_words_on(setting_value(list, name, "0"));
}

std::string lowered(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

}  // namespace qel::gpu
