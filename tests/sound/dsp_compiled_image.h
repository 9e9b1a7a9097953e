// The test program image of the compiled-run tests (QEL_DSP_COMPILED_IMAGE,
// lines of a hex address and the hex words from it, '#' lines and empty
// lines skipped) and the handler and compiled-run tables the build
// generates from it.
#pragma once

#include <cstdint>
#include <fstream>
#include <map>
#include <span>
#include <sstream>
#include <string>

#include "runtime/sound/dsp/adsp2104.h"

namespace qel::dsp_test {

std::span<const Adsp2104::FixedEntry> image_table();
std::span<const Adsp2104::FixedBlock> block_table();

// The program image the runs were generated from: its words by address.
inline std::map<unsigned, uint32_t> compiled_image() {
    std::ifstream in(QEL_DSP_COMPILED_IMAGE);
    std::map<unsigned, uint32_t> words;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string token;
        fields >> token;
        unsigned at = (unsigned)std::stoul(token, nullptr, 16);
        while (fields >> token) words[at++] = (uint32_t)std::stoul(token, nullptr, 16);
    }
    return words;
}

}  // namespace qel::dsp_test
