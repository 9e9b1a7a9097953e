// The interface's two logs as a whole-run test reads them while the program
// runs: the layout log (QEL_UI_LAYOUT_LOG), written whole over itself every
// frame a screen draws, with a header row naming the screen, and the
// navigation log (QEL_UI_NAV_LOG), a line for each row the menu's focus
// reaches first.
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

    // The label of the row that last took the focus, on `tab` when one is
    // named; empty when none did.
    std::string last_focused(const std::string& tab = {}) const {
        const std::vector<std::string> all = testing::lines_of(testing::read_text(path_));
        for (auto it = all.rbegin(); it != all.rend(); ++it) {
            if (it->rfind("V\t", 0) != 0) continue;
            const std::size_t label = it->find('\t', 2);
            if (label == std::string::npos) continue;
            if (!tab.empty() && it->compare(2, label - 2, tab) != 0) continue;
            return it->substr(label + 1);
        }
        return {};
    }
    std::string text() const { return testing::read_text(path_); }

private:
    std::filesystem::path path_;
};

}  // namespace qel::test
