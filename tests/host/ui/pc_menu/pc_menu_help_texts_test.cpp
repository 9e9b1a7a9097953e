// The words the PC menu shows for the settings: help texts without the
// program's internal names and with the labels of raw values, the labels of
// choice values, one volume scale, rows of techniques this PC lacks that
// say so ("Not available: ..."), and each section heading once per tab.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <set>
#include <sstream>
#include <vector>
#include <string>

#include "runtime/host/ui/kit/layout.h"
#include "runtime/host/ui/pc_menu/keys/menu_changes.h"
#include "runtime/host/ui/pc_menu/menu_rows.h"
#include "runtime/host/ui/pc_menu/pages/catalog_rows.h"
#include "runtime/settings/settings_catalog.h"
#include "tests/host/ui/pc_menu/menu_rig.h"
#include "tests/support/player_words.h"

namespace qel {
namespace {

// Checks the strings the PC menu builds from the settings catalog, from the text functions
// themselves up to the drawn page. Some tests call row_help, row_label, value_label and
// tab_rows_by_page directly. The others open a MenuRig, change its tab or draft and run frames,
// and only then read the drawn rows or the layout log, which hold what the frames drew. Wording is
// judged through fault_of, where an empty string means no fault. The loops are paired with counts
// or non-empty checks so that an empty list cannot pass.
TEST(PcMenuHelpTexts, EveryRowSpeaksWithoutInternalNamesOrRawTokens) {
    for (const SettingInfo& row : setting_catalog()) {
        const std::string help = pc_menu::row_help(row);
        SCOPED_TRACE(row.key + (": " + help));
        // An assertion that ends the test, because help[0] and help.back() below need at least one
        // character.
        ASSERT_FALSE(help.empty());
        EXPECT_EQ(help.find("QEL_"), std::string::npos);
        for (const char* token : {"gpu_fast", "gpu_exact", "dlss_quality", "gamma22", "fsr_fg", "dlss_g"})
            EXPECT_EQ(help.find(token), std::string::npos) << token;
        // The cast matters: isupper and isdigit are undefined for negative values, which a plain
        // char can hold for bytes outside ASCII.
        EXPECT_TRUE(std::isupper(static_cast<unsigned char>(help[0])) || std::isdigit(static_cast<unsigned char>(help[0])));
        EXPECT_EQ(help.back(), '.');
        // Catches a doubled full stop where sentences are joined, and rules out an ellipsis as
        // well.
        EXPECT_EQ(help.find(".."), std::string::npos);
    }
    const std::pair<const char*, const char*> cases[] = {
        {"renderer", "Read once, so a change applies at the next start."},
        {"internal_scale", "Used by the fast GPU renderer; the exact GPU renderer and the software renderer always render 1x."},
        {"hdr_sdr_decode", "Values: Gamma 2.2, sRGB."},
        {"widescreen", "Applies at once; the 3D view fills the display width while the HUD and 2D screens keep 4:3."},
        {"volume", "Values: 0-100 percent."},
        {"audio_music_volume", "Applies at once."},
    };
    // The result of setting_info is dereferenced directly, so each key in the table must exist in
    // the catalog.
    for (const auto& [key, help] : cases) EXPECT_EQ(pc_menu::row_help(*setting_info(key)), help) << key;
    for (const SettingInfo& row : setting_catalog())
        EXPECT_EQ(pc_menu::row_label(row).find("source B"), std::string::npos) << row.key;
    EXPECT_EQ(pc_menu::row_label(*setting_info("scene_source")), "Native 3D renderer");
}

std::string fault_of(const std::string& text) { return test::player_words_fault(text); }

TEST(PcMenuHelpTexts, EveryHelpAndListingNoteIsInPlayerWords) {
    // The checker catches what it is for.
    EXPECT_NE(fault_of("Needs an HDR display with Windows HDR on."), "");
    EXPECT_NE(fault_of("QEL_SCENE_SKY; sky and atmosphere"), "");
    EXPECT_NE(fault_of("Follows lighting_mood since the single world style."), "");
    // Two sentences that say the same thing in slightly different words count as a fault, as does
    // the pair about the next start below.
    EXPECT_NE(fault_of("Lowers input latency on NVIDIA cards. Reduces the input latency on NVIDIA cards."), "");
    EXPECT_NE(fault_of("Read once, so a change applies at the next start. Takes effect at the next start of the game."),
              "");
    // The counter-example: two sentences with different content must pass, so a checker that
    // rejects everything fails here.
    EXPECT_EQ(fault_of("Keeps floor and wall textures sharp at steep angles. Costs almost nothing."), "");

    // Every note of the listing --list-settings prints (the seventh cell).
    std::istringstream listing(pc_menu::settings_listing());
    int notes = 0;
    for (std::string line; std::getline(listing, line);) {
        // Keeps table rows only and skips the header. A rule line starting with "|-" fails the
        // first test because it has no space after the bar.
        if (line.rfind("| ", 0) != 0 || line.rfind("| Page |", 0) == 0) continue;
        std::vector<std::string> cells;
        // Starts just after the opening bar. For "| A | B | C |" the loop stores " A" and then
        // "B"; the last cell has no " | " after it and is not stored. The first cell keeps its
        // leading space, which does no harm since only cells[6] is read.
        std::size_t at = 1;
        for (std::size_t bar = line.find(" | ", at); bar != std::string::npos; bar = line.find(" | ", at)) {
            cells.push_back(line.substr(at, bar - at));
            at = bar + 3;
        }
        ASSERT_GE(cells.size(), 7u) << line;
        ++notes;
        EXPECT_EQ(fault_of(cells[6]), "") << line;
    }
    // One listing row per catalog setting; this also fails if the filter above skipped rows it
    // should have read.
    EXPECT_EQ(notes, int(setting_catalog().size()));

    // Every help text the menu's tabs show, as the help strip says it, with
    // the rows that follow the draft shown too (fullscreen refresh, the HDR
    // levels, free play's price, the repeat rate).
    PcSettings saved;
    saved.hold_to_attack[0] = true;
    test::MenuRig rig(saved);
    rig.height = 4000;  // every row of a page on screen
    rig.menu->open();
    rig.impl().draft().window_mode = "fullscreen";
    rig.impl().draft().hdr = true;
    rig.impl().draft().free_play = true;
    int helps = 0;
    for (int tab = 0; tab < pc_menu::kTabs; ++tab) {
        rig.impl().tab = tab;
        // The tab is set directly on the implementation, so frames must run before rows().drawn
        // describes that tab.
        rig.frame(2);
        for (const pc_menu::RowInfo& row : pc_menu::rows().drawn) {
            const std::string text = pc_menu::help_strip_text(row);
            ++helps;
            EXPECT_EQ(fault_of(text), "") << PcMenu::tab_names()[std::size_t(tab)] << " / " << row.label << ": " << text;
            // rfind with position 0 returns 0 only for a prefix. row_help may be a bare list, as
            // for hdr_sdr_decode in the first test, but the strip must open with something else.
            EXPECT_NE(text.rfind("Values:", 0), 0u) << row.label << ": " << text << " (a help that only lists values)";
        }
    }
    EXPECT_GT(helps, 120);
}

TEST(PcMenuHelpTexts, ChoiceValuesShowTheirLabels) {
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"aa_mode", "dlss_quality", "DLSS Quality"},   {"aa_mode", "msaa4", "MSAA 4x (no ray tracing)"},
        {"aa_mode", "off", "Off"},                     {"frame_generation", "dlss_g", "DLSS Frame Generation"},
        {"renderer", "gpu_fast", "GPU (fast)"},        {"hdr_sdr_decode", "gamma22", "Gamma 2.2"},
        {"hud_style", "high_res", "High res"},         {"aspect_ratio", "16:9", "16:9"},
    };
    // The label is looked up by key and value together; a value such as 16:9 may be its own label.
    for (const auto& [key, value, label] : cases) EXPECT_EQ(pc_menu::value_label(key, value), label) << key << "=" << value;
}

TEST(PcMenuHelpTexts, TechniquesThisPcLacksLockTheirRowsUntilOneIsChosen) {
    test::MenuRig rig;  // no vendor libraries beside the program
    rig.menu->open();
    rig.frame(2);
    PcMenu::Impl& m = rig.impl();
    EXPECT_EQ(m.unavailable_reason("low_latency"),
              "the NVIDIA Reflex files are not in the runtime_dlls folder beside the program");
    EXPECT_EQ(m.unavailable_reason("frame_generation"),
              "neither the NVIDIA DLSS Frame Generation files nor the AMD FidelityFX file is in the runtime_dlls "
              "folder beside the program");
    EXPECT_EQ(m.unavailable_reason("aa_mode"), "") << "every anti-aliasing mode stays on offer";
    EXPECT_EQ(m.unavailable_reason("volume"), "");
    // A draft that already asks for one can still switch it off.
    m.draft().low_latency = true;
    // The files are still absent here; the empty reasons below come from the draft alone, so the
    // reason has to be asked for again after each draft change.
    m.draft().frame_generation = "dlss_g";
    EXPECT_EQ(m.unavailable_reason("low_latency"), "");
    EXPECT_EQ(m.unavailable_reason("frame_generation"), "");
    // The host's own answer wins over the files beside the program.
    m.callbacks.technique_status = [](const std::string&, std::string& reason) {
        // Fills in a reason although it reports the technique as available, so the last check can
        // show that such a reason is dropped.
        reason = "ignored when available";
        return true;
    };
    // Both options go back to off first. Otherwise the draft exception tested above would empty
    // the reasons and the callback would prove nothing.
    m.draft().low_latency = false;
    m.draft().frame_generation = "off";
    EXPECT_EQ(m.unavailable_reason("low_latency"), "");
    EXPECT_TRUE(m.technique_status("dlss_quality").available);
    EXPECT_EQ(m.technique_status("dlss_quality").reason, "");
}

TEST(PcMenuHelpTexts, EveryTabNamesEachSectionOnce) {
    // The layout log holds what is on screen: the keyboard walks each tab
    // down, and each heading's place on the page is taken from every frame
    // that shows it. One heading at two places would be a repeat.
    const bool was = ui_layout::log().enabled;
    // The log is shared by the whole process, so its former state is put back at the end.
    ui_layout::log().enabled = true;
    test::MenuRig rig;
    rig.menu->open();
    for (int tab = 0; tab < pc_menu::kTabs; ++tab) {
        SCOPED_TRACE(PcMenu::tab_names()[std::size_t(tab)]);
        rig.menu->set_tab(tab);
        rig.frame(2);
        std::map<std::string, std::set<int>> places;
        std::vector<std::string> order;
        for (int press = 0; press < 90; ++press) {
            // Emptied before each frame so that old positions are not combined with the scroll
            // offset read below.
            ui_layout::log().lines.clear();
            rig.frame();
            const ImGuiWindow* page = ImGui::FindWindowByID(pc_menu::rows().bar_window);
            const float scroll = page != nullptr ? page->Scroll.y : 0.0f;
            std::istringstream lines(ui_layout::log().lines);
            for (std::string line; std::getline(lines, line);) {
                const std::size_t at = line.find("\tsection:");
                if (at == std::string::npos) continue;
                // The 9 skips the tab and "section:"; the name runs to the next tab, and x and y
                // follow it.
                const std::size_t from = at + 9, end = line.find('\t', from);
                const std::string name = line.substr(from, end - from);
                float x = 0, y = 0;
                std::istringstream(line.substr(end + 1)) >> x >> y;
                // Adding the scroll turns a screen position into a page position, in steps of 8
                // pixels: y 200 at scroll 0 and y 120 at scroll 80 both give 25.
                places[name].insert(int(std::lround((y + scroll) / 8)));
                if (std::find(order.begin(), order.end(), name) == order.end()) order.push_back(name);
            }
            rig.key(SDL_SCANCODE_DOWN);
        }
        ASSERT_FALSE(order.empty());
        for (const auto& [name, at] : places) {
            // Neighbouring steps are allowed because rounding can split nearly equal positions:
            // 203 gives 25 and 204 gives 26. The set is sorted, so last minus first is the whole
            // spread.
            const int spread = *at.rbegin() - *at.begin();
            EXPECT_LE(spread, 1) << name << " is drawn at more than one place";
        }
        if (tab == 0) {
            const auto accessibility = std::find(order.begin(), order.end(), "Accessibility");
            const auto play = std::find(order.begin(), order.end(), "Play style");
            ASSERT_NE(accessibility, order.end()) << ::testing::PrintToString(order);
            ASSERT_NE(play, order.end()) << ::testing::PrintToString(order);
            EXPECT_LT(accessibility - order.begin(), play - order.begin()) << "before Play style";
        }
    }
    ui_layout::log().enabled = was;
}

TEST(PcMenuHelpTexts, RowsOfOneCatalogPageStayTogether) {
    for (int tab = 0; tab < pc_menu::kTabs; ++tab) {
        std::vector<std::string> pages;
        // Adds a page only when it differs from the one before, so rows in the order A, A, B, A
        // give A, B, A: three entries but two distinct names, which fails below.
        for (const SettingInfo* row : pc_menu::tab_rows_by_page(tab))
            if (pages.empty() || pages.back() != row->page) pages.push_back(row->page);
        std::set<std::string> once(pages.begin(), pages.end());
        EXPECT_EQ(once.size(), pages.size()) << tab << ": " << ::testing::PrintToString(pages);
        // Grouping by page must keep the number of rows, so none may be lost or added on the way.
        EXPECT_EQ(pc_menu::tab_rows_by_page(tab).size(), pc_menu::tab_rows(tab).size());
    }
}

}  // namespace
}  // namespace qel
