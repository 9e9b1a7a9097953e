// Attract demos at start: the demos of a play run sorted into ready, failed
// and pending ones with the start-up line, and the start of a preparer.
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "runtime/app/run/start/attract_demo_start.h"
#include "tests/support/scratch_dir.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

// The temporary stream closes at the end of the statement, so the file is complete when this
// returns. Binary mode keeps "\n" as one byte on every platform. The parent folder must exist
// already; a failed open is not reported here.
void write_text(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// Gives every test a scratch program folder, a saves folder and stub services, so no real preparer
// process starts. Tests change `facts`, `env`, `preparer` or `spawn_answer` first and then call
// start(), which reads them at that moment.
class AttractDemoStartTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(program_folder);
        fs::create_directories(saves);
        // Each file holds its own name as content, so the three cache inputs exist, are not empty
        // and differ from one another.
        for (const char* f : {"program", "disk.img", "roms.zip"}) write_text(program_folder / f, f);
        cache_inputs = {program_folder / "program", program_folder / "disk.img", program_folder / "roms.zip"};
        // This is the baseline under which demos run. The table test further down changes one fact
        // at a time and expects each change to switch the demos off.
        facts = {true, true, true, false, false, saves};
        // Checks the mark path, the key and a wait of 0, then answers with `preparer`. The lambda
        // captures `this`, so a test can change the answer between two starts.
        services.pending = [this](const fs::path& mark, const std::string& key, std::uint32_t ms) {
            EXPECT_EQ(mark, saves / "attract_demos" / "preparing");
            EXPECT_EQ(key, "attract_demos");
            EXPECT_EQ(ms, 0u);
            return preparer;
        };
        // Records the list before answering, so `spawned` is filled even when `spawn_answer` is
        // false. An empty `spawned` therefore proves that no spawn was asked for.
        services.spawn = [this](const std::vector<std::string>& paths, const fs::path& folder) {
            spawned = paths;
            EXPECT_EQ(folder, saves / "attract_demos");
            return spawn_answer;
        };
    }
    // Writes the pair a demo consists of, a .demo spec and an .inputs file of the same name. The
    // default of fifteen sample values makes a spec that is accepted; a test passes only three to
    // get one that is left out.
    void demo(const fs::path& folder, const std::string& name, const char* samples = "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15") {
        fs::create_directories(folder);
        write_text(folder / (name + ".demo"),
                   std::string("QEL_ATTRACT_DEMO_V1\nshow_from 1\nshow_to 2\nsample ") + samples + "\n");
        write_text(folder / (name + ".inputs"), name);
    }
    AttractDemoStart start() {
        return start_attract_demos(facts, env, program_folder / "program", cache_inputs, services, out, err);
    }
    // Saves a ready cache for the demo, as a preparer would have.
    void make_ready(const fs::path& folder, const std::string& name) {
        AttractDemoSpec spec;
        // A fatal assertion in a helper returns from the helper only, so the calling test would
        // still go on after a failure here.
        ASSERT_TRUE(attract_demo_spec_read(folder / (name + ".demo"), spec));
        CastleBootCache cache;
        fs::create_directories(saves / "attract_demos");
        // Uses the same cache folder and inputs that start() works with, so the cache saved below
        // is the one the start looks up for this demo.
        prepare_attract_demo(cache, spec, saves / "attract_demos", cache_inputs);
        cache.save({1, 2, 3});
    }

    // Must stay ahead of the two paths below: members are initialized in declaration order, and
    // both initializers call dir.path().
    test::ScratchDir dir{"qel-demo-start"};
    // Three levels deep, so that a search going two folders up from the program still stays inside
    // the scratch folder.
    fs::path program_folder = dir.path() / "a" / "b" / "c";
    fs::path saves = dir.path() / "saves";
    DemoCacheInputs cache_inputs;
    AttractDemoRunFacts facts;
    AttractDemoStartEnvironment env;
    AttractDemoStartServices services;
    PendingState preparer = PendingState::none;
    bool spawn_answer = true;
    std::vector<std::string> spawned;
    std::ostringstream out, err;
};

TEST_F(AttractDemoStartTest, WithoutASpecFolderNoDemoIsReady) {
    const AttractDemoStart s = start();
    EXPECT_TRUE(s.ran);
    EXPECT_EQ(out.str(), "Attract demo runs: 0 ready\n");
    EXPECT_TRUE(fs::is_directory(saves / "attract_demos")) << "the cache folder is created";
    EXPECT_TRUE(spawned.empty());
}

TEST_F(AttractDemoStartTest, SortsReadyFailedAndPendingDemos) {
    // The ".." is kept on purpose: the pending list is compared as strings, and the start reports
    // the path in this form without normalizing it.
    const fs::path specs = program_folder / ".." / "attract_demos";   // the program folder's parent
    // Created out of alphabetical order, so the checks on ready[0], ready[1] and the pending list
    // also prove that the demos come sorted by name.
    for (const char* name : {"d_pending", "a_ready", "c_failed", "b_ready", "e_pending"}) demo(specs, name);
    // This sixth demo must appear in no group: 2 ready, 1 failed and 2 pending account for the
    // other five.
    demo(specs, "no_samples", "1 2 3");
    make_ready(specs, "a_ready");
    make_ready(specs, "b_ready");
    {
        AttractDemoSpec spec;
        ASSERT_TRUE(attract_demo_spec_read(specs / "c_failed.demo", spec));
        CastleBootCache cache;
        prepare_attract_demo(cache, spec, saves / "attract_demos", cache_inputs);
        // A marker holding the cache's key, with no cache saved, is what makes c_failed count as
        // failed and keeps it off the pending list.
        write_text(attract_demo_failure_marker(cache), cache.key + "\n");
    }

    // A preparer already at work: nothing is started.
    preparer = PendingState::running;
    AttractDemoStart s = start();
    ASSERT_EQ(s.ready.size(), 2u);
    EXPECT_EQ(s.ready[0].spec.name, "a_ready");
    EXPECT_EQ(s.ready[1].spec.name, "b_ready");
    EXPECT_EQ(s.failed, 1u);
    EXPECT_EQ(s.pending, (std::vector<std::string>{(specs / "d_pending.demo").string(),
                                                   (specs / "e_pending.demo").string()}));
    EXPECT_TRUE(spawned.empty());
    // The failed demo is counted in `failed` but not mentioned in the line.
    EXPECT_EQ(out.str(), "Attract demo runs: 2 ready, 2 waiting for preparation\n");

    // No preparer running: the chain starts with the pending list in order.
    out.str("");
    preparer = PendingState::ended;
    s = start();
    EXPECT_EQ(spawned, s.pending);
    EXPECT_EQ(out.str(), "Attract demo runs: 2 ready, 2 being prepared in the background\n");

    out.str("");
    // When the spawn is refused, the line falls back to the same "waiting" words as when a
    // preparer is already at work.
    spawn_answer = false;
    start();
    EXPECT_EQ(out.str(), "Attract demo runs: 2 ready, 2 waiting for preparation\n");
}

TEST_F(AttractDemoStartTest, TheConfiguredFolderComesFirst) {
    demo(program_folder / "attract_demos", "beside");
    demo(dir.path() / "elsewhere", "chosen");
    env.spec_folder = (dir.path() / "elsewhere").string();
    const AttractDemoStart s = start();
    EXPECT_EQ(s.pending, (std::vector<std::string>{(dir.path() / "elsewhere" / "chosen.demo").string()}));
    env.spec_folder.clear();
    EXPECT_EQ(attract_demo_spec_folder("", program_folder), program_folder / "attract_demos");
    // With the nearest folder gone and none in the direct parent, the search has to reach the one
    // two levels up.
    fs::remove_all(program_folder / "attract_demos");
    demo(dir.path() / "a" / "attract_demos", "two_up");
    EXPECT_EQ(attract_demo_spec_folder("", program_folder), program_folder / ".." / ".." / "attract_demos");
}

TEST_F(AttractDemoStartTest, OnlyAWindowedNativePlayRunWithSavesShowsDemos) {
    struct Case {
        const char* what;
        std::function<void(AttractDemoRunFacts&, AttractDemoStartEnvironment&)> change;
    };
    const Case cases[] = {
        {"no window", [](AttractDemoRunFacts& f, AttractDemoStartEnvironment&) { f.platform = false; }},
        {"not a play run", [](AttractDemoRunFacts& f, AttractDemoStartEnvironment&) { f.play_or_title = false; }},
        {"no native boot", [](AttractDemoRunFacts& f, AttractDemoStartEnvironment&) { f.native_boot = false; }},
        {"input replay", [](AttractDemoRunFacts& f, AttractDemoStartEnvironment&) { f.input_replay = true; }},
        {"castle preparer", [](AttractDemoRunFacts& f, AttractDemoStartEnvironment&) { f.castle_preparer = true; }},
        {"no save folder", [](AttractDemoRunFacts& f, AttractDemoStartEnvironment&) { f.save_folder.clear(); }},
        {"QEL_NO_ATTRACT_DEMOS", [](AttractDemoRunFacts&, AttractDemoStartEnvironment& e) { e.no_attract_demos = true; }},
    };
    for (const Case& c : cases) {
        // Fresh copies for each case, so that one case's change does not carry over and hide what
        // the next one does.
        AttractDemoRunFacts f = facts;
        AttractDemoStartEnvironment e = env;
        c.change(f, e);
        const AttractDemoStart s = start_attract_demos(f, e, program_folder / "program", cache_inputs, services, out, err);
        EXPECT_FALSE(s.ran) << c.what;
    }
    EXPECT_EQ(out.str(), "");
    EXPECT_FALSE(fs::exists(saves / "attract_demos"));
}

TEST_F(AttractDemoStartTest, AFailingStageIsReportedAndTheRunGoesOn) {
    // A regular file stands where the save folder should be, so no cache folder can be created
    // beneath it.
    write_text(dir.path() / "file", "x");
    facts.save_folder = dir.path() / "file";
    const AttractDemoStart s = start();
    EXPECT_FALSE(s.ran);
    EXPECT_TRUE(s.ready.empty());
    EXPECT_EQ(err.str().rfind("Attract demo runs unavailable: ", 0), 0u) << err.str();
    EXPECT_EQ(out.str(), "");
}

TEST_F(AttractDemoStartTest, APreparerNeedsItsSpecAndCacheFolder) {
    const fs::path specs = dir.path() / "specs";
    demo(specs, "castle");
    env.prepare = (specs / "castle.demo").string();
    EXPECT_FALSE(start_attract_demo_preparer(env, false, cache_inputs, out)) << "without a replay it is no preparer";

    const std::string message = "attract demo preparation needs a readable .demo file and QEL_ATTRACT_DEMO_CACHE_DIR";
    // EXPECT_THROW checks only the type; the catch block is needed to compare the whole message,
    // and ADD_FAILURE covers a call that returns normally.
    try {
        start_attract_demo_preparer(env, true, cache_inputs, out);
        ADD_FAILURE() << "no cache folder";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), message);
    }
    env.cache_dir = (dir.path() / "prep" / "caches").string();
    // Copied after the cache folder is set, so the missing spec is the only reason left to throw.
    AttractDemoStartEnvironment unreadable = env;
    unreadable.prepare = (specs / "missing.demo").string();
    EXPECT_THROW(start_attract_demo_preparer(unreadable, true, cache_inputs, out), std::runtime_error);

    const std::optional<AttractDemoPreparation> p = start_attract_demo_preparer(env, true, cache_inputs, out);
    ASSERT_TRUE(p);
    EXPECT_TRUE(fs::is_directory(env.cache_dir));
    EXPECT_EQ(p->cache.path, fs::path(env.cache_dir) / "castle.cache");
    // The spec's show_from 1 and show_to 2 come out as 4e-09 and 8e-09 s, so one unit is 4 ns.
    EXPECT_EQ(out.str(), "Attract demo: preparing castle (window 4e-09..8e-09 s)\n");
}

}  // namespace
}  // namespace qel
