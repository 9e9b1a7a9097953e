// Fast boot at start: which launches may fast boot, a castle checkpoint saved
// by one run and restored by the next, stale, damaged and refused caches
// falling back to native boot, the castle preparer's early ends, the waits
// that keep the window answered, and the fast-boot watch over guest RAM.
#include "runtime/app/run/start/fast_boot_start.h"
#include "runtime/app/run/host_facts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include "runtime/app/run/board_assembly.h"
#include "runtime/app/start/command_line.h"
#include "runtime/app/start/data_folder.h"
#include "runtime/session/game_services.h"
#include "tests/session/session_fakes.h"
#include "runtime/board/hardware.h"
#include "runtime/cpu/stop.h"
#include "runtime/import/release_facts.h"
#include "runtime/machine/machine.h"
#include "runtime/session/fast_boot/checkpoint_compression.h"
#include "runtime/session/session_flags.h"
#include "tests/app/child_process.h"
#include "tests/app/game_disk_fixture.h"
#include "tests/app/play_run_options.h"
#include "tests/board/support/fsys_image_builder.h"
#include "tests/import/import_fixture.h"
#include "tests/import/scratch_dir.h"
#include "tests/import/zip_fixture.h"
#include "tests/sound/qsn2_fixture.h"
#include "tests/support/eventually.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kMarkerOffset = 0x300000;
constexpr std::uint32_t kMarker = 0xC0FFEE42u;

Bytes read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_bytes(const fs::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::uint32_t ram_word(const Machine& m, std::size_t offset) {
    std::uint32_t v;
    std::memcpy(&v, m.ram.data() + offset, 4);
    return v;
}

void set_ram_word(Machine& m, std::size_t offset, std::uint32_t v) { std::memcpy(m.ram.data() + offset, &v, 4); }

// ---- Which launches may fast boot ----

struct LaunchCase {
    const char* name;
    void (*change)(CommandLineOptions&, PcSettings&, FastBootEnvironment&, bool& saves);
    bool allowed;
    bool castle;
};

TEST(FastBootLaunchTable, OnlyAWindowedNativeBootOfTheDiskProgramUsesTheCaches) {
    const LaunchCase cases[] = {
        {"play run", [](CommandLineOptions&, PcSettings&, FastBootEnvironment&, bool&) {}, true, true},
        {"no window", [](CommandLineOptions& o, PcSettings&, FastBootEnvironment&, bool&) { o.window_run = false; },
         false, false},
        {"no native boot", [](CommandLineOptions& o, PcSettings&, FastBootEnvironment&, bool&) { o.native_boot = false; },
         false, false},
        {"skip_boot off", [](CommandLineOptions&, PcSettings& s, FastBootEnvironment&, bool&) { s.skip_boot = false; },
         false, false},
        {"QEL_NO_FAST_BOOT", [](CommandLineOptions&, PcSettings&, FastBootEnvironment& e, bool&) { e.no_fast_boot = true; },
         false, false},
        {"input replay", [](CommandLineOptions& o, PcSettings&, FastBootEnvironment&, bool&) { o.input_replay = "r.rpl"; },
         false, false},
        {"program file", [](CommandLineOptions& o, PcSettings&, FastBootEnvironment&, bool&) { o.program_from_disk = false; },
         true, false},
        {"entry override", [](CommandLineOptions& o, PcSettings&, FastBootEnvironment&, bool&) { o.entry_given = true; },
         true, false},
        {"RAM image", [](CommandLineOptions& o, PcSettings&, FastBootEnvironment&, bool&) { o.ram_image = "ram.bin"; },
         true, false},
        {"CPU state", [](CommandLineOptions& o, PcSettings&, FastBootEnvironment&, bool&) { o.cpu_state = "cpu.txt"; },
         true, false},
        {"Nile state", [](CommandLineOptions& o, PcSettings&, FastBootEnvironment&, bool&) { o.nile_state = "n.bin"; },
         true, false},
        {"UART state", [](CommandLineOptions& o, PcSettings&, FastBootEnvironment&, bool&) { o.uart_state = "u.txt"; },
         true, false},
        {"--rtc", [](CommandLineOptions& o, PcSettings&, FastBootEnvironment&, bool&) { o.rtc_given = true; }, true, false},
        {"--rtc-state", [](CommandLineOptions& o, PcSettings&, FastBootEnvironment&, bool&) { o.rtc_state = "rtc.bin"; },
         true, false},
        {"--mod-pack", [](CommandLineOptions& o, PcSettings&, FastBootEnvironment&, bool&) { o.mod_pack = "pack"; },
         true, false},
        {"--import-screen", [](CommandLineOptions& o, PcSettings&, FastBootEnvironment&, bool&) { o.import_screen = true; },
         true, false},
        {"no play saves", [](CommandLineOptions&, PcSettings&, FastBootEnvironment&, bool& saves) { saves = false; },
         true, false},
        {"no ROM set", [](CommandLineOptions& o, PcSettings&, FastBootEnvironment&, bool&) { o.rom_zip.clear(); },
         true, false},
    };
    for (const LaunchCase& c : cases) {
        SCOPED_TRACE(c.name);
        CommandLineOptions o;
        o.window_run = o.native_boot = o.program_from_disk = true;
        o.rom_zip = "roms/tolvank.zip";
        PcSettings s;
        FastBootEnvironment e;
        bool saves = true;
        c.change(o, s, e, saves);
        const FastBootLaunch l = fast_boot_launch(o, s, e, saves);
        EXPECT_EQ(l.allowed, c.allowed);
        EXPECT_EQ(l.castle, c.castle);
    }
}

TEST(FastBootEnvironmentSwitches, ArePresenceTestsAndThePreparerKind) {
    class Env final : public ProcessEnvironment {
    public:
        std::map<std::string, std::string> values;
        std::optional<std::string> get(const std::string& n) const override {
            const auto it = values.find(n);
            return it == values.end() ? std::nullopt : std::optional<std::string>(it->second);
        }
        bool set(const std::string&, const std::string&) override { return false; }
        bool writable() const override { return false; }
    } env;
    env.values = {{"QEL_NO_FAST_BOOT", ""}, {"QEL_PREPARE_CASTLE_CACHE", "1"}};
    FastBootEnvironment e = read_fast_boot_environment(env);
    EXPECT_TRUE(e.no_fast_boot);
    EXPECT_TRUE(e.castle_preparer);
    EXPECT_FALSE(e.background_preparer);
    EXPECT_FALSE(e.no_flyover_boot);
    EXPECT_TRUE(castle_preparer_ends_early(PcSettings{}, e));

    env.values = {{"QEL_PREPARE_CASTLE_CACHE", "background"}, {"QEL_NO_FLYOVER_BOOT", "0"}};
    e = read_fast_boot_environment(env);
    EXPECT_TRUE(e.background_preparer);
    EXPECT_TRUE(e.no_flyover_boot);
    EXPECT_FALSE(castle_preparer_ends_early(PcSettings{}, e));
    PcSettings no_skip;
    no_skip.skip_boot = false;
    EXPECT_TRUE(castle_preparer_ends_early(no_skip, e));
    EXPECT_FALSE(castle_preparer_ends_early(no_skip, FastBootEnvironment{}));   // not a preparer
}

// ---- The castle caches over a real board ----

class FastBootStage : public ::testing::Test {
public:
    void SetUp() override {
        g_fast_boot.store(0);
        program = read_bytes(QEL_TEST_PROGRAM_ELF);
        ASSERT_FALSE(program.empty());
        test::FsysImageBuilder b;
        const std::uint32_t code = b.add_dir(test::FsysImageBuilder::kRoot, "CODE");
        const std::uint32_t vmunix = b.add_file(code, "vmunix", program);
        test::BuiltImage img = b.build();
        for (unsigned c = 0; c < 3; ++c) img.put32(512 + 0x50 + 4 * c, img.header_sector.at(vmunix)[c]);
        img.write(disk.string(), release_facts().raw_disk_size);
        write_bytes(rom, import_test::build_zip({import_test::ZipEntry("marlosio.bin", qsn_test::boot_loader_rom())}).bytes);
        write_bytes(own, program);   // stands in for the program's own file
        fs::create_directories(saves);

        options.window_run = options.native_boot = options.program_from_disk = true;
        options.disk_image = disk.string();
        options.rom_zip = rom.string();
        options.rtc_seed = "2001-02-03T04:05:06";

        services.pending = [this](const fs::path&, const std::string&, std::uint32_t) { return pending; };
        services.spawn_refresh = [this](const RendererRecord& renderer, pid_t* pid) {
            ++spawns;
            spawned_with = renderer;
            *pid = 4242;
            return 0u;
        };
        services.set_game_status = [this](std::uint32_t w) { statuses.push_back(w); };
    }
    void TearDown() override { g_fast_boot.store(0); }

    AssembledBoard assemble(bool fast_boot_ready) {
        BoardInputs inputs;
        inputs.fast_boot_ready = fast_boot_ready;
        inputs.program_bytes = program;
        inputs.window_run = true;
        std::ostringstream sink;
        return assemble_board(options, settings, std::move(inputs), OutputPathGuard{}, sink, sink, gpu::no_scene_source());
    }

    BootPrepInputs prep_inputs() {
        BootPrepInputs in = boot_prep_inputs(options, settings, env, saves, own);
        in.checks.log = [](const std::string&) {};
        in.shuffle = [](std::vector<int>&) {};
        return in;
    }

    CastleBootCache castle_cache() {
        CastleBootCache c;
        c.configure(saves, own, disk, rom, launch_config_text(settings));
        return c;
    }

    // What an earlier run leaves: the castle checkpoint of a natively booted
    // board, marked in RAM so a restore can be told from a boot.
    // The board is one process-wide object: one machine lives at a time.
    void save_castle_entry() {
        board.machine.reset();
        board = assemble(false);
        set_ram_word(*board.machine, kMarkerOffset, kMarker);
        castle_cache().save(board.machine->save_network_state());
        board.machine.reset();
    }

    FastBootInputs stage_inputs() {
        FastBootInputs in;
        in.launch = fast_boot_launch(options, settings, env, true);
        in.env = env;
        in.program_start = std::chrono::steady_clock::now();
        in.disk_image = options.disk_image;
        in.rtc_seed = options.rtc_seed;
        in.prep = prep_inputs();
        in.renderer = run_record;
        return in;
    }

    // The next run: preparation, assembly (deferred when it found a
    // checkpoint, or when `force_deferred`) and the stage.
    FastBootState next_run(bool force_deferred = false) {
        board.machine.reset();
        FastBootState state;
        BootPrepResult prep = prepare_boot(prep_inputs());
        EXPECT_FALSE(prep.error);
        take_boot_preparation(state, prep);
        board = assemble(force_deferred || !state.checkpoint.empty());
        state.start_pc = board.start_address;
        DeferredProgram deferred{board.program_loaded, &board.program_bytes};
        run_fast_boot_stage(state, stage_inputs(), *board.machine, deferred, services, out, err);
        return state;
    }

    import_test::ScratchDir scratch;
    fs::path disk = scratch.path() / "disk.img";
    fs::path rom = scratch.path() / "set.zip";
    fs::path own = scratch.path() / "qel_port";
    fs::path saves = scratch.path() / "saves";
    Bytes program;
    AssembledBoard board;
    CommandLineOptions options;
    PcSettings settings;
    FastBootEnvironment env;
    FastBootServices services;
    PendingState pending = PendingState::none;
    int spawns = 0;
    // The run's record, which a fly-over preparer is given.
    RendererRecord run_record = renderer_record_with({}, {{"QEL_SCENE_ASPECT", "21:9"}});
    RendererRecord spawned_with;   // the record the last preparer was given
    std::vector<std::uint32_t> statuses;
    std::ostringstream out, err;
};

TEST_F(FastBootStage, ACastleCheckpointSavedByOneRunIsRestoredByTheNext) {
    save_castle_entry();
    const FastBootState state = next_run();

    EXPECT_FALSE(board.program_loaded);   // assembly left the program to the stage
    EXPECT_TRUE(state.restored);
    EXPECT_EQ(state.realm, -1);
    EXPECT_FALSE(state.castle_to_prepare);
    EXPECT_EQ(ram_word(*board.machine, kMarkerOffset), kMarker);
    EXPECT_EQ(state.start_pc, static_cast<std::uint32_t>(board.machine->ctx.pc));
    EXPECT_EQ(state.start_pc, 0xA0000000u);
    EXPECT_EQ(board.machine->program_path, disk.string() + ":/CODE/vmunix");
    EXPECT_EQ(out.str().rfind("Fast boot: restored castle gameplay at ", 0), 0u) << out.str();
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_NE(statuses[0] & 0x80000000u, 0u);
    EXPECT_EQ(g_fast_boot.load(), 0);   // a restore shows the game at once
    EXPECT_EQ(err.str(), "");

    // No fly-over set for the key yet: one background preparer, marked,
    // given the run's record.
    EXPECT_EQ(spawns, 1);
    ASSERT_NE(spawned_with.aspect.text(), nullptr);
    EXPECT_STREQ(spawned_with.aspect.text(), "21:9");
    EXPECT_NE(out.str().find("Fast boot: the fly-over checkpoints are prepared in the background\n"),
              std::string::npos);
    EXPECT_EQ(read_bytes(fs::path(state.castle.path.string() + ".pending")).size(), 64u + 1 + 4 + 1);

    // With the set recorded for this key no preparer is started.
    write_bytes(state.done_file, Bytes(state.castle.key.begin(), state.castle.key.end()));
    spawns = 0;
    next_run();
    EXPECT_EQ(spawns, 0);
}

TEST_F(FastBootStage, AReadyFlyOverIsPreferredAndRecordedAsTheLastOneShown) {
    save_castle_entry();
    board = assemble(false);
    set_ram_word(*board.machine, kMarkerOffset, kMarker + 4);
    CastleBootCache flyover;
    flyover.path = flyover_cache_path(saves, 4);
    flyover.key = castle_cache().key;
    flyover.save(net::compress_checkpoint(board.machine->save_network_state()));

    const FastBootState state = next_run();
    EXPECT_TRUE(state.restored);
    EXPECT_EQ(state.realm, 4);
    EXPECT_EQ(ram_word(*board.machine, kMarkerOffset), kMarker + 4);
    EXPECT_EQ(out.str().rfind("Fast boot: restored fly-over of realm 4 at ", 0), 0u) << out.str();
    const Bytes last = read_bytes(saves / "flyover-boot.last");
    EXPECT_EQ(std::string(last.begin(), last.end()), "4\n");
    EXPECT_EQ(g_fast_boot.load(), 0);
}

TEST_F(FastBootStage, StaleDamagedAndRefusedCachesFallBackToNativeBootAndArePreparedAfresh) {
    struct Case {
        const char* name;
        void (*spoil)(FastBootStage&);
        bool prep_finds_it;   // the key and digest pass; the machine refuses the checkpoint
    };
    const Case cases[] = {
        {"changed launch configuration", [](FastBootStage& t) { t.settings.joystick_mode = "4way"; }, false},
        {"changed disk image",
         [](FastBootStage& t) {
             fs::last_write_time(t.disk, fs::last_write_time(t.disk) + std::chrono::seconds(5));
         },
         false},
        {"damaged payload",
         [](FastBootStage& t) {
             const fs::path path = t.saves / "castle-boot.cache";
             Bytes bytes = read_bytes(path);
             bytes[bytes.size() / 2] ^= 0x01;
             write_bytes(path, bytes);
         },
         false},
        {"checkpoint the machine refuses",
         [](FastBootStage& t) { t.castle_cache().save(Bytes(4096, 0x5A)); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings = PcSettings{};
        out.str("");
        err.str("");
        save_castle_entry();
        c.spoil(*this);

        const FastBootState state = next_run(/*force_deferred=*/true);
        EXPECT_TRUE(state.checkpoint.empty());   // nothing refused is kept
        EXPECT_FALSE(state.restored);
        EXPECT_TRUE(state.castle_to_prepare);   // this run takes the castle checkpoint anew
        // The stage placed the program and booted natively, silently.
        EXPECT_EQ(state.start_pc, 0xA0000000u);
        EXPECT_EQ(static_cast<std::uint32_t>(board.machine->ctx.pc), 0xA0000000u);
        EXPECT_EQ(board.machine->program_path, disk.string() + ":/CODE/vmunix");
        EXPECT_EQ(ram_word(*board.machine, kMarkerOffset), 0u);
        EXPECT_EQ(out.str().find("Fast boot: restored"), std::string::npos);
        EXPECT_EQ(out.str().find("Native boot:"), std::string::npos);
        EXPECT_EQ(g_fast_boot.load(), 1);   // the boot runs hidden
        EXPECT_EQ(spawns, 0);
        if (c.prep_finds_it) {
            EXPECT_EQ(err.str().rfind("Castle cache unavailable: the checkpoint was refused: ", 0), 0u) << err.str();
        } else
            EXPECT_EQ(err.str(), "");
        g_fast_boot.store(0);
    }
}

TEST_F(FastBootStage, WithoutAPreparationTheStageConfiguresTheCachesItself) {
    save_castle_entry();
    FastBootState state;   // nothing from the preparation thread
    board = assemble(false);
    state.start_pc = board.start_address;
    FastBootInputs in = stage_inputs();
    in.boot_probe = true;
    run_fast_boot_stage(state, in, *board.machine, {board.program_loaded, &board.program_bytes}, services, out, err);
    EXPECT_TRUE(state.configured);
    EXPECT_TRUE(state.restored);
    const std::string text = out.str();
    const std::size_t key = text.find("Timing: phase castle_key "), read = text.find("Timing: phase castle_read ");
    ASSERT_NE(key, std::string::npos) << text;
    ASSERT_NE(read, std::string::npos) << text;
    EXPECT_LT(key, read);
    EXPECT_EQ(text.find("castle_waited"), std::string::npos);   // no preparer ran
}

TEST_F(FastBootStage, ACastlePreparerEndsWhenThereIsNothingToPrepare) {
    env.castle_preparer = env.background_preparer = true;

    // Another preparer works for this key.
    pending = PendingState::running;
    FastBootState state = next_run();
    ASSERT_TRUE(state.exit_code.has_value());
    EXPECT_EQ(*state.exit_code, 0);
    EXPECT_FALSE(state.restored);

    // The castle exists and fly-overs are not wanted.
    pending = PendingState::none;
    save_castle_entry();
    env.no_flyover_boot = true;
    state = next_run();
    ASSERT_TRUE(state.exit_code.has_value());
    EXPECT_TRUE(state.pending_mark.empty());

    // No castle yet: the preparer holds the mark and runs hidden.
    fs::remove(saves / "castle-boot.cache");
    state = next_run();
    EXPECT_FALSE(state.exit_code.has_value());
    EXPECT_TRUE(state.castle_to_prepare);
    EXPECT_EQ(state.pending_mark, (saves / "castle-boot.cache").string());
    EXPECT_TRUE(fs::exists(saves / "castle-boot.cache.pending"));
    EXPECT_EQ(g_fast_boot.load(), 1);
    EXPECT_TRUE(statuses.empty());   // a preparer tells no window anything

    // A launch that may not use the caches has nothing to prepare.
    options.rtc_given = true;
    out.str("");
    state = next_run();
    ASSERT_TRUE(state.exit_code.has_value());
    EXPECT_NE(out.str().find("Castle cache preparation skipped for this launch configuration\n"), std::string::npos);
}

TEST_F(FastBootStage, AStartingGameWaitsForTheRunningPreparerAndKeepsTheWindowAnswered) {
    const CastleBootCache castle = castle_cache();
    pending = PendingState::running;
    int pumps = 0;
    services.castle_poll = std::chrono::milliseconds(1);
    // The preparer saves the castle while the game waits.
    services.pump = [&] {
        if (++pumps == 3) save_castle_entry();
        return true;
    };
    EXPECT_FALSE(wait_for_castle_preparer(castle, services).empty());
    EXPECT_EQ(pumps, 3);

    // Closing the window ends the wait at once.
    fs::remove(castle.path);
    pumps = 0;
    services.pump = [&] {
        ++pumps;
        return false;
    };
    EXPECT_TRUE(wait_for_castle_preparer(castle, services).empty());
    EXPECT_EQ(pumps, 1);

    // A preparer that ends without a castle, and one that never finishes.
    pending = PendingState::none;
    EXPECT_TRUE(wait_for_castle_preparer(castle, services).empty());
    pending = PendingState::running;
    services.castle_wait = std::chrono::milliseconds(30);
    services.pump = [] { return true; };
    EXPECT_TRUE(wait_for_castle_preparer(castle, services).empty());
}

TEST(BootPreparationWait, PumpsTheWindowUntilTheJobIsDone) {
    std::promise<BootPrepResult> promise;
    std::future<BootPrepResult> job = promise.get_future();
    std::atomic<int> pumps{0};
    // The job is done once the window was pumped three times meanwhile.
    std::thread worker([&promise, &pumps] {
        test::eventually([&] { return pumps.load() >= 3; }, std::chrono::milliseconds(1));
        BootPrepResult r;
        r.realm = 7;
        promise.set_value(std::move(r));
    });
    const std::optional<BootPrepResult> r = wait_for_boot_preparation(
        job,
        [&pumps] {
            ++pumps;
            return true;
        },
        std::chrono::milliseconds(5));
    worker.join();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->realm, 7);
    EXPECT_GE(pumps.load(), 3);

    // A quit ends the wait at the pump that saw it, with the job still at work.
    {
        std::promise<BootPrepResult> never;
        std::future<BootPrepResult> busy = never.get_future();
        int passes = 0;
        EXPECT_FALSE(wait_for_boot_preparation(
            busy, [&passes] { return ++passes < 3; }, std::chrono::milliseconds(1)));
        EXPECT_EQ(passes, 3);
    }

    // A failure before the ROM set was verified stops the start-up; one in
    // the caches after it is left for the stage to report.
    for (const bool rom_verified : {false, true}) {
        std::promise<BootPrepResult> p;
        std::future<BootPrepResult> f = p.get_future();
        BootPrepResult failed;
        failed.error = std::make_exception_ptr(std::runtime_error("the ROM archive was not found"));
        if (rom_verified) failed.sound_rom = Bytes(32768, 0);
        p.set_value(std::move(failed));
        if (rom_verified) {
            EXPECT_NO_THROW(wait_for_boot_preparation(f, {}));
        } else
            EXPECT_THROW(wait_for_boot_preparation(f, {}), std::runtime_error);
    }
}

// ---- The castle preparer of an import ----

TEST(ImportCastlePreparer, StartsWithTheDataRootAndMarksTheFirstStartsKey) {
    import_test::ScratchDir scratch;
    const fs::path root = scratch.path() / "D", own = scratch.path() / "qel_port";
    const ImportedGameFiles files{root / "game" / "tolvank.img", root / "game" / "tolvank.zip"};
    fs::create_directories(root / "game");
    write_bytes(own, Bytes(64, 1));
    write_bytes(files.disk_image, Bytes(512, 2));
    write_bytes(files.rom_set, Bytes(128, 3));
    const std::string text = launch_config_text(PcSettings{});

    std::vector<std::string> given;
    std::ostringstream err;
    std::optional<std::string> given_aspect;
    const PreparerSpawn started = [&](const std::vector<std::string>& args, const RendererRecord& renderer,
                                      pid_t* pid) {
        given = args;
        given_aspect = renderer.aspect.text() ? std::optional<std::string>(renderer.aspect.text()) : std::nullopt;
        *pid = 4242;
        return 0u;
    };
    // The child is given the record of the import's start.
    const RendererRecord import_record = renderer_record_with({}, {{"QEL_SCENE_ASPECT", "21:9"}});
    EXPECT_TRUE(start_castle_preparer_after_import(root, own, files, text, import_record, err, started));
    EXPECT_EQ(given, (std::vector<std::string>{"--data", root.string()}));
    EXPECT_EQ(given_aspect, std::optional<std::string>("21:9"));
    EXPECT_EQ(err.str(), "");

    // The mark names the child under the key the first play start of the
    // data root computes for its default save folder.
    CastleBootCache expected;
    expected.configure(root / "saves", own, files.disk_image, files.rom_set, text);
    std::ifstream mark(castle_pending_path(root / "saves" / "castle-boot.cache"), std::ios::binary);
    std::string key;
    long long pid = 0;
    mark >> key >> pid;
    EXPECT_EQ(key, expected.key);
    EXPECT_EQ(pid, 4242);
}

TEST(ImportCastlePreparer, NoChildMeansNoMarkAndAMarkFailureKeepsTheImport) {
    import_test::ScratchDir scratch;
    const fs::path root = scratch.path() / "D", own = scratch.path() / "qel_port";
    write_bytes(own, Bytes(64, 1));
    const ImportedGameFiles missing{root / "game" / "tolvank.img", root / "game" / "tolvank.zip"};
    struct Case {
        const char* name;
        std::uint32_t answer;
        pid_t pid;
        bool started;
    };
    for (const Case& c : {Case{"start failed", kSpawnFailed, 0, false}, Case{"no process id", 0u, 0, false},
                          Case{"started", 0u, 4243, true}}) {
        SCOPED_TRACE(c.name);
        std::ostringstream err;
        const PreparerSpawn spawn = [&c](const std::vector<std::string>&, const RendererRecord&, pid_t* pid) {
            *pid = c.pid;
            return c.answer;
        };
        // The imported files are gone, so the key cannot be formed: a
        // started child still counts, only its mark is skipped.
        EXPECT_EQ(start_castle_preparer_after_import(root, own, missing, "t", RendererRecord{}, err, spawn), c.started);
        EXPECT_EQ(err.str().rfind("Castle checkpoint mark skipped: ", 0), c.started ? 0u : std::string::npos)
            << err.str();
        EXPECT_FALSE(fs::exists(root / "saves" / "castle-boot.cache.pending"));
        EXPECT_EQ(fs::exists(root / "saves"), c.started);
    }
}

// ---- The host facts after the boot preparation ----

TEST(BootPreparationStatuses, NameWhatTheRunHoldsVerified) {
    struct Case {
        bool program, sound_rom;
        const char* disk;
        const char* rom;
    };
    const Case cases[] = {
        {false, false, "found, 3,228,696,576 bytes (not opened by this window)", "found (not opened by this window)"},
        {true, false, "found; game program /CODE/vmunix verified (AK 2.52)", "found (not opened by this window)"},
        {false, true, "found, 3,228,696,576 bytes (not opened by this window)", "found; sound ROM marlosio.bin verified"},
        {true, true, "found; game program /CODE/vmunix verified (AK 2.52)", "found; sound ROM marlosio.bin verified"},
    };
    for (const Case& c : cases) {
        PcMenuHostInfo s;
        s.disk_status = "found, 3,228,696,576 bytes (not opened by this window)";
        s.sound_rom_status = "found (not opened by this window)";
        apply_boot_preparation_statuses(s, c.program, c.sound_rom, release_facts().version);
        EXPECT_EQ(s.disk_status, c.disk);
        EXPECT_EQ(s.sound_rom_status, c.rom);
    }
}

// ---- The fast-boot watch ----

// The castle must hold this long, and the whole watch ends after this long.
constexpr std::uint64_t kCastleSettleCycles = 500000000;
constexpr std::uint64_t kWatchCycles = 45000000000;

class Watch : public ::testing::Test {
protected:
    void SetUp() override { g_fast_boot.store(1); }
    void TearDown() override { g_fast_boot.store(0); }
    void boot(std::uint32_t state) { set_ram_word(machine, 0x20170C, state); }
    Machine machine{8u << 20};
    RunContext run{machine};
    std::ostringstream out;
    test::FakeBackend platform;
    FastBootWatch watch = [this] {
        FastBootWatch w(machine, run, out);
        w.platform = &platform;
        return w;
    }();
};

TEST_F(Watch, SkipsTheStartUpScreensThenTakesTheCastleAndEndsTheFastBoot) {
    // Steps: 1 is the first attract step, 5 and 6 the castle steps.
    set_ram_word(machine, 0x12F7A4 + 8 * 1, 0x8001);
    set_ram_word(machine, 0x12F7A4 + 8 * 5, 0x8007);
    set_ram_word(machine, 0x12F7A4 + 8 * 6, 0x8008);
    set_ram_word(machine, 0x201708, 1);
    boot(0x8000);
    EXPECT_FALSE(watch(0));
    EXPECT_EQ(ram_word(machine, 0x201708), 5u);

    boot(0x4000);   // the sequence hands over...
    EXPECT_FALSE(watch(0));
    boot(0x8000);   // ...and comes back: the screens are done
    EXPECT_FALSE(watch(0));

    watch.castle_checkpoint_wanted = true;
    const std::vector<std::uint32_t>& statuses = platform.statuses;
    boot(0x8008);
    set_ram_word(machine, 0x21CC00, 0x8008);
    set_ram_word(machine, 0x21CC94, 10);
    machine.ctx.cycles = 1000;
    EXPECT_FALSE(watch(0));   // the castle begins
    set_ram_word(machine, 0x21CC94, 12);
    machine.ctx.cycles = 1000 + kCastleSettleCycles - 1;
    EXPECT_FALSE(watch(0));   // not settled yet
    machine.ctx.cycles = 1000 + kCastleSettleCycles;
    try {
        watch(0);
        ADD_FAILURE() << "no castle checkpoint stop";
    } catch (const Stop& stop) {
        EXPECT_EQ(stop.kind, "castle_checkpoint");
    }
    EXPECT_FALSE(watch.castle_checkpoint_wanted);

    EXPECT_TRUE(watch(0));
    EXPECT_EQ(g_fast_boot.load(), 0);
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_NE(statuses[0] & 0x100u, 0u);   // title ready: no longer hidden
    EXPECT_EQ(out.str().rfind("Fast boot: start-up screens skipped, real time from game time ", 0), 0u);
    EXPECT_NE(out.str().find(" s (first attract gameplay), "), std::string::npos) << out.str();
}

TEST_F(Watch, AFlawedCastleNeverQualifiesAndTheTimeLimitEndsTheBoot) {
    boot(0x4000);
    watch(0);
    boot(0x8008);
    set_ram_word(machine, 0x21CC00, 0x8008);
    set_ram_word(machine, 0x21CCF4, 0x0002);   // a disqualifying flag
    watch.castle_checkpoint_wanted = true;
    machine.ctx.cycles = kWatchCycles;
    EXPECT_FALSE(watch(0));
    machine.ctx.cycles = kWatchCycles + 1;

    run.preparing_castle = true;   // a preparer reports the failure
    try {
        watch(0);
        ADD_FAILURE() << "no castle_timeout stop";
    } catch (const Stop& stop) {
        EXPECT_EQ(stop.kind, "castle_timeout");
    }
    run.preparing_castle = false;
    EXPECT_TRUE(watch(0));
    EXPECT_NE(out.str().find(" s (time limit), "), std::string::npos) << out.str();
}

TEST_F(Watch, APreparersFlyOverPhaseEndsWithTheSetWhenNoRealmCanBeFlown) {
    run.flyovers_wanted = true;
    run.flyover_phase = true;   // restored from the castle
    set_ram_word(machine, 0x1543F0 + 44 * 5, 1);
    set_ram_word(machine, 0x1543F0 + 44 * 1, 1);   // never flown
    EXPECT_FALSE(watch(0));
    EXPECT_NE(out.str().find("Fast boot: no fly-over checkpoints for realm mask 0x20\n"), std::string::npos)
        << out.str();
    try {
        watch(0);
        ADD_FAILURE() << "no flyover_done stop";
    } catch (const Stop& stop) {
        EXPECT_EQ(stop.kind, "flyover_done");
    }
    EXPECT_EQ(g_fast_boot.load(), 1);   // a preparer stays hidden
}

// ---- Whole runs of the program ----

// Two bounded play runs of the program: the first boots natively and leaves
// its saves, the second finds the castle checkpoint saved for that launch
// and restores it after the run report.
TEST(FastBootRuns, TheNextPlayRunRestoresTheCastleCheckpointAfterTheRunReport) {
    import_test::ScratchDir scratch;
    const fs::path cwd = scratch.path() / "cwd", saves = scratch.path() / "saves", cache = scratch.path() / "cache";
    const fs::path disk = scratch.path() / "fx.img", rom = scratch.path() / "fx.zip";
    fs::create_directories(cwd);
    ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    const Bytes probe = read_bytes(QEL_TEST_PROGRAM_ELF);
    ASSERT_GE(probe.size(), 0x10200u);
    // The probe program repacked to the release's program size: its header
    // and one segment header, the segment at 0x100, no section table.
    Bytes program(probe.begin(), probe.begin() + 0x54);
    program.resize(release_facts().game_program_size, 0);
    auto put32 = [&program](std::size_t at, std::uint32_t v) { std::memcpy(program.data() + at, &v, 4); };
    put32(32, 0);                             // e_shoff
    std::memset(program.data() + 48, 0, 4);   // e_shnum, e_shstrndx
    put32(52 + 4, 0x100);                     // p_offset
    std::copy(probe.begin() + 0x10000, probe.begin() + 0x10200, program.begin() + 0x100);
    // A first start: nothing of this disk is in the cache yet.
    testing::write_game_disk(disk, program);
    // The boot-loader stand-in waits for the game's start word.
    write_bytes(rom, import_test::build_zip({import_test::ZipEntry("marlosio.bin", qsn_test::boot_loader_rom())}).bytes);

    const std::vector<std::string> args{"--play", "--headless", "--steps", "200000", "--save-dir", saves.string(),
                                        "--disk", disk.string(), "--rom-zip", rom.string()};
    const std::map<std::string, std::string> env{
        {"QEL_NO_CASTLE_REFRESH", "1"}, {"QEL_BOOT_PROBE", "1"}, {"XDG_CACHE_HOME", cache.string()}};
    const testing::ChildResult first = testing::run_child(QEL_PORT_BINARY, args, cwd, env);
    ASSERT_EQ(first.code, 2) << first.out << first.err;
    EXPECT_NE(first.out.find("Timing: phase castle_key "), std::string::npos) << first.out;
    EXPECT_EQ(first.out.find("Fast boot: restored"), std::string::npos);
    EXPECT_NE(first.out.find("Loaded game executable /CODE/vmunix"), std::string::npos);

    // The castle checkpoint for this launch, as a preparer would save it.
    {
        CastleBootCache castle;
        castle.configure(saves, QEL_PORT_BINARY, disk, rom, launch_config_text(PcSettings{}));
        qel_hardware_reset();
        Machine machine(8u << 20);
        load_elf_image(machine, program, disk.string() + ":/CODE/vmunix");
        machine.attach_disk(disk.string());
        attach_qsn_rom_bytes(machine, qsn_test::boot_loader_rom(), rom.string() + ":marlosio.bin");
        machine.options = testing::play_run_options();   // the options the play run restores it under
        castle.save(machine.save_network_state());
    }

    const testing::ChildResult second = testing::run_child(QEL_PORT_BINARY, args, cwd, env);
    ASSERT_EQ(second.code, 2) << second.out << second.err;
    const std::size_t ready = second.out.find("Timing: ready to run ");
    const std::size_t restored = second.out.find("Fast boot: restored castle gameplay at ");
    ASSERT_NE(restored, std::string::npos) << second.out << second.err;
    EXPECT_LT(ready, restored);
    EXPECT_LT(second.out.find("Timing: phase castle_read "), restored);
    EXPECT_EQ(second.out.find("Loaded game executable"), std::string::npos);   // placement was left to the restore
    EXPECT_NE(second.out.find("STOP instruction_budget: "), std::string::npos) << second.out;
    // The restored checkpoint spins at its own pc, not at native boot's.
    EXPECT_NE(first.out.find("\nPC=0xa00000"), std::string::npos) << first.out;
    EXPECT_NE(second.out.find("\nPC=0x800000"), std::string::npos) << second.out;
}

}  // namespace
}  // namespace qel
