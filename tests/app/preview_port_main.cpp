// qel_port whose option-preview children paint instead of playing: a run
// with QEL_PREVIEW_JOB (which the preview job gives only its children)
// captures every shot of its task file from a picture that each shot's
// renderer settings colour differently, on a stepped clock; any other run is
// the real application main. So --generate-option-previews runs the whole
// parent side (plan, child processes with their files, judgement, manifest)
// without game files or a GPU.
#include <cstdint>
#include <cstdlib>
#include <iostream>

#include "runtime/app/app_main.h"
#include "runtime/scene_source/previews/preview_child.h"

int main(int argc, char** argv) {
    using namespace qel::gpu::preview_capture;
    const char* job = std::getenv("QEL_PREVIEW_JOB");
    if (job == nullptr || *job == 0) return qel::qel_main(argc, argv);
    double clock = 0.0;
    PictureSource source;
    source.frame = [](const Variables& applied) {
        qel::previews::Image im;
        if (applied.empty()) return im;
        std::uint32_t h = 0x811C9DC5u;
        for (const char c : format_variables(applied)) h = (h ^ static_cast<unsigned char>(c)) * 0x01000193u;
        im.width = 1280;
        im.height = 720;
        im.pixels.assign(std::size_t(1280) * 720, 0xFF000000u | (h & 0xFFFFFFu));
        return im;
    };
    source.ray_tracing = [](std::string*) { return 1; };
    source.sleep = [&clock](double seconds) { clock += seconds; };
    source.now = [&clock] { return clock; };
    const int code = run_preview_child(job, source, std::cerr);
    return code == kNoExit ? 0 : code;
}
