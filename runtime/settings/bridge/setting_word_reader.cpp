// The strict reader of a setting's word where the renderer record is made.
#include "runtime/settings/bridge/setting_word_reader.h"

#include <stdexcept>

namespace qel {

void refuse_setting_word(const char* key, const std::string& word) {
    throw std::logic_error(std::string(key) + " '" + word + "' names no value of its renderer option");
}

int setting_level_named(const char* key, const std::string& word, std::initializer_list<const char*> levels) {
    int level = 0;
    for (const char* name : levels) {
        if (word == name) return level;
        ++level;
    }
    refuse_setting_word(key, word);
}

bool setting_switch_named(const char* key, const std::string& word, const char* on, const char* off) {
    return setting_value_named<bool>(key, word, {{on, true}, {off, false}});
}

}  // namespace qel
