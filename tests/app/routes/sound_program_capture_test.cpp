// The sound program's image as the capture writes it: only downloaded
// addresses with instruction words, each line a run of consecutive addresses
// of at most 16 words that starts on a multiple of 16 when it is cut.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "runtime/app/routes/sound_program_capture.h"

namespace qel {
namespace {

TEST(SoundProgramImage, HoldsTheDownloadedInstructionWordsInRuns) {
    struct Case {
        const char* name;
        std::map<std::uint32_t, std::uint32_t> downloaded;   // address, word
        std::string text;
        std::uint64_t count;
    } cases[] = {
        {"nothing", {}, "", 0},
        {"one word", {{0x0005, 0x400010}}, "0005: 400010\n", 1},
        {"a gap splits the run", {{0x0100, 0x000000}, {0x0101, 0x0A0000}, {0x0103, 0x1810FF}},
         "0100: 000000 0A0000\n0103: 1810FF\n", 3},
        {"a line ends at a multiple of 16",
         {{0x001E, 0x400010}, {0x001F, 0x400021}, {0x0020, 0x400032}},
         "001E: 400010 400021\n0020: 400032\n", 3},
        {"a word beyond 24 bits is no instruction", {{0x0800, 0x400010}, {0x0801, 0xFFFFFFFF}, {0x0802, 0x400021}},
         "0800: 400010\n0802: 400021\n", 2},
        {"the last address", {{0x3FFF, 0x0A001F}}, "3FFF: 0A001F\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Words that were not downloaded stay out, whatever memory holds.
        std::vector<std::uint32_t> words(SoundProgramCapture::kProgramWords, 0x123456);
        std::vector<std::uint8_t> mask(SoundProgramCapture::kProgramWords, 0);
        for (const auto& [address, word] : c.downloaded) {
            words[address] = word;
            mask[address] = 1;
        }
        std::uint64_t count = 99;
        EXPECT_EQ(SoundProgramCapture::image_text(words.data(), mask.data(), count), c.text);
        EXPECT_EQ(count, c.count);
    }
}

TEST(SoundProgramImage, ALongRunIsCutEvery16Words) {
    std::vector<std::uint32_t> words(SoundProgramCapture::kProgramWords, 0);
    std::vector<std::uint8_t> mask(SoundProgramCapture::kProgramWords, 0);
    for (std::uint32_t a = 0x0008; a < 0x0030; ++a) {
        words[a] = 0x400000 | a << 4;
        mask[a] = 1;
    }
    std::uint64_t count = 0;
    const std::string text = SoundProgramCapture::image_text(words.data(), mask.data(), count);
    EXPECT_EQ(count, 0x28u);
    EXPECT_EQ(text.substr(0, 6), "0008: ");
    EXPECT_NE(text.find("\n0010: 400100 "), std::string::npos) << text;
    EXPECT_NE(text.find("\n0020: 400200 "), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.size() - 8), " 4002F0\n");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
}

}  // namespace
}  // namespace qel
