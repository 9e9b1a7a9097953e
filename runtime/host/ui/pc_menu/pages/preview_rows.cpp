// The Enhancements page's "Preview images" section: the row that starts and
// stops the preview job and whose help text follows its progress, and the
// once-a-second re-read of the preview cache.
#include <cstdlib>
#include <string>

#include "runtime/gpu/device/vulkan/vulkan_device.h"
#include "runtime/host/ui/kit/widgets.h"
#include "runtime/host/ui/pc_menu/host_info.h"
#include "runtime/host/ui/pc_menu/pc_menu_impl.h"
#include "runtime/scene_source/previews/preview_cache.h"
#include "runtime/scene_source/previews/preview_job.h"
#include "runtime/host/ui/kit/ui_switches.h"

namespace qel {

namespace {

// Polls the background job and the cache on disk and turns what it finds into the previews_
// fields, which the row and the picture drawing share. Each call asks for the job service anew and
// allows for functions it does not have; without a status function the job reads as a default
// JobStatus. The row refreshes those fields before it picks its help text, and a press that tries
// to start a job makes the next refresh read the cache again without waiting.
previews::JobStatus status_of(const previews::JobService& service) {
    return service.status ? service.status() : previews::JobStatus{};
}

// Also compared with status_note to recognise the row's own note, so the note has to be set from
// this same text.
constexpr const char* kPreparing = "Preparing preview images in the background";

}  // namespace

// Called by both the row and the picture drawing, possibly in one frame; the time check lets the
// later call return without touching the disk.
void PcMenu::Impl::preview_refresh() {
    const previews::JobService service = previews::job_service();
    const int generation = service.generation ? service.generation() : 0;
    // A changed generation goes past the one-second limit, so new results from the job are read at
    // once.
    if (now() - previews_read_at < 1.0 && generation == previews_generation) return;
    previews_read_at = now();
    previews_generation = generation;
    const PcMenuHostInfo host = pc_menu_host_info();
    try {
        previews_folder = previews::cache_folder(host.settings_file);
    } catch (const std::exception&) {
        previews_folder.clear();  // no current folder: nothing to read
    }
    previews_version = previews::cache_version(host.build);
    // An empty manifest replaces the old one, so entries from an earlier folder are not used.
    if (previews_folder.empty()) previews_manifest = previews::Manifest{};
    else previews::load_manifest(previews_folder, previews_manifest);
    const previews::JobStatus st = status_of(service);
    // A running or stopping job counts as ready even while the manifest on disk is of another
    // version; otherwise the two versions must match.
    previews_ready = st.state == previews::Running || st.state == previews::Stopping ||
                     previews_manifest.version == previews_version;
}

void PcMenu::Impl::preview_images_row() {
    const previews::JobService service = previews::job_service();
    // One status serves the whole row, so the help text, the label and the action of a press agree
    // within a frame.
    const previews::JobStatus st = status_of(service);
    const bool busy = st.state == previews::Running || st.state == previews::Stopping;
    // A job that has ended (a failure may come at once) is no longer being prepared.
    const bool ended = st.state == previews::Ready || st.state == previews::Paused || st.state == previews::Failed;
    // Only the row's own note is removed; a note that something else has set since stays.
    if (ended && status_note == kPreparing) status_note.clear();
    // Has to come before the help text is chosen, since that reads the manifest and version set
    // here.
    preview_refresh();
    std::string help;
    if (busy)
        help = st.text + " (" + std::to_string(st.done) + " of " + std::to_string(st.total) +
               " pictures). You can keep playing.";
    else if (st.state == previews::Ready || st.state == previews::Paused || st.state == previews::Failed)
        help = st.text + ".";
    else if (previews_manifest.version == previews_version && previews_manifest.complete)
        help = "Preview images are ready. Generate again to remake them.";
    else
        help = "Renders each option off and at its strongest on a few sample levels of your own game, in the "
               "background (a few minutes, no window). The pictures stay on this PC beside your settings.";

    section("Preview images");
    const PcMenuHostInfo host = pc_menu_host_info();
    // The lambda captures this function's locals by reference, so it may only run before the
    // function returns.
    pc_menu::row(nullptr, "Option preview images",
                 [&](float w) {
                     const bool stopping = st.state == previews::Stopping;
                     // One id for its three labels, so the focus stays on it as the job moves on.
                     const char* label = stopping ? "Stopping...###preview_images"
                                         : busy   ? "Stop###preview_images"
                                                  : "Generate preview images###preview_images";
                     // Both start and cancel must exist before the button works, since the same
                     // button does either, depending on the job's state.
                     const bool usable = !stopping && !host.program.empty() && service.start && service.cancel;
                     if (!ui::button(label, busy ? ui::Kind::Quiet : ui::Kind::Secondary, w, usable, 36)) return;
                     if (busy) {
                         // Cancelling only makes the request; the label changes when a later
                         // status reports the new state.
                         service.cancel();
                         return;
                     }
                     previews::JobConfig config;
                     config.program = host.program;
                     config.settings_path = host.settings_file;
                     config.build = host.build;
                     const MenuTechniqueStatus rt = pc_menu_ray_tracing_status();
                     config.hardware = previews::Hardware{rt.available ? -1 : 0, rt.reason};
                     config.data_root = ui::ui_switches().data_root;
                     config.disk = host.disk;
                     config.rom_set = host.rom_set;
                     config.allow_cpu_device = gpu::cpu_vulkan_devices_allowed();
                     std::string reason;
                     // A refused start is reported at once with its reason, while a job that fails
                     // later is seen through its status.
                     if (service.start(config, reason)) {
                         status_note = kPreparing;
                         status_note_time = now();
                     } else {
                         error_note = "Could not start preview images: " + reason;
                     }
                     // Puts the last read far enough back that the next refresh passes the
                     // one-second limit, whether the start worked or not.
                     previews_read_at = -10;
                 },
                 help, true);
}

}  // namespace qel
