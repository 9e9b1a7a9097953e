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
// back through the looks to Off (each previewed as it is passed), Ctrl+S
// applies and saves it and Escape closes the menu. The centre then shows
// the background itself and the settings file holds the new look. Each
// look of the row, chosen with Right from Off and saved, draws from the
// presets beside the program a picture unlike the native one and unlike
// every other look's; with no presets folder beside the program the
// status line says, where the look was chosen, why it cannot be shown.
// Each key waits for what it brings about (the menu's frames, the row's
// focus, the saved file, the picture), bounded by the menu's frames and the
// program's CPU time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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

// The window's middle, 48 pixels square, as 0xRRGGBB values; empty when the
// window cannot be read.
std::vector<std::uint32_t> middle(ServerView& view) {
    const std::vector<std::uint32_t> all = view.picture();
    if (all.empty()) return {};
    std::vector<std::uint32_t> out;
    for (int y = kHeight / 2 - 24; y < kHeight / 2 + 24; ++y)
        for (int x = kWidth / 2 - 24; x < kWidth / 2 + 24; ++x) out.push_back(all[std::size_t(y * kWidth + x)] & 0xFFFFFFu);
    return out;
}

// The mean difference of two pictures' channels (0-255).
double difference(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
    if (a.size() != b.size() || a.empty()) return 255;
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        for (int c = 0; c < 3; ++c) sum += std::abs(int((a[i] >> (8 * c)) & 255u) - int((b[i] >> (8 * c)) & 255u));
    return sum / double(a.size() * 3);
}

// Whether a picture has a pattern: the channels' spread over it (a CRT
// look's scanlines and mask; the native scene picture is one colour).
bool patterned(const std::vector<std::uint32_t>& p) {
    int low[3] = {255, 255, 255}, high[3] = {0, 0, 0};
    for (std::uint32_t v : p)
        for (int c = 0; c < 3; ++c) {
            const int x = int((v >> (8 * c)) & 255u);
            low[c] = std::min(low[c], x);
            high[c] = std::max(high[c], x);
        }
    return std::max({high[0] - low[0], high[1] - low[1], high[2] - low[2]}) > 12;
}

// The looks of the row after Off, in its order.
struct MenuLook {
    const char* value;
    int rights;  // Right presses from Off
};
const MenuLook kMenuLooks[] = {{"royale", 1}, {"kurozumi", 2}, {"guest", 3}, {"guest_hd", 4}, {"lottes", 5}, {"zfast", 6}};

TEST(CrtLookWindowRun, EveryLookOfTheMenuDrawsAPictureOfItsOwn) {
    QEL_REQUIRE_DISPLAY();
    const std::uint32_t background = SV_BACKGROUND & 0xFFFFFFu;
    const std::vector<std::uint32_t> native(48 * 48, background);
    std::vector<std::vector<std::uint32_t>> pictures;
    for (const MenuLook& l : kMenuLooks) {
        SCOPED_TRACE(l.value);
        test::ScratchDir scratch;
        // The look's picture once two reads agree and it is not the native one.
        std::vector<std::uint32_t> last, shown;
        const scene_window::ChangeRun c = scene_window::run_change(
            scratch,
            {"crt_looks", "quality_source=player\ncrt_preset=off\n", "CRT filter", XK_Right, l.rights,
             [&](const PcSettings& s) { return s.crt_preset == l.value; },
             [&](const std::string&, ServerView& view) {
                 std::vector<std::uint32_t> now = middle(view);
                 const bool settled = !now.empty() && now == last && difference(now, native) > 3.0 && patterned(now);
                 last = std::move(now);
                 if (settled) shown = last;
                 return settled;
             }});
        const std::string& err = c.run.result.err;
        ASSERT_EQ(c.stuck, "") << c.run.bound;
        ASSERT_TRUE(c.done) << "the middle differs from the background by " << difference(last, native)
                            << (patterned(last) ? "" : " and has no pattern") << "\n" << err;
        EXPECT_EQ(PcSettings::load((c.run.cwd / "qel_settings.ini").string()).crt_preset, l.value);
        EXPECT_EQ(err.find("cannot read the preset"), std::string::npos) << err;
        for (std::size_t k = 0; k < pictures.size(); ++k)
            EXPECT_GT(difference(shown, pictures[k]), 1.5) << "the picture of " << kMenuLooks[k].value;
        pictures.push_back(shown);
    }
}

// The status line's error rows of the menu's last frame, joined.
std::string error_rows(const test::LayoutLog& layout) {
    std::string out;
    for (const std::string& row : layout.rows())
        if (row.rfind("T\thelp\terror", 0) == 0) out += row.substr(row.find('\t', 7) + 1) + " ";
    return out;
}

TEST(CrtLookWindowRun, ALookWithoutItsPresetsFolderSaysWhyWhereItWasChosen) {
    QEL_REQUIRE_DISPLAY();
    test::ScratchDir scratch;
    // The program alone in a folder of its own: no presets beside it.
    const fs::path program = scratch.path() / "program" / fs::path(QEL_SCENE_VIEW_PORT_BINARY).filename();
    fs::create_directories(program.parent_path());
    fs::copy_file(QEL_SCENE_VIEW_PORT_BINARY, program);
    const scene_window::Guest guest{program.string(), QEL_SCENE_VIEW_GUEST_ELF, SV_BACKGROUND, {}};
    const std::uint32_t background = SV_BACKGROUND & 0xFFFFFFu;
    std::string said;
    const scene_window::ChangeRun c = scene_window::run_change(
        scratch,
        {"crt_refused", "quality_source=player\ncrt_preset=off\n", "CRT filter", XK_Right, 1,
         [](const PcSettings& s) { return s.crt_preset == "royale"; },
         [&](const std::string&, ServerView& view) {
             const std::optional<std::uint32_t> p = view.pixel(kWidth / 2, kHeight / 2);
             return p && scene_window::near_rgb(*p, background, 8);
         },
         &guest, {},
         [&](const test::LayoutLog& layout) {
             if (said.empty()) said = error_rows(layout);
         }});
    const std::string& err = c.run.result.err;
    ASSERT_EQ(c.stuck, "") << c.run.bound;
    EXPECT_TRUE(c.done) << "the picture stays native\n" << err;
    std::string words = said;
    std::erase(words, ' ');
    EXPECT_NE(words.find("TheCRTfiltercouldnotbeloaded,sothepicturestaysasitwas:cannotreadthepreset"), std::string::npos)
        << said;
    EXPECT_NE(words.find("presets/crt_royale.slangp"), std::string::npos) << said;
    EXPECT_EQ(PcSettings::load((c.run.cwd / "qel_settings.ini").string()).crt_preset, "royale");
}

}  // namespace
}  // namespace qel
