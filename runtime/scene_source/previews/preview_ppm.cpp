// Reading the binary PPM frames that the presenter's capture writes.
#include <cctype>
#include <cstdint>
#include <string>
#include <utility>

#include "runtime/platform/files/bounded_file.h"
#include "runtime/scene_source/previews/preview_image.h"

namespace qel::previews {

namespace {

// The header's words: "P6", width, height and maximum, before the pixels.
constexpr std::uint64_t kHeaderLimit = 64;

// The next word after white space, from `at` on; empty at the end.
std::string next_word(const std::vector<std::uint8_t>& bytes, std::size_t& at) {
    while (at < bytes.size() && std::isspace(bytes[at])) ++at;
    std::string word;
    while (at < bytes.size() && !std::isspace(bytes[at]) && word.size() < kHeaderLimit) word += char(bytes[at++]);
    return word;
}

// A decimal number of at most 9 digits, or -1.
long decimal(const std::string& word) {
    if (word.empty() || word.size() > 9) return -1;
    long v = 0;
    for (char c : word) {
        if (c < '0' || c > '9') return -1;
        v = v * 10 + (c - '0');
    }
    return v;
}

}  // namespace

bool read_ppm(const std::string& path, Image& out, int largest, bool* short_pixels) {
    if (short_pixels != nullptr) *short_pixels = false;
    // The file is never read past what the largest picture holds, and the
    // picture is made only as large as the pixels the file really holds: a
    // header alone claims no memory.
    const std::uint64_t side = largest > 0 ? std::uint64_t(largest) : 0;
    FileRead file = read_bounded_file(path, kHeaderLimit + side * side * 3);
    if (file.fault != FileReadFault::none) return false;
    const std::vector<std::uint8_t>& bytes = file.bytes;
    std::size_t at = 0;
    const std::string magic = next_word(bytes, at);
    const long width = decimal(next_word(bytes, at));
    const long height = decimal(next_word(bytes, at));
    const long maximum = decimal(next_word(bytes, at));
    // A comment line fails at the next number; the header is taken as the
    // capture writes it.
    if (magic != "P6" || width < 1 || width > largest || height < 1 || height > largest || maximum != 255) return false;
    if (at < bytes.size()) ++at;  // the one whitespace byte after the maximum
    const std::size_t count = std::size_t(width) * std::size_t(height);
    if ((bytes.size() - at) / 3 < count) {
        if (short_pixels != nullptr) *short_pixels = true;
        return false;
    }
    Image image;
    image.width = int(width);
    image.height = int(height);
    image.pixels.resize(count);
    const std::uint8_t* p = bytes.data() + at;
    for (std::size_t i = 0; i < count; ++i, p += 3)
        image.pixels[i] = 0xFF000000u | std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16;
    out = std::move(image);
    return true;
}

}  // namespace qel::previews
