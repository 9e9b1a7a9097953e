// Test helper: a lookup of variables' words by name over a map the test
// holds (null for a name the map lacks); the map must outlive the lookup.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

namespace qel::test {

inline std::function<const char*(const char*)> lookup_in(const std::map<std::string, std::string>& words) {
    return [&words](const char* name) -> const char* {
        const auto found = words.find(name);
        return found == words.end() ? nullptr : found->second.c_str();
    };
}

// The same lookup giving the words as a copy (none for an absent name), for
// readers that take no pointers.
inline std::function<std::optional<std::string>(const char*)> words_of(std::function<const char*(const char*)> lookup) {
    return [lookup = std::move(lookup)](const char* name) -> std::optional<std::string> {
        const char* words = lookup(name);
        if (!words) return std::nullopt;
        return std::string(words);
    };
}

}  // namespace qel::test
