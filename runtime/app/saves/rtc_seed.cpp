// RTC seed: the play default from the PC's local time and the test override.
#include "runtime/app/saves/rtc_seed.h"

#include "runtime/app/start/command_line.h"
#include "runtime/app/saves/save_folder.h"

namespace qel {

// Picks the seed by letting later sources replace earlier ones: the option's value, then the local
// time, then the test's value. settle_rtc_seed reads the clock and passes it in, so the choice
// depends on the arguments alone.
std::string rtc_seed_for(const CommandLineOptions& options, const SaveEnvironment& env, const std::tm& local_now) {
    std::string seed = options.rtc_seed;
    const bool seed_given = options.rtc_given || !options.rtc_state.empty();
    const int year = local_now.tm_year + 1900;
    if (options.play_mode && !options.settings_menu && !seed_given && year >= 2000 && year <= 2099) {
        char text[32];
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local_now);
        seed = text;
    }
    // Comes after the local time so that it wins over it, and applies outside play mode too.
    if (!env.test_local_rtc.empty() && !seed_given) seed = env.test_local_rtc;
    return seed;
}

void settle_rtc_seed(CommandLineOptions& options, const SaveEnvironment& env) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    options.rtc_seed = rtc_seed_for(options, env, local);
}

}  // namespace qel
