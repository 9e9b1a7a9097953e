// tools/long_routines.py over the program's code: no routine grows past 150
// lines unless it is one of the few below, each with the reason it stays
// whole; an entry that is no longer long leaves the table, so the table
// stays true. And the tool itself on a small tree: a long body is listed
// and fails, a short one passes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "tests/app/child_process.h"
#include "tests/support/scratch_dir.h"

namespace qel::tools_test {
namespace {

namespace fs = std::filesystem;

// The tool runs in a scratch folder of its own (its output files lie beside
// it), over `path` in the tree `top`.
testing::ChildResult long_routines(const fs::path& top, const std::string& path) {
    const test::ScratchDir work;
    fs::create_directories(work.path() / "tool");
    return testing::run_child("/usr/bin/python3", {QEL_LONG_ROUTINES, "--top", top.string(), "--limit", "150", path},
                              work.path() / "tool");
}

// The routine names the tool lists ("LINES FILE:LINE NAME").
std::map<std::string, std::string> listed(const std::string& out) {
    std::map<std::string, std::string> names;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t at = line.rfind(' ');
        const std::size_t file = line.find(' ');
        if (at == std::string::npos || file == at) continue;
        names[line.substr(at + 1)] = line.substr(file + 1, at - file - 1);
    }
    return names;
}

TEST(LongRoutines, OnlyTheRoutinesWithAReasonAreLong) {
    // Each stays whole for its reason.
    const std::map<std::string, std::string> allowed = {
        {"Adsp2104::perform",
         "the DSP's one instruction switch, instantiated per instruction group at compile time: its cases are "
         "the instruction set, and a call per case would cost the sound board's inner loop"},
        {"descriptor_rows",
         "the settings' one table, a row a setting in designated initialisers: a data table, not steps"},
        {"run_decoded",
         "the interpreter's one switch over the decoded instruction, inlined into each run loop: a call per "
         "case would cost every guest instruction"},
    };
    const testing::ChildResult r = long_routines(QEL_SOURCE_DIR, "runtime");
    const std::map<std::string, std::string> found = listed(r.out);
    for (const auto& [name, where] : found)
        EXPECT_TRUE(allowed.count(name)) << name << " (" << where << ") is over 150 lines: cut it by its jobs";
    for (const auto& [name, why] : allowed)
        EXPECT_TRUE(found.count(name)) << name << " is no longer over 150 lines: take it out of the table";
}

TEST(LongRoutines, TheToolListsABodyOverTheLimitAndFails) {
    test::ScratchDir tree;
    fs::create_directories(tree.path() / "src");
    std::string body = "int long_one(int x) {\n";
    for (int i = 0; i < 160; ++i) body += "    x += " + std::to_string(i) + ";\n";
    body += "    return x;\n}\n";
    std::ofstream(tree.path() / "src" / "a.cpp") << body << "int short_one() { return 1; }\n";
    const testing::ChildResult r = long_routines(tree.path(), "src");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.out.find("src/a.cpp:1 long_one"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("short_one"), std::string::npos) << r.out;
    std::ofstream(tree.path() / "src" / "a.cpp") << "int short_one() { return 1; }\n";
    EXPECT_EQ(long_routines(tree.path(), "src").code, 0);
}

}  // namespace
}  // namespace qel::tools_test
