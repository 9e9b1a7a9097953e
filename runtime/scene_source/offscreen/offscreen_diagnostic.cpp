// The offscreen diagnostic presenter's thread: start-up, preview jobs and
// scripted shots.
#include "runtime/scene_source/offscreen/offscreen_diagnostic.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>

#include <unistd.h>

#include "runtime/gpu/device/presentation/stage_registry.h"
#include "runtime/gpu/presenter/compose/frame_composer.h"
#include "runtime/gpu/stage_glue/stage_glue.h"
#include "runtime/platform/process/runnable_clock.h"
#include "runtime/scene_source/live_scene_source.h"
#include "runtime/scene_source/offscreen/offscreen_gpu_presenter.h"
#include "runtime/scene_source/offscreen/offscreen_settings.h"
#include "runtime/scene_source/offscreen/offscreen_switches.h"
#include "runtime/scene_source/previews/preview_child.h"
#include "runtime/scene_source/previews/preview_run.h"
#include "runtime/scene_source/setting_words.h"
#include "runtime/scene_source/source_run.h"

namespace qel::scene_source::offscreen {

namespace {

// process-wide: the process's exit ends the running diagnostic from a handler that takes no argument
std::atomic<OffscreenDiagnostic*> g_running{nullptr};

// The process that started this one, taken when the program starts: a
// preview child whose parent has since ended is adopted by another.
const pid_t g_parent_at_start = ::getppid();

void sleep_seconds(double seconds) {
    const double us = seconds * 1e6;
    // Written as a negated test so that NaN returns here too, along with negative times and those
    // under a microsecond (1e-7 s is 0.1 us).
    if (!(us >= 1.0)) return;
    // The cap of 1e15 us, some 31 years, is applied before the cast because converting a double
    // beyond the range of int64 is undefined; infinity ends up at the cap as well.
    std::this_thread::sleep_for(std::chrono::microseconds(us > 1e15 ? std::int64_t(1e15) : std::int64_t(us)));
}

void exit_now(int code) {
    // _Exit runs no atexit handlers and need not flush streams, so the flush comes first. Skipping
    // the handlers matters: the diagnostic's own thread ends the process through here, and
    // finish_at_exit would have that thread join itself.
    std::fflush(nullptr);
    std::_Exit(code);
}

void finish_at_exit() {
    // Taking the pointer out with exchange means that this handler and stop_offscreen_presenter
    // cannot both get the same diagnostic.
    if (OffscreenDiagnostic* d = g_running.exchange(nullptr)) d->finish();
}

// The picture shown was (0, 5), was not (1 to 4): the scene source's result.
std::uint32_t last_result() { return std::uint32_t(shared::last_result.load()); }

}  // namespace

OffscreenDiagnostic::OffscreenDiagnostic(OffscreenDeps deps) : deps_(std::move(deps)) {
    // The default functions below hold this plain pointer, so the run must outlive the
    // diagnostic's thread. With a null run, lookups find nothing, records are default ones and
    // applying does nothing.
    SceneSourceRun* run = deps_.run;
    if (!deps_.setting)
        deps_.setting = [run](const char* name) -> std::optional<std::string> {
            if (run) return run->overlay().get(name);
            return std::nullopt;
        };
    // Without an installed presenter table the GPU presenter is made here.
    if (!deps_.presenter_api_ready) deps_.presenter_api_ready = [] { return true; };
    if (!deps_.create)
        deps_.create = [run](const gpu::PresenterCreate& c, std::string* error) {
            // The table is looked up when the presenter is created, not here in the constructor,
            // so one installed in between is used.
            return gpu::presenter_api() ? gpu::create_presenter(c, error)
                                        : make_offscreen_gpu_presenter(c, run ? run->overlay().record() : RendererRecord{}, error);
        };
    // A test run on a loaded machine has the job's limits count the time
    // this process could run.
    if (!deps_.now) deps_.now = limit_clock([] { return std::optional<double>(process_cpu_seconds()); });
    if (!deps_.sleep) deps_.sleep = sleep_seconds;
    if (!deps_.apply)
        deps_.apply = [run](const SettingPairs& s) {
            if (run) run->apply_words(s);
        };
    if (!deps_.exit_process) deps_.exit_process = exit_now;
    // The stages take the scene source's own record: the one its next
    // renderer builds with.
    if (!deps_.install_stages)
        deps_.install_stages = [run] { gpu::install_presenter_stages(run ? run->overlay().record() : RendererRecord{}); };
    if (!deps_.remove_stages) deps_.remove_stages = gpu::remove_presenter_stages;
}

OffscreenDiagnostic::~OffscreenDiagnostic() {
    // compare_exchange_strong overwrites its first argument on failure, hence the local copy. The
    // pointer is cleared only if it still names this object, so another diagnostic's registration
    // stays, and it is cleared before finish so that the exit handler does not pick up an object
    // being destroyed.
    OffscreenDiagnostic* self = this;
    g_running.compare_exchange_strong(self, nullptr);
    finish();
}

void OffscreenDiagnostic::start(const char* size_text) {
    // The text is copied before the thread starts, so the caller's buffer may go at once. Null
    // becomes empty text, for which parse_size keeps its default size.
    thread_ = std::thread([this, text = std::string(size_text ? size_text : "")] { body(text); });
}

gpu::PresenterCreate OffscreenDiagnostic::creation(std::uint32_t width, std::uint32_t height) const {
    gpu::PresenterCreate c;
    c.window = nullptr;
    c.width = width;
    c.height = height;
    gpu::PresentOptions& o = c.options;
    o.sync = 1;
    // Of the options, only the frame cap and integer scaling follow the switches. The rest are
    // fixed here, with gamma, contrast and saturation at 1 and an identity assist matrix, so
    // captures do not vary with settings made for those elsewhere.
    const OffscreenSwitches switches = OffscreenSwitches::read(deps_.setting);
    const double cap = switches.frame_cap;
    // The cap loses its fraction, so 59.94 becomes 59; zero, negative values and NaN give 0.
    o.frame_cap = cap > 0.0 ? std::uint32_t(cap) : 0u;
    o.stretch = false;
    o.integer_scale = switches.integer_scale;
    o.ambient_light = false;
    o.filter = 1;
    o.gamma = 1.0f;
    o.scanlines = 0.0f;
    o.sharpness = 0.0f;
    o.saturation = 1.0f;
    o.brightness = 0.0f;
    o.contrast = 1.0f;
    o.colour_assist = false;
    o.assist_matrix = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    o.hud_opacity = 1.0f;
    o.output = gpu::OutputFormat::sdr8;
    o.paper_white_nits = 200.0f;
    o.peak_nits = 1000.0f;
    o.srgb_decode = false;
    c.offscreen = true;
    c.test_format = false;
    return c;
}

void OffscreenDiagnostic::body(std::string size_text) {
    const Size size = parse_size(size_text.c_str());
    // The zero point for shot, pair and script times. It is taken before the wait for the
    // presenter table, so that wait counts towards them.
    started_ = deps_.now();
    while (!deps_.presenter_api_ready()) {
        // Leaves presenter_ null and the stages uninstalled; finish allows for both.
        if (stop_.load()) return;
        deps_.sleep(0.01);
    }
    // There is no hidden window here: its variant presents offscreen too.
    if (OffscreenSwitches::read(deps_.setting).hidden_window)
        std::fprintf(stderr, "hidden presenter window unavailable (error 0); offscreen textures used\n");
    std::string error;
    presenter_ = deps_.create(creation(size.width, size.height), &error);
    if (!presenter_) {
        std::fprintf(stderr, "offscreen presenter unavailable (%s)\n", error.c_str());
        // A preview child would otherwise play on without end: its parent
        // waits for it, and the job's time limit starts only with capturing.
        if (!OffscreenSwitches::read(deps_.setting).preview_job.empty()) deps_.exit_process(gpu::preview_capture::kExitNoPresenter);
        return;
    }
    deps_.install_stages();
    // Set only after the installation, so finish removes the stages just when this object has
    // installed them.
    stages_installed_ = true;
    presenting_ = true;
    // Published once the presenter exists; from here on the exit handler and
    // stop_offscreen_presenter can reach this object.
    g_running.store(this);
    // process-wide: the process's exit ends the running diagnostic from a handler that takes no argument
    static std::once_flag exit_handler;
    // One registration serves every diagnostic of the process, because the handler looks up
    // g_running when it runs rather than remembering an object.
    std::call_once(exit_handler, [] { std::atexit(&finish_at_exit); });
    const std::string job = OffscreenSwitches::read(deps_.setting).preview_job;
    if (!job.empty())
        run_preview_job(job);
    else
        run_scripted_shots();
}

void OffscreenDiagnostic::run_preview_job(const std::string& task_file) {
    using namespace gpu::preview_capture;
    std::string text, error;
    Tasks tasks;
    // The parser runs only if the file could be read, so the error printed belongs to the step
    // that failed.
    if (!read_task_file(task_file, text, error) || !parse_tasks(text, tasks, &error)) {
        std::fprintf(stderr, "preview job %s: %s\n", task_file.c_str(), error.c_str());
        deps_.exit_process(kExitBadTaskFile);
        // Needed because a supplied exit_process may return; the job must not go on with unparsed
        // tasks.
        return;
    }
    // Subtracted in hooks.now, so the job sees a clock that starts near zero here, whatever the
    // underlying clock reads.
    const double clock_zero = deps_.now();
    Hooks hooks;
    // The job runs on this thread and finish joins it before destroying the presenter, so
    // presenter_ stays valid for the whole job.
    hooks.capture = [this](const std::string& path) { return presenter_->capture_back_buffer(path, kCaptureMs); };
    hooks.renderer_creations = [] { return shared::creations.load(); };
    hooks.last_result = last_result;
    hooks.taken = [](std::uint32_t& state, std::uint32_t& vbl, std::uint64_t& count) {
        state = shared::take_state.load();
        vbl = shared::take_vbl.load();
        count = shared::take_count.load();
    };
    hooks.apply = [this](const Variables& v) { deps_.apply(SettingPairs(v.begin(), v.end())); };
    hooks.pause = [](bool on) { set_scene_preview_pause(on); };
    hooks.stop_requested = [this] { return stop_.load(); };
    hooks.parent_gone = [] { return ::getppid() != g_parent_at_start; };
    hooks.sleep = deps_.sleep;
    hooks.ray_tracing = [run = deps_.run](std::string* reason) { return run ? run->ray_tracing(reason) : -1; };
    hooks.now = [this, clock_zero] { return deps_.now() - clock_zero; };
    hooks.output_folder = output_folder_of(task_file, tasks);
    const int result = run(tasks, hooks);
    std::fprintf(stderr, "preview job %s: result %d\n", tasks.scene.c_str(), result);
    // The stop comes from finish, which is waiting to join this thread; the process is not ended
    // here and its exit code stays with whoever asked for the stop.
    if (result == kStopRequested) return;
    deps_.exit_process(exit_code_for(result));
}

bool OffscreenDiagnostic::capture_to(const std::string& folder, const char* temporary, const std::string& name) {
    // The picture is captured under a temporary name and renamed within the same folder, so
    // somebody watching the folder finds a final name only after the capture has succeeded. Both
    // names bring their own leading slash.
    const std::string tmp = folder + temporary;
    if (!presenter_->capture_back_buffer(tmp, kCaptureMs)) return false;
    // With the error code, a failed move is returned as false instead of thrown; an exception
    // leaving this thread would terminate the program.
    std::error_code ec;
    std::filesystem::rename(tmp, folder + name, ec);  // a failed move leaves the temporary for the next one
    return !ec;
}

void OffscreenDiagnostic::run_scripted_shots() {
    // The shot, pair and script words are read once here, so changing them later does not alter a
    // running schedule.
    const OffscreenSwitches asked = OffscreenSwitches::read(deps_.setting);
    const ShotPlan shots = parse_shots(text_of(asked.shots));
    const PairPlan pairs = parse_pairs(text_of(asked.pairs));
    const int burst = asked.burst;
    const std::vector<ApplyStep> script = parse_apply_script(text_of(asked.apply_script));
    std::size_t next_step = 0;
    double next_shot = shots.start, next_pair = pairs.start;
    // -1 means that no picture has been judged yet, so the first known state is recorded without
    // counting as a switch.
    int state = -1, switches = 0;
    while (!stop_.load()) {
        // Each pass looks for a switch first and then does at most one piece of timed work: a
        // script step, else a round of pairs, else a shot. The continue after each takes a new
        // time before the next is chosen.
        const double w = deps_.now() - started_;
        if (burst > 0 && !shots.folder.empty()) {
            const int now_state = shown_state(int(last_result()));
            // Results that shown_state does not know leave the old state standing: 0, 9, 0 is no
            // switch, while 0, 9, 2 is one.
            if (now_state >= 0) {
                if (state >= 0 && now_state != state) {
                    ++switches;
                    for (int i = 0; i < burst && !stop_.load(); ++i)
                        capture_to(shots.folder, "/switch_tmp.ppm",
                                   switch_name(deps_.now(), last_result(), switches, i));
                }
                state = now_state;
            }
        }
        // Steps run strictly in the order of the script. One with an earlier time than the step
        // before it is simply due as soon as that step is done.
        if (next_step < script.size() && w >= script[next_step].at) {
            const ApplyStep& step = script[next_step++];
            // Read before applying, since a new renderer may be made during the call itself and
            // would otherwise be missed.
            const std::uint64_t before = shared::creations.load();
            deps_.apply(step.settings);
            // Waits for a renderer to be made, at most 300 times 10 ms, about 3 s. A step that
            // leads to no new renderer uses the whole wait, and pairs and shots are held back
            // meanwhile.
            for (int i = 0; i < 300 && !stop_.load() && shared::creations.load() == before; ++i) deps_.sleep(0.01);
            std::fprintf(stderr, "APPLY SCRIPT at %.1f s: %s -> renderer creations %llu -> %llu\n", w,
                         step.text.c_str(), (unsigned long long)before,
                         (unsigned long long)shared::creations.load());
            continue;
        }
        // The interval must be above zero or the catch-up loop below would never end. That loop
        // skips missed times: with a round due at 10, an interval of 2 and w at 15, the next is
        // due at 16.
        if (!pairs.folder.empty() && pairs.interval > 0.0 && next_pair <= pairs.end && w >= next_pair) {
            const int count = int(pairs.count);
            for (int i = 0; i < count && !stop_.load(); ++i) {
                for (const char which : {'A', 'B'}) {
                    const bool a = which == 'A';
                    // The flag is set for 'A' and cleared for 'B' right before each capture, so
                    // the two pictures of a pair are taken one directly after the other.
                    shared::force_a.exchange(a);
                    if (a) gpu::picture::b_suppresses_a.store(false);
                    capture_to(pairs.folder, "/pair_tmp.ppm",
                               pair_name(deps_.now() - started_, i, which, last_result(), shared::last_cap_vbl.load()));
                }
            }
            // The flag is shared with the rest of the process, so it is left clear whatever the
            // rounds did, even when count is 0.
            shared::force_a.exchange(false);
            while (next_pair <= w) next_pair += pairs.interval;
            continue;
        }
        if (!shots.folder.empty() && shots.interval > 0.0 && next_shot <= shots.end && w >= next_shot) {
            capture_to(shots.folder, "/shot_tmp.ppm", shot_name(deps_.now(), last_result()));
            while (next_shot <= w) next_shot += shots.interval;
            continue;
        }
        // Nothing was due; the short sleep keeps the loop from spinning while still noticing
        // switches and the stop flag within about a millisecond.
        deps_.sleep(0.001);
    }
}

void OffscreenDiagnostic::finish() {
    if (finished_) return;
    finished_ = true;
    // The stop flag goes up before the join because the thread's loops end by polling it. The
    // presenter may be touched only after the join, as the thread uses it without a lock.
    stop_.exchange(true);
    if (thread_.joinable()) thread_.join();
    if (presenter_) {
        if (OffscreenSwitches::read(deps_.setting).present_log) {
            // The statistics have to be read before the reset below destroys the presenter.
            const gpu::PresenterStats s = presenter_->statistics();
            std::fprintf(stderr, "OFFSCREEN PRESENTER: presents=%llu new_images=%llu %s\n",
                         (unsigned long long)s.presents, (unsigned long long)s.new_images, s.swap_chain.c_str());
        }
        presenter_.reset();
    }
    // The stages go once no presenter thread can reach them.
    if (stages_installed_.exchange(false)) deps_.remove_stages();
    presenting_ = false;
}

std::unique_ptr<OffscreenDiagnostic> start_offscreen(SceneSourceRun& run) {
    const std::string size =
        OffscreenSwitches::read([&run](const char* name) { return run.overlay().get(name); }).size;
    if (size.empty()) return nullptr;
    OffscreenDeps deps;
    // The diagnostic keeps this address, so the returned object has to be finished or destroyed
    // before the run is.
    deps.run = &run;
    auto diagnostic = std::make_unique<OffscreenDiagnostic>(std::move(deps));
    diagnostic->start(size.c_str());
    return diagnostic;
}

}  // namespace qel::scene_source::offscreen

namespace qel::gpu {

void stop_offscreen_presenter() {
    // Ownership stays with the holder of the unique_ptr: this only ends the work early, and the
    // destructor's own finish then returns at once.
    if (scene_source::offscreen::OffscreenDiagnostic* d = scene_source::offscreen::g_running.exchange(nullptr))
        d->finish();
}

}  // namespace qel::gpu
