// Binary PPM files formed from each pixel layout the program's writers hold:
// the exact header, rows top first, red-green-blue per pixel, padding and
// alpha dropped, and pictures too large to form refused before any memory
// is taken.
#include "runtime/platform/image/ppm_image.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace qel {
namespace {

std::string text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(PpmImage, EveryLayoutFormsTheSameFile) {
    // Two rows of three pixels; the second row differs so a flipped or
    // repeated row shows.
    const std::string want = std::string("P6\n3 2\n255\n") +
                             std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09"
                                         "\x0A\x0B\x0C\x0D\x0E\x0F\xF0\xF1\xF2",
                                         18);
    const std::uint32_t words[] = {0xAA030201, 0xBB060504, 0xCC090807, 0x000C0B0A, 0xFF0F0E0D, 0x12F2F1F0};
    // Rows 16 bytes apart: the four bytes after each row's pixels are padding.
    const std::uint8_t rgba[] = {1,  2,  3,  0xA1, 4,  5,  6,  0xA2, 7,    8,    9,    0xA3, 0xEE, 0xEE, 0xEE, 0xEE,
                                 10, 11, 12, 0xA4, 13, 14, 15, 0xA5, 0xF0, 0xF1, 0xF2, 0xA6, 0xEE, 0xEE, 0xEE, 0xEE};
    const std::uint8_t rgb[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0xF0, 0xF1, 0xF2};
    EXPECT_EQ(text(form_ppm_from_words(3, 2, words)), want);
    EXPECT_EQ(text(form_ppm_from_rgba(3, 2, rgba, 16)), want);
    EXPECT_EQ(text(form_ppm_from_rgb(3, 2, rgb)), want);
    EXPECT_EQ(text(form_ppm(3, 2, [&](std::uint32_t y, std::uint8_t* out) {
                  for (int i = 0; i < 9; ++i) out[i] = rgb[9 * y + std::uint32_t(i)];
              })),
              want);
}

TEST(PpmImage, TheFillerFillsEachRowOnceTopFirst) {
    std::vector<std::uint32_t> rows;
    const auto file = form_ppm(2, 4, [&](std::uint32_t y, std::uint8_t* out) {
        rows.push_back(y);
        for (int i = 0; i < 6; ++i) out[i] = std::uint8_t(y);
    });
    EXPECT_EQ(rows, (std::vector<std::uint32_t>{0, 1, 2, 3}));
    ASSERT_EQ(file.size(), std::string("P6\n2 4\n255\n").size() + 24);
    EXPECT_EQ(file.back(), 3);
}

TEST(PpmImage, HeaderCarriesTheSizesAsTheyAre) {
    const struct {
        std::uint32_t width, height;
        std::string header;
    } cases[] = {
        {0, 0, "P6\n0 0\n255\n"},
        {1, 1, "P6\n1 1\n255\n"},
        {800, 480, "P6\n800 480\n255\n"},
        {16384, 1, "P6\n16384 1\n255\n"},
    };
    for (const auto& c : cases) {
        int calls = 0;
        const auto file = form_ppm(c.width, c.height, [&](std::uint32_t, std::uint8_t*) { ++calls; });
        ASSERT_EQ(file.size(), c.header.size() + std::size_t(c.width) * c.height * 3) << c.header;
        EXPECT_EQ(text(file).substr(0, c.header.size()), c.header);
        EXPECT_EQ(calls, c.width == 0 ? 0 : int(c.height)) << c.header;
    }
}

TEST(PpmImage, RefusesAPictureTooLargeToHold) {
    const auto never = [](std::uint32_t, std::uint8_t*) { FAIL() << "a row was filled"; };
    EXPECT_THROW(form_ppm(0xFFFFFFFFu, 0xFFFFFFFFu, never), std::length_error);
}

}  // namespace
}  // namespace qel
