// The player's first native build of a program of the game's size and shape,
// and how the result plays. At run time (the suite builds this benchmark but
// does not run it; it takes minutes of several cores) it
//   1. writes the game-shaped guest program (game_shaped_program.py: the
//      game's 3,815 functions and about its code, loops, jump tables, calls,
//      a few long routines, the game's idle loops at its idle-loop heads),
//      compiles it with the guest cross compiler and zero-fills it to the
//      game program's size;
//   2. configures a Release build of the source tree (--source=DIR, this
//      tree by default) and builds qel_port without a translation, untimed;
//   3. configures it again with the program as QEL_GAME_ELF and builds
//      qel_port again, timed: the translation, its units' compiles (each
//      measured through this program as the compiler launcher) and the link,
//      as tools/run.sh builds it at a player's first start;
//   4. plays both builds' qel_port (interpreted, then the native code) over a
//      disk holding the program beside a boot-loader ROM, pacing off.
// Counters: build_s (the timed build's wall time), compile_peak_mb (the
// largest resident set of one unit's compile), compile_longest_s (the
// longest unit compile), compile_cpu_s (all units' CPU), units, cxx_mb and
// cxx_bytes_per_instruction (the generated C++ against the program's guest
// instructions), native_ips and interpreted_ips (guest instructions per
// second as played). The build runs on --jobs=N jobs (8); pin the process to
// as many cores (taskset -c). --work=DIR keeps the program and the build
// trees (build/native_build_bench by default), --play-ms=N plays N ms (3000),
// --build-cap-s=N stops a timed build that has not finished after N s (3600),
// --cache-launcher=PATH names the compiler cache of the untimed compiles
// (ccache; "none": none).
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
#include <sstream>
#include <string>
#include <vector>

#include "tests/app/child_process.h"
#include "tests/app/game_disk_fixture.h"
#include "tests/import/scratch_dir.h"
#include "tests/import/zip_fixture.h"
#include "tests/sound/qsn2_fixture.h"
#include "tools/translate/elf_image.h"
#include "tools/translate/translator.h"

namespace {

namespace fs = std::filesystem;

std::string g_source = QEL_SOURCE_DIR;
std::string g_work = QEL_BENCH_WORK_DIR;
unsigned g_jobs = 8;
unsigned g_play_ms = 3000;
unsigned g_build_cap_s = 3600;
std::string g_self;
// The compiler cache of the untimed compiles (--cache-launcher=PATH, "none").
std::string g_cache = "ccache";

double now_seconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Runs argv with its output to `log`; the exit status, or -1 when it ran past
// cap_s seconds (then its process group is ended).
int run(const std::vector<std::string>& argv, const fs::path& log, unsigned cap_s = 0) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
        }
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    if (pid < 0) return -1;
    const double until = now_seconds() + cap_s;
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, cap_s ? WNOHANG : 0);
        if (done == pid) break;
        if (cap_s && now_seconds() > until) {
            // Ninja stops its compiles (each in a process group of its own)
            // at SIGTERM; what is left after half a minute is killed.
            ::kill(-pid, SIGTERM);
            for (int waited = 0; waited < 300 && ::waitpid(pid, &status, WNOHANG) != pid; ++waited) ::usleep(100000);
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        ::usleep(100000);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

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

// The game-shaped program, written and compiled once into work/program.
std::string program_elf(std::string& error) {
    const fs::path dir = fs::path(g_work) / "program";
    const fs::path elf = dir / "game_shaped.elf";
    if (fs::exists(elf)) return elf;
    fs::create_directories(dir);
    const fs::path log = dir / "make.log";
    const std::string here = std::string(QEL_SOURCE_DIR) + "/bench/native_build";
    if (run({"python3", here + "/game_shaped_program.py", dir.string()}, log) != 0) {
        error = "the program's sources were not written (" + log.string() + ")";
        return "";
    }
    const std::vector<std::string> flags = {QEL_MIPS_GCC, "-march=r5000", "-mabi=32", "-EL", "-mno-abicalls",
                                            "-fno-pic", "-msoft-float", "-O2", "-G0", "-ffreestanding",
                                            "-fno-builtin", "-fno-tree-loop-distribute-patterns",
                                            "-I" + std::string(QEL_SOURCE_DIR) + "/tests/fixtures/mips"};
    std::vector<fs::path> sources;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".c" || e.path().extension() == ".S") sources.push_back(e.path());
    std::sort(sources.begin(), sources.end());
    std::vector<pid_t> compiles;
    for (const fs::path& s : sources) {
        std::vector<std::string> argv = flags;
        for (const std::string& a : {std::string("-c"), s.string(), std::string("-o"), s.string() + ".o"})
            argv.push_back(a);
        const pid_t pid = ::fork();
        if (pid == 0) ::_exit(run(argv, log));
        compiles.push_back(pid);
    }
    bool ok = true;
    for (pid_t pid : compiles) {
        int status = 0;
        ok = ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0 && ok;
    }
    std::vector<std::string> link = {QEL_MIPS_GCC, "-march=r5000", "-mabi=32", "-EL", "-msoft-float", "-static",
                                     "-no-pie", "-nostdlib", "-Wl,--build-id=none", "-T", here + "/game_shaped.ld",
                                     "-o", (dir / "linked.elf").string()};
    for (const fs::path& s : sources) link.push_back(s.string() + ".o");
    if (!ok || run(link, log) != 0) {
        error = "the program did not compile (" + log.string() + ")";
        return "";
    }
    std::vector<std::uint8_t> bytes = qel::testing::read_bytes(dir / "linked.elf");
    if (bytes.empty() || bytes.size() > qel::release_facts().game_program_size) {
        error = "the program is larger than the game program";
        return "";
    }
    bytes.resize(qel::release_facts().game_program_size, 0);
    std::ofstream(dir / "sized.tmp", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                             static_cast<std::streamsize>(bytes.size()));
    fs::rename(dir / "sized.tmp", elf);
    return elf;
}

struct Unit {
    long rss_kb = 0;
    double cpu = 0, wall = 0;
};

std::vector<Unit> read_units(const fs::path& log) {
    std::vector<Unit> out;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
        Unit u;
        if (std::sscanf(line.c_str(), "%ld %lf %lf", &u.rss_kb, &u.cpu, &u.wall) == 3) out.push_back(u);
    }
    return out;
}

long long figure(const std::string& text, const std::string& key) {
    const std::size_t at = text.find(key);
    long long v = -1;
    return at != std::string::npos && std::sscanf(text.c_str() + at + key.size(), "%lld", &v) == 1 ? v : -1;
}

// Guest instructions per second of one headless play, pacing off, in a fresh
// home and a player's environment (start_child's, none of the benchmark's own
// switches); -1 with `error` set when it did not run to its close.
double play(const std::string& program, const fs::path& disk, const fs::path& zip, const std::string& must_say,
            const fs::path& home, std::string& error) {
    fs::remove_all(home);
    fs::create_directories(home / "cwd");
    fs::create_directories(home / "saves");
    qel::testing::StartedChild child = qel::testing::start_child(
        program,
        {"--play", "--headless", "--save-dir", (home / "saves").string(), "--disk", disk.string(), "--rom-zip",
         zip.string()},
        home / "cwd",
        {{"XDG_CACHE_HOME", (home / "cache").string()}, {"SDL_AUDIODRIVER", "dummy"}, {"QEL_UNPACED", "1"},
         {"QEL_NO_ATTRACT_DEMOS", "1"}});
    if (child.pid < 0) {
        error = child.spawn_error;
        return -1;
    }
    auto output = [&] { return qel::testing::read_child_file(child.out_file); };
    double ready_at = 0;
    for (int waited = 0; waited < 6000 && ready_at == 0; ++waited) {
        if (output().find("Timing: ready to run ") != std::string::npos) ready_at = now_seconds();
        else if (!qel::testing::child_running(child.pid)) break;
        else ::usleep(10000);
    }
    if (ready_at == 0) {
        ::kill(child.pid, SIGKILL);
        ::waitpid(child.pid, nullptr, 0);
        error = "the program was not ready to run: " + output();
        return -1;
    }
    ::usleep(g_play_ms * 1000);
    const double seconds = now_seconds() - ready_at;
    // The program closes at SIGTERM as at a closed window.
    ::kill(child.pid, SIGTERM);
    ::waitpid(child.pid, nullptr, 0);
    const std::string out = output();
    if (out.find("STOP user_exit") == std::string::npos) error = "the play did not run to its close";
    else if (!must_say.empty() && out.find(must_say) == std::string::npos) error = "the play lacks \"" + must_say + "\"";
    const long long instructions = figure(out, " instructions=");
    if (error.empty() && instructions <= 0) error = "the exit report lacks its figures";
    if (!error.empty()) return -1;
    return static_cast<double>(instructions) / seconds;
}

void BM_FirstNativeBuild(benchmark::State& state) {
    std::string error;
    const std::string elf = program_elf(error);
    if (elf.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    const fs::path work = g_work, tree = work / "tree", log = work / "build.log", units_log = work / "units.log";
    const std::string launcher = g_self + ";--launch=" + units_log.string() + ";--cache=" + g_cache;
    auto configure = [&](const std::string& game_elf) {
        return run({"cmake", "-S", g_source, "-B", tree.string(), "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                    "-DQEL_BUILD_TESTS=OFF", "-DQEL_GAME_ELF=" + game_elf, "-DCMAKE_CXX_COMPILER_LAUNCHER=" + launcher,
                    "-DCMAKE_C_COMPILER_LAUNCHER=" + launcher},
                   log) == 0;
    };
    const std::string jobs = std::to_string(g_jobs);
    const fs::path port = tree / "runtime" / "app" / "qel_port", interpreter = work / "qel_port_interpreted";
    bool capped = false;
    for (auto _ : state) {
        fs::remove_all(tree / "translated");
        fs::remove(units_log);
        if (!configure("") || run({"cmake", "--build", tree.string(), "-j", jobs, "--target", "qel_port"}, log) != 0) {
            state.SkipWithError(("the build without a translation failed (" + log.string() + ")").c_str());
            return;
        }
        fs::copy_file(port, interpreter, fs::copy_options::overwrite_existing);
        if (!configure(elf)) {
            state.SkipWithError(("the configuration with the program failed (" + log.string() + ")").c_str());
            return;
        }
        const double start = now_seconds();
        const int built = run({"cmake", "--build", tree.string(), "-j", jobs, "--target", "qel_port"}, log, g_build_cap_s);
        const double seconds = now_seconds() - start;
        // A build stopped at its cap still shows what its finished compiles took.
        capped = built < 0;
        if (built > 0) {
            state.SkipWithError(("the build failed (" + log.string() + ")").c_str());
            return;
        }
        state.SetIterationTime(seconds);
        state.counters["build_s"] = seconds;
    }
    const std::vector<Unit> units = read_units(units_log);
    double cpu = 0, longest = 0;
    long peak = 0;
    for (const Unit& u : units) {
        cpu += u.cpu;
        longest = std::max(longest, u.wall);
        peak = std::max(peak, u.rss_kb);
    }
    uintmax_t bytes = 0;
    for (const auto& e : fs::directory_iterator(tree / "translated" / "qel_translated_generated"))
        if (e.path().filename().string().rfind("unit_", 0) == 0) bytes += fs::file_size(e.path());
    uint64_t instructions = 0;
    for (const qel::translate::FunctionRange& f :
         qel::translate::collect_functions(qel::translate::ElfImage::load(elf)))
        instructions += f.size / 4;
    state.counters["units"] = static_cast<double>(units.size());
    state.counters["compile_cpu_s"] = cpu;
    state.counters["compile_longest_s"] = longest;
    state.counters["compile_peak_mb"] = static_cast<double>(peak) / 1024.0;
    state.counters["cxx_mb"] = static_cast<double>(bytes) / 1e6;
    state.counters["cxx_bytes_per_instruction"] = static_cast<double>(bytes) / static_cast<double>(instructions);
    if (capped) {
        state.SetLabel("stopped at its cap of " + std::to_string(g_build_cap_s) + " s, " +
                       std::to_string(units.size()) + " units compiled");
        return;
    }

    // The plays: the program on a game disk beside a boot-loader ROM.
    std::vector<std::uint8_t> program = qel::testing::read_bytes(elf);
    const fs::path disk = work / "game_shaped.img", zip = work / "loader.zip";
    qel::testing::write_game_disk(disk, program);
    qel::import_test::write_bytes(zip.string(),
                                  qel::import_test::build_zip({qel::import_test::ZipEntry(
                                                                  "marlosio.bin", qel::qsn_test::boot_loader_rom())})
                                      .bytes);
    const double native = play(port, disk, zip, "translated functions for this disk's program", work / "home_native",
                               error);
    const double interpreted = error.empty() ? play(interpreter, disk, zip, "", work / "home_interpreted", error) : 0;
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    state.counters["native_ips"] = native;
    state.counters["interpreted_ips"] = interpreted;
}
BENCHMARK(BM_FirstNativeBuild)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    g_self = fs::absolute(argv[0]).string();
    if (argc >= 4 && std::strncmp(argv[1], "--launch=", 9) == 0 && std::strncmp(argv[2], "--cache=", 8) == 0)
        return launch(argv[1] + 9, argv[2] + 8, argc - 3, argv + 3);
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--source=", 9) == 0) g_source = argv[i] + 9;
        else if (std::strncmp(argv[i], "--work=", 7) == 0) g_work = argv[i] + 7;
        else if (std::strncmp(argv[i], "--cache-launcher=", 17) == 0) g_cache = argv[i] + 17;
        else if (std::strncmp(argv[i], "--jobs=", 7) == 0) g_jobs = static_cast<unsigned>(std::strtoul(argv[i] + 7, nullptr, 10));
        else if (std::strncmp(argv[i], "--play-ms=", 10) == 0)
            g_play_ms = static_cast<unsigned>(std::strtoul(argv[i] + 10, nullptr, 10));
        else if (std::strncmp(argv[i], "--build-cap-s=", 14) == 0)
            g_build_cap_s = static_cast<unsigned>(std::strtoul(argv[i] + 14, nullptr, 10));
        else rest.push_back(argv[i]);
    }
    g_work = fs::absolute(g_work).string();
    int n = static_cast<int>(rest.size());
    benchmark::Initialize(&n, rest.data());
    if (benchmark::ReportUnrecognizedArguments(n, rest.data())) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
