// The preview child: a task file on disk, a picture source that paints a
// colour chosen by the shot's settings, the PNGs it leaves (decoded back and
// checked at a few pixels) and its exit codes.
#include "runtime/scene_source/previews/preview_child.h"
#include "runtime/scene_source/previews/preview_image.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace qel::gpu::preview_capture {
namespace {

namespace fs = std::filesystem;

// Each test runs the child in-process, in a folder named after the process id so that parallel
// test processes don't share files. Leftovers from an earlier process with the same id are removed
// first.
class PreviewChild : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("qel_preview_child_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // Sleeping only moves the fake clock forward, so waits and timeouts run their course
        // without real time passing.
        source_.sleep = [this](double s) { clock_ += s; };
        source_.now = [this] { return clock_; };
        // A 1280x720 frame: left half the colour named by QEL_TINT (red or
        // blue), right half grey; nothing before any setting was applied.
        source_.frame = [](const Variables& applied) {
            previews::Image im;
            if (applied.empty()) return im;
            const std::uint32_t tint = applied[0].second == "red" ? 0xFF0000FFu : 0xFFFF0000u;
            im.width = 1280;
            im.height = 720;
            im.pixels.resize(1280u * 720u);
            for (int y = 0; y < 720; ++y)
                for (int x = 0; x < 1280; ++x) im.pixels[std::size_t(y) * 1280 + x] = x < 640 ? tint : 0xFF808080u;
            return im;
        };
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string write_tasks(const std::string& text) {
        const fs::path p = dir_ / "job.txt";
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }
    std::string progress() const {
        std::ifstream in(dir_ / "progress.txt", std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // The RGBA at (x, y) of a PNG, checking its size is 320 by 180.
    static std::uint32_t png_pixel(const fs::path& path, int x, int y) {
        previews::Image png;
        const bool read = previews::read_png(path.string(), png);
        EXPECT_TRUE(read) << path;
        // Stops before indexing into a picture that was never filled. The 0 returned matches none
        // of the colours the tests expect.
        if (!read) return 0;
        EXPECT_EQ(png.width, 320);
        EXPECT_EQ(png.height, 180);
        return png.pixels[std::size_t(y) * std::size_t(png.width) + std::size_t(x)];
    }
    fs::path dir_;
    double clock_ = 0.0;
    PictureSource source_;
    std::ostringstream err_;
};

TEST_F(PreviewChild, WritesItsPicturesAndExitsDone) {
    Tasks t;
    t.scene = "hall";
    t.play_fields = 3;
    t.progress_path = "progress.txt";
    t.cancel_path = "cancel";
    // The last three numbers choose the crop. All zeros take the whole frame; 0.25, 0, 0 takes a
    // quarter of the width and height from the top left corner.
    t.shots.push_back({"red.png", {{"QEL_TINT", "red"}}, false, 0, 0, 0});
    // The left quarter-size crop shows the tint alone.
    t.shots.push_back({"out/blue.png", {{"QEL_TINT", "blue"}}, false, 0.25, 0, 0});
    EXPECT_EQ(run_preview_child(write_tasks(format_tasks(t)), source_, err_), kExitDone);
    // Progress lines follow the order of the shots, and each picture is named by its path as
    // written in the task.
    EXPECT_EQ(progress(), "waiting hall\nfrozen 3\nray_tracing\t-1\t\nok\tred.png\nok\tout/blue.png\ndone\n");
    EXPECT_EQ(png_pixel(dir_ / "red.png", 0, 0), 0xFF0000FFu);
    // The frame is scaled from 1280 to 320 wide, so the tint's edge at 640 falls at 160: x = 100
    // is still tint and x = 319 is grey.
    EXPECT_EQ(png_pixel(dir_ / "red.png", 100, 90), 0xFF0000FFu);
    EXPECT_EQ(png_pixel(dir_ / "red.png", 319, 179), 0xFF808080u);
    // The "out" folder isn't made by the fixture, so the child has to create it.
    EXPECT_EQ(png_pixel(dir_ / "out" / "blue.png", 0, 0), 0xFFFF0000u);
    // The crop covers x from 0 to 319 of the frame, all left of 640, so even its far corner is
    // tint.
    EXPECT_EQ(png_pixel(dir_ / "out" / "blue.png", 319, 179), 0xFFFF0000u);
    EXPECT_FALSE(fs::exists(dir_ / "preview_tmp.ppm"));
    EXPECT_NE(err_.str().find("preview job hall: result 0\n"), std::string::npos);
}

TEST_F(PreviewChild, ExitCodesForCancelTimeoutAndBadTaskFiles) {
    const std::string head = "QEL_PREVIEW_TASKS 1\nprogress\tprogress.txt\ncancel\tcancel\n";
    // An empty file is enough: its presence is the cancel request, not its content.
    std::ofstream(dir_ / "cancel") << "";
    EXPECT_EQ(run_preview_child(write_tasks(head + "shot\ta.png\t-\n"), source_, err_), kExitCancelled);
    EXPECT_EQ(progress(), "waiting \ncancelled\n");
    // Left in place, this would cancel the next run before it could time out. The progress file
    // goes too, so the lines checked next come from that run alone.
    fs::remove(dir_ / "cancel");

    fs::remove(dir_ / "progress.txt");
    // The wait for 100000 play fields can't end before the timeout of 1, so no "frozen" line is
    // written.
    EXPECT_EQ(run_preview_child(write_tasks(head + "play_fields\t100000\ntimeout\t1\n"), source_, err_),
              kExitTimedOut);
    EXPECT_EQ(progress(), "waiting \ntimeout\n");

    // The stream gathers the messages of every run, so it is emptied before each exact comparison.
    err_.str("");
    EXPECT_EQ(run_preview_child((dir_ / "missing.txt").string(), source_, err_), kExitBadTaskFile);
    EXPECT_EQ(err_.str(), "preview job " + (dir_ / "missing.txt").string() + ": line 0: empty file\n");
    err_.str("");
    const std::string escape = write_tasks(head + "shot\t../../escape.png\t-\n");
    EXPECT_EQ(run_preview_child(escape, source_, err_), kExitBadTaskFile);
    EXPECT_EQ(err_.str(), "preview job " + escape + ": line 4: path outside the output folder ../../escape.png\n");
    err_.str("");
    // The filler alone is exactly the limit, so the head's own length pushes the file over it.
    const std::string huge = write_tasks(head + std::string(kMaxTaskFileBytes, '#'));
    EXPECT_EQ(run_preview_child(huge, source_, err_), kExitBadTaskFile);
    EXPECT_NE(err_.str().find("task file larger than"), std::string::npos);

    // A requested stop has no exit code of its own and maps to kNoExit.
    EXPECT_EQ(exit_code_for(kStopRequested), kNoExit);
}

}  // namespace
}  // namespace qel::gpu::preview_capture
