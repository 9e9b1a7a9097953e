// The gore tracker's diagnostic logs from the start copy of the environment.
#include "runtime/scene/gore/gore_switches.h"

#include "runtime/platform/process/start_environment.h"

namespace qel::gore {

GoreSwitches read_gore_switches() {
    auto given = [](const char* name) {
        const char* v = start_value(name);
        return v != nullptr && *v != '\0';
    };
    GoreSwitches s;
    s.death_log = given("QEL_GORE_DEATH_LOG");
    s.boss_log = given("QEL_GORE_BOSS_LOG");
    return s;
}

const GoreSwitches& gore_switches() {
    static const GoreSwitches s = read_gore_switches();
    return s;
}

}  // namespace qel::gore
