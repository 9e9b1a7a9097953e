// Event voices into the mix buffers: one block of every voice that sounds,
// read from its clip with Catmull-Rom interpolation, low-passed, panned and
// sent to the reverb, with the gains and filter gliding over the block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "runtime/audio/design/sound_records.h"

namespace qel {

// A voice's render state for one block, copied out of the engine under its
// lock and written back by serial afterwards (the run thread may start or
// steal voices meanwhile).
struct VoiceJob {
    std::uint64_t serial = 0;
    Clip const* clip = nullptr;
    double read_pos = 0.0, step = 1.0, clip_frames = 0.0;
    std::size_t k = 0;  // first frame that sounds
    float from[2] = {}, to[2] = {};
    float coef_from = 1.0f, coef_to = 1.0f;
    float send_level = 0.0f;
    float lp[2] = {};
};

// Adds every job's block to `dry` (stereo) and `send` (mono), in job order,
// and advances the jobs' positions and filter states. `ramp[i]` is
// (i + 1) / frames. The sums are those of mixing one voice after another.
void render_voice_jobs(std::vector<VoiceJob>& jobs, std::size_t frames, float const* ramp, float* dry, float* send);

}  // namespace qel
