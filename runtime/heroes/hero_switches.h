// The heroes' diagnostic switches, read in one place from the start copy of
// the environment.
#pragma once

#include <string>

namespace qel {

struct HeroSwitches {
    std::string ram_dump;  // QEL_HERO_RAM_DUMP: folder of the guest RAM dumps at the select screen and at saves (empty: none)
};

HeroSwitches read_hero_switches();

}  // namespace qel
