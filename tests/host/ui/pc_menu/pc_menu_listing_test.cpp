// The settings listing's menu column against the menu itself: every tab is
// drawn and the keys of the rows it drew are gathered; a setting is listed
// with a row exactly when some tab drew one for it (or for one of its
// concrete keys, or for the players' bindings the rows of their actions).
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "runtime/host/ui/kit/layout.h"
#include "runtime/host/ui/pc_menu/keys/menu_changes.h"
#include "runtime/host/ui/pc_menu/menu_rows.h"
#include "runtime/settings/settings_catalog.h"
#include "tests/host/ui/pc_menu/menu_rig.h"

namespace qel {
namespace {

TEST(SettingsListing, TheMenuColumnIsWhatTheMenuDraws) {
    // Player 1 holds to attack, so that the Controls page shows the rate.
    PcSettings saved;
    saved.hold_to_attack[0] = true;
    test::MenuRig rig(saved);
    rig.height = 4000;  // every row of a page on screen
    rig.menu->open();
    pc_menu::row_labels().clear();
    // The rows that follow the draft: the refresh rate in exclusive
    // fullscreen, the HDR levels with HDR on.
    rig.impl().draft().window_mode = "fullscreen";
    rig.impl().draft().hdr = true;
    ui_layout::log().enabled = true;
    std::string controls_layout;
    for (int tab = 0; tab < pc_menu::kTabs; ++tab) {
        rig.impl().tab = tab;
        rig.frame(2);
        if (tab == 3) controls_layout = ui_layout::log().lines;
    }
    ui_layout::log().enabled = false;
    std::set<std::string> drawn;
    for (const auto& [key, label] : pc_menu::row_labels()) drawn.insert(key);
    ASSERT_FALSE(drawn.empty());
    // The players' bindings are drawn as the rows of their actions, which
    // have no key of their own.
    if (controls_layout.find("\tlabel:Fight\t") != std::string::npos)
        drawn.insert({"pN_up .. pN_health", "pN_pad_up .. pN_pad_health"});

    int rows = 0, file_only = 0;
    for (const SettingInfo& row : setting_catalog()) {
        bool has_row = drawn.count(row.key) > 0 || drawn.count(pc_menu::menu_key_of(row.key)) > 0;
        // The window size is one row of the pair.
        const std::string name = row.key;
        if (name == "width" || name == "height") has_row = drawn.count("resolution") > 0;
        // A family row is drawn as its members, per player as "pN_..."; the
        // per-player settings under their menu keys ("p.rumble").
        for (std::string key : pc_menu::concrete_keys(row)) {
            has_row = has_row || drawn.count(key) > 0;
            if (key.size() > 3 && key[0] == 'p' && key[2] == '_') key[1] = 'N';
            has_row = has_row || drawn.count(key) > 0;
        }
        EXPECT_EQ(pc_menu::has_menu_row(row), has_row) << row.key;
        (has_row ? rows : file_only)++;
    }
    EXPECT_GT(rows, 120) << "the menu shows most settings";

    // The listing says the same, one line per setting.
    std::istringstream listing(pc_menu::settings_listing());
    int listed_rows = 0, listed_file_only = 0;
    for (std::string line; std::getline(listing, line);) {
        listed_rows += line.size() > 8 && line.compare(line.size() - 8, 8, " | row |") == 0;
        listed_file_only += line.size() > 14 && line.compare(line.size() - 14, 14, " | file only |") == 0;
    }
    EXPECT_EQ(listed_rows, rows);
    EXPECT_EQ(listed_file_only, file_only);
}

}  // namespace
}  // namespace qel
