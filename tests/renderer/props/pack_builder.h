// Test helper: writes prop packs byte by byte, so that a test can build a
// well-formed pack, then cut or alter exactly the field it is about.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qel::props::test {

struct PackModel {
    std::vector<std::string> names = {"key"};
    float scale = 1.0f, spin = 0.0f, lift = 0.0f;
    std::uint32_t flags = 0;
    std::vector<float> vertices;         // 8 per vertex
    std::vector<std::uint32_t> indices;
    std::uint32_t width = 2, height = 2;
    std::vector<std::uint8_t> pixels;    // v1: width x height x 4 (filled when empty)
    std::vector<std::uint8_t> webp;      // v2: encoded picture (encoded from pixels when empty)
};

// A small pyramid: four base corners at y = 1 and an apex at y = 3, x and z
// spanning -1..3 and 0..2; four triangles.
PackModel pyramid(const std::string& name = "key");

// The bytes of a pack. `count_override` >= 0 writes that model count instead.
std::vector<std::uint8_t> pack_bytes(std::uint32_t version, const std::vector<PackModel>& models,
                                     long count_override = -1);
// Lossless WebP of width x height RGBA pixels.
std::vector<std::uint8_t> encode_webp(const std::vector<std::uint8_t>& rgba, std::uint32_t width, std::uint32_t height);
void write_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes);

}  // namespace qel::props::test
