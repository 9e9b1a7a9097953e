// The option-preview job without a scene renderer.
#include "runtime/app/option_previews.h"

#include <filesystem>
#include <mutex>

#include "runtime/settings/graphics_options.h"

namespace qel::previews {
namespace {

constexpr int kFailed = 4;

std::mutex& job_mutex() {
    static std::mutex m;
    return m;
}
JobStatus& job() {
    static JobStatus s;
    return s;
}

// One picture per choice of every option.
int preview_count() {
    int n = 0;
    for (const GraphicsOption& o : graphics_options()) n += static_cast<int>(o.choices.size());
    return n;
}

}  // namespace

bool start_job(const JobConfig& config, std::string& reason) {
    if (config.program.empty()) {
        reason = "the game executable is not known";
        return false;
    }
    std::lock_guard lock(job_mutex());
    JobStatus& s = job();
    if (s.state == 1 || s.state == 2) {
        reason = "already running";
        return false;
    }
    s.state = kFailed;
    s.done = 0;
    s.total = preview_count();
    s.text = "the previews are drawn by the scene renderer, which this build does not have";
    return true;
}

JobStatus job_status() {
    std::lock_guard lock(job_mutex());
    return job();
}

std::string cache_folder(const std::string& settings_path) {
    const std::filesystem::path parent = std::filesystem::path(settings_path).parent_path();
    return (parent / "option_previews").string();
}

void reset_job_for_test() {
    std::lock_guard lock(job_mutex());
    job() = {};
}

}  // namespace qel::previews
