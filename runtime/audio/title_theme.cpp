// Title theme: disk read, background task and hand-over.
#include "runtime/audio/title_theme.h"

#include <chrono>
#include <cstring>
#include <exception>
#include <ostream>
#include <thread>

#include "runtime/disk/fsys_disk.h"

namespace qel {

// Brings the theme from the game disk to the title music without holding up the main loop. A
// detached thread reads the file and checks its length, and a future carries the samples to
// hand_over_title_theme, which the main loop polls. Failure at any stage of the read ends as an
// empty vector, so a missing theme needs no error path.
bool title_theme_wanted(const TitleThemeConditions& c) {
    return c.window_run && (c.pure_play || c.title_screen) && c.native_boot && !c.input_replay &&
           !c.background_preparer && !c.no_title_theme;
}

bool title_theme_samples(const std::vector<std::uint8_t>& bytes, std::vector<std::int16_t>& out) {
    // 125,000 bytes are one second at 31,250 Hz and 4 bytes a frame.
    if (bytes.size() < 125000) return false;
    // 125,003 bytes make 62,501 samples, cut to 62,500 to end on a whole frame.
    const std::size_t samples = bytes.size() / 2 / 2 * 2;
    out.resize(samples);
    std::memcpy(out.data(), bytes.data(), samples * 2);
    return true;
}

bool title_theme_read(const std::string& disk_path, std::vector<std::int16_t>& out) {
    try {
        FsysDisk disk(disk_path, 0);
        const FsysEntry& entry = disk.find(kTitleThemePath);
        if (entry.directory) return false;
        return title_theme_samples(disk.read_file(kTitleThemePath, 0, entry.size), out);
    } catch (const std::exception&) {
        return false;  // the title then plays without its theme
    }
}

std::future<std::vector<std::int16_t>> start_title_theme_read(const std::string& disk_path) {
    // A promise is used because its future, unlike one from std::async, does not block when
    // destroyed before the read ends.
    std::promise<std::vector<std::int16_t>> promise;
    auto future = promise.get_future();
    std::thread([disk_path, promise = std::move(promise)]() mutable {
        std::vector<std::int16_t> samples;
        // The result can be ignored: on failure samples is still empty, which the receiver takes
        // as no theme.
        title_theme_read(disk_path, samples);
        promise.set_value(std::move(samples));
    }).detach();
    return future;
}

bool hand_over_title_theme(std::future<std::vector<std::int16_t>>& theme, std::ostream& out,
                           const std::function<void(std::vector<std::int16_t>, std::uint32_t, float)>& install) {
    // The validity test comes first, as get() below leaves the future invalid and later calls must
    // return false.
    if (!theme.valid() || theme.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return false;
    std::vector<std::int16_t> samples = theme.get();
    if (samples.empty()) return true;
    out << "Menu music: castle1.s (" << static_cast<double>(samples.size() / 2) / 31250.0 << " s)" << std::endl;
    if (install) install(std::move(samples), kTitleThemeRate, kTitleThemeReferenceGain);
    return true;
}

}  // namespace qel
