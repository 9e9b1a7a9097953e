// The heroes' diagnostic switches from the start copy of the environment.
#include "runtime/heroes/hero_switches.h"

#include "runtime/platform/process/start_environment.h"

namespace qel {

HeroSwitches read_hero_switches() {
    HeroSwitches s;
    if (const char* v = start_value("QEL_HERO_RAM_DUMP")) s.ram_dump = v;
    return s;
}

}  // namespace qel
