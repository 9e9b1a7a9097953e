// One child run of the option-preview job.
#include "runtime/app/option_previews_child.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string_view>
#include <thread>

#include "runtime/platform/files/diagnostic_output.h"
#include "runtime/platform/process/runnable_clock.h"
#include "runtime/session/fast_boot/background_children.h"
#include "runtime/session/fast_boot/background_preparers.h"

namespace qel::previews {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kWaitStepMs = 200;
constexpr int kLargestChannelStep = 12;
constexpr double kChangedFraction = 0.002;
constexpr double kMeanDifference = 1.2;

std::string utf8(const fs::path& p) {
    const std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

}  // namespace

void write_work_file(const fs::path& path, const std::string& text) {
    // Through the run's guard, a regular file only: a FIFO or a device in
    // the work folder never holds the job's thread.
    std::FILE* out = open_diagnostic_output(path, "option preview work file", OutputMode::replace);
    if (out == nullptr) return;
    std::fwrite(text.data(), 1, text.size(), out);
    std::fclose(out);
}

std::vector<std::string> child_arguments(const JobConfig& config, const fs::path& work, const std::string& scene) {
    std::vector<std::string> a = {config.program,
                                  "--play",
                                  "--headless",
                                  "--no-saves",
                                  "--data",
                                  utf8(work / "root"),
                                  "--settings",
                                  utf8(work / ("settings_" + scene + ".ini")),
                                  "--input-replay",
                                  utf8(work / "none.inputs"),
                                  "--rtc",
                                  "2000-01-01T00:00:00",
                                  "--volume",
                                  "0"};
    if (!config.disk.empty() && !config.rom_set.empty()) {
        a.insert(a.end(), {"--disk", config.disk, "--rom-zip", config.rom_set});
    } else if (!config.data_root.empty()) {
        a.insert(a.end(), {"--data-dir", utf8(fs::path(std::u8string(config.data_root.begin(), config.data_root.end())) /
                                              "game")});
    }
    // A test's CPU-paced time limits hold in the children too.
    if (runnable_clock_asked()) a.emplace_back("--test-runnable-clock");
    return a;
}

VariablePairs child_environment(const fs::path& work, const std::string& scene, const VariablePairs& renderer,
                                bool allow_cpu_device) {
    VariablePairs all = renderer;
    all.insert(all.end(), {{"QEL_RENDERER", "gpu"},
                           {"QEL_SCENE_OFFSCREEN", "1280x720"},
                           {"QEL_SCENE_ASPECT", "window"},
                           {"QEL_SCENE_OFFSCREEN_HZ", "60"},
                           {"QEL_PREVIEW_JOB", utf8(work / ("tasks_" + scene + ".txt"))},
                           {"QEL_AUTOPLAY", utf8(work / ("bot_" + scene + ".json"))},
                           {"QEL_NO_MESSAGE_BOX", "1"},
                           // Each shot's settings rebuild the renderer before the next picture
                           // is drawn: nobody watches a child, and on a slow device a rebuild
                           // in the background outlasts the shot's wait for it, so the picture
                           // would still show the settings before.
                           {"QEL_SCENE_ASYNC_REBUILD", "0"}});
    if (allow_cpu_device) all.emplace_back("QEL_GPU_ALLOW_CPU_DEVICE", "1");
    VariablePairs kept;
    std::set<std::string> seen;
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        if (seen.insert(it->first).second) kept.push_back(*it);
    std::reverse(kept.begin(), kept.end());
    return kept;
}

void write_run_files(const fs::path& work, const std::string& scene, const std::string& tasks_text,
                     const std::string& bot, const std::string& settings_text) {
    std::error_code ec;
    fs::remove(work / "cancel", ec);
    fs::remove(work / ("progress_" + scene + ".txt"), ec);
    write_work_file(work / ("tasks_" + scene + ".txt"), tasks_text);
    write_work_file(work / ("bot_" + scene + ".json"), bot);
    write_work_file(work / ("settings_" + scene + ".ini"), settings_text);
}

int run_child(const ChildRun& run) {
    if (run.arguments.empty()) return kNotStarted;
    // The program is started by its own path, never looked up: it must name
    // an existing file; no argument may hide a NUL that would cut it short.
    std::error_code ec;
    const fs::path program = run.arguments.front();
    if (!program.is_absolute() || !fs::is_regular_file(program, ec)) return kNotStarted;
    for (const std::string& a : run.arguments)
        if (a.find('\0') != std::string::npos) return kNotStarted;
    ChildLaunch launch;
    launch.program = run.arguments.front();
    // The launch adds its own "--headless" after the arguments.
    for (std::size_t i = 1; i < run.arguments.size(); ++i)
        if (run.arguments[i] != "--headless") launch.arguments.push_back(run.arguments[i]);
    // The child's renderer options are all in its own pairs: no record, and
    // every inherited variable of ours is left out.
    launch.environment = run.environment;
    launch.output = run.log;
    launch.output_role = "option preview child log";
    launch.drop_prefixes = {"QEL_", "QUILLFEN"};
    pid_t pid = 0;
    // A test run on a loaded machine has the limit count the time the child
    // could run.
    const std::function<double()> now = run.now ? run.now : limit_clock([&pid] { return process_cpu_seconds_of(pid); });
    const double started = now();
    if (spawn_self(launch, &pid) != 0) return kNotStarted;
    bool stopping = false, overran = false;
    double stopped_at = started;
    for (;;) {
        if (const std::optional<std::uint32_t> code = background_child_wait(pid, kWaitStepMs))
            return overran ? kOverran : stopping ? kStopped : int(*code);
        if (!stopping) {
            overran = run.time_limit_seconds > 0.0 && now() - started > run.time_limit_seconds;
            if (overran || (run.stop_requested && run.stop_requested())) {
                stopping = true;
                stopped_at = now();
                write_work_file(run.cancel_file, "cancel\n");
            }
        } else if (now() - stopped_at > run.grace_seconds) {
            background_child_terminate(pid);
            return overran ? kOverran : kStopped;
        }
    }
}

double child_time_limit(double scene_timeout, std::size_t shots) {
    // The child's capture takes at most about 90 s for a shot's first
    // picture and 14 s more to let it settle.
    constexpr double kPerShot = 120.0, kStartUp = 120.0;
    return scene_timeout + kStartUp + kPerShot * double(shots);
}

std::optional<std::string> ray_tracing_unavailable(const std::string& progress) {
    const std::string marker = "ray_tracing\t0\t";
    const std::size_t at = progress.find(marker);
    if (at == std::string::npos) return std::nullopt;
    const std::size_t from = at + marker.size();
    const std::size_t end = progress.find('\n', from);
    return progress.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

std::string child_failure_reason(const std::string& log) {
    constexpr std::string_view kError = "ERROR: ";
    std::string reason;
    std::size_t at = 0;
    while (at < log.size()) {
        std::size_t end = log.find('\n', at);
        if (end == std::string::npos) end = log.size();
        const std::string_view line(log.data() + at, end - at);
        if (line.substr(0, kError.size()) == kError) reason = std::string(line.substr(kError.size()));
        at = end + 1;
    }
    while (!reason.empty() && (reason.back() == ':' || reason.back() == '\r' || reason.back() == ' ' ||
                               reason.back() == '.'))
        reason.pop_back();
    if (reason.size() >= 2 && std::isupper(static_cast<unsigned char>(reason[0])) &&
        std::islower(static_cast<unsigned char>(reason[1])))
        reason[0] = char(std::tolower(static_cast<unsigned char>(reason[0])));
    return reason;
}

Judgement judge_pair(const Image& off, const Image& on) {
    Judgement j;
    const std::size_t n = std::size_t(std::max(0, off.width)) * std::size_t(std::max(0, off.height));
    if (off.width != on.width || off.height != on.height || n == 0 || off.pixels.size() != n ||
        on.pixels.size() != n) {
        j.changed = true;
        return j;
    }
    std::size_t changed = 0;
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        int largest = 0;
        for (int shift : {0, 8, 16}) {
            const int d = std::abs(int((off.pixels[i] >> shift) & 255u) - int((on.pixels[i] >> shift) & 255u));
            largest = std::max(largest, d);
            sum += d;
        }
        changed += largest > kLargestChannelStep;
    }
    const double fraction = double(changed) / double(n);
    const double mean = sum / (3.0 * double(n));
    j.changed = !(fraction < kChangedFraction && mean < kMeanDifference);
    char text[64];
    std::snprintf(text, sizeof text, "%.4f%% of pixels changed", fraction * 100.0);
    j.text = text;
    return j;
}

}  // namespace qel::previews
