// The program's scene recorder as the run starts it: made from its options,
// nothing records and nothing listens to the guest's events until the run
// starts it; started, it listens once and records to its file; leaving,
// it stops listening and finishes its stream. A run without it has
// nothing listening.
#include <gtest/gtest.h>

#include <filesystem>

#include "runtime/cpu/pc_events.h"
#include "runtime/scene/recorder/recorder_instance.h"
#include "tests/support/scratch_dir.h"

namespace qel::scene {
namespace {

class ProgramRecorder : public ::testing::Test {
protected:
    void SetUp() override { qel_set_pc_event_handler(nullptr, nullptr); }
    void TearDown() override { qel_set_pc_event_handler(nullptr, nullptr); }
    test::ScratchDir dir;
};

TEST_F(ProgramRecorder, RecordsOnlyOnceTheRunStartsIt) {
    RecorderOptions options;
    options.path = (dir.path() / "run.qelscene").string();
    {
        ProgramSceneRecorder recorder(options);
        EXPECT_EQ(recorder.recorder(), nullptr);
        EXPECT_EQ(qel_pc_event_handler_count, 0u);
        EXPECT_FALSE(std::filesystem::exists(options.path));

        recorder.start();
        ASSERT_NE(recorder.recorder(), nullptr);
        EXPECT_TRUE(recorder.recorder()->running());
        EXPECT_EQ(qel_pc_event_handler_count, 1u);
        const SceneRecorder* first = recorder.recorder();
        recorder.start();   // harmless: the same recorder, listening once
        EXPECT_EQ(recorder.recorder(), first);
        EXPECT_EQ(qel_pc_event_handler_count, 1u);
    }
    // Leaving, it stops listening and its stream is finished in place.
    EXPECT_EQ(qel_pc_event_handler_count, 0u);
    EXPECT_TRUE(std::filesystem::exists(options.path));
}

TEST_F(ProgramRecorder, WithoutAPathOrWithoutTheRecorderNothingListens) {
    ProgramSceneRecorder off{RecorderOptions{}};
    off.start();
    ASSERT_NE(off.recorder(), nullptr);
    EXPECT_FALSE(off.recorder()->running());
    no_scene_recorder().start();
    EXPECT_EQ(qel_pc_event_handler_count, 0u);
}

}  // namespace
}  // namespace qel::scene
