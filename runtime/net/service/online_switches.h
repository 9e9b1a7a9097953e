// The online play's switches, read from the start copy of the environment
// each time the online configuration's path is asked for.
#pragma once

#include <optional>
#include <string>

namespace qel::net {

struct OnlineSwitches {
    std::optional<std::string> eos_config;  // QEL_EOS_CONFIG: the online configuration file, before every other place (empty: unset)
    std::optional<std::string> data_root;   // QEL_DATA_ROOT: the data folder whose eos.ini comes next (empty: unset)

    static OnlineSwitches read();
};

}  // namespace qel::net
