// Runs that use the PC layer without starting the game: the settings-menu
// run (the PC menu over an empty window until it closes, with its two
// bounded test forms, the menu save test and the menu render test) and the
// option-preview run (the enhancements page's preview job, reporting its
// progress on standard output). Each returns the process status.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "runtime/app/option_previews.h"

namespace qel {

class Platform;
struct PcSettings;

// What the menu runs ask of the platform.
class MenuRunHost {
public:
    virtual ~MenuRunHost() = default;
    virtual bool pump() = 0;  // false once the window closed
    virtual void open_settings() = 0;
    virtual bool settings_open() = 0;
    virtual void request_capture(const std::string& path) = 0;
    // Reads the operator switches and publishes them to the menu.
    virtual void publish_operator_switches(bool keyboard, bool controllers) = 0;
    virtual bool focused() = 0;
    virtual bool presentation_due() = 0;
    virtual void present_idle() = 0;
    // Waits while nothing on the screen changes (no input, no animation).
    virtual void wait_for_change() = 0;
    virtual std::uint64_t presentations() = 0;
    // What the menu's Apply & save did.
    enum class SaveResult { unchanged, saved, display_trial };
    // The menu's own Apply & save; throws "menu Apply & save failed: ..." when refused.
    virtual SaveResult menu_apply_and_save(const PcSettings& settings) = 0;
    // The Keep button of a display change on trial (saves it); throws
    // "menu Keep failed: ..." when refused.
    virtual void menu_keep_display() = 0;
};

// `--menu-save-test PATH`: loads PATH and drives the menu's Apply & save
// into the settings file `settings_path`, saying what happened: nothing to
// save, saved, or a display change that it keeps (as the Keep button would:
// a test run has nobody to press it) and so saves. Status 0; a refused
// Apply & save or Keep throws.
int run_menu_save_test(MenuRunHost& host, const std::string& path, const std::string& settings_path,
                       std::ostream& out);

// `--menu-render-test N`: N passes of the open menu; `capture` (from
// QEL_MENU_CAPTURE) is requested in the last pass. Status 0 when N passes
// were drawn and at least N presentations happened.
int run_menu_render_test(MenuRunHost& host, int frames, const std::optional<std::string>& capture,
                         std::ostream& out);

// The interactive menu: until it closes or the window does. After each
// presentation it waits for a change, so that an idle menu draws only its
// slow redraw.
int run_interactive_menu(MenuRunHost& host, const std::function<void()>& sleep_1ms = {});

// The enhancements page's preview job, as the option-preview run drives it.
using PreviewJobConfig = previews::JobConfig;
using PreviewJobStatus = previews::JobStatus;
class PreviewJob {
public:
    virtual ~PreviewJob() = default;
    // False with the reason when the job cannot start.
    virtual bool start(const PreviewJobConfig& config, std::string& reason) = 0;
    virtual PreviewJobStatus status() = 0;
    virtual std::string cache_folder(const std::string& settings_path) = 0;
};

// The process's preview job.
class ProcessPreviewJob final : public PreviewJob {
public:
    bool start(const PreviewJobConfig& config, std::string& reason) override;
    PreviewJobStatus status() override;
    std::string cache_folder(const std::string& settings_path) override;
};

struct PreviewRunHooks {
    std::function<void()> sleep_500ms;  // real sleep when empty
    std::function<double()> steady_seconds;  // steady clock when empty
};

// `--generate-option-previews`.
int run_option_previews(PreviewJob& job, const PreviewJobConfig& config, std::ostream& out, std::ostream& err,
                        PreviewRunHooks hooks = {});

struct CommandLineOptions;

// `--settings-menu`: the PC menu over the run's window (made in
// settings-only mode at the start of the PC layer), saving through the
// platform's settings-saved callback into `settings_path`; the test forms
// draw offscreen. Returns the process status.
int run_settings_menu(Platform& platform, const CommandLineOptions& options, const std::string& settings_path,
                      std::ostream& out);

// The menu-run host over the platform.
class PlatformMenuRunHost final : public MenuRunHost {
public:
    explicit PlatformMenuRunHost(Platform& platform);
    bool pump() override;
    void open_settings() override;
    bool settings_open() override;
    void request_capture(const std::string& path) override;
    void publish_operator_switches(bool keyboard, bool controllers) override;
    bool focused() override;
    bool presentation_due() override;
    void present_idle() override;
    void wait_for_change() override;
    std::uint64_t presentations() override;
    SaveResult menu_apply_and_save(const PcSettings& settings) override;
    void menu_keep_display() override;

private:
    Platform& platform_;
};

}  // namespace qel
