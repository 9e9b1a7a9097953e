// Window runs of the built program with the players' controls and the sound
// wired in: a headless window run of the drawing program still captures its
// last picture and now reports the host audio at shutdown; an input replay
// drives the port words a guest program reads, with and without a window;
// live input answers them in a window run without a replay.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <regex>

#include "runtime/host/input/input_replay.h"
#include "runtime/host/input/tolvank_inputs.h"
#include "runtime/import/release_facts.h"
#include "runtime/platform/files/output_path_guard.h"
#include "tests/app/child_process.h"
#include "tests/app/game_disk_fixture.h"
#include "tests/app/snapshot_words.h"
#include "tests/audio/tone_clips.h"
#include "runtime/audio/design/sound_engine.h"
#include "tests/gpu/movies/pack_fixture.h"
#include "tests/import/scratch_dir.h"
#include "tests/import/zip_fixture.h"
#include "tests/sound/qsn2_fixture.h"
#include "tests/settings/settings_test_util.h"
#include "tests/support/text_file.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using testing::read_bytes;

using testing::read_text;

// The input probe's log in a snapshot's RAM: (port, word) per change seen.
constexpr std::uint32_t kLogAddress = 0x00100000;
constexpr std::uint32_t kLogCapacity = 256;

using testing::le32;

std::vector<std::pair<std::uint32_t, std::uint32_t>> probe_log(const fs::path& snapshot) {
    const Bytes file = read_bytes(snapshot);
    EXPECT_GE(file.size(), 16u);
    if (file.size() < 16) return {};
    EXPECT_EQ(std::string(file.begin(), file.begin() + 8), "QELSNAP1");
    const std::uint32_t ram_size = le32(file, 12);
    EXPECT_LE(ram_size, file.size());
    if (ram_size > file.size() || kLogAddress + 4 * (kLogCapacity + 1) > ram_size) return {};
    const std::size_t ram = file.size() - ram_size;  // RAM follows the header
    const std::uint32_t count = le32(file, ram + kLogAddress);
    EXPECT_LE(count, kLogCapacity);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> log;
    for (std::uint32_t i = 0; i < count && i < kLogCapacity; ++i) {
        const std::uint32_t entry = le32(file, ram + kLogAddress + 4 + 4 * i);
        log.emplace_back(entry >> 16, entry & 0xFFFF);
    }
    return log;
}

// The words of ports 1..3 for four pads.
std::array<std::uint32_t, 3> port_words(const Pads& pads) {
    const CabinetInputs words = map_pad_inputs(pads, false);
    return {words.port(1), words.port(2), words.port(3)};
}

// The log a probe writes while the ports go through `states` in turn.
std::vector<std::pair<std::uint32_t, std::uint32_t>> expected_log(const std::vector<Pads>& states) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> log;
    std::array<std::int64_t, 3> last{-1, -1, -1};
    for (const Pads& pads : states) {
        const std::array<std::uint32_t, 3> words = port_words(pads);
        for (int p = 0; p < 3; ++p) {
            if (words[p] == last[p]) continue;
            last[p] = words[p];
            log.emplace_back(p + 1, words[p]);
        }
    }
    return log;
}

// Writes a replay to `path` in which player 1 presses START at `start`,
// player 2 holds up and attack at `hold`, and at `swap` player 1 lets go
// while player 4 presses COIN. Returns the log the probe then writes.
std::vector<std::pair<std::uint32_t, std::uint32_t>> write_press_replay(const fs::path& path, std::uint64_t start,
                                                                        std::uint64_t hold, std::uint64_t swap) {
    const std::vector<ReplayEvent> events{
        {start, 0, pad_bits::kStart, 0, 0},
        {hold, 1, pad_bits::kUp | pad_bits::kAttack, 0, 0},
        {swap, 0, 0, 0, 0},
        {swap, 3, pad_bits::kCoin, 0, 0},
    };
    save_input_replay(path.string(), events, {"window run test"}, OutputPathGuard());
    Pads pads{};
    std::vector<Pads> states{pads};
    pads[0].buttons = pad_bits::kStart;
    states.push_back(pads);
    pads[1].buttons = pad_bits::kUp | pad_bits::kAttack;
    states.push_back(pads);
    pads[0].buttons = 0;
    pads[3].buttons = pad_bits::kCoin;
    states.push_back(pads);
    return expected_log(states);
}

class WindowRun : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(cwd / "roms");
        const Bytes program = read_bytes(QEL_TEST_PROGRAM_ELF);
        ASSERT_FALSE(program.empty());
        testing::write_game_disk(cwd / "roms" / "tolvank.img", program);
    }
    testing::ChildResult run(const std::vector<std::string>& args, std::map<std::string, std::string> env = {}) {
        env["XDG_CACHE_HOME"] = cache.string();
        return testing::run_child(QEL_PORT_BINARY, args, cwd, env);
    }
    testing::ScratchDir scratch;
    fs::path cwd = scratch.path() / "cwd";
    fs::path cache = scratch.path() / "cache";
};

// The drawing program's run keeps its last picture and ends with the host
// audio lines; SDL's disk audio driver plays into a file of the test's.
TEST_F(WindowRun, AHeadlessWindowRunCapturesItsPictureAndReportsTheHostAudio) {
    const fs::path capture = scratch.path() / "window.ppm";
    const fs::path audio_file = scratch.path() / "sdl_audio.raw";
    const testing::ChildResult r =
        run({"--elf", QEL_TEST_DRAWING_ELF, "--interpreter-costs", "--steps", "100000000", "--frame-capture",
             capture.string(), "--window", "--headless"},
            {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", audio_file.string()}});
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_NE(r.out.find("Saved actual GPU scanout: " + capture.string()), std::string::npos) << r.out;
    EXPECT_FALSE(read_bytes(capture).empty());
    for (const char* line : {"Host presentation count=", "Host audio: device ", "; game PCM ", " queue_ms min=",
                             "Host audio level: boost=", " limited_frames="})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n---\n" << r.out;
}

// The settings' loudness boost reaches the running program's audio output:
// the level report at shutdown names the boost the output played with.
TEST_F(WindowRun, TheSettingsLoudnessBoostReachesTheRunningOutput) {
    for (const char* boost : {"0", "12"}) {
        SCOPED_TRACE(boost);
        const testing::ChildResult r =
            run({"--elf", QEL_TEST_DRAWING_ELF, "--interpreter-costs", "--steps", "20000000", "--window", "--headless",
                 "--set", std::string("audio_boost_db=") + boost},
                {{"SDL_AUDIODRIVER", "dummy"}});
        EXPECT_EQ(r.code, 2) << r.err;
        EXPECT_NE(r.out.find(std::string("Host audio level: boost=") + boost + " dB"), std::string::npos) << r.out;
    }
}

// One replay, two runs: without a window the replay route alone answers the
// reads; with one, live input runs beside it but leaves the reads to it.
TEST_F(WindowRun, AnInputReplayDrivesThePortWordsTheGuestReads) {
    const fs::path replay = scratch.path() / "run.inputs";
    const auto want = write_press_replay(replay, 20000, 60000, 100000);

    for (const bool window : {false, true}) {
        SCOPED_TRACE(window ? "window" : "no window");
        const std::string name = window ? "window" : "plain";
        const fs::path snap = scratch.path() / (name + ".snap");
        const fs::path audit = scratch.path() / (name + ".audit.json");
        std::vector<std::string> args{"--elf",          QEL_TEST_INPUT_PROBE_ELF, "--interpreter-costs",
                                      "--steps",        "400000",                 "--input-replay",
                                      replay.string(),  "--input-replay-audit",   audit.string(),
                                      "--snapshot",     snap.string()};
        if (window) args.insert(args.end(), {"--window", "--headless"});
        const testing::ChildResult r = run(args, {{"SDL_AUDIODRIVER", "dummy"}});
        EXPECT_EQ(r.code, 2) << r.out << r.err;
        EXPECT_EQ(probe_log(snap), want) << r.out;
        const std::string json = read_text(audit);
        EXPECT_NE(json.find("\"applied_count\":4"), std::string::npos) << json;
    }
}

// A replay run that writes a replay checkpoint part-way, and a second run
// that resumes the same replay from that checkpoint: the resumed run reads
// the rest of the replay on the same clock and ends with the same port-word
// log. The checkpoint with its origin moved past the machine's cycle count
// ends the resumed run with the replay's clock error; a file too short to
// hold an origin and a checkpoint stops the start-up.
TEST_F(WindowRun, AResumedReplayReachesThePortWordLogOfTheUninterruptedRun) {
    const fs::path replay = scratch.path() / "run.inputs";
    const auto want = write_press_replay(replay, 20000, 150000, 250000);

    const auto args_of = [&](const fs::path& snap) {
        // The cycle budget ends both runs at the same cycle count.
        return std::vector<std::string>{"--elf",          QEL_TEST_INPUT_PROBE_ELF, "--interpreter-costs",
                                        "--steps",        "100000000",              "--cycle-budget",
                                        "400000",         "--input-replay",
                                        replay.string(),  "--snapshot",             snap.string(),
                                        "--window",       "--headless"};
    };
    const fs::path checkpoint = scratch.path() / "replay.checkpoint";
    const fs::path whole_snap = scratch.path() / "whole.snap";
    const testing::ChildResult whole =
        run(args_of(whole_snap),
            {{"SDL_AUDIODRIVER", "dummy"}, {"QEL_REPLAY_CHECKPOINT", "50000:" + checkpoint.string()}});
    EXPECT_EQ(whole.code, 2) << whole.out << whole.err;
    EXPECT_NE(whole.out.find("Replay checkpoint: game time "), std::string::npos) << whole.out;
    EXPECT_EQ(probe_log(whole_snap), want) << whole.out;
    const Bytes file = read_bytes(checkpoint);
    ASSERT_GT(file.size(), 16u);

    const fs::path resumed_snap = scratch.path() / "resumed.snap";
    const testing::ChildResult resumed =
        run(args_of(resumed_snap), {{"SDL_AUDIODRIVER", "dummy"}, {"QEL_REPLAY_RESUME", checkpoint.string()}});
    EXPECT_EQ(resumed.code, 2) << resumed.out << resumed.err;
    std::smatch m;
    const std::string resumed_out = resumed.out;
    ASSERT_TRUE(std::regex_search(resumed_out, m, std::regex(R"(Replay resume: checkpoint at game time ([0-9.e-]+) s\n)")))
        << resumed.out;
    // The checkpoint was taken at the first slice end at or after game
    // cycle 50000, before the second event: the resumed run reads most of
    // the replay itself.
    EXPECT_GE(std::stod(m[1].str()), 50000 / 2.5e8);
    EXPECT_LT(std::stod(m[1].str()), 150000 / 2.5e8);
    EXPECT_EQ(probe_log(resumed_snap), probe_log(whole_snap)) << resumed.out;
    EXPECT_EQ(probe_log(resumed_snap), want) << resumed.out;
    // The cycle budget counts from the replay's origin in both runs, so
    // they stop at the same instruction and cycle.
    const auto stop_counts = [](const std::string& out) {
        std::smatch stop;
        return std::regex_search(out, stop, std::regex(R"(STOP [^\n]*\n[^\n]* instructions=(\d+) cycles=(\d+)\n)"))
                   ? stop[1].str() + "/" + stop[2].str()
                   : std::string("no STOP report");
    };
    EXPECT_NE(stop_counts(whole.out), "no STOP report") << whole.out;
    EXPECT_EQ(stop_counts(resumed.out), stop_counts(whole.out)) << resumed.out;

    // The origin moved far past the checkpoint's cycle count.
    Bytes ahead = file;
    for (int i = 0; i < 8; ++i) ahead[i] = static_cast<std::uint8_t>((std::uint64_t{1} << 40) >> (8 * i));
    const fs::path ahead_file = scratch.path() / "ahead.checkpoint";
    std::ofstream(ahead_file, std::ios::binary).write(reinterpret_cast<const char*>(ahead.data()),
                                                      static_cast<std::streamsize>(ahead.size()));
    const testing::ChildResult behind =
        run(args_of(scratch.path() / "behind.snap"),
            {{"SDL_AUDIODRIVER", "dummy"}, {"QEL_REPLAY_RESUME", ahead_file.string()}});
    EXPECT_NE(behind.code, 0);
    EXPECT_NE(behind.code, 2) << "the run failed, it did not stop";
    EXPECT_NE((behind.out + behind.err).find("input replay clock precedes origin"), std::string::npos)
        << behind.out << behind.err;

    const fs::path short_file = scratch.path() / "short.checkpoint";
    std::ofstream(short_file, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), 15);
    const testing::ChildResult refused =
        run(args_of(scratch.path() / "refused.snap"),
            {{"SDL_AUDIODRIVER", "dummy"}, {"QEL_REPLAY_RESUME", short_file.string()}});
    EXPECT_NE(refused.code, 0);
    EXPECT_NE(refused.code, 2) << "no game ran, so no stop code";
    EXPECT_NE((refused.out + refused.err).find("QEL_REPLAY_RESUME: unreadable checkpoint"), std::string::npos)
        << refused.out << refused.err;
    EXPECT_EQ(refused.out.find("STOP "), std::string::npos) << refused.out;
}

// A replay that does not parse stops the run before the game starts, with
// the line and the rule it broke.
TEST_F(WindowRun, AReplayThatDoesNotParseStopsTheRunWithItsLine) {
    const fs::path replay = scratch.path() / "bad.inputs";
    std::ofstream(replay) << "QEL_INPUT_REPLAY_V1\n100 1 128 0 0\n200 5 128 0 0\n";
    const testing::ChildResult r = run({"--elf", QEL_TEST_INPUT_PROBE_ELF, "--interpreter-costs", "--steps",
                                        "1000", "--input-replay", replay.string(), "--window", "--headless"},
                                       {{"SDL_AUDIODRIVER", "dummy"}});
    EXPECT_NE(r.code, 0);
    EXPECT_NE(r.code, 2) << "no game ran, so no stop code";
    EXPECT_NE((r.out + r.err).find("input replay line 3: player must be 1..4"), std::string::npos)
        << r.out << r.err;
    EXPECT_EQ(r.out.find("STOP "), std::string::npos) << r.out;
}

// Without a replay, live input answers the reads in a window run: every pad
// at rest, and the reads are counted in the live input audit.
TEST_F(WindowRun, LiveInputAnswersTheReadsOfAWindowRun) {
    const fs::path snap = scratch.path() / "live.snap";
    const fs::path audit = scratch.path() / "live.audit.json";
    const testing::ChildResult r =
        run({"--elf", QEL_TEST_INPUT_PROBE_ELF, "--interpreter-costs", "--steps", "200000",
             "--live-input-audit", audit.string(),
             "--snapshot", snap.string(), "--window", "--headless"},
            {{"SDL_AUDIODRIVER", "dummy"}});
    EXPECT_EQ(r.code, 2) << r.out << r.err;
    EXPECT_EQ(probe_log(snap), expected_log({Pads{}})) << r.out;
    // The reads went through live input: it counted them and saw each
    // port's first word (the board's own defaults would leave no trace).
    const std::string json = read_text(audit);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(json, m, std::regex(R"("reads":\[0,(\d+),(\d+),(\d+)\])"))) << json;
    for (int port = 1; port <= 3; ++port) EXPECT_GT(std::stoull(m[port].str()), 0u) << json;
    for (int port = 1; port <= 3; ++port)
        EXPECT_NE(json.find("\"port\":" + std::to_string(port) + ",\"value\":65535"), std::string::npos) << json;
    EXPECT_NE(r.out.find("Live input: guest IOASIC reads dips=0 system="), std::string::npos) << r.out;
}


// Files a user puts beside the program that are no regular files: a FIFO in
// place of the sound pack, and a movie manifest that is a FIFO or far larger
// than a manifest can be. The run starts and ends as usual (nothing waits on
// a FIFO or reads a manifest to its end), the movie folder names what it
// refused, and the files stay as they were. The movie folder speaks only
// with its log switch on.
TEST_F(WindowRun, FilesBesideTheProgramThatAreNoRegularFilesAreRefusedByName) {
    const fs::path bin = scratch.path() / "install" / "bin";
    fs::create_directories(bin);
    const fs::path program = bin / fs::path(QEL_PORT_BINARY).filename();
    std::error_code linked;
    fs::create_hard_link(QEL_PORT_BINARY, program, linked);
    if (linked) fs::copy_file(QEL_PORT_BINARY, program);

    fs::create_directories(bin / "hd_sound");
    const fs::path sound_pack = bin / "hd_sound" / "sound_design.qelsnd";
    ASSERT_EQ(::mkfifo(sound_pack.c_str(), 0600), 0);
    const fs::path movies = bin / "hd_movies";
    fs::create_directories(movies);
    const fs::path manifest = movies / "enhanced.ini";

    const struct {
        const char* what;
        std::function<void()> make_manifest;
        std::string said;  // the movie folder's line
    } cases[] = {
        {"a FIFO as the movie manifest", [&] { ASSERT_EQ(::mkfifo(manifest.c_str(), 0600), 0); },
         "HD movies: no Enhanced movies in " + movies.string() + "\n"},
        {"a movie manifest of 64 MiB",
         [&] {
             std::ofstream(manifest, std::ios::binary) << "movie.intro=1,1\n";
             fs::resize_file(manifest, 64ull << 20);
         },
         "HD movies: " + manifest.string() + " is larger than 1048576 bytes (67108864 bytes)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(manifest);
        c.make_manifest();
        const fs::file_status manifest_was = fs::status(manifest);
        const testing::ChildResult r = testing::run_child(
            program.string(),
            {"--elf", QEL_TEST_DRAWING_ELF, "--interpreter-costs", "--steps", "100000000", "--window", "--headless"},
            cwd, {{"XDG_CACHE_HOME", cache.string()}, {"SDL_AUDIODRIVER", "dummy"}, {"QEL_MOVIE_LOG", "1"}});
        EXPECT_EQ(r.code, 2) << r.out << r.err;
        EXPECT_EQ(r.ended_by, "") << "the run waited on a file";
        EXPECT_NE(r.out.find(c.said), std::string::npos) << r.out;
        EXPECT_EQ(r.err.find(sound_pack.string()), std::string::npos) << "the FIFO is passed over: " << r.err;
        EXPECT_TRUE(fs::is_fifo(sound_pack));
        EXPECT_EQ(fs::status(manifest).type(), manifest_was.type());
        if (fs::is_regular_file(manifest)) {
            EXPECT_EQ(fs::file_size(manifest), 64ull << 20);
        }
    }
}

// The player's own movie pack in the folder hd_movies beside the program: a
// window run of the drawing program that keeps the game's movie state of a
// cinematic shows the pack's frames in place of the game's (its test capture
// is named an Enhanced one); without the folder the game's own movie stays.
TEST_F(WindowRun, AMoviePackBesideTheProgramPlaysItsEnhancedMovie) {
    const fs::path bin = scratch.path() / "install" / "bin";
    fs::create_directories(bin);
    const fs::path program = bin / fs::path(QEL_PORT_BINARY).filename();
    std::error_code linked;
    fs::create_hard_link(QEL_PORT_BINARY, program, linked);
    if (linked) fs::copy_file(QEL_PORT_BINARY, program);

    const fs::path movies = bin / "hd_movies";
    fs::create_directories(movies);
    constexpr int kWidth = 64, kHeight = 48, kFrames = 160;
    movies::fixture::Frames frames;
    for (int i = 0; i < kFrames; ++i)
        frames.payloads.push_back(movies::fixture::webp_lossless(movies::fixture::pattern_rgba(kWidth, kHeight, i),
                                                                 kWidth, kHeight));
    movies::fixture::write_bytes(movies / "intro.qelmv", movies::fixture::pack_bytes(1, kWidth, kHeight, frames));
    movies::fixture::write_manifest(movies, {"intro"});

    // A capture is taken at the first interface frame that shows a movie
    // frame 0 to 15 past a test frame; on a loaded machine the frames of
    // the game's movie may pass faster than the interface draws, so test
    // frames at most 16 apart leave no movie frame from 2 on without a
    // capture. The last one's frames end with the pack's: past them the
    // game's own movie frame is what shows.
    const char* const kTestFrames = "2,18,34,50,66,82,98,114,130,144";
    static_assert(144 + 15 == kFrames - 1);
    const auto play = [&](const fs::path& captures) {
        fs::create_directories(captures);
        return testing::run_child(program.string(),
                                  {"--elf", QEL_TEST_MOVIE_DRAWING_ELF, "--interpreter-costs", "--steps", "20000000",
                                   "--window", "--headless", "--test-movie-capture", captures.string(),
                                   "--test-movie-frames", kTestFrames},
                                  cwd,
                                  {{"XDG_CACHE_HOME", cache.string()}, {"SDL_AUDIODRIVER", "dummy"},
                                   {"QEL_MOVIE_LOG", "1"}});
    };
    const auto captured = [](const fs::path& captures) {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(captures)) names.push_back(e.path().filename().string());
        return names;
    };
    const auto named = [](const std::vector<std::string>& names, const std::string& end) {
        for (const std::string& n : names)
            if (n.rfind("movie_intro_", 0) == 0 && n.size() > end.size() &&
                n.compare(n.size() - end.size(), end.size(), end) == 0)
                return true;
        return false;
    };

    const fs::path enhanced = scratch.path() / "enhanced";
    const testing::ChildResult r = play(enhanced);
    EXPECT_EQ(r.code, 2) << r.out << r.err;
    EXPECT_NE(r.out.find("HD movies: 1 movies in " + movies.string() + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Movie shown: intro frame "), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find("HD movies: cannot show"), std::string::npos) << r.err;
    const std::vector<std::string> shown = captured(enhanced);
    EXPECT_TRUE(named(shown, "_enhanced.ppm")) << r.out << r.err;
    EXPECT_FALSE(named(shown, "_original.ppm"));

    fs::remove_all(movies);
    const fs::path original = scratch.path() / "original";
    const testing::ChildResult without = play(original);
    EXPECT_EQ(without.code, 2) << without.out << without.err;
    EXPECT_NE(without.out.find("HD movies: no Enhanced movies in " + movies.string() + "\n"), std::string::npos)
        << without.out;
    const std::vector<std::string> kept = captured(original);
    EXPECT_TRUE(named(kept, "_original.ppm")) << without.out << without.err;
    EXPECT_FALSE(named(kept, "_enhanced.ppm"));
}

using test::left_channel;
using test::tone_energy;
using test::write_tone_wav;

// The player's own sound design in the folder hd_sound beside the program,
// over the drawing program playing a level of realm 2 that asks for the game
// sound ORC/S_GRUNT each picture, and a sound board that plays silence: with
// the HD sound setting on, a sound map of a rule for that sound, a bed for
// realm 2 and an emitter with its box around the listener plays all three
// (each clip is a tone of its own, found in SDL's disk audio output), and so
// does a pack made from that map. Without either the output stays silent.
TEST_F(WindowRun, ASoundDesignMapOrPackBesideTheProgramPlaysEventsBedsAndEmitters) {
    const fs::path bin = scratch.path() / "install" / "bin";
    fs::create_directories(bin);
    const fs::path program = bin / fs::path(QEL_PORT_BINARY).filename();
    std::error_code linked;
    fs::create_hard_link(QEL_PORT_BINARY, program, linked);
    if (linked) fs::copy_file(QEL_PORT_BINARY, program);

    // A sound board whose program sends silent PCM blocks (the sound design
    // is polled once a block).
    std::vector<std::uint32_t> dsp = qsn_test::sound_program();
    for (std::uint32_t& w : dsp)
        if (w == dspasm::ld(dspasm::MX1, 0x1234)) w = dspasm::ld(dspasm::MX1, 0);
    dsp[0x50] = dspasm::nop();  // AR stays 0
    const fs::path zip = scratch.path() / "tolvank.zip";
    import_test::write_bytes(zip.string(),
                             import_test::build_zip({import_test::ZipEntry("marlosio.bin", qsn_test::synthetic_rom(dsp))})
                                 .bytes);
    std::ofstream(cwd / "qel_settings.ini") << "audio_sound_design=enhanced\nscene_source=0\nrenderer=software\n";

    // The clips: the game sound's at 440 Hz, the bed's at 220 Hz, the
    // emitter's at 660 Hz.
    constexpr double kRuleHz = 440.0, kBedHz = 220.0, kEmitterHz = 660.0, kNoneHz = 1250.0;
    const fs::path clips = scratch.path() / "clips";
    fs::create_directories(clips);
    write_tone_wav(clips / "grunt.wav", 1, 1.0, kRuleHz);
    write_tone_wav(clips / "bed.wav", 2, 5.0, kBedHz);
    write_tone_wav(clips / "torch.wav", 2, 5.0, kEmitterHz);
    std::ofstream(clips / "sound_design.map") << "orc/s_grunt replace 0 0 grunt.wav\n"
                                                 "ambience 2 -6 bed.wav\n"
                                                 "emitter 2 torch -6 1 50 torch.wav\n"
                                                 "emitbox 2 torch -2 -2 -2 2 2 2\n";
    const fs::path sound = bin / "hd_sound";
    const fs::path placed = sound / "sound_design.qelsnd";

    const auto play = [&](const std::string& name) {
        const fs::path out = scratch.path() / (name + ".raw");
        const testing::ChildResult r = testing::run_child(
            program.string(),
            {"--elf", QEL_TEST_SOUND_DRAWING_ELF, "--interpreter-costs", "--steps", "8000000", "--rom-zip",
             zip.string(), "--window", "--headless"},
            cwd,
            // SDL's disk driver keeps its own pace of one buffer per buffer's
            // time, so the file holds the run's seconds of sound and no more.
            {{"XDG_CACHE_HOME", cache.string()}, {"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", out.string()}});
        EXPECT_EQ(r.code, 2) << name << "\n" << r.out << r.err;
        return std::make_pair(r, left_channel(out));
    };
    const auto plays_all_three = [&](const std::vector<float>& left) {
        const double none = tone_energy(left, kNoneHz) + 1e-9;
        for (const double hz : {kRuleHz, kBedHz, kEmitterHz})
            EXPECT_GT(tone_energy(left, hz), 50.0 * none) << hz << " Hz";
    };

    const auto [silent, silent_left] = play("none");
    EXPECT_FALSE(silent_left.empty()) << silent.err;
    EXPECT_TRUE(std::all_of(silent_left.begin(), silent_left.end(), [](float v) { return v == 0.0f; }))
        << "no sound design: the silent board alone";
    EXPECT_EQ(silent.err.find("sound map: "), std::string::npos) << silent.err;

    // The text map, under the pack's name, with its clips beside it.
    fs::create_directories(sound);
    for (const char* clip : {"grunt.wav", "bed.wav", "torch.wav"}) fs::copy_file(clips / clip, sound / clip);
    fs::copy_file(clips / "sound_design.map", placed);
    {
        SCOPED_TRACE("map");
        const auto [r, left] = play("map");
        EXPECT_NE(r.err.find("sound map: 3 rules, 1 clips ("), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(" from " + placed.string() + " in "), std::string::npos) << r.err;
        plays_all_three(left);
    }

    // The pack made from the map, alone in the folder.
    fs::remove_all(sound);
    fs::create_directories(sound);
    {
        SoundEngine maker;
        std::string error;
        ASSERT_TRUE(maker.load_map((clips / "sound_design.map").string(), error, nullptr)) << error;
        ASSERT_TRUE(maker.save_pack(placed.string(), error)) << error;
    }
    std::ifstream pack(placed, std::ios::binary);
    std::string magic(8, '\0');
    pack.read(magic.data(), 8);
    ASSERT_EQ(magic, std::string("QELSND1\0", 8));
    {
        SCOPED_TRACE("pack");
        const auto [r, left] = play("pack");
        EXPECT_NE(r.err.find("sound map: 3 rules, 1 clips "), std::string::npos) << r.err;
        plays_all_three(left);
    }
}

}  // namespace
}  // namespace qel
