#include "runtime/gpu/stage_glue/setting_lookup.h"
#include "runtime/platform/process/option_words.h"

#include <cstdlib>

namespace qel::gpu {

std::string setting_value(const SettingPairs* list, const char* name, const char* fallback) {
    if (list) {
        for (const auto& [n, v] : *list)
            if (n == name) return v;
    }
    if (const char* v = ::qel::option_words(name)) return v;
    return fallback;
}

bool setting_flag(const SettingPairs* list, const char* name) {
    const std::string v = setting_value(list, name, "0");
    return !(v.empty() || v == "0" || v == "off" || v == "false");
}

std::string lowered(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

}  // namespace qel::gpu
