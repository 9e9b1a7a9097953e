// Settings-menu and option-preview runs.
#include "runtime/app/settings_menu_run.h"

#include <chrono>
#include <iostream>
#include <stdexcept>
#include <thread>
#include <utility>

#include <cstdlib>

#include "runtime/app/start/command_line.h"
#include "runtime/host/platform.h"
#include "runtime/host/ui/ui_shell.h"
#include "runtime/platform/process/steady_clock.h"
#include "runtime/settings/pc_settings.h"
#include "runtime/app/start/app_switches.h"

namespace qel {

// Runs the settings menu or the option-preview job to its end and turns the outcome into a process
// status. run_settings_menu wraps the Platform in a PlatformMenuRunHost and picks one form: the
// save test first, then the render test, and otherwise the interactive menu. The three forms talk
// only to the MenuRunHost interface, so another host can drive them unchanged. run_option_previews
// polls a PreviewJob in the same spirit, with its clock and sleep replaceable. A refused save or
// Keep leaves as an exception from the platform host, while a render test that falls short or a
// job that does not succeed returns 1.
int run_menu_save_test(MenuRunHost& host, const std::string& path, const std::string& settings_path,
                       std::ostream& out) {
    const PcSettings settings = PcSettings::load(path);
    switch (host.menu_apply_and_save(settings)) {
    case MenuRunHost::SaveResult::unchanged:
        out << "Menu save test: no setting changed, so nothing was written\n";
        return 0;
    case MenuRunHost::SaveResult::saved:
        out << "Menu save test: Apply & save done, settings written to " << settings_path << "\n";
        return 0;
    case MenuRunHost::SaveResult::display_trial:
        break;
    }
    // A display change waits for Keep; nobody is there to press it.
    host.menu_keep_display();
    out << "Menu save test: Apply & save done, display change kept (Keep pressed by the test), settings written to "
        << settings_path << "\n";
    return 0;
}

int run_menu_render_test(MenuRunHost& host, int frames, const std::optional<std::string>& capture,
                         std::ostream& out) {
    host.open_settings();
    int passes = 0;
    // The pass count is tested first, so the window is not pumped again after the last pass. A
    // menu or window that closes early ends the loop with passes below frames, which the status
    // reports.
    while (passes < frames && host.settings_open() && host.pump()) {
        // Requested before present_idle so that the last pass can still serve it: with 3 frames
        // this happens when passes is 2. A run that ends early may never reach it, and an empty
        // path counts as no capture.
        if (capture && !capture->empty() && passes == frames - 1) host.request_capture(*capture);
        host.publish_operator_switches(false, true);
        host.present_idle();
        ++passes;
    }
    const std::uint64_t presented = host.presentations();
    out << "Menu render test: " << passes << " frames drawn offscreen, presentations=" << presented
        << ", menu open=" << (host.settings_open() ? 1 : 0) << "\n";
    // Both counts must hold, since passes counts turns of this loop and presented is the host's
    // own figure. A negative frames fails the first test, so the cast never turns it into a huge
    // number that matters.
    return passes == frames && presented >= static_cast<std::uint64_t>(frames) ? 0 : 1;
}

int run_interactive_menu(MenuRunHost& host, const std::function<void()>& sleep_1ms) {
    host.open_settings();
    while (host.settings_open() && host.pump()) {
        // The keyboard flag follows the window focus here, while the render test passes false.
        // PlatformMenuRunHost ignores both flags.
        host.publish_operator_switches(host.focused(), true);
        if (host.presentation_due()) {
            host.present_idle();
            host.wait_for_change();
        } else if (sleep_1ms) {
            // Reached when no presentation is due; the short sleep keeps the loop from spinning
            // while it still pumps and reads the switches.
            sleep_1ms();
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    return 0;
}

bool ProcessPreviewJob::start(const PreviewJobConfig& config, std::string& reason) {
    return previews::start_job(config, reason);
}
PreviewJobStatus ProcessPreviewJob::status() { return previews::job_status(); }
std::string ProcessPreviewJob::cache_folder(const std::string& settings_path) {
    return previews::cache_folder(settings_path);
}

int run_option_previews(PreviewJob& job, const PreviewJobConfig& config, std::ostream& out, std::ostream& err,
                        PreviewRunHooks hooks) {
    // The start and the end are read through the same lambda, so the elapsed time never mixes the
    // hook's clock with the real one.
    auto now = [&] {
        if (hooks.steady_seconds) return hooks.steady_seconds();
        return steady_seconds();
    };
    const double started = now();
    std::string reason;
    if (!job.start(config, reason)) {
        err << "option previews: " << reason << "\n";
        return 1;
    }
    std::string last;
    for (;;) {
        const PreviewJobStatus st = job.status();
        const std::string line = st.text + " (" + std::to_string(st.done) + "/" + std::to_string(st.total) + ")";
        // A line is written only when the text or the counts change, so a poll that finds no
        // progress stays silent. The first status always prints, because a built line is never
        // empty as last is.
        if (line != last) {
            out << "option previews: " << line << "\n" << std::flush;
            last = line;
        }
        // States 1 and 2 keep the poll going. Each other state ends the run: 3 returns 0, and the
        // rest return 1 after the same closing line, so the status is what tells success.
        if (st.state == 1 || st.state == 2) {
            if (hooks.sleep_500ms) hooks.sleep_500ms();
            else std::this_thread::sleep_for(std::chrono::milliseconds(500));
            continue;
        }
        out << "option previews: finished in " << (now() - started) << " s in "
            << job.cache_folder(config.settings_path) << "\n";
        return st.state == 3 ? 0 : 1;
    }
}

int run_settings_menu(Platform& platform, const CommandLineOptions& options, const std::string& settings_path,
                      std::ostream& out) {
    PlatformMenuRunHost host(platform);
    if (!options.menu_save_test.empty())
        return run_menu_save_test(host, options.menu_save_test, settings_path, out);
    if (options.menu_render_frames != 0) {
        return run_menu_render_test(host, static_cast<int>(options.menu_render_frames),
                                    read_app_switches().menu_capture, out);
    }
    return run_interactive_menu(host);
}

PlatformMenuRunHost::PlatformMenuRunHost(Platform& platform) : platform_(platform) {}
bool PlatformMenuRunHost::pump() { return platform_.pump(); }
void PlatformMenuRunHost::open_settings() { platform_.open_settings(); }
bool PlatformMenuRunHost::settings_open() { return platform_.settings_open(); }
void PlatformMenuRunHost::request_capture(const std::string& path) { platform_.request_capture(path); }
void PlatformMenuRunHost::publish_operator_switches(bool, bool) {
    // The menu keeps no use for the switch word yet; the platform's own
    // reading keeps the cabinet switches current.
    (void)platform_.operator_switches();
}
bool PlatformMenuRunHost::focused() { return platform_.focused(); }
bool PlatformMenuRunHost::presentation_due() { return platform_.presentation_due(); }
void PlatformMenuRunHost::present_idle() { platform_.present_idle(); }
void PlatformMenuRunHost::wait_for_change() { platform_.wait_for_change(); }
std::uint64_t PlatformMenuRunHost::presentations() { return platform_.presentation_diagnostics().frames_presented; }
MenuRunHost::SaveResult PlatformMenuRunHost::menu_apply_and_save(const PcSettings& settings) {
    std::string error;
    PcMenu& menu = platform_.ui().menu();
    if (!menu.apply_and_save(settings, error)) throw std::runtime_error("menu Apply & save failed: " + error);
    // Read only after apply_and_save has succeeded, so it describes this call. Outcomes other than
    // the two named ones count as saved.
    switch (menu.last_outcome()) {
    case SettingsTransaction::unchanged: return SaveResult::unchanged;
    case SettingsTransaction::confirm_display: return SaveResult::display_trial;
    default: return SaveResult::saved;
    }
}
void PlatformMenuRunHost::menu_keep_display() {
    std::string error;
    // Throwing here keeps run_menu_save_test from reporting a display change as kept when the menu
    // refused it.
    if (!platform_.ui().menu().keep_display(error)) throw std::runtime_error("menu Keep failed: " + error);
}

}  // namespace qel
