// The option-preview job: plan, one child run per scene, judgement, manifest.
#include "runtime/app/option_previews.h"

#include <atomic>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>
#include <thread>

#include "runtime/app/option_previews_child.h"
#include "runtime/platform/files/bounded_file.h"
#include "runtime/scene_source/previews/preview_image.h"
#include "runtime/scene_source/previews/preview_tasks.h"
#include "runtime/settings/bridge/renderer_environment.h"
#include "runtime/settings/settings_text.h"

namespace qel::previews {

namespace fs = std::filesystem;
namespace capture = gpu::preview_capture;

namespace {

struct Shared {
    std::mutex mutex;
    JobStatus status;
    std::thread thread;
    std::atomic<bool> cancel{false};
    std::atomic<int> generation{1};
    ChildRunner runner;  // guarded by mutex; empty: run_child
    std::function<double()> clock;  // guarded by mutex; empty: the steady clock
    PlanNarrowing narrowing;        // guarded by mutex

    ~Shared() {
        // At process exit a running child gets the stop note and the job ends.
        cancel.store(true);
        if (thread.joinable()) thread.join();
    }
};

Shared& shared() {
    // The tables the job reads are built before the shared state, so at exit
    // they outlive the job thread that its destruction joins.
    static const bool tables_first = (graphics_options(), scenes(), recipes(), true);
    (void)tables_first;
    // process-wide: the preview job and its child process end with the process (a running child gets the stop note at exit)
    static Shared s;
    return s;
}

void set_status(JobState state, const std::string& text, const std::string& detail) {
    Shared& s = shared();
    std::lock_guard lock(s.mutex);
    if (state == Running && s.status.state == Stopping) return;
    s.status.state = state;
    s.status.text = text;
    if (!(state == Running && detail.empty())) s.status.detail = detail;
}

void set_done(int total, std::size_t missing) {
    Shared& s = shared();
    std::lock_guard lock(s.mutex);
    s.status.total = total;
    s.status.done = total - int(missing);
}

fs::path from_utf8(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }
std::string utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// Most of a child's progress file or log taken: far more than a run of every
// shot writes.
constexpr std::uint64_t kChildTextBytes = 16u << 20;

// A child's progress file or log; empty when it is missing or refused (a
// FIFO, a folder, a file past the bound), which the job takes as a run that
// reported nothing.
std::string read_whole(const fs::path& path) {
    std::string refusal;
    std::optional<std::string> text = read_found_text(path, kChildTextBytes, refusal, "option-preview file");
    if (!refusal.empty()) std::cerr << "Option previews: " << refusal << "\n";
    return text ? std::move(*text) : std::string();
}

// The task list of one scene's run: every planned shot of the scene, also
// those whose picture exists. Paths are relative to the cache folder, which
// is the parent of the folder the task file lies in.
capture::Tasks scene_tasks(const Scene& scene, const Plan& plan, std::uint32_t play_fields) {
    capture::Tasks t;
    t.scene = scene.key;
    t.play_fields = play_fields != 0 ? play_fields : std::uint32_t(scene.play_fields);
    t.timeout = scene.timeout;
    t.crop_x = scene.crop_x;
    t.crop_y = scene.crop_y;
    t.crop_width = scene.crop_zoom;
    t.output_parent = true;
    t.cancel_path = "work/cancel";
    t.progress_path = "work/progress_" + scene.key + ".txt";
    for (const Shot& shot : plan.shots) {
        if (shot.scene != scene.key) continue;
        capture::Shot c;
        c.file = utf8(from_utf8(shot.file).filename());
        c.variables = shot.environment;
        c.rt = shot.ray_tracing;
        if (shot.zoom > 0.0) {
            c.crop_width = shot.zoom;
            c.crop_x = (1.0 - shot.zoom) * 0.5;
            c.crop_y = std::max(c.crop_x - 0.1, 0.0);
        }
        t.shots.push_back(std::move(c));
    }
    return t;
}

// Whether each option of the scene visibly changes its pictures, into the
// manifest; `result` is the run's outcome (a missing picture after a run
// that ended well is the option's own failure).
void judge_scene(const std::string& name, const Plan& plan, const fs::path& cache, const std::string& version,
                 int result, Manifest& m) {
    std::set<std::string> planned;
    for (const Shot& shot : plan.shots)
        if (shot.scene == name) planned.insert(shot.option);
    for (const GraphicsOption& o : graphics_options()) {
        if (planned.count(o.key) == 0 || m.skipped.count(o.key) != 0) continue;
        Image off, on;
        if (!read_png(utf8(cache / thumb_name(o.key, off_value(o), version)), off) ||
            !read_png(utf8(cache / thumb_name(o.key, on_value(o), version)), on)) {
            if (result == 0) m.failed[o.key] = "not captured";
            continue;
        }
        const Judgement j = judge_pair(off, on);
        if (!j.changed) m.no_change[o.key] = j.text;
        else m.no_change.erase(o.key);
        m.failed.erase(o.key);
    }
}

void job_main(const JobConfig config) {
    Shared& s = shared();
    const std::string cache_text = cache_folder(config.settings_path);
    const fs::path cache = from_utf8(cache_text), work = cache / "work";
    const std::string version = cache_version(config.build);
    std::error_code ec;
    fs::create_directories(work / "root", ec);
    remove_stale(cache_text, version);

    Manifest m;
    load_manifest(cache_text, m);
    if (m.version != version) {
        m = Manifest{};
        m.version = version;
    }
    m.complete = false;
    PlanNarrowing narrowing;
    {
        std::lock_guard lock(s.mutex);
        narrowing = s.narrowing;
    }
    Plan plan = make_plan(cache_text, version, config.hardware);
    if (!narrowing.options.empty())
        std::erase_if(plan.shots, [&](const Shot& shot) { return narrowing.options.count(shot.option) == 0; });
    m.skipped = plan.skipped;
    save_manifest(cache_text, m);
    const int total = int(plan.shots.size());
    set_done(total, pending(plan).size());
    write_work_file(work / "none.inputs", kNoInputs);

    ChildRunner runner;
    std::function<double()> clock;
    {
        std::lock_guard lock(s.mutex);
        runner = s.runner;
        clock = s.clock;
    }
    if (!runner) runner = run_child;
    bool failure = false;
    std::string reason;  // what the first failed run said of its failure
    for (const std::string& name : pending_scenes(plan)) {
        if (s.cancel.load()) break;
        const std::optional<Scene> sc = scene(name);
        if (!sc) continue;
        set_status(Running, "Rendering " + sc->label, name);
        const PcSettings base = capture_settings(name, "", "");
        const capture::Tasks tasks = scene_tasks(*sc, plan, narrowing.play_fields);
        write_run_files(work, name, capture::format_tasks(tasks), sc->bot, settings_text(base));
        ChildRun run;
        run.arguments = child_arguments(config, work, name);
        run.environment = child_environment(work, name, renderer_environment(base), config.allow_cpu_device);
        run.time_limit_seconds = child_time_limit(sc->timeout, tasks.shots.size());
        run.now = clock;
        run.log = work / ("child_" + name + ".log");
        run.cancel_file = work / "cancel";
        run.stop_requested = [&s] { return s.cancel.load(); };
        const int r = runner(run);

        const std::string progress = read_whole(work / ("progress_" + name + ".txt"));
        if (const std::optional<std::string> reason = ray_tracing_unavailable(progress)) {
            const Hardware none{0, *reason};
            for (const GraphicsOption& o : graphics_options()) {
                if (o.needs != GraphicsOption::needs_ray_tracing) continue;
                m.skipped[o.key] = skip_reason(o, none);
                m.no_change.erase(o.key);
            }
        }
        // A child that overran was ended: its missing pictures are failures.
        judge_scene(name, plan, cache, version, r == kOverran ? 0 : r, m);
        if (r == kStopped) break;  // its outcome is not recorded; the end saves the manifest
        if (r == kOverran) {
            m.failed["scene:" + name] = "the game did not finish in time and was ended";
            failure = true;
        } else if (r == 4) {
            m.failed["scene:" + name] = "the sample level was not reached";
            failure = true;
        } else if (r == kNotStarted) {
            m.failed["scene:" + name] = "could not start the game";
            failure = true;
        } else if (r != 0) {
            m.failed["scene:" + name] = "capture stopped (exit " + std::to_string(r) + ")";
            failure = true;
        } else if (progress.find("done") == std::string::npos) {
            failure = true;
        }
        const std::vector<Shot> missing = pending(plan);
        for (const Shot& shot : missing)
            if (shot.scene == name && m.skipped.count(shot.option) == 0) failure = true;
        save_manifest(cache_text, m);
        s.generation.fetch_add(1);
        set_done(total, missing.size());
        if (r == 0) continue;
        if (reason.empty()) reason = child_failure_reason(read_whole(run.log));
        if (reason.empty() && m.failed.count("scene:" + name) != 0) reason = m.failed["scene:" + name];
        // A run that ended before its capture began (no game files, a
        // program that does not start) ends every other scene's the same way.
        if (progress.empty() && r != kOverran) break;
    }

    m.complete = pending(plan).empty() && !s.cancel.load() && !failure;
    save_manifest(cache_text, m);
    s.generation.fetch_add(1);
    fs::remove(work / "cancel", ec);
    fs::remove(work / "preview_tmp.ppm", ec);
    fs::remove(cache / "preview_tmp.ppm", ec);  // where this build's child keeps its frame
    if (s.cancel.load()) set_status(Paused, "Preview generation paused; Generate resumes it", "");
    else if (failure)
        set_status(Failed, "Some preview images could not be made" + (reason.empty() ? "" : ": " + reason), "");
    else set_status(Ready, "Preview images ready", "");
}

void job_thread(const JobConfig config) {
    try {
        job_main(config);
    } catch (const std::exception& e) {
        set_status(Failed, std::string("Preview generation stopped: ") + e.what(), "");
        shared().generation.fetch_add(1);
    }
}

}  // namespace

bool start_job(const JobConfig& config, std::string& reason) {
    Shared& s = shared();
    {
        std::lock_guard lock(s.mutex);
        if (s.status.state == Running || s.status.state == Stopping) {
            reason = "already running";
            return false;
        }
    }
    if (config.program.empty()) {
        reason = "the game executable is not known";
        return false;
    }
    if (s.thread.joinable()) s.thread.join();  // that job has ended
    s.cancel.store(false);
    {
        std::lock_guard lock(s.mutex);
        s.status = JobStatus{Running, "Starting", 0, 0, ""};
    }
    s.thread = std::thread(job_thread, config);
    return true;
}

void cancel_job() {
    Shared& s = shared();
    std::lock_guard lock(s.mutex);
    if (s.status.state != Running) return;
    s.cancel.store(true);
    s.status.state = Stopping;
    s.status.text = "Stopping";
}

JobStatus job_status() {
    Shared& s = shared();
    std::lock_guard lock(s.mutex);
    return s.status;
}

int job_generation() { return shared().generation.load(); }

void install_job_service() { set_job_service({start_job, cancel_job, job_status, job_generation}); }

void set_child_runner_for_test(ChildRunner runner) {
    Shared& s = shared();
    std::lock_guard lock(s.mutex);
    s.runner = std::move(runner);
}

void set_child_clock_for_test(std::function<double()> now) {
    Shared& s = shared();
    std::lock_guard lock(s.mutex);
    s.clock = std::move(now);
}

void set_plan_narrowing_for_test(PlanNarrowing narrowing) {
    Shared& s = shared();
    std::lock_guard lock(s.mutex);
    s.narrowing = std::move(narrowing);
}

void reset_job_for_test() {
    Shared& s = shared();
    if (s.thread.joinable()) s.thread.join();
    std::lock_guard lock(s.mutex);
    s.status = JobStatus{};
    s.cancel.store(false);
}

}  // namespace qel::previews
