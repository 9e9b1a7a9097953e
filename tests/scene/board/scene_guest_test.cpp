// The scene capture on the assembled board: the scene guest program builds
// its scene in RAM and reaches the game's frame, present and text-swap pcs in
// translated code, so the live capture and the recorder run through the real
// pc-event path, with RAM snapshots from the guest RAM's written-page tracking.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/cpu/pc_events.h"
#include "runtime/machine/machine.h"
#include "runtime/platform/memory/guest_ram.h"
#include "runtime/scene/live/scene_live.h"
#include "runtime/scene/recorder/scene_recorder.h"
#include "runtime/scene/recorder/stream_reader.h"
#include "tests/scene/board/scene_guest.h"

namespace qel::scene {
namespace {

namespace fs = std::filesystem;

// One entry per published capture in each vector, so index i means the i-th capture in all of
// them. The sink only records here and the test body checks after the run.
struct Seen {
    std::vector<uint32_t> vblanks;
    std::vector<size_t> objects;
    std::vector<float> first_x;
    std::vector<uint16_t> last_drawn;
    std::vector<std::string> texts;
    std::vector<uint32_t> serials;
    std::vector<uint32_t> gaps;
    uint32_t ram_mismatches = 0;
};

// Runs inside the guest run, once per capture, with `user` pointing at the Seen. It gets both the
// published copy of RAM and the live RAM, and can compare them only now, because the guest changes
// its memory as soon as it goes on.
void remember(const SceneLive::Published& p, const uint8_t* ram, void* user) {
    Seen& s = *static_cast<Seen*>(user);
    const SceneFrame& f = p.frame;
    s.vblanks.push_back(p.vblank);
    s.objects.push_back(f.objects.size());
    // world[9] is the x translation, which the guest sets to its frame number plus 1. An empty
    // capture gives -1, a value no guest frame produces, so it fails the later check.
    s.first_x.push_back(f.objects.empty() ? -1.0f : f.objects.back().world[9]);
    // The order holds indices into `objects`. 0xFFFF stands for an empty order and can't pass the
    // later test for an index below SG_TRANSPARENT.
    s.last_drawn.push_back(f.draw_order.empty() ? 0xFFFF : f.draw_order.back());
    // A text that isn't clean gets a "?" at its end, so comparing with "SCENE" checks the
    // characters and the clean flag together.
    s.texts.push_back(f.texts.empty() ? "" : f.texts[0].text + (f.texts[0].clean ? "" : "?"));
    // Object 5 is one of the opaque ones. Reading it needs at least six objects in a capture that
    // isn't empty; the guest builds 12.
    s.serials.push_back(f.objects.empty() ? 0 : f.objects[5].serial);
    s.gaps.push_back(p.gaps);
    if (!p.has_ram || std::memcmp(p.ram.data(), ram, kGuestRamSize) != 0) ++s.ram_mismatches;
}

// Each test sets up its capture or recorder first and then calls run(), because the guest's events
// happen only while the machine runs. What the guest reported is left in report_.
class SceneGuest : public testing::Test {
protected:
    // Starts from no registered handler and makes the disk file that run() attaches. The process
    // id in its name keeps test processes running at the same time apart.
    void SetUp() override {
        qel_set_pc_event_handler(nullptr, nullptr);
        disk_ = (fs::temp_directory_path() / ("qel_scene_guest_disk_" + std::to_string(::getpid()))).string();
        const int fd = ::open(disk_.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        // Gives the file its full length without writing its contents; the added range reads as
        // zeros.
        ASSERT_EQ(::ftruncate(fd, 3228696576LL), 0);
        ::close(fd);
    }
    // A handler may point at a SceneLive local to the test body, which is gone by now, so it is
    // taken out before another machine can run.
    void TearDown() override {
        qel_set_pc_event_handler(nullptr, nullptr);
        fs::remove(disk_);
    }
    // Runs the program to its end; the report words say it finished.
    void run() {
        Machine m(8 << 20);
        m.attach_disk(disk_);
        const uint32_t entry = m.load_elf(QEL_SCENE_GUEST_ELF);
        // Points into the machine's own memory, so it holds only while `m` lives and is set back
        // to null before run() returns.
        ram_ = m.ram_base();
        if (on_machine) on_machine(m);
        RunOptions o;
        o.interpreter_costs = true;
        // Ends a guest that never finishes. The guest writes its marker word after its last frame,
        // so a run cut short lacks 0x5CE0E000 in report_[0].
        o.instruction_budget = 200000000;
        m.run(entry, o);
        report_[0] = static_cast<uint32_t>(m.read(SG_REPORT_ADDRESS, 4));
        report_[1] = static_cast<uint32_t>(m.read(SG_REPORT_ADDRESS + 4, 4));
        ram_ = nullptr;
    }
    // Optional hook, called when the program is loaded but hasn't run an instruction yet.
    std::function<void(Machine&)> on_machine;
    std::string disk_;
    uint8_t* ram_ = nullptr;
    uint32_t report_[2] = {};
};

TEST_F(SceneGuest, LiveCaptureThroughThePcEventsWithWrittenPageSnapshots) {
    SceneLive live;
    Seen seen;
    live.sink = &remember;
    live.sink_user = &seen;
    live.written_pages = &qel_guest_ram_written_pages;
    live.verify_snapshots = true;
    live.set_ram_snapshot(SceneLive::kEveryCapture);
    // The sink and snapshot settings are in place before this, since events reach `live` as soon
    // as the guest runs.
    ASSERT_EQ(qel_set_pc_event_handler(&SceneLive::pc_event, &live), 1u);
    run();
    ASSERT_EQ(report_[0], 0x5CE0E000u) << "the program ran to its end";
    const uint32_t built = SG_FRAMES - 1;
    ASSERT_EQ(report_[1], built);
    EXPECT_EQ(live.captures_published.load(), built);
    EXPECT_EQ(live.present_events.load(), SG_FRAMES);
    EXPECT_EQ(live.text_swap_events.load(), 1u);
    EXPECT_EQ(live.gaps_total.load(), 2u) << "the frame presented without a capture and the text swap";
    ASSERT_EQ(seen.vblanks.size(), built);
    for (size_t i = 0; i < seen.vblanks.size(); ++i) {
        // Capture index to guest frame: one frame has no capture, so indices from 17 on are one
        // behind. Index 16 is frame 16 with vblank 17; index 17 is frame 18 with vblank 19.
        const uint32_t frame = uint32_t(i) + (i >= SG_SKIPPED_FRAME ? 1 : 0);
        EXPECT_EQ(seen.vblanks[i], frame + 1);
        EXPECT_EQ(seen.objects[i], SG_OBJECTS);
        EXPECT_FLOAT_EQ(seen.first_x[i], float(frame + 1)) << "the objects move each frame";
        EXPECT_LT(seen.last_drawn[i], SG_TRANSPARENT) << "transparent objects are drawn last";
        EXPECT_EQ(seen.texts[i], "SCENE");
    }
    // The first capture after the skipped frame carries the gap.
    EXPECT_EQ(seen.gaps[SG_SKIPPED_FRAME], 1u);
    EXPECT_EQ(seen.serials.front(), 1u);
    EXPECT_EQ(seen.serials[SG_SKIPPED_FRAME - 1], 1u) << "a continuing object keeps its serial";
    EXPECT_EQ(seen.serials[SG_SKIPPED_FRAME], 2u) << "a skipped game frame breaks continuity";
    EXPECT_EQ(seen.ram_mismatches, 0u) << "every snapshot equals the RAM at its capture";
    EXPECT_EQ(live.verify_mismatches.load(), 0u);
    // A quarter of 2048 pages per capture: 39 * 2048 / 4 = 19,968 pages for the run.
    EXPECT_LT(live.pages_copied.load(), uint64_t{built} * 2048 / 4) << "only written pages are copied";
}

TEST_F(SceneGuest, TheRecorderWritesAStreamTheReaderAcceptsAndItsSummary) {
    const fs::path dir = fs::temp_directory_path() / ("qel_scene_guest_record_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    RecorderOptions o;
    o.path = (dir / "run.qelscene").string();
    o.verify = true;
    o.ram_every = 16;
    std::string summary;
    {
        SceneRecorder recorder(o);
        ASSERT_TRUE(recorder.running());
        run();
        // Stopped before the summary is taken and the file is opened, because the checks below
        // expect an end record and final counts.
        recorder.stop();
        summary = recorder.summary();
    }
    EXPECT_EQ(qel_pc_event_handler_count, 0u) << "the recorder took its handler out";
    ASSERT_EQ(report_[0], 0x5CE0E000u);

    SceneStreamReader reader;
    ASSERT_TRUE(reader.open(o.path)) << reader.error();
    StreamRecordHeader h;
    SceneFrame frame;
    StreamFrameMeta meta;
    std::vector<uint8_t> ram;
    std::vector<uint64_t> ram_seqs;
    uint32_t frames = 0;
    StreamEnd end{};
    bool ended = false;
    // next() reads a record's header, and the read call matching its tag then takes the body.
    while (reader.next(h)) {
        if (h.tag == kTagFrame) {
            ASSERT_TRUE(reader.read_frame(meta, frame));
            ++frames;
            // Sequence numbers count from 1 without holes, so a dropped frame would show up here.
            EXPECT_EQ(meta.publish_seq, frames);
            EXPECT_EQ(frame.objects.size(), SG_OBJECTS);
        } else if (h.tag == kTagRam) {
            uint64_t seq;
            ASSERT_TRUE(reader.read_ram(seq, ram));
            EXPECT_EQ(seq, frames + 1) << "a key frame comes before its frame";
            ram_seqs.push_back(seq);
        } else {
            ASSERT_EQ(h.tag, kTagEnd);
            ended = reader.read_end(end);
        }
    }
    EXPECT_TRUE(ended);
    EXPECT_EQ(frames, SG_FRAMES - 1);
    EXPECT_EQ(end.frames_written, frames);
    // Key frames are due at 1, every 16th and at the game-state change; how
    // many are postponed for want of a free RAM slot depends on how fast the
    // writer thread drains them, but the first one always finds a slot.
    ASSERT_FALSE(ram_seqs.empty());
    EXPECT_EQ(ram_seqs.front(), 1u);
    EXPECT_TRUE(std::is_sorted(ram_seqs.begin(), ram_seqs.end()));
    EXPECT_EQ(end.ram_written, ram_seqs.size());
    // The counts come from the stream itself, since the number of postponed key frames varies with
    // timing.
    EXPECT_NE(summary.find("RAM key frames " + std::to_string(ram_seqs.size()) + " written / " +
                           std::to_string(end.ram_postponed) + " postponed, file complete\n"),
              std::string::npos)
        << summary;

    std::ifstream stats(o.path + ".stats.txt");
    std::stringstream text;
    text << stats.rdbuf();
    EXPECT_EQ(text.str(), summary);
    EXPECT_NE(summary.find("scene record: 39 captures, 39 frames written, 0 dropped (ring full), 2 gaps"),
              std::string::npos)
        << summary;
    EXPECT_NE(summary.find("present events (PC 0x800FB548) seen: 40; gaps come from them"), std::string::npos);
    EXPECT_NE(summary.find("system-text swap events (PC 0x800DD24C) seen: 1;"), std::string::npos);
    // 10608 words over 39 events is 272 words compared at each.
    EXPECT_NE(summary.find("rdram check: 39 events, 10608 words compared with qel_load32, 0 mismatches\n"),
              std::string::npos)
        << summary;
    fs::remove_all(dir);
}

}  // namespace
}  // namespace qel::scene
