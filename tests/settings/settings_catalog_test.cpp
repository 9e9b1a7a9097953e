// Settings catalog: rows, lookup, status names and the Markdown listing.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "runtime/settings/pc_settings.h"
#include "runtime/settings/settings_catalog.h"
#include "runtime/settings/settings_text.h"

namespace qel {
namespace {

TEST(SettingsCatalog, RowCountsByStatus) {
    const auto& rows = setting_catalog();
    ASSERT_EQ(rows.size(), 180u);
    std::set<std::string> keys;
    int live = 0, bridged = 0, stored = 0, empty_notes = 0, next_start = 0;
    for (const SettingInfo& r : rows) {
        keys.insert(r.key);
        live += r.status == SettingStatus::live;
        bridged += r.status == SettingStatus::bridged;
        stored += r.status == SettingStatus::stored_only;
        empty_notes += std::string(r.note).empty();
        next_start += std::string(r.note).find("next start") != std::string::npos;
    }
    EXPECT_EQ(keys.size(), 180u);
    EXPECT_EQ(live, 164);
    EXPECT_EQ(bridged, 6);
    EXPECT_EQ(stored, 10);
    EXPECT_EQ(empty_notes, 32);
    EXPECT_EQ(next_start, 9);
}

TEST(SettingsCatalog, Lookup) {
    ASSERT_NE(setting_info("widescreen"), nullptr);
    EXPECT_STREQ(setting_info("widescreen")->page, "Display");
    EXPECT_EQ(setting_info("widescreen")->status, SettingStatus::live);
    EXPECT_EQ(setting_info("renderer")->status, SettingStatus::bridged);
    EXPECT_EQ(setting_info("safe_area")->status, SettingStatus::stored_only);
    EXPECT_EQ(setting_info("special_fx_tiered"), nullptr);
    EXPECT_EQ(setting_info(""), nullptr);
    EXPECT_EQ(setting_info("p1_rumble"), nullptr);
    ASSERT_NE(setting_info("pN_rumble"), nullptr);
    EXPECT_EQ(setting_info("Widescreen"), nullptr);
    EXPECT_EQ(setting_info("widescreen "), nullptr);
}

TEST(SettingsCatalog, MenuVisibilityAndNextStartNotes) {
    const SettingInfo& safe_area = *setting_info("safe_area");
    const SettingInfo& widescreen = *setting_info("widescreen");
    EXPECT_FALSE(setting_row_shown(safe_area, false));
    EXPECT_TRUE(setting_row_shown(safe_area, true));
    EXPECT_TRUE(setting_row_shown(widescreen, false));
    EXPECT_TRUE(setting_applies_at_next_start(*setting_info("audio_music")));
    EXPECT_TRUE(setting_applies_at_next_start(*setting_info("joystick_mode")));
    EXPECT_FALSE(setting_applies_at_next_start(widescreen));
    // The descriptor says when a change takes effect; its note says so in
    // words, and exactly the notes of next-start settings say "next start".
    for (const SettingInfo& r : setting_catalog())
        EXPECT_EQ(setting_applies_at_next_start(r), std::string(r.note).find("next start") != std::string::npos)
            << r.key;
}

// A stored-only setting has no reader, and a bridged one is read through
// the renderer record.
TEST(SettingsCatalog, ReadersFollowTheStatus) {
    for (const SettingInfo& r : setting_catalog()) {
        if (r.status == SettingStatus::stored_only) {
            EXPECT_EQ(r.reader, SettingReader::none) << r.key;
        } else if (r.status == SettingStatus::bridged) {
            EXPECT_EQ(r.reader, SettingReader::renderer_record) << r.key;
        }
    }
}

TEST(SettingsCatalog, StatusNames) {
    EXPECT_STREQ(setting_status_name(SettingStatus::live), "live");
    EXPECT_STREQ(setting_status_name(SettingStatus::bridged), "bridged");
    EXPECT_STREQ(setting_status_name(SettingStatus::stored_only), "stored only");
    EXPECT_STREQ(setting_status_name(static_cast<SettingStatus>(7)), "stored only");
}

// Maps a key of the settings file to its catalog row, pattern rows included.
std::string catalog_key_of(const std::string& key) {
    if (key.rfind("crt_param.", 0) == 0) return "crt_param.NAME";
    if (key == "pad_test" || key == "pad_service" || key == "pad_tilt") return "pad_test .. pad_tilt";
    if (key.size() > 3 && key[0] == 'p' && key[1] >= '1' && key[1] <= '4' && key[2] == '_') {
        const std::string rest = key.substr(3);
        for (const char* a : actions) {
            if (rest == a) return "pN_up .. pN_health";
            if (rest == std::string("pad_") + a) return "pN_pad_up .. pN_pad_health";
        }
        return "pN_" + rest;
    }
    return key;
}

TEST(SettingsCatalog, EveryWrittenKeyHasARowExceptTheTwoInternalOnes) {
    PcSettings s;
    s.crt_params = {{"gain", 1.0f}};
    std::istringstream text(settings_text(s));
    std::string line;
    std::set<std::string> missing;
    while (std::getline(text, line)) {
        if (line.empty() || line[0] == '#') continue;
        const std::string key = line.substr(0, line.find('='));
        if (!setting_info(catalog_key_of(key))) missing.insert(key);
    }
    EXPECT_EQ(missing, (std::set<std::string>{"special_fx_tiered"}));
    EXPECT_EQ(setting_info("preset"), nullptr);
}

TEST(SettingsCatalog, MarkdownListing) {
    // The menu column is the caller's answer: here every setting but the
    // renderer has a row.
    const std::string md =
        setting_catalog_markdown([](const SettingInfo& r) { return std::string(r.key) != "renderer"; });
    std::vector<std::string> lines;
    std::istringstream in(md);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 182u);
    EXPECT_EQ(md.back(), '\n');
    EXPECT_NE(md.substr(md.size() - 2), "\n\n");
    EXPECT_EQ(lines[0], "| Page | Setting | Key | Values | Default | Status | Note | Menu |");
    EXPECT_EQ(lines[1], "|---|---|---|---|---|---|---|---|");
    EXPECT_EQ(lines[2], "| Display | Window mode | `window_mode` | windowed, borderless, fullscreen | windowed | live |  | row |");
    EXPECT_EQ(lines[3].find("| Display | Output width | `width` |"), 0u);
    bool renderer_found = false;
    for (const std::string& l : lines)
        if (l.find("`renderer`") != std::string::npos) {
            renderer_found = true;
            EXPECT_EQ(l, "| Advanced | Renderer | `renderer` | software, gpu_exact, gpu_fast | gpu_fast | bridged | "
                         "read once, so a change applies at the next start | "
                         "file only |");
        }
    EXPECT_TRUE(renderer_found);
    // Every line has its nine cell borders: a "|" inside a cell would be
    // escaped.
    for (const std::string& l : lines) {
        int borders = 0;
        for (std::size_t i = 0; i < l.size(); ++i) borders += l[i] == '|' && (i == 0 || l[i - 1] != '\\');
        EXPECT_EQ(borders, 9) << l;
    }
}

}  // namespace
}  // namespace qel
