// The front end's process-wide settings: the slow-motion factor that
// stretches every fade, slide and hold (QEL_FRONT_END_SLOWMO, 1..60) and the
// seconds without activity after which the title hides itself
// (QEL_FRONT_END_IDLE, off at 0 or below), and the diagnostic join context
// of captures (QEL_FRONT_END_DEMO_SLOTS). Text that is not a number reads
// as 0.
#pragma once

#include <string>

namespace qel::front_end {

double parse_slowmo(const char* text);
double parse_idle_seconds(const char* text);

// The run's values (front_end_switches.h), read once.
double slowmo();
double idle_seconds();
// QEL_FRONT_END_DEMO_SLOTS: the diagnostic join context drawn over the
// title ("open", "keys", "mixed"); empty when unset.
const std::string& demo_slots();

}  // namespace qel::front_end
