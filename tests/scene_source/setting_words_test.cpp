// The setting-word readers: aspect words, the HUD words, and the internal
// render size table.
#include "runtime/scene_source/setting_words.h"

#include <gtest/gtest.h>

namespace qel::scene_source {
namespace {

// The reader answers width over height, with 0 for auto and window, and falls back to 4:3 for
// words it can't use. 2.0 is taken as it stands, but 1.3, 4 and wide all end at 4:3.
TEST(SceneSettingWords, AspectWordsAndNumbers) {
    struct Case {
        const char* text;
        float aspect;
    } cases[] = {{nullptr, 4.0f / 3.0f}, {"", 4.0f / 3.0f},  {"4:3", 4.0f / 3.0f}, {"auto", 0.0f},
                 {"window", 0.0f},       {"16:9", 16.0f / 9}, {"21:9", 7.0f / 3},    {"32:9", 32.0f / 9},
                 {"16:10", 1.6f},        {"2.0", 2.0f},       {"1.3", 4.0f / 3.0f},  {"4", 4.0f / 3.0f},
                 {"wide", 4.0f / 3.0f}};
    // The null row becomes an empty string before the call, so the reader itself is not handed a
    // null.
    for (const Case& c : cases) EXPECT_FLOAT_EQ(view_aspect_ratio(c.text ? c.text : ""), c.aspect) << (c.text ? c.text : "(null)");
}

TEST(SceneSettingWords, HudWords) {
    const HudWords hud = hud_words({HudStyle::original, HudScale::integer, HudFilter::nearest});
    EXPECT_EQ(hud.style, 1u);
    EXPECT_TRUE(hud.integer);
    EXPECT_TRUE(hud.nearest);
    EXPECT_EQ(hud_words({HudStyle::inline_layer}).style, 2u);
    const HudWords plain = hud_words({});
    EXPECT_EQ(plain.style, 0u);
    EXPECT_FALSE(plain.integer || plain.nearest);
}

// The size the record reads from a variable's words.
InternalScale size_of(const char* words) {
    // Words that give the record no value become a default InternalScale, the same as no setting.
    return renderer_record_with({}, {{"QEL_SCENE_INTERNAL", words}}).scene_internal.value.value_or(InternalScale{});
}

TEST(SceneSettingWords, RenderSizeTable) {
    const float wide = 16.0f / 9.0f;
    struct Case {
        const char* text;
        std::uint32_t w, h;
    } cases[] = {{"1920x1080", 1920, 1080}, {"1920x1200", 1280, 720}, {"2", 1365, 768},  {"1", 683, 384},
                 {"9", 1280, 720},          {"0", 1280, 720},         {"match", 1280, 720}, {"display", 1280, 720},
                 {" \t ", 1280, 720},       {" 2\t", 1365, 768},      {"2x", 1280, 720},  {"1920x1080p", 1280, 720},
                 {"0x1080", 1280, 720}};
    for (const Case& c : cases) {
        // A plain number counts steps of 384 lines, and the width follows from the aspect, rounded
        // to nearest: 2 gives 768 lines and 768 * 16 / 9 = 1365.3, so 1365; 1 gives 682.7, so 683.
        // 1920x1080 is 16:9 and is taken, while 1920x1200 is 16:10 and leaves 1280x720.
        const auto [w, h] = scene_render_size(size_of(c.text), 1280, 720, wide);
        EXPECT_EQ(w, c.w) << c.text;
        EXPECT_EQ(h, c.h) << c.text;
    }
    // No size to keep or no aspect: unchanged.
    EXPECT_EQ(scene_render_size(size_of("2"), 0, 720, wide), std::make_pair(0u, 720u));
    // An aspect of 0 is what auto and window read as.
    EXPECT_EQ(scene_render_size(size_of("2"), 1280, 720, 0.0f), std::make_pair(1280u, 720u));
}

}  // namespace
}  // namespace qel::scene_source
