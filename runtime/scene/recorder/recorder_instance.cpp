// The program's scene recorder: made by main, started by the run, finished
// when the process ends.
#include "runtime/scene/recorder/recorder_instance.h"

#include <atomic>
#include <utility>

#include "runtime/platform/process/process_finishers.h"

namespace qel::scene {
namespace {

// The started recorder whose stream the process's end finishes.
// process-wide: the process's end finishes the started recorder's stream, from a finisher that takes no argument
std::atomic<ProgramSceneRecorder*> g_finishing{nullptr};
std::atomic<bool> g_finisher_added{false};

}  // namespace

ProgramSceneRecorder::ProgramSceneRecorder(RecorderOptions options) : options_(std::move(options)) {}

ProgramSceneRecorder::~ProgramSceneRecorder() {
    ProgramSceneRecorder* self = this;
    g_finishing.compare_exchange_strong(self, nullptr);
}

void ProgramSceneRecorder::start() {
    if (recorder_) return;
    recorder_ = std::make_unique<SceneRecorder>(options_);
    // An end of the process that skips the destructors (std::exit leaves
    // main's frame as it is) still finishes the stream and its summary.
    g_finishing.store(this);
    if (!g_finisher_added.exchange(true)) at_process_end(&ProgramSceneRecorder::finish_at_end);
}

void ProgramSceneRecorder::finish_at_end() {
    if (ProgramSceneRecorder* self = g_finishing.load()) self->recorder_->stop();
}

}  // namespace qel::scene
