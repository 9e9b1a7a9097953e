// High-definition texture packs written at test time: game textures with a
// pattern, their 4x and 8x pictures as PNG and JPEG (stb_image_write, whose
// one implementation is in pack_fixture.cpp) and WebP (libwebp's encoder),
// and the index.txt, CURRENT and folders around them. Every test points the
// packs at its own scratch folder and raises the revision, so that no index
// cached by an earlier test is used.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/scene/texture_packs/pack_report.h"
#include "runtime/scene/texture_packs/texture_packs.h"
#include "tests/support/scratch_dir.h"

namespace qel::textures::fixture {

using Pixels = std::vector<std::uint8_t>;

// A w x h RGBA picture whose texels tell their place and the seed apart.
Pixels pattern(std::uint32_t w, std::uint32_t h, int seed);
// A picture of one colour (for lossy JPEG, compared with a tolerance).
Pixels flat(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g, std::uint8_t b);
// Each texel of `small` repeated scale x scale times.
Pixels enlarge(const Pixels& small, std::uint32_t w, std::uint32_t h, std::uint32_t scale);

std::vector<std::uint8_t> png_bytes(const Pixels& rgba, std::uint32_t w, std::uint32_t h);
std::vector<std::uint8_t> jpeg_bytes(const Pixels& rgba, std::uint32_t w, std::uint32_t h);
std::vector<std::uint8_t> webp_bytes(const Pixels& rgba, std::uint32_t w, std::uint32_t h);
// A PNG signature and header chunk claiming w x h, with no pixel data after it.
std::vector<std::uint8_t> png_header_only(std::uint32_t w, std::uint32_t h);

// The PNG with one more chunk (tEXt) holding `data` after its header chunk.
std::vector<std::uint8_t> png_with_text(const std::vector<std::uint8_t>& png, const std::vector<std::uint8_t>& data);
// Offset of the first byte pair FF `marker` in a JPEG; throws when absent.
std::size_t jpeg_marker(const std::vector<std::uint8_t>& jpeg, std::uint8_t marker);

void write_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);
void write_text(const std::filesystem::path& path, const std::string& text);

// The key of a game texture, as the packs name it.
std::string key_of(const Pixels& rgba, std::uint32_t w, std::uint32_t h);

// Scratch program folder with pack switches on, no pack variables, a fresh
// revision and the refusal lines collected.
class PackTest : public ::testing::Test {
public:
    const std::filesystem::path& root() const { return dir_.path(); }
    std::filesystem::path world() const { return root() / "hd_textures"; }
    std::filesystem::path hud() const { return root() / "hd_hud"; }
    std::filesystem::path characters() const { return root() / "character_textures"; }

protected:
    // The switches the fixture's lookups are handed: both packs on.
    PackSwitches packs;

    void SetUp() override;
    void TearDown() override;
    // Rereads every pack at the next lookup: a newer revision of the
    // switches the lookups are handed.
    void reread() { packs.revision = next_revision(); }
    // A revision newer than any handed out before (any thread): the caches
    // keep the newest they were asked with, whatever fixture asked.
    static std::uint64_t next_revision();
    // The refusal lines since the last call.
    std::vector<std::string> take_lines();
    // Whether one of the lines since the last call holds `part`.
    bool refused_with(const std::string& part);

private:
    test::ScratchDir dir_{"qel-texture-packs"};
    std::vector<std::string> lines_;
    RefusalSink previous_;
};

}  // namespace qel::textures::fixture
