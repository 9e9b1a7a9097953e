// How the auto-player's log writes numbers: game states, level ids and exit
// modes in lower-case hexadecimal without prefix, run times and other
// doubles in the stream's default notation.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>

namespace qel::autoplay {

inline std::string hex(std::uint32_t v) {
    std::ostringstream s;
    s << std::hex << v;
    return s.str();
}

inline std::string number(double v) {
    std::ostringstream s;
    s << v;
    return s.str();
}

}  // namespace qel::autoplay
