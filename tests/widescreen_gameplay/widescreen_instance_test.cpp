// The program's widescreen gameplay hook as the run hands it over: the view
// aspect it reads is the one of the record the run gave it, kept as its own
// copy; it listens to the guest's events only once the run starts it, and a
// run without it has nothing listening.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "runtime/cpu/pc_events.h"
#include "runtime/widescreen_gameplay/widescreen_instance.h"

namespace qel::widescreen {
namespace {

// Guest RAM as the hook reads it (its addresses reach past 3 MiB).
std::vector<std::uint8_t> guest_ram() { return std::vector<std::uint8_t>(8u << 20, 0); }

class ProgramHook : public ::testing::Test {
protected:
    void SetUp() override { qel_set_pc_event_handler(nullptr, nullptr); }
    void TearDown() override {
        qel_set_pc_event_handler(nullptr, nullptr);
    }
};

TEST_F(ProgramHook, SwitchesTakeTheViewAspectOfTheGivenRecord) {
    struct Case {
        const char* given;   // null: the record leaves the aspect unset
        bool set;
    };
    for (const Case& c : {Case{"21:9", true}, Case{"window", true}, Case{nullptr, false}}) {
        SCOPED_TRACE(c.given ? c.given : "unset");
        const RendererRecord record =
            c.given ? renderer_record_with({}, {{"QEL_SCENE_ASPECT", c.given}}) : RendererRecord{};
        const WideSwitches s = read_wide_switches(record);
        ASSERT_EQ(s.scene_aspect.has_value(), c.set);
        if (c.set) {
            EXPECT_EQ(*s.scene_aspect, c.given);
        }
    }
}

TEST_F(ProgramHook, ListensOnceStartedAndReadsTheRunsRecordAtItsFirstFrame) {
    std::vector<std::uint8_t> ram = guest_ram();
    {
        scene_source::SceneSourceRun scene;
        ProgramWidescreen hook(scene);
        // Made, but not started: the guest's events reach nobody.
        EXPECT_EQ(qel_pc_event_handler_count, 0u);
        hook.start();
        hook.start();   // harmless
        ASSERT_EQ(qel_pc_event_handler_count, 1u);

        // The run's record reaches the hook.
        RendererRecord run = renderer_record_with({}, {{"QEL_SCENE_ASPECT", "21:9"}});
        hook.take_record(run);
        run = renderer_record_with({}, {{"QEL_SCENE_ASPECT", "16:10"}});   // the hook keeps its own copy

        qel_pc_event(nullptr, ram.data(), kViewHook);
        EXPECT_FALSE(hook.state().initialised);   // the switches wait for the first frame
        qel_pc_event(nullptr, ram.data(), kFrameHook);
        ASSERT_TRUE(hook.state().initialised);
        EXPECT_EQ(hook.state().aspect_text, "21:9");
        EXPECT_FALSE(hook.state().active);   // the scene source's setting is off: the game stays as it is
        // Leaving here writes the exit report that its first frame
        // registered (nothing: neither on nor counting) while the hook still
        // exists; the exit handler then finds nothing to write.
        qel_set_pc_event_handler(nullptr, nullptr);
    }
}

TEST_F(ProgramHook, ARunWithoutTheHookHasNothingListening) {
    no_widescreen().start();
    no_widescreen().take_record(renderer_record_with({}, {{"QEL_SCENE_ASPECT", "21:9"}}));
    EXPECT_EQ(qel_pc_event_handler_count, 0u);
}

}  // namespace
}  // namespace qel::widescreen
