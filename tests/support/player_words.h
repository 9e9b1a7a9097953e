// Test helper: whether a text a player reads is in player words. A program
// name, a document path, another system's words, a settings key, or a thing
// said twice (a run of four words that comes back, or two sentences about
// the next start) make it unfit.
#pragma once

#include <cctype>
#include <set>
#include <string>
#include <vector>

namespace qel::test {

// The words of one text, lower-cased, without their punctuation.
inline std::vector<std::string> words_of(const std::string& text) {
    std::vector<std::string> out;
    std::string w;
    for (const char c : text + " ") {
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '\'') {
            w += char(std::tolower(static_cast<unsigned char>(c)));
        } else if (!w.empty()) {
            out.push_back(w);
            w.clear();
        }
    }
    return out;
}

// Why the text is not fit to be read; empty when it is.
inline std::string player_words_fault(const std::string& text) {
    for (const char* word : {"QEL_", "docs/", "Windows"})
        if (text.find(word) != std::string::npos) return std::string("names ") + word;
    const std::vector<std::string> w = words_of(text);
    // A settings key or pack name ("lighting_mood", "hd_hud"); the folders
    // and the file a player is asked to put there keep their names.
    static const std::set<std::string> placed = {"runtime_dlls", "hd_sound", "sound_design"};  // sound_design.qelsnd
    for (const std::string& word : w)
        if (word.find('_') != std::string::npos && placed.count(word) == 0) return "names " + word;
    std::set<std::string> runs;
    for (std::size_t i = 0; i + 4 <= w.size(); ++i) {
        const std::string run = w[i] + " " + w[i + 1] + " " + w[i + 2] + " " + w[i + 3];
        if (!runs.insert(run).second) return "says \"" + run + "\" twice";
    }
    const std::size_t first = text.find("next start");
    if (first != std::string::npos && text.find("next start", first + 1) != std::string::npos)
        return "says twice that it applies at the next start";
    return {};
}

}  // namespace qel::test
