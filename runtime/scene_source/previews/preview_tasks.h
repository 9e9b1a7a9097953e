// The task file of an option-preview child run: the job's settings and the
// list of shots (one PNG each, with the renderer settings it needs). The
// parent writes it with format_tasks; the child reads it with parse_tasks.
// The file comes from outside the child, so the reader bounds its size and
// counts and refuses any path that would leave the job's output folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qel::gpu::preview_capture {

using Variables = std::vector<std::pair<std::string, std::string>>;

struct Shot {
    std::string file;  // output PNG, relative to the job's output folder
    Variables variables;
    bool rt = false;            // needs ray tracing; skipped when it is unavailable
    double crop_width = 0.0;    // 0: the job's crop
    double crop_x = 0.0, crop_y = 0.0;
};

struct Tasks {
    std::string scene;
    std::uint32_t play_fields = 600;
    double timeout = 900.0;
    double crop_x = 0.0, crop_y = 0.0, crop_width = 1.0;
    std::string cancel_path;    // relative to the output folder; empty: none
    std::string progress_path;  // relative to the output folder; empty: none
    // The output folder is the task file's folder, or with this flag that
    // folder's parent (the job keeps its files in a folder inside the one
    // its pictures go to).
    bool output_parent = false;
    std::vector<Shot> shots;
};

inline constexpr const char* kTaskHeader = "QEL_PREVIEW_TASKS 1";
// Bounds of a task file read by a child.
inline constexpr std::size_t kMaxTaskFileBytes = 1u << 20;
inline constexpr std::size_t kMaxShots = 1024;
inline constexpr std::size_t kMaxVariablesPerShot = 64;

std::string format_tasks(const Tasks& tasks);
// Resets `tasks` to the defaults and reads `text`; on the first error stores
// "line N: message" into `error` (when given) and returns false.
bool parse_tasks(const std::string& text, Tasks& tasks, std::string* error = nullptr);

// name=value pairs joined by ";", "-" for none.
std::string format_variables(const Variables& variables);
Variables parse_variables(const std::string& text);

// Whether `path` names a place inside the output folder: not empty, not
// absolute, no "." or ".." component, no empty component, no backslash.
bool is_inside_output_folder(const std::string& path);

// The folder that the paths of `tasks`, read from `task_file`, are relative to.
std::string output_folder_of(const std::string& task_file, const Tasks& tasks);

}  // namespace qel::gpu::preview_capture
