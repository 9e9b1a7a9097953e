// The auto-player's switches from the start copy of the environment.
#include "runtime/autoplay/autoplay_switches.h"

#include "runtime/platform/process/start_environment.h"

namespace qel::autoplay {

Environment Environment::from_process() {
    Environment env;
    env.script = start_text("QEL_AUTOPLAY");
    env.log = start_text("QEL_AUTOPLAY_LOG");
    env.record = start_text("QEL_AUTOPLAY_RECORD");
    env.dump = start_text("QEL_AUTOPLAY_DUMP");
    env.dump_at = start_text("QEL_AUTOPLAY_DUMP_AT");
    env.assist = start_text("QEL_BOT_ASSIST");
    env.verbose = start_text("QEL_AUTOPLAY_VERBOSE").has_value();
    return env;
}

}  // namespace qel::autoplay
