// The front end's switches from the start copy of the environment.
#include "runtime/host/ui/front_end/front_end_switches.h"

#include "runtime/host/ui/front_end/front_end_settings.h"
#include "runtime/platform/process/start_environment.h"

namespace qel::front_end {

FrontEndSwitches read_front_end_switches() {
    FrontEndSwitches s;
    s.slowmo = parse_slowmo(start_value("QEL_FRONT_END_SLOWMO"));
    s.idle_seconds = parse_idle_seconds(start_value("QEL_FRONT_END_IDLE"));
    // Assigning null to a std::string is undefined, so an unset switch must leave the field empty;
    // the number parsers handle null themselves.
    if (const char* v = start_value("QEL_FRONT_END_DEMO_SLOTS")) s.demo_slots = v;
    return s;
}

const FrontEndSwitches& front_end_switches() {
    // A function-local static is initialised once: threads arriving during the first read wait for
    // it.
    static const FrontEndSwitches s = read_front_end_switches();
    return s;
}

}  // namespace qel::front_end
