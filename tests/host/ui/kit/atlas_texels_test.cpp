// The atlas texels made away from the interface thread are ImGui's own
// build's: an atlas declared twice alike, built once by ImGui and once from
// its order (packed and rasterised on another thread) and placed, has the
// same texture size, texels, glyphs, line metrics, rectangle places and
// ImGui rectangles; the fills write the rectangles' pictures; a stopped
// order places nothing. And the build of those steps stops at once against
// an ImGui of another version.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/host/ui/kit/atlas_texels.h"
#include "runtime/host/ui/kit/embedded_fonts.h"
#include "runtime/host/ui/kit/ui_kit.h"
#include "tests/app/child_process.h"
#include "tests/support/scratch_dir.h"

namespace qel::ui {
namespace {

// A face at a size as the kit and the theme add them (the embedded face, or
// ImGui's own when the set-up fetched none).
ImFont* add(ImFontAtlas& atlas, const unsigned char* data, std::uint32_t size, float pixels, int oversample,
            bool merge = false) {
    ImFontConfig c;
    c.SizePixels = pixels;
    c.OversampleH = c.OversampleV = oversample;
    c.MergeMode = merge;
    c.FontDataOwnedByAtlas = false;
    if (data == nullptr || size == 0) return merge ? nullptr : atlas.AddFontDefault(&c);
    c.GlyphRanges = face_glyph_ranges();
    return atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(data), int(size), pixels, &c);
}

struct Declared {
    std::vector<int> rects;  // custom rectangle indices, in order
};

using Declare = std::function<Declared(ImFontAtlas&)>;

// The kit's faces at their load size and a few ladder steps.
Declared kit_sizes(ImFontAtlas& a) {
    for (const float px : {14.0f, 20.0f, 31.0f})
        for (const auto& [data, size] : {std::pair{qel_font_body, qel_font_body_size}, {qel_font_label, qel_font_label_size}})
            add(a, data, size, px, 2);
    add(a, qel_font_body, qel_font_body_size, 64, 1);
    return {};
}

// The theme's fonts (a title face drawn larger with the label merged in, the
// gothic face), a picture, a rectangle wider than the glyphs' width and
// glyph rectangles of a font of its own.
Declared theme_atlas(ImFontAtlas& a) {
    Declared d;
    add(a, qel_font_body, qel_font_body_size, 14, 2);
    add(a, qel_font_title, qel_font_title_size, 32 * 1.24f, 2);
    add(a, qel_font_label, qel_font_label_size, 32, 2, true);
    add(a, qel_font_gothic, qel_font_gothic_size, 32, 2);
    static const ImWchar space_only[] = {0x20, 0x20, 0};
    ImFontConfig c;
    c.SizePixels = 32;
    c.GlyphRanges = space_only;
    ImFont* lettering = a.AddFontDefault(&c);
    d.rects.push_back(a.AddCustomRectRegular(302, 202));
    d.rects.push_back(a.AddCustomRectRegular(1794, 1794));
    for (int code = 'A'; code <= 'Z'; ++code) d.rects.push_back(a.AddCustomRectFontGlyph(lettering, ImWchar(code), 20, 26, 21));
    return d;
}

// ImGui's default face with the settings a font user may give it.
Declared tuned_default(ImFontAtlas& a) {
    ImFontConfig c;
    c.SizePixels = 13;
    c.GlyphOffset = ImVec2(1, -2);
    c.GlyphExtraSpacing = ImVec2(1, 0);
    c.GlyphMinAdvanceX = 9;
    c.RasterizerMultiply = 1.5f;
    a.AddFontDefault(&c);
    ImFontConfig big;
    big.SizePixels = 26;
    big.OversampleH = 3;
    big.PixelSnapH = true;
    a.AddFontDefault(&big);
    return {};
}

void expect_same_fonts(const ImFontAtlas& want, const ImFontAtlas& got) {
    ASSERT_EQ(want.Fonts.Size, got.Fonts.Size);
    for (int f = 0; f < want.Fonts.Size; ++f) {
        const ImFont& w = *want.Fonts[f];
        const ImFont& g = *got.Fonts[f];
        EXPECT_EQ(w.FontSize, g.FontSize) << f;
        EXPECT_EQ(w.Ascent, g.Ascent) << f;
        EXPECT_EQ(w.Descent, g.Descent) << f;
        EXPECT_EQ(w.ConfigDataCount, g.ConfigDataCount) << f;
        EXPECT_EQ(w.FallbackAdvanceX, g.FallbackAdvanceX) << f;
        EXPECT_EQ(w.EllipsisChar, g.EllipsisChar) << f;
        EXPECT_EQ(w.DotChar, g.DotChar) << f;
        EXPECT_EQ(w.MetricsTotalSurface, g.MetricsTotalSurface) << f;
        EXPECT_EQ(g.ContainerAtlas, &got) << f;
        ASSERT_EQ(w.Glyphs.Size, g.Glyphs.Size) << f;
        for (int i = 0; i < w.Glyphs.Size; ++i) {
            const ImFontGlyph &a = w.Glyphs[i], &b = g.Glyphs[i];
            ASSERT_TRUE(a.Codepoint == b.Codepoint && a.Visible == b.Visible && a.AdvanceX == b.AdvanceX &&
                        a.X0 == b.X0 && a.Y0 == b.Y0 && a.X1 == b.X1 && a.Y1 == b.Y1 && a.U0 == b.U0 && a.V0 == b.V0 &&
                        a.U1 == b.U1 && a.V1 == b.V1)
                << "font " << f << " glyph " << i << " U+" << std::hex << a.Codepoint << " / U+" << b.Codepoint;
        }
        ASSERT_EQ(w.IndexAdvanceX.Size, g.IndexAdvanceX.Size) << f;
        EXPECT_EQ(std::memcmp(w.IndexAdvanceX.Data, g.IndexAdvanceX.Data, std::size_t(w.IndexAdvanceX.size_in_bytes())), 0);
    }
}

// Builds the atlas declared by `declare` both ways and compares them. The
// order's texels are made on another thread, as the window's builds are.
void expect_imgui_build(const Declare& declare, int desired_width = 0) {
    ImFontAtlas imgui;
    declare(imgui);
    imgui.TexDesiredWidth = desired_width;
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    imgui.GetTexDataAsAlpha8(&pixels, &w, &h);
    ASSERT_NE(pixels, nullptr);
    unsigned int* rgba = nullptr;
    imgui.GetTexDataAsRGBA32(reinterpret_cast<unsigned char**>(&rgba), &w, &h);

    ImFontAtlas ours;
    declare(ours);
    const AtlasOrder order = order_of(ours, {});
    AtlasTexels t = std::async(std::launch::async, [&] { return make_atlas_texels(order); }).get();
    ASSERT_TRUE(t.ok);
    ASSERT_TRUE(place_atlas_texels(ours, t));
    EXPECT_TRUE(ours.IsBuilt());
    EXPECT_EQ(ours.TexPixelsAlpha8, nullptr) << "no texels stay in the atlas";
    EXPECT_EQ(ours.TexPixelsRGBA32, nullptr);
    ASSERT_EQ(ours.TexWidth, w);
    ASSERT_EQ(ours.TexHeight, h);
    ASSERT_EQ(t.rgba.size(), std::size_t(w) * std::size_t(h));
    std::size_t differ = 0;
    for (std::size_t i = 0; i < t.rgba.size(); ++i) differ += t.rgba[i] != rgba[i];
    EXPECT_EQ(differ, 0u) << "texels that differ from ImGui's build, of " << t.rgba.size();
    EXPECT_EQ(ours.TexUvWhitePixel.x, imgui.TexUvWhitePixel.x);
    EXPECT_EQ(ours.TexUvWhitePixel.y, imgui.TexUvWhitePixel.y);
    EXPECT_EQ(std::memcmp(ours.TexUvLines, imgui.TexUvLines, sizeof imgui.TexUvLines), 0);
    ASSERT_EQ(ours.CustomRects.Size, imgui.CustomRects.Size);
    for (int i = 0; i < ours.CustomRects.Size; ++i) {
        EXPECT_EQ(ours.CustomRects[i].X, imgui.CustomRects[i].X) << i;
        EXPECT_EQ(ours.CustomRects[i].Y, imgui.CustomRects[i].Y) << i;
    }
    expect_same_fonts(imgui, ours);
}

TEST(AtlasTexels, TheKitsSizesAreImGuisBuildTexelForTexel) { expect_imgui_build(kit_sizes); }

TEST(AtlasTexels, TheThemesFontsAndRectanglesAreImGuisBuild) {
    // ImGui leaves the rectangle wider than its glyph width unpacked; the
    // kit built such an atlas again at the width it needs, which the order
    // takes by itself.
    ImFontAtlas probe;
    theme_atlas(probe);
    const AtlasTexels t = make_atlas_texels(order_of(probe, {}));
    ASSERT_TRUE(t.ok);
    EXPECT_EQ(t.width, 2048) << "wide enough for the 1794-texel rectangle";
    expect_imgui_build(theme_atlas, 2048);
}

TEST(AtlasTexels, ImGuisFaceWithOffsetsSpacingAndBrighteningIsImGuisBuild) { expect_imgui_build(tuned_default); }

TEST(AtlasTexels, TheFillsWriteTheRectanglesAndAStoppedOrderPlacesNothing) {
    ImFontAtlas atlas;
    add(atlas, qel_font_body, qel_font_body_size, 14, 2);
    const int picture = atlas.AddCustomRectRegular(3, 2);
    std::vector<RectFill> fills;
    fills.push_back({picture, [](std::uint32_t* rgba, int width, int x, int y) {
                         for (int j = 0; j < 2; ++j)
                             for (int i = 0; i < 3; ++i) rgba[std::size_t(y + j) * std::size_t(width) + std::size_t(x + i)] = 0xFF000000u | std::uint32_t(10 * j + i);
                     }});
    const AtlasOrder order = order_of(atlas, fills);
    std::atomic<bool> stop{true};
    AtlasTexels stopped = make_atlas_texels(order, &stop);
    EXPECT_FALSE(stopped.ok);
    EXPECT_FALSE(place_atlas_texels(atlas, stopped));
    EXPECT_FALSE(atlas.IsBuilt());

    AtlasTexels t = make_atlas_texels(order);
    ASSERT_TRUE(place_atlas_texels(atlas, t));
    const ImFontAtlasCustomRect& r = atlas.CustomRects[picture];
    ASSERT_TRUE(r.IsPacked());
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(t.rgba[std::size_t(r.Y + j) * std::size_t(t.width) + std::size_t(r.X + i)], 0xFF000000u | std::uint32_t(10 * j + i));
    EXPECT_NE(atlas.Fonts[0]->FindGlyphNoFallback('A'), nullptr);
}

// The compile of the atlas steps' file, as the build compiles it, with
// `first` searched for the system's headers before ImGui's own folders.
testing::ChildResult compile_atlas_steps(const std::filesystem::path& first) {
    std::vector<std::string> args = {"-std=gnu++20", "-fsyntax-only", "-I" QEL_SOURCE_DIR};
    if (!first.empty()) args.insert(args.end(), {"-isystem", first.string()});
    std::istringstream dirs(QEL_IMGUI_INCLUDES);
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty()) args.insert(args.end(), {"-isystem", dir});
    args.push_back(QEL_SOURCE_DIR "/runtime/host/ui/kit/atlas_texels.cpp");
    return testing::run_child(QEL_CXX, args, std::filesystem::current_path());
}

// Regression: the steps built silently against any ImGui, whose atlas build
// may differ from the one they repeat.
TEST(AtlasTexels, AnotherImGuiVersionStopsTheBuildOfTheStepsAtOnce) {
    const testing::ChildResult built = compile_atlas_steps({});
    ASSERT_EQ(built.code, 0) << built.err;
    const test::ScratchDir dir;
    std::ofstream(dir.path() / "imgui.h") << "#include_next <imgui.h>\n#undef IMGUI_VERSION_NUM\n"
                                             "#define IMGUI_VERSION_NUM 18700\n";
    const testing::ChildResult other = compile_atlas_steps(dir.path());
    EXPECT_NE(other.code, 0);
    EXPECT_NE(other.err.find("repeats the atlas build of ImGui 1.86"), std::string::npos) << other.err;
}

}  // namespace
}  // namespace qel::ui
