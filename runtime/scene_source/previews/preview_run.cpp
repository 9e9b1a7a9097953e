// The preview job runner.
#include "runtime/scene_source/previews/preview_run.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <system_error>

#include "runtime/import/atomic_file.h"
#include "runtime/platform/files/bounded_file.h"
#include "runtime/scene_source/previews/preview_image.h"

namespace qel::gpu::preview_capture {
namespace {

namespace fs = std::filesystem;
using previews::Image;

// Most of a progress file taken: a line per shot, far fewer than this.
constexpr std::uint64_t kProgressBytes = 1u << 20;

std::string resolve(const Hooks& hooks, const std::string& relative) {
    if (hooks.output_folder.empty()) return relative;
    return (fs::path(hooks.output_folder) / fs::u8path(relative)).string();
}

struct Job {
    const Tasks& tasks;
    const Hooks& hooks;
    std::string progress_file, cancel_file;
    double started = 0.0;                  // the job's clock when the run began
    mutable std::uint64_t last_count = 0;  // the capture count seen last

    void progress(const std::string& line) const {
        if (!progress_file.empty()) append_progress(progress_file, line);
    }
    // A job whose process is gone can no longer stop its child: that counts
    // as a cancel too, so an orphaned child ends instead of playing on.
    bool cancelled() const {
        if (hooks.parent_gone && hooks.parent_gone()) return true;
        std::error_code ec;
        return !cancel_file.empty() && fs::exists(cancel_file, ec);
    }
    // The task list's time limit covers the wait for play and the freeze.
    bool out_of_time() const {
        if (hooks.now() - started <= tasks.timeout) return false;
        progress("timeout");
        return true;
    }
};

// Mean difference per colour channel, 255 when the sizes differ.
double difference(const Image& a, const Image& b) {
    if (a.width != b.width || a.height != b.height || b.pixels.empty() || a.pixels.size() != b.pixels.size())
        return 255.0;
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < b.pixels.size(); ++i)
        for (int c = 0; c < 3; ++c) {
            const int x = int((a.pixels[i] >> (8 * c)) & 0xFFu), y = int((b.pixels[i] >> (8 * c)) & 0xFFu);
            sum += std::uint64_t(std::abs(x - y));
        }
    return double(sum) / (3.0 * double(b.pixels.size()));
}

int wait_for_play(const Job& job) {
    const Hooks& h = job.hooks;
    job.progress("waiting " + job.tasks.scene);
    std::uint64_t play = 0;
    std::uint64_t& last = job.last_count;
    for (;;) {
        if (h.stop_requested()) return kStopRequested;
        if (job.cancelled()) {
            job.progress("cancelled");
            return kCancelled;
        }
        if (job.out_of_time()) return kTimedOut;
        std::uint32_t state = 0, vbl = 0;
        std::uint64_t count = 0;
        h.taken(state, vbl, count);
        if (count != last) {
            play += count - last;
            if (state != kPlayState) play = 0;
            last = count;
        }
        if (play >= job.tasks.play_fields) {
            h.pause(true);
            return kDone;
        }
        h.sleep(0.05);
    }
}

int freeze(const Job& job, int& rt_state) {
    const Hooks& h = job.hooks;
    double t1 = h.now();
    std::uint32_t state = 0, vbl = 0;
    std::uint64_t count = 0;
    std::uint64_t& last = job.last_count;
    // A host that never holds the game keeps the pictures coming: the time
    // limit ends the wait.
    while (h.now() - t1 < h.freeze_quiet_seconds) {
        if (h.stop_requested()) return kStopRequested;
        if (job.cancelled()) {
            job.progress("cancelled");
            return kCancelled;
        }
        if (job.out_of_time()) return kTimedOut;
        h.taken(state, vbl, count);
        if (count != last) {
            t1 = h.now();
            last = count;
        }
        h.sleep(0.05);
    }
    h.taken(state, vbl, count);
    job.progress("frozen " + std::to_string(vbl));
    std::string reason;
    rt_state = h.ray_tracing ? h.ray_tracing(&reason) : -1;
    job.progress("ray_tracing\t" + std::to_string(rt_state) + "\t" + reason);
    return kDone;
}

// One shot; kDone when the job goes on.
int shoot(const Job& job, const Shot& shot) {
    const Hooks& h = job.hooks;
    const Tasks& t = job.tasks;
    const std::string output = resolve(h, shot.file);
    const fs::path folder = fs::path(output).parent_path();
    const std::string temporary = (folder / "preview_tmp.ppm").string();
    // The capture goes beside the PNG, so the PNG's folder must exist first.
    std::error_code made;
    if (!folder.empty()) fs::create_directories(folder, made);
    const std::uint64_t c0 = h.renderer_creations();
    h.apply(shot.variables);
    for (int i = 0; i < 40 && h.renderer_creations() == c0; ++i) h.sleep(0.05);

    const double ts = h.now();
    std::optional<double> first;
    std::optional<Image> previous;
    bool settled = false;
    for (;;) {
        if (!first && h.now() - ts >= h.first_picture_seconds) break;
        if (first && h.now() - *first >= h.settle_max_seconds) break;
        h.sleep(h.poll_seconds);
        if (h.stop_requested()) return kStopRequested;
        if (job.cancelled()) {
            job.progress("cancelled");
            return kCancelled;
        }
        const std::uint32_t result = h.last_result();
        if (result != 0 && result != 5) continue;
        Image full;
        if (!h.capture(temporary) || !previews::read_ppm(temporary, full)) continue;
        if (!first) first = h.now();
        const Image cropped = shot.crop_width > 0.0 ? previews::crop(full, shot.crop_x, shot.crop_y, shot.crop_width)
                                                    : previews::crop(full, t.crop_x, t.crop_y, t.crop_width);
        Image current = previews::downscale(cropped, previews::kPreviewWidth, previews::kPreviewHeight);
        if (previous && h.now() - *first >= h.settle_min_seconds &&
            difference(*previous, current) < h.settle_difference) {
            previous = std::move(current);
            settled = true;
            break;
        }
        previous = std::move(current);
    }
    std::error_code ec;
    fs::remove(temporary, ec);
    if (!previous) {
        job.progress("fail\t" + shot.file + "\tno 3D picture");
    } else if (!previews::write_png(output, *previous)) {
        job.progress("fail\t" + shot.file + "\tcannot write");
    } else {
        job.progress((settled ? "ok\t" : "ok_unsettled\t") + shot.file);
    }
    return kDone;
}

}  // namespace

void append_progress(const std::string& progress_file, const std::string& line) {
    try {
        // What is there is kept whole or not touched: a FIFO, a folder or a
        // file past the bound in its place only loses this report.
        const FileRead was = read_bounded_file(progress_file, kProgressBytes);
        if (was.fault != FileReadFault::none && !(was.fault == FileReadFault::cannot_open && was.error == ENOENT)) {
            std::cerr << "Option previews: " << file_read_fault_text(was, progress_file, kProgressBytes)
                      << "; the report \"" << line << "\" is not kept\n";
            return;
        }
        std::vector<std::uint8_t> bytes = was.bytes;
        bytes.insert(bytes.end(), line.begin(), line.end());
        bytes.push_back('\n');
        write_file_atomically(progress_file, bytes);
    } catch (const std::exception&) {
        // A progress file that cannot be written only loses the report.
    }
}

int run(const Tasks& tasks, const Hooks& hooks) {
    Job job{tasks, hooks, tasks.progress_path.empty() ? std::string() : resolve(hooks, tasks.progress_path),
            tasks.cancel_path.empty() ? std::string() : resolve(hooks, tasks.cancel_path), hooks.now()};
    if (const int r = wait_for_play(job); r != kDone) return r;
    int rt_state = -1;
    if (const int r = freeze(job, rt_state); r != kDone) return r;
    for (const Shot& shot : tasks.shots) {
        if (hooks.stop_requested()) return kStopRequested;
        if (job.cancelled()) {
            job.progress("cancelled");
            return kCancelled;
        }
        if (rt_state == 0 && shot.rt) {
            job.progress("skip\t" + shot.file + "\tray tracing");
            continue;
        }
        if (const int r = shoot(job, shot); r != kDone) return r;
    }
    job.progress("done");
    return kDone;
}

}  // namespace qel::gpu::preview_capture
