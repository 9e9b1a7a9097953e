// RTC seed of a run: the date and time the board's timekeeper starts from.
// Play runs start from the PC's local time; tests may fix it.
#pragma once

#include <ctime>
#include <string>

namespace qel {

struct CommandLineOptions;
struct SaveEnvironment;

inline constexpr const char* kDefaultRtcSeed = "2000-01-01T00:00:00";

// The seed for `options` at local time `local_now`: --rtc when given; in a
// play run without --settings-menu and --rtc-state the local time
// ("%Y-%m-%dT%H:%M:%S") when its year lies in 2000..2099; then, without --rtc
// and --rtc-state, a test's seed (`SaveEnvironment::test_local_rtc`) when not
// empty. Otherwise the seed stays.
std::string rtc_seed_for(const CommandLineOptions& options, const SaveEnvironment& env, const std::tm& local_now);

// Settles options.rtc_seed from the PC's local time now.
void settle_rtc_seed(CommandLineOptions& options, const SaveEnvironment& env);

}  // namespace qel
