// The sizes the Voodoo2 device's GPU renderer says it draws its pictures
// at, read from a run's standard error.
#pragma once

#include <regex>
#include <string>
#include <vector>

namespace qel::scene_window {

struct Size {
    unsigned width = 0, height = 0;
    bool operator==(const Size&) const = default;
};

// The sizes of the Voodoo2 picture's GPU renderer, in the order they came.
inline std::vector<Size> voodoo_pictures(const std::string& err) {
    static const std::regex line("Voodoo2 device: GPU pictures of (\\d+)x(\\d+) from now on");
    std::vector<Size> out;
    for (std::sregex_iterator i(err.begin(), err.end(), line), end; i != end; ++i)
        out.push_back({unsigned(std::stoul((*i)[1])), unsigned(std::stoul((*i)[2]))});
    return out;
}

}  // namespace qel::scene_window
