// tools/process_state.py over the program's code: every variable that lives
// for the whole process and can change says in one line why the process, not
// a run, owns it; the few items another rework takes away wait in a table.
// And the tool itself on small trees: each kind of item is listed by file and
// line and fails until its reason line is written; what cannot change, and
// what is no variable, is not listed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/app/child_process.h"
#include "tests/support/scratch_dir.h"

namespace qel::tools_test {
namespace {

namespace fs = std::filesystem;

// The tool runs in a scratch folder of its own over `path` in the tree `top`.
testing::ChildResult process_state(const fs::path& top, const std::string& path, bool all = false) {
    const test::ScratchDir work;
    std::vector<std::string> args = {QEL_PROCESS_STATE, "--top", top.string(), path};
    if (all) args.push_back("--all");
    return testing::run_child("/usr/bin/python3", args, work.path());
}

// One listed item: "FILE:LINE KIND NAME".
struct Listed {
    std::string where;  // FILE:LINE
    std::string kind;
    std::string name;
};

std::vector<Listed> listed(const std::string& out) {
    std::vector<Listed> items;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t cut = line.find(" -- ");
        if (cut != std::string::npos) line.resize(cut);
        const std::size_t first = line.find(' ');
        const std::size_t last = line.rfind(' ');
        if (first == std::string::npos || first == last) continue;
        items.push_back({line.substr(0, first), line.substr(first + 1, last - first - 1), line.substr(last + 1)});
    }
    return items;
}

std::string file_of(const Listed& item) { return item.where.substr(0, item.where.rfind(':')); }

TEST(ProcessState, EveryProcessWideItemOfTheProgramSaysWhyTheProcessOwnsIt) {
    // Waiting for its rework: the host reverb's room, which the board's
    // sound route sets for the output path to read.
    const std::set<std::pair<std::string, std::string>> reworked = {
        {"runtime/audio/audio_enhance.cpp", "g_room"},
    };
    const testing::ChildResult r = process_state(QEL_SOURCE_DIR, "runtime");
    for (const Listed& item : listed(r.out)) {
        EXPECT_TRUE(reworked.count({file_of(item), item.name}))
            << item.where << ": the " << item.kind << " '" << item.name
            << "' lives as long as the process and can change, and no line says why the process owns it.\n"
               "  Best: make it a member of the run (or of the object) that has it and hand it down.\n"
               "  Else, if the process truly owns it, add at the end of its line, or in a comment line right above\n"
               "  it (one comment serves the declarations written with it, up to a blank line):\n"
               "      // process-wide: <why the process, not a run, owns it>\n"
               "  e.g. // process-wide: the signal handler's table of pending saves; a handler takes no argument\n"
               "  List what is left from the tree's root: python3 tools/process_state.py runtime";
    }
    // An entry whose item is gone costs nothing and lets no item through but
    // its own; the table is left to shrink with the rework that removes them.
    EXPECT_TRUE(r.code == 0 || r.code == 1) << r.code << "\n" << r.err;
    EXPECT_TRUE(r.err.find("Traceback") == std::string::npos) << r.err;
}

// A small tree of one file.
struct Tree {
    test::ScratchDir dir;
    void write(const std::string& text) const {
        fs::create_directories(dir.path() / "src");
        std::ofstream(dir.path() / "src" / "a.cpp") << text;
    }
};

TEST(ProcessState, EachKindIsListedByItsLineUntilItsReasonIsWritten) {
    struct Case {
        const char* code;  // the item on its line 2
        const char* kind;
        const char* name;
    };
    const Case cases[] = {
        {"namespace q {\nstd::atomic<bool> g_closing{false};\n}\n", "namespace atomic", "g_closing"},
        {"namespace {\nstd::vector<int> g_pending;\n}\n", "namespace variable", "g_pending"},
        {"namespace q {\nstatic int g_count = 0, g_other = 1;\n}\n", "namespace variable", "g_other"},
        {"namespace q {\nstruct {\n    int a;\n} g_state;\n}\n", "namespace variable", "g_state"},
        {"namespace q {\nvoid (*g_handler)(int) = nullptr;\n}\n", "namespace variable", "g_handler"},
        {"namespace q {\nthread_local std::string t_error;\n}\n", "namespace variable thread_local", "t_error"},
        {"namespace q {\nconst char* kNames[] = {\"a\", \"b\"};\n}\n", "namespace variable", "kNames"},
        {"namespace q {\nextern std::atomic<int> g_seen;\n}\n", "extern", "g_seen"},
        {"struct S {\n    static int count;\n};\n", "class static", "count"},
        {"namespace q {\nint S::count = 0;\n}\n", "class static", "count"},
        {"int& n() {\n    static int v = 0;\n    return v;\n}\n", "function static", "v"},
        {"Foo& f() {\n    static Foo* const p = new Foo;\n    return *p;\n}\n", "function static", "p"},
        {"void f() {\n    thread_local std::string save, folder;\n}\n", "function static thread_local", "folder"},
        {"struct C {\n    C() : a_{1}, b_(2) { static int made = 0; ++made; }\n    int a_, b_;\n};\n", "function static",
         "made"},
        {"const auto f = [] {\n    static std::once_flag once;\n};\n", "function static", "once"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        Tree tree;
        tree.write(c.code);
        testing::ChildResult r = process_state(tree.dir.path(), "src");
        EXPECT_EQ(r.code, 1);
        bool named = false;
        for (const Listed& item : listed(r.out))
            named = named || (item.name == c.name && item.kind == c.kind && item.where.starts_with("src/a.cpp:"));
        EXPECT_TRUE(named) << r.out;
        // The reason on the line above the item's statement.
        const std::string code = c.code;
        const std::size_t line2 = code.find('\n') + 1;
        tree.write(code.substr(0, line2) + "// process-wide: the one table a signal handler reads\n" + code.substr(line2));
        r = process_state(tree.dir.path(), "src");
        EXPECT_EQ(r.code, 0) << r.out;
        EXPECT_TRUE(listed(r.out).empty()) << r.out;
    }
}

TEST(ProcessState, TheItemsLineIsTheLineOfItsName) {
    Tree tree;
    tree.write("#include <atomic>\nnamespace q {\n\n// The jobs.\nstd::atomic<int>\n    g_jobs{0};\n}\n");
    const std::vector<Listed> items = listed(process_state(tree.dir.path(), "src").out);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].where, "src/a.cpp:6");
}

TEST(ProcessState, WhatCannotChangeAndWhatIsNoVariableIsNotListed) {
    Tree tree;
    tree.write(R"(#include <atomic>
namespace q {
constexpr int kLimit = 4;
const int kCount = 3;
const char* const kNames[] = {"a", "b"};
extern const int kShared;
static const std::string kWord = "x";
extern "C" void c_entry(int);
using Count = int;
typedef int Other;
enum class Mode { one, two };
struct Forward;
int f(int a);
std::string text_of(const std::string& s);
bool operator==(const Foo&, const Foo&);
template <class T> T twice(T v) { return v + v; }
template <int N> struct Window { int newest = 0; };
extern template struct Window<8>;
template struct Window<8>;
static_assert(sizeof(int) == 4, "ints");
struct S {
    int member = 0;
    mutable int cache_ = 0;
    static constexpr int kTop = 2;
    static const int kLow = 1;
    static int make();
    static void run() { static_cast<void>(0); }
};
const std::vector<int>& table() {
    static const std::vector<int> t = {1, 2};
    int local = 0;
    static_cast<void>(local);
    return t;
}
}  // namespace q
)");
    const testing::ChildResult r = process_state(tree.dir.path(), "src", true);
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(listed(r.out).empty()) << r.out;
}

// A reason serves the declarations written with it (its paragraph), not
// those after a blank line or in the next scope.
TEST(ProcessState, AReasonServesTheDeclarationsOfItsParagraphOnly) {
    Tree tree;
    tree.write(R"(namespace q {
// process-wide: the signal handler's table and its count
std::atomic<int> g_count{0};
int g_table[16];

int g_after_a_blank_line = 0;
// process-wide: the driver handle, opened once
void* g_driver = nullptr;

int g_said_on_its_line = 0;  // process-wide: the exit code a handler reads
}  // namespace q
void f() {
    static int in_the_next_scope = 0;
}
)");
    const testing::ChildResult r = process_state(tree.dir.path(), "src");
    EXPECT_EQ(r.code, 1);
    std::set<std::string> names;
    for (const Listed& item : listed(r.out)) names.insert(item.name);
    EXPECT_EQ(names, (std::set<std::string>{"g_after_a_blank_line", "in_the_next_scope"})) << r.out;
}

}  // namespace
}  // namespace qel::tools_test
