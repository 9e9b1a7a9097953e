// The program's scene recorder: built from the environment before the
// application main starts and finished at exit. It records only when
// QEL_SCENE_RECORD names a file.
#include "runtime/platform/process/process_finishers.h"
#include "runtime/scene/recorder/scene_recorder.h"

namespace qel::scene {

SceneRecorder g_scene_recorder(recorder_options_from_environment());

namespace {
// An end of the process that skips the static destructors still finishes
// the stream and its summary.
const bool g_finished_at_end = [] {
    at_process_end([] { g_scene_recorder.stop(); });
    return true;
}();
}  // namespace

}  // namespace qel::scene
