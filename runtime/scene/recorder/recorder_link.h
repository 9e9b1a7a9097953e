// The run's link to the program's scene recorder. The program's main makes
// the recorder's link and hands it to the run, which starts it before the
// guest runs and before any other part of the run listens to the guest's
// events. A run made without one uses no_scene_recorder(), whose every call
// does nothing.
#pragma once

namespace qel::scene {

class SceneRecorderLink {
public:
    virtual ~SceneRecorderLink() = default;
    // Starts recording when the recorder's options name a file; the stream
    // is finished when the process ends. Calling it again is harmless.
    virtual void start() {}
};

// The link of a run without the recorder.
SceneRecorderLink& no_scene_recorder();

}  // namespace qel::scene
