// The interface's two logs as a whole-run test reads them while the program
// runs: the layout log (QEL_UI_LAYOUT_LOG), written whole over itself every
// frame a screen draws, with a header row naming the screen, and the
// navigation log (QEL_UI_NAV_LOG): a 'D' line for each usable row as a page
// first draws it, a 'V' line for each row the menu's focus reaches first, and
// an 'F' line for every move of the focus.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "tests/support/text_file.h"

namespace qel::test {

class LayoutLog {
public:
    explicit LayoutLog(std::filesystem::path path) : path_(std::move(path)) {}

    // Looks at the log: the frames drawn since the reader was made, as far
    // as the looks see them (a look counts one frame however many were
    // drawn since the last).
    int frames() {
        std::error_code ec;
        const std::filesystem::file_time_type t = std::filesystem::last_write_time(path_, ec);
        if (!ec && t != last_write_) {
            last_write_ = t;
            ++frames_;
        }
        return frames_;
    }

    // The rows of the last frame; empty before the first.
    std::vector<std::string> rows() const {
        const std::string text = testing::read_text(path_);
        if (text.empty() || text.back() != '\n' || text.rfind("F\t", 0) != 0) return {};
        return testing::lines_of(text);
    }
    bool has(const std::string& part) const { return testing::read_text(path_).find(part) != std::string::npos; }

    // The screen the last frame drew ("options:General", "achievements");
    // empty before the first.
    std::string screen() const {
        const std::vector<std::string> r = rows();
        if (r.empty()) return {};
        const std::size_t end = r[0].find('\t', 2);
        return r[0].substr(2, end == std::string::npos ? std::string::npos : end - 2);
    }
    // The menu tab the last frame showed; empty when it was not the menu's.
    std::string tab() const {
        const std::string s = screen();
        return s.rfind("options:", 0) == 0 ? s.substr(8) : std::string();
    }
    // The words of the last frame's text rows `region`/`key` ("help"/"status"
    // and its wrapped lines "status1", ...), joined by a space.
    std::string words(const std::string& region, const std::string& key) const {
        std::string out;
        for (const std::string& row : rows()) {
            const std::string head = "T\t" + region + "\t" + key;
            if (row.rfind(head, 0) != 0) continue;
            const std::size_t tab = row.find('\t', head.size());
            if (tab == std::string::npos) continue;
            const std::string id = row.substr(head.size(), tab - head.size());
            if (!id.empty() && id.find_first_not_of("0123456789") != std::string::npos) continue;
            if (!out.empty()) out += ' ';
            out += row.substr(tab + 1);
        }
        return out;
    }

private:
    std::filesystem::path path_;
    std::filesystem::file_time_type last_write_{};
    int frames_ = 0;
};

class NavLog {
public:
    explicit NavLog(std::filesystem::path path) : path_(std::move(path)) {}

    std::size_t lines() const { return testing::lines_of(testing::read_text(path_)).size(); }

    // The row that has the shown focus now (the last 'F' line), on `tab`
    // when one is named; empty when none had it. `moves` counts the 'F'
    // lines, every move of the focus.
    std::string focused(const std::string& tab = {}, std::size_t* moves = nullptr) const {
        std::string row;
        std::size_t n = 0;
        for (const std::string& line : testing::lines_of(testing::read_text(path_))) {
            if (line.rfind("F\t", 0) != 0) continue;
            ++n;
            const std::size_t label = line.find('\t', 2);
            if (label == std::string::npos) continue;
            if (!tab.empty() && line.compare(2, label - 2, tab) != 0) continue;
            row = line.substr(label + 1);
        }
        if (moves != nullptr) *moves = n;
        return row;
    }
    // The tab of the row that has the focus now; empty when none had it.
    std::string focused_tab() const {
        const std::vector<std::string> all = testing::lines_of(testing::read_text(path_));
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            if (it->rfind("F\t", 0) == 0) return it->substr(2, it->find('\t', 2) - 2);
        return {};
    }
    // The usable rows of `tab` in the order the page first drew them.
    std::vector<std::string> rows(const std::string& tab) const {
        std::vector<std::string> out;
        const std::string head = "D\t" + tab + "\t";
        for (const std::string& line : testing::lines_of(testing::read_text(path_)))
            if (line.rfind(head, 0) == 0) out.push_back(line.substr(head.size()));
        return out;
    }
    std::string text() const { return testing::read_text(path_); }

private:
    std::filesystem::path path_;
};

}  // namespace qel::test
