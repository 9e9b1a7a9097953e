// The online play's switches from the start copy of the environment.
#include "runtime/net/service/online_switches.h"

#include "runtime/platform/process/start_environment.h"

namespace qel::net {

namespace {

std::optional<std::string> given(const char* text) {
    if (text == nullptr || *text == '\0') return std::nullopt;
    return std::string(text);
}

}  // namespace

OnlineSwitches OnlineSwitches::read() {
    OnlineSwitches s;
    s.eos_config = given(start_value("QEL_EOS_CONFIG"));
    s.data_root = given(start_value("QEL_DATA_ROOT"));
    return s;
}

}  // namespace qel::net
