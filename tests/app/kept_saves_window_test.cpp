// A whole window run of the built program started as a player starts it,
// over the title probe (a stand-in game on its title screen), on a save
// folder a player keeps (two heroes in profile.txt, the achievements, a
// backup of the saves), with the presenter's timed captures aimed at those
// files. The captures are the one writer a run reaches only through a
// window's presenter: each is refused with the file's name and why, the run
// plays on, and every file of the save folder stays as it was (the
// achievements as the run's own save writes them, with the totals they held).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/app/player_window_run.h"
#include "tests/support/text_file.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

using testing::read_text;

[[maybe_unused]] const auto* const g_xvfb = test::register_xvfb();

class KeptSavesWindow : public testing::PlayerWindowRun {};

TEST_F(KeptSavesWindow, ThePresentersCapturesReplaceNoFileThePlayerKeeps) {
    ASSERT_NO_FATAL_FAILURE(write_game_files(QEL_TEST_TITLE_PROBE_ELF));
    const fs::path saves = scratch.path() / "saves";
    const struct {
        const char* name;
        const char* text;
        const char* why;  // how the refusal names the file
        bool rewritten;   // the run's own save may write it again (keeping what it held)
    } kept[] = {
        {"profile.txt", "qel-profile 1\nhero\tADA\tADA\t101\t1\t2\t0\t\nhero\tBOB\tBOB\t102\t1\t3\t0\t\n",
         "another persistence input: the player's hero profiles", false},
        {"achievements.ini", "kills=409\n", "another persistence input", true},
        {"backup-20260101-000000/profile.txt", "qel-profile 1\nhero\tADA\tADA\t101\t1\t2\t0\t\n",
         "protected folder of the player's", false},
    };
    std::string captures;
    for (const auto& k : kept) {
        fs::create_directories((saves / k.name).parent_path());
        std::ofstream(saves / k.name, std::ios::binary) << k.text;
        captures += (captures.empty() ? "" : ";") + (saves / k.name).string() + "@0";
    }

    testing::PlayerCopy& run = start("cwd", {"--save-dir", saves.string()}, player_settings(),
                                     {{"QEL_PRESENT_CAPTURE", captures}});
    ASSERT_TRUE(window_up(run)) << run.out();
    const auto err = [&] { return testing::read_child_file(run.child.err_file); };
    const auto times_failed = [&] {
        std::size_t n = 0;
        const std::string text = err();
        for (std::size_t at = text.find("PRESENTER capture "); at != std::string::npos;
             at = text.find("PRESENTER capture ", at + 1))
            ++n;
        return n;
    };
    EXPECT_TRUE(until(run, [&] { return times_failed() >= std::size(kept); }))
        << "the presenter took no capture\n" << err();
    EXPECT_TRUE(until_said(run, "Front end: title screen shown")) << "the run plays on\n" << run.out();
    const testing::ChildResult r = end(run);

    for (const auto& k : kept) {
        SCOPED_TRACE(k.name);
        const std::string path = (saves / k.name).string();
        EXPECT_NE(r.err.find("PRESENTER capture " + path + ": failed"), std::string::npos) << r.err;
        const std::size_t refusal = r.err.find("presenter: capture " + path + " not written: ");
        ASSERT_NE(refusal, std::string::npos) << r.err;
        const std::string line = r.err.substr(refusal, r.err.find('\n', refusal) - refusal);
        EXPECT_NE(line.find(k.why), std::string::npos) << line;
        if (k.rewritten)
            EXPECT_NE(read_text(saves / k.name).find(k.text), std::string::npos) << read_text(saves / k.name);
        else
            EXPECT_EQ(read_text(saves / k.name), k.text);
    }
    for (const auto& entry : fs::recursive_directory_iterator(saves))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

}  // namespace
}  // namespace qel
