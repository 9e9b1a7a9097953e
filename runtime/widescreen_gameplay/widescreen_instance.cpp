// The program's widescreen gameplay hook over the scene source's run-time
// settings and scene view, with the build's game digests.
#include "runtime/widescreen_gameplay/widescreen_instance.h"

#include <cstdlib>
#include <memory>

#include "runtime/cpu/pc_events.h"
#include "runtime/scene_source/source_startup.h"
#include "runtime/widescreen_gameplay/widescreen_hook.h"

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

Sources program_sources() {
    Sources s;
    s.activation = &qel_scene_wide_activation;
    s.switches = &read_wide_switches;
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
