/*
 * Plans the metering of one frame and remembers what each of two frame slots metered. The pending
 * adopt flag is raised by a frame without geometry and lowered in metered alone, so a plan that
 * never gets recorded leaves the adoption pending. Call begin first and hand its plan to metered,
 * since the slot record takes the time step and cut from it.
 */
#include "runtime/renderer/atmosphere/sky/exposure_frames.h"

#include <cstdio>
#include <cstring>

namespace qel::atmosphere {

ExposureFramePlan ExposureFrames::begin(const ExposureFrameIn& in) {
    ExposureFramePlan plan;
    if (!in.drew_geometry) {
        adopt_ = true;
        return plan;
    }
    if (in.window[2] <= in.window[0] || in.window[3] <= in.window[1]) return plan;
    const ExposureHistory::Step step = history_.step(in.camera, in.interpolated, adopt_, no_cut_);
    plan.run = true;
    plan.adopt = step.adopt;
    plan.dt = step.adopt ? 0.0f : step.dt;
    // Counted when planned, whether or not metered follows.
    if (step.adopt) ++cuts_;
    ExposureFrameInputs x;
    std::memcpy(x.window, in.window, sizeof x.window);
    x.width = in.width, x.height = in.height, x.dt = plan.dt, x.adopt = plan.adopt, x.glow_targets = in.glow_targets;
    plan.constants = make_exposure_constants(x, tuning_, in.mood, overrides_);
    // The pointer stays null unless the curves differ bytewise from the last build; it refers to
    // member storage that the next rebuild overwrites.
    if (in.dac && (!tables_valid_ || std::memcmp(dac_.data(), in.dac->curves.data(), sizeof dac_) != 0)) {
        dac_ = in.dac->curves;
        tables_ = exposure_tables(*in.dac);
        tables_valid_ = true;
        plan.tables = &tables_;
    }
    return plan;
}

void ExposureFrames::metered(std::uint32_t slot, const ExposureFrameIn& in, const ExposureFramePlan& plan) {
    // The count is read before history_.metered hears of this frame.
    slots_[slot & 1] = {history_.metered_frames(), in.camera.time, plan.dt, plan.adopt};
    history_.metered(in.camera);
    adopt_ = false;
}

std::string ExposureFrames::log_line(std::uint32_t slot, const ExposureState& s) const {
    if (s.magic != ExposureState::kMagic) return {};
    const SlotRecord& r = slots_[slot & 1];
    char line[256];
    std::snprintf(line, sizeof line, "%llu,%.4f,%.4f,%d,%.4f,%.4f,%.4f,%.4f,%.3f,%.3f\n",
                  static_cast<unsigned long long>(r.frame), double(r.time), double(r.dt), r.adopt ? 1 : 0,
                  double(s.exposure), double(s.goal), double(s.target), double(s.metered), double(s.lit_share),
                  double(s.held));
    return line;
}

}  // namespace qel::atmosphere
