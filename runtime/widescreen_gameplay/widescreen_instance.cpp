// The program's widescreen gameplay hook over the scene source's run-time
// settings and scene view, with the build's game digests.
#include "runtime/widescreen_gameplay/widescreen_instance.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "runtime/cpu/pc_events.h"
#include "runtime/scene_source/source_startup.h"
#include "runtime/widescreen_gameplay/widescreen_hook.h"
#include "runtime/platform/options/published_record.h"
#include "runtime/platform/process/option_words.h"

#ifndef QEL_WIDE_DIGEST_ENEMY_IS_ON_SCREEN
#define QEL_WIDE_DIGEST_ENEMY_IS_ON_SCREEN 0
#endif
#ifndef QEL_WIDE_DIGEST_CAMERA_FIT_EXTENT
#define QEL_WIDE_DIGEST_CAMERA_FIT_EXTENT 0
#endif
#ifndef QEL_WIDE_DIGEST_MB_DRAW_FRAME
#define QEL_WIDE_DIGEST_MB_DRAW_FRAME 0
#endif

namespace qel::widescreen {
namespace {

// The hook's switches: the renderer record's view shape and activation
// (every published record is kept, so its words stay valid), the option
// words of the rest.
const char* program_env(const char* name) {
    const std::shared_ptr<const RendererRecord> record = renderer_record();
    if (std::strcmp(name, "QEL_SCENE_ASPECT") == 0) return record->aspect.text();
    if (std::strcmp(name, "QEL_WIDE_ACTIVATION") == 0) return record->wide_activation.text();
    return option_words(name);
}

Sources program_sources() {
    Sources s;
    s.setting = &qel_scene_setting;
    s.env = &program_env;
    s.view_aspect = &qel_scene_view_aspect;
    s.messages = stderr;
    return s;
}

// Its destructor is registered for exit before the handler is, so the
// report (registered later, at the first frame event) runs first.
WidescreenHook g(program_sources(), build_digests());

struct Registration {
    Registration() { qel_set_pc_event_handler(&on_event, nullptr); }
} registration;

}  // namespace

Digests build_digests() {
    Digests d;
    d.of[kEnemyIsOnScreen] = QEL_WIDE_DIGEST_ENEMY_IS_ON_SCREEN;
    d.of[kCameraFitExtent] = QEL_WIDE_DIGEST_CAMERA_FIT_EXTENT;
    d.of[kMbDrawFrame] = QEL_WIDE_DIGEST_MB_DRAW_FRAME;
    return d;
}

void set_expected_digests(const Digests& digests) { g.set_digests(digests); }

void on_event(recomp_context*, unsigned char* ram, unsigned pc, void*) {
    const bool first = !g.state().initialised;
    g.on_event(ram, pc);
    if (first && g.state().initialised) std::atexit(&report);
}

void report() { g.report(stderr); }

}  // namespace qel::widescreen
