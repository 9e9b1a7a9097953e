// A sheet of the kit's widgets and the theme's ornaments in the themed
// palette, drawn in a real window under a private X server and read back:
// a few exact pixels (palette fills, a gem's face, a toggle's track); and
// large text of a kit face, whose edges must stay crisp. On a failure (or
// with QEL_TEST_KEEP_PICTURES set) the pictures are kept in the working
// folder.
#include <gtest/gtest.h>
#include "tests/host/kept_picture.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "runtime/host/platform.h"
#include "runtime/host/ui/host_screen.h"
#include "runtime/host/ui/kit/layout.h"
#include "runtime/host/ui/kit/widgets.h"
#include "runtime/host/ui/theme/theme_draw.h"
#include "tests/host/window_fixture.h"
#include "tests/host/xvfb_server.h"

namespace qel {
namespace {

[[maybe_unused]] const auto* const g_xvfb = test::register_xvfb();

constexpr int kW = 640, kH = 480;

// Fixed places of the sheet, in screen pixels at scale 1.
const ImVec2 kPanelMin{20, 20}, kPanelMax{200, 120};
const ImVec2 kGemCentre{300, 70};
constexpr float kGemRadius = 24;
const ImVec2 kToggleAt{20, 150};

class Sheet final : public HostScreen {
public:
    bool process_event(const SDL_Event&) override { return false; }
    bool done() const override { return false; }
    void draw(float scale) override {
        menu_theme::apply();
        ui::apply_style(scale);
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(kW, kH));
        ImGui::Begin("##sheet", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        ImDrawList* list = ImGui::GetWindowDrawList();
        const ui::Palette& p = ui::palette();
        list->AddRectFilled(ImVec2(0, 0), ImVec2(kW, kH), p.panel);
        list->AddRectFilled(kPanelMin, kPanelMax, p.surface);
        menu_theme::gem(list, kGemCentre, kGemRadius, p.accent);
        menu_theme::frame(list, ImVec2(380, 20), ImVec2(620, 140));
        menu_theme::rule(list, 20, 360, 130, p.accent);
        menu_theme::stone_panel(list, ImVec2(380, 160), ImVec2(620, 240), 6, true, 1);
        menu_theme::scroll(list, ImVec2(380, 260), ImVec2(620, 300), menu_theme::Art::Scroll, 1);
        for (int i = 0; i < 9; ++i) menu_theme::page_icon(list, i, ImVec2(40 + 40.0f * float(i), 440), 24, p.text_dim);
        ImGui::SetCursorScreenPos(kToggleAt);
        ui::toggle("on", true);
        ImGui::SetCursorScreenPos(ImVec2(20, 190));
        ui::button("Apply", ui::Kind::Primary, 120);
        ImGui::SetCursorScreenPos(ImVec2(160, 190));
        ui::button("Back", ui::Kind::Secondary, 120);
        ImGui::SetCursorScreenPos(ImVec2(20, 240));
        int index = 1;
        ui::dropdown("Quality", {"Low", "High"}, index, 200);
        ImGui::SetCursorScreenPos(ImVec2(20, 290));
        ui::progress_bar(77, 0.6f, 300, 8);
        ImGui::SetCursorScreenPos(ImVec2(20, 310));
        ui::nav_item("Display", 1.0f, 200, true, 0, 1);
        const std::vector<ui_layout::Prompt> prompts = {{menu_theme::FaceDown, -1, "Enter", nullptr, "Choose"},
                                                        {menu_theme::FaceRight, -1, "Esc", nullptr, "Back"}};
        ui_layout::prompts(list, ImVec2(20, 370), 24, 600, prompts, ui_layout::Device::Xbox, false, nullptr);
        ImGui::End();
    }
};

void run_for(Platform& p, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        p.pump();
        p.present_idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(8));
    }
}

std::uint32_t opaque(std::uint32_t c) { return c | 0xFF000000u; }

// On a failure, or with QEL_TEST_KEEP_PICTURES set, the picture is kept as
// `name` in the working folder.
void keep_picture(const PresentedPicture& pic, const char* name) {
    test::keep_picture(pic, name, ::testing::Test::HasFailure());
}

TEST(KitWidgetSheet, TheThemedSheetShowsItsPaletteAndOrnamentsExactly) {
    QEL_REQUIRE_DISPLAY();
    Platform p(test::window_settings(kW, kH), nullptr, true, false, test::sdl_window_options());
    p.show_screen(std::make_shared<Sheet>());
    run_for(p, 0.4);
    PresentedPicture pic;
    ASSERT_TRUE(p.capture_window(pic));
    ASSERT_EQ(pic.width, kW);
    ASSERT_EQ(pic.height, kH);
    const ui::Palette& pal = menu_theme::kPalette;
    struct Sample {
        int x, y;
        std::uint32_t want;
        const char* what;
    };
    const Sample samples[] = {
        {5, 300, pal.panel, "the panel fill"},
        {100, 70, pal.surface, "a surface rectangle"},
        {int(kGemCentre.x - 0.25f * kGemRadius), int(kGemCentre.y + 0.25f * kGemRadius), pal.accent, "the gem's face"},
        {int(kToggleAt.x + 8), int(kToggleAt.y + 12), pal.primary, "the track of a toggle that is on"},
    };
    for (const Sample& s : samples) EXPECT_EQ(opaque(pic.at(s.x, s.y)), opaque(s.want)) << s.what;
    // The gem's highlight is lighter than its face, its outline darker.
    const std::uint32_t lit = pic.at(int(kGemCentre.x + 0.2f * kGemRadius), int(kGemCentre.y - 0.3f * kGemRadius));
    EXPECT_GT(lit & 0xFF, pal.accent & 0xFF);
    keep_picture(pic, "kit_widget_sheet.png");
}

// Text of a kit face drawn large: once straight from the face as loaded
// (its 14-pixel glyphs magnified, the way direct draw-list text went before)
// and once through the kit, which draws from the size baked for it.
class LargeText final : public HostScreen {
public:
    static constexpr float kPixels = 46;
    static constexpr const char* kText = "HIH";
    static constexpr float kTop = 40, kMagnifiedX = 20, kBakedX = 340;

    bool process_event(const SDL_Event&) override { return false; }
    bool done() const override { return false; }
    void draw(float scale) override {
        ++draws;
        ui::apply_style(scale);
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(kW, kH));
        ImGui::Begin("##large", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        ImDrawList* list = ImGui::GetWindowDrawList();
        list->AddRectFilled(ImVec2(0, 0), ImVec2(kW, kH), IM_COL32(0, 0, 0, 255));
        ImFont* face = ui::font(ui::Font::Label);
        list->AddText(face, kPixels, ImVec2(kMagnifiedX, kTop), IM_COL32_WHITE, kText);
        ui::draw_text(list, face, kPixels, ImVec2(kBakedX, kTop), IM_COL32_WHITE, kText);
        baked_draws += ui::sized_font(face, kPixels).font->FontSize == ui::snap_font_pixels(kPixels);
        ImGui::End();
    }
    int draws = 0;
    int baked_draws = 0;  // drawn with the size baked
};

// The mean length of the runs of soft pixels (neither the black background
// nor the white text), along rows and columns of [x0, x1) × [y0, y1): about
// one pixel for an edge rasterised at its size, several for a magnified one.
double soft_edge_width(const PresentedPicture& pic, int x0, int y0, int x1, int y1) {
    auto soft = [&](int x, int y) {
        const int g = int((pic.at(x, y) >> 8) & 0xFF);
        return g > 25 && g < 230;
    };
    long pixels = 0, runs = 0;
    auto walk = [&](int n, auto&& at) {
        bool in = false;
        for (int i = 0; i < n; ++i) {
            const bool s = at(i);
            pixels += s;
            runs += s && !in;
            in = s;
        }
    };
    for (int y = y0; y < y1; ++y) walk(x1 - x0, [&](int i) { return soft(x0 + i, y); });
    for (int x = x0; x < x1; ++x) walk(y1 - y0, [&](int i) { return soft(x, y0 + i); });
    return runs > 0 ? double(pixels) / double(runs) : 0.0;
}

// Regression: text drawn straight from a kit face at a large size was its
// 14-pixel glyphs magnified, with edges several pixels soft.
TEST(KitWidgetSheet, LargeTextOfAKitFaceHasCrispEdges) {
    QEL_REQUIRE_DISPLAY();
    Platform p(test::window_settings(kW, kH), nullptr, true, false, test::sdl_window_options());
    auto screen = std::make_shared<LargeText>();
    p.show_screen(screen);
    // The size is baked once the first frame asked for it (in an atlas the
    // window's worker makes): wait for frames drawn with it. Each round draws
    // at least one frame; the bound counts rounds, which a loaded machine
    // does not shorten.
    constexpr int kRoundBound = 200;
    for (int round = 0; screen->baked_draws < 2 && round < kRoundBound; ++round) run_for(p, 0.05);
    ASSERT_GE(screen->baked_draws, 2);
    PresentedPicture pic;
    ASSERT_TRUE(p.capture_window(pic));
    const int top = int(LargeText::kTop), bottom = top + int(LargeText::kPixels * 1.4f);
    const double magnified = soft_edge_width(pic, 0, top, kW / 2, bottom);
    const double baked = soft_edge_width(pic, kW / 2, top, kW, bottom);
    EXPECT_GT(magnified, 0.0);
    EXPECT_GT(baked, 0.0);
    EXPECT_LT(baked, 0.6 * magnified) << "baked " << baked << ", magnified " << magnified;
    EXPECT_LT(baked, 2.5) << "magnified " << magnified;
    keep_picture(pic, "kit_large_text.png");
}

}  // namespace
}  // namespace qel
