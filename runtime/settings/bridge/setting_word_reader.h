// The one strict reader of a setting's word where the renderer record is
// made: a row's words and the value each names, and the refusal of a word
// the row does not list (the catalog and the record disagreeing), by the
// setting's key and the word, never read as 0 or off.
#pragma once

#include <initializer_list>
#include <string>

namespace qel {

// A word of a setting's row and the value it names.
template <class T>
struct WordValue {
    const char* word;
    T value;
};

// Throws std::logic_error "KEY 'WORD' names no value of its renderer option".
[[noreturn]] void refuse_setting_word(const char* key, const std::string& word);

// The value `word` names among `row`; any other word is refused.
template <class T>
T setting_value_named(const char* key, const std::string& word, std::initializer_list<WordValue<T>> row) {
    for (const WordValue<T>& w : row)
        if (word == w.word) return w.value;
    refuse_setting_word(key, word);
}

// The level `word` names: i for the i-th of `levels`; any other word is
// refused.
int setting_level_named(const char* key, const std::string& word, std::initializer_list<const char*> levels);

// A switch's state: on for `on`, off for `off`; any other word is refused.
bool setting_switch_named(const char* key, const std::string& word, const char* on, const char* off);

}  // namespace qel
