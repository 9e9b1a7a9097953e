// The scene recorder over synthetic guest scenes: RAM key frames in each RAM
// mode, the ring and its drops, postponed key frames, the end record and the
// summary file, and a disk that refuses the bytes.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

#include "runtime/scene/recorder/scene_recorder.h"
#include "runtime/scene/recorder/stream_reader.h"
#include "tests/scene/scene_builder.h"
#include "tests/support/eventually.h"

namespace qel::scene {
namespace {

using test::SceneBuilder;

std::filesystem::path temp_dir() {
    const auto d = std::filesystem::temp_directory_path() / ("qel_scene_recorder_" + std::to_string(::getpid()));
    std::filesystem::create_directories(d);
    return d;
}

struct Recording {
    std::vector<uint64_t> frames;          // publish_seq of each frame, in file order
    std::vector<uint32_t> dropped_before;
    std::vector<uint64_t> ram;             // publication numbers of RAM records
    std::vector<size_t> ram_position;      // frames before each RAM record
    StreamEnd end{};
    bool ended = false;
};

Recording read_recording(const std::string& path) {
    Recording r;
    SceneStreamReader reader;
    EXPECT_TRUE(reader.open(path)) << reader.error();
    StreamRecordHeader h;
    SceneFrame f;
    StreamFrameMeta meta;
    std::vector<uint8_t> ram;
    while (reader.next(h)) {
        if (h.tag == kTagFrame) {
            EXPECT_TRUE(reader.read_frame(meta, f));
            r.frames.push_back(meta.publish_seq);
            r.dropped_before.push_back(meta.dropped_before);
        } else if (h.tag == kTagRam) {
            uint64_t seq;
            EXPECT_TRUE(reader.read_ram(seq, ram));
            r.ram.push_back(seq);
            r.ram_position.push_back(r.frames.size());
        } else if (h.tag == kTagEnd) {
            r.ended = reader.read_end(r.end);
        }
    }
    return r;
}

struct Rig {
    std::unique_ptr<SceneBuilder> b = std::make_unique<SceneBuilder>();
    std::unique_ptr<SceneRecorder> rec;
    std::string path;
    explicit Rig(const std::string& name, std::map<std::string, std::string> env = {}) {
        path = (temp_dir() / (name + ".qelscene")).string();
        env["QEL_SCENE_RECORD"] = path;
        RecorderOptions o = recorder_options([&](const char* k) -> const char* {
            auto it = env.find(k);
            return it == env.end() ? nullptr : it->second.c_str();
        });
        rec = std::make_unique<SceneRecorder>(o, false);
        b->add_root(b->object(kMatIdentity));
    }
    ~Rig() {
        rec.reset();
        std::error_code ec;
        std::filesystem::remove(path, ec);
        std::filesystem::remove(path + ".stats.txt", ec);
        std::filesystem::remove(temp_dir(), ec);   // once empty
    }
    void publish() { SceneLive::pc_event(nullptr, b->bytes(), kPcFrameCapture, rec->live()); }
    void drain() {
        ASSERT_TRUE(qel::test::eventually([&] { return rec->drained(); }, std::chrono::milliseconds(1)))
            << "the recorder's writer did not take in the published frames";
    }
    // Publishes n frames, letting the writer catch up every `drain_every`.
    void publish(int n, int drain_every = 32) {
        for (int i = 0; i < n; ++i) {
            publish();
            if (i % drain_every == drain_every - 1) drain();
        }
        drain();
    }
    Recording finish() {
        rec->stop();
        return read_recording(path);
    }
};

TEST(SceneRecorder, OffWithoutAPathAndSilent) {
    testing::internal::CaptureStderr();
    {
        SceneRecorder off(recorder_options([](const char* k) -> const char* {
            return std::string(k) == "QEL_SCENE_RECORD" ? "" : nullptr;
        }));
        EXPECT_FALSE(off.running());
        EXPECT_EQ(off.live(), nullptr);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(SceneRecorder, AnUnwritablePathIsReportedOnceAndNothingRecords) {
    const std::string dir = temp_dir().string();
    testing::internal::CaptureStderr();
    RecorderOptions o;
    o.path = dir + "/missing_folder/x.qelscene";
    SceneRecorder r(o, false);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(r.running());
    EXPECT_NE(err.find("scene record: cannot write " + o.path + "\n"), std::string::npos) << err;
    EXPECT_FALSE(std::filesystem::exists(o.path));
    std::filesystem::remove(dir);
}

TEST(SceneRecorder, PeriodicKeyFramesAtTheStartEvery300AndAtChanges) {
    Rig rig("periodic");
    rig.publish(250);
    rig.b->put32(ram_layout::kGameState, 5);   // game state change at 251
    rig.publish(300);
    rig.b->put32(ram_layout::kModelSetCount, 2);   // model-set change at 551
    rig.publish(51);
    const Recording r = rig.finish();
    EXPECT_EQ(r.frames.size(), 601u);
    EXPECT_EQ(r.ram, (std::vector<uint64_t>{1, 251, 551})) << "each change restarts the 300 count";
    for (size_t i = 0; i < r.ram.size(); ++i)
        EXPECT_EQ(r.ram_position[i], r.ram[i] - 1) << "a RAM key frame comes before its frame";
    ASSERT_TRUE(r.ended);
    EXPECT_EQ(r.end.frames_written, 601u);
    EXPECT_EQ(r.end.ram_written, 3u);
    EXPECT_EQ(r.end.frames_dropped, 0u);

    std::ifstream stats(rig.path + ".stats.txt");
    std::stringstream text;
    text << stats.rdbuf();
    EXPECT_EQ(text.str(), rig.rec->summary());
    EXPECT_NE(text.str().find("scene record: 601 captures, 601 frames written, 0 dropped (ring full), 0 gaps, RAM key "
                              "frames 3 written / 0 postponed, file complete\n"),
              std::string::npos)
        << text.str();
    EXPECT_NE(text.str().find("present events (PC 0x800FB548) seen: 0; gaps are inferred from the vblank interval\n"),
              std::string::npos);
    EXPECT_NE(text.str().find("(601 samples)\n"), std::string::npos);

    Rig every10("periodic10", {{"QEL_SCENE_RECORD_RAM_EVERY", "10"}, {"QEL_SCENE_RECORD_RAM_WINDOW", "1:100"}});
    every10.publish(25, 1);
    EXPECT_EQ(every10.finish().ram, (std::vector<uint64_t>{1, 11, 21})) << "the window is ignored here";
}

TEST(SceneRecorder, RamModes) {
    Rig none("none", {{"QEL_SCENE_RECORD_RAM", "none"}, {"QEL_SCENE_RECORD_RAM_WINDOW", "1:5"}});
    none.publish(10);
    const Recording n = none.finish();
    EXPECT_TRUE(n.ram.empty());
    EXPECT_EQ(n.frames.size(), 10u);

    Rig every("every", {{"QEL_SCENE_RECORD_RAM", "every"}, {"QEL_SCENE_RECORD_RAM_WINDOW", "oops"}});
    every.publish(302);
    EXPECT_EQ(every.finish().ram, (std::vector<uint64_t>{1, 301})) << "an empty window";

    Rig window("window", {{"QEL_SCENE_RECORD_RAM", "every"}, {"QEL_SCENE_RECORD_RAM_WINDOW", "4:6"}});
    window.publish(8);
    EXPECT_EQ(window.finish().ram, (std::vector<uint64_t>{1, 4, 5, 6}));

    Rig fresh("new_data", {{"QEL_SCENE_RECORD_RAM", "fresh"}});
    fresh.publish(3);
    fresh.b->put32(fresh.b->get32(ram_layout::kSceneRoot) + 0x28, 0x00010002);   // a new texture reference
    fresh.publish(3);
    const Recording f = fresh.finish();
    EXPECT_EQ(f.ram, (std::vector<uint64_t>{1, 4})) << "the recorder holds everything else";
    EXPECT_EQ(fresh.rec->live()->consumer_known.load(), 4u);
}

TEST(SceneRecorder, StalledWriterDropsAndCountsAndPostponesKeyFrames) {
    Rig rig("stalled");
    rig.rec->writer_hold = true;
    rig.publish();                                  // key frame 1 (slot A)
    rig.b->put32(ram_layout::kGameState, 1);
    rig.publish();                                  // key frame 2 (slot B)
    rig.b->put32(ram_layout::kGameState, 2);
    rig.publish();                                  // due: postponed
    rig.publish();                                  // due again: postponed
    for (int i = 0; i < 62; ++i) rig.publish();     // 66 publications: 64 in the ring
    rig.rec->writer_hold = false;
    rig.drain();
    rig.publish();                                  // the postponed key frame and the next frame
    rig.drain();
    const Recording r = rig.finish();
    ASSERT_EQ(r.frames.size(), 65u);
    EXPECT_EQ(r.frames[63], 64u);
    EXPECT_EQ(r.frames[64], 67u);
    EXPECT_EQ(r.dropped_before[64], 2u) << "the run of dropped frames";
    EXPECT_EQ(r.ram, (std::vector<uint64_t>{1, 2, 67}));
    EXPECT_EQ(r.end.frames_dropped, 2u);
    EXPECT_GE(r.end.ram_postponed, 2u);
    EXPECT_NE(rig.rec->summary().find(", 2 dropped (ring full),"), std::string::npos) << rig.rec->summary();
}

// A file-size limit makes the system refuse the bytes as a full disk does.
void record_onto_a_full_disk() {
    std::signal(SIGXFSZ, SIG_IGN);
    bool reported = false;
    {
        Rig rig("full_disk");
        rlimit limit;
        limit.rlim_cur = limit.rlim_max = 2u << 20;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        rig.publish(3);   // the first key frame does not fit
        rig.rec->stop();
        reported = rig.rec->summary().find("file WRITE ERROR\n") != std::string::npos &&
                   !std::filesystem::exists(rig.path);
    }
    std::exit(reported ? 0 : 1);
}

// The line that says the recording was not kept says why, in the system's
// words (once it said only that the target is unchanged).
TEST(SceneRecorder, RefusedWritesEndInWriteError) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(record_onto_a_full_disk(), testing::ExitedWithCode(0),
                "scene record: the recording was not kept \\(a write failed: File too large\\); [^ ]+ is "
                "unchanged\n(.|\n)*WRITE ERROR");
}

}  // namespace
}  // namespace qel::scene

namespace qel::scene {
namespace {

// The recording a child process left, read by the parent: the child's
// recorder writes under the child's own temporary folder.
Recording read_child_recording(pid_t child, const std::string& name) {
    const auto folder = std::filesystem::temp_directory_path() / ("qel_scene_recorder_" + std::to_string(child));
    const std::string path = (folder / (name + ".qelscene")).string();
    Recording r = read_recording(path);
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    return r;
}

int wait_for(pid_t child) {
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// A process that ends without finishing its recording (killed, or a forced
// exit) leaves every frame the writer wrote in the target file.
TEST(SceneRecorder, AForcedExitKeepsTheFramesWritten) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Rig rig("forced_exit");
        rig.publish(5);
        ::_exit(0);  // no finish, no destructors
    }
    ASSERT_EQ(wait_for(child), 0);
    const Recording r = read_child_recording(child, "forced_exit");
    EXPECT_EQ(r.frames, (std::vector<uint64_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(r.ram, (std::vector<uint64_t>{1}));
    EXPECT_FALSE(r.ended);
}

// A write the system refuses after the first frames ends the recording
// with a write error, and the target keeps the frames written before it.
TEST(SceneRecorder, AWriteErrorKeepsTheFramesWrittenBeforeIt) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        Rig rig("refused_later");
        rig.publish(2);
        rlimit limit;
        limit.rlim_cur = limit.rlim_max = std::filesystem::file_size(rig.path);
        ::setrlimit(RLIMIT_FSIZE, &limit);
        rig.b->put32(ram_layout::kGameState, 1);  // a key frame is due: 8 MiB do not fit
        rig.publish(1);
        rig.rec->stop();
        ::_exit(rig.rec->summary().find("file WRITE ERROR\n") != std::string::npos ? 0 : 1);
    }
    ASSERT_EQ(wait_for(child), 0);
    const Recording r = read_child_recording(child, "refused_later");
    EXPECT_EQ(r.frames, (std::vector<uint64_t>{1, 2}));
    EXPECT_EQ(r.ram, (std::vector<uint64_t>{1}));
}

}  // namespace
}  // namespace qel::scene
