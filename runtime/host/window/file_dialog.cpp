// Open-file dialog through the desktop's dialog program.
#include "runtime/host/window/file_dialog.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <thread>
#include "runtime/platform/process/end_signals.h"
#include "runtime/platform/process/start_environment.h"

namespace qel {
namespace {

// Splits at each ";" and drops empty pieces, so "chd;;img" gives "chd" and "img". A search that
// finds no further ";" is clamped to the text's length, which makes the last piece end there; `at`
// then becomes length + 1 and ends the loop.
std::vector<std::string> extensions(const std::string& patterns) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at <= patterns.size()) {
        const std::size_t end = std::min(patterns.find(';', at), patterns.size());
        if (end > at) out.push_back(patterns.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

// "*.chd *.img" from "chd;img"; "*" stays "*".
std::string globs(const std::string& patterns) {
    std::string out;
    for (const std::string& e : extensions(patterns)) {
        if (!out.empty()) out += ' ';
        out += e == "*" ? e : "*." + e;
    }
    // Patterns that hold no extension at all match every file.
    return out.empty() ? "*" : out;
}

std::string base_name(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string find_file_dialog_program(const char* path_variable) {
    const char* path = path_variable != nullptr ? path_variable : qel::start_value("PATH");
    if (path == nullptr) return {};
    const std::string dirs = path;
    // The program is the outer loop: a zenity in the last directory wins over a kdialog in the
    // first.
    for (const char* program : {"zenity", "kdialog"}) {
        std::size_t at = 0;
        while (at <= dirs.size()) {
            const std::size_t end = std::min(dirs.find(':', at), dirs.size());
            const std::string dir = dirs.substr(at, end - at);
            at = end + 1;
            // This also drops empty entries, which a PATH search would take as the current
            // directory. The result is therefore absolute, as run_for_output requires.
            if (dir.empty() || dir[0] != '/') continue;  // relative entries are not trusted
            const std::string candidate = dir + "/" + program;
            if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        }
    }
    return {};
}

std::vector<std::string> file_dialog_arguments(const std::string& program, const std::string& title,
                                               const std::vector<FileDialogFilter>& filters) {
    const std::string name = base_name(program);
    if (name == "zenity") {
        std::vector<std::string> argv{program, "--file-selection", "--title=" + title};
        // One argument per filter: the name "Disk" with "chd;img" gives "--file-filter=Disk |
        // *.chd *.img".
        for (const FileDialogFilter& f : filters) argv.push_back("--file-filter=" + f.name + " | " + globs(f.patterns));
        return argv;
    }
    if (name == "kdialog") {
        // kdialog takes its filters as one argument, one "globs|name" per line.
        std::string filter;
        for (const FileDialogFilter& f : filters) {
            if (!filter.empty()) filter += '\n';
            filter += globs(f.patterns) + "|" + f.name;
        }
        return {program, "--title", title, "--getopenfilename", ".", filter};
    }
    return {};
}

std::optional<std::string> run_for_output(const std::vector<std::string>& argv) {
    if (argv.empty() || argv[0].empty() || argv[0][0] != '/') return std::nullopt;
    // Everything the child needs is made before fork: after it, only calls
    // that are safe in a child of a threaded process.
    std::vector<char*> args;
    // The pointers reach into argv's own strings, which must stay unchanged until the exec.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int out[2];
    // Close-on-exec keeps both pipe ends out of the program started; only the copy dup2 puts on
    // descriptor 1 survives the exec.
    if (::pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(out[0]);
        ::close(out[1]);
        return std::nullopt;
    }
    if (pid == 0) {
        const int null_in = ::open("/dev/null", O_RDONLY);
        if (null_in >= 0) ::dup2(null_in, 0);
        ::dup2(out[1], 1);
        give_child_broken_pipes_back();
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::close(out[1]);
    std::string text;
    char buffer[4096];
    // Reads to the end before waiting for the child: a child blocked on a full pipe would never
    // exit. The end comes only once no write end is open, which is why the parent closed its own
    // first. An interrupted read is tried again.
    for (;;) {
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, std::size_t(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(out[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A cancelled dialog, a failed exec (status 127) and a child ended by a signal all come out as
    // nothing.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return text;
}

void show_open_file_dialog(const std::string& program, const std::string& title,
                           const std::vector<FileDialogFilter>& filters,
                           std::function<void(std::optional<std::string>)> done) {
    std::vector<std::string> argv = file_dialog_arguments(program, title, filters);
    // The thread owns its copies of the arguments and the callback, since the caller's references
    // may be gone before the dialog closes. Being detached, it can't be joined, so whatever `done`
    // uses must outlive the dialog.
    std::thread([argv = std::move(argv), done = std::move(done)] {
        // An unknown program gives an empty vector; `done` is still called, with nothing.
        std::optional<std::string> picked = argv.empty() ? std::nullopt : run_for_output(argv);
        if (picked) {
            // The dialog ends its answer with a line break.
            while (!picked->empty() && (picked->back() == '\n' || picked->back() == '\r')) picked->pop_back();
            if (picked->empty()) picked.reset();
        }
        // Calling an empty std::function would throw, and an exception leaving a thread ends the
        // process.
        if (done) done(std::move(picked));
    }).detach();
}

}  // namespace qel
