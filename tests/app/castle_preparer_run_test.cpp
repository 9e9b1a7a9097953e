// The background castle preparer end to end, over whole processes of the
// program. Play starts of the real program over the castle probe (a guest
// program that walks the start-up words into castle gameplay): the first
// start takes the castle checkpoint itself, the next restores it and starts
// the fly-over preparer, a copy of the program with its own environment,
// and ends it at its own exit while it is still at work; the start after
// that starts another, which restores the castle too and records the
// fly-over set, and the next start finds the set complete. The test holds
// processes stopped (SIGSTOP) to choose which end comes first, so the order
// never depends on the machine's speed. A --prepare import of the
// fixture-facts build starts the castle preparer for its data root, marked
// pending under the first start's key.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "runtime/app/start/data_folder.h"
#include "runtime/board/hardware.h"
#include "runtime/machine/machine.h"
#include "runtime/session/fast_boot/background_preparers.h"
#include "runtime/session/fast_boot/castle_boot_cache.h"
#include "runtime/settings/pc_settings.h"
#include "tests/app/child_process.h"
#include "tests/app/game_disk_fixture.h"
#include "tests/app/play_run_options.h"
#include "tests/app/preparer_processes.h"
#include "tests/import/import_fixture.h"
#include "tests/sound/qsn2_fixture.h"
#include "tests/support/eventually.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using namespace qel::import_test;

using testing::parent_of;
using testing::process_running;
using testing::proc_entries;
using testing::running_copy;

bool has(const std::vector<std::string>& entries, const std::string& entry) {
    for (const std::string& e : entries)
        if (e == entry) return true;
    return false;
}

bool has_name(const std::vector<std::string>& entries, const std::string& name) {
    for (const std::string& e : entries)
        if (e.rfind(name + "=", 0) == 0) return true;
    return false;
}

// Holds a process where it is, and lets it go on.
void stop(long long pid) {
    if (pid > 0) ::kill(static_cast<pid_t>(pid), SIGSTOP);
}
void resume(long long pid) {
    if (pid > 0) ::kill(static_cast<pid_t>(pid), SIGCONT);
}

std::string text_of(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> stage_folders(const fs::path& saves) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(saves))
        if (e.path().filename().string().find(".stage-") != std::string::npos)
            names.push_back(e.path().filename().string());
    return names;
}

// Ends the preparers a failed expectation left running, copies of `binary` only.
void end_left_preparers(const std::vector<long long>& pids, const std::string& binary) {
    for (long long pid : pids)
        if (running_copy(pid, binary)) ::kill(static_cast<pid_t>(pid), SIGKILL);
}

// The probe's ELF padded to a program size.
Bytes castle_probe(std::size_t size) {
    Bytes program = read_bytes(QEL_TEST_CASTLE_PROBE_ELF);
    if (program.empty() || program.size() > size) return {};
    program.resize(size, 0);
    return program;
}

// ---- Play starts of the program ----

class CastleFastBootRuns : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(cwd);
        ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
        const Bytes program = castle_probe(release_facts().game_program_size);
        ASSERT_FALSE(program.empty());
        testing::write_game_disk(disk, program);
        // The boot-loader stand-in waits for the game's start word.
        write_bytes(zip.string(), build_zip({ZipEntry("marlosio.bin", qsn_test::boot_loader_rom())}).bytes);
    }
    void TearDown() override { end_left_preparers(started, QEL_PORT_BINARY); }
    struct Preparer {
        testing::ChildResult game;
        long long child = 0;
        std::vector<std::string> env, args;
    };
    // A start of the game that marks a preparer for `key`: once the mark
    // names a child of the game that runs its own program image (its
    // variables and arguments readable: the spawn returns to the game
    // before the child's new image is fully set up), they are read and
    // `caught` gets the child's id and the game's.
    template <typename Caught>
    Preparer start_and_catch_preparer(const std::string& key, Caught caught) {
        Preparer p;
        std::thread game([&] { p.game = play("16000000"); });
        test::eventually(
            [&] {
                const testing::PreparerMark m = testing::read_preparer_mark(castle_path);
                if (m.pid <= 0 || m.key != key || !process_running(m.pid)) return false;
                const long long game_pid = parent_of(m.pid);
                if (parent_of(game_pid) != ::getpid()) return false;
                p.env = proc_entries(m.pid, "environ");
                p.args = proc_entries(m.pid, "cmdline");
                if (p.env.empty() || p.args.empty()) return false;
                p.child = m.pid;
                started.push_back(p.child);
                caught(p.child, game_pid);
                return true;
            },
            std::chrono::milliseconds(1));
        game.join();
        return p;
    }
    testing::ChildResult play(const std::string& steps) {
        return testing::run_child(QEL_PORT_BINARY, arguments(steps), cwd, {{"XDG_CACHE_HOME", cache.string()}});
    }
    std::vector<std::string> arguments(const std::string& steps) const {
        return {"--play",     "--headless",  "--steps", steps, "--save-dir", saves.string(),
                "--disk",     disk.string(), "--rom-zip", zip.string()};
    }

    ScratchDir scratch;
    fs::path cwd = scratch.path() / "cwd";
    fs::path cache = scratch.path() / "cache";
    fs::path saves = scratch.path() / "saves";
    fs::path disk = scratch.path() / "disk.img";
    fs::path zip = scratch.path() / "set.zip";
    fs::path castle_path = saves / "castle-boot.cache";
    std::vector<long long> started;
};

TEST_F(CastleFastBootRuns, ThePreparerOfTheNextStartRecordsItsEntryAndEndsWithTheGame) {
    // 1. No castle entry: the start boots natively and leaves its play saves.
    const testing::ChildResult first = play("1000");
    ASSERT_EQ(first.code, 2) << first.out << first.err;
    EXPECT_EQ(first.out.find("Fast boot: restored"), std::string::npos) << first.out;
    EXPECT_NE(first.out.find("Loaded game executable /CODE/vmunix"), std::string::npos) << first.out;

    // The castle checkpoint for this launch and these saves, as a preparer
    // saves it once the game's castle gameplay has settled (that takes
    // seconds of game time; the watch's own tests hold the castle point).
    std::string key;
    {
        CastleBootCache castle;
        castle.configure(saves, QEL_PORT_BINARY, disk, zip, launch_config_text(PcSettings{}));
        qel_hardware_reset();
        Machine machine(8u << 20);
        load_elf_image(machine, castle_probe(release_facts().game_program_size), disk.string() + ":/CODE/vmunix");
        machine.attach_disk(disk.string());
        attach_qsn_rom_bytes(machine, qsn_test::boot_loader_rom(), zip.string() + ":marlosio.bin");
        machine.options = testing::play_run_options();   // the options the play run restores it under
        castle.save(machine.save_network_state());
        key = castle.key;
    }

    // 2. The next start restores it and starts the fly-over preparer, marked
    // pending with the child's id. The child gets the preparer's variables
    // and this start's arguments. Held stopped, it is still at work when
    // the game ends, and the game ends it with itself.
    const Preparer held = start_and_catch_preparer(key, [](long long child, long long) { stop(child); });
    EXPECT_EQ(held.game.code, 2) << held.game.out << held.game.err;
    EXPECT_NE(held.game.out.find("Fast boot: restored castle gameplay at "), std::string::npos)
        << held.game.out << held.game.err;
    EXPECT_EQ(held.game.out.find("Loaded game executable"), std::string::npos) << held.game.out;
    EXPECT_NE(held.game.out.find("Fast boot: the fly-over checkpoints are prepared in the background\n"),
              std::string::npos)
        << held.game.out;
    ASSERT_GT(held.child, 0) << "no preparer was marked";
    EXPECT_TRUE(has(held.env, "QEL_PREPARE_CASTLE_CACHE=background"));
    EXPECT_TRUE(has(held.env, "QEL_NO_MESSAGE_BOX=1"));
    EXPECT_TRUE(has(held.env, "XDG_CACHE_HOME=" + cache.string()));  // the game's own variables stay
    std::vector<std::string> expected_args{QEL_PORT_BINARY};
    for (const std::string& a : arguments("16000000")) expected_args.push_back(a);
    expected_args.push_back("--headless");
    EXPECT_EQ(held.args, expected_args);
    EXPECT_FALSE(running_copy(held.child, QEL_PORT_BINARY)) << "the fly-over preparer outlived the game";
    EXPECT_FALSE(fs::exists(saves / "flyover-boot.done")) << "the held preparer recorded nothing";

    // The start after that finds the ended preparer's mark, starts another
    // and (held stopped itself until the child is done, so that its end
    // cannot come first) the child restores the castle as well and, finding
    // no realm it could fly, records the fly-over set under the castle key.
    const Preparer done = start_and_catch_preparer(key, [](long long child, long long game) {
        stop(game);
        EXPECT_TRUE(testing::wait_for_process_end(child)) << "the preparer did not finish";
        resume(game);
    });
    EXPECT_EQ(done.game.code, 2) << done.game.out << done.game.err;
    EXPECT_NE(done.game.out.find("Fast boot: the fly-over checkpoints are prepared in the background\n"),
              std::string::npos)
        << done.game.out;
    ASSERT_GT(done.child, 0) << "no preparer was marked";
    EXPECT_FALSE(running_copy(done.child, QEL_PORT_BINARY));
    EXPECT_EQ(text_of(saves / "flyover-boot.done"), key);
    EXPECT_TRUE(stage_folders(saves).empty());

    // 3. With the set recorded for this key no preparer is started again.
    const testing::ChildResult third = play("1000");
    EXPECT_EQ(third.code, 2) << third.out << third.err;
    EXPECT_NE(third.out.find("Fast boot: restored castle gameplay at "), std::string::npos) << third.out;
    EXPECT_EQ(third.out.find("prepared in the background"), std::string::npos) << third.out;
}

// ---- The castle preparer of an import ----

class ImportCastlePreparerRun : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(cwd);
        fs::create_directories(in);
        const ReleaseFacts facts = small_release_facts();
        write_fixture_disk(disk.string(), facts, castle_probe(facts.game_program_size));
        write_fixture_rom_set(zip.string());
    }
    void TearDown() override { end_left_preparers(started, QEL_FIXTURE_PORT_BINARY); }

    ScratchDir scratch;
    fs::path cwd = scratch.path() / "cwd";
    fs::path in = scratch.path() / "in";
    fs::path data = scratch.path() / "D";
    fs::path disk = in / "fx.img";
    fs::path zip = in / "fx.zip";
    std::vector<long long> started;
};

TEST_F(ImportCastlePreparerRun, StartsTheCastlePreparerMarkedUnderTheFirstStartsKey) {
    // The import runs in a parent without the preparer's variables.
    const testing::ChildResult import = testing::run_child(
        QEL_FIXTURE_PORT_BINARY,
        {"--prepare", "--data", data.string(), "--disk", disk.string(), "--rom-zip", zip.string()}, cwd,
        {{"QEL_NO_MESSAGE_BOX", testing::kUnset}});
    ASSERT_EQ(import.code, 0) << import.out << import.err;
    EXPECT_NE(import.out.find("Import: preparing the first start's castle checkpoint in the background\n"),
              std::string::npos)
        << import.out;
    EXPECT_EQ(import.err.find("Castle checkpoint mark skipped: "), std::string::npos) << import.err;

    // The mark names the preparer, which outlives the import, under the key
    // that the first play start of the data root computes.
    const fs::path castle_path = data / "saves" / "castle-boot.cache";
    const testing::PreparerMark mark = testing::read_preparer_mark(castle_path);
    ASSERT_GT(mark.pid, 0) << "no pending mark";
    started.push_back(mark.pid);
    CastleBootCache first_start;
    first_start.configure(data / "saves", QEL_FIXTURE_PORT_BINARY, data / "game" / "tolvank.img",
                          data / "game" / "tolvank.zip", launch_config_text(PcSettings{}));
    EXPECT_EQ(mark.key, first_start.key);

    // While it runs, its variables and arguments can be read.
    const std::vector<std::string> env = proc_entries(mark.pid, "environ");
    if (!env.empty()) {
        EXPECT_TRUE(has(env, "QEL_PREPARE_CASTLE_CACHE=background"));
        EXPECT_TRUE(has(env, "QEL_NO_MESSAGE_BOX=1"));
        EXPECT_TRUE(has_name(env, "HOME"));
        EXPECT_EQ(proc_entries(mark.pid, "cmdline"),
                  (std::vector<std::string>{QEL_FIXTURE_PORT_BINARY, "--data", data.string(), "--headless"}));
    }
    EXPECT_TRUE(testing::wait_for_process_end(mark.pid)) << "the preparer did not end";
}

}  // namespace
}  // namespace qel
