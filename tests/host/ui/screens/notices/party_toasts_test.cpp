// Party toasts: their life and the list's limit, the stacking with the
// newest on top and the room a leaving toast gives up, the detail line, and
// fitting names between whole characters. The quality plaque's scale and
// height follow its content.
#include "runtime/host/ui/screens/notices/party_toasts.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "runtime/host/ui/kit/ui_kit.h"
#include "runtime/host/ui/screens/notices/quality_toast.h"
#include "runtime/host/ui/ui_context.h"

namespace qel {
namespace {

using namespace party_toasts;

// Leaves the times at their defaults: push() fills in the expiry, while a toast handed straight to
// layout() needs shown_at and expires_at set by hand.
Toast notice(int kind, std::string name, int slot = -1, std::string message = "") {
    Toast t;
    t.kind = kind;
    t.name = std::move(name);
    t.slot = slot;
    t.message = std::move(message);
    return t;
}

TEST(PartyToasts, OneLineNoticesLiveShorterAndOnlyTheFourNewestAreKept) {
    std::vector<Toast> list;
    push(list, notice(1, "ANN", 2), 1000);
    push(list, notice(1, "", 2), 1000);
    push(list, notice(7, "BOB"), 1000);
    push(list, notice(5, "CAL"), 1000);
    // Pushed at 1000, a two-line toast lives 5500 and a one-line toast 4500, hence 6500 and 5500.
    EXPECT_EQ(list[0].expires_at, 6500u);
    EXPECT_EQ(list[1].expires_at, 5500u) << "no name: one line";
    EXPECT_EQ(list[2].expires_at, 5500u) << "kind 7 is one line";
    EXPECT_EQ(list[3].expires_at, 6500u);
    // The fifth push drops the front entry, ANN, although nothing has expired at 1200 yet.
    push(list, notice(3, "DEE", 0), 1200);
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list.front().name, "") << "the oldest went";
    EXPECT_EQ(list.back().name, "DEE");
}

TEST(PartyToasts, TheNewestIsOnTopAndTheOthersStackBelowIt) {
    // The vector runs from oldest to newest but the frame's toasts from newest to oldest, so
    // `index` leads from a laid-out toast back to its entry.
    std::vector<Toast> list = {notice(0, "", -1, "Party open"), notice(1, "ANN", 2)};
    list[0].shown_at = 0;
    list[0].expires_at = 9000;  // the older one outlives the newer one here
    list[1].shown_at = 100;
    list[1].expires_at = 5600;
    const Frame f = layout(ImVec2(0, 0), ImVec2(1920, 1080), 1.0f, list, 1000);
    ASSERT_EQ(f.toasts.size(), 2u);
    EXPECT_EQ(f.toasts[0].index, 1u) << "newest first";
    EXPECT_EQ(f.toasts[0].y, 28);
    EXPECT_EQ(f.toasts[0].h, 118);
    // The top margin of 28, the two-line height of 118 and a gap of 14 put the second toast at
    // 160. The width of 600 is centred: (1920 - 600) / 2 = 660.
    EXPECT_EQ(f.toasts[1].y, 28 + 118 + 14);
    EXPECT_EQ(f.toasts[1].h, 84);
    EXPECT_EQ(f.toasts[0].x0, 660);
    EXPECT_EQ(f.toasts[0].x1, 1260);
    EXPECT_FLOAT_EQ(f.toasts[0].opacity, 1.0f);

    // Coming in from above, leaving upwards, and gone when it expires.
    const Frame entering = layout(ImVec2(0, 0), ImVec2(1920, 1080), 1.0f, list, 100);
    // At 100 the newer toast has an age of zero: 60 above its place and fully transparent.
    EXPECT_EQ(entering.toasts[0].y, 28 - 60);
    EXPECT_FLOAT_EQ(entering.toasts[0].opacity, 0.0f);
    const Frame leaving = layout(ImVec2(0, 0), ImVec2(1920, 1080), 1.0f, list, 5600 - 225);
    ASSERT_EQ(leaving.toasts.size(), 2u);
    EXPECT_EQ(leaving.toasts[0].y, 28 - 12);
    EXPECT_LT(leaving.toasts[1].y, 28 + 118 + 14) << "the older one moves up into the room it gives up";
    const Frame gone = layout(ImVec2(0, 0), ImVec2(1920, 1080), 1.0f, list, 5600);
    // The expiry time no longer belongs to the life: at exactly 5600 the newer toast is gone, and
    // the older one, due at 9000, remains.
    ASSERT_EQ(gone.toasts.size(), 1u);
    EXPECT_EQ(gone.toasts[0].index, 0u);

    Toast instant = notice(1, "ZED", 1);
    instant.shown_at = instant.expires_at = 500;
    EXPECT_TRUE(layout(ImVec2(0, 0), ImVec2(1920, 1080), 1.0f, {instant}, 500).toasts.empty());
    // Both toasts are alive at 1000, so the empty result comes from the 63-pixel width alone.
    EXPECT_TRUE(layout(ImVec2(0, 0), ImVec2(63, 1080), 1.0f, list, 1000).toasts.empty());
}

TEST(PartyToasts, TheDetailLineNamesTheSlotAndItsColour) {
    // Slots count from 0 and players from 1, so slot 2 reads "Player 3"; a slot of -1 leaves out
    // the player and colour part.
    EXPECT_EQ(detail_line(notice(1, "ANN", 2)), "Player 3 (Yellow)  -  joined the party");
    EXPECT_EQ(detail_line(notice(5, "BOB", -1)), "is now the host");
    EXPECT_TRUE(two_lines(notice(5, "BOB", -1)));
    EXPECT_FALSE(two_lines(notice(1, "", 2)));
    EXPECT_FALSE(two_lines(notice(6, "BOB", 1)));
    EXPECT_STREQ(slot_color_name(0), "Red");
    EXPECT_STREQ(slot_color_name(4), "");
}

TEST(PartyToasts, FittingCutsBetweenWholeCharacters) {
    ui::UiContext ctx;
    ctx.make_current();
    ctx.begin_frame(640, 480, 1.0f / 60);
    ImFont* font = ui::font(ui::Font::Label);
    const float size = 22;
    auto width = [&](const std::string& s) { return font->CalcTextSizeA(size, FLT_MAX, 0, s.c_str()).x; };
    EXPECT_EQ(detail::fit(font, size, "ANN", 1000), "ANN");
    // A hex escape runs on through every hex digit after it. It ends here because L is not one; a
    // letter from A to F would need a split literal.
    const std::string name = "\xC3\x89LODIE \xC3\x89LODIE";  // two-byte letters
    // Each limit has room for the dots but not for the whole name, so every pass has to cut.
    for (float limit = width("...") + 1; limit < width(name); limit += 3) {
        const std::string fitted = detail::fit(font, size, name, limit);
        ASSERT_GE(fitted.size(), 3u);
        const std::string kept = fitted.substr(0, fitted.size() - 3);
        // A lead byte has both top bits set: 0xC3 & 0xC0 is 0xC0, while the second byte 0x89 gives
        // 0x80. A kept part ending in 0xC3 would be half a letter.
        EXPECT_TRUE(kept.empty() || (static_cast<unsigned char>(kept.back()) & 0xC0) != 0xC0) << "no lead byte alone";
        EXPECT_LE(width(fitted), limit);
    }
    EXPECT_EQ(detail::fit(font, size, name, 1), "...") << "not even one letter fits";
    ctx.end_frame();
}

TEST(QualityPlaque, ItsScaleFollowsTheDisplayAndItsHeightTheContent) {
    ui::UiContext ctx;
    ctx.make_current();
    ctx.begin_frame(640, 480, 1.0f / 60);
    quality_toast::Content c;
    c.title = "Checking your PC";
    c.detail = "Measuring";
    c.footnote = "This happens once";
    // A negative progress means no bar, which makes this panel the baseline for the heights below.
    c.progress = -1;
    const quality_toast::Panel plain = quality_toast::layout(ImVec2(640, 480), 1.0f, c);
    EXPECT_FLOAT_EQ(plain.q, 0.8f) << "the floor of 80 % of the user's scale";
    EXPECT_EQ(plain.bar, 0.0f);
    c.progress = 0.5f;
    const quality_toast::Panel measuring = quality_toast::layout(ImVec2(640, 480), 1.0f, c);
    // The bar is round(3.2) = 3 pixels high, so with its gaps the panel grows by 9.
    EXPECT_EQ(measuring.bar, std::round(4 * 0.8f));
    EXPECT_FLOAT_EQ(measuring.max.y - plain.max.y, 3 * measuring.bar) << "the bar and its two gaps";
    c.footnote.clear();
    const quality_toast::Panel two = quality_toast::layout(ImVec2(640, 480), 1.0f, c);
    EXPECT_LT(two.max.y, measuring.max.y);
    // The larger margin wins: round(9.6) = 10 against round(21.6) = 22.
    EXPECT_EQ(plain.min.y, std::max(std::round(12 * 0.8f), std::round(0.045f * 480)));
    EXPECT_FLOAT_EQ((plain.min.x + plain.max.x) / 2, 320.0f);
    // Regression: over the pause page the box covered its "Paused" heading.
    // With a heading it starts below it.
    const quality_toast::Panel under = quality_toast::layout(ImVec2(640, 480), 1.0f, c, 90.0f);
    EXPECT_GE(under.min.y, 90.0f);
    EXPECT_FLOAT_EQ(under.max.y - under.min.y, two.max.y - two.min.y);
    // Drawn at full and partial opacity: the second's vertices are fainter.
    ImDrawList* list = ImGui::GetForegroundDrawList();
    quality_toast::draw(list, ImVec2(640, 480), 1.0f, c, 1.0f);
    // Marks where the second drawing's vertices begin. The doubled size checked below also relies
    // on the list being empty before the first drawing.
    const int full_end = list->VtxBuffer.Size;
    quality_toast::draw(list, ImVec2(640, 480), 1.0f, c, 0.5f);
    ASSERT_GT(full_end, 0);
    EXPECT_EQ(list->VtxBuffer.Size, 2 * full_end);
    // The top byte of a packed vertex colour is its alpha.
    const int a_full = int(list->VtxBuffer[0].col >> 24), a_half = int(list->VtxBuffer[full_end].col >> 24);
    EXPECT_NEAR(a_half, a_full / 2, 1);
    const int before = list->VtxBuffer.Size;
    quality_toast::draw(list, ImVec2(640, 480), 1.0f, c, 0.01f);
    EXPECT_EQ(list->VtxBuffer.Size, before) << "nothing at an opacity of 0.01";
    ctx.end_frame();
}

}  // namespace
}  // namespace qel
