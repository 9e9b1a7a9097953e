// tools/switches_doc.py: docs/switches.md is what the script writes from the
// switch records and the test hooks (those a library test sets without
// an option among them), and --check fails, naming the file, when
// a file outside the switch records reads a QEL_ variable by name (from the
// start copy, the option words, the start-up's environment, a getter of its
// own over them, or any lookup handed down to it), when a record's reader
// names a variable no record field names, or when a name is built at run
// time from a part; over this tree the check passes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "tests/app/child_process.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/text_file.h"

namespace qel::tools_test {
namespace {

namespace fs = std::filesystem;

testing::ChildResult switches_doc(const fs::path& top, bool check) {
    std::vector<std::string> args{QEL_SWITCHES_DOC, "--top", top.string()};
    if (check) args.push_back("--check");
    // In a scratch folder of its own: the output files lie beside it.
    const test::ScratchDir work;
    fs::create_directories(work.path() / "tool");
    return testing::run_child("/usr/bin/python3", args, work.path() / "tool");
}

TEST(SwitchesDoc, ThisTreeReadsItsSwitchesOnlyInItsRecordsAndItsDocumentIsCurrent) {
    const testing::ChildResult r = switches_doc(QEL_SOURCE_DIR, true);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
}

// A small tree: one record, the test hooks, and a reader that is or is not
// a record.
TEST(SwitchesDoc, AReadOutsideARecordFailsTheCheckWithItsFile) {
    const std::map<std::string, std::string> base = {
        {"runtime/room/room_switches.h",
         "struct RoomSwitches {\n    bool trace = false;  // QEL_ROOM_TRACE set: the room's lines\n};\n"},
        {"runtime/room/room_switches.cpp", "bool t = start_value(\"QEL_ROOM_TRACE\") != nullptr;\n"},
        {"runtime/platform/process/test_hooks.h",
         "struct TestHooks {\n    bool clock = false;  // --test-clock: a test's clock\n"
         "    float step = 0;  // no option: a library test's step\n};\n"},
        {"runtime/room/room.cpp", "const char* n = \"QEL_ROOM_NAMED\";\n"},
    };
    struct Case {
        const char* what;
        std::map<std::string, std::string> extra;
        int code;
        const char* err;  // a line standard error holds (empty: none)
    };
    const Case cases[] = {
        {"reads only in the record", {}, 0, ""},
        {"a reader outside the record",
         {{"runtime/room/reader.cpp", "bool t = qel::start_value(\"QEL_ROOM_TRACE\") != nullptr;\n"}},
         1,
         "runtime/room/reader.cpp reads a QEL_ switch by name outside its subsystem's switch record"},
        {"a reader spaced out", {{"runtime/room/spaced.cpp", "auto v = start_value( \"QEL_ROOM_X\");\n"}}, 1,
         "runtime/room/spaced.cpp reads"},
        {"another record's reader",
         {{"runtime/other/other_env.h", "struct OtherEnv {\n    bool on = false;  // QEL_OTHER set\n};\n"},
          {"runtime/other/other_env.cpp", "auto v = start_value(\"QEL_OTHER\");\n"}},
         0, ""},
        // The document lists every switch: a variable a record's reader
        // names is named by a field, on its line or in the comment above it.
        {"a record's reader naming a variable no field names",
         {{"runtime/other/other_env.h", "struct OtherEnv {\n    bool on = false;  // QEL_OTHER set\n};\n"},
          {"runtime/other/other_env.cpp", "auto v = start_value(\"QEL_OTHER\");\nauto w = start_value(\"QEL_QUIET\");\n"}},
         1, "runtime/other/other_env.cpp reads QEL_QUIET, which no field of a switch record names"},
        {"a field named in the comment block above it",
         {{"runtime/other/other_env.h",
           "struct OtherEnv {\n    // QEL_OTHER set, not starting with \"0\": the\n    // other's lines\n    bool on = false;\n};\n"},
          {"runtime/other/other_env.cpp", "auto v = start_value(\"QEL_OTHER\");\n"}},
         0, ""},
        {"a name built at run time from a part",
         {{"runtime/room/built.cpp", "auto n = std::string(\"QEL_ROOM_\") + field;\n"}}, 1,
         "runtime/room/built.cpp builds a QEL_ name at run time from QEL_ROOM_: write each name whole"},
        {"a name only, or another variable",
         {{"runtime/room/named.cpp", "auto h = start_value(\"HOME\"); const char* n = \"QEL_ROOM_X\";\n"}}, 0, ""},
        {"a read through the option words",
         {{"runtime/room/words.cpp", "auto v = qel::option_words(\"QEL_ROOM_X\");\n"}}, 1, "runtime/room/words.cpp reads"},
        {"a read through the start-up's environment",
         {{"runtime/room/start.cpp", "bool a = env.get(\"QEL_ROOM_X\").has_value();\n"
                                     "bool b = start.environment->get(\"QEL_ROOM_Y\").has_value();\n"}},
         1, "runtime/room/start.cpp reads"},
        {"a getter of its own over the start copy",
         {{"runtime/room/getter.cpp", "const char* get(const char* name) { return qel::start_value(name); }\n"
                                      "bool on = get(\"QEL_ROOM_X\") != nullptr;\n"}},
         1, "runtime/room/getter.cpp reads"},
        {"a read through a lookup handed down",
         {{"runtime/room/plug.cpp", "bool a = environment(\"QEL_ROOM_X\") != nullptr;\n"
                                    "const char* b = h.env ( \"QEL_ROOM_Y\" );\n"}},
         1, "runtime/room/plug.cpp reads"},
        {"a lookup handed down in a record's reader",
         {{"runtime/room/plug_switches.h", "struct PlugSwitches {\n    bool x = false;  // QEL_ROOM_X set\n};\n"},
          {"runtime/room/plug_switches.cpp", "bool a = environment(\"QEL_ROOM_X\") != nullptr;\n"}},
         0, ""},
        {"a macro, a name's text, a document's words, a message, a child's environment",
         {{"runtime/room/not_reads.cpp", "define(\"QEL_ROOM_MACRO\");\n"
                                         "auto n = std::string(\"QEL_ROOM_NAME\");\n"
                                         "j.key(\"schema\").text(\"QEL_ROOM_V1\");\n"
                                         "log(\"QEL_ROOM_X is set\");\n"
                                         "child.set(\"QEL_ROOM_X\", \"1\");\n"
                                         "unsetenv(\"QEL_ROOM_Y\");\n"}},
         0, ""},
        {"a getter that names no switch",
         {{"runtime/room/home.cpp", "const char* get(const char* name) { return qel::start_value(name); }\n"
                                    "const char* h = get(\"HOME\");\n"}},
         0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::ScratchDir tree;
        std::map<std::string, std::string> files = base;
        files.insert(c.extra.begin(), c.extra.end());
        for (const auto& [name, text] : files) {
            fs::create_directories((tree.path() / name).parent_path());
            std::ofstream(tree.path() / name) << text;
        }
        fs::create_directories(tree.path() / "docs");
        const testing::ChildResult stale = switches_doc(tree.path(), true);
        EXPECT_EQ(stale.code, 1) << "no document yet";
        ASSERT_EQ(switches_doc(tree.path(), false).code, 0);
        const std::string doc = testing::read_text(tree.path() / "docs" / "switches.md");
        EXPECT_NE(doc.find("### `RoomSwitches` (runtime/room/room_switches.h)"), std::string::npos) << doc;
        EXPECT_NE(doc.find("| `trace` | QEL_ROOM_TRACE set: the room's lines |"), std::string::npos) << doc;
        EXPECT_NE(doc.find("| `--test-clock` | `clock` | a test's clock |"), std::string::npos) << doc;
        EXPECT_NE(doc.find("| no option | `step` | a library test's step |"), std::string::npos) << doc;
        EXPECT_NE(doc.find("| `QEL_ROOM_NAMED` | runtime/room/room.cpp |"), std::string::npos) << doc;
        const testing::ChildResult r = switches_doc(tree.path(), true);
        EXPECT_EQ(r.code, c.code) << r.err;
        if (*c.err == '\0')
            EXPECT_EQ(r.err, "");
        else
            EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
}

}  // namespace
}  // namespace qel::tools_test
