// A stand-in for the program in an option-preview child run: it reads the
// task list that QEL_PREVIEW_JOB names and paints every shot's picture the
// way a scene would, each value in its own colour. Inherited variables steer
// it: PREVIEW_FAKE_SAME names an option whose two pictures come out alike,
// PREVIEW_FAKE_FAIL a scene whose sample level is "not reached" (exit 4),
// and PREVIEW_FAKE_HANG=1 makes it hang, deaf to the cancel file and to
// SIGTERM.
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include <unistd.h>

#include "runtime/scene_source/previews/preview_image.h"
#include "runtime/scene_source/previews/preview_run.h"
#include "runtime/scene_source/previews/preview_tasks.h"

namespace {

std::string variable(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? v : "";
}

}  // namespace

int main() {
    namespace capture = qel::gpu::preview_capture;
    if (variable("PREVIEW_FAKE_HANG") == "1") {
        std::signal(SIGTERM, SIG_IGN);
        for (;;) ::pause();
    }
    const std::string task_file = variable("QEL_PREVIEW_JOB");
    std::ifstream in(task_file, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    capture::Tasks tasks;
    std::string error;
    if (!capture::parse_tasks(text, tasks, &error)) return 5;
    const std::string out = capture::output_folder_of(task_file, tasks);
    const std::string progress = out + "/" + tasks.progress_path;
    if (tasks.scene == variable("PREVIEW_FAKE_FAIL")) {
        capture::append_progress(progress, "timeout");
        return 4;
    }
    for (const capture::Shot& shot : tasks.shots) {
        const std::string option = shot.file.substr(0, shot.file.find('.'));
        qel::previews::Image picture;
        picture.width = 32;
        picture.height = 18;
        std::uint32_t colour = 0xFF000000u | std::uint32_t(std::hash<std::string>{}(shot.file) & 0xFFFFFFu);
        if (option == variable("PREVIEW_FAKE_SAME")) colour = 0xFF808080u;
        picture.pixels.assign(32u * 18u, colour);
        if (qel::previews::write_png(out + "/" + shot.file, picture))
            capture::append_progress(progress, "ok\t" + shot.file);
    }
    capture::append_progress(progress, "done");
    return 0;
}
