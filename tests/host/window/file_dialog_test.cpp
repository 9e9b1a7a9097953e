// The open-file dialog through the desktop's dialog program: the program is
// found on PATH (zenity before kdialog), asked with an argument vector that
// carries the filters, and its answer (or its cancel) comes back on the
// dialog's own thread. A stand-in zenity script records what it was given.
#include "runtime/host/window/file_dialog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <condition_variable>
#include <fstream>
#include <mutex>

#include "tests/support/scratch_dir.h"
#include "tests/support/eventually.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

void script(const fs::path& p, const std::string& body) {
    std::ofstream(p) << "#!/bin/sh\n" << body;
    fs::permissions(p, fs::perms::owner_all);
}

const std::vector<FileDialogFilter> kDiskFilters{{"Hard disk (CHD or raw image)", "chd;img;raw;bin;hdd"},
                                                 {"All files", "*"}};

TEST(FileDialog, ZenityIsFoundBeforeKdialogAndRelativePathEntriesAreNotTrusted) {
    test::ScratchDir dir("dialog");
    fs::create_directories(dir.path() / "a");
    fs::create_directories(dir.path() / "b");
    script(dir.path() / "a/kdialog", "exit 0\n");
    script(dir.path() / "b/zenity", "exit 0\n");
    const std::string both = (dir.path() / "a").string() + ":" + (dir.path() / "b").string();
    EXPECT_EQ(find_file_dialog_program(both.c_str()), (dir.path() / "b/zenity").string());
    const std::string only_k = "relative/dir:" + (dir.path() / "a").string();
    EXPECT_EQ(find_file_dialog_program(only_k.c_str()), (dir.path() / "a/kdialog").string());
    EXPECT_EQ(find_file_dialog_program("relative:/nonexistent"), "");
}

TEST(FileDialog, TheArgumentsCarryTheTitleAndTheFiltersForEachProgram) {
    EXPECT_EQ(file_dialog_arguments("/usr/bin/zenity", "Choose the disk", kDiskFilters),
              (std::vector<std::string>{"/usr/bin/zenity", "--file-selection", "--title=Choose the disk",
                                        "--file-filter=Hard disk (CHD or raw image) | *.chd *.img *.raw *.bin *.hdd",
                                        "--file-filter=All files | *"}));
    EXPECT_EQ(file_dialog_arguments("/usr/bin/kdialog", "Choose the disk", kDiskFilters),
              (std::vector<std::string>{"/usr/bin/kdialog", "--title", "Choose the disk", "--getopenfilename", ".",
                                        "*.chd *.img *.raw *.bin *.hdd|Hard disk (CHD or raw image)\n*|All files"}));
    EXPECT_TRUE(file_dialog_arguments("/usr/bin/other", "x", kDiskFilters).empty());
}

TEST(FileDialog, ThePickArrivesOnTheDialogsThreadAndACancelBringsNothing) {
    test::ScratchDir dir("dialog");
    const fs::path args = dir.path() / "args.txt";
    // A name with a space and a quote reaches the program as one argument:
    // no shell is involved.
    script(dir.path() / "zenity", "for a in \"$@\"; do echo \"$a\" >> '" + args.string() +
                                      "'; done\necho '/home/ann/my \"disk\".chd'\n");
    std::mutex m;
    std::condition_variable cv;
    bool answered = false;
    std::optional<std::string> picked;
    // The dialog's program is a child of this process: its work bounds the wait.
    auto wait = [&] {
        return test::eventually([&] {
            std::unique_lock<std::mutex> lock(m);
            return cv.wait_for(lock, std::chrono::milliseconds(20), [&] { return answered; });
        });
    };
    auto done = [&](std::optional<std::string> p) {
        std::lock_guard<std::mutex> lock(m);
        picked = std::move(p);
        answered = true;
        cv.notify_all();
    };
    show_open_file_dialog((dir.path() / "zenity").string(), "Pick \"it\" now", kDiskFilters, done);
    ASSERT_TRUE(wait());
    EXPECT_EQ(picked, std::optional<std::string>("/home/ann/my \"disk\".chd"));
    std::ifstream in(args);
    std::string line;
    std::vector<std::string> lines;
    while (std::getline(in, line)) lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{"--file-selection", "--title=Pick \"it\" now",
                                               "--file-filter=Hard disk (CHD or raw image) | *.chd *.img *.raw *.bin *.hdd",
                                               "--file-filter=All files | *"}));

    // zenity says "cancelled" by its exit status.
    script(dir.path() / "zenity", "exit 1\n");
    answered = false;
    show_open_file_dialog((dir.path() / "zenity").string(), "x", kDiskFilters, done);
    ASSERT_TRUE(wait());
    EXPECT_FALSE(picked.has_value());
    // A program that is gone brings nothing either.
    answered = false;
    show_open_file_dialog((dir.path() / "gone/zenity").string(), "x", kDiskFilters, done);
    ASSERT_TRUE(wait());
    EXPECT_FALSE(picked.has_value());
}

}  // namespace
}  // namespace qel
