/*
 * Makes a guest ELF once per distinct set of inputs and reuses it afterwards. The inputs are
 * hashed into a key that names the result's folder; when that folder holds no ELF, a generator
 * writes sources into a ".part" folder, the sources are compiled in parallel, linked and
 * optionally padded, and the folder is renamed to the key. Each external command goes through one
 * runner that appends to a shared log, so a failed make leaves its log where the error text
 * points.
 */
#include "bench/native_build/game_shaped_build.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace qel::bench {

namespace fs = std::filesystem;

namespace {

// FNV-1a, 64 bits: the key only tells inputs apart, it guards nothing.
struct Digest {
    std::uint64_t h = 0xcbf29ce484222325ull;
    void add(const std::string& s) {
        // The length first, so that two fields never read as one.
        const std::uint64_t n = s.size();
        // Eight length bytes, lowest first: "ab" then "c" hashes differently from "a" then "bc",
        // though the joined text is the same.
        for (int i = 0; i < 8; ++i) byte(static_cast<unsigned char>(n >> (8 * i)));
        for (unsigned char c : s) byte(c);
    }
    void byte(unsigned char c) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
};

std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    // An unreadable file still contributes a fixed text, so a key always comes out and the failure
    // shows up later, in the step that needs the file.
    if (!in) return "missing " + file.string();
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Used both for compiling and for the key, so a changed flag leads to a new program.
const std::vector<std::string>& guest_flags() {
    static const std::vector<std::string> flags = {"-march=r5000", "-mabi=32", "-EL", "-mno-abicalls", "-fno-pic",
                                                   "-msoft-float", "-O2", "-G0", "-ffreestanding", "-fno-builtin",
                                                   "-fno-tree-loop-distribute-patterns"};
    return flags;
}

const std::vector<std::string>& link_flags() {
    static const std::vector<std::string> flags = {"-march=r5000", "-mabi=32", "-EL", "-msoft-float", "-static",
                                                   "-no-pie", "-nostdlib", "-Wl,--build-id=none"};
    return flags;
}

}  // namespace

double now_seconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The child leads its own process group, so that a signal to -pid also reaches the processes it
// started in that group.
int run_logged(const std::vector<std::string>& argv, const fs::path& log, unsigned cap_s) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);
        // O_APPEND lets the parallel compiles write to one log without overwriting each other.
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
        // Without a cap this blocks until the child ends; with one it polls every 100 ms. The exit
        // is checked before the deadline, so a command that has just finished counts as finished.
        const pid_t done = ::waitpid(pid, &status, cap_s ? WNOHANG : 0);
        if (done == pid) break;
        if (cap_s && now_seconds() > until) {
            // Ninja stops its compiles (each in a process group of its own)
            // at SIGTERM; what is left after half a minute is killed.
            ::kill(-pid, SIGTERM);
            // 300 waits of 100 ms make the 30 seconds, cut short once the child is reaped.
            for (int waited = 0; waited < 300 && ::waitpid(pid, &status, WNOHANG) != pid; ++waited) ::usleep(100000);
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        ::usleep(100000);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

std::string game_shaped_key(const GameShapedSources& s) {
    Digest d;
    d.add(contents(s.generator));
    d.add(contents(s.linker_script));
    std::vector<fs::path> headers;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(s.include_dir, ec))
        if (e.path().extension() == ".h") headers.push_back(e.path());
    // Directory order is unspecified; sorting gives the same headers the same key on each run.
    std::sort(headers.begin(), headers.end());
    for (const fs::path& h : headers) {
        d.add(h.filename().string());
        d.add(contents(h));
    }
    d.add(s.compiler);
    for (const std::string& f : guest_flags()) d.add(f);
    for (const std::string& f : link_flags()) d.add(f);
    for (const std::string& a : s.generator_args) d.add(a);
    d.add(std::to_string(s.fill_to));
    // Sixteen digits and the terminating null; %016llx pads a small hash with leading zeros.
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(d.h));
    return hex;
}

// A failed step returns with error set and elf empty, while the filesystem calls here throw on
// failure.
GameShapedProgram game_shaped_program(const GameShapedSources& s, const fs::path& dir) {
    GameShapedProgram out;
    const std::string key = game_shaped_key(s);
    const fs::path made = dir / key, elf = made / "game_shaped.elf";
    // The ELF under the keyed folder is the sign of a finished make, since that folder gets its
    // name only in the last rename.
    if (fs::exists(elf)) {
        out.elf = elf;
        return out;
    }
    // Made in a folder of its own and moved to its name once whole.
    const fs::path part = dir / (key + ".part");
    fs::remove_all(part);
    fs::create_directories(part);
    const fs::path log = part / "make.log";
    std::vector<std::string> generate = {"python3", s.generator.string(), part.string()};
    generate.insert(generate.end(), s.generator_args.begin(), s.generator_args.end());
    if (run_logged(generate, log) != 0) {
        out.error = "the program's sources were not written (" + log.string() + ")";
        return out;
    }
    std::vector<fs::path> sources;
    for (const auto& e : fs::directory_iterator(part))
        if (e.path().extension() == ".c" || e.path().extension() == ".S") sources.push_back(e.path());
    std::sort(sources.begin(), sources.end());
    std::vector<pid_t> compiles;
    for (const fs::path& src : sources) {
        std::vector<std::string> argv = {s.compiler};
        argv.insert(argv.end(), guest_flags().begin(), guest_flags().end());
        for (const std::string& a : {"-I" + s.include_dir.string(), std::string("-c"), src.string(), std::string("-o"),
                                     src.string() + ".o"})
            argv.push_back(a);
        const pid_t pid = ::fork();
        // The forked child runs the compiler through run_logged and passes on only success or
        // failure. _exit keeps it from running the parent's exit handlers or flushing its copied
        // stdio buffers.
        if (pid == 0) ::_exit(run_logged(argv, log) == 0 ? 0 : 1);
        compiles.push_back(pid);
    }
    bool ok = true;
    for (pid_t pid : compiles) {
        int status = 0;
        // ok comes last in the chain so that waitpid runs for each compile even after one has
        // failed; placed first, it would leave the rest unreaped.
        ok = ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0 && ok;
    }
    std::vector<std::string> link = {s.compiler};
    link.insert(link.end(), link_flags().begin(), link_flags().end());
    for (const std::string& a : {std::string("-T"), s.linker_script.string(), std::string("-o"),
                                 (part / "linked.elf").string()})
        link.push_back(a);
    for (const fs::path& src : sources) link.push_back(src.string() + ".o");
    // With no sources there is nothing to link, and this counts as a failure too.
    if (compiles.empty() || !ok || run_logged(link, log) != 0) {
        out.error = "the program did not compile (" + log.string() + ")";
        return out;
    }
    if (s.fill_to) {
        const std::uintmax_t size = fs::file_size(part / "linked.elf");
        // resize_file would cut a larger file short, so the size is checked first; growing it
        // appends zeros.
        if (size > s.fill_to) {
            out.error = "the program is larger than " + std::to_string(s.fill_to) + " bytes";
            return out;
        }
        fs::resize_file(part / "linked.elf", s.fill_to);
    }
    fs::rename(part / "linked.elf", part / "game_shaped.elf");
    // A rename cannot replace a folder that has entries, so a keyed folder without its ELF is
    // cleared first.
    fs::remove_all(made);
    fs::rename(part, made);
    // Runs only after success, so a failed make leaves the older programs in place.
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path() != made) fs::remove_all(e.path());
    out.elf = elf;
    out.made = true;
    return out;
}

}  // namespace qel::bench
