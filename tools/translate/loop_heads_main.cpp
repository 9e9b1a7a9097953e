// qel_loop_heads: places the loop heads of translated code (loop_heads.h).
// GCC runs it in place of its subprograms (-wrapper). For the assembler it
// places the loops of the assembly file, assembling it itself to measure
// them, and writes the object; with -pipe GCC wraps only the compiler proper,
// which then writes the assembly to standard output: the compiler writes it
// to a file of ours instead, and its placed text goes out in its place.
// Anything else runs unchanged. What it cannot place it leaves as GCC wrote
// it; it says on standard error how many of a unit's marked loops it placed
// and why it left the others.
//   qel_loop_heads PROGRAM ARGUMENT...
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tools/translate/loop_heads.h"

namespace {

std::string base_name(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool is_assembler(const std::string& program) {
    const std::string base = base_name(program);
    return base == "as" || (base.size() > 3 && base.compare(base.size() - 3, 3, "-as") == 0);
}

bool is_compiler_proper(const std::string& program) {
    const std::string base = base_name(program);
    return base == "cc1plus" || base == "cc1";
}

bool read_file(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool write_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.flush();
    return static_cast<bool>(out);
}

// A file of our own, removed when it goes: beside `near` when given (so that
// it can be renamed over it), else in the temporary folder.
class OwnFile {
public:
    explicit OwnFile(const std::string& suffix, const std::string& near = {}) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = near.empty() ? std::string(tmp && *tmp ? tmp : "/tmp") + "/qel_loop_heads_XXXXXX"
                                           : near + ".qel_loop_heads_XXXXXX";
        pattern += suffix;
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        const int fd = ::mkstemps(name.data(), static_cast<int>(suffix.size()));
        if (fd >= 0) {
            ::close(fd);
            path_ = name.data();
        }
    }
    ~OwnFile() {
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    OwnFile(const OwnFile&) = delete;
    OwnFile& operator=(const OwnFile&) = delete;
    const std::string& path() const { return path_; }
    bool ok() const { return !path_.empty(); }
    // Moves it over `target`; it is no longer ours.
    bool move_to(const std::string& target) {
        if (::rename(path_.c_str(), target.c_str()) != 0) return false;
        path_.clear();
        return true;
    }

private:
    std::string path_;
};

// Runs a program; its exit status (128 + the signal when a signal ended it),
// with its standard error in `messages` when asked for, and its standard
// output to `out_path` when given.
int run(const std::vector<std::string>& args, std::string* messages, const std::string& out_path = {}) {
    OwnFile err(".txt");
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) return 127;
    if (pid == 0) {
        if (messages != nullptr && err.ok()) {
            const int fd = ::open(err.path().c_str(), O_WRONLY | O_TRUNC);
            if (fd >= 0) ::dup2(fd, 2);
        }
        if (!out_path.empty()) {
            const int fd = ::open(out_path.c_str(), O_WRONLY | O_TRUNC);
            if (fd >= 0) ::dup2(fd, 1);
        }
        ::execvp(argv[0], argv.data());
        std::fprintf(stderr, "qel_loop_heads: cannot run %s: %s\n", argv[0], std::strerror(errno));
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (messages != nullptr) read_file(err.path(), *messages);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 127;
}

[[noreturn]] void run_unchanged(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    std::fprintf(stderr, "qel_loop_heads: cannot run %s: %s\n", argv[0], std::strerror(errno));
    std::exit(127);
}

// The assembler as `assembler_args` runs it, with `input` and `output_at`
// (indices into them) replaced by a file of the text and an object file of
// ours.
qel::translate::Assembler assembler(const std::vector<std::string>& assembler_args, std::size_t input,
                                    std::size_t output_at, const std::string& object_near) {
    return [=](const std::string& text, std::string& object, std::string& messages) {
        OwnFile source(".s"), built(".o", object_near);
        messages.clear();
        if (!source.ok() || !built.ok() || !write_file(source.path(), text)) {
            messages = "qel_loop_heads: no room for the assembler's files";
            return false;
        }
        std::vector<std::string> args = assembler_args;
        args[input] = source.path();
        args[output_at] = built.path();
        if (run(args, &messages, "/dev/null") != 0) return false;
        return read_file(built.path(), object);
    };
}

void say(const std::string& unit, const qel::translate::LoopHeads& placed) {
    const std::string line = qel::translate::loop_heads_report(unit, placed);
    if (!line.empty()) std::fprintf(stderr, "%s\n", line.c_str());
}

// GCC's assembler over a file: the placed object, or the file assembled as
// GCC wrote it.
int assemble_placed(std::vector<std::string> args) {
    std::size_t input = 0, output_at = 0;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "-o" && i + 1 < args.size()) {
            output_at = ++i;
            continue;
        }
        if (args[i].size() > 2 && args[i].compare(args[i].size() - 2, 2, ".s") == 0) input = i;
    }
    std::string text;
    if (input == 0 || !read_file(args[input], text) || !qel::translate::has_loop_marks(text))
        run_unchanged(args);
    if (output_at == 0) {
        args.insert(args.begin() + 1, {"-o", "a.out"});
        output_at = 2;
        input += 2;
    }
    const std::string object_path = args[output_at];
    const qel::translate::LoopHeads placed =
        qel::translate::place_loop_heads(text, assembler(args, input, output_at, object_path));
    say(qel::translate::assembly_unit(text), placed);
    if (!placed.object.empty()) {
        OwnFile object(".o", object_path);
        if (object.ok() && write_file(object.path(), placed.object) && object.move_to(object_path)) {
            std::fputs(placed.output.c_str(), stderr);
            return 0;
        }
    }
    run_unchanged(args);
}

// The assembler GCC would run: the first `as` of its program folders
// (COMPILER_PATH), else the one on the PATH.
std::string gcc_assembler() {
    const char* dirs = std::getenv("COMPILER_PATH");
    std::stringstream list(dirs ? dirs : "");
    for (std::string dir; std::getline(list, dir, ':');) {
        if (dir.empty()) continue;
        const std::string as = dir + (dir.back() == '/' ? "" : "/") + "as";
        if (::access(as.c_str(), X_OK) == 0) return as;
    }
    return "as";
}

// The compiler proper writing to standard output (-pipe): its assembly goes
// to a file of ours, and the placed text to standard output.
int compile_placed(std::vector<std::string> args, std::size_t output_at) {
    OwnFile assembly(".s");
    if (!assembly.ok()) run_unchanged(args);
    args[output_at] = assembly.path();
    const int status = run(args, nullptr);
    if (status != 0) return status;
    std::string text;
    if (!read_file(assembly.path(), text)) {
        std::fprintf(stderr, "qel_loop_heads: cannot read %s\n", assembly.path().c_str());
        return 1;
    }
    if (qel::translate::has_loop_marks(text)) {
        std::string width = "--64";
        for (const std::string& a : args)
            if (a == "-m32") width = "--32";
            else if (a == "-mx32") width = "--x32";
        const std::vector<std::string> as_args = {gcc_assembler(), width, "-o", "", ""};
        const qel::translate::LoopHeads placed = qel::translate::place_loop_heads(text, assembler(as_args, 4, 3, {}));
        say(qel::translate::assembly_unit(text), placed);
        text = placed.text;
    }
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "qel_loop_heads: cannot write the assembly: %s\n", std::strerror(errno));
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: qel_loop_heads PROGRAM ARGUMENT...\n");
        return 2;
    }
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (is_assembler(args[0])) return assemble_placed(args);
    if (is_compiler_proper(args[0])) {
        bool preprocessing = false;
        std::size_t to_stdout = 0;
        for (std::size_t i = 1; i < args.size(); ++i) {
            if (args[i] == "-E") preprocessing = true;
            if (args[i] == "-o" && i + 1 < args.size() && args[i + 1] == "-") to_stdout = i + 1;
        }
        if (to_stdout != 0 && !preprocessing) return compile_placed(args, to_stdout);
    }
    run_unchanged(args);
}
