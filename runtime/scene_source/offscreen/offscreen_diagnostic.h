// The offscreen diagnostic presenter: a second presenter, without a window,
// that shows what the window's presenter would show, so that the scene can
// be captured without anybody watching. Once its presenter exists it
// installs the presenter stages (upscaling, post-processing) as the
// window's presenter does, and removes them when it finishes. With QEL_PREVIEW_JOB it runs an
// option-preview job (holds the game, renders one picture per shot, writes
// the PNGs and ends the process with the job's exit code); otherwise it
// takes timed shots, bursts when the scene source switches between showing
// the scene and not, arcade-against-scene pairs, and applies a timed script
// of renderer settings.
//
// Everything runs on its own thread; finish stops and joins it. The
// presenter gets its pictures from the installed scene source as every
// presenter does; this class only asks it for captures and statistics.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "runtime/gpu/device/presentation/stages.h"
#include "runtime/scene_source/renderer/renderer_plan.h"
#include "runtime/scene_source/settings_bridge.h"
#include "runtime/scene_source/source_run.h"

namespace qel::scene_source::offscreen {

// A diagnostic switch's current words, none when unset.
using SwitchLookup = std::function<std::optional<std::string>(const char*)>;

// What the diagnostic reaches of the program; null members take the run's
// own (its settings overlay, the presenter table, the steady clock,
// sleeping, the run's settings bridge, ending the process at once, the
// stage glue's installing and removing of the presenter stages).
struct OffscreenDeps {
    SceneSourceRun* run = nullptr;  // the run whose source it shows (null: members given)
    SwitchLookup setting;
    std::function<bool()> presenter_api_ready;
    std::function<std::unique_ptr<gpu::Presenter>(const gpu::PresenterCreate&, std::string* error)> create;
    std::function<double()> now;  // seconds
    std::function<void(double seconds)> sleep;
    std::function<void(const SettingPairs&)> apply;
    std::function<void(int code)> exit_process;  // flushes the output streams first
    std::function<void()> install_stages;
    std::function<void()> remove_stages;
};

// Capture time limit of one picture.
inline constexpr std::uint32_t kCaptureMs = 2000;

class OffscreenDiagnostic {
public:
    explicit OffscreenDiagnostic(OffscreenDeps deps = {});
    ~OffscreenDiagnostic();
    OffscreenDiagnostic(const OffscreenDiagnostic&) = delete;
    OffscreenDiagnostic& operator=(const OffscreenDiagnostic&) = delete;

    // Starts the thread with the size text ("WxH"); throws std::system_error
    // when the thread cannot be started.
    void start(const char* size_text);
    // Stops and joins the thread, prints the statistics line (with
    // QEL_PRESENT_LOG), destroys the presenter and then removes the
    // presenter stages it installed; later calls do nothing.
    // Never called on the diagnostic's own thread.
    void finish();

    // The presenter's creation record for a size (for tests).
    gpu::PresenterCreate creation(std::uint32_t width, std::uint32_t height) const;
    bool running() const { return presenting_.load(); }

private:
    void body(std::string size_text);
    void run_preview_job(const std::string& task_file);
    void run_scripted_shots();
    bool capture_to(const std::string& folder, const char* temporary, const std::string& name);

    OffscreenDeps deps_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> presenting_{false};
    std::atomic<bool> stages_installed_{false};
    std::unique_ptr<gpu::Presenter> presenter_;
    bool finished_ = false;
    double started_ = 0.0;
};

// Creates and starts the run's diagnostic when its settings set
// QEL_SCENE_OFFSCREEN and not empty (else null).
std::unique_ptr<OffscreenDiagnostic> start_offscreen(SceneSourceRun& run);

}  // namespace qel::scene_source::offscreen

namespace qel::gpu {
// Finishes the running offscreen presenter, if any (the application's
// shutdown calls it).
void stop_offscreen_presenter();
}  // namespace qel::gpu
