// tools/skipped_classes.py over CTest's JUnit files made here: a run fails
// when every test of a class skipped for want of what the class needs (a
// display for the window runs, a Vulkan device for the Vulkan tests), with
// the class and the reason on standard error; a skip for another reason, or
// one beside tests of its suites that ran, passes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/app/child_process.h"
#include "tests/support/scratch_dir.h"

namespace qel::tools_test {
namespace {

namespace fs = std::filesystem;

struct Case {
    const char* name;  // "Suite.Test"
    const char* status;
    const char* reason;  // of a skip
};

std::string junit(const std::vector<Case>& cases) {
    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuite name=\"(empty)\">\n";
    for (const Case& c : cases) {
        x += std::string("<testcase name=\"") + c.name + "\" classname=\"" + c.name + "\" status=\"" + c.status + "\">";
        if (std::string(c.status) == "notrun")
            x += std::string("<skipped message=\"SKIP_REGULAR_EXPRESSION_MATCHED\"/><system-out>Note: filter\n") +
                 "../../tests/x_test.cpp:12: Skipped\n" + c.reason + "\n\n</system-out>";
        else
            x += "<system-out>[       OK ]</system-out>";
        x += "</testcase>\n";
    }
    return x + "</testsuite>\n";
}

TEST(SkippedClasses, AClassThatSkippedWholeFailsTheRunWithItsReason) {
    const char* const kNoDisplay = "Xvfb did not start (it reported no display number)";
    struct Run {
        const char* what;
        std::vector<Case> cases;
        int code;
        std::string err;  // a line standard error holds (empty: none)
    };
    const Run runs[] = {
        {"every window run skipped",
         {{"MenuWindowRun.A", "notrun", kNoDisplay}, {"MenuWindowRun.B", "notrun", kNoDisplay},
          {"Plain.C", "run", ""}},
         1,
         "Every one of the window runs skipped (2 tests) for want of a display: Xvfb did not start"},
        {"every Vulkan test skipped",
         {{"Device.A", "notrun", "no Vulkan device"}, {"Pass.B", "notrun", "no Vulkan device: vkCreateInstance failed"}},
         1,
         "Every one of the Vulkan tests skipped (2 tests) for want of a Vulkan device: no Vulkan device"},
        {"a skip beside tests of its suite that ran",
         {{"Device.A", "notrun", "no Vulkan device"}, {"Device.B", "run", ""}},
         0,
         ""},
        {"skips for other reasons", {{"Chd.Big", "notrun", "set QEL_CHD_BIG=1 to run"}, {"Disk.Full", "notrun", "no /dev/full"}}, 0, ""},
        {"nothing skipped", {{"Plain.A", "run", ""}, {"Plain.B", "fail", ""}}, 0, ""},
    };
    test::ScratchDir scratch;
    for (const Run& r : runs) {
        const fs::path file = scratch.path() / "results.xml";
        std::ofstream(file) << junit(r.cases);
        const testing::ChildResult got =
            testing::run_child("/usr/bin/python3", {QEL_SKIPPED_CLASSES, file.string()}, scratch.path());
        EXPECT_EQ(got.code, r.code) << r.what << "\n" << got.err;
        if (r.err.empty())
            EXPECT_EQ(got.err, "") << r.what;
        else
            EXPECT_NE(got.err.find(r.err), std::string::npos) << r.what << "\n" << got.err;
    }
    const testing::ChildResult missing = testing::run_child(
        "/usr/bin/python3", {QEL_SKIPPED_CLASSES, (scratch.path() / "none.xml").string()}, scratch.path());
    EXPECT_EQ(missing.code, 2) << "a file that cannot be read is no pass";
    EXPECT_NE(missing.err.find("cannot read"), std::string::npos) << missing.err;
}

}  // namespace
}  // namespace qel::tools_test
