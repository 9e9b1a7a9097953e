// Interface captures: renderer read-back to a guarded, durable PPM file.
#include "runtime/host/ui/ui_capture.h"

#include <SDL.h>

#include <exception>
#include <ostream>

#include "runtime/platform/files/durable_file.h"
#include "runtime/platform/files/output_path_guard.h"
#include "runtime/platform/image/ppm_image.h"

namespace qel::ui {

bool save_ui_capture(const CaptureReader& read, const std::string& path, const OutputPathGuard* guard,
                     std::ostream& out) {
    bool saved = false;
    try {
        // The guard runs before the picture is read or any folder is made. Its refusal arrives as
        // an exception, caught below; a null guard skips the check.
        if (guard != nullptr) guard->validate_output(path, kUiCaptureRole);
        int w = 0, h = 0;
        std::vector<std::uint8_t> rgb;
        // The buffer must hold exactly three bytes a pixel, 921600 for 640 x 480, because
        // form_ppm_from_rgb() gets a bare pointer and no length.
        if (read && read(w, h, rgb) && w > 0 && h > 0 && rgb.size() == std::size_t(w) * std::size_t(h) * 3) {
            const std::vector<std::uint8_t> file = form_ppm_from_rgb(std::uint32_t(w), std::uint32_t(h), rgb.data());
            DurableFileOptions options;
            options.missing_folder = DurableFileOptions::MissingFolder::create;
            write_file_durably(path, file.data(), file.size(), options);
            // Reached only when the write returned without throwing, so an error on the way still
            // reports "failed".
            saved = true;
        }
    } catch (const std::exception&) {
        saved = false;
    }
    out << "UI capture " << path << ": " << (saved ? "saved" : "failed") << "\n" << std::flush;
    return saved;
}

// Wrapping the read in a CaptureReader delays it until the other overload has passed the path
// through the guard.
bool save_ui_capture(SDL_Renderer* renderer, const std::string& path, const OutputPathGuard* guard,
                     std::ostream& out) {
    const CaptureReader read = [renderer](int& w, int& h, std::vector<std::uint8_t>& rgb) {
        if (renderer == nullptr || SDL_GetRendererOutputSize(renderer, &w, &h) != 0 || w <= 0 || h <= 0) return false;
        rgb.resize(std::size_t(w) * std::size_t(h) * 3);
        // A pitch of 3 * w leaves no padding between rows, which is the packed layout the size
        // check expects.
        return SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_RGB24, rgb.data(), 3 * w) == 0;
    };
    return save_ui_capture(read, path, guard, out);
}

}  // namespace qel::ui
