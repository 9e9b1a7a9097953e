#include "runtime/renderer/rules/pre_pass_scans.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/renderer/rules/ram_fixture.h"

namespace qel::scene_render::rules {
namespace {

struct Stain {
    float time;
};
// Inclusive limit: a stain is gone at exactly 30 seconds of age. The store itself knows nothing of
// stain contents and relies on this predicate.
const GoreStainMemory<Stain>::Faded kFaded = [](const Stain& s, float t) { return t - s.time >= 30.0f; };

TEST(GoreStainMemory, EmptiedOnANewGenerationOrGoreOffAndPrunedOncePerSecond) {
    GoreStainMemory<Stain> memory;
    memory.begin_frame(7, 2, 0.0f, kFaded);
    memory.entries()[1] = {0.0f};
    memory.entries()[2] = {25.0f};
    // At 30.5 stain 1 is 30.5 s old and goes, while stain 2 is 5.5 s old and stays.
    memory.begin_frame(7, 2, 30.5f, kFaded);
    EXPECT_EQ(memory.entries().size(), 1u) << "the faded stain is pruned";
    // Already 31 s old at the next call, so only the once-per-second limit can keep it: the last
    // pruning was 0.5 s before.
    memory.entries()[3] = {0.0f};
    memory.begin_frame(7, 2, 31.0f, kFaded);
    EXPECT_EQ(memory.entries().size(), 2u) << "less than a second since the last pruning";
    memory.begin_frame(7, 2, 20.0f, kFaded);
    EXPECT_FLOAT_EQ(memory.last_prune(), 20.0f) << "time went back: pruned at once";
    memory.begin_frame(7, 0, 20.1f, kFaded);
    EXPECT_TRUE(memory.entries().empty()) << "gore level 0";
    memory.entries()[4] = {20.0f};
    memory.begin_frame(8, 2, 20.2f, kFaded);
    EXPECT_TRUE(memory.entries().empty()) << "new gore generation";
}

TEST(SpecialEffectsShed, AdaptiveScaleAndOverride) {
    EXPECT_FLOAT_EQ(special_effects_shed(1, 0.35f, -1), 1.0f);
    EXPECT_FLOAT_EQ(special_effects_shed(1, 1.0f, -1), 0.0f);
    // Half shed at a scale of 0.75 here, while with a first argument of 1 the same half comes at
    // 0.675, as the late scan test shows; the first argument shifts the range.
    EXPECT_FLOAT_EQ(special_effects_shed(2, 0.75f, -1), 0.5f);
    EXPECT_FLOAT_EQ(special_effects_shed(0, 0.2f, -1), 0.0f);
    EXPECT_FLOAT_EQ(special_effects_shed(1, 0.35f, 0.0f), 0.0f) << "override at 0 or more wins";
    // The expected 2.04 is 2.0 + 4 x 0.01, one step more than the 3 passed in.
    EXPECT_FLOAT_EQ(effect_tracker_time(2.0f, 3, 0.01f), 2.04f);
}

// Logs the actions but not the const queries, so the expected lists hold only calls that do
// something. The queries select by node: 2 is a pickup, 1 is a prop.
struct Recorder : PrePassServices {
    std::vector<std::string> calls;
    bool pickups = true;
    bool found_items = true;
    bool pickups_enabled() const override { return pickups; }
    bool pickup_scan(const scene::GuestRam&) override {
        calls.push_back("pickup_scan");
        return found_items;
    }
    int pickup_item_of(const scene::SceneObject& o) const override { return o.node == 2 ? 0 : -1; }
    void pickup_gather(const scene::SceneObject& o, const scene::Mesh&, std::size_t i) override {
        calls.push_back("gather " + std::to_string(o.node) + " at " + std::to_string(i));
    }
    void set_pickup_scanned(bool v) override { calls.push_back(v ? "scanned" : "unscanned"); }
    bool special_effects_enabled() const override { return true; }
    // The cast truncates, so 0.5 is logged as 50 but 0.499 would be 49.
    void set_special_effects_shed(float v) override { calls.push_back("shed " + std::to_string(int(v * 100))); }
    void spfx_scan(const scene::GuestRam&, const scene::SceneFrame&, float, float) override { calls.push_back("spfx"); }
    void scan_broken_wood_barrels(const scene::GuestRam&, float) override { calls.push_back("barrels"); }
    void prop_scan_items(const scene::GuestRam&, float) override { calls.push_back("props"); }
    bool prop_find(const scene::SceneObject& o) const override { return o.node == 1; }
    void prop_gather(const scene::SceneObject& o, const scene::Mesh&) override {
        calls.push_back("prop " + std::to_string(o.node));
    }
    void prop_note(const scene::SceneObject& o, const scene::Mesh&) override {
        calls.push_back("note " + std::to_string(o.node));
    }
    void prop_finish() override { calls.push_back("finish"); }
    void rt_world_prepass(const scene::SceneFrame&) override { calls.push_back("rt_world"); }
};

TEST(LateScans, RunInOrderWithTheirConditions) {
    TestRam t;
    scene::SceneFrame frame;
    frame.objects.resize(3);
    for (std::uint32_t i = 0; i < 3; ++i) frame.objects[i].node = i;
    // Reverse of the object order, so the lists reveal which order a scan follows. Object 2 is
    // first here yet is gathered "at 2", its index in the frame's objects.
    frame.draw_order = {2, 1, 0};
    scene::Mesh mesh;
    // Node 0 has no mesh, so it must not appear in any gather, prop or note entry.
    const ObjectMesh mesh_of = [&](const scene::SceneObject& o) { return o.node == 0 ? nullptr : &mesh; };
    LateScanInputs in;
    in.ram = &t.ram;
    in.frame = &frame;
    in.adaptive_samples = 1;
    // Halfway between 0.35 (all shed) and 1.0 (none shed), hence "shed 50" below.
    in.adaptive_scale = 0.675f;
    in.props = true;
    in.rt_active = true;
    in.rt_world = 1;
    in.frame_has_rt_world = true;
    Recorder r;
    run_late_scans(r, in, mesh_of);
    const std::vector<std::string> expected = {"unscanned", "pickup_scan", "gather 2 at 2", "scanned", "shed 50",
                                               "spfx",      "barrels",     "props",         "prop 1",  "finish",
                                               "rt_world"};
    EXPECT_EQ(r.calls, expected);

    Recorder quiet;
    // Even when the scan finds nothing, "scanned" is still set; only the gathering is left out.
    quiet.found_items = false;
    in.exact565 = true;
    in.props = false;
    in.rt_world = 0;
    run_late_scans(quiet, in, mesh_of);
    const std::vector<std::string> fewer = {"unscanned", "pickup_scan", "scanned", "shed 50", "spfx"};
    EXPECT_EQ(quiet.calls, fewer);

    Recorder notes;
    notes.pickups = false;
    // The inputs carry over from the run before: exact565 is still on and rt_world still 0, so
    // props run here without barrels or rt_world. Notes come as 1 then 2, against the draw order.
    in.props = true;
    in.props_log = 2;
    run_late_scans(notes, in, mesh_of);
    const std::vector<std::string> noted = {"shed 50", "spfx", "props", "prop 1", "note 1", "note 2", "finish"};
    EXPECT_EQ(notes.calls, noted);
}

}  // namespace
}  // namespace qel::scene_render::rules
