// The program's widescreen gameplay hook over the scene source's run-time
// settings and scene view, with the build's game digests.
#include "runtime/widescreen_gameplay/widescreen_instance.h"

#include <atomic>
#include <cstdlib>

#include "runtime/cpu/pc_events.h"
#include "runtime/scene_source/source_run.h"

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

// The hook whose exit report is registered and not yet written.
// process-wide: the process's exit writes the hook's report from a handler that takes no argument
std::atomic<ProgramWidescreen*> g_reporting{nullptr};

}  // namespace

Digests build_digests() {
    Digests d;
    d.of[kEnemyIsOnScreen] = QEL_WIDE_DIGEST_ENEMY_IS_ON_SCREEN;
    d.of[kCameraFitExtent] = QEL_WIDE_DIGEST_CAMERA_FIT_EXTENT;
    d.of[kMbDrawFrame] = QEL_WIDE_DIGEST_MB_DRAW_FRAME;
    return d;
}

ProgramWidescreen::ProgramWidescreen(scene_source::SceneSourceRun& scene)
    : hook_(
          [this, &scene] {
              Sources s;
              s.activation = [&scene] { return scene.wide_activation(); };
              s.switches = [this] { return read_wide_switches(record_); };
              s.view_aspect = [&scene] { return scene.view_aspect(); };
              s.messages = stderr;
              return s;
          }(),
          build_digests()) {}

ProgramWidescreen::~ProgramWidescreen() {
    ProgramWidescreen* self = this;
    if (g_reporting.compare_exchange_strong(self, nullptr)) hook_.report(stderr);
}

void ProgramWidescreen::start() { qel_set_pc_event_handler(&ProgramWidescreen::on_event, this); }

void ProgramWidescreen::take_record(const RendererRecord& record) { record_ = record; }

void ProgramWidescreen::on_event(recomp_context*, unsigned char* ram, unsigned pc, void* user) {
    auto* self = static_cast<ProgramWidescreen*>(user);
    const bool first = !self->hook_.state().initialised;
    self->hook_.on_event(ram, pc);
    if (first && self->hook_.state().initialised) {
        g_reporting.store(self);
        std::atexit(&ProgramWidescreen::report_at_exit);
    }
}

void ProgramWidescreen::report_at_exit() {
    if (ProgramWidescreen* self = g_reporting.exchange(nullptr)) self->hook_.report(stderr);
}

}  // namespace qel::widescreen
