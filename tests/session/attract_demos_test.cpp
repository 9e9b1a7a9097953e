// Attract demos over a real machine: a demo is recorded and prepared (its
// checkpoint taken, its trace written and then checked), restored from its
// cache on the title, watched against its recording with the demo's inputs
// on the board, and left again with the game as it was.
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "runtime/board/hardware.h"
#include "runtime/cpu/stop.h"
#include "runtime/machine/machine.h"
#include "runtime/platform/memory/guest_ram.h"
#include "runtime/platform/memory/guest_ram_words.h"
#include "runtime/session/attract/attract_demos.h"
#include "runtime/session/fast_boot/checkpoint_compression.h"
#include "runtime/session/run_thread.h"
#include "runtime/session/session_flags.h"
#include "tests/session/run_fixture.h"
#include "tests/session/session_fakes.h"
#include "tests/support/checkpoint_fixture.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/text_file.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kSecond = 250000000;
constexpr std::uint64_t kFrom = 4000;
// The window covers samples at 4000, 250004000, 500004000 and 750004000 and ends 100 cycles after
// the last. That is why the tests expect four samples in a full run.
constexpr std::uint64_t kTo = kFrom + 3 * kSecond + 100;

void write_text(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
using testing::read_text;

// The mask turns a guest address into an offset in RAM: 0x8021CC00 becomes 0x0021CC00.
void poke(Machine& m, std::uint32_t address, std::uint32_t value) {
    set_guest_ram_u32(m.ram.data(), m.ram.size(), address & 0x1FFFFFFFu, value);
}

// The game's words at second `i` of the demo (the same in every faithful run).
void game_at_second(Machine& m, std::uint32_t i, std::int32_t drift = 0) {
    // These words must stay in step with sample_at, which gives the sample they are read as. Only
    // player 0 is present. drift moves that player's first float alone, so a drift of 40 at second
    // 2 reads 60 where the recording has 20.
    poke(m, 0x8021CC00, 0x4000 + i);
    poke(m, 0x8021CC44, 1);
    poke(m, 0x80191DF8, 100 * i);
    poke(m, 0x8021E4B8, 3);
    poke(m, 0x8021E424, std::bit_cast<std::uint32_t>(10.0f * static_cast<float>(i) + static_cast<float>(drift)));
    poke(m, 0x8021E42C, std::bit_cast<std::uint32_t>(-4.0f));
}

// The expected reading of game_at_second without drift: second 3 gives state 0x4003, clock 300 and
// a[0] 30. Absent players have status -1, and their zeros rely on RAM words that game_at_second
// does not write.
AttractDemoSample sample_at(std::uint32_t i) {
    AttractDemoSample s;
    s.state = static_cast<std::int32_t>(0x4000 + i);
    s.players = 1;
    s.clock = static_cast<std::int32_t>(100 * i);
    s.status = {3, -1, -1, -1};
    s.a = {static_cast<std::int32_t>(10 * i), 0, 0, 0};
    s.b = {-4, 0, 0, 0};
    return s;
}

// Turns a thrown Stop into a plain result that a test can compare or hand to serve. An empty kind
// means that f returned without a stop. Other exceptions pass through and fail the test.
RunResult stop_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const Stop& s) {
        RunResult r;
        r.kind = s.kind;
        r.message = s.what();
        return r;
    }
    return {};
}

class AttractDemosTest : public ::testing::Test {
protected:
    void SetUp() override {
        qel_hardware_reset();
        // These flags are global to the process, so each test sets them itself. Demos must be
        // allowed here, because a playing demo is left as soon as attract_allowed is false.
        attract_allowed.store(true);
        demo_active.store(false);
        g_fast_boot.store(0);
        for (const char* f : {"program", "disk.img", "roms.zip"}) write_text(dir.path() / f, f);
        cache_inputs = {dir.path() / "program", dir.path() / "disk.img", dir.path() / "roms.zip", false, false};
        fs::create_directories(caches);
        spec_path = dir.path() / "castle.demo";
        // One button is held from cycle 0 and released at kSecond. At kFrom it is still down, and
        // at kFrom + kSecond it is up, which lets a test see that inputs follow the game's cycles.
        write_text(dir.path() / "castle.inputs",
                   format_input_replay({ReplayEvent{0, 0, 0x10, 0, 0}, ReplayEvent{kSecond, 0, 0, 0, 0}}, {}));
        // The spec starts with no sample lines. A test either authors them with a first run or
        // appends them to the file.
        write_text(spec_path, "QEL_ATTRACT_DEMO_V1\ntitle Castle run\nshow_from " + std::to_string(kFrom) +
                                  "\nshow_to " + std::to_string(kTo) + "\naxes 0\n");
    }
    void TearDown() override {
        attract_allowed.store(false);
        demo_active.store(false);
    }

    // All objects made here share the fixture's clock, curtain and two text streams, so out and
    // err gather the messages of each object in a test. Installing on loop.run is what lets the
    // run thread's stop handling reach the demos.
    std::unique_ptr<AttractDemos> demos_for(Machine& m) {
        auto d = std::make_unique<AttractDemos>(m, clock, curtain, &out, &err);
        d->install(loop.run);
        return d;
    }

    // A preparer's whole run: checkpoint at the window's start, one sample
    // a second, the end of the window; returns the end's stop action.
    StopAction prepare(AttractDemos& d, const AttractDemoSwitches& switches, std::int32_t drift_at_2 = 0) {
        Machine& m = *loop.machine;
        // Read from disk on each call, so a second preparation sees the samples that an authoring
        // run wrote into the spec.
        EXPECT_TRUE(attract_demo_spec_read(spec_path, d.demo_spec));
        prepare_attract_demo(d.demo_cache, d.demo_spec, caches, cache_inputs);
        d.demo_folder = caches;
        d.switches = switches;
        d.recording_demo = true;
        d.next_demo_sample = kFrom;
        // One cycle before the window nothing may happen. At kFrom exactly, the checkpoint stop is
        // raised.
        m.ctx.cycles = kFrom - 1;
        game_at_second(m, 0);
        EXPECT_EQ(stop_of([&] { d.between_slices(m.ctx.cycles); }).kind, "");
        m.ctx.cycles = kFrom;
        RunResult start = stop_of([&] { d.between_slices(m.ctx.cycles); });
        EXPECT_EQ(start.kind, "attract_demo_checkpoint");
        EXPECT_EQ(d.serve(loop.run, start), StopAction::serve);
        // Taken after the checkpoint stop is served and before the first sample, so it is the
        // state that entering the demo must bring back.
        checkpoint_at_start = m.save_network_state();
        // Passes 0 to 3 stand on the sample times and pass 4 on kTo. Pass 0 is at kFrom again, but
        // with the checkpoint already taken the call no longer stops there. The first stop raised
        // is served and its action returned.
        for (std::uint32_t i = 0; i < 5; ++i) {
            m.ctx.cycles = i < 4 ? kFrom + i * kSecond : kTo;
            game_at_second(m, i, i == 2 ? drift_at_2 : 0);
            const RunResult r = stop_of([&] { d.between_slices(m.ctx.cycles); });
            if (!r.kind.empty()) return d.serve(loop.run, const_cast<RunResult&>(r));
        }
        ADD_FAILURE() << "the window did not end";
        return StopAction::serve;
    }

    test::LoopRun loop;
    test::FakeClock clock;
    AttractCurtain curtain;
    std::ostringstream out, err;
    // Declared before caches and spec_path because members are initialised in this order and
    // caches is built from dir's path.
    test::ScratchDir dir{"qel-attract-demos"};
    fs::path caches = dir.path() / "caches";
    fs::path spec_path;
    DemoCacheInputs cache_inputs;
    std::vector<std::uint8_t> checkpoint_at_start;
};

TEST(AttractDemoCheck, ComparesFromTheSecondSampleAndEndsOnTwoMismatchesInARow) {
    // Builds a trace in which sample i has its clock moved by the i-th offset. The clock has no
    // tolerance, so an offset of 1 is already a mismatch.
    const auto trace = [](std::initializer_list<int> off) {
        std::vector<AttractDemoSample> t;
        std::uint32_t i = 0;
        for (int o : off) {
            AttractDemoSample s = sample_at(i++);
            s.clock += o;
            t.push_back(s);
        }
        return t;
    };
    struct Case {
        const char* what;
        std::vector<AttractDemoSample> recorded, run;
        bool reproduces;
        std::size_t compared;
        std::int64_t first;
    };
    // compared leaves out sample 0 and stops at the shorter trace: five against five gives 4, even
    // when the pair at 2 and 3 has settled the verdict. A run may be one sample short of the
    // recording but not two. That last failure still reports first as -1, so -1 alone does not
    // mean success.
    const Case cases[] = {
        {"identical", trace({0, 0, 0, 0}), trace({0, 0, 0, 0}), true, 3, -1},
        {"sample 0 is not compared", trace({0, 0, 0}), trace({9, 0, 0}), true, 2, -1},
        {"single mismatches between matches", trace({0, 0, 0, 0, 0}), trace({0, 1, 0, 1, 0}), true, 4, 1},
        {"two mismatches in a row", trace({0, 0, 0, 0, 0}), trace({0, 0, 1, 1, 0}), false, 4, 2},
        {"one run sample, two recorded", trace({0, 0}), trace({0}), true, 0, -1},
        {"one run sample, three recorded", trace({0, 0, 0}), trace({0}), false, 0, -1},
        {"the run may have more samples", trace({0, 0}), trace({0, 0, 0, 0}), true, 1, -1},
    };
    for (const Case& c : cases) {
        const DemoReproduction r = check_attract_demo(c.recorded, c.run);
        EXPECT_EQ(r.reproduces, c.reproduces) << c.what;
        EXPECT_EQ(r.compared, c.compared) << c.what;
        EXPECT_EQ(r.first_difference, c.first) << c.what;
    }
}

TEST(AttractDemoCheck, PlayersAreComparedByStatusAndTheirFloatsWithinSix) {
    const AttractDemoSample base = sample_at(1);
    AttractDemoSample s = base;
    // The limit is inclusive and works in both directions: 6 away passes, 7 fails.
    s.a[0] += 6;
    s.b[0] -= 6;
    EXPECT_TRUE(attract_demo_samples_match(s, base));
    s.a[0] += 1;
    EXPECT_FALSE(attract_demo_samples_match(s, base));
    // Absent players (negative status) are compared by status alone.
    s = base;
    s.a[2] = 1000;
    s.b[3] = -1000;
    EXPECT_TRUE(attract_demo_samples_match(s, base));
    // Status 0 counts as present, against -1 in the base, so the two differ in who is playing.
    s.status[2] = 0;
    EXPECT_FALSE(attract_demo_samples_match(s, base));
    // Extreme values do not overflow the difference.
    s = base;
    // The base holds 10, and the lowest 32-bit value minus 10 does not fit in 32 bits. The
    // difference has to be taken in a wider type, or it could wrap.
    s.a[0] = std::numeric_limits<std::int32_t>::min();
    EXPECT_FALSE(attract_demo_samples_match(s, base));
}

TEST_F(AttractDemosTest, APreparedDemoIsRestoredEnteredCheckedAndLeft) {
    Machine& m = *loop.machine;
    // 1. Author the trace, then prepare the demo against it.
    {
        auto author = demos_for(m);
        AttractDemoSwitches authoring;
        authoring.author = true;
        EXPECT_EQ(prepare(*author, authoring), StopAction::end_as_user_exit);
        EXPECT_NE(out.str().find("Attract demo: wrote 4 trace samples into " + spec_path.string()), std::string::npos)
            << out.str();
    }
    AttractDemoSpec authored;
    ASSERT_TRUE(attract_demo_spec_read(spec_path, authored));
    ASSERT_EQ(authored.samples.size(), 4u);
    EXPECT_EQ(authored.samples[3], sample_at(3));
    EXPECT_EQ(authored.title, "Castle run");
    // With the authoring run's cache gone, the one found further down can only come from the
    // preparing run.
    fs::remove(caches / "castle.cache");

    auto preparer = demos_for(m);
    std::vector<std::string> launched;
    // Stands in for starting the next preparer and records the paths it is given. Returning true
    // reports a successful launch.
    preparer->preparer_launcher = [&](const std::vector<std::string>& paths, const fs::path& folder) {
        launched = paths;
        EXPECT_EQ(folder, caches);
        return true;
    };
    AttractDemoSwitches chain;
    // Paths are separated by bars, and empty pieces are dropped: this string yields two paths, not
    // five.
    chain.queue = "|second.demo||third.demo|";
    EXPECT_EQ(prepare(*preparer, chain), StopAction::end_as_user_exit);
    EXPECT_TRUE(preparer->demo_reproduces);
    // Four samples were taken, but the first is not compared, hence 3.
    EXPECT_NE(out.str().find("Attract demo: castle reproduces (3 samples)"), std::string::npos) << out.str();
    EXPECT_EQ(launched, (std::vector<std::string>{"second.demo", "third.demo"}));
    EXPECT_FALSE(fs::exists(caches / "castle.cache.failed"));

    // 2. The title finds it ready under the same key.
    ReadyDemo ready;
    ASSERT_TRUE(attract_demo_spec_read(spec_path, ready.spec));
    prepare_attract_demo(ready.cache, ready.spec, caches, cache_inputs);
    // The key is worked out anew from the authored spec and the same input files. It must equal
    // the stored one, or the title would not take the cache as ready.
    ASSERT_EQ(ready.cache.stored_key(), ready.cache.key);

    // 3. The live game, somewhere else entirely.
    test::vary_machine(m, 3);
    m.ctx.cycles = 90 * kSecond;
    poke(m, 0x8021CC94, 500);
    // The reference for the return: leaving the demo must bring back this state byte for byte.
    const std::vector<std::uint8_t> live = m.save_network_state();

    auto title = demos_for(m);
    title->ready_demos.push_back(std::move(ready));
    std::function<std::uint32_t(std::uint32_t)> port, serial;
    // Both hooks start empty. Entering the demo fills them, and leaving empties them, which hands
    // the board back to the players.
    title->port_override = &port;
    title->serial_override = &serial;
    std::uint32_t shown_status = 0;
    title->game_status = [] { return 0x00A1u; };
    title->game_status_shown = &shown_status;
    // An index into ready_demos. Serving the enter stop moves it to active_demo and sets this back
    // to -1.
    title->pending_demo = 0;
    RunResult enter;
    enter.kind = "attract_demo_enter";
    EXPECT_EQ(title->serve(loop.run, enter), StopAction::serve_and_reanchor);
    EXPECT_EQ(m.save_network_state(), checkpoint_at_start) << "the demo's checkpoint is on the machine";
    EXPECT_TRUE(demo_active.load());
    EXPECT_TRUE(title->playing);
    EXPECT_EQ(title->active_demo, 0);
    EXPECT_EQ(title->pending_demo, -1);
    EXPECT_EQ(shown_status, 0x00A1u);
    EXPECT_EQ(title->progress.sample_index, 0u);
    EXPECT_NE(out.str().find("Attract: demo run castle (Castle run)\n"), std::string::npos);
    // The board reads the demo's inputs: player 1's button at first, released a second later.
    ASSERT_TRUE(port && serial);
    // Loaded separately from the demo's own replay, so the comparison does not lean on the object
    // under test.
    InputReplay expected = InputReplay::load((dir.path() / "castle.inputs").string(), false);
    // (The recording had no replay of its own, so the demo's base cycle is 0.)
    bool changed = false;
    std::array<std::uint32_t, 4> first{};
    for (const std::uint64_t t : {kFrom, kFrom + kSecond}) {
        // The hooks take only a port number and find the time in the machine's cycle count, so it
        // must be set before they are called.
        m.ctx.cycles = t;
        const CabinetInputs words = expected.sample(t);
        for (std::uint32_t p = 0; p < 4; ++p) {
            EXPECT_EQ(port(p), words.port(p)) << "port " << p << " at " << t;
            EXPECT_EQ(serial(p), words.sio_ports()[p]) << "serial word " << p << " at " << t;
            // The first pass stores the words and the second looks for any that differ. Without
            // this check, inputs stuck at their first value could go unnoticed if the expected
            // ones were stuck too.
            if (t == kFrom) first[p] = port(p);
            else if (port(p) != first[p]) changed = true;
        }
    }
    EXPECT_TRUE(changed) << "the inputs follow the game time";
    EXPECT_ANY_THROW(port(4));
    // Back to the window's start, where the first sample is due, after the input check moved time
    // on.
    m.ctx.cycles = kFrom;

    // 4. Watched against the recording: the faithful run keeps matching,
    // the curtain opens after twenty fields, and it closes before the end.
    for (std::uint32_t i = 0; i < 3; ++i) {
        m.ctx.cycles = kFrom + i * kSecond;
        game_at_second(m, i);
        // The word goes 0, 25, 0 over the three seconds, and curtain_opened is still set after it
        // has fallen back.
        poke(m, 0x8021CC94, i == 1 ? 25 : 0);
        EXPECT_EQ(stop_of([&] { title->between_slices(m.ctx.cycles); }).kind, "") << i;
        EXPECT_EQ(title->progress.mismatch_run, 0u);
    }
    EXPECT_TRUE(title->progress.curtain_opened);
    // 300000000 cycles before the end are 1.2 seconds of game time, enough to start the closing.
    // Ending is only flagged at this call; no stop is raised yet.
    m.ctx.cycles = kTo - 300000000;
    game_at_second(m, 3);
    EXPECT_EQ(stop_of([&] { title->between_slices(m.ctx.cycles); }).kind, "");
    EXPECT_TRUE(title->progress.ending);
    // The same 1.2 seconds in nanoseconds. The machine's cycles do not move between the two calls,
    // so the closing curtain follows this clock and not game time.
    clock.advance(1200000000);
    RunResult leave = stop_of([&] { title->between_slices(m.ctx.cycles); });
    EXPECT_EQ(leave.kind, "attract_demo_leave");
    EXPECT_EQ(std::string(leave.message), "attract demo over");

    // 5. Left: the live game is back, the board reads the players again.
    EXPECT_EQ(title->serve(loop.run, leave), StopAction::serve_and_reanchor);
    EXPECT_EQ(m.save_network_state(), live);
    EXPECT_FALSE(demo_active.load());
    EXPECT_FALSE(title->playing);
    EXPECT_FALSE(port);
    EXPECT_FALSE(serial);
    // The state reads as empty once it has been restored, yet its old copy can still serve as the
    // base for the next save, as step 6 shows.
    EXPECT_TRUE(title->saved_state.empty());
    EXPECT_EQ(title->demo_replay, nullptr);

    // 6. Another demo later on: the game's state is saved over the one the
    // first demo kept, copying only what the game wrote since, and comes
    // back exactly when the demo is left.
    m.ctx.cycles = 95 * kSecond;
    poke(m, 0x8021CC94, 700);
    const std::vector<std::uint8_t> later = m.save_network_state();
    // A demo that has been left stays in ready_demos, so the same index can be entered again.
    title->pending_demo = 0;
    EXPECT_EQ(title->serve(loop.run, enter), StopAction::serve_and_reanchor);
    EXPECT_EQ(m.save_network_state(), checkpoint_at_start);
    // The small copy depends on the system reporting which pages were written. Without that
    // tracking the copied size is not checked, only the restored state.
    if (qel_guest_ram_kernel_tracked(m.ram.data())) {
        EXPECT_LT(title->saved_state.copied_bytes(), 64u << 10) << "only the pages the game wrote since";
    }
    EXPECT_EQ(title->serve(loop.run, leave), StopAction::serve_and_reanchor);
    EXPECT_EQ(m.save_network_state(), later);
}

TEST_F(AttractDemosTest, ADemoThatDoesNotReproduceGetsItsFailureMarker) {
    Machine& m = *loop.machine;
    std::string text = read_text(spec_path);
    // Gives the spec its recording up front, so both runs below are checked against it without an
    // authoring run.
    for (std::uint32_t i = 0; i < 4; ++i) text += "sample " + attract_demo_sample_text(sample_at(i)) + "\n";
    write_text(spec_path, text);
    auto d = demos_for(m);
    int launches = 0;
    d->preparer_launcher = [&](const std::vector<std::string>&, const fs::path&) { return ++launches > 0; };
    // Sample 2 drifts past the tolerance alone: a single mismatch is forgiven.
    AttractDemoSwitches queue;
    queue.queue = "next.demo";
    // Sample 2 reads 60 against 20, far beyond the limit of 6, but sample 3 matches again, so the
    // verdict stays good.
    EXPECT_EQ(prepare(*d, queue, 40), StopAction::end_as_user_exit);
    EXPECT_TRUE(d->demo_reproduces);
    EXPECT_TRUE(fs::exists(caches / "castle.cache"));

    // Samples 2 and 3 off the recording: two in a row.
    auto failing = demos_for(m);
    // The copied launcher still refers to the same launches counter, so the count of 2 further
    // down covers both objects.
    failing->preparer_launcher = d->preparer_launcher;
    AttractDemoSwitches author_queue = queue;
    ASSERT_TRUE(attract_demo_spec_read(spec_path, failing->demo_spec));
    prepare_attract_demo(failing->demo_cache, failing->demo_spec, caches, cache_inputs);
    failing->demo_folder = caches;
    failing->switches = author_queue;
    // The state a preparer would have at the end of its window is set by hand. The three
    // checkpoint bytes are no real checkpoint, which does not matter here because the verdict
    // keeps them from being stored.
    failing->demo_checkpoint_taken = true;
    failing->demo_checkpoint = {1, 2, 3};
    // Samples 0 and 1 match; seconds 7 and 8 stand where 2 and 3 were recorded.
    failing->recorded_samples = {sample_at(0), sample_at(1), sample_at(7), sample_at(8)};
    RunResult end;
    end.kind = "attract_demo_prepared";
    // Left by the passing run above. Unless it is removed here, its later absence would not show
    // that the failing run stored nothing.
    fs::remove(caches / "castle.cache");
    EXPECT_EQ(failing->serve(loop.run, end), StopAction::end_as_user_exit);
    EXPECT_FALSE(failing->demo_reproduces);
    // The marker is named after the cache and holds the key with a line feed, which ties the
    // failure to this exact set of inputs.
    EXPECT_EQ(read_text(caches / "castle.cache.failed"), failing->demo_cache.key + "\n");
    EXPECT_FALSE(fs::exists(caches / "castle.cache"));
    EXPECT_NE(out.str().find("Attract demo: castle does not reproduce (3 samples, first difference at 2: " +
                             attract_demo_sample_text(sample_at(7)) + " recorded " +
                             attract_demo_sample_text(sample_at(2)) + ")"),
              std::string::npos)
        << out.str();
    EXPECT_EQ(launches, 2) << "the chain goes on after a failure too";

    // Without the start checkpoint the demo fails as well; a marker that
    // cannot be written clears the verdict and says so.
    auto unwritable = demos_for(m);
    unwritable->demo_spec = failing->demo_spec;
    unwritable->demo_cache = failing->demo_cache;
    unwritable->demo_cache.path = dir.path() / "missing-folder" / "castle.cache";
    // The samples equal the recording, so the trace alone would pass. Only the checkpoint that was
    // not taken makes this demo fail.
    unwritable->recorded_samples = failing->demo_spec.samples;
    EXPECT_EQ(unwritable->serve(loop.run, end), StopAction::end_as_user_exit);
    EXPECT_FALSE(unwritable->demo_reproduces);
    EXPECT_NE(err.str().find("Attract demo cache write failed: "), std::string::npos) << err.str();
}

TEST_F(AttractDemosTest, EntryFailuresSkipTheDemoAndLeaveTheGameAlone) {
    Machine& m = *loop.machine;
    const std::vector<std::uint8_t> before = m.save_network_state();
    auto title = demos_for(m);
    ReadyDemo broken;
    ASSERT_TRUE(attract_demo_spec_read(spec_path, broken.spec));
    prepare_attract_demo(broken.cache, broken.spec, caches, cache_inputs);
    // Both entries pushed below are copies with the same cache path, so a save through one changes
    // what the other loads.
    broken.cache.save(std::vector<std::uint8_t>(15, 0));
    title->ready_demos.push_back(broken);
    title->ready_demos.push_back(broken);
    RunResult enter;
    enter.kind = "attract_demo_enter";

    // No pending demo: an index error, nothing removed.
    EXPECT_EQ(title->serve(loop.run, enter), StopAction::serve_and_reanchor);
    EXPECT_EQ(title->ready_demos.size(), 2u);
    EXPECT_NE(err.str().find("Attract demo run skipped: "), std::string::npos);

    // A payload of 15 bytes is no checkpoint: that demo goes.
    err.str("");
    title->pending_demo = 1;
    EXPECT_EQ(title->serve(loop.run, enter), StopAction::serve_and_reanchor);
    EXPECT_EQ(err.str(), "Attract demo run skipped: its checkpoint is missing\n");
    EXPECT_EQ(title->ready_demos.size(), 1u);
    EXPECT_EQ(title->active_demo, -1);

    // A payload that is not a compressed checkpoint.
    std::vector<std::uint8_t> junk(40, 7);
    title->ready_demos[0].cache.save(junk);
    title->pending_demo = 0;
    title->serve(loop.run, enter);
    EXPECT_TRUE(title->ready_demos.empty());
    EXPECT_FALSE(demo_active.load());
    EXPECT_EQ(m.save_network_state(), before);
}

TEST_F(AttractDemosTest, TitleDirectorOffersADemoAndAStrayDemoEndsEarly) {
    Machine& m = *loop.machine;
    auto title = demos_for(m);
    title->attract_enabled.store(true);
    // No ready demo: the director runs and never enters one.
    EXPECT_EQ(stop_of([&] { title->between_slices(m.ctx.cycles); }).kind, "");
    EXPECT_TRUE(title->director.active);

    // With two ready demos the offer never repeats the demo played last.
    ReadyDemo d;
    ASSERT_TRUE(attract_demo_spec_read(spec_path, d.spec));
    // The two entries are identical, so the demo played last can be told apart only by its index,
    // not by its name.
    title->ready_demos = {d, d};
    title->active_demo = 1;
    title->director.in_flyover = true;
    title->director.realm = 5;
    poke(m, 0x8021CC00, 0x8008);
    poke(m, 0x8020170C, 0x8008);
    poke(m, 0x80155618, 0x2500);
    poke(m, 0x8021CCAC, 100);
    // A choice that varies between calls could avoid index 1 once by chance; twenty passes make
    // that unlikely. The offer, the pending index and the phase are put back each time because a
    // pass may use them up.
    for (int i = 0; i < 20; ++i) {
        title->director.offer_demo = true;
        title->pending_demo = -1;
        title->director.phase = 0;
        EXPECT_EQ(stop_of([&] { title->between_slices(m.ctx.cycles); }).kind, "attract_demo_enter");
        EXPECT_EQ(title->pending_demo, 0);
    }

    // A playing demo whose samples differ twice in a row closes quickly and ends.
    std::string text = read_text(spec_path);
    for (std::uint32_t i = 0; i < 4; ++i) text += "sample " + attract_demo_sample_text(sample_at(i)) + "\n";
    write_text(spec_path, text);
    ReadyDemo playing;
    ASSERT_TRUE(attract_demo_spec_read(spec_path, playing.spec));
    title->ready_demos = {playing};
    // The demo is made to look entered without serving a stop, so there is no saved game here and
    // the leave stops are only caught, not served.
    title->playing = true;
    title->progress = DemoProgress{};
    title->progress.demo = 0;
    title->progress.next_sample_cycle = kFrom;
    // The fade to 0 takes a millisecond and the clock moves two, so the curtain is fully closed
    // before the demo is watched.
    curtain.fade(0.0f, 0.001, clock.now_ns());
    clock.advance(2000000);
    for (std::uint32_t i = 0; i < 2; ++i) {
        m.ctx.cycles = kFrom + i * kSecond;
        // Seconds 5 and 6 are shown where 0 and 1 were recorded, so the clock reads 500 against 0.
        // While watching, sample 0 counts too, unlike in check_attract_demo: the pair is complete
        // at sample 1.
        game_at_second(m, i + 5);
        EXPECT_EQ(stop_of([&] { title->between_slices(m.ctx.cycles); }).kind, "");
    }
    EXPECT_TRUE(title->progress.ending);
    EXPECT_NE(out.str().find("Attract: demo castle left its recorded run at sample 1; ending it\n"),
              std::string::npos)
        << out.str();
    clock.advance(210000000);
    EXPECT_EQ(stop_of([&] { title->between_slices(m.ctx.cycles); }).kind, "attract_demo_leave")
        << "closed over 0.2 s when the curtain had not opened";

    // The title taking over ends the demo at once.
    title->progress.ending = false;
    attract_allowed.store(false);
    const RunResult taken = stop_of([&] { title->between_slices(m.ctx.cycles); });
    EXPECT_EQ(taken.kind, "attract_demo_leave");
    EXPECT_EQ(std::string(taken.message), "the title took over");
}

TEST_F(AttractDemosTest, TheRunThreadServesTheDemoStopsAndAPartyLeavesTheDemo) {
    Machine& m = *loop.machine;
    auto title = demos_for(m);
    // No demo is pending, so serving this stop only reports a skip and the run goes on to whatever
    // ends it.
    loop.raise_once("attract_demo_enter");
    const RunResult end = run_game(loop.run);
    const std::vector<std::uint8_t> live = m.save_network_state();
    EXPECT_NE(end.kind, "attract_demo_enter") << "served, not returned";
    EXPECT_NE(err.str().find("Attract demo run skipped: "), std::string::npos);

    // A demo playing when a party synchronises is left first.
    test::FakeBackend platform;
    loop.run.platform = &platform;
    // The game's state has to be stored before the demo counts as playing, because leaving
    // restores the machine from it.
    m.save_network_state(title->saved_state);
    title->playing = true;
    demo_active.store(true);
    RunResult sync;
    sync.kind = "network_checkpoint";
    // The party's stop goes through the normal dispatch. The demo must be gone when it returns, or
    // the demo's state would be shared instead of the game's.
    EXPECT_EQ(dispatch_stop(loop.run, sync, plan_slice(loop.run)), StopAction::serve_and_reanchor);
    EXPECT_FALSE(demo_active.load());
    EXPECT_FALSE(title->playing);
    EXPECT_TRUE(title->saved_state.empty());
}

}  // namespace
}  // namespace qel
