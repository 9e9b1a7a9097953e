// Where the sound-design engine's content is found: the first of the
// installed sound pack and the development map files, beside the program,
// that can be opened for reading.
#pragma once

#include <string>

namespace qel {

// Relative to `base` (a folder path ending in a separator, or empty for the
// current folder); empty when none opens.
std::string sound_design_map(const std::string& base);
// Relative to the program's folder as SDL reports it.
std::string sound_design_map();

}  // namespace qel
