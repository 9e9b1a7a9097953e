// The window as the main-thread loop sees it: LoopPlatform's calls
// forwarded to the platform facade.
#pragma once

#include "runtime/app/run/main_loop.h"
#include "runtime/host/platform.h"

namespace qel {

// Holds no state of its own besides the platform reference, so the platform must outlive it.
// overlay_shown is left to the base class, whose answer is built from settings_open,
// front_end_screen and host_screen_open and so still comes from the platform.
class PlatformLoopAdapter final : public LoopPlatform {
public:
    explicit PlatformLoopAdapter(Platform& platform) : platform_(platform) {}
    bool presentation_due() override { return platform_.presentation_due(); }
    bool waiting_for_first_frame() override { return platform_.waiting_for_first_frame(); }
    void present_frame(const std::shared_ptr<const VideoFrame>& frame) override { platform_.present_frame(frame); }
    void present_idle() override { platform_.present_idle(); }
    void request_focus() override { platform_.request_focus(); }
    bool settings_open() override { return platform_.settings_open(); }
    int front_end_screen() override { return platform_.front_end_screen(); }
    bool host_screen_open() override { return platform_.screen_active(); }
    bool interface_frame_due() override { return platform_.interface_frame_due(); }
    // The base class answers false here, so without this override the loop would never learn of
    // notices over the picture.
    bool notices_shown() override { return platform_.notices_live(); }
    void set_resting(bool resting) override { platform_.set_resting(resting); }
    // Replaces the base class's fixed 1 ms sleep, which ignores most_ms, with a wait that is given
    // the caller's limit.
    void wait_for_input(std::uint64_t most_ms) override { platform_.wait_for_change(most_ms); }
    std::vector<ControllerInfo> controllers() override {
        std::vector<ControllerInfo> out;
        // Copied field by field into the loop's own type, in the platform's order, so the loop's
        // header needs no platform type.
        for (const PlatformController& c : platform_.controllers()) out.push_back({c.id, c.name, c.seat});
        return out;
    }
    std::string players_screen_slots() override { return platform_.players_screen_slots(); }
    void request_capture(const std::string& path) override { platform_.request_capture(path); }

private:
    Platform& platform_;
};

}  // namespace qel
