#include "runtime/renderer/effects/special_fx/layers/assets/images.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "runtime/platform/files/bounded_file.h"
#include "runtime/platform/files/own_program.h"
#include "runtime/platform/image/picture_files.h"
#include "runtime/renderer/effects/special_fx/layers/core/layer_env.h"

namespace qel::spfx {
namespace {

// The text before the last separator, or none.
bool parent_of(const std::string& path, std::string& out) {
    const auto cut = path.find_last_of("\\/");
    if (cut == std::string::npos) return false;
    out = path.substr(0, cut);
    return true;
}

bool is_file(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec) && !std::filesystem::is_directory(path, ec);
}

}  // namespace

std::string find_asset(const std::string& file, const std::string& assets_env, const std::string& exe) {
    std::vector<std::string> candidates;
    if (!assets_env.empty()) candidates.push_back(assets_env + "/" + file);
    candidates.push_back(exe + "/fx/" + file);
    candidates.push_back("assets/fx/" + file);
    std::string d = exe;
    for (int i = 0; i < 6; ++i) {
        candidates.push_back(d + "/assets/fx/" + file);
        if (!parent_of(d, d)) break;
    }
    for (const auto& c : candidates)
        if (is_file(c)) return c;
    return {};
}

std::string find_asset(const std::string& file) {
    // Read at each search: a test points it at its own folder.
    return find_asset(file, read_layer_env().assets, own_program_folder().string());
}

Image load_png(const std::string& path) {
    // Only a regular file of a picture's size is read (an effect picture is
    // far smaller than this).
    constexpr std::uint64_t kLargestPicture = 256u << 20;
    const FileRead read = read_bounded_file(path, kLargestPicture);
    const std::vector<std::uint8_t>& bytes = read.bytes;
    if (read.fault != FileReadFault::none || bytes.empty()) return {};
    // The effect art is a file from outside (an art pack may replace it):
    // libpng reads it, whole or not at all.
    constexpr std::uint32_t kLargestSide = 8192;
    Picture picture;
    PictureFault fault;
    if (!decode_png(bytes.data(), bytes.size(), kLargestSide, picture, fault)) return {};
    Image img;
    img.width = picture.width;
    img.height = picture.height;
    img.pixels = std::move(picture.rgba);
    return img;
}

Image half(const Image& src) {
    Image out;
    if (src.empty()) return out;
    out.width = src.width < 2 ? 1 : src.width / 2;
    out.height = src.height < 2 ? 1 : src.height / 2;
    out.pixels.resize(std::size_t(out.width) * out.height * 4);
    auto at = [&](std::uint32_t x, std::uint32_t y, int c) {
        x = x < src.width ? x : src.width - 1;
        y = y < src.height ? y : src.height - 1;
        return std::uint32_t(src.pixels[(std::size_t(y) * src.width + x) * 4 + std::size_t(c)]);
    };
    for (std::uint32_t y = 0; y < out.height; ++y)
        for (std::uint32_t x = 0; x < out.width; ++x)
            for (int c = 0; c < 4; ++c) {
                const std::uint32_t s = at(2 * x, 2 * y, c) + at(2 * x + 1, 2 * y, c) + at(2 * x, 2 * y + 1, c) +
                                        at(2 * x + 1, 2 * y + 1, c);
                out.pixels[(std::size_t(y) * out.width + x) * 4 + std::size_t(c)] = std::uint8_t((s + 2) / 4);
            }
    return out;
}

}  // namespace qel::spfx
