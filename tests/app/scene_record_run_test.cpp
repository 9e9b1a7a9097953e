// A player's window run of the scene frames guest program with
// QEL_SCENE_RECORD: the program started as a player starts it (`--disk D
// --rom-zip Z` in play mode, the guest as the disk's game program, an empty
// cache folder) under a private X server; its own recorder, made by its main
// and started by the run, captures the guest's frames at the game's event
// pcs, and once the window is closed the stream the reader accepts and its
// summary are complete.
//
// The guest runs its frames at its start and then waits field after field.
// The front end hands the window to the game's own picture only once the
// fast boot has ended (after many seconds of game time, or half a minute of
// the run) and the title has waited for the game in vain: the guest's frames
// are long captured then, and the window is closed. The recorder writes out
// its ring and the stream's end as the program ends.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "runtime/scene/recorder/stream_reader.h"
#include "scene_guest.h"
#include "tests/scene_source/run/window_run_harness.h"
#include "tests/support/text_file.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

using testing::read_text;

[[maybe_unused]] const auto* const g_xvfb = test::register_xvfb("1280x1024x24");

TEST(SceneRecordRun, APlayersWindowRunRecordsTheGuestScene) {
    QEL_REQUIRE_DISPLAY();
    test::ScratchDir scratch;
    const fs::path stream = scratch.path() / "scene.qelscene";
    static const scene_window::Guest guest{QEL_SCENE_FRAMES_PORT_BINARY, QEL_SCENE_FRAMES_GUEST_ELF, 0, {}};
    const scene_window::WindowRun run = scene_window::run_window(
        scratch, guest,
        {"cwd", true, "", {}, {{"QEL_SCENE_RECORD", stream.string()}, {"QEL_SCENE_RECORD_VERIFY", "1"}}},
        [](scene_window::ServerView&, const testing::StartedChild&, scene_window::WindowRun&) { return true; });
    const testing::ChildResult& r = run.result;
    ASSERT_TRUE(run.bound.empty()) << run.bound << "\n" << r.out << r.err;
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.err.find("scene record: 39 captures, 39 frames written, 0 dropped (ring full), 2 gaps"),
              std::string::npos)
        << r.err;

    scene::SceneStreamReader reader;
    ASSERT_TRUE(reader.open(stream.string())) << reader.error();
    scene::StreamRecordHeader h;
    scene::SceneFrame frame;
    scene::StreamFrameMeta meta;
    std::vector<std::uint8_t> ram;
    int frames = 0, images = 0;
    bool ended = false;
    while (reader.next(h)) {
        if (h.tag == scene::kTagFrame) {
            ASSERT_TRUE(reader.read_frame(meta, frame));
            EXPECT_EQ(frame.objects.size(), SG_OBJECTS);
            ++frames;
        } else if (h.tag == scene::kTagRam) {
            std::uint64_t seq;
            ASSERT_TRUE(reader.read_ram(seq, ram));
            ++images;
        } else {
            scene::StreamEnd end;
            ASSERT_TRUE(ended = reader.read_end(end));
            EXPECT_EQ(end.frames_written, SG_FRAMES - 1);
        }
    }
    EXPECT_TRUE(ended);
    EXPECT_EQ(frames, int(SG_FRAMES - 1));
    EXPECT_GE(images, 1);
    const std::string stats = read_text(stream.string() + ".stats.txt");
    EXPECT_NE(stats.find("scene record: rdram check: 39 events, 10608 words compared with qel_load32, 0 mismatches"),
              std::string::npos)
        << stats;
}

}  // namespace
}  // namespace qel
