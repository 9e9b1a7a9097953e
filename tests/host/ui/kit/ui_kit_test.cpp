// The kit's core: pixel rounding, rounding factor, palettes in the style,
// colour mixing, eased values under a stepped clock, frame requests, and the
// fonts baked at the sizes asked for.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <set>
#include <thread>

#include "runtime/host/ui/kit/ui_kit.h"
#include "tests/host/ui/kit/kit_frame.h"

namespace qel::ui {
namespace {

TEST(KitScale, PixelsRoundHalfAwayFromZero) {
    test::KitFrame f;
    struct Row {
        float scale, v, want;
    };
    const Row rows[] = {{1, 0.5f, 1}, {1, 2.5f, 3}, {1, -0.5f, -1}, {1, 0.49f, 0}, {1.5f, 3, 5}, {1.5f, 1, 2}, {2, 1.25f, 3}};
    for (const Row& r : rows) {
        apply_style(r.scale);
        EXPECT_EQ(px(r.v), r.want) << r.scale << " x " << r.v;
    }
    apply_style(1);
}

TEST(KitLook, RoundingIsClampedAndTheStyleTakesThePalette) {
    test::KitFrame f;
    set_rounding(1.7f);
    EXPECT_EQ(rounding(), 1.0f);
    set_rounding(-1);
    EXPECT_EQ(rounding(), 0.0f);
    set_rounding(0.5f);
    apply_style(2);
    EXPECT_FLOAT_EQ(ImGui::GetStyle().PopupRounding, 12.0f);  // 12 x 0.5 x 2
    EXPECT_FLOAT_EQ(ImGui::GetStyle().FrameRounding, 10.0f);
    EXPECT_FLOAT_EQ(ImGui::GetStyle().ScrollbarSize, 20.0f);
    set_rounding(1);

    auto popup = [] { return ImGui::ColorConvertFloat4ToU32(ImGui::GetStyle().Colors[ImGuiCol_PopupBg]); };
    set_dark(false);
    apply_style(1);
    EXPECT_EQ(popup(), rgba(255, 255, 255));
    EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(ImGui::GetStyle().Colors[ImGuiCol_NavHighlight]), kLight.accent);
    set_dark(true);
    apply_style(1);
    EXPECT_EQ(popup(), rgba(36, 36, 40));
    EXPECT_EQ(&palette(), &kDark);
    static constexpr Palette custom = [] {
        Palette p = kDark;
        p.surface = rgba(1, 2, 3);
        return p;
    }();
    set_palette(&custom);
    apply_style(1);
    EXPECT_EQ(popup(), rgba(1, 2, 3)) << "an installed palette gives its surface to popups";
    EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(ImGui::GetStyle().Colors[ImGuiCol_ScrollbarGrab]),
              fade(custom.text_faint, 0.55f));
    set_palette(nullptr);
    apply_style(1);
}

TEST(KitColours, MixIsPerChannelUnclampedAndSaturates) {
    EXPECT_EQ(mix(rgba(0, 0, 0, 0), rgba(200, 100, 50, 255), 0.5f), rgba(100, 50, 25, 128));
    EXPECT_EQ(mix(rgba(0, 0, 0), rgba(200, 100, 50), 2.0f), rgba(255, 200, 100)) << "t beyond 1 saturates";
    EXPECT_EQ(mix(rgba(10, 10, 10), rgba(20, 20, 20), -1.0f), rgba(0, 0, 0));
    EXPECT_EQ(fade(rgba(9, 8, 7, 200), 0.5f), rgba(9, 8, 7, 100));
    EXPECT_EQ(ease_out(-1), 0.0f);
    EXPECT_EQ(ease_out(2), 1.0f);
    EXPECT_FLOAT_EQ(ease_out(0.5f), 0.875f);
}

TEST(KitEasing, ValuesMoveByTheExponentialRuleAndSnap) {
    reset_animation_state();
    begin_frame(1.0f / 60);
    EXPECT_EQ(animate(7, 1.0f, 20), 1.0f) << "the first use snaps to the target";
    EXPECT_FALSE(animating());

    begin_frame(0.0f);
    EXPECT_EQ(animate(7, 0.0f, 20), 1.0f) << "no time, no movement";
    EXPECT_TRUE(animating()) << "still away from its target";

    float want = 1.0f;
    const float dt = 0.02f;
    int frames = 0;
    for (; frames < 200; ++frames) {
        begin_frame(dt);
        const float got = animate(7, 0.0f, 20);
        want += (1.0f - std::exp(-20.0f * dt)) * (0.0f - want);
        if (std::abs(want) < 0.002f) want = 0.0f;
        ASSERT_FLOAT_EQ(got, want) << "frame " << frames;
        if (got == 0.0f) break;
        EXPECT_TRUE(animating());
    }
    EXPECT_LT(frames, 200);
    begin_frame(dt);
    EXPECT_EQ(animate(7, 0.0f, 20), 0.0f);
    EXPECT_FALSE(animating()) << "a value at its target keeps no frames coming";

    // A long stall moves by at most 0.1 s worth.
    begin_frame(5.0f);
    EXPECT_FLOAT_EQ(frame_delta(), 0.1f);
    EXPECT_FLOAT_EQ(animate(7, 1.0f, 10), 1.0f - std::exp(-1.0f));

    set_value(9, 0.25f);
    EXPECT_TRUE(animating());
    begin_frame(0);
    EXPECT_EQ(animate(9, 0.25f, 5), 0.25f);
}

TEST(KitEasing, RequestedFramesKeepTheHostDrawingAndFocusRequestsLapse) {
    reset_animation_state();
    request_frames(2);
    request_frames(1);
    begin_frame(0.01f);
    EXPECT_TRUE(animating());
    begin_frame(0.01f);
    EXPECT_TRUE(animating());
    begin_frame(0.01f);
    EXPECT_FALSE(animating());
    focus_next_item();
    EXPECT_TRUE(focus_next_pending());
    begin_frame(0.01f);
    EXPECT_FALSE(focus_next_pending()) << "a request no widget took lapses at the next frame";
}

// Between frames (the kit's frame helper builds there): a size asked for is
// baked before the next frame, in a new atlas that takes the old one's place
// with the faces in it.
TEST(KitFonts, ANewSizeIsBakedBeforeTheNextFrameInTheAtlasThatReplacesTheOld) {
    test::KitFrame f(1.5f);
    ImFont* body = font(Font::Body);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(font(static_cast<Font>(7)), body) << "any value but Label is the body face";
    const std::uint32_t generation = fonts_generation();
    float drawn = 0;
    f.frame([&] {
        push_font(Font::Label, 20);
        drawn = ImGui::GetFontSize();
        pop_font();
    });
    EXPECT_FLOAT_EQ(drawn, 30.0f) << "drawn at the screen size from the first frame on";
    EXPECT_TRUE(atlas_needs_build()) << "asked for: baked before the frame that follows";
    f.frame([&] {
        push_font(Font::Label, 20);
        drawn = ImGui::GetFontSize();
        EXPECT_FLOAT_EQ(ImGui::GetFont()->FontSize, 30.0f) << "now from a font baked at 30 px";
        EXPECT_FLOAT_EQ(ImGui::GetCurrentWindow()->FontWindowScale, 1.0f);
        pop_font();
        EXPECT_FLOAT_EQ(ImGui::GetFontSize(), ImGui::GetFont()->FontSize) << "pop restores the window's scale";
    });
    EXPECT_FLOAT_EQ(drawn, 30.0f);
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    ASSERT_NE(font(Font::Body), nullptr);
    EXPECT_EQ(font(Font::Body)->ContainerAtlas, atlas) << "the faces are in the atlas in use";
    EXPECT_EQ(font(Font::Label)->ContainerAtlas, atlas);
    EXPECT_EQ(ImGui::GetIO().FontDefault, font(Font::Body));
    EXPECT_FLOAT_EQ(font(Font::Body)->FontSize, 14.0f);
    EXPECT_EQ(fonts_generation(), generation) << "a build is no reload";
    body = font(Font::Body);
    const ImVec2 measured = text_size("abc", Font::Label, 20);
    EXPECT_NEAR(measured.y, 30.0f, 0.01f);

    ImFont* other = ImGui::GetIO().Fonts->Fonts[0];
    set_fonts(nullptr, other);
    EXPECT_EQ(font(Font::Body), body);
    EXPECT_EQ(font(Font::Label), other);
    set_fonts(nullptr, nullptr);

    begin_frame(0.01f);
    animate(3, 1, 1);
    load_fonts();
    EXPECT_EQ(fonts_generation(), generation + 1);
    begin_frame(0.01f);
    EXPECT_EQ(animate(3, 0.0f, 1), 0.0f) << "a font reload resets the eased values";
}

// Fault caught: the fonts were the process's, so a second interface context
// took the ladder over and the first drew its text magnified from the
// 14-pixel load size, and the second's close left the first without faces.
TEST(KitFonts, EachInterfaceContextKeepsItsOwnFonts) {
    test::KitFrame first;
    const auto drawn_size = [](test::KitFrame& f) {
        float size = 0;
        f.frame([&] {
            push_font(Font::Body, 30);
            size = ImGui::GetFont()->FontSize;
            pop_font();
        });
        return size;
    };
    drawn_size(first);
    EXPECT_FLOAT_EQ(drawn_size(first), 30.0f) << "baked for the first context";
    {
        test::KitFrame second;
        drawn_size(second);
        EXPECT_FLOAT_EQ(drawn_size(second), 30.0f) << "baked for the second context in its own atlas";
        first.context().make_current();
        EXPECT_NE(font(Font::Body), nullptr);
        EXPECT_FLOAT_EQ(drawn_size(first), 30.0f) << "the first context still draws from its own ladder";
    }
    first.context().make_current();
    ASSERT_NE(font(Font::Body), nullptr) << "the second context's close leaves the first its faces";
    EXPECT_EQ(font(Font::Body)->ContainerAtlas, ImGui::GetIO().Fonts);
    EXPECT_FLOAT_EQ(drawn_size(first), 30.0f);
}

TEST(KitColourAssist, ThePaletteGoesThroughTheAssistMatrix) {
    set_palette(nullptr);
    set_dark(true);
    const Palette base = palette();
    const std::array<float, 9> identity = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // A deuteranopia-like matrix: red moves towards green and blue.
    const std::array<float, 9> shift = {0.6f, 0.55f, -0.15f, -0.06f, 1.09f, -0.03f, -0.04f, 0.06f, 0.98f};
    set_colour_assist(&identity);
    EXPECT_EQ(palette().accent, base.accent) << "the identity changes nothing";
    set_colour_assist(&shift);
    EXPECT_NE(palette().accent, base.accent);
    EXPECT_EQ(palette().accent, assisted(base.accent, shift));
    EXPECT_EQ(palette().accent_soft >> 24, base.accent_soft >> 24) << "alpha is kept";
    EXPECT_EQ(palette().bg, assisted(base.bg, shift));
    // Grey stays grey under a matrix whose rows sum to one.
    EXPECT_EQ(assisted(rgba(128, 128, 128), identity), rgba(128, 128, 128));
    // A palette installed later is assisted too.
    static constexpr Palette other = kLight;
    set_palette(&other);
    EXPECT_EQ(palette().text, assisted(kLight.text, shift));
    set_palette(nullptr);
    set_colour_assist(nullptr);
    EXPECT_EQ(palette().accent, base.accent);
}

TEST(KitFonts, ScreenSizesSnapToABoundedLadder) {
    const std::pair<float, float> cases[] = {{2, 6},     {13.4f, 13}, {16, 16},  {16.9f, 16}, {30, 30},
                                             {31, 32},   {33, 32},    {100, 104}, {130, 128}, {1000, 256}};
    for (const auto& [asked, baked] : cases) EXPECT_EQ(snap_font_pixels(asked), baked) << asked;
    std::set<float> steps;
    for (float p = 1; p < 400; p += 0.05f) steps.insert(snap_font_pixels(p));
    EXPECT_LE(steps.size(), 48u) << "a bounded set of baked sizes";
}

// A drag of a size slider asks for a new size every frame: nothing is baked
// while the pointer holds the slider, text is still drawn at the asked size,
// and afterwards the atlas holds a bounded number of fonts, rebuilt at most
// once a frame; sizes no longer used are dropped.
TEST(KitFonts, ADragBakesNothingAndTheAtlasStaysBounded) {
    test::KitFrame f(1.0f);
    f.frame([] {});
    const std::size_t at_start = baked_font_count();
    float value = 0;
    auto slider = [&] { ImGui::SliderFloat("##size", &value, 0, 1); };
    f.frame(slider);
    f.mouse_to(40, 28);
    f.frame(slider);
    f.mouse_button(true);
    std::size_t uploads = 0;
    auto count_uploads = [&] {
        for (const auto& t : f.last().textures) uploads += !t.destroys() && t.width * t.height > 0;
    };
    for (int i = 0; i < 200; ++i) {
        const float size = 10.0f + 0.25f * float(i);
        float drawn = 0;
        f.frame([&] {
            slider();
            push_font(Font::Label, size);
            drawn = ImGui::GetFontSize();
            pop_font();
        });
        count_uploads();
        EXPECT_NEAR(drawn, size, 0.01f);
        ASSERT_NE(ImGui::GetCurrentContext()->ActiveId, 0u) << "the slider is held";
    }
    EXPECT_EQ(baked_font_count(), at_start) << "nothing baked while dragging";
    EXPECT_EQ(uploads, 0u);
    f.mouse_button(false);

    // Sizes that change every frame, without a drag.
    const int height_before = ImGui::GetIO().Fonts->TexHeight;
    for (int i = 0; i < 200; ++i) {
        const float size = 10.0f + 0.5f * float(i);
        uploads = 0;
        f.frame([&] {
            push_font(Font::Label, size);
            push_font(Font::Body, size + 3);
            pop_font();
            pop_font();
        });
        count_uploads();
        EXPECT_LE(uploads, 1u) << "at most one rebuild a frame";
        EXPECT_LE(baked_font_count(), at_start + 16u);
    }
    EXPECT_LE(ImGui::GetIO().Fonts->TexHeight, std::max(4096, height_before));

    // One size for a while: the others are dropped at the next build.
    for (int i = 0; i < 150; ++i) f.frame([] { text("steady", Font::Body, 20, palette().text); });
    f.frame([] { text("new", Font::Label, 40, palette().text); });
    f.frame([] { text("new", Font::Label, 40, palette().text); });
    EXPECT_LE(baked_font_count(), at_start + 2u);
}

// Caught: nothing told a reader of the picture that text at a new size was
// still drawn from the atlas in use while a worker built the next one (on a
// loaded machine for seconds).
TEST(KitFonts, ANewSizeKeepsTheAtlasChangingUntilTheFramesTakeItsBuild) {
    test::KitFrame f(1.0f, AtlasBuilds::on_worker);
    const auto steady = [] { text("steady", Font::Body, 20, palette().text); };
    const auto fresh = [] { text("new", Font::Label, 61, palette().text); };
    const auto brought_atlas = [&] {
        for (const gpu::OverlayTexture& t : f.last().textures)
            if (!t.pixels.empty()) return true;
        return false;
    };
    // Bounded by frames; each waits a little for the worker.
    constexpr int kFrames = 20000;
    f.frame(steady);
    for (int i = 0; i < kFrames && f.context().atlas_changing(); ++i) {
        f.frame(steady);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (int i = 0; i < 3; ++i) f.frame(steady);
    ASSERT_FALSE(f.context().atlas_changing());
    f.frame(fresh);
    EXPECT_TRUE(f.context().atlas_changing()) << "a new size asked";
    int quiet = 0;
    bool arrived = false;
    for (int i = 0; i < kFrames && !arrived; ++i) {
        // A finished build is taken by the next frame: one look may miss it.
        if (!f.context().atlas_changing()) ++quiet;
        f.frame(fresh);
        arrived = brought_atlas();
        if (!arrived) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(arrived) << "the new atlas never came";
    EXPECT_LE(quiet, 1) << "the atlas said no change while its build was still to come";
    EXPECT_FALSE(f.context().atlas_changing());
}

TEST(KitFonts, TheEllipsisHasAGlyphInEveryFace) {
    test::KitFrame f;
    f.frame([] {});
    for (Font face : {Font::Body, Font::Label}) {
        const ImFontGlyph* g = font(face)->FindGlyphNoFallback(0x2026);
        ASSERT_NE(g, nullptr);
        EXPECT_NE(g, font(face)->FindGlyphNoFallback('?'));
        EXPECT_TRUE(g->Visible);
    }
}

}  // namespace
}  // namespace qel::ui
