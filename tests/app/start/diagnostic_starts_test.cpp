// The test files that start the program with a diagnostic option are the
// ones listed, each with its reason, in diagnostic_starts.txt beside this
// test: a new start with a diagnostic word and no line there fails, and so
// does a line whose file no longer has one. A diagnostic word is one the
// program's own list counts (diagnostic_option) or a test word ("--test-"
// and its name), written as a string of the test's source ("--elf" or
// "--elf=..."). The thread pools' size comes from the one routine of the
// processors a process may use: no other source asks the machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/app/start/command_line.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

const fs::path kTop = QEL_SOURCE_DIR;

std::string text_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool is_source(const fs::path& path) {
    const std::string ext = path.extension().string();
    return ext == ".cpp" || ext == ".h" || ext == ".c" || ext == ".S";
}

// The source files below `folder`, as paths below the source tree.
std::vector<std::string> sources_below(const std::string& folder) {
    std::vector<std::string> files;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(kTop / folder))
        if (e.is_regular_file() && is_source(e.path()))
            files.push_back(e.path().lexically_relative(kTop).generic_string());
    std::sort(files.begin(), files.end());
    return files;
}

bool test_word(const std::string& word) {
    static const std::string prefix = std::string("--") + "test-";
    return word.compare(0, prefix.size(), prefix) == 0 && word.size() > prefix.size();
}

// The diagnostic words a source names as strings: "--word" or "--word=...".
std::set<std::string> diagnostic_words(const std::string& text) {
    std::set<std::string> words;
    for (std::size_t at = text.find("\"--"); at != std::string::npos; at = text.find("\"--", at + 1)) {
        std::size_t end = at + 1;
        while (end < text.size() && (std::islower(static_cast<unsigned char>(text[end])) ||
                                     std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == '-'))
            ++end;
        if (end >= text.size() || (text[end] != '"' && text[end] != '=')) continue;
        const std::string word = text.substr(at + 1, end - at - 1);
        if (diagnostic_option(word) || test_word(word)) words.insert(word);
    }
    return words;
}

// The table: path -> reason (empty when the line gives none).
std::map<std::string, std::string> table() {
    std::map<std::string, std::string> rows;
    std::istringstream in(text_of(kTop / "tests/app/start/diagnostic_starts.txt"));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const std::size_t tab = line.find('\t');
        const std::string path = line.substr(0, tab);
        std::string reason = tab == std::string::npos ? std::string() : line.substr(tab + 1);
        reason.erase(0, reason.find_first_not_of(' '));
        rows[path] = reason;
    }
    return rows;
}

TEST(DiagnosticStarts, EveryTestFileThatStartsWithADiagnosticOptionIsListedWithItsReason) {
    ASSERT_TRUE(diagnostic_option(std::string("--") + "elf")) << "the program's own list is read";
    const std::map<std::string, std::string> rows = table();
    ASSERT_FALSE(rows.empty());
    const std::string self = "tests/app/start/diagnostic_starts_test.cpp";
    std::set<std::string> starting;
    for (const std::string& file : sources_below("tests")) {
        if (file == self) continue;
        const std::set<std::string> words = diagnostic_words(text_of(kTop / file));
        if (words.empty()) continue;
        starting.insert(file);
        const auto row = rows.find(file);
        std::string named;
        for (const std::string& w : words) named += (named.empty() ? "" : " ") + w;
        if (row == rows.end())
            ADD_FAILURE() << file << " starts the program with " << named
                          << " and is not in tests/app/start/diagnostic_starts.txt: start it as a player does "
                             "(--disk and --rom-zip), or add it there with the reason it needs these";
        else if (row->second.empty())
            ADD_FAILURE() << file << " is listed without a reason for " << named;
        else
            std::cout << file << " (" << named << "): " << row->second << "\n";
    }
    for (const auto& [file, reason] : rows)
        EXPECT_TRUE(starting.count(file)) << file << " is listed but starts with no diagnostic option any more: "
                                          << "take its line out of tests/app/start/diagnostic_starts.txt";
}

// The words the check reads, on small texts: a word of the program's list
// or a test word, alone in its string or before its value; a word that is
// a player's, or only the start of a longer string, is not one.
TEST(DiagnosticStarts, TheCheckReadsTheProgramsDiagnosticWordsInStrings) {
    const std::string dash = "--";
    const struct {
        std::string text;
        std::set<std::string> words;
    } cases[] = {
        {"{\"" + dash + "elf\", path}", {dash + "elf"}},
        {"\"" + dash + "steps=1000\"", {dash + "steps"}},
        {"\"" + dash + "test-quality-ms\", \"" + dash + "native-boot\"", {dash + "native-boot", dash + "test-quality-ms"}},
        {"{\"" + dash + "disk\", d, \"" + dash + "rom-zip\", z, \"" + dash + "width\", \"640\"}", {}},
        {"\"" + dash + "elf is given\"", {}},
        {"\"" + dash + "test-\"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(diagnostic_words(c.text), c.words) << c.text;
}

// Every thread pool sizes itself from the processors the process may run on
// (its affinity), through the platform's one routine: a process pinned to
// some cores must not start a thread per core of the machine.
TEST(ProcessorCount, OnlyThePlatformsRoutineAsksTheMachineHowManyProcessorsItHas) {
    const std::string call = std::string("hardware_") + "concurrency(";
    const std::string routine = "runtime/platform/process/processors.cpp";
    for (const std::string folder : {"runtime", "bench", "tools", "tests"}) {
        if (!fs::exists(kTop / folder)) continue;
        for (const std::string& file : sources_below(folder)) {
            if (file == routine) continue;
            if (file == "tests/app/start/diagnostic_starts_test.cpp") continue;
            EXPECT_EQ(text_of(kTop / file).find(call), std::string::npos)
                << file << " sizes a pool from the machine's processors: use usable_processors() "
                << "(runtime/platform/process/processors.h), which follows the process's affinity";
        }
    }
    EXPECT_NE(text_of(kTop / routine).find(call), std::string::npos) << "the routine's own fallback";
}

}  // namespace
}  // namespace qel
