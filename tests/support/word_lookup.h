// Test helper: a lookup of variables' words by name over a map the test
// holds (null for a name the map lacks); the map must outlive the lookup.
#pragma once

#include <functional>
#include <map>
#include <string>

namespace qel::test {

inline std::function<const char*(const char*)> lookup_in(const std::map<std::string, std::string>& words) {
    return [&words](const char* name) -> const char* {
        const auto found = words.find(name);
        return found == words.end() ? nullptr : found->second.c_str();
    };
}

}  // namespace qel::test
