// A whole --generate-option-previews run whose children are real runs of the
// program: the program over the preview scene guest (a lit wall and an
// occluder in play), with its job narrowed to two options, starts one child
// per scene as a user's Generate does. Each child plays the guest from the
// game disk headless, renders it offscreen on the machine's Vulkan device
// (a CPU device by the parent's permission), holds the game for its
// pictures and writes them; the job judges them and completes the manifest,
// and the program's settings menu then says the pictures are ready. A
// child whose job is killed outright ends by itself.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "runtime/import/release_facts.h"
#include "runtime/scene_source/previews/preview_image.h"
#include "runtime/scene_source/previews/preview_manifest.h"
#include "runtime/scene_source/previews/preview_plan.h"
#include "tests/app/child_process.h"
#include "tests/app/game_files_run.h"
#include "tests/app/preview_menu_run.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The share of pixels of which some channel moves by more than 12: the
// judging's measure, counted here on its own.
double changed_share(const previews::Image& a, const previews::Image& b) {
    if (a.pixels.size() != b.pixels.size() || a.pixels.empty()) return 1.0;
    std::size_t changed = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i)
        for (int c = 0; c < 3; ++c) {
            const int x = int((a.pixels[i] >> (8 * c)) & 255u), y = int((b.pixels[i] >> (8 * c)) & 255u);
            if (std::abs(x - y) > 12) {
                ++changed;
                break;
            }
        }
    return double(changed) / double(a.pixels.size());
}

// The game files with the guest as the game's program, and a folder to
// start the program in with its settings file there and no display.
class OptionPreviewSceneRun : public testing::GameFilesRun {
protected:
    void SetUp() override {
        // The build zero-fills the guest to the release's size, so the disk's
        // program is the very file its translation was made from.
        ASSERT_EQ(fs::file_size(QEL_PREVIEW_GUEST_ELF), release_facts().game_program_size);
        write_game_files(QEL_PREVIEW_GUEST_ELF);
    }

    std::map<std::string, std::string> environment() const {
        return {{"QEL_SETTINGS_FILE", (cwd / "qel_settings.ini").string()},
                {"DISPLAY", testing::kUnset},
                {"XDG_CACHE_HOME", cache.string()},
                // A stand-in for a GPU on machines without one; the job passes it on.
                {"QEL_GPU_ALLOW_CPU_DEVICE", "1"}};
    }
};

TEST_F(OptionPreviewSceneRun, ChildrenRenderTheGuestAndTheJobJudgesWhatChanged) {
    const testing::ChildResult r = testing::run_child(
        QEL_PREVIEW_GUEST_BINARY,
        // The job's time limits count the time the children could run, so a
        // loaded machine starving them does not end their shots.
        {"--generate-option-previews", "--headless", "--disk", disk.string(), "--rom-zip", zip.string(),
         "--test-runnable-clock"},
        cwd,
        environment());
    const fs::path previews = cwd / "option_previews", work = previews / "work";
    const std::string progress = read_text(work / "progress_castle.txt");
    const std::string child_log = read_text(work / "child_castle.log");
    SCOPED_TRACE("progress:\n" + progress + "\nchild:\n" + child_log);
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("option previews: Rendering Castle realm, first level (0/4)\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("option previews: Preview images ready (4/4)\n"), std::string::npos) << r.out;

    // The child played the guest from the disk as native code.
    EXPECT_NE(child_log.find("translated functions for this disk's program"), std::string::npos);
    // The game was held: its frames stopped, so the freeze ended by itself
    // and every shot was taken while it stood still.
    EXPECT_NE(progress.find("\nfrozen "), std::string::npos);
    EXPECT_EQ(progress.find("timeout"), std::string::npos);
    EXPECT_NE(progress.find("\ndone\n"), std::string::npos);
    EXPECT_EQ(progress.find("fail\t"), std::string::npos);

    previews::Manifest m;
    ASSERT_TRUE(previews::load_manifest(previews.string(), m));
    EXPECT_TRUE(m.complete);
    EXPECT_TRUE(m.failed.empty());
    ASSERT_EQ(m.no_change.count("pickup_models"), 1u);
    EXPECT_NE(m.no_change["pickup_models"].find("% of pixels changed"), std::string::npos);
    // The menu of the same program, started in the same folder, tells that
    // the pictures are ready.
    const testing::PreviewMenuSeen menu = testing::preview_menu_run(QEL_PREVIEW_GUEST_BINARY, cwd, environment());
    EXPECT_TRUE(menu.preview_row) << menu.out;
    EXPECT_EQ(menu.help_words, "Preview images are ready. Generate again to remake them.") << menu.out;

    // A device that cannot trace rays has the option skipped, for the reason
    // the child found.
    if (progress.find("\nray_tracing\t0\t") != std::string::npos) {
        EXPECT_EQ(m.skipped["ray_traced_lighting"].rfind("Needs ray tracing hardware", 0), 0u);
        GTEST_SKIP() << "no ray tracing on this machine's Vulkan device";
    }
    for (const char* shot : {"ray_traced_lighting.off", "ray_traced_lighting.ultra", "pickup_models.off",
                             "pickup_models.on"})
        EXPECT_NE(progress.find(std::string("\t") + shot + "."), std::string::npos) << shot;
    EXPECT_EQ(m.no_change.count("ray_traced_lighting"), 0u);

    auto picture = [&](const char* option, const char* value) {
        previews::Image im;
        EXPECT_TRUE(previews::read_png((previews / previews::thumb_name(option, value, m.version)).string(), im))
            << option << "=" << value;
        return im;
    };
    const previews::Image plain = picture("ray_traced_lighting", "off");
    const previews::Image traced = picture("ray_traced_lighting", "ultra");
    const previews::Image off = picture("pickup_models", "off"), on = picture("pickup_models", "on");
    ASSERT_EQ(plain.width, previews::kPreviewWidth);
    ASSERT_EQ(plain.height, previews::kPreviewHeight);
    // The scene's wall fills the picture's middle: neither the background
    // nor an empty frame.
    const std::uint32_t middle =
        plain.pixels[std::size_t(plain.height / 2) * std::size_t(plain.width) + std::size_t(plain.width / 2)];
    const int red = int(middle & 255u), green = int((middle >> 8) & 255u), blue = int((middle >> 16) & 255u);
    EXPECT_GT(red + green + blue, 60) << std::hex << middle;
    EXPECT_FALSE(std::abs(red - 0x20) <= 8 && std::abs(green - 0x60) <= 8 && std::abs(blue - 0xC0) <= 8)
        << std::hex << middle;
    // The traced sun shadow changes the picture past the judging's
    // threshold; the pickups option changes nothing in it.
    EXPECT_GT(changed_share(plain, traced), 0.002);
    EXPECT_LT(changed_share(off, on), 0.002);
}

// The first child process of `pid` (any of its threads), -1 when none.
pid_t first_child_of(pid_t pid) {
    std::error_code ec;
    for (const fs::directory_entry& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream in(task.path() / "children");
        long child = -1;
        if (in >> child) return pid_t(child);
    }
    return -1;
}

// Whether a process (of any parent) is gone: no longer listed, or ended and
// waiting to be reaped.
bool process_gone(pid_t pid) {
    const std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t name_end = stat.rfind(')');
    return name_end == std::string::npos || stat.compare(name_end + 1, 3, " Z ") == 0;
}

TEST_F(OptionPreviewSceneRun, AChildWhoseJobWasKilledEndsByItself) {
    testing::StartedChild parent = testing::start_child(
        QEL_PREVIEW_GUEST_BINARY,
        {"--generate-option-previews", "--headless", "--disk", disk.string(), "--rom-zip", zip.string(),
         "--test-runnable-clock"},
        cwd, environment());
    ASSERT_GT(parent.pid, 0) << parent.spawn_error;
    const fs::path progress = cwd / "option_previews" / "work" / "progress_castle.txt";
    testing::RunBound bound(parent.pid);
    pid_t child = -1;
    // The job's child plays the guest and waits for play to begin.
    const bool waiting = testing::until_child(parent.pid, bound, [&] {
        child = first_child_of(parent.pid);
        return child > 0 && read_text(progress).rfind("waiting castle\n", 0) == 0;
    });
    // The whole job is killed at once, as a crash or a hard kill of the
    // program would end it: nothing of it can stop the child any more.
    ::kill(parent.pid, SIGKILL);
    const testing::ChildResult ended = testing::finish_child(parent);
    ASSERT_TRUE(waiting) << ended.out << ended.err;
    ASSERT_GT(child, 0);
    EXPECT_EQ(ended.code, 128 + SIGKILL);

    // The child notices and ends, well within a fraction of what it would
    // use playing on to its own time limit.
    testing::RunBound child_bound(child);
    const double cpu_at_kill = testing::child_cpu_seconds(child);
    while (!process_gone(child) && child_bound.within() && testing::child_cpu_seconds(child) < cpu_at_kill + 120)
        ::usleep(20 * 1000);
    const bool gone = process_gone(child);
    if (!gone) ::kill(child, SIGKILL);
    EXPECT_TRUE(gone) << "the child played on without its job";
    const std::string said = read_text(progress);
    const std::string last = "\ncancelled\n";
    EXPECT_TRUE(said.size() >= last.size() && said.compare(said.size() - last.size(), last.size(), last) == 0) << said;
    EXPECT_EQ(said.find("\ndone\n"), std::string::npos) << said;
}

}  // namespace
}  // namespace qel
