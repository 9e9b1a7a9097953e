// Runs the program (or a fixture build of it) as a child process for the
// application tests: a small fixed environment, a working folder, and the
// child's standard output and error captured through files.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace qel::testing {

// An `extra` value that removes the variable from the child's environment.
inline const std::string kUnset = "\x01unset";

struct ChildResult {
    int code = -1;
    std::string out;
    std::string err;
};

// Runs `binary` with `args` in `cwd`; PATH, HOME, XDG_DATA_HOME and
// QEL_NO_MESSAGE_BOX are set, then `extra` is applied. The output files lie
// beside `cwd` in its parent folder.
inline ChildResult run_child(const std::string& binary, const std::vector<std::string>& args,
                             const std::filesystem::path& cwd, const std::map<std::string, std::string>& extra = {}) {
    std::map<std::string, std::string> vars{{"PATH", "/usr/bin:/bin"},
                                            {"HOME", cwd.string()},
                                            {"XDG_DATA_HOME", (cwd / "xdg").string()},
                                            {"QEL_NO_MESSAGE_BOX", "1"}};
    for (const auto& [k, v] : extra) {
        if (v == kUnset)
            vars.erase(k);
        else
            vars[k] = v;
    }
    std::vector<std::string> env_text;
    for (const auto& [k, v] : vars) env_text.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (std::string& s : env_text) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_text{binary};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : argv_text) argv.push_back(s.data());
    argv.push_back(nullptr);

    const std::filesystem::path out_file = cwd.parent_path() / (cwd.filename().string() + ".out");
    const std::filesystem::path err_file = cwd.parent_path() / (cwd.filename().string() + ".err");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    pid_t pid = 0;
    ChildResult r;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        r.err = std::string("spawn failed: ") + std::strerror(spawned);
        return r;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    const auto slurp = [](const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    r.out = slurp(out_file);
    r.err = slurp(err_file);
    return r;
}

}  // namespace qel::testing
