// Auto exposure from frame to frame on the host: whether a frame is
// metered, its cut and time step, its constants, when the DAC tables must
// be rebuilt, what each frame slot metered, and the lines of the metering
// log. The renderer records the passes with what `begin` returns and calls
// `metered` once they are recorded.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "runtime/renderer/atmosphere/sky/exposure.h"

namespace qel::atmosphere {

struct ExposureFrameIn {
    bool drew_geometry = true;  // any of the renderer's per-frame draw counters above 0
    float window[4] = {};       // the 3D scissor, target pixels
    std::uint32_t width = 0, height = 0;
    ExposureCamera camera;
    bool interpolated = false;  // the later frame of an interpolated pair
    const scene_render::DacCurves* dac = nullptr;
    ExposureMood mood = kStartExposureMood;
    bool glow_targets = true;
};

struct ExposureFramePlan {
    bool run = false;
    ExposureConstants constants{};
    bool adopt = false;
    float dt = 0;
    // The rebuilt tables when the DAC curves changed (or none were built yet).
    const std::array<float, 1536>* tables = nullptr;
};

class ExposureFrames {
public:
    ExposureFrames(const ExposureTuning& tuning, const ExposureOverrides& overrides, bool no_cut)
        : tuning_(tuning), overrides_(overrides), no_cut_(no_cut) {}

    // Plans one frame; a frame without geometry is skipped and makes the
    // next metered frame adopt at once; an empty window is only skipped.
    ExposureFramePlan begin(const ExposureFrameIn& in);
    // The frame planned by `begin` was recorded into frame slot `slot`.
    void metered(std::uint32_t slot, const ExposureFrameIn& in, const ExposureFramePlan& plan);
    // The log line of what slot `slot` metered, given the state read back
    // for it; empty when the state carries no magic.
    std::string log_line(std::uint32_t slot, const ExposureState& state) const;

    std::uint64_t cuts() const { return cuts_; }
    std::uint64_t metered_frames() const { return history_.metered_frames(); }
    bool adopt_pending() const { return adopt_; }

private:
    struct SlotRecord {
        std::uint64_t frame = 0;
        float time = 0, dt = 0;
        bool adopt = false;
    };
    ExposureTuning tuning_;
    ExposureOverrides overrides_;
    bool no_cut_;
    bool adopt_ = false;
    ExposureHistory history_;
    std::uint64_t cuts_ = 0;
    bool tables_valid_ = false;
    std::array<std::array<float, 33>, 3> dac_{};
    std::array<float, 1536> tables_{};
    std::array<SlotRecord, 2> slots_{};
};

}  // namespace qel::atmosphere
