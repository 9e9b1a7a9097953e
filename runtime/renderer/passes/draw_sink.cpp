/*
 * Filters the recorder's log by call kind into a fresh vector, leaving the log untouched.
 */
#include "runtime/renderer/passes/draw_sink.h"

namespace qel::scene_render {

std::vector<SinkRecord> DrawRecorder::of(SinkCall call) const {
    std::vector<SinkRecord> out;
    for (const SinkRecord& r : records)
        if (r.call == call) out.push_back(r);
    return out;
}

}  // namespace qel::scene_render
