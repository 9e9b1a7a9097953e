// The rows log of each tab: every row a tab draws gives one line (key,
// label, enabled, tab) however many frames it is drawn; the Cheats tab's
// lines are exactly its two switches and the tools row, the Controls tab's
// its own rows; every other tab logs each catalog setting it shows once and
// no row twice in a frame; a stored-only setting leaves no trace while
// hidden.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "runtime/host/ui/pc_menu/keys/menu_changes.h"
#include "runtime/host/ui/pc_menu/pages/catalog_rows.h"
#include "tests/host/ui/pc_menu/menu_rig.h"
#include "tests/host/ui/pc_menu/rows_log_file.h"

namespace qel {
namespace {

const std::string& log_path() { return test::rows_log_path("qel-rows-log-"); }
const bool kLogSet = !log_path().empty();

std::vector<std::string> lines_of(const std::string& tab) {
    std::ifstream in(log_path());
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);)
        if (line.size() > tab.size() && line.compare(line.size() - tab.size() - 1, std::string::npos, "\t" + tab) == 0)
            out.push_back(line);
    return out;
}

TEST(PcMenuRowsLog, EachTabLogsItsRowsOnceAndCheatsExactly) {
    ASSERT_TRUE(kLogSet);
    test::MenuRig rig;
    rig.menu->open();
    for (int tab = 0; tab < 5; ++tab) {
        rig.menu->set_tab(tab);
        rig.frame(4);
    }

    EXPECT_EQ(lines_of("Cheats"), (std::vector<std::string>{
                                      "cheat_unlock_characters\tUnlock all characters\t1\tCheats",
                                      "code_characters\tCode characters\t1\tCheats",
                                      "-\tRestore defaults\t1\tCheats",
                                  }));
    std::ifstream in(log_path());
    std::stringstream all;
    all << in.rdbuf();
    EXPECT_EQ(all.str().find("!duplicate"), std::string::npos) << "no row is drawn twice in a frame";

    // The catalog tabs: every catalog setting a row shows is logged once, on
    // its own tab or on General, which draws some settings of other catalog
    // pages with rows of its own and the window size as its one "resolution"
    // row. Rows that follow the draft are absent at the defaults (the refresh
    // rate without exclusive fullscreen, the HDR levels without HDR), and the
    // record of where the quality choice came from has no row.
    const std::set<std::string> absent = {"width", "height", "fullscreen_refresh", "hdr_peak", "hdr_paper_white",
                                          "quality_source"};
    std::map<std::string, int> keys;
    for (int tab = 0; tab < 3; ++tab) {
        const std::string name = PcMenu::tab_names()[std::size_t(tab)];
        int plain = 0;
        for (const std::string& line : lines_of(name)) {
            const std::string key = line.substr(0, line.find('\t'));
            if (key == "-") ++plain;
            ++keys[key];
        }
        EXPECT_GE(plain, 1) << name << ": the tools row";
    }
    EXPECT_EQ(keys["resolution"], 1);
    for (int tab = 0; tab < 3; ++tab) {
        SCOPED_TRACE(PcMenu::tab_names()[std::size_t(tab)]);
        for (const SettingInfo* row : pc_menu::tab_rows(tab)) {
            const std::string key = row->key;
            // A descriptor without a menu row leaves no line (the rest of
            // the Enhancements tab's pages is file only).
            const bool elsewhere = row->menu == MenuRow::none;
            if (row->status == SettingStatus::stored_only || absent.count(key) != 0 || elsewhere) {
                EXPECT_EQ(keys.count(key), 0u) << key << " leaves no line";
                continue;
            }
            EXPECT_EQ(keys[pc_menu::menu_key_of(key)], 1) << key;
        }
    }
    // The Audio tab's mute switch is a row of its own, without a key.
    const auto audio = lines_of("Audio");
    EXPECT_EQ(std::count(audio.begin(), audio.end(), "-\tMute\t1\tAudio"), 1);
    // The Controls tab draws its own rows: with the defaults (vibration on,
    // hold to attack off, no host actions) these, a binding row per action
    // and the tools row.
    const auto controls = lines_of("Controls");
    const std::set<std::string> lines(controls.begin(), controls.end());
    std::set<std::string> want;
    for (const char* row : {"p.device\tController", "smooth_analog\tSmooth analog movement",
                            "p.threshold\tStick dead zone", "p.rumble\tVibration",
                            "rumble_strength\tVibration strength", "rumble_hits\tVibrate on hits and deaths",
                            "rumble_combat\tVibrate in combat", "rumble_pickups\tVibrate on pickups",
                            "rumble_progress\tVibrate on progress", "p.turbo\tTurbo ready cues",
                            "p.hold\tHold Fight to repeat", "-\tUp", "-\tDown", "-\tLeft", "-\tRight", "-\tFight",
                            "-\tMagic", "-\tTurbo", "-\tStart", "-\tCoin", "-\tBuy health", "-\tReset buttons",
                            "glyph_style\tButton prompts", "start_opens_pause\tStart button pauses",
                            "-\tRestore defaults"})
        want.insert(std::string(row) + "\t1\tControls");
    EXPECT_EQ(lines, want);
    std::remove(log_path().c_str());
}

}  // namespace
}  // namespace qel
