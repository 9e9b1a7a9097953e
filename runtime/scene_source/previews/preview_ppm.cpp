// Reading the binary PPM frames that the presenter's capture writes.
#include <fstream>
#include <string>
#include <utility>

#include "runtime/scene_source/previews/preview_image.h"

namespace qel::previews {

bool read_ppm(const std::string& path, Image& out, int largest, bool* short_pixels) {
    if (short_pixels != nullptr) *short_pixels = false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string magic;
    long width = 0, height = 0, maximum = 0;
    in >> magic >> width >> height >> maximum;
    // A comment line fails at the next number; the header is taken as the
    // capture writes it.
    if (!in || magic != "P6" || width < 1 || width > largest || height < 1 || height > largest || maximum != 255)
        return false;
    in.get();  // the one whitespace byte after the maximum
    const std::size_t count = std::size_t(width) * std::size_t(height);
    std::string bytes(count * 3, '\0');
    in.read(bytes.data(), std::streamsize(bytes.size()));
    if (std::size_t(in.gcount()) != bytes.size()) {
        if (short_pixels != nullptr) *short_pixels = true;
        return false;
    }
    Image image;
    image.width = int(width);
    image.height = int(height);
    image.pixels.resize(count);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    for (std::size_t i = 0; i < count; ++i, p += 3)
        image.pixels[i] = 0xFF000000u | std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16;
    out = std::move(image);
    return true;
}

}  // namespace qel::previews
