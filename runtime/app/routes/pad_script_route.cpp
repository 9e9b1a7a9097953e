// Virtual pad script route over the window's platform.
#include "runtime/app/routes/pad_script_route.h"

#include <stdexcept>

#include "runtime/host/platform.h"

namespace qel {
namespace {

bool known_host_action(const std::string& name) {
    // rfind with position 0 can match only at the start, so this accepts a name beginning with
    // "rumble_test:" whatever follows.
    return name == "players" || name == "reimport" || name == "achievements" || name == "operator_menu" ||
           name.rfind("rumble_test:", 0) == 0;
}

}  // namespace

void PlatformPadDriver::open_host_screen(const std::string& name) {
    // The name is checked before the platform sees it. During a script run PadScriptRun::step
    // catches this exception and reports it, so an unknown action does not end the run.
    if (!known_host_action(name)) throw std::runtime_error("unknown action " + name);
    platform_.open_host_screen(name);
}

VirtualPadDriver::Diagnostics PlatformPadDriver::input_diagnostics() {
    Diagnostics d;
    d.focused = platform_.focused();
    d.menu_open = platform_.settings_open();
    d.release_pending = false;
    return d;
}

PadScriptRoute::PadScriptRoute(Platform& platform, const std::string& script_path, bool have_pad_list,
                               const std::string& pad_list, std::ostream& out)
    : driver_(platform) {
    std::vector<PadScriptEvent> events = load_pad_script(script_path);
    // The run keeps a reference to `driver_`, which is declared before `run_` and so is built
    // earlier and destroyed later.
    run_ = std::make_unique<PadScriptRun>(std::move(events), driver_, out);
    run_->attach_at_start(have_pad_list, pad_list);
}

void PadScriptRoute::step(std::uint64_t guest_cycles) { run_->step_at_cycles(guest_cycles); }

}  // namespace qel
