// The process environment as its array and texts, to tell that nothing
// wrote it: two images are equal when the array is the same one and holds
// the same entries.
#pragma once

#include <string>
#include <vector>

extern char** environ;

namespace qel::test {

struct EnvironmentImage {
    char** array = nullptr;
    std::vector<std::string> entries;
    static EnvironmentImage now() {
        EnvironmentImage e;
        e.array = environ;
        for (char** p = environ; p != nullptr && *p != nullptr; ++p) e.entries.emplace_back(*p);
        return e;
    }
    bool operator==(const EnvironmentImage&) const = default;
};

}  // namespace qel::test
