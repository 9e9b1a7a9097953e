// qel::Stop: the one orderly way guest execution ends.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace qel {

class Stop : public std::runtime_error {
public:
    Stop(std::string kind_, std::string message, uint32_t pc_, uint32_t word_)
        : std::runtime_error(std::move(message)), kind(std::move(kind_)), pc(pc_), word(word_) {}

    std::string kind;
    uint32_t pc;
    uint32_t word;
};

// "0x" followed by exactly eight lower-case hexadecimal digits.
std::string hex32(uint32_t value);

}  // namespace qel
