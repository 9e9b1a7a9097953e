// Open-file dialog: SDL2 has none, so the desktop's own dialog program
// (zenity, else kdialog) is run as a child process with an argument vector
// (never through a shell) when one is installed. The dialog runs on a thread
// of its own and answers there; without a dialog program the caller offers
// other ways to name a file.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qel {

// One filter of the dialog: its name and its extensions separated by ";"
// ("zip", "chd;img;raw;bin;hdd"), or "*" for every file.
struct FileDialogFilter {
    std::string name;
    std::string patterns;
};

// The absolute path of the dialog program found on PATH (zenity first,
// then kdialog), or empty when there is none. `path_variable` null: PATH.
std::string find_file_dialog_program(const char* path_variable = nullptr);

// The argument vector that asks `program` (by its file name, zenity or
// kdialog) for one existing file with these filters; empty for another
// program.
std::vector<std::string> file_dialog_arguments(const std::string& program, const std::string& title,
                                               const std::vector<FileDialogFilter>& filters);

// Runs the dialog program on a detached thread and calls `done` there with
// the chosen path, or with nothing when the dialog was cancelled, failed or
// could not start.
void show_open_file_dialog(const std::string& program, const std::string& title,
                           const std::vector<FileDialogFilter>& filters,
                           std::function<void(std::optional<std::string>)> done);

// Runs `argv` (argv[0] an absolute path) with standard input from /dev/null
// and returns what it wrote to standard output when it exited with status
// 0; nothing otherwise. Blocks until the child ends.
std::optional<std::string> run_for_output(const std::vector<std::string>& argv);

}  // namespace qel
