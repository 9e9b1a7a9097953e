// The auto-player's switches from the start copy of the environment.
#include "runtime/autoplay/autoplay_switches.h"

#include "runtime/platform/process/start_environment.h"

namespace qel::autoplay {
namespace {

std::optional<std::string> variable(const char* name) {
    const char* v = start_value(name);
    if (!v) return std::nullopt;
    return std::string(v);
}

}  // namespace

Environment Environment::from_process() {
    Environment env;
    env.script = variable("QEL_AUTOPLAY");
    env.log = variable("QEL_AUTOPLAY_LOG");
    env.record = variable("QEL_AUTOPLAY_RECORD");
    env.dump = variable("QEL_AUTOPLAY_DUMP");
    env.dump_at = variable("QEL_AUTOPLAY_DUMP_AT");
    env.assist = variable("QEL_BOT_ASSIST");
    env.verbose = variable("QEL_AUTOPLAY_VERBOSE").has_value();
    return env;
}

}  // namespace qel::autoplay
