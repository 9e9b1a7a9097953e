// A settings-menu run of the program on the Enhancements tab, as the whole
// option-preview runs read it: the help strip's height (layout log), whether
// the Preview images row was drawn (rows log) and the words the help strip
// shows while that row is its subject (the layout log's text rows).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "tests/app/child_process.h"

namespace qel::testing {

struct PreviewMenuSeen {
    double help_height = 0;
    bool preview_row = false;
    std::string help_words;  // the strip's text lines, joined by a space
    std::string out;
};

inline PreviewMenuSeen preview_menu_run(const std::string& program, const std::filesystem::path& cwd,
                                        std::map<std::string, std::string> env) {
    const std::filesystem::path layout = cwd / "layout.txt", rows = cwd / "rows.txt";
    env["QEL_MENU_TAB"] = "1";
    env["QEL_MENU_HELP_KEY"] = "Option preview images";
    env["QEL_UI_LAYOUT_LOG"] = layout.string();
    env["QEL_MENU_ROWS_LOG"] = rows.string();
    const ChildResult r = run_child(program, {"--settings-menu", "--menu-render-test", "3"}, cwd, env);
    PreviewMenuSeen seen;
    seen.out = r.out + r.err;
    EXPECT_EQ(r.code, 0) << seen.out;
    std::ifstream in(layout);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("R\thelp\thelp\t", 0) == 0) {
            std::istringstream fields(line.substr(12));
            double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
            fields >> x0 >> y0 >> x1 >> y1;
            seen.help_height = y1 - y0;
        }
        // The help's lines, "help0", "help1" and on.
        const std::string prefix = "T\thelp\thelp";
        const std::size_t tab = line.find('\t', prefix.size());
        if (line.rfind(prefix, 0) == 0 && tab != std::string::npos && tab > prefix.size() &&
            line.find_first_not_of("0123456789", prefix.size()) == tab) {
            if (!seen.help_words.empty()) seen.help_words += ' ';
            seen.help_words += line.substr(tab + 1);
        }
    }
    std::ifstream row_lines(rows);
    for (std::string line; std::getline(row_lines, line);)
        seen.preview_row = seen.preview_row || line == "-\tOption preview images\t1\tEnhancements";
    return seen;
}

}  // namespace qel::testing
