// One setting, one name: every row the menu draws for a setting (read from
// the rows log over every tab, with the drafts that show the rows some
// choices hide) bears the name the settings catalog gives that setting,
// which --list-settings and the documents print; no two settings share a
// name.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "runtime/host/ui/pc_menu/keys/menu_changes.h"
#include "runtime/settings/settings_catalog.h"
#include "tests/host/ui/pc_menu/menu_rig.h"
#include "tests/host/ui/pc_menu/rows_log_file.h"

namespace qel {
namespace {

const std::string& log_path() { return test::rows_log_path("qel-row-names-"); }
const bool kLogSet = !log_path().empty();

// The catalog's row of a file key or a family's pattern ("pN_rumble").
const SettingInfo* catalog_row(const std::string& key) {
    for (const SettingInfo& row : setting_catalog())
        if (key == row.key) return &row;
    return nullptr;
}

TEST(PcMenuRowNames, EveryRowBearsTheOneNameOfItsSetting) {
    ASSERT_TRUE(kLogSet);
    {
        test::MenuRig rig;
        rig.menu->open();
        PcSettings& d = rig.menu->draft();
        // The rows that show only for some choices.
        d.window_mode = "fullscreen";  // the refresh rate
        d.hdr = true;                  // the HDR levels
        d.free_play = true;            // the health price and hint
        d.aspect_ratio = "custom";     // the custom aspect
        d.hold_to_attack[0] = true;    // the repeat rate
        for (int tab = 0; tab < 5; ++tab) {
            rig.menu->set_tab(tab);
            rig.frame(4);
        }
    }
    // The per-player rows of the Controls tab log the menu's own keys.
    std::map<std::string, std::string> file_key_of;
    for (const SettingInfo& row : setting_catalog()) file_key_of[pc_menu::menu_key_of(row.key)] = row.key;

    std::ifstream in(log_path());
    std::set<std::string> checked;
    for (std::string line; std::getline(in, line);) {
        const std::size_t a = line.find('\t'), b = line.find('\t', a + 1);
        if (a == std::string::npos || b == std::string::npos) continue;
        const std::string key = line.substr(0, a), label = line.substr(a + 1, b - a - 1);
        const auto file = file_key_of.find(key);
        if (key == "-" || key == "!duplicate" || file == file_key_of.end()) continue;
        SCOPED_TRACE(file->second);
        const SettingInfo* row = catalog_row(file->second);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(label, row->label) << "the row's name and the catalog's";
        checked.insert(file->second);
    }
    EXPECT_GT(checked.size(), 100u) << "the rows of every tab";

    std::map<std::string, std::string> named;
    for (const SettingInfo& row : setting_catalog()) {
        const auto [at, first] = named.emplace(row.label, row.key);
        EXPECT_TRUE(first) << "\"" << row.label << "\" names both " << at->second << " and " << row.key;
    }
    std::remove(log_path().c_str());
}

}  // namespace
}  // namespace qel
