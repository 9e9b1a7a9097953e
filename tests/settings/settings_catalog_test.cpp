// Settings catalog: rows, lookup, status names and the Markdown listing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <sstream>
#include <variant>

#include "runtime/settings/pc_settings.h"
#include "runtime/settings/settings_catalog.h"
#include "runtime/settings/settings_text.h"

namespace qel {
namespace {

// What each row must have, whatever the number of rows: a key of its own,
// a page, a label, its values and a note; a choice's default among its
// words, a number's within its range; a stored-only setting read by no
// one, a live one by its reader.
TEST(SettingsCatalog, EveryRowHasWhatItsKindNeeds) {
    std::set<std::string> keys;
    for (const SettingInfo& r : setting_catalog()) {
        SCOPED_TRACE(r.key);
        EXPECT_TRUE(keys.insert(r.key).second) << "one row a key";
        ASSERT_NE(r.page, nullptr);
        ASSERT_NE(r.label, nullptr);
        ASSERT_NE(r.values, nullptr);
        ASSERT_NE(r.note, nullptr);
        EXPECT_STRNE(r.label, "");
        EXPECT_STRNE(r.values, "");
        if (r.choice() && r.form == SettingForm::plain) {
            EXPECT_NE(std::find(r.words.begin(), r.words.end(), r.default_value), r.words.end())
                << "the default " << r.default_value << " is one of " << r.values;
        }
        if (r.range.maximum > r.range.minimum) {
            const double d = std::strtod(r.default_value, nullptr);
            EXPECT_GE(d, r.range.minimum) << r.default_value;
            EXPECT_LE(d, r.range.maximum) << r.default_value;
        }
        if (r.status == SettingStatus::stored_only) {
            EXPECT_EQ(r.reader, SettingReader::none);
        }
        if (r.status == SettingStatus::live) {
            EXPECT_NE(r.reader, SettingReader::none);
        }
    }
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
            EXPECT_EQ(r.reader, SettingReader::presentation) << r.key;
        }
    }
}

// The rows a menu page draws from the descriptors: each band's places run
// from 1 without a gap or a repeat; a band row is a shown row of its page
// with help of its own; a dropdown offers exactly the words its setting may
// hold, each once (a word the settings refuse, or one no entry offers,
// fails); a slider is over a number with a range; the graphics options are
// numbered 1 to 50 without a gap and sit in the Enhancements page's bands;
// a setting outside the bands carries no menu texts.
TEST(SettingsCatalog, MenuBandsAreDrawnFromWholeDescriptors) {
    const MenuBand bands[] = {MenuBand::lighting, MenuBand::world,        MenuBand::water, MenuBand::combat,
                              MenuBand::camera,   MenuBand::sound_levels, MenuBand::mixing};
    std::set<int> options;
    std::size_t in_bands = 0;
    for (const MenuBand band : bands) {
        const std::vector<const SettingInfo*> rows = menu_band(band);
        ASSERT_FALSE(rows.empty());
        in_bands += rows.size();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const SettingInfo& r = *rows[i];
            const MenuRowText& m = r.menu_text;
            SCOPED_TRACE(r.key);
            EXPECT_EQ(m.place, int(i) + 1) << "places from 1, once each";
            EXPECT_EQ(r.menu, MenuRow::own);
            EXPECT_NE(r.status, SettingStatus::stored_only);
            ASSERT_NE(m.help, nullptr);
            EXPECT_GT(std::string(m.help).size(), 20u);
            EXPECT_FALSE(m.label != nullptr && std::string(m.label) == r.label) << "a label of its own only where it differs";
            const bool slider = m.format != nullptr;
            EXPECT_EQ(slider, std::holds_alternative<float PcSettings::*>(r.member));
            if (slider) {
                EXPECT_TRUE(m.choices.empty());
                EXPECT_LT(r.range.minimum, r.range.maximum);
                continue;
            }
            ASSERT_TRUE(std::holds_alternative<std::string PcSettings::*>(r.member));
            std::multiset<std::string> offered, held(r.words.begin(), r.words.end());
            for (const MenuChoice& c : m.choices) {
                offered.insert(c.value);
                EXPECT_NE(std::string(c.label), "");
                EXPECT_TRUE(c.cost >= 0 && c.cost <= 3);
            }
            EXPECT_EQ(offered, held);
            const bool graphics = band != MenuBand::sound_levels && band != MenuBand::mixing;
            EXPECT_EQ(m.option > 0, graphics);
            if (graphics) {
                EXPECT_TRUE(options.insert(m.option).second) << "option number " << m.option << " twice";
                ASSERT_NE(m.group, nullptr);
            }
        }
    }
    // The graphics options are numbered from 1 without a gap.
    ASSERT_FALSE(options.empty());
    EXPECT_EQ(*options.begin(), 1);
    EXPECT_EQ(std::size_t(*options.rbegin()), options.size());
    std::size_t with_texts = 0;
    for (const SettingInfo& r : setting_descriptors()) {
        const MenuRowText& m = r.menu_text;
        with_texts += m.band != MenuBand::none || m.place != 0 || m.help != nullptr || !m.choices.empty() || m.option != 0;
    }
    EXPECT_EQ(with_texts, in_bands);
    EXPECT_STREQ(menu_label(*setting_descriptor("attract_sound")), "Title audio");
    EXPECT_STREQ(menu_label(*setting_descriptor("audio_reverb")), "Room ambience");
}

// The settings file's lines come from the descriptors: every setting the
// file writes has its line, the lines run from 1 without a gap or a repeat
// (the main block and each player's block), and only the cabinet keys and
// the key families, written in blocks of their own, have none.
TEST(SettingsCatalog, EverySettingHasItsOwnLineOfTheFile) {
    std::set<int> main_lines, player_lines;
    std::size_t main_count = 0, player_count = 0;
    for (const SettingInfo& r : setting_descriptors()) {
        SCOPED_TRACE(r.key);
        const bool own_block = std::holds_alternative<std::monostate>(r.member) || std::string(r.key).rfind("key_", 0) == 0;
        if (own_block) {
            EXPECT_EQ(r.file_line, 0);
            continue;
        }
        ASSERT_GT(r.file_line, 0);
        if (r.per_player()) {
            ++player_count;
            EXPECT_TRUE(player_lines.insert(r.file_line).second) << "line " << r.file_line << " twice";
        } else {
            ++main_count;
            EXPECT_TRUE(main_lines.insert(r.file_line).second) << "line " << r.file_line << " twice";
        }
    }
    EXPECT_EQ(*main_lines.rbegin(), int(main_count));
    EXPECT_EQ(*player_lines.rbegin(), int(player_count));
    EXPECT_EQ(settings_file_order().size(), main_count);
    EXPECT_EQ(settings_player_order().size(), player_count);
    EXPECT_STREQ(settings_file_order().front()->key, "width");
    EXPECT_STREQ(settings_player_order().front()->key, "pN_gamepad_device");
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
    ASSERT_EQ(lines.size(), setting_catalog().size() + 2) << "the header, its rule and a line a row";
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
