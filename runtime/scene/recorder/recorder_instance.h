// The program's scene recorder as main hands it to the run: made from its
// options (main gives the switches of the environment), it records only
// when they name a file, from the run's start on, and its stream is
// finished when the process ends, however it ends.
#pragma once

#include <memory>

#include "runtime/scene/recorder/recorder_link.h"
#include "runtime/scene/recorder/recorder_switches.h"
#include "runtime/scene/recorder/scene_recorder.h"

namespace qel::scene {

class ProgramSceneRecorder final : public SceneRecorderLink {
public:
    explicit ProgramSceneRecorder(RecorderOptions options);
    ~ProgramSceneRecorder() override;
    ProgramSceneRecorder(const ProgramSceneRecorder&) = delete;
    ProgramSceneRecorder& operator=(const ProgramSceneRecorder&) = delete;

    void start() override;
    // The recorder once started (null before).
    const SceneRecorder* recorder() const { return recorder_.get(); }

private:
    static void finish_at_end();

    RecorderOptions options_;
    std::unique_ptr<SceneRecorder> recorder_;
};

}  // namespace qel::scene
