// The player's first native build of a program of the game's size and shape,
// and how the result plays; the suite builds this benchmark but does not run
// it (each part takes minutes of several cores).
//
// BM_FirstNativeBuild, the build before and after, side by side:
//   1. makes the game-shaped guest program (game_shaped_program.py: the
//      game's 3,815 functions and about its code, loops, jump tables, calls,
//      a few long routines, the game's idle loops at its idle-loop heads),
//      compiled with the guest cross compiler and zero-filled to the game
//      program's size, kept under work/program by a digest of what made it
//      (game_shaped_build.h);
//   2. configures a Release build of the source tree (--source=DIR, this
//      tree by default) and builds qel_port without a translation, untimed;
//   3. configures it again with the program as QEL_GAME_ELF and builds
//      qel_port again, timed: the translation, its units' compiles (each
//      measured through this program as the compiler launcher) and the link,
//      as tools/run.sh builds it at a player's first start;
//   4. does 2 and 3 again over the source of revision --before=REV (exported
//      from the source tree's history into work/before; by default the
//      project before units were cut by guest instructions and long functions
//      got their light form; "none": no before column);
//   5. plays the builds' qel_port (the native code of each, then the
//      interpreter) over a disk holding the program beside a boot-loader ROM,
//      pacing off, and prints the two builds side by side (also into
//      work/side_by_side.txt).
// Counters: build_s (the timed build's wall time), compile_peak_mb (the
// largest resident set of one unit's compile), compile_longest_s (the
// longest unit compile), compile_cpu_s (all units' CPU), units, cxx_mb and
// cxx_bytes_per_instruction (the generated C++ against the program's guest
// instructions), native_ips and interpreted_ips (guest instructions per
// second as played); the before build's carry the prefix before_.
//
// BM_PlayerFirstStart, a player's first start with a disk holding the
// program: tools/run.sh --play --headless --disk D --rom-zip Z, built and
// then played as native code (see there).
//
// The builds run on --jobs=N jobs (8); pin the process to as many cores
// (taskset -c). --work=DIR keeps the program and the build trees
// (build/native_build_bench by default), --play-ms=N plays N ms (3000),
// --build-cap-s=N stops a timed build that has not finished after N s (3600),
// --cache-launcher=PATH names the compiler cache of the untimed compiles
// (ccache; "none": none). --benchmark_filter=NAME runs one of the two.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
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
#include <sstream>
#include <string>
#include <vector>

#include "tests/app/child_process.h"
#include "tests/app/game_disk_fixture.h"
#include "tests/import/scratch_dir.h"
#include "tests/import/zip_fixture.h"
#include "tests/sound/qsn2_fixture.h"
#include "bench/native_build/game_shaped_build.h"
#include "tools/translate/elf_image.h"
#include "tools/translate/translator.h"

namespace {

namespace fs = std::filesystem;

std::string g_source = QEL_SOURCE_DIR;
std::string g_work = QEL_BENCH_WORK_DIR;
unsigned g_jobs = 8;
unsigned g_play_ms = 3000;
unsigned g_build_cap_s = 3600;
// The revision of the before column: the project before units were cut by
// guest instructions and long functions got their light form.
std::string g_before = "06894a664fd6bf4addc5074241ebb97ace9b0277";
std::string g_self;
using qel::bench::now_seconds;
// The compiler cache of the untimed compiles (--cache-launcher=PATH, "none").
std::string g_cache = "ccache";

// The launcher mode (--launch=LOG --cache=TOOL COMPILER ARGS...): a
// translated unit's compile runs under measurement, its peak resident set,
// CPU and wall time appended to LOG as one line; any other compile goes
// through the compiler cache TOOL ("none": none).
int launch(const char* log, const char* cache, int argc, char** argv) {
    bool unit = false;
    std::string source;
    for (int i = 0; i < argc; ++i)
        if (std::strstr(argv[i], "_generated/unit_") && std::strstr(argv[i], ".cpp") &&
            !std::strstr(argv[i], ".cpp.o")) {
            unit = true;
            source = argv[i];
        }
    std::vector<char*> args;
    if (!unit && std::strcmp(cache, "none") != 0) args.push_back(const_cast<char*>(cache));
    for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    if (!unit) {
        ::execvp(args[0], args.data());
        return 127;
    }
    // A line at its start too, so that a build stopped at its cap tells the
    // compiles it stopped from those that never began.
    const std::string begun = "started " + source + "\n";
    if (const int fd = ::open(log, O_WRONLY | O_CREAT | O_APPEND, 0644); fd >= 0) {
        if (::write(fd, begun.data(), begun.size()) != static_cast<ssize_t>(begun.size())) std::perror("launcher log");
        ::close(fd);
    }
    const double start = now_seconds();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    rusage use{};
    if (pid < 0 || ::wait4(pid, &status, 0, &use) != pid) return 127;
    const double cpu = static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
                       static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) * 1e-6;
    char line[1024];
    const int n = std::snprintf(line, sizeof line, "%ld %.2f %.2f %s\n", use.ru_maxrss, cpu, now_seconds() - start,
                                source.c_str());
    const int fd = ::open(log, O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd >= 0) {
        if (::write(fd, line, static_cast<size_t>(n)) != n) std::perror("launcher log");
        ::close(fd);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

struct Unit {
    long rss_kb = 0;
    double cpu = 0, wall = 0;
};

// The units' compiles that finished; `started` (when given) counts those
// that began.
std::vector<Unit> read_units(const fs::path& log, std::size_t* started = nullptr) {
    std::vector<Unit> out;
    std::ifstream in(log);
    if (started) *started = 0;
    for (std::string line; std::getline(in, line);) {
        Unit u;
        if (std::sscanf(line.c_str(), "%ld %lf %lf", &u.rss_kb, &u.cpu, &u.wall) == 3) out.push_back(u);
        else if (started && line.rfind("started ", 0) == 0) ++*started;
    }
    return out;
}

long long figure(const std::string& text, const std::string& key) {
    const std::size_t at = text.find(key);
    long long v = -1;
    return at != std::string::npos && std::sscanf(text.c_str() + at + key.size(), "%lld", &v) == 1 ? v : -1;
}

// What one play said and how fast it ran.
struct Played {
    double ips = -1;     // guest instructions per second once ready; -1: it did not run to its close
    double ready_s = 0;  // from its start to "ready to run"
    std::string output;
};

// Starts `binary` with `args` as the tests start a program (start_child: a
// player's small environment, the working folder home/cwd, a fresh home),
// `env` over it; waits at most ready_cap_s seconds for it to be ready to run,
// lets it run g_play_ms more and closes it at SIGTERM as at a closed window.
// The guest instructions per second come from its exit report; `error` says
// why there are none.
Played play(const std::string& binary, const std::vector<std::string>& args, std::map<std::string, std::string> env,
            const std::string& must_say, const fs::path& home, unsigned ready_cap_s, std::string& error) {
    Played p;
    fs::remove_all(home);
    fs::create_directories(home / "cwd");
    env.emplace("XDG_CACHE_HOME", (home / "cache").string());
    env.emplace("SDL_AUDIODRIVER", "dummy");
    const double started = now_seconds();
    qel::testing::StartedChild child = qel::testing::start_child(binary, args, home / "cwd", env, true);
    if (child.pid < 0) {
        error = child.spawn_error;
        return p;
    }
    auto output = [&] { return qel::testing::read_child_file(child.out_file); };
    double ready_at = 0;
    while (ready_at == 0 && now_seconds() - started < ready_cap_s) {
        if (output().find("Timing: ready to run ") != std::string::npos) ready_at = now_seconds();
        else if (!qel::testing::child_running(child.pid)) break;
        else ::usleep(20000);
    }
    if (ready_at == 0) {
        // A build still going stops with the whole group.
        ::kill(-child.pid, SIGTERM);
        ::waitpid(child.pid, nullptr, 0);
        ::kill(-child.pid, SIGKILL);
        p.output = output() + qel::testing::read_child_file(child.err_file);
        error = "the program was not ready to run: " + p.output;
        return p;
    }
    p.ready_s = ready_at - started;
    ::usleep(g_play_ms * 1000);
    const double seconds = now_seconds() - ready_at;
    // The program closes at SIGTERM as at a closed window.
    ::kill(child.pid, SIGTERM);
    ::waitpid(child.pid, nullptr, 0);
    p.output = output();
    if (p.output.find("STOP user_exit") == std::string::npos) error = "the play did not run to its close";
    else if (!must_say.empty() && p.output.find(must_say) == std::string::npos)
        error = "the play lacks \"" + must_say + "\"";
    const long long instructions = figure(p.output, " instructions=");
    if (error.empty() && instructions <= 0) error = "the exit report lacks its figures";
    if (error.empty()) p.ips = static_cast<double>(instructions) / seconds;
    return p;
}

// qel_port's own arguments of a headless play of the program's disk.
std::vector<std::string> play_args(const fs::path& disk, const fs::path& zip) {
    return {"--play", "--headless", "--disk", disk.string(), "--rom-zip", zip.string()};
}

const std::string kNativeLine = "translated functions for this disk's program";

// The game-shaped program of the game program's size, made once for each
// form of its generator, linker script and shared headers.
std::string program_elf(std::string& error) {
    const std::string here = std::string(QEL_SOURCE_DIR) + "/bench/native_build";
    qel::bench::GameShapedSources sources;
    sources.generator = here + "/game_shaped_program.py";
    sources.linker_script = here + "/game_shaped.ld";
    sources.include_dir = std::string(QEL_SOURCE_DIR) + "/tests/fixtures/mips";
    sources.compiler = QEL_MIPS_GCC;
    sources.fill_to = qel::release_facts().game_program_size;
    const qel::bench::GameShapedProgram made = qel::bench::game_shaped_program(sources, fs::path(g_work) / "program");
    error = made.error;
    return made.elf.string();
}

// The game disk holding the program and a boot-loader ROM set, in `dir`.
void write_game_files(const std::string& elf, const fs::path& disk, const fs::path& zip) {
    qel::testing::write_game_disk(disk, qel::testing::read_bytes(elf));
    qel::import_test::write_bytes(zip.string(),
                                  qel::import_test::build_zip({qel::import_test::ZipEntry(
                                                                  "marlosio.bin", qel::qsn_test::boot_loader_rom())})
                                      .bytes);
}

// The figures of one source tree's first native build of the program.
struct Build {
    bool built = false, capped = false;
    double seconds = 0, cpu = 0, longest = 0, peak_mb = 0, cxx_mb = 0, bytes_per_instruction = 0;
    double native_ips = -1;
    std::size_t units = 0;
    std::size_t unfinished = 0;  // compiles still running when the build was stopped at its cap
    fs::path port;
};

// Builds `source`'s qel_port in `tree` (its logs in `dir`), first without a translation
// (untimed; the result copied to `interpreter` when one is named), then with
// the program, timed, its units' compiles measured; `error` says what failed.
Build build_tree(const std::string& source, const fs::path& tree, const fs::path& dir, const std::string& elf,
                 std::uint64_t instructions, const fs::path& interpreter, std::string& error) {
    Build b;
    const fs::path log = dir / "build.log", units_log = dir / "units.log";
    fs::create_directories(dir);
    const std::string launcher = g_self + ";--launch=" + units_log.string() + ";--cache=" + g_cache;
    auto configure = [&](const std::string& game_elf) {
        return qel::bench::run_logged({"cmake", "-S", source, "-B", tree.string(), "-G", "Ninja",
                                       "-DCMAKE_BUILD_TYPE=Release", "-DQEL_BUILD_TESTS=OFF", "-DQEL_GAME_ELF=" + game_elf,
                                       "-DCMAKE_CXX_COMPILER_LAUNCHER=" + launcher,
                                       "-DCMAKE_C_COMPILER_LAUNCHER=" + launcher},
                                      log) == 0;
    };
    const std::string jobs = std::to_string(g_jobs);
    const std::vector<std::string> build = {"cmake", "--build", tree.string(), "-j", jobs, "--target", "qel_port"};
    b.port = tree / "runtime" / "app" / "qel_port";
    fs::remove_all(tree / "translated");
    fs::remove(units_log);
    if (!configure("") || qel::bench::run_logged(build, log) != 0) {
        error = "the build of " + source + " without a translation failed (" + log.string() + ")";
        return b;
    }
    if (!interpreter.empty()) fs::copy_file(b.port, interpreter, fs::copy_options::overwrite_existing);
    if (!configure(elf)) {
        error = "the configuration of " + source + " with the program failed (" + log.string() + ")";
        return b;
    }
    const double start = now_seconds();
    const int status = qel::bench::run_logged(build, log, g_build_cap_s);
    b.seconds = now_seconds() - start;
    // A build stopped at its cap still shows what its finished compiles took.
    b.capped = status < 0;
    if (status > 0) {
        error = "the build of " + source + " with the program failed (" + log.string() + ")";
        return b;
    }
    std::size_t started = 0;
    const std::vector<Unit> units = read_units(units_log, &started);
    b.unfinished = started > units.size() ? started - units.size() : 0;
    long peak = 0;
    for (const Unit& u : units) {
        b.cpu += u.cpu;
        b.longest = std::max(b.longest, u.wall);
        peak = std::max(peak, u.rss_kb);
    }
    b.peak_mb = static_cast<double>(peak) / 1024.0;
    b.units = units.size();
    std::uintmax_t bytes = 0;
    for (const auto& e : fs::directory_iterator(tree / "translated" / "qel_translated_generated"))
        if (e.path().filename().string().rfind("unit_", 0) == 0) bytes += fs::file_size(e.path());
    b.cxx_mb = static_cast<double>(bytes) / 1e6;
    b.bytes_per_instruction = static_cast<double>(bytes) / static_cast<double>(instructions);
    b.built = !b.capped;
    return b;
}

// The source of revision `rev` of the benchmark's source tree, exported (not
// checked out: the tree's own work and state stay as they are) into dir/source
// once for each revision.
std::string revision_source(const std::string& rev, const fs::path& dir, std::string& error) {
    fs::create_directories(dir);
    const fs::path named = dir / "revision.txt", log = dir / "export.log";
    fs::remove(log);
    if (qel::bench::run_logged({"git", "-C", g_source, "rev-parse", "--verify", "--quiet", rev + "^{commit}"}, log) != 0) {
        error = "the source tree has no revision " + rev;
        return "";
    }
    const std::string commit = qel::testing::read_child_file(log).substr(0, 40);
    const fs::path source = dir / "source";
    if (fs::exists(source) && qel::testing::read_child_file(named) == commit) return source.string();
    fs::remove_all(source);
    fs::remove(named);
    fs::create_directories(source);
    if (qel::bench::run_logged({"sh", "-c", "git -C \"$0\" archive \"$1\" | tar -x -C \"$2\"", g_source, commit,
                                source.string()},
                               log) != 0) {
        error = "revision " + rev + " was not exported (" + log.string() + ")";
        return "";
    }
    std::ofstream(named) << commit;
    return source.string();
}

void print_side_by_side(const Build& before, const Build& after, double interpreted_ips, const fs::path& file) {
    auto cell = [](bool shown, const char* format, double v) {
        char text[32];
        if (!shown) return std::string("-");
        std::snprintf(text, sizeof text, format, v);
        return std::string(text);
    };
    const bool b = before.built || before.capped, a = after.built || after.capped;
    struct Row {
        const char* name;
        const char* format;
        double before, after;
        bool shown_before, shown_after;
    };
    const Row rows[] = {
        {"units compiled", "%.0f", double(before.units), double(after.units), b, a},
        {"unit compiles stopped at the cap", "%.0f", double(before.unfinished), double(after.unfinished),
         before.capped, after.capped},
        {"C++ MB", "%.1f", before.cxx_mb, after.cxx_mb, b, a},
        {"C++ bytes per guest instruction", "%.0f", before.bytes_per_instruction, after.bytes_per_instruction, b, a},
        {"wall time of the build s", "%.1f", before.seconds, after.seconds, b, a},
        {"CPU of all unit compiles s", "%.1f", before.cpu, after.cpu, b, a},
        {"longest unit compile s", "%.1f", before.longest, after.longest, b, a},
        {"peak memory of one compile MB", "%.0f", before.peak_mb, after.peak_mb, b, a},
        {"native M guest instructions/s", "%.1f", before.native_ips / 1e6, after.native_ips / 1e6,
         before.native_ips > 0, after.native_ips > 0},
        {"interpreted M guest instructions/s", "%.1f", interpreted_ips / 1e6, interpreted_ips / 1e6, false,
         interpreted_ips > 0},
    };
    std::ostringstream out;
    char line[160];
    std::snprintf(line, sizeof line, "%-36s %12s %12s\n", "the first native build", before.capped ? "before*" : "before",
                  after.capped ? "after*" : "after");
    out << line;
    for (const Row& r : rows) {
        std::snprintf(line, sizeof line, "%-36s %12s %12s\n", r.name, cell(r.shown_before, r.format, r.before).c_str(),
                      cell(r.shown_after, r.format, r.after).c_str());
        out << line;
    }
    for (const auto& [name, b] : {std::pair<const char*, const Build&>{"before", before}, {"after", after}})
        if (b.capped)
            out << "* " << name << ": stopped at its cap of " << g_build_cap_s << " s with " << b.unfinished
                << " unit compile(s) still running; the figures are those of the compiles that finished\n";
    std::printf("%s", out.str().c_str());
    std::ofstream(file) << out.str();
}

void BM_FirstNativeBuild(benchmark::State& state) {
    std::string error;
    const std::string elf = program_elf(error);
    if (elf.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::uint64_t instructions = 0;
    for (const qel::translate::FunctionRange& f :
         qel::translate::collect_functions(qel::translate::ElfImage::load(elf)))
        instructions += f.size / 4;
    const fs::path work = g_work, interpreter = work / "qel_port_interpreted";
    Build after, before;
    for (auto _ : state) {
        after = build_tree(g_source, work / "tree", work, elf, instructions, interpreter, error);
        if (!error.empty()) {
            state.SkipWithError(error.c_str());
            return;
        }
        state.SetIterationTime(after.seconds);
        if (g_before != "none") {
            const std::string source = revision_source(g_before, work / "before", error);
            // Its tree lies where a clone's lies in its source, so that the
            // compiler cache's relative paths find what it built then.
            if (!source.empty())
                before = build_tree(source, fs::path(source) / "build" / "bench", work / "before", elf, instructions, {},
                                    error);
            if (!error.empty()) {
                state.SkipWithError(error.c_str());
                return;
            }
        }
    }

    // The plays: the program on a game disk beside a boot-loader ROM.
    const fs::path disk = work / "game_shaped.img", zip = work / "loader.zip";
    write_game_files(elf, disk, zip);
    const std::map<std::string, std::string> unpaced = {{"QEL_UNPACED", "1"}, {"QEL_NO_ATTRACT_DEMOS", "1"}};
    if (after.built) after.native_ips = play(after.port, play_args(disk, zip), unpaced, kNativeLine,
                                             work / "home_native", 60, error).ips;
    if (error.empty() && before.built)
        before.native_ips = play(before.port, play_args(disk, zip), unpaced, kNativeLine, work / "home_before", 60,
                                 error).ips;
    const double interpreted = error.empty() ? play(interpreter, play_args(disk, zip), unpaced, "",
                                                    work / "home_interpreted", 60, error).ips
                                             : -1;
    print_side_by_side(before, after, interpreted, work / "side_by_side.txt");
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (const auto& [prefix, b] : {std::pair<std::string, const Build&>{"", after}, {"before_", before}}) {
        if (!b.built && !b.capped) continue;
        state.counters[prefix + "build_s"] = b.seconds;
        state.counters[prefix + "units"] = static_cast<double>(b.units);
        state.counters[prefix + "compile_cpu_s"] = b.cpu;
        state.counters[prefix + "compile_longest_s"] = b.longest;
        state.counters[prefix + "compile_peak_mb"] = b.peak_mb;
        state.counters[prefix + "cxx_mb"] = b.cxx_mb;
        state.counters[prefix + "cxx_bytes_per_instruction"] = b.bytes_per_instruction;
        if (b.native_ips > 0) state.counters[prefix + "native_ips"] = b.native_ips;
    }
    if (interpreted > 0) state.counters["interpreted_ips"] = interpreted;
    if (after.capped || before.capped) state.SetLabel("stopped at its cap of " + std::to_string(g_build_cap_s) + " s");
}
BENCHMARK(BM_FirstNativeBuild)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The executable `name` on PATH, or "".
std::string on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "");
    for (std::string d; std::getline(dirs, d, ':');)
        if (!d.empty() && ::access((fs::path(d) / name).c_str(), X_OK) == 0) return (fs::path(d) / name).string();
    return "";
}

// A player's first start with a disk holding the program: tools/run.sh of the
// source tree, `run.sh --play --headless --disk D --rom-zip Z` in a fresh home,
// an empty cache folder and a build folder of its own made afresh
// (QEL_BUILD_DIR=build/first_start in the source tree; its build/release
// stays as it is), on --jobs build jobs. It builds the
// project, translates the program and builds its units, showing its progress,
// then the game plays as native code until it is closed as a window is. The
// ccache run.sh finds is a stand-in that measures each unit's compile (and
// compiles it uncached, as a player's first start does; every other compile
// goes through the real ccache). The journey's lines go to
// work/player/journey.txt.
void BM_PlayerFirstStart(benchmark::State& state) {
    std::string error;
    const std::string elf = program_elf(error);
    if (elf.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    // The build folder lies where a player's does (build/release), beside
    // it: the compiler cache's relative paths find the project's own
    // compiles, as at a player's start after installing the project.
    const fs::path build = fs::path(g_source) / "build" / "first_start";
    const fs::path player = fs::path(g_work) / "player", bin = player / "bin",
                   units_log = player / "units.log", disk = player / "game_shaped.img", zip = player / "loader.zip";
    fs::remove_all(player);
    fs::remove_all(build);
    fs::create_directories(bin);
    write_game_files(elf, disk, zip);
    const std::string ccache = on_path("ccache");
    if (!ccache.empty()) {
        std::ofstream(bin / "ccache") << "#!/bin/sh\nexec '" << g_self << "' '--launch=" << units_log.string()
                                      << "' '--cache=" << ccache << "' \"$@\"\n";
        fs::permissions(bin / "ccache", fs::perms::owner_all);
    }
    Played played;
    for (auto _ : state) {
        played = play("/bin/bash", [&] {
            std::vector<std::string> args = {g_source + "/tools/run.sh"};
            for (const std::string& a : play_args(disk, zip)) args.push_back(a);
            return args;
        }(), {{"PATH", bin.string() + ":/usr/bin:/bin"}, {"QEL_BUILD_DIR", build.string()},
              {"CMAKE_BUILD_PARALLEL_LEVEL", std::to_string(g_jobs)}},
                      kNativeLine, player / "home", g_build_cap_s, error);
        state.SetIterationTime(played.ready_s);
    }
    std::ofstream(player / "journey.txt") << played.output;
    // What run.sh said, and its progress line's first and last steps.
    std::istringstream lines(played.output);
    std::vector<std::string> progress;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("  ", 0) == 0) {
            progress.push_back(line);
            if (progress.size() <= 5) std::printf("%s\n", line.c_str());
            else if (progress.size() == 6) std::printf("  ...\n");
        } else if (line.rfind("run.sh: ", 0) == 0 || line.find(kNativeLine) != std::string::npos ||
                   line.rfind("STOP ", 0) == 0) {
            if (progress.size() > 5) std::printf("%s\n", progress.back().c_str());
            progress.clear();
            std::printf("%s\n", line.c_str());
        }
    }
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    const std::vector<Unit> units = read_units(units_log);
    double cpu = 0, longest = 0;
    long peak = 0;
    for (const Unit& u : units) {
        cpu += u.cpu;
        longest = std::max(longest, u.wall);
        peak = std::max(peak, u.rss_kb);
    }
    state.counters["ready_s"] = played.ready_s;
    const long long built_s = figure(played.output, "run.sh: native code built in ");
    if (built_s >= 0) state.counters["native_build_s"] = static_cast<double>(built_s);
    state.counters["units"] = static_cast<double>(units.size());
    state.counters["compile_cpu_s"] = cpu;
    state.counters["compile_longest_s"] = longest;
    state.counters["compile_peak_mb"] = static_cast<double>(peak) / 1024.0;
    state.counters["played_ips"] = played.ips;
}
BENCHMARK(BM_PlayerFirstStart)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    g_self = fs::absolute(argv[0]).string();
    if (argc >= 4 && std::strncmp(argv[1], "--launch=", 9) == 0 && std::strncmp(argv[2], "--cache=", 8) == 0)
        return launch(argv[1] + 9, argv[2] + 8, argc - 3, argv + 3);
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--source=", 9) == 0) g_source = argv[i] + 9;
        else if (std::strncmp(argv[i], "--work=", 7) == 0) g_work = argv[i] + 7;
        else if (std::strncmp(argv[i], "--before=", 9) == 0) g_before = argv[i] + 9;
        else if (std::strncmp(argv[i], "--cache-launcher=", 17) == 0) g_cache = argv[i] + 17;
        else if (std::strncmp(argv[i], "--jobs=", 7) == 0) g_jobs = static_cast<unsigned>(std::strtoul(argv[i] + 7, nullptr, 10));
        else if (std::strncmp(argv[i], "--play-ms=", 10) == 0)
            g_play_ms = static_cast<unsigned>(std::strtoul(argv[i] + 10, nullptr, 10));
        else if (std::strncmp(argv[i], "--build-cap-s=", 14) == 0)
            g_build_cap_s = static_cast<unsigned>(std::strtoul(argv[i] + 14, nullptr, 10));
        else rest.push_back(argv[i]);
    }
    g_work = fs::absolute(g_work).string();
    g_source = fs::absolute(g_source).string();
    int n = static_cast<int>(rest.size());
    benchmark::Initialize(&n, rest.data());
    if (benchmark::ReportUnrecognizedArguments(n, rest.data())) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
