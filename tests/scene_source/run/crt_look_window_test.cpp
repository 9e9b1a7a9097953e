// The CRT filter changed in the menu of the running program, as a user
// changes it, read back from the window: over the scene view guest (its
// picture is its background colour) the settings file chooses the custom
// look, a one-pass preset, and the window's centre shows what the preset
// draws: the background with red and blue swapped, or the texel of the
// preset's look-up texture, a run-length TGA picture stored bottom row
// first or a progressive JPEG read by a shader that declares members it
// never reads, as the shared collections' presets bring them. F1 opens the
// menu, E moves to the
// Enhancements tab, the arrow keys move down to "CRT filter", Left walks
// back through the looks to Off (each previewed as it is passed; the CRT
// looks' presets are not beside the program, and a preset that cannot be
// read leaves the one before in place), Ctrl+S applies and saves it and
// Escape closes the menu. The centre then shows the background itself and
// the settings file holds the new look. Each key waits for what it brings
// about (the menu's frames, the row's focus, the saved file, the picture),
// bounded by the menu's frames and the program's CPU time.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "menu_change_run.h"
#include "tests/gpu/post/presets/jpeg_files.h"
#include "tests/gpu/post/presets/picture_files.h"
#include "tests/gpu/post/presets/slang_text.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using scene_window::kHeight;
using scene_window::kWidth;
using scene_window::ServerView;

[[maybe_unused]] const auto* const g_xvfb = test::register_xvfb("1280x1024x24");

// The background with its red and blue swapped.
std::uint32_t swapped(std::uint32_t rgb) { return ((rgb & 0xFFu) << 16) | (rgb & 0xFF00u) | ((rgb >> 16) & 0xFFu); }

// A custom look: its files written into a folder, and the colour the
// centre shows under it (0xRRGGBB).
struct CustomLook {
    const char* what;
    std::function<void(const fs::path& folder)> write;
    std::uint32_t shows;
};

void write_text(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

std::vector<CustomLook> custom_looks() {
    const std::uint32_t background = SV_BACKGROUND & 0xFFFFFFu;
    return {
        {"a preset that swaps red and blue",
         [](const fs::path& look) {
             write_text(look / "look.slang", post::test::slang("", post::test::sampler("Source", 2),
                                                              "FragColor = vec4(texture(Source, vTexCoord).bgr, 1.0);"));
             write_text(look / "look.slangp", "shaders = 1\nshader0 = look.slang\n");
         },
         swapped(background)},
        {"a preset that shows the top left texel of its TGA look-up texture",
         [](const fs::path& look) {
             const post::test::Texels lut{2, 2, {40, 200, 90, 255, 0, 0, 0, 255, 250, 0, 0, 255, 250, 0, 0, 255}};
             const std::vector<std::uint8_t> tga = post::test::tga_bytes(lut, {24, true});
             std::ofstream(look / "lut.tga", std::ios::binary)
                 .write(reinterpret_cast<const char*>(tga.data()), std::streamsize(tga.size()));
             write_text(look / "look.slang", post::test::slang("", post::test::sampler("Lut", 2),
                                                              "FragColor = vec4(texture(Lut, vec2(0.25, 0.25)).rgb, 1.0);"));
             write_text(look / "look.slangp", "shaders = 1\nshader0 = look.slang\ntextures = Lut\nLut = lut.tga\n");
         },
         0x28C85Au},
        {"a preset that reads a progressive JPEG look-up texture and declares members it never reads",
         [](const fs::path& look) {
             const std::vector<std::uint8_t> jpeg =
                 post::test::jpeg_bytes(post::test::flat_texels(16, 16, 200, 60, 150), {true});
             std::ofstream(look / "lut.jpg", std::ios::binary)
                 .write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));
             // LUTBR is #defined over its member; the pass sizes and the
             // parameter name passes and parameters this preset has not.
             write_text(look / "look.slang",
                        post::test::slang("float LUTBR; vec4 PassOutputSize7; float halation_weight;",
                                          "#define LUTBR 1.0\n" + post::test::sampler("Lut", 2),
                                          "FragColor = vec4(texture(Lut, vec2(0.5)).rgb * LUTBR, 1.0);"));
             write_text(look / "look.slangp", "shaders = 1\nshader0 = look.slang\ntextures = Lut\nLut = lut.jpg\n");
         },
         0xC83C96u},
    };
}

TEST(CrtLookWindowRun, TheMenusCrtFilterChangesThePictureOnceApplied) {
    QEL_REQUIRE_DISPLAY();
    for (const CustomLook& l : custom_looks()) {
        SCOPED_TRACE(l.what);
        test::ScratchDir scratch;
        const fs::path look = scratch.path() / "look";
        fs::create_directories(look);
        l.write(look);
        const std::uint32_t background = SV_BACKGROUND & 0xFFFFFFu;
        std::uint32_t shown = 0;
        bool custom_seen = false;
        const auto centre_shows = [&](ServerView& view, std::uint32_t rgb) {
            const std::optional<std::uint32_t> p = view.pixel(kWidth / 2, kHeight / 2);
            if (p) shown = *p & 0xFFFFFFu;
            return p && scene_window::near_rgb(*p, rgb, 8);
        };
        // Custom (.slangp) is the last of the row's eight choices, Off the first.
        const scene_window::ChangeRun c = scene_window::run_change(
            scratch,
            {"crt_look", "quality_source=player\ncrt_preset=custom\ncrt_preset_path=" + (look / "look.slangp").string() + "\n",
             "CRT filter", XK_Left, 7, [](const PcSettings& s) { return s.crt_preset == "off"; },
             [&](const std::string&, ServerView& view) { return centre_shows(view, background); }, nullptr,
             [&](const std::string&, ServerView& view) {
                 custom_seen = custom_seen || centre_shows(view, l.shows);
                 return custom_seen;
             }});
        const std::string& err = c.run.result.err;
        ASSERT_TRUE(custom_seen) << "the centre shows " << std::hex << shown << " under the custom look, not " << l.shows
                                 << "\n" << err;
        ASSERT_EQ(c.stuck, "") << c.run.bound;
        EXPECT_TRUE(c.done) << "the centre shows " << std::hex << shown << " over the background " << background;
        EXPECT_EQ(PcSettings::load((c.run.cwd / "qel_settings.ini").string()).crt_preset, "off");
    }
}

}  // namespace
}  // namespace qel
