// Where the running program lies: the one routine every part uses to find
// files shipped beside the program (assets, packs, the data folder).
#pragma once

#include <filesystem>

namespace qel {

// The running program's own file (/proc/self/exe); empty when it cannot be read.
std::filesystem::path own_program_path();

// The folder holding the running program; the current folder when the
// program's file cannot be read, "." when neither can.
std::filesystem::path own_program_folder();

}  // namespace qel
