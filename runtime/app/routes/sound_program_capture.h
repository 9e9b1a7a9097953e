// Sound program capture: watches the game download its sound program to the
// DSP and, once the game has started that program, saves the downloaded words
// as a program image for the build's DSP handler generator: lines
// "ADDR: WORD WORD ...", hexadecimal, each line a run of consecutive
// addresses.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace qel {

class SoundProgramCapture {
public:
    static constexpr std::uint32_t kProgramWords = 16384;
    // Guest cycles between two looks at the download.
    static constexpr std::uint64_t kCheckCycles = 1'000'000;

    SoundProgramCapture(std::string path, std::ostream& out);

    // One look at the board: once the game has downloaded program words and
    // started the program, saves the image (durably) and says so; true then.
    // Throws std::runtime_error when the board cannot be read or the image
    // not saved.
    bool check();
    bool saved() const { return saved_; }

    // The image of the downloaded addresses (mask 1) whose words are
    // instruction words (24 bits); both arrays hold kProgramWords entries.
    // `count` receives the number of words in the image.
    static std::string image_text(const std::uint32_t* words, const std::uint8_t* mask, std::uint64_t& count);

private:
    std::string path_;
    std::ostream& out_;
    bool saved_ = false;
};

}  // namespace qel
