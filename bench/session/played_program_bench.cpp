// The program as a player runs it: qel_port started with --play --headless
// over a stand-in game's files (the game program on a disk image of the
// release's size, beside a ROM set), pacing off (QEL_UNPACED=1), in a fresh
// home with an empty save folder and none of the program's switches the
// benchmark was started with, closed by SIGINT after a stretch of wall time
// as a player closes the window. Its own exit report gives the guest
// instructions and cycles; the time runs from its "ready to run" timing line
// to the signal.
//
// BM_PlayedProgram plays the kill probe (a level whose frames are paced by a
// delay loop) beside the boot-loader stand-in waiting for its start word
// (rom:0) or a blank ROM (rom:1). BM_PlayedGameWork plays the game-work probe
// (tests/app/fixtures/game_work_probe.c: each frame the hooked pcs, the timer
// and vertical-blank interrupts, the board's inputs and timekeeper, drawing
// through the Voodoo2 and words to the sound board, whose boot loader it
// starts mixing) in the interpreter (native:0, the build's qel_port) and as
// tools/run.sh builds the program for that disk, its code translated
// (native:1, qel_port_game_work).
//
// The game-work probe's frames go mostly to the game's own work on the CPU
// (its objects' behaviours, contacts, turned and projected corners, depth
// sort and display list), then draw, swap and wait for the vertical blank;
// native:2 plays the same translation built without the placement of loop
// heads (qel_port_game_work_unplaced, built with -DQEL_BENCH_UNPLACED=ON),
// so that the placement's effect shows side by side.
//
// Counters: x_real_time (emulated seconds per host second, at the pacing
// clock's 4 ns a cycle), instructions_per_s (guest instructions per host
// second), cycles_per_instruction (guest cycles a guest instruction: near 1
// when the guest's time is its own code's, far above when it waits on the
// board), main_thread_cores (the share of a core the main thread used, the
// one that pumps the window and presents, in steady play: from a second into
// the run on) and process_cores. With --parts perf samples every thread of
// each play over the same stretch of steady play (perf record, CPU-clock
// samples) and the counters part_* give the share of the samples each part
// took: the guest's code
// (part_guest_code: its translated functions, or the interpreter's steps),
// the CPU runtime around it (part_cpu_runtime: dispatch, admissions, slow
// steps), the sound board's DSP (part_sound), the Voodoo2 and its drawing
// (part_voodoo), the rest of the board (part_board) and the host (part_host:
// presentation, interface, the C library, the kernel). The programs are the
// build's own unless --program=PATH, --native-program=PATH and
// --unplaced-program=PATH name others (bench/side_by_side.py plays each
// commit's programs with the newer benchmark). --play-ms=N plays N ms (3000),
// --paced keeps the pacing on and --threads prints each play's CPU by thread
// on standard error.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/session/run_hook.h"
#include "tests/app/game_disk_fixture.h"
#include "tests/import/scratch_dir.h"
#include "tests/import/zip_fixture.h"
#include "tests/sound/qsn2_fixture.h"
#include "tests/support/eventually.h"

namespace {

namespace fs = std::filesystem;

std::string g_program = QEL_PLAYED_PROGRAM;
std::string g_native_program = QEL_PLAYED_NATIVE_PROGRAM;
#ifdef QEL_PLAYED_UNPLACED_PROGRAM
std::string g_unplaced_program = QEL_PLAYED_UNPLACED_PROGRAM;
#else
std::string g_unplaced_program;
#endif
// --parts: each play under perf, its samples shared out among the parts.
bool g_parts = false;
// Wall time of one play, from its start of the run (--play-ms=N).
unsigned g_play_ms = 3000;
// --threads: each play's CPU by thread on standard error.
bool g_threads = false;
// --paced: the program keeps to real time, as a player's does.
bool g_paced = false;

double now_seconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The stand-ins' game files, written once per process in a folder of its
// own (its cache the plays read): the kill probe's and the game-work probe's
// disks and two ROM sets.
class GameFiles {
public:
    GameFiles() : dir_(fs::temp_directory_path() / ("qel_played_program_bench_" + std::to_string(::getpid()))) {
        fs::create_directories(dir_ / "cache");
        ::setenv("XDG_CACHE_HOME", (dir_ / "cache").c_str(), 1);
        if (!write_disk(QEL_PLAYED_STAND_IN_ELF, disk(false)) || !write_disk(QEL_PLAYED_GAME_WORK_ELF, disk(true)))
            return;
        const std::vector<std::uint8_t> loader = qel::qsn_test::boot_loader_rom();
        write_rom_set(zip(0), loader);
        write_rom_set(zip(1), std::vector<std::uint8_t>(loader.size(), 0));
        ready_ = true;
    }
    ~GameFiles() {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    bool ready() const { return ready_; }
    fs::path disk(bool game_work) const { return dir_ / (game_work ? "game_work.img" : "tolvank.img"); }
    fs::path zip(int rom) const { return dir_ / (rom == 0 ? "loader.zip" : "blank.zip"); }
    fs::path dir() const { return dir_; }

private:
    // The program at the game program's size as the disk's game program,
    // its identity in the cache as an earlier start leaves it: the plays
    // measure the game, not the first start's check of the whole image,
    // which would go on behind every play (a play ends before it does).
    static bool write_disk(const char* elf, const fs::path& path) {
        std::vector<std::uint8_t> program = qel::testing::read_bytes(elf);
        if (program.empty() || program.size() > qel::release_facts().game_program_size) return false;
        program.resize(qel::release_facts().game_program_size, 0);
        qel::testing::write_game_disk(path, program, {}, qel::testing::DiskIdentity::cached_by_an_earlier_start);
        return true;
    }
    static void write_rom_set(const fs::path& path, const std::vector<std::uint8_t>& rom) {
        qel::import_test::write_bytes(
            path.string(), qel::import_test::build_zip({qel::import_test::ZipEntry("marlosio.bin", rom)}).bytes);
    }
    fs::path dir_;
    bool ready_ = false;
};

const GameFiles& game_files() {
    static const GameFiles files;
    return files;
}

// The number after `key` in `text`, or -1.
long long figure(const std::string& text, const std::string& key) {
    const std::size_t at = text.find(key);
    if (at == std::string::npos) return -1;
    long long v = -1;
    return std::sscanf(text.c_str() + at + key.size(), "%lld", &v) == 1 ? v : -1;
}

// Each thread's CPU ticks (user and system) and name, by thread id.
struct ThreadTicks {
    std::string name;
    unsigned long long ticks = 0;
};
std::map<long, ThreadTicks> thread_ticks(pid_t pid) {
    std::map<long, ThreadTicks> out;
    std::error_code ec;
    const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
    for (fs::directory_iterator it(tasks, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string tid = it->path().filename().string();
        const std::optional<unsigned long long> ticks =
            qel::test::process_ticks(std::to_string(pid) + "/task/" + tid);
        if (!ticks) continue;   // the thread ended meanwhile
        std::ifstream comm(it->path() / "comm");
        ThreadTicks t;
        std::getline(comm, t.name);
        t.ticks = *ticks;
        out[std::stol(tid)] = t;
    }
    return out;
}

// The parts of the program a sample's symbol belongs to, the first rule
// that matches it winning.
struct PartRule {
    const char* part;
    std::regex symbol;
};
const std::vector<PartRule>& part_rules() {
    static const std::vector<PartRule> rules = {
        {"guest_code", std::regex(R"(^(func|qel_gap)_[0-9A-Fa-f]{8}|qel::interp::|guest_interpret)")},
        {"sound", std::regex(R"(Adsp2104|Qsn2|qel::sound|qsn)")},
        {"voodoo", std::regex(R"([Vv]oodoo|poly_manager|raster|qel::graphics::)")},
        {"cpu_runtime", std::regex(R"(^qel_|qel::cpu|GuestCpu|qel::Machine|qel::mips::|idle_loop)")},
        {"board", std::regex(R"(qel::board::|qel::Scheduler|qel::disk|Nile|Marlo|Uart|Ide)")},
    };
    return rules;
}
const char* const kParts[] = {"guest_code", "cpu_runtime", "sound", "voodoo", "board", "host"};

// The share of the samples of a perf record each part took, by symbol.
std::map<std::string, double> part_shares(const fs::path& data) {
    std::map<std::string, double> shares;
    const std::string command = "perf report -i '" + data.string() +
                                "' --stdio -q --sort sym -F overhead,sym --percent-limit 0 2>/dev/null";
    FILE* report = ::popen(command.c_str(), "r");
    if (report == nullptr) return shares;
    char line[4096];
    while (std::fgets(line, sizeof line, report)) {
        double percent = 0;
        char kind = 0;
        int used = 0;
        if (std::sscanf(line, " %lf%% [%c] %n", &percent, &kind, &used) != 2 || used == 0) continue;
        std::string symbol(line + used);
        while (!symbol.empty() && (symbol.back() == '\n' || symbol.back() == ' ')) symbol.pop_back();
        const char* part = "host";
        if (kind != 'k')
            for (const PartRule& r : part_rules())
                if (std::regex_search(symbol, r.symbol)) {
                    part = r.part;
                    break;
                }
        shares[part] += percent / 100.0;
    }
    ::pclose(report);
    return shares;
}

bool have_perf() {
    static const bool have = std::system("perf --version >/dev/null 2>&1") == 0;
    return have;
}

// perf sampling every thread of the program into `data` until stopped.
pid_t start_sampling(pid_t program, const fs::path& data) {
    const pid_t perf = ::fork();
    if (perf == 0) {
        if (!std::freopen("/dev/null", "w", stdout) || !std::freopen("/dev/null", "w", stderr)) ::_exit(126);
        const std::string target = std::to_string(program);
        ::execlp("perf", "perf", "record", "-q", "-F", "1999", "-p", target.c_str(), "-o", data.c_str(),
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return perf;
}

// Stops perf, which then writes its samples out.
void stop_sampling(pid_t perf) {
    ::kill(perf, SIGINT);
    int status = 0;
    for (int waited = 0; waited < 600; ++waited) {
        if (::waitpid(perf, &status, WNOHANG) == perf) return;
        ::usleep(100000);
    }
    ::kill(perf, SIGKILL);
    ::waitpid(perf, &status, 0);
}

struct Play {
    double seconds = 0;   // wall time of the game's run, start-up and closing left out
    long long instructions = 0, cycles = 0;
    std::map<std::string, double> parts;   // the share of its samples each part took (--parts)
    // CPU time over the play, in cores: the main thread's (the one that
    // presents) and the whole process's.
    double main_thread_cores = 0, process_cores = 0;
    std::string threads;   // one line a thread: its name and cores, the busiest first
    std::string error;
};

// The CPU each thread used between two samples, over `seconds` of wall time.
void thread_use(Play& p, pid_t pid, const std::map<long, ThreadTicks>& before,
                const std::map<long, ThreadTicks>& after, double seconds) {
    const double tick = 1.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
    std::vector<std::pair<double, std::string>> rows;
    for (const auto& [tid, t] : after) {
        const auto was = before.find(tid);
        const unsigned long long used = t.ticks - (was == before.end() ? 0 : was->second.ticks);
        const double cores = static_cast<double>(used) * tick / seconds;
        p.process_cores += cores;
        if (tid == pid) p.main_thread_cores = cores;
        rows.emplace_back(cores, (tid == pid ? "main " : "") + t.name);
    }
    std::sort(rows.rbegin(), rows.rend());
    for (const auto& [cores, name] : rows) {
        char line[96];
        std::snprintf(line, sizeof line, "  %6.3f  %s\n", cores, name.c_str());
        p.threads += line;
    }
}

// One play in a fresh home: started, left for kPlayMs, closed by SIGINT.
// What one play runs: the program, the game files, and a line its output
// must hold (the native code's for the translated program).
struct Game {
    std::string program;
    bool game_work = false;
    int rom = 0;
    std::string must_say;
};

Play play(const Game& game, int n) {
    Play p;
    const GameFiles& g = game_files();
    const fs::path home = g.dir() / ("home" + std::to_string(n));
    fs::remove_all(home);
    fs::create_directories(home / "saves");
    const std::string out_path = (home / "out.txt").string();
    const fs::path perf_data = home / "perf.data";
    const std::vector<std::string> args = {game.program, "--play", "--headless", "--save-dir",
                                           (home / "saves").string(), "--disk", g.disk(game.game_work).string(),
                                           "--rom-zip", g.zip(game.rom).string()};
    const pid_t pid = ::fork();
    if (pid == 0) {
        // A benchmark started in the background of a shell without job
        // control has SIGINT ignored, which the program would inherit and
        // then not close at the signal: the play's close is the default.
        ::signal(SIGINT, SIG_DFL);
        // A player's environment: none of the program's switches the
        // benchmark was started with (bench/side_by_side.py lets the Vulkan
        // rows draw on the CPU device, which a player's start would not).
        std::vector<std::string> switches;
        for (char** e = environ; *e != nullptr; ++e)
            if (std::strncmp(*e, "QEL_", 4) == 0) switches.emplace_back(*e, std::strcspn(*e, "="));
        for (const std::string& name : switches) ::unsetenv(name.c_str());
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        if (!g_paced) ::setenv("QEL_UNPACED", "1", 1);
        // No attract demos recorded beside the play: their preparation runs
        // the game again on other threads, and a slow program could not end
        // before it had finished.
        ::setenv("QEL_NO_ATTRACT_DEMOS", "1", 1);
        if (!std::freopen(out_path.c_str(), "w", stdout) || !std::freopen("/dev/null", "w", stderr)) ::_exit(126);
        if (::chdir(home.c_str()) != 0) ::_exit(126);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    if (pid < 0) {
        p.error = "fork failed";
        return p;
    }
    // The play is timed from its "ready to run" line (the run starts there;
    // the start-up may take long on busy processors) to the signal, after
    // which the game stops within a host poll (65,536 instructions).
    double ready_at = 0;
    for (int waited = 0; waited < 6000 && ready_at == 0; ++waited) {
        std::ifstream early(out_path);
        std::stringstream seen;
        seen << early.rdbuf();
        if (seen.str().find("Timing: ready to run ") != std::string::npos)
            ready_at = now_seconds();
        else if (::waitpid(pid, nullptr, WNOHANG) == pid)
            break;
        else
            ::usleep(10000);
    }
    if (ready_at == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        p.error = "the program was not ready to run within a minute";
        return p;
    }
    // The threads' CPU in steady play: from a second into the run (the
    // interface builds its font atlas at its first frame) to the signal;
    // with --parts perf samples the same stretch.
    const unsigned settle_ms = g_play_ms >= 2000 ? 1000 : 0;
    ::usleep(settle_ms * 1000);
    const pid_t sampler = g_parts ? start_sampling(pid, perf_data) : -1;
    const std::map<long, ThreadTicks> before = thread_ticks(pid);
    const double sampled_at = now_seconds();
    ::usleep((g_play_ms - settle_ms) * 1000);
    const std::map<long, ThreadTicks> after = thread_ticks(pid);
    const double wall = now_seconds() - ready_at;
    thread_use(p, pid, before, after, now_seconds() - sampled_at);
    if (sampler > 0) stop_sampling(sampler);
    ::kill(pid, SIGINT);
    // A program that does not close within a minute of the signal is ended.
    int status = 0;
    bool closed = false;
    for (int waited = 0; waited < 600 && !closed; ++waited) {
        closed = ::waitpid(pid, &status, WNOHANG) == pid;
        if (!closed) ::usleep(100000);
    }
    if (!closed) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        p.error = "the program did not close within a minute of SIGINT";
        return p;
    }
    std::ifstream in(out_path);
    std::stringstream text;
    text << in.rdbuf();
    const std::string out = text.str();
    if (out.find("Attached original QSN2 ROM marlosio.bin") == std::string::npos ||
        out.find("STOP user_exit") == std::string::npos) {
        p.error = "the play did not run to its close: " + out.substr(out.size() > 600 ? out.size() - 600 : 0);
        return p;
    }
    if (!game.must_say.empty() && out.find(game.must_say) == std::string::npos) {
        p.error = "the play's output lacks \"" + game.must_say + "\"";
        return p;
    }
    p.instructions = figure(out, " instructions=");
    p.cycles = figure(out, " cycles=");
    if (p.instructions <= 0 || p.cycles <= 0) {
        p.error = "the exit report lacks its figures";
        return p;
    }
    if (g_parts) {
        p.parts = part_shares(perf_data);
        fs::remove(perf_data);
        if (p.parts.empty()) {
            p.error = "perf recorded no samples of the play";
            return p;
        }
    }
    p.seconds = wall;
    return p;
}

// The plays' figures as the benchmark's counters.
void played(benchmark::State& state, const Game& game) {
    if (!game_files().ready()) {
        state.SkipWithError("the stand-ins' game files could not be written");
        return;
    }
    if (game.program.empty()) {
        state.SkipWithError("this build has no such program (see the row's label)");
        return;
    }
    if (g_parts && !have_perf()) {
        state.SkipWithError("--parts needs perf (linux-perf)");
        return;
    }
    double seconds = 0, instructions = 0, cycles = 0, main_cores = 0, process_cores = 0;
    std::map<std::string, double> parts;
    int n = 0;
    for (auto _ : state) {
        const Play p = play(game, n++);
        if (!p.error.empty()) {
            state.SkipWithError(p.error.c_str());
            return;
        }
        state.SetIterationTime(p.seconds);
        seconds += p.seconds;
        instructions += static_cast<double>(p.instructions);
        cycles += static_cast<double>(p.cycles);
        main_cores += p.main_thread_cores;
        process_cores += p.process_cores;
        for (const auto& [part, share] : p.parts) parts[part] += share;
        if (g_threads) std::fprintf(stderr, "%s, play %d, cores by thread:\n%s", game.program.c_str(), n, p.threads.c_str());
    }
    if (seconds <= 0) return;
    state.counters["x_real_time"] = cycles * static_cast<double>(qel::kPacingNsPerCycle) * 1e-9 / seconds;
    state.counters["instructions_per_s"] = instructions / seconds;
    state.counters["cycles_per_instruction"] = cycles / instructions;
    if (g_parts)
        for (const char* part : kParts) state.counters[std::string("part_") + part] = parts[part] / n;
    state.counters["main_thread_cores"] = main_cores / n;
    state.counters["process_cores"] = process_cores / n;
}

void BM_PlayedProgram(benchmark::State& state) {
    const int rom = static_cast<int>(state.range(0));
    played(state, Game{g_program, false, rom, ""});
    state.SetLabel(rom == 0 ? "boot-loader stand-in" : "blank sound ROM");
}
BENCHMARK(BM_PlayedProgram)->ArgName("rom")->Arg(0)->Arg(1)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_PlayedGameWork(benchmark::State& state) {
    const int native = static_cast<int>(state.range(0));
    const std::string& program = native == 0 ? g_program : native == 1 ? g_native_program : g_unplaced_program;
    played(state, Game{program, true, 0, native != 0 ? "translated functions for this disk's program" : ""});
    state.SetLabel(native == 0   ? "the probe interpreted"
                   : native == 1 ? "the probe as native code"
                                 : "the probe as native code, its loop heads unplaced (-DQEL_BENCH_UNPLACED=ON)");
}
BENCHMARK(BM_PlayedGameWork)
    ->ArgName("native")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Iterations(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--program=", 10) == 0)
            g_program = argv[i] + 10;
        else if (std::strncmp(argv[i], "--native-program=", 17) == 0)
            g_native_program = argv[i] + 17;
        else if (std::strncmp(argv[i], "--play-ms=", 10) == 0)
            g_play_ms = static_cast<unsigned>(std::strtoul(argv[i] + 10, nullptr, 10));
        else if (std::strcmp(argv[i], "--threads") == 0)
            g_threads = true;
        else if (std::strcmp(argv[i], "--paced") == 0)
            g_paced = true;
        else if (std::strncmp(argv[i], "--unplaced-program=", 19) == 0)
            g_unplaced_program = argv[i] + 19;
        else if (std::strcmp(argv[i], "--parts") == 0)
            g_parts = true;
        else
            rest.push_back(argv[i]);
    }
    int n = static_cast<int>(rest.size());
    benchmark::Initialize(&n, rest.data());
    if (benchmark::ReportUnrecognizedArguments(n, rest.data())) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
