// A whole diagnostic run of the built program over a guest fixture program:
// board assembly lines, the run report, the STOP report with its statistics,
// the snapshot, the play-save files and the exit code; the program read from
// a synthetic disk.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <iterator>

#include "tests/app/child_process.h"
#include "tests/app/game_disk_fixture.h"
#include "tests/app/kill_probe_fixture.h"
#include "tests/import/scratch_dir.h"
#include "tests/import/zip_fixture.h"
#include "tests/settings/settings_test_util.h"
#include "tests/sound/qsn2_fixture.h"
#include "tests/support/eventually.h"
#include "tests/support/hostile_files.h"
#include "tests/support/text_file.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using testing::read_bytes;

class GameRun : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(cwd / "roms");
        ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
        program = read_bytes(QEL_TEST_PROGRAM_ELF);
        ASSERT_FALSE(program.empty());
        testing::write_game_disk(cwd / "roms" / "tolvank.img", program);
    }
    testing::ChildResult run(const std::vector<std::string>& args) {
        return testing::run_child(QEL_PORT_BINARY, args, cwd, {{"XDG_CACHE_HOME", cache.string()}});
    }
    testing::ScratchDir scratch;
    fs::path cwd = scratch.path() / "cwd";
    fs::path cache = scratch.path() / "cache";
    Bytes program;
};

TEST_F(GameRun, ABoundedNativeBootRunReportsAndSnapshots) {
    const fs::path snap = scratch.path() / "out.snap";
    const testing::ChildResult r =
        run({"--elf", QEL_TEST_PROGRAM_ELF, "--native-boot", "--steps", "5000", "--snapshot", snap.string()});
    EXPECT_EQ(r.code, 2) << r.err;
    const std::string& out = r.out;
    for (const char* line :
         {"Native boot: boot ROM hand-off RAM words and CPU registers built from source constants; no launch "
          "capture used\n",
          "Native boot: serial port and Nile registers, timers and pending watchdog interrupt set from source "
          "constants\n",
          "Loaded original ELF into 8388608 bytes of LE guest RAM; ", "Entry 0xa0000000; instruction budget 5000; ",
          "Timing: ready to run ", "STOP instruction_budget: ", "\nPC=0x", "Fast block instructions=",
          "Exact arithmetic prefixes=", "Snapshot: ", "Timing: saving and reporting took "}) {
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n---\n" << out;
    }
    EXPECT_LT(out.find("Timing: ready to run "), out.find("STOP instruction_budget: "));
    EXPECT_NE(out.find("instructions=5000 "), std::string::npos);
    const Bytes snapshot = read_bytes(snap);
    ASSERT_GE(snapshot.size(), 8u);
    EXPECT_EQ(std::string(snapshot.begin(), snapshot.begin() + 8), "QELSNAP1");
}

TEST_F(GameRun, TheProgramIsReadFromTheDisk) {
    const testing::ChildResult r = run({"--disk", (cwd / "roms" / "tolvank.img").string(), "--elf-from-disk",
                                        "--native-boot", "--steps", "1000"});
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_NE(r.out.find("Loaded game executable /CODE/vmunix (" + std::to_string(program.size()) +
                         " bytes) from the disk image\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Native code: "), std::string::npos);
}

TEST_F(GameRun, SaveFilesAppearWholeAndNoTemporaryIsLeft) {
    const fs::path saves = scratch.path() / "saves";
    fs::create_directories(saves);
    const fs::path cmos = saves / "cmos.bin";
    const fs::path overlay = saves / "disk.qelovl";
    const testing::ChildResult r = run({"--elf", QEL_TEST_PROGRAM_ELF, "--native-boot", "--steps", "1000",
                                        "--save-nvram", cmos.string(), "--disk-overlay", overlay.string()});
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_EQ(fs::file_size(cmos), 32768u);
    EXPECT_TRUE(fs::exists(overlay));
    for (const auto& entry : fs::directory_iterator(saves))
        EXPECT_TRUE(entry.path() == cmos || entry.path() == overlay) << entry.path();
}

void write_bytes(const fs::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(bytes.data()),
                                                                  static_cast<std::streamsize>(bytes.size()));
}

// Every file below `folder` with its bytes.
std::map<std::string, Bytes> files_below(const fs::path& folder) {
    std::map<std::string, Bytes> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) files[fs::relative(entry.path(), folder).string()] = read_bytes(entry.path());
    return files;
}

TEST_F(GameRun, DamagedSavesRefuseEveryStartAndKeepTheGoodBackups) {
    // Saves of a player who has played before: the disk's identity was kept
    // by an earlier start (a first start writes no empty overlay before it
    // knows the identity).
    testing::write_game_disk(cwd / "roms" / "tolvank.img", program, {}, testing::DiskIdentity::cached_by_an_earlier_start);
    const fs::path saves = scratch.path() / "saves";
    const std::vector<std::string> play{"--elf", QEL_TEST_PROGRAM_ELF, "--native-boot", "--steps", "1000",
                                        "--save-dir", saves.string()};
    // The first start makes the saves, the second backs them up, and a third
    // with the same saves adds no backup.
    for (int start = 0; start < 3; ++start) ASSERT_EQ(run(play).code, 2) << start;
    const fs::path cmos = saves / "timekeeper.bin";
    const fs::path overlay = saves / "disk.qelovl";
    ASSERT_EQ(fs::file_size(cmos), 32768u);
    ASSERT_TRUE(fs::exists(overlay));
    const std::map<std::string, Bytes> good_backups = files_below(saves / "autobackup");
    ASSERT_FALSE(good_backups.empty());
    const Bytes good_cmos = read_bytes(cmos), good_overlay = read_bytes(overlay);

    const struct {
        const char* what;
        fs::path file;
        std::function<void(Bytes&)> damage;
    } damages[] = {
        {"a CMOS image cut short", cmos, [](Bytes& b) { b.resize(1000); }},
        {"an overlay with one changed byte", overlay, [](Bytes& b) { b.back() ^= 0x40; }},
    };
    for (const auto& d : damages) {
        SCOPED_TRACE(d.what);
        write_bytes(cmos, good_cmos);
        write_bytes(overlay, good_overlay);
        Bytes damaged = read_bytes(d.file);
        d.damage(damaged);
        write_bytes(d.file, damaged);
        for (int start = 0; start < 5; ++start) {
            const testing::ChildResult r = run(play);
            EXPECT_NE(r.code, 0);
            EXPECT_NE(r.code, 2);
            EXPECT_NE(r.err.find("The save file " + d.file.string() + " is damaged ("), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("Earlier saves are kept in " + (saves / "autobackup").string()), std::string::npos)
                << r.err;
            EXPECT_NE(r.err.find("--reset-saves"), std::string::npos) << r.err;
            EXPECT_EQ(r.out.find("Play saves: backed up"), std::string::npos) << r.out;
        }
        EXPECT_EQ(files_below(saves / "autobackup"), good_backups) << "the refused starts cost no backup";
        EXPECT_EQ(read_bytes(d.file), damaged) << "the damaged file stays for the player to look at";
    }

    // The way forward: --reset-saves moves the saves aside and the game starts.
    const testing::ChildResult reset = run({"--elf", QEL_TEST_PROGRAM_ELF, "--native-boot", "--steps", "1000",
                                            "--save-dir", saves.string(), "--reset-saves"});
    EXPECT_EQ(reset.code, 2) << reset.err;
    const std::string said = "Saves reset (--reset-saves): the previous files are in ";
    const std::size_t at = reset.out.find(said);
    ASSERT_NE(at, std::string::npos) << reset.out;
    const fs::path aside = reset.out.substr(at + said.size(), reset.out.find('\n', at) - at - said.size());
    EXPECT_EQ(read_bytes(aside / "disk.qelovl").size(), good_overlay.size());
    EXPECT_EQ(fs::file_size(cmos), 32768u);
}

// Regression: one changed digit in the per-user cache of the disk's digests
// made every start refuse the player's disk save "as belonging to another
// disk". The next start recomputes the entry and takes the save.
TEST_F(GameRun, ADamagedDiskDigestCacheIsRecomputedAndTheSaveIsTaken) {
    // Saves of a player who has played before: the disk's identity was kept
    // by an earlier start (a first start writes no empty overlay before it
    // knows the identity).
    testing::write_game_disk(cwd / "roms" / "tolvank.img", program, {}, testing::DiskIdentity::cached_by_an_earlier_start);
    const fs::path saves = scratch.path() / "saves";
    const std::vector<std::string> play{"--elf", QEL_TEST_PROGRAM_ELF, "--native-boot", "--steps", "1000",
                                        "--save-dir", saves.string()};
    ASSERT_EQ(run(play).code, 2);
    const fs::path overlay = saves / "disk.qelovl";
    ASSERT_TRUE(fs::exists(overlay));
    const fs::path folder = cache / "TolvaneAK";
    const auto lines_of = [](const fs::path& file) { return testing::lines_of(testing::read_text(file)); };
    const std::vector<std::string> good = lines_of(folder / "qel_disk_crc64.txt");
    ASSERT_EQ(good.size(), 3u) << "the key, the digest and their check";
    ASSERT_EQ(good[1].size(), 16u);

    const struct {
        const char* what;
        std::function<void(std::vector<std::string>&)> damage;
    } damages[] = {
        {"one digit of the digest changed", [](std::vector<std::string>& l) { l[1][5] = l[1][5] == '7' ? '8' : '7'; }},
        {"one digit of the check changed", [](std::vector<std::string>& l) { l[2][0] = l[2][0] == '0' ? '1' : '0'; }},
    };
    for (const auto& d : damages) {
        SCOPED_TRACE(d.what);
        std::vector<std::string> damaged = good;
        d.damage(damaged);
        {
            std::ofstream out(folder / "qel_disk_crc64.txt", std::ios::trunc);
            for (const std::string& line : damaged) out << line << "\n";
        }
        const Bytes saved = read_bytes(overlay);
        const testing::ChildResult r = run(play);
        EXPECT_EQ(r.code, 2) << r.err;
        EXPECT_EQ(r.err.find("different original disk"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("is damaged"), std::string::npos) << r.err;
        EXPECT_EQ(lines_of(folder / "qel_disk_crc64.txt"), good) << "the entry is recomputed and written again";
        EXPECT_EQ(read_bytes(overlay).size(), saved.size()) << "the save is kept";
    }
}

TEST_F(GameRun, ADamagedProfileLineIsNamedAtStartAndStaysInTheFile) {
    const fs::path saves = scratch.path() / "saves";
    fs::create_directories(saves);
    const std::string damaged = "hexo\tANN\tANN\t001\t5\t6\t0\t-";
    const std::string text = "qel-profile 1\nhero\tBOB\tBOB\t002\t5\t6\t0\t-\n" + damaged + "\n";
    write_bytes(saves / "profile.txt", Bytes(text.begin(), text.end()));
    const testing::ChildResult r = run({"--elf", QEL_TEST_PROGRAM_ELF, "--native-boot", "--steps", "1000",
                                        "--save-dir", saves.string()});
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_NE(r.err.find("Profiles: line 3 of " + (saves / "profile.txt").string() +
                         " cannot be read (not a line of a hero profile); it is kept in the file as it was\n"),
              std::string::npos)
        << r.err;
    const Bytes after = read_bytes(saves / "profile.txt");
    EXPECT_NE(std::string(after.begin(), after.end()).find("\n" + damaged + "\n"), std::string::npos);
    // The line is printed with the C library's stderr; it reaches the
    // session log as the stream's own lines do.
    const Bytes log = read_bytes(cwd / "xdg" / "TolvaneAK" / "logs" / "qel.log");
    EXPECT_NE(std::string(log.begin(), log.end()).find(" Profiles: line 3 of " + (saves / "profile.txt").string() +
                                                       " cannot be read"),
              std::string::npos)
        << std::string(log.begin(), log.end());
}

// Regression: --elf and --cpu-state read /dev/zero until memory ran out, and a
// FIFO in place of an input file held the start up for ever.
TEST_F(GameRun, InputsThatAreNoRegularFilesAreRefusedAtOnce) {
    const fs::path fifo = scratch.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string elf = QEL_TEST_PROGRAM_ELF;
    const std::vector<std::string> run_of{"--steps", "1000"};
    const struct {
        const char* option;
        std::string file;
        bool replaces_elf;
    } inputs[] = {
        {"--elf", "/dev/zero", true},       {"--cpu-state", "/dev/zero", false}, {"--elf", fifo.string(), true},
        {"--ram-image", fifo.string(), false}, {"--cpu-state", fifo.string(), false},
        {"--nile-state", fifo.string(), false}, {"--rtc-state", fifo.string(), false},
        {"--uart-state", fifo.string(), false}, {"--nvram-image", fifo.string(), false},
        {"--qsn-rom", fifo.string(), false},   {"--rom-zip", fifo.string(), false},
        {"--input-replay", fifo.string(), false}, {"--settings", fifo.string(), false},
        {"--mod-pack", fifo.string(), false},  {"--disk", fifo.string(), false},
    };
    for (const auto& input : inputs) {
        SCOPED_TRACE(std::string(input.option) + " " + input.file);
        std::vector<std::string> args{input.option, input.file};
        if (!input.replaces_elf) args.insert(args.begin(), {"--elf", elf});
        args.insert(args.end(), run_of.begin(), run_of.end());
        testing::StartedChild child =
            testing::start_child(QEL_PORT_BINARY, args, cwd, {{"XDG_CACHE_HOME", cache.string()}});
        const bool ended = test::eventually([&] { return !testing::child_running(child.pid); },
                                            std::chrono::milliseconds(5));
        if (!ended) ::kill(child.pid, SIGKILL);
        const testing::ChildResult r = testing::finish_child(child);
        EXPECT_TRUE(ended) << "the start waited on the file";
        EXPECT_NE(r.code, 0);
        EXPECT_NE(r.code, 2) << "the run went on";
        EXPECT_NE(r.err.find(input.file), std::string::npos) << "the refusal names the file: " << r.err;
    }
}

// FNV-1a (64-bit) over a PPM capture's pixels as the board's 0xAABBGGRR words.
std::uint64_t capture_digest(const fs::path& ppm) {
    const Bytes file = read_bytes(ppm);
    std::size_t at = 0;
    for (int lines = 0; lines < 3 && at < file.size(); ++at)
        if (file[at] == '\n') ++lines;
    std::uint64_t h = 0xCBF29CE484222325ull;
    for (std::size_t i = at; i + 2 < file.size(); i += 3) {
        const std::uint32_t p = 0xFF000000u | std::uint32_t{file[i + 2]} << 16 | std::uint32_t{file[i + 1]} << 8 | file[i];
        for (int k = 0; k < 4; ++k) {
            h ^= (p >> (8 * k)) & 0xFF;
            h *= 0x100000001B3ull;
        }
    }
    return h;
}

// The drawing guest program's last picture (its fourth drawn frame), with
// and without a window: the window run paces the game on the run thread and
// presents every frame; both keep the same last scan-out.
TEST_F(GameRun, TheDrawingProgramsLastPictureIsCapturedWithAndWithoutAWindow) {
    constexpr std::uint64_t kLastPicture = 0xA0E081A401C9D4D2ull;
    for (const bool window : {false, true}) {
        SCOPED_TRACE(window ? "window" : "no window");
        const fs::path capture = scratch.path() / (window ? "window.ppm" : "plain.ppm");
        std::vector<std::string> args{"--elf", QEL_TEST_DRAWING_ELF, "--interpreter-costs", "--steps",
                                      "100000000", "--frame-capture", capture.string()};
        if (window) args.insert(args.end(), {"--window", "--headless"});
        const testing::ChildResult r = run(args);
        EXPECT_EQ(r.code, 2) << r.err;
        EXPECT_NE(r.out.find("Saved actual GPU scanout: " + capture.string()), std::string::npos) << r.out;
        EXPECT_EQ(capture_digest(capture), kLastPicture);
        if (window) {
            EXPECT_NE(r.out.find("Host presentation count="), std::string::npos);
        }
    }
}

TEST_F(GameRun, AFrameGalleryKeepsTheFirstScanoutWithItsTiming) {
    const fs::path gallery = scratch.path() / "gallery";
    const testing::ChildResult r = run({"--elf", QEL_TEST_DRAWING_ELF, "--interpreter-costs", "--steps",
                                        "100000000", "--frame-gallery", gallery.string()});
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_NE(r.out.find("Frame gallery: 1 retained from 6 actual scanouts; "), std::string::npos) << r.out;
    EXPECT_TRUE(fs::exists(gallery / "frame_001.ppm"));
    EXPECT_TRUE(fs::exists(gallery / "frame_001.ppm.json"));
    EXPECT_TRUE(fs::exists(gallery / "timing.json"));
}

TEST_F(GameRun, AContentPackIsLoadedAtStartOrTheStartEnds) {
    const fs::path pack = scratch.path() / "pack";
    fs::create_directories(pack);
    const testing::ChildResult missing =
        run({"--elf", QEL_TEST_PROGRAM_ELF, "--native-boot", "--steps", "10", "--mod-pack", pack.string()});
    EXPECT_EQ(missing.code, 1);
    EXPECT_NE(missing.err.find("ERROR: cannot load mod pack " + pack.string() + ": "), std::string::npos)
        << missing.err;

    std::ofstream(pack / "b.bin", std::ios::binary) << "xyz";
    std::ofstream(pack / "manifest.qelmod", std::ios::binary)
        << "QEL_DATA_PACK_1\ndata intro.text 3 3608bca1e44ea6c4d268eb6db02260269892c0b42b86bbf1e77a6fa16c3c9282 b.bin\n";
    const testing::ChildResult loaded =
        run({"--elf", QEL_TEST_PROGRAM_ELF, "--native-boot", "--steps", "10", "--mod-pack", pack.string()});
    EXPECT_EQ(loaded.code, 2) << loaded.err;
    EXPECT_NE(loaded.out.find("Mod pack: " + pack.string() + "\n"), std::string::npos) << loaded.out;
}

TEST_F(GameRun, TheSoakLogEndsWithItsClosingLineWhenTheRunEnds) {
    const fs::path soak = scratch.path() / "soak";
    fs::create_directories(soak);
    const testing::ChildResult r =
        testing::run_child(QEL_PORT_BINARY,
                           {"--elf", QEL_TEST_DRAWING_ELF, "--interpreter-costs", "--steps", "100000000"}, cwd,
                           {{"XDG_CACHE_HOME", cache.string()}, {"QEL_SOAK_DIR", soak.string()}});
    EXPECT_EQ(r.code, 2) << r.err;
    std::ifstream in(soak / "soak.log");
    std::string line, last;
    while (std::getline(in, line)) last = line;
    EXPECT_EQ(last.rfind("END frames=6 pcm_blocks=", 0), 0u) << last;
}

// Play runs as a player starts them, the game disk, the ROM set and the
// settings file given, with every diagnostic file of the switches a play run
// writes pointed at one of those inputs: each input keeps its size, time and
// bytes, standard error says for each writer why it wrote nothing, and the
// run plays on to its end. Pointed at plain paths, every one of them writes
// its file, so each is reached. (The scene recorder once started before the
// run knew its files and moved its stream over the disk image at its first
// frame or at exit, leaving 140 bytes of it.)
TEST_F(GameRun, EveryDiagnosticFileOfAPlayRunPointedAtAnInputLeavesItAndSaysWhy) {
    const fs::path in = scratch.path() / "in";
    const fs::path saves = scratch.path() / "saves";
    const fs::path plain = scratch.path() / "plain";
    for (const fs::path& folder : {in, saves, plain}) fs::create_directories(folder);
    const fs::path disk = in / "tolvank.img", zip = in / "tolvank.zip", settings = in / "qel_settings.ini";
    ASSERT_NO_FATAL_FAILURE(testing::write_probe_game_files(QEL_TEST_DRAWING_DISK_ELF, disk, zip));
    {
        std::ofstream(settings) << "volume=0\n";
    }
    // Each writer: its switch and the start of its refusal, before the path.
    struct Writer {
        const char* variable;
        const char* refusal;
    };
    const Writer writers[] = {
        {"QEL_VOODOO_PROGRESS_FILE", "scan-out progress "},
        {"QEL_VOODOO_DUMP", "Voodoo2 device: QEL_VOODOO_DUMP file refused: Voodoo dump output would overwrite "},
        {"QEL_SCENE_RECORD", "scene recording "},
        {"QEL_COVERAGE_OUT", "coverage "},
    };
    const auto head_of = [](const fs::path& file) {
        std::ifstream f(file, std::ios::binary);
        std::string head(65536, '\0');
        f.read(head.data(), std::streamsize(head.size()));
        return head;
    };
    const auto play = [&](const std::function<fs::path(const Writer&)>& aim) {
        std::map<std::string, std::string> env{{"XDG_CACHE_HOME", cache.string()},
                                               {"SDL_AUDIODRIVER", "dummy"},
                                               {"QEL_NO_ATTRACT_DEMOS", "1"},
                                               {"QEL_NO_FAST_BOOT", "1"}};
        for (const Writer& w : writers) env[w.variable] = aim(w).string();
        return testing::run_child(QEL_PORT_BINARY,
                                  {"--play", "--headless", "--steps", "4000000", "--save-dir", saves.string(),
                                   "--disk", disk.string(), "--rom-zip", zip.string(), "--settings",
                                   settings.string()},
                                  cwd, env);
    };
    struct Input {
        const char* what;
        fs::path path;
        std::string why;  // the guard's words for it
    };
    const Input inputs[] = {
        {"the disk image", disk, "would overwrite immutable input: original disk image"},
        {"the ROM set", zip, "would overwrite immutable input: original ROM archive"},
        {"the settings file", settings, "would overwrite another persistence input: settings"},
    };
    for (const Input& input : inputs) {
        SCOPED_TRACE(input.what);
        const std::uintmax_t size = fs::file_size(input.path);
        const fs::file_time_type written = fs::last_write_time(input.path);
        const std::string head = head_of(input.path);
        const testing::ChildResult r = play([&](const Writer&) { return input.path; });
        EXPECT_EQ(r.code, 2) << r.out << r.err;
        EXPECT_NE(r.out.find("STOP instruction_budget: "), std::string::npos) << "the run plays on\n" << r.out;
        for (const Writer& w : writers) {
            SCOPED_TRACE(w.variable);
            const std::size_t said = r.err.find(w.refusal);
            ASSERT_NE(said, std::string::npos) << r.err;
            const std::string line = r.err.substr(said, r.err.find('\n', said) - said);
            EXPECT_NE(line.find(input.path.string()), std::string::npos) << line;
            EXPECT_NE(line.find(input.why), std::string::npos) << line;
        }
        EXPECT_EQ(fs::file_size(input.path), size);
        EXPECT_EQ(fs::last_write_time(input.path), written);
        EXPECT_TRUE(head_of(input.path) == head) << "the first bytes changed";
        // Nothing the refused writers began is left beside the input.
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(in)) left.push_back(e.path().filename().string());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string>{"qel_settings.ini", "tolvank.img", "tolvank.zip"}));
    }
    const testing::ChildResult r = play([&](const Writer& w) { return plain / w.variable; });
    EXPECT_EQ(r.code, 2) << r.out << r.err;
    EXPECT_EQ(r.err.find("not written"), std::string::npos) << r.err;
    for (const Writer& w : writers) {
        SCOPED_TRACE(w.variable);
        std::error_code ec;
        EXPECT_GT(fs::file_size(plain / w.variable, ec), 0u) << "the writer is reached";
    }
    unsigned long long frame = 1;
    EXPECT_EQ(std::sscanf(testing::read_text(plain / "QEL_VOODOO_PROGRESS_FILE").c_str(), "%llu", &frame), 1);
    EXPECT_EQ(frame % 30, 0u);
}

// A player's start that finds no game file or settings file it can read
// where one is named: each refusal says what is there and what the player
// can do, ends the start, and leaves the thing as it was. (A folder or a
// FIFO given as the disk image or the ROM set was reported "not found"; a
// settings file of 1,100 lines of settings unknown to this program, each
// read well, was "more than 512 lines cannot be read" with no way out, and
// a loop of links was the system's words alone.)
TEST_F(GameRun, AStartRefusesWhatIsNoGameFileOrSettingsFileSayingWhatItIsAndWhatToDo) {
    const fs::path in = scratch.path() / "in";
    const fs::path saves = scratch.path() / "saves";
    for (const fs::path& folder : {in, saves}) fs::create_directories(folder);
    const fs::path disk = in / "tolvank.img", zip = in / "tolvank.zip", settings = in / "qel_settings.ini";
    ASSERT_NO_FATAL_FAILURE(testing::write_probe_game_files(QEL_TEST_DRAWING_DISK_ELF, disk, zip));
    std::string unknown;
    for (int i = 0; i < 1100; ++i) unknown += "later_setting_" + std::to_string(i) + "=on\n";
    const std::string advice =
        "; it is left as it is. Move it away to start with the default settings, or name another settings file "
        "with --settings FILE\n";
    const fs::path odd = in / "odd";
    const fs::path loop_a = in / "loop_a.ini", loop_b = in / "loop_b.ini";
    struct Case {
        const char* what;
        std::function<void()> make;           // puts the thing in place
        fs::path disk, zip, settings;         // the start's files
        std::string said;                     // in the start's error
        std::function<bool()> left;           // the thing is as it was
    };
    const auto hostile = [](const fs::path& path, test::Hostile kind) {
        return std::function<void()>([=] { test::make_hostile(path, kind); });
    };
    const auto still = [](const fs::path& path, test::Hostile kind) {
        return std::function<bool()>([=] { return test::still_hostile(path, kind); });
    };
    const std::string disk_is = "ERROR: The game disk image is ";
    const std::string rom_set_is = "ERROR: The ROM archive is ";
    const Case cases[] = {
        {"a folder as the disk image", hostile(odd, test::Hostile::folder), odd, zip, settings,
         disk_is + "a folder, not a file:\n" + odd.string() + "\n\nIt is the Tolvane Ashkeep hard disk",
         still(odd, test::Hostile::folder)},
        {"a FIFO as the disk image", hostile(odd, test::Hostile::fifo), odd, zip, settings,
         disk_is + "a FIFO, not a file:\n" + odd.string() + "\n\nIt is the Tolvane Ashkeep hard disk",
         still(odd, test::Hostile::fifo)},
        {"a folder as the ROM set", hostile(odd, test::Hostile::folder), disk, odd, settings,
         rom_set_is + "a folder, not a file:\n" + odd.string() + "\n\nIt is the arcade ROM set tolvank.zip",
         still(odd, test::Hostile::folder)},
        {"a FIFO as the ROM set", hostile(odd, test::Hostile::fifo), disk, odd, settings,
         rom_set_is + "a FIFO, not a file:\n" + odd.string() + "\n\nIt is the arcade ROM set tolvank.zip",
         still(odd, test::Hostile::fifo)},
        {"1,100 lines of unknown settings", [&] { std::ofstream(settings) << unknown; }, disk, zip, settings,
         "ERROR: cannot read PC settings: " + settings.string() +
             " names more than 1024 settings this program does not know (a settings file keeps 512 of them, and "
             "512 more as lines not read); it does not look like a settings file" + advice,
         [&] { return testing::read_text(settings) == unknown; }},
        {"a loop of links as the settings file",
         [&] {
             fs::create_symlink(loop_b, loop_a);
             fs::create_symlink(loop_a, loop_b);
         },
         disk, zip, loop_a,
         "ERROR: cannot read PC settings: " + loop_a.string() +
             " is a symbolic link that leads round in a loop (Too many levels of symbolic links)" + advice,
         [&] { return fs::read_symlink(loop_a) == loop_b && fs::read_symlink(loop_b) == loop_a; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ec;
        for (const fs::path& p : {odd, settings, loop_a, loop_b}) fs::remove_all(p, ec);
        c.make();
        const testing::ChildResult r = testing::run_child(
            QEL_PORT_BINARY,
            {"--play", "--headless", "--steps", "2000000", "--save-dir", saves.string(), "--disk", c.disk.string(),
             "--rom-zip", c.zip.string(), "--settings", c.settings.string()},
            cwd, {{"XDG_CACHE_HOME", cache.string()}, {"SDL_AUDIODRIVER", "dummy"}, {"QEL_NO_FAST_BOOT", "1"}});
        EXPECT_EQ(r.code, 1) << r.out << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        EXPECT_EQ((r.out + r.err).find("not found"), std::string::npos) << r.out << r.err;
        EXPECT_TRUE(c.left());
    }
}

// A refused stem capture is a refused diagnostic output: it says why and
// the run plays on without it (it ended the start with exit 1). Its first
// file, a link to the disk image, is left and so is the image.
TEST_F(GameRun, ARefusedStemCaptureSaysWhyAndThePlayGoesOn) {
    const fs::path in = scratch.path() / "in", saves = scratch.path() / "saves", stems = scratch.path() / "stems";
    for (const fs::path& folder : {in, saves, stems}) fs::create_directories(folder);
    const fs::path disk = in / "tolvank.img", zip = in / "tolvank.zip";
    ASSERT_NO_FATAL_FAILURE(testing::write_probe_game_files(QEL_TEST_DRAWING_DISK_ELF, disk, zip));
    const fs::path music = stems / "take.music.qelpcm";
    fs::create_symlink(disk, music);
    const std::uintmax_t size = fs::file_size(disk);
    const testing::ChildResult r = testing::run_child(
        QEL_PORT_BINARY,
        {"--play", "--headless", "--steps", "2000000", "--save-dir", saves.string(), "--disk", disk.string(),
         "--rom-zip", zip.string()},
        cwd,
        {{"XDG_CACHE_HOME", cache.string()},
         {"SDL_AUDIODRIVER", "dummy"},
         {"QEL_NO_ATTRACT_DEMOS", "1"},
         {"QEL_NO_FAST_BOOT", "1"},
         {"QEL_STEM_CAPTURE", (stems / "take").string()}});
    EXPECT_EQ(r.code, 2) << r.out << r.err;
    EXPECT_NE(r.out.find("STOP instruction_budget: "), std::string::npos) << "the run plays on\n" << r.out << r.err;
    EXPECT_NE(r.err.find("stem capture " + music.string() +
                         " not written: output target must not be a symbolic link: " + music.string() + "\n"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(fs::is_symlink(music));
    EXPECT_EQ(fs::file_size(disk), size);
    EXPECT_FALSE(fs::exists(stems / "take.voice.qelpcm")) << "the stems are captured together or not at all";
}

// Two of a player's files at the start of a play run: a settings file that
// is a symbolic link to a good file (once refused as "output target must not
// be a symbolic link") starts the run, read through the link, which stays;
// a ROM set of 70,001 entries in a ZIP64 archive, its sound ROM among them,
// is refused as what it is (once as a set without the sound ROM).
TEST_F(GameRun, ALinkedSettingsFileStartsThePlayAndAZip64RomSetIsRefusedAsOne) {
    const fs::path in = scratch.path() / "in";
    const fs::path synced = scratch.path() / "synced";
    const fs::path saves = scratch.path() / "saves";
    for (const fs::path& folder : {in, synced, saves}) fs::create_directories(folder);
    const fs::path disk = in / "tolvank.img", zip = in / "tolvank.zip";
    ASSERT_NO_FATAL_FAILURE(testing::write_probe_game_files(QEL_TEST_DRAWING_DISK_ELF, disk, zip));
    const fs::path real = synced / "qel_settings.ini", link = in / "qel_settings.ini";
    {
        std::ofstream(real) << "volume=0\n";
    }
    fs::create_symlink(real, link);
    const auto play = [&](const fs::path& rom_set) {
        return testing::run_child(QEL_PORT_BINARY,
                                  {"--play", "--headless", "--steps", "2000000", "--save-dir", saves.string(),
                                   "--disk", disk.string(), "--rom-zip", rom_set.string(), "--settings",
                                   link.string()},
                                  cwd,
                                  {{"XDG_CACHE_HOME", cache.string()},
                                   {"SDL_AUDIODRIVER", "dummy"},
                                   {"QEL_NO_ATTRACT_DEMOS", "1"},
                                   {"QEL_NO_FAST_BOOT", "1"}});
    };
    testing::ChildResult r = play(zip);
    EXPECT_EQ(r.code, 2) << r.out << r.err;
    EXPECT_NE(r.out.find("Settings file " + link.string() + " is a symbolic link: " + real.string() +
                         " is read and saved\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("STOP instruction_budget: "), std::string::npos) << r.out << r.err;
    EXPECT_EQ(r.err.find("symbolic link"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(testing::read_text(real), "volume=0\n");

    const fs::path crowded = in / "crowded" / "tolvank.zip";
    fs::create_directories(crowded.parent_path());
    import_test::write_bytes(
        crowded.string(),
        import_test::as_zip64(
            import_test::build_crowded_zip(70000, import_test::ZipEntry("marlosio.bin", qsn_test::boot_loader_rom())),
            70001)
            .bytes);
    r = play(crowded);
    EXPECT_NE(r.code, 2) << r.out << r.err;
    EXPECT_NE((r.out + r.err).find("zip: " + crowded.string() + " is a ZIP64 archive"), std::string::npos)
        << r.out << r.err;
    EXPECT_EQ((r.out + r.err).find("not found"), std::string::npos) << r.out << r.err;
}

// The clock report of a run of the drawing program with QEL_CLOCK_STATS: its
// CLOCK lines with the bus accesses counted and, with the sound ROM attached
// from the ROM set, the sound board's block, printed once as the program
// exits; without the variable there is none.
TEST_F(GameRun, TheClockReportWithTheSoundBoardsBlockIsPrintedAtExit) {
    const fs::path zip = scratch.path() / "tolvank.zip";
    import_test::write_bytes(
        zip.string(),
        import_test::build_zip({import_test::ZipEntry("marlosio.bin", qsn_test::boot_loader_rom())}).bytes);
    const std::vector<std::string> args{"--elf", QEL_TEST_DRAWING_ELF, "--interpreter-costs", "--steps", "2000000",
                                        "--rom-zip", zip.string()};
    const testing::ChildResult r =
        testing::run_child(QEL_PORT_BINARY, args, cwd, {{"XDG_CACHE_HOME", cache.string()}, {"QEL_CLOCK_STATS", "1"}});
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_NE(r.out.find("Attached original QSN2 ROM marlosio.bin from "), std::string::npos) << r.out;
    const std::string& err = r.err;
    std::size_t at = 0;
    for (const char* line : {"CLOCK accesses=", "\nCLOCK flushes=", "\nCLOCK limiter marlo=", "\nCLOCK lazy sync_full=",
                             "\nCLOCK short_limiter marlo=", "\nCLOCK event_cause nested=", "\nCLOCK quiet_bits 0:",
                             "\nQSN run_ahead=1 cs6_ioasic=", "\nQSN host data_writes=", "\nQSN dsp output_writes=",
                             "\nQSN board flag_callbacks=", "\nQSN exec scalar=", "\nQSN stops unsafe=",
                             "\nQSN unsafe_opcodes"}) {
        const std::size_t found = err.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << "\n---\n" << err;
        at = found + 1;
    }
    EXPECT_EQ(err.find("CLOCK accesses=", err.find("CLOCK accesses=") + 1), std::string::npos) << "printed once";
    EXPECT_EQ(err.find("CLOCK accesses=0 "), std::string::npos) << "the run's accesses are counted\n" << err;

    const testing::ChildResult quiet = testing::run_child(QEL_PORT_BINARY, args, cwd, {{"XDG_CACHE_HOME", cache.string()}});
    EXPECT_EQ(quiet.code, 2) << quiet.err;
    EXPECT_EQ(quiet.err.find("CLOCK "), std::string::npos) << quiet.err;
    EXPECT_EQ(quiet.err.find("QSN run_ahead="), std::string::npos) << quiet.err;
}

}  // namespace
}  // namespace qel
