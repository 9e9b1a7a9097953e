// The program's scene recorder: built from the environment before the
// application main starts and finished at exit. It records only when
// QEL_SCENE_RECORD names a file.
#include "runtime/scene/recorder/scene_recorder.h"

namespace qel::scene {

SceneRecorder g_scene_recorder(recorder_options_from_environment());

}  // namespace qel::scene
