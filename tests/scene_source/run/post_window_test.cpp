// The post stage in window runs of the program over the scene view guest,
// started as a user starts them: the settings file chooses a look, the
// program's own preset runtime runs presets (no runtime library lies beside
// the program), and the run's end report (QEL_PRESENT_LOG) has the post
// stage's line with the frames it drew. A custom preset of two passes, with
// an alias and a parameter the settings file sets, changes the picture as
// its passes say, and an edit of its shader while the program runs is
// loaded and shown. A preset that reads its own output of the frame before,
// the original's picture before and a look-up texture shows all three. A
// preset written as the shared collections write them (comments in the
// preset and after parameters, a value for a parameter no shader declares,
// feedback_pass, a JPEG look-up texture, samplers passed to a function and
// push-block members declared together) shows what its passes say.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>

#include "scene_view_run.h"
#include "tests/gpu/post/presets/slang_text.h"
#include "tests/scene/texture_packs/pack_fixture.h"

namespace qel {
namespace {

using post::test::sampler;
using post::test::slang;
using scene_window::WindowRun;

[[maybe_unused]] const auto* const g_xvfb = test::register_xvfb("1280x1024x24");

struct PostRun {
    const char* name;
    const char* settings;
    const char* counts;  // the line's loads, failures and last error, as a pattern
};

class PostWindowRun : public ::testing::TestWithParam<PostRun> {};

TEST_P(PostWindowRun, TheStageDrawsTheRunsFramesAndReportsThemAtTheEnd) {
    QEL_REQUIRE_DISPLAY();
    const PostRun& c = GetParam();
    test::ScratchDir scratch;
    const WindowRun run = scene_window::run_scene_view(scratch, c.name, c.settings);
    const std::string& err = run.result.err;
    const std::regex line("POST stage: runtime available \\(the program's own preset runtime, [^)\n]*\\); "
                          "active preset \"\"; " +
                          std::string(c.counts) +
                          "; frames=(\\d+) new images=(\\d+); beam span 0\\.00000, clock from presenter 0, resyncs 0, "
                          "missed refreshes 0\n");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(err, m, line)) << err;
    EXPECT_GT(std::stoul(m[1].str()), 10u) << "frames the stage drew";
    EXPECT_GT(std::stoul(m[2].str()), 0u) << "new pictures it processed";
}

INSTANTIATE_TEST_SUITE_P(
    Looks, PostWindowRun,
    ::testing::Values(PostRun{"clean", "crt_preset=clean\n", "loads=0 failures=0"},
                      // A preset file that is not there: counted once, with the reason.
                      PostRun{"refused", "crt_preset=custom\ncrt_preset_path=/nonexistent/look.slangp\n",
                              "loads=0 failures=1; last error: cannot read the preset /nonexistent/look\\.slangp"}),
    [](const ::testing::TestParamInfo<PostRun>& info) { return std::string(info.param.name); });

// The custom preset: the first pass (alias First, half the picture's size)
// scales the colour by the parameter gain (0.5 in the preset, 2 in the
// settings file); the second reads First by its alias for red and blue and
// the original picture for green where First has half its size.
const std::string kFirstPass = slang("", sampler("Source", 2), "FragColor = vec4(COLOUR, 1.0);",
                                     "#pragma parameter gain \"Gain\" 1.0 0.0 4.0 0.1\n"
                                     "layout(push_constant) uniform Push { float gain; } params;\n");
const std::string kSecondPass =
    slang("vec4 FirstSize; vec4 OriginalSize;", sampler("First", 2) + sampler("Original", 3),
          "vec4 f = texture(First, vTexCoord);"
          " bool half_size = abs(global.FirstSize.x * 2.0 - global.OriginalSize.x) < 1.5;"
          " FragColor = vec4(f.r, half_size ? texture(Original, vTexCoord).g : 0.0, f.b, 1.0);");

std::string first_pass(const std::string& colour) {
    std::string text = kFirstPass;
    text.replace(text.find("COLOUR"), 6, colour);
    return text;
}

void write_text(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

bool near(std::uint32_t pixel, int r, int g, int b) {
    const int got[3] = {int(pixel >> 16) & 0xFF, int(pixel >> 8) & 0xFF, int(pixel) & 0xFF};
    const int want[3] = {r, g, b};
    for (int c = 0; c < 3; ++c)
        if (std::abs(got[c] - want[c]) > 8) return false;
    return true;
}

TEST(PostWindowRun, ACustomPresetDrawsAsItsPassesSayAndAnEditIsLoaded) {
    QEL_REQUIRE_DISPLAY();
    test::ScratchDir scratch;
    const std::filesystem::path dir = scratch.path() / "look";
    write_text(dir / "first.slang", first_pass("texture(Source, vTexCoord).rgb * params.gain"));
    write_text(dir / "second.slang", kSecondPass);
    write_text(dir / "look.slangp",
               "shaders = 2\nshader0 = first.slang\nalias0 = First\nscale_type0 = source\nscale0 = 0.5\n"
               "shader1 = second.slang\ngain = 0.5\n");
    const std::string settings = "crt_preset=custom\ncrt_preset_path=" + (dir / "look.slangp").string() +
                                 "\ncrt_param.gain=2\ncrt_hot_reload=1\n";
    // The background 0x2060C0 with red and blue doubled by the settings'
    // gain; then, once the first pass is edited, its colours swapped.
    bool doubled = false, edited = false, native_after_start = false;
    const scene_window::Guest guest{QEL_SCENE_VIEW_PORT_BINARY, QEL_SCENE_VIEW_GUEST_ELF, SV_BACKGROUND, {}};
    const WindowRun run = scene_window::run_window(
        scratch, guest, {"custom", true, settings, {}, {}},
        [&](scene_window::ServerView& view, const testing::StartedChild&, WindowRun&) {
            const std::optional<std::uint32_t> p = view.pixel(scene_window::kWidth / 2, scene_window::kHeight / 2);
            if (!p) return false;
            if (!doubled && near(*p, 0x40, 0x60, 0xFF)) {
                doubled = true;
                write_text(dir / "first.slang", first_pass("texture(Source, vTexCoord).bgr"));
            } else if (doubled && near(*p, 0x20, 0x60, 0xC0)) {
                native_after_start = true;  // a frame without the preset would show the background itself
            } else if (doubled && near(*p, 0xC0, 0x60, 0x20)) {
                edited = true;
            }
            return edited;
        });
    const std::string& err = run.result.err;
    EXPECT_TRUE(doubled) << "the window's centre last read " << std::hex << run.last_centre << "\n" << err;
    EXPECT_TRUE(edited) << "the window's centre last read " << std::hex << run.last_centre << "\n" << err;
    EXPECT_FALSE(native_after_start) << err;
    EXPECT_EQ(run.result.code, 0) << err;
    const std::regex line("POST stage: runtime available [^\n]*; active preset \"[^\"\n]*look\\.slangp\"; loads=(\\d+) "
                          "failures=0;");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(err, m, line)) << err;
    EXPECT_GE(std::stoul(m[1].str()), 1u) << "the preset (its edit counts as a reload)";
}

// One pass, named Acc: red adds a half to its own output of the frame
// before (by its alias), green is the look-up texture's, blue the
// original's picture before. The first frame shows red 0x80 and no blue
// (nothing came before); every later one red 0xFF, the texture's green and
// the background's blue.
const std::string kEarlierInputsPass =
    slang("vec4 LutSize;", sampler("AccFeedback", 2) + sampler("Lut", 3) + sampler("OriginalHistory1", 4),
          "FragColor = vec4(min(texture(AccFeedback, vTexCoord).r + 0.5, 1.0),"
          " texture(Lut, (vec2(1.0) + 0.5) * global.LutSize.zw).g,"
          " texture(OriginalHistory1, vTexCoord).b, 1.0);");

TEST(PostWindowRun, APresetReadsItsOutputBeforeTheOriginalBeforeAndALookUpTexture) {
    QEL_REQUIRE_DISPLAY();
    test::ScratchDir scratch;
    const std::filesystem::path dir = scratch.path() / "earlier";
    write_text(dir / "acc.slang", kEarlierInputsPass);
    // A 2 x 2 texture whose texel (1, 1) has green 0x90.
    std::filesystem::create_directories(dir / "lut");
    const std::uint32_t texels[4] = {0xFF000000u, 0xFF000000u, 0xFF000000u, 0xFF009000u};
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = 2;
    image.height = 2;
    image.format = PNG_FORMAT_RGBA;
    ASSERT_TRUE(png_image_write_to_file(&image, (dir / "lut" / "green.png").c_str(), 0, texels, 0, nullptr));
    write_text(dir / "earlier.slangp",
               "shaders = 1\nshader0 = acc.slang\nalias0 = Acc\ntextures = \"Lut\"\nLut = lut/green.png\n"
               "Lut_linear = false\nLut_wrap_mode = clamp_to_edge\n");
    const std::string settings = "crt_preset=custom\ncrt_preset_path=" + (dir / "earlier.slangp").string() + "\n";
    bool all_three = false;
    const scene_window::Guest guest{QEL_SCENE_VIEW_PORT_BINARY, QEL_SCENE_VIEW_GUEST_ELF, SV_BACKGROUND, {}};
    const WindowRun run = scene_window::run_window(
        scratch, guest, {"earlier", true, settings, {}, {}},
        [&](scene_window::ServerView& view, const testing::StartedChild&, WindowRun&) {
            const std::optional<std::uint32_t> p = view.pixel(scene_window::kWidth / 2, scene_window::kHeight / 2);
            all_three = p && near(*p, 0xFF, 0x90, 0xC0);
            return all_three;
        });
    const std::string& err = run.result.err;
    EXPECT_TRUE(all_three) << "the window's centre last read " << std::hex << run.last_centre << "\n" << err;
    EXPECT_EQ(run.result.code, 0) << err;
    const std::regex line("POST stage: runtime available [^\n]*; active preset \"[^\"\n]*earlier\\.slangp\"; "
                          "loads=(\\d+) failures=0;");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(err, m, line)) << err;
    EXPECT_EQ(std::stoul(m[1].str()), 1u);
}

// Two passes. The first, Acc, kept for the next frame by feedback_pass,
// reads its own output before and the JPEG texture through a function that
// takes a sampler: red adds a half to the red before, green is the
// texture's. The second reads Acc and the original through the same kind of
// function, with its parameters in push-block members declared together:
// red and green from Acc, blue the original's where both parameters hold
// the preset's values. Every frame after the first shows (0xFF, 0x90, the
// background's blue).
const std::string kTapHelper = "vec4 tap(sampler2D s, vec2 uv) { return texture(s, uv); }\n";
const std::string kWildAcc =
    slang("vec4 LutSize;", sampler("AccFeedback", 2) + sampler("Lut", 3) + kTapHelper,
          "FragColor = vec4(min(tap(AccFeedback, vTexCoord).r + 0.5, 1.0), tap(Lut, vec2(0.5)).g, 0.0, 1.0);");
const std::string kWildShow =
    slang("", sampler("Acc", 2) + sampler("Original", 3) + kTapHelper,
          "vec4 a = tap(Acc, vTexCoord);"
          " bool set = abs(params.ga - 0.25) < 0.01 && abs(params.gb - 0.75) < 0.01;"
          " FragColor = vec4(a.r, a.g, set ? tap(Original, vTexCoord).b : 0.0, 1.0);",
          "#pragma parameter ga \"A\" 0.5 0.0 1.0 0.05 // the first\n"
          "#pragma parameter look-title \"--- Look ---\" 0 0 0 0\n"
          "#pragma parameter gb \"B\" 0.5 0.0 1.0 0.05 /* the second */\n"
          "layout(push_constant, std140) uniform Push { float ga, gb; // two ; members\n } params;\n");

TEST(PostWindowRun, APresetAsTheCollectionsWriteThemShowsWhatItsPassesSay) {
    QEL_REQUIRE_DISPLAY();
    test::ScratchDir scratch;
    const std::filesystem::path dir = scratch.path() / "wild";
    write_text(dir / "shaders" / "acc.slang", kWildAcc);
    write_text(dir / "shaders" / "show.slang", kWildShow);
    namespace fx = textures::fixture;
    std::filesystem::create_directories(dir / "lut");
    fx::write_bytes(dir / "lut" / "green.jpg", fx::jpeg_bytes(fx::flat(8, 8, 0, 0x90, 0), 8, 8));
    write_text(dir / "wild.slangp",
               "/* A look of two passes,\n   as the shared collections write them. */\n"
               "shaders = 2\nshader0 = shaders/acc.slang\nalias0 = Acc /* kept */\nfeedback_pass = 0\n"
               "shader1 = shaders/show.slang\n"
               "textures = \"Lut\" // one\nLut = lut/green.jpg\nLut_linear = false\n"
               "ga = 0.25\ngb = 0.75\nmask_type = 1\n");
    const std::string settings = "crt_preset=custom\ncrt_preset_path=" + (dir / "wild.slangp").string() + "\n";
    bool shown = false;
    const scene_window::Guest guest{QEL_SCENE_VIEW_PORT_BINARY, QEL_SCENE_VIEW_GUEST_ELF, SV_BACKGROUND, {}};
    const WindowRun run = scene_window::run_window(
        scratch, guest, {"wild", true, settings, {}, {}},
        [&](scene_window::ServerView& view, const testing::StartedChild&, WindowRun&) {
            const std::optional<std::uint32_t> p = view.pixel(scene_window::kWidth / 2, scene_window::kHeight / 2);
            shown = p && near(*p, 0xFF, 0x90, 0xC0);
            return shown;
        });
    const std::string& err = run.result.err;
    EXPECT_TRUE(shown) << "the window's centre last read " << std::hex << run.last_centre << "\n" << err;
    EXPECT_EQ(run.result.code, 0) << err;
    const std::regex line("POST stage: runtime available [^\n]*; active preset \"[^\"\n]*wild\\.slangp\"; "
                          "loads=(\\d+) failures=0;");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(err, m, line)) << err;
    EXPECT_EQ(std::stoul(m[1].str()), 1u);
    EXPECT_NE(err.find("values for parameters no shader of it declares are ignored: mask_type"), std::string::npos)
        << err;
}

// A preset that reads the HDR switches every shader of the format is given
// and whose numbers are written as people write them (quoted, with blanks
// and signs): on the window's SDR output HDR is off, so red is the
// background's four times (0x80); green the background's less the lift of
// " -0.10" (0x46); blue the background's times the gain of "+.5 " (0x60).
const std::string kSwitchesPass = slang(
    "uint HDR10; uint InverseTonemap;", sampler("Source", 2),
    "vec4 c = texture(Source, vTexCoord);"
    " bool sdr = params.EnableHDR == 0u && global.HDR10 == 0u && params.ExpandGamut == 0u &&"
    " global.InverseTonemap == 0u && params.HDRMode == 0u;"
    " FragColor = vec4(sdr ? c.r * 4.0 : 0.0, c.g + params.lift, c.b * params.gain, 1.0);",
    "#pragma parameter lift \"Lift\" 0.0 -0.5 0.5 0.01\n"
    "#pragma parameter gain \"Gain\" 1.0 0.0 2.0 0.05\n"
    "layout(push_constant) uniform Push { uint EnableHDR; uint ExpandGamut; uint HDRMode; float lift; float gain; }"
    " params;\n");

TEST(PostWindowRun, APresetThatReadsTheHdrSwitchesWithNumbersAsPeopleWriteThemShowsWhatItsPassSays) {
    QEL_REQUIRE_DISPLAY();
    test::ScratchDir scratch;
    const std::filesystem::path dir = scratch.path() / "switches";
    write_text(dir / "switches.slang", kSwitchesPass);
    write_text(dir / "switches.slangp",
               "shaders = \" 1\"\nshader0 = switches.slang\nscale_type0 = source\nscale0 = \" 1.0 \"\n"
               "lift = \" -0.10\"\ngain = \"+.5 \"\n");
    const std::string settings = "crt_preset=custom\ncrt_preset_path=" + (dir / "switches.slangp").string() + "\n";
    bool shown = false;
    const scene_window::Guest guest{QEL_SCENE_VIEW_PORT_BINARY, QEL_SCENE_VIEW_GUEST_ELF, SV_BACKGROUND, {}};
    const WindowRun run = scene_window::run_window(
        scratch, guest, {"switches", true, settings, {}, {}},
        [&](scene_window::ServerView& view, const testing::StartedChild&, WindowRun&) {
            const std::optional<std::uint32_t> p = view.pixel(scene_window::kWidth / 2, scene_window::kHeight / 2);
            shown = p && near(*p, 0x80, 0x46, 0x60);
            return shown;
        });
    const std::string& err = run.result.err;
    EXPECT_TRUE(shown) << "the window's centre last read " << std::hex << run.last_centre << "\n" << err;
    EXPECT_EQ(run.result.code, 0) << err;
    EXPECT_NE(err.find("PRESENTER attached: "), std::string::npos) << "the Vulkan presenter\n" << err;
    EXPECT_NE(err.find("switches.slangp\"; loads=1 failures=0;"), std::string::npos) << err;
    EXPECT_EQ(err.find("is read as"), std::string::npos) << "every number read whole\n" << err;
}

// A preset whose first pass keeps the picture in a frame buffer of one
// half float (#pragma format R16_SFLOAT): it writes the background's blue
// times three and a half more (beyond what 8 bits keep) and green and blue
// that one channel drops; the second pass shows that red a quarter as
// bright, the original's green and, as blue, whether the buffer's other
// channels read as none. The window then shows (0xB0, 0x60, 0xFF) where a
// buffer of 8 bits would show red 0x40, on the Vulkan presenter. The
// shaders it compiled are kept in the player's cache folder, so that its
// next start, over the same folders, compiles none of them again and shows
// the same picture.
const std::string kWidePass =
    slang("", sampler("Source", 2),
          "FragColor = vec4(texture(Source, vTexCoord).b * 3.0 + 0.5, 0.7, 0.7, 0.3);", "#pragma format R16_SFLOAT\n");
const std::string kShowWide =
    slang("", sampler("Wide", 2) + sampler("Original", 3),
          "vec4 w = texture(Wide, vTexCoord);"
          " FragColor = vec4(w.r / 4.0, texture(Original, vTexCoord).g, w.g == 0.0 && w.a == 1.0 ? 1.0 : 0.0, 1.0);");

// The preset shaders' files in the player's cache folder, each with the
// time it was last written.
std::map<std::string, std::filesystem::file_time_type> kept_preset_shaders(const std::filesystem::path& cache) {
    std::map<std::string, std::filesystem::file_time_type> files;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(cache / "TolvaneAK" / "shaders" / "presets", ec))
        if (e.path().filename().string().rfind("preset_", 0) == 0) files[e.path().filename().string()] = e.last_write_time();
    return files;
}

TEST(PostWindowRun, APresetThroughAHalfFloatPassShowsWhatItKeptAndItsNextStartCompilesNothing) {
    QEL_REQUIRE_DISPLAY();
    test::ScratchDir scratch;
    const std::filesystem::path dir = scratch.path() / "wide";
    write_text(dir / "wide.slang", kWidePass);
    write_text(dir / "show.slang", kShowWide);
    write_text(dir / "wide.slangp", "shaders = 2\nshader0 = wide.slang\nalias0 = Wide\nshader1 = show.slang\n");
    const std::string settings = "crt_preset=custom\ncrt_preset_path=" + (dir / "wide.slangp").string() + "\n";
    const scene_window::Guest guest{QEL_SCENE_VIEW_PORT_BINARY, QEL_SCENE_VIEW_GUEST_ELF, SV_BACKGROUND, {}};
    const std::filesystem::path cache = scratch.path() / "wide_cache";  // the run's XDG_CACHE_HOME
    std::map<std::string, std::filesystem::file_time_type> first_kept;
    for (const bool first : {true, false}) {
        SCOPED_TRACE(first ? "the first start" : "the next start");
        bool shown = false;
        const WindowRun run = scene_window::run_window(
            scratch, guest, {"wide", true, settings, {}, {}},
            [&](scene_window::ServerView& view, const testing::StartedChild&, WindowRun&) {
                const std::optional<std::uint32_t> p = view.pixel(scene_window::kWidth / 2, scene_window::kHeight / 2);
                shown = p && near(*p, 0xB0, 0x60, 0xFF);
                return shown;
            });
        const std::string& err = run.result.err;
        EXPECT_TRUE(shown) << "the window's centre last read " << std::hex << run.last_centre << "\n" << err;
        EXPECT_EQ(run.result.code, 0) << err;
        EXPECT_NE(err.find("PRESENTER attached: "), std::string::npos) << "the Vulkan presenter\n" << err;
        EXPECT_EQ(err.find("Vulkan presenter unavailable"), std::string::npos) << err;
        EXPECT_NE(err.find("wide.slangp\"; loads=1 failures=0;"), std::string::npos) << err;
        const std::map<std::string, std::filesystem::file_time_type> kept = kept_preset_shaders(cache);
        if (first) {
            // A vertex stage both passes share, and each pass's fragment stage.
            EXPECT_EQ(kept.size(), 3u) << "in " << cache;
            first_kept = kept;
        } else {
            EXPECT_EQ(kept, first_kept) << "none compiled and stored again";
        }
    }
}

}  // namespace
}  // namespace qel
