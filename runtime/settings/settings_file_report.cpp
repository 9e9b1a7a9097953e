// Settings file report: the nearest known key and the texts of the notes.
#include "runtime/settings/settings_file_report.h"

#include <algorithm>
#include <cctype>

#include "runtime/platform/files/bounded_file.h"
#include "runtime/settings/pc_settings.h"
#include "runtime/settings/settings_text.h"

namespace qel {
namespace {

// Every key a saved file holds, in file order.
const std::vector<std::string>& known_keys() {
    // Built once, on the first call, by writing out a default PcSettings and reading the keys
    // back. The list therefore follows the writer: a setting added to the file becomes known here
    // without a second table to maintain. The static also keeps the strings alive for callers that
    // hold pointers into it.
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> out;
        const std::string text = settings_text(PcSettings{});
        std::size_t at = 0;
        while (at < text.size()) {
            std::size_t end = text.find('\n', at);
            if (end == std::string::npos) end = text.size();
            const std::string line = text.substr(at, end - at);
            const std::size_t eq = line.find('=');
            // Headings start with '#' and hold no key. The first '=' ends the key, so "volume=1"
            // is cut at 6 and gives "volume"; a later '=' belongs to the value.
            if (!line.empty() && line[0] != '#' && eq != std::string::npos) out.push_back(line.substr(0, eq));
            at = end + 1;
        }
        return out;
    }();
    return keys;
}

std::string lower(std::string s) {
    // The cast to unsigned char matters: std::tolower is undefined for the negative values a plain
    // char can take with bytes of 128 and above.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Single-letter insertions, deletions and substitutions from a to b.
std::size_t edits(const std::string& a, const std::string& b) {
    // One row of the edit distance table is enough. After round i, row[j] is the distance from the
    // first i letters of a to the first j letters of b; the starting row is j insertions from
    // nothing. Swapped letters cost two: "widht" to "width" gives 2.
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // The old row[j] is the next column's diagonal, so it has to be saved before the line
            // below overwrites it.
            const std::size_t up = row[j];
            // The three candidates are dropping a letter of a, inserting a letter of b, and
            // matching or substituting, which is free when the letters agree.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0u : 1u)});
            diagonal = up;
        }
    }
    return row[b.size()];
}

// A line as a message shows it: at most 120 bytes.
// A line of the file as the warnings show it: escaped, so no byte of the file
// reaches the terminal as it is, and cut.
std::string shown(const std::string& text) { return escaped_bytes(text, 120); }

// Skipped lines and unknown keys are each cut at this number separately, so many of one kind can't
// crowd out the other.
constexpr std::size_t kMenuNotesPerKind = 10;

}  // namespace

std::string nearest_settings_key(const std::string& key) {
    const std::string wanted = lower(key);
    const std::string* best = nullptr;
    std::size_t best_edits = 0;
    for (const std::string& known : known_keys()) {
        const std::string candidate = lower(known);
        if (candidate == wanted) return known;
        const std::size_t n = edits(wanted, candidate);
        // Strictly less, so an earlier key wins a tie. There is no upper limit on the distance:
        // even a key that resembles nothing gets a suggestion.
        if (best == nullptr || n < best_edits) {
            best = &known;
            best_edits = n;
        }
    }
    return best != nullptr ? *best : std::string();
}

std::vector<std::string> settings_load_warnings(const SettingsLoadReport& report) {
    std::vector<std::string> out;
    for (const SkippedSettingsLine& s : report.skipped)
        out.push_back("settings file " + report.path + ", line " + std::to_string(s.line) + " skipped (" +
                      shown(s.reason) + "): " + shown(s.text) +
                      (s.kept ? ". Its setting keeps its default; the line is kept, commented out, when the settings are saved."
                              : ". Its setting keeps its default; edit or remove line " + std::to_string(s.line) + " of " +
                                    report.path + " (saving the settings drops it)."));
    for (const UnknownSettingsKey& u : report.unknown)
        out.push_back("settings file " + report.path + ", line " + std::to_string(u.line) + ": unknown key " +
                      shown(u.key) + " (the nearest known key is " + u.nearest + "); the line is kept but not used.");
    return out;
}

std::vector<std::string> settings_load_menu_notes(const SettingsLoadReport& report) {
    std::vector<std::string> out;
    // Returning before the heading is what keeps the notice empty when there are no notes.
    if (report.empty()) return out;
    out.push_back("Settings file " + report.path + ":");
    // Takes the full count, not the count shown: with 13 skipped lines, 10 are listed and the text
    // says 3 more. Up to 10 it adds nothing.
    auto more = [&out](std::size_t total) {
        if (total > kMenuNotesPerKind)
            out.push_back("... and " + std::to_string(total - kMenuNotesPerKind) + " more (see the start-up messages)");
    };
    for (std::size_t i = 0; i < report.skipped.size() && i < kMenuNotesPerKind; ++i) {
        const SkippedSettingsLine& s = report.skipped[i];
        out.push_back("Line " + std::to_string(s.line) + " skipped (" + shown(s.reason) + "): " + shown(s.text));
    }
    more(report.skipped.size());
    if (!report.skipped.empty())
        out.push_back("Skipped lines keep their defaults here; Apply & save keeps them in the file as comments.");
    for (std::size_t i = 0; i < report.unknown.size() && i < kMenuNotesPerKind; ++i) {
        const UnknownSettingsKey& u = report.unknown[i];
        out.push_back("Line " + std::to_string(u.line) + ": unknown key " + shown(u.key) + " (nearest known key: " +
                      u.nearest + "), kept but not used");
    }
    more(report.unknown.size());
    return out;
}

}  // namespace qel
