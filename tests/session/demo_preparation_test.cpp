// Attract demo preparation: the demo cache's key and file, the failure
// marker, and the start of a preparer (its command line, environment,
// settings file and pending mark) with a stand-in program.
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "runtime/import/digest.h"
#include "runtime/session/attract/demo_preparation.h"
#include "runtime/session/fast_boot/background_children.h"
#include "runtime/session/fast_boot/background_preparers.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/eventually.h"
#include "tests/support/text_file.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

// The temporary stream closes at the end of the statement, so the text is on disk before the next
// line runs. An existing file is replaced, which the tests use to change a replay or a marker in
// place.
void write_text(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

using testing::read_text;

class DemoPreparationTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(demos);
        fs::create_directories(caches);
        write_text(game.path() / "program", "program");
        write_text(game.path() / "disk.img", "disk");
        write_text(game.path() / "roms.zip", "roms");
        inputs.program = game.path() / "program";
        inputs.disk = game.path() / "disk.img";
        inputs.rom_set = game.path() / "roms.zip";
    }
    // A usable spec with one sample and its inputs.
    fs::path demo(const std::string& name, std::uint64_t to = 5000000000ull, const std::string& replay = "replay") {
        // The two files share their stem: demo("castle") writes castle.demo and castle.inputs, and
        // the cache file later takes the same stem, castle.cache.
        const fs::path p = demos / (name + ".demo");
        write_text(p, "QEL_ATTRACT_DEMO_V1\nshow_from 2500000000\nshow_to " + std::to_string(to) +
                          "\naxes 0\nsample 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15\n");
        write_text(demos / (name + ".inputs"), replay);
        return p;
    }
    // EXPECT is used because gtest's ASSERT macros need a function returning void. A spec that
    // fails to read therefore marks the test failed, but the caller goes on with whatever s holds.
    AttractDemoSpec spec_of(const fs::path& p) {
        AttractDemoSpec s;
        EXPECT_TRUE(attract_demo_spec_read(p, s));
        return s;
    }

    // Must stay ahead of demos and caches: members are initialized in declaration order, and both
    // paths are derived from game.path().
    test::ScratchDir game{"qel-demo-prep"};
    fs::path demos = game.path() / "demos";
    fs::path caches = game.path() / "caches";
    DemoCacheInputs inputs;
};

TEST_F(DemoPreparationTest, KeyTextCarriesTheDemoItsInputsAndTheTwoFlags) {
    const AttractDemoSpec spec = spec_of(demo("castle"));
    // The same six bytes that demo() writes by default. The key text carries their digest, so the
    // expected string is built from the bytes and not from a path.
    const std::vector<std::uint8_t> bytes{'r', 'e', 'p', 'l', 'a', 'y'};
    const std::string sha = sha256_fast::hex(bytes.data(), bytes.size());
    EXPECT_EQ(attract_demo_key_text(spec, bytes, false, false),
              "attract_demo_v1|castle|2500000000|5000000000|" + sha + "|00");
    EXPECT_EQ(attract_demo_key_text(spec, bytes, true, false).substr(0, 16), "attract_demo_v1|");
    struct Case {
        bool costs, dispatch;
        const char* tail;
    };
    // The first digit is the costs flag and the second the dispatch flag, so costs alone gives
    // "|10". Swapped digits would pass with equal flags but fail here.
    for (const Case& c : {Case{false, true, "|01"}, Case{true, false, "|10"}, Case{true, true, "|11"}}) {
        const std::string t = attract_demo_key_text(spec, bytes, c.costs, c.dispatch);
        // Three characters are the bar and the two digits.
        EXPECT_EQ(t.substr(t.size() - 3), c.tail);
    }
}

TEST_F(DemoPreparationTest, PreparedCacheLivesInTheFolderAndFollowsTheInputs) {
    const AttractDemoSpec spec = spec_of(demo("castle"));
    CastleBootCache cache;
    prepare_attract_demo(cache, spec, caches, inputs);
    EXPECT_EQ(cache.path, caches / "castle.cache");
    // A SHA-256 digest in hex: 32 bytes, two digits each.
    ASSERT_EQ(cache.key.size(), 64u);

    // The same files give the same key; a changed byte of the inputs, or
    // other run flags, another one.
    CastleBootCache again;
    prepare_attract_demo(again, spec, caches, inputs);
    EXPECT_EQ(again.key, cache.key);
    // As long as "replay", so a key that followed just the name or size of the file would not
    // change.
    write_text(spec.inputs, "replaz");
    CastleBootCache changed;
    prepare_attract_demo(changed, spec, caches, inputs);
    EXPECT_NE(changed.key, cache.key);
    DemoCacheInputs costs = inputs;
    costs.interpreter_costs = true;
    CastleBootCache other;
    prepare_attract_demo(other, spec, caches, costs);
    // Compared with changed and not with cache, because the inputs file now holds "replaz".
    // Against cache.key the changed replay alone would make the keys differ and hide a flag that
    // is ignored.
    EXPECT_NE(other.key, changed.key);

    // A saved cache counts as ready only under its own key.
    cache.save({1, 2, 3, 4});
    EXPECT_EQ(cache.stored_key(), cache.key);
    // Both caches name castle.cache, so this one finds the file that was just saved, but under a
    // key other than its own.
    EXPECT_NE(changed.stored_key(), changed.key);

    // Missing inputs or game files throw.
    AttractDemoSpec lost = spec;
    lost.inputs = demos / "nothing.inputs";
    CastleBootCache failing;
    EXPECT_ANY_THROW(prepare_attract_demo(failing, lost, caches, inputs));
    DemoCacheInputs no_disk = inputs;
    no_disk.disk = game.path() / "gone.img";
    // The spec's own inputs are present here, so the missing disk image is the one cause left for
    // the throw.
    EXPECT_ANY_THROW(prepare_attract_demo(failing, spec, caches, no_disk));
}

TEST_F(DemoPreparationTest, FailureMarkerHoldsTheKeyItFailedUnder) {
    CastleBootCache cache;
    prepare_attract_demo(cache, spec_of(demo("castle")), caches, inputs);
    EXPECT_EQ(attract_demo_failure_marker(cache), caches / "castle.cache.failed");
    EXPECT_FALSE(attract_demo_failed_before(cache));
    // Written by hand in the marker's form, the key and a newline; the comparison has to cope with
    // that newline.
    write_text(attract_demo_failure_marker(cache), cache.key + "\n");
    EXPECT_TRUE(attract_demo_failed_before(cache));
    // Right in length but a different key. A failure thus blocks just the key it happened under,
    // and changed inputs get another try.
    write_text(attract_demo_failure_marker(cache), std::string(64, 'f') + "\n");
    EXPECT_FALSE(attract_demo_failed_before(cache)) << "another key: prepared again";
}

// The budget is the demo's end plus 500000000 cycles: 7000000000 gives 7500000000. The steps value
// is the largest 64-bit unsigned number, so in practice the cycle budget is the limit that counts.
// Nothing is opened, so the /d paths need not exist.
TEST_F(DemoPreparationTest, PreparerArgumentsEndWithTheCycleBudget) {
    const AttractDemoSpec spec = spec_of(demo("castle", 7000000000ull));
    DemoPreparerLaunch launch;
    launch.disk = "/d/disk.img";
    launch.rom_set = "/d/roms.zip";
    const std::vector<std::string> args = attract_demo_preparer_arguments(spec, caches / "prepare_settings.ini", launch);
    const std::vector<std::string> expected = {
        "--native-boot", "--elf-from-disk", "--disk", "/d/disk.img", "--rom-zip", "/d/roms.zip",
        "--interpreter-costs", "--dispatch-exceptions", "--steps", "18446744073709551615", "--input-replay",
        spec.inputs.string(), "--window", "--width", "320", "--height", "240", "--mode", "windowed", "--volume", "0",
        "--settings", (caches / "prepare_settings.ini").string(), "--cycle-budget", "7500000000"};
    EXPECT_EQ(args, expected);
}

class PreparerSpawnTest : public DemoPreparationTest {
protected:
    void SetUp() override {
        DemoPreparationTest::SetUp();
        program = game.path() / "preparer.sh";
        // The script writes one line per argument and per environment variable into a .part file
        // and renames it when complete. A test that sees report.txt therefore never reads half a
        // report.
        write_text(program, "#!/bin/sh\n{ for a in \"$@\"; do echo \"arg:$a\"; done; env | sed 's/^/env:/'; } > '" +
                                report.string() + ".part' && mv '" + report.string() + ".part' '" + report.string() +
                                "'\n");
        // A file made by a stream has no execute permission, and the script could not be started
        // without it.
        fs::permissions(program, fs::perms::owner_all);
        launch.disk = inputs.disk.string();
        launch.rom_set = inputs.rom_set.string();
        launch.program = program;
    }
    std::string wait_for_report() {
        test::eventually([&] { return fs::exists(report); }, std::chrono::milliseconds(5));
        return read_text(report);
    }
    // TearDown runs before the fixture's members are destroyed, so the scratch folder still exists
    // while the children are stopped.
    void TearDown() override { background_children_stop(); }

    fs::path program, report = game.path() / "report.txt";
    DemoPreparerLaunch launch;
};

TEST_F(PreparerSpawnTest, StartsThePreparerOfTheFirstDemoWithTheRestQueued) {
    const std::string a = demo("alpha").string(), b = demo("beta").string(), c = demo("gamma").string();
    // The preparer is given the run's record.
    launch.renderer = renderer_record_with({}, {{"QEL_HUD_STYLE", "inline"}});
    pid_t pid = 0;
    const bool started = spawn_attract_demo_preparers({a, b, c}, caches, launch, &pid);
    ASSERT_TRUE(started);
    EXPECT_GT(pid, 0);
    const std::string r = wait_for_report();
    EXPECT_NE(r.find("env:QEL_HUD_STYLE=inline\n"), std::string::npos) << r;
    // A setting that the record does not carry must not turn up in the child.
    EXPECT_EQ(r.find("env:QEL_SCENE_ASPECT="), std::string::npos) << r;
    EXPECT_NE(r.find("env:QEL_ATTRACT_DEMO_PREPARE=" + a + "\n"), std::string::npos) << r;
    EXPECT_NE(r.find("env:QEL_ATTRACT_DEMO_CACHE_DIR=" + caches.string() + "\n"), std::string::npos);
    EXPECT_NE(r.find("env:QEL_ATTRACT_DEMO_QUEUE=" + b + "|" + c + "\n"), std::string::npos);
    // Searching for both lines as one string proves that the path directly follows its option.
    EXPECT_NE(r.find("arg:--input-replay\narg:" + (demos / "alpha.inputs").string() + "\n"), std::string::npos);
    EXPECT_NE(r.find("arg:--headless\n"), std::string::npos);
    EXPECT_EQ(r.find("env:QEL_PREPARE_CASTLE_CACHE="), std::string::npos);
    EXPECT_EQ(read_text(caches / "prepare_settings.ini"), std::string(kPreparerSettingsLine) + "\n");
    // The second line is the process id handed back through the last argument, which ties the mark
    // to this child.
    EXPECT_EQ(read_text(caches / "preparing.pending"), "attract_demos\n" + std::to_string(pid) + "\n");
}

TEST_F(PreparerSpawnTest, AListOfOneHasNoQueueAndAnExistingSettingsFileStays) {
    write_text(caches / "prepare_settings.ini", "volume = 3\n");
    ::setenv("QEL_ATTRACT_DEMO_QUEUE", "left|from|the|parent", 1);
    // The parent's variable is set around this call alone and removed before the ASSERT, which
    // could leave the test early and let the value leak into later tests.
    const bool started = spawn_attract_demo_preparers({demo("alpha").string()}, caches, launch);
    ::unsetenv("QEL_ATTRACT_DEMO_QUEUE");
    ASSERT_TRUE(started);
    const std::string r = wait_for_report();
    EXPECT_EQ(r.find("QEL_ATTRACT_DEMO_QUEUE="), std::string::npos) << r;
    EXPECT_EQ(read_text(caches / "prepare_settings.ini"), "volume = 3\n");
}

TEST_F(PreparerSpawnTest, NothingStartsForAnEmptyListAnUnusableSpecOrAMissingProgram) {
    EXPECT_FALSE(spawn_attract_demo_preparers({}, caches, launch));
    EXPECT_FALSE(spawn_attract_demo_preparers({(demos / "missing.demo").string()}, caches, launch));
    DemoPreparerLaunch broken = launch;
    broken.program = game.path() / "no-such-program";
    EXPECT_FALSE(spawn_attract_demo_preparers({demo("alpha").string()}, caches, broken));
    // Covers all three refusals at once, including the one where the spec was usable and just the
    // program was missing.
    EXPECT_FALSE(fs::exists(caches / "preparing.pending"));
    // An absent report proves little right after the call, so a wrongly started script gets 50 ms
    // to write one.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(fs::exists(report));
}

}  // namespace
}  // namespace qel
