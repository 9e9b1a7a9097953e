// The option-preview child over a picture source.
#include "runtime/scene_source/previews/preview_child.h"

#include <filesystem>
#include <ostream>

#include "runtime/gpu/presenter/presenter_capture.h"
#include "runtime/platform/files/bounded_file.h"

namespace qel::gpu::preview_capture {

// Runs one preview job against a PictureSource and turns its outcome into an exit code. The task
// file is read and parsed first, then the job's hooks are bound to a small local state and handed
// to run. Applying settings replaces the stored variables, and a later capture asks the source for
// the frame of those variables and writes it out. The hooks refer to locals of run_preview_child,
// so they must not be used after it returns.
bool read_task_file(const std::string& path, std::string& text, std::string& error) {
    const FileRead read = read_bounded_file(std::filesystem::u8path(path), kMaxTaskFileBytes);
    if (read.fault == FileReadFault::too_large) {
        error = "task file larger than " + std::to_string(kMaxTaskFileBytes) + " bytes";
        return false;
    }
    if (read.fault == FileReadFault::not_regular) {
        error = "task file " + path + " is not a regular file";
        return false;
    }
    // Missing or unreadable reads as an empty text: the reader reports
    // "line 0: empty file".
    text.assign(read.bytes.begin(), read.bytes.end());
    return true;
}

namespace {

bool write_capture(const std::string& path, const previews::Image& image) {
    // The pixels go on as a bare pointer with sizes, so a count that does not match the sizes has
    // to be refused here.
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != std::size_t(image.width) * std::size_t(image.height))
        return false;
    CapturedPixels pixels;
    // Borrows the image's memory, so the image must stay alive until the file's bytes are made.
    // Seen as bytes, a pixel is red, green, blue, alpha only on a little-endian machine, as red is
    // the lowest byte.
    pixels.data = reinterpret_cast<const std::uint8_t*>(image.pixels.data());
    pixels.width = std::uint32_t(image.width);
    pixels.height = std::uint32_t(image.height);
    pixels.row_pitch = pixels.width * 4;
    pixels.format = Format::r8g8b8a8_unorm;
    return write_guarded_file(path, kCaptureRole, nullptr, capture_file_bytes(path, pixels, OutputFormat::sdr8, 200.0f));
}

}  // namespace

int exit_code_for(int result) {
    switch (result) {
        case kDone: return kExitDone;
        case kCancelled: return kExitCancelled;
        case kTimedOut: return kExitTimedOut;
        default: return kNoExit;
    }
}

int run_preview_child(const std::string& task_file, const PictureSource& source, std::ostream& err) {
    std::string text, error;
    Tasks tasks;
    // The text is parsed only after a good read, and either failure leaves its reason in `error`
    // for the line below.
    if (!read_task_file(task_file, text, error) || !parse_tasks(text, tasks, &error)) {
        err << "preview job " << task_file << ": " << error << "\n";
        return kExitBadTaskFile;
    }
    // What the bound program holds between hook calls.
    struct State {
        Variables applied;
        std::uint64_t creations = 0, taken = 0;
        bool paused = false;
    } state;
    Hooks hooks;
    hooks.capture = [&](const std::string& path) { return write_capture(path, source.frame(state.applied)); };
    hooks.renderer_creations = [&] { return state.creations; };
    hooks.last_result = [] { return std::uint32_t(0); };
    hooks.taken = [&](std::uint32_t& game_state, std::uint32_t& vbl, std::uint64_t& count) {
        // Each call while unpaused counts as one more frame taken; paused calls repeat the last
        // count. After three running calls, a paused fourth still reports 3.
        if (!state.paused) ++state.taken;
        game_state = kPlayState;
        vbl = std::uint32_t(state.taken);
        count = state.taken;
    };
    hooks.apply = [&](const Variables& v) {
        state.applied = v;
        // Counts every apply as a new renderer, even when the settings are the same as before.
        ++state.creations;
    };
    hooks.pause = [&](bool on) { state.paused = on; };
    // The function may be empty, and calling an empty std::function throws, so it is tested first.
    hooks.stop_requested = [&] { return source.stop_requested && source.stop_requested(); };
    hooks.sleep = source.sleep;
    hooks.ray_tracing = source.ray_tracing;
    hooks.now = source.now;
    hooks.output_folder = output_folder_of(task_file, tasks);
    const int result = run(tasks, hooks);
    err << "preview job " << tasks.scene << ": result " << result << "\n";
    return exit_code_for(result);
}

}  // namespace qel::gpu::preview_capture
