// A window run of the scene guest program with QEL_SCENE_RECORD: the
// program's own recorder, built at start-up, captures the guest's frames at
// the game's event pcs and leaves a stream the reader accepts and its summary.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>

#include "runtime/scene/recorder/stream_reader.h"
#include "tests/app/child_process.h"
#include "tests/app/game_disk_fixture.h"
#include "tests/support/scratch_dir.h"
#include "tests/scene/board/scene_guest.h"
#include "tests/support/text_file.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

using testing::read_text;

TEST(SceneRecordRun, AWindowRunRecordsTheGuestScene) {
    test::ScratchDir scratch;
    const fs::path cwd = scratch.path() / "cwd";
    fs::create_directories(cwd / "roms");
    std::ifstream program_file(QEL_TEST_PROGRAM_ELF, std::ios::binary);
    const std::vector<std::uint8_t> program{std::istreambuf_iterator<char>(program_file),
                                            std::istreambuf_iterator<char>()};
    ASSERT_FALSE(program.empty());
    testing::write_game_disk(cwd / "roms" / "tolvank.img", program);
    const fs::path stream = scratch.path() / "scene.qelscene";
    const testing::ChildResult r = testing::run_child(
        QEL_SCENE_PORT_BINARY,
        {"--elf", QEL_SCENE_GUEST_ELF, "--interpreter-costs", "--steps", "200000000", "--window", "--headless"}, cwd,
        std::map<std::string, std::string>{{"XDG_CACHE_HOME", (scratch.path() / "cache").string()},
                                           {"QEL_SCENE_RECORD", stream.string()},
                                           {"QEL_SCENE_RECORD_VERIFY", "1"}});
    EXPECT_EQ(r.code, 2) << r.out << r.err;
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
