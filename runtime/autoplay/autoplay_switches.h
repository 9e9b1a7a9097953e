// The auto-player's switches, read in one place from the start copy of the
// environment when a bot is made.
#pragma once

#include <optional>
#include <string>

namespace qel::autoplay {

struct Environment {
    std::optional<std::string> script;   // QEL_AUTOPLAY: the auto-player's script (JSON); set and named: a bot plays
    std::optional<std::string> log;      // QEL_AUTOPLAY_LOG: the bot's log file
    std::optional<std::string> record;   // QEL_AUTOPLAY_RECORD: the input replay the bot records (empty: none)
    std::optional<std::string> dump;     // QEL_AUTOPLAY_DUMP: folder of guest RAM dumps
    std::optional<std::string> dump_at;  // QEL_AUTOPLAY_DUMP_AT: run times in seconds of the dumps, by commas
    std::optional<std::string> assist;   // QEL_BOT_ASSIST: the test-assist options joined to the script's
    bool verbose = false;                // QEL_AUTOPLAY_VERBOSE set: the bot's detailed lines
    static Environment from_process();
};

}  // namespace qel::autoplay
