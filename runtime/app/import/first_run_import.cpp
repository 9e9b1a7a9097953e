// First-run import: the import screen's loop and its interface pictures.
#include "runtime/app/import/first_run_import.h"

#include <chrono>
#include <iostream>
#include <thread>
#include <utility>

#include "runtime/app/start/command_line.h"
#include "runtime/app/import/import_modes.h"
#include "runtime/app/import/import_screen.h"
#include "runtime/host/platform.h"
#include "runtime/import/importer/manifest.h"

namespace qel {
namespace {

// The picture taken when the import enters a stage: one name for the
// working stages, one for the end and one for a failure or a cancel.
const char* picture_for_change(import::Stage stage) {
    using S = import::Stage;
    switch (stage) {
    case S::waiting: return nullptr;
    case S::done: return "done";
    case S::failed:
    case S::cancelled: return "error";
    default: return "progress";
    }
}

// The stage that names the picture: working stages count as one, so that a
// picture is taken at the change into them rather than at every stage.
int picture_state(import::Stage stage) {
    const char* name = picture_for_change(stage);
    return name == nullptr ? 0 : name[0] == 'p' ? 1 : name[0] == 'd' ? 2 : 3;
}

}  // namespace

FirstRunImportResult run_first_run_import(Platform& platform, const std::shared_ptr<ImportScreen>& screen,
                                          const std::filesystem::path& data_folder, const FirstRunImportLoop& loop) {
    std::ostream& out = loop.out != nullptr ? *loop.out : std::cout;
    platform.show_screen(screen);
    out << "First-run import screen shown (data folder " << import::path_text(data_folder) << ")\n" << std::flush;
    const auto shown_at = std::chrono::steady_clock::now();
    bool choose_taken = false;
    int last_state = picture_state(screen->stage());
    std::uint64_t last_attempt = screen->attempts();
    auto capture = [&](const char* name) {
        if (loop.ui_capture_dir.empty()) return;
        platform.request_capture(
            (std::filesystem::path(loop.ui_capture_dir) / (std::string("ui_import_") + name + ".ppm")).string());
    };
    while (platform.screen_active() && platform.pump()) {
        const import::Stage stage = screen->stage();
        const int state = picture_state(stage);
        if (!choose_taken && std::chrono::steady_clock::now() - shown_at > std::chrono::milliseconds(800)) {
            choose_taken = true;
            capture("choose");
        }
        const std::uint64_t attempt = screen->attempts();
        if (state != last_state || attempt != last_attempt) {
            if (const char* name = picture_for_change(stage)) capture(name);
            last_state = state;
            last_attempt = attempt;
        }
        platform.present_idle();
        if (loop.pause) {
            loop.pause();
        } else {
            // An idle screen waits for input; the capture above wants its
            // moment on time, so the wait is cut short while it is ahead.
            if (choose_taken || loop.ui_capture_dir.empty()) platform.wait_for_change();
            std::this_thread::sleep_for(std::chrono::milliseconds(8));
        }
    }
    platform.present_idle();

    FirstRunImportResult result;
    if (screen->done() && screen->imported()) {
        result.end = FirstRunImportResult::End::imported;
        result.disk_image = import::path_text(screen->result().disk_image);
        result.rom_zip = import::path_text(screen->result().rom_zip);
        out << "First-run import: done; starting from " << result.disk_image << "\n" << std::flush;
        return result;
    }
    result.end =
        screen->quit_requested() ? FirstRunImportResult::End::exit_chosen : FirstRunImportResult::End::window_closed;
    out << "First-run import: " << (screen->quit_requested() ? "exit chosen" : "window closed")
        << " without game files\n" << std::flush;
    return result;
}

int first_run_import_at_start(Platform& platform, CommandLineOptions& options, const std::filesystem::path& folder,
                              const ReleaseFacts* facts, std::ostream& out) {
    if (!platform.window_visible()) {
        // Nobody could answer the screen: the missing files are reported instead.
        out << "First-run import screen skipped: no display to show it on\n" << std::flush;
        return -1;
    }
    import::Options import_options;
    if (facts != nullptr) import_options.facts = facts;
    auto screen =
        std::make_shared<ImportScreen>(ImportScreen::Mode::FirstRun, folder, platform.native_window(), import_options);
    FirstRunImportLoop loop;
    loop.ui_capture_dir = options.ui_capture;
    loop.out = &out;
    const FirstRunImportResult result = run_first_run_import(platform, screen, folder, loop);
    if (result.end != FirstRunImportResult::End::imported) return result.exit_status();
    options.disk_image = result.disk_image;
    options.rom_zip = result.rom_zip;
    import::GameData data;
    if (import::load(folder, data, nullptr, facts != nullptr ? *facts : release_facts())) use_recorded_digests(data);
    return -1;
}

}  // namespace qel
