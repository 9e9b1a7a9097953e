// Virtual pad script route: in a window run, reads the script named by
// --virtual-pad-script, attaches the pads of --virtual-pads (or one generic
// pad) as SDL virtual controllers that the window's controls pick up like
// real ones, and executes the script's events once per main-loop pass at
// the live input's guest time.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>

#include "runtime/app/routes/pad_script.h"
#include "runtime/host/input/virtual_pads.h"

namespace qel {

class Platform;

// The window's virtual controllers and host actions. A host action the
// script may name is performed by the platform (its failures propagate);
// any other name fails with "unknown action NAME".
class PlatformPadDriver final : public VirtualPadDriver {
public:
    explicit PlatformPadDriver(Platform& platform) : platform_(platform) {}
    std::uint32_t attach_virtual_gamepad() override { return pads_.attach(); }
    std::uint32_t attach_virtual_gamepad(const std::string& style) override { return pads_.attach(style); }
    void detach_virtual_gamepad(std::uint32_t id) override { pads_.detach(id); }
    void set_virtual_button(std::uint32_t id, int button, bool down) override { pads_.set_button(id, button, down); }
    void set_virtual_axis(std::uint32_t id, int axis, int value) override { pads_.set_axis(id, axis, value); }
    void open_host_screen(const std::string& name) override;
    Diagnostics input_diagnostics() override;
    VirtualPads& pads() { return pads_; }

private:
    Platform& platform_;
    VirtualPads pads_;
};

class PadScriptRoute {
public:
    // Reads the script (its errors propagate, before any pad is attached)
    // and attaches the start pads.
    PadScriptRoute(Platform& platform, const std::string& script_path, bool have_pad_list, const std::string& pad_list,
                   std::ostream& out);
    // One main-loop pass at the run's guest clock (PadScriptRun::step_at_cycles).
    void step(std::uint64_t guest_cycles);
    const PadScriptRun& run() const { return *run_; }
    // The first pad's id (0 while none is attached).
    std::uint32_t primary_pad() const { return run_->primary_pad(); }

private:
    PlatformPadDriver driver_;
    std::unique_ptr<PadScriptRun> run_;
};

}  // namespace qel
