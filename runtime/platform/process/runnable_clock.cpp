// The runnable clock.
#include "runtime/platform/process/runnable_clock.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <string>

#include "runtime/platform/process/start_environment.h"

namespace qel {
namespace {

double steady_now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

bool runnable_clock_asked() {
    const char* text = start_value("QEL_TEST_RUNNABLE_CLOCK");
    return text && std::strcmp(text, "1") == 0;
}

double process_cpu_seconds() {
    timespec ts{};
    if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts) != 0) return 0.0;
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

std::optional<double> process_tree_cpu_seconds_of(pid_t pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return std::nullopt;
    char line[1024];
    const bool read = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    if (!read) return std::nullopt;
    // The command name may hold spaces and brackets: the fields begin after
    // its last closing bracket, with the state (field 3).
    const char* p = std::strrchr(line, ')');
    if (!p) return std::nullopt;
    unsigned long long utime = 0, stime = 0;
    long long cutime = 0, cstime = 0;
    if (std::sscanf(p + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu %lld %lld", &utime, &stime,
                    &cutime, &cstime) != 4)
        return std::nullopt;
    const long ticks = sysconf(_SC_CLK_TCK);
    return double(utime + stime + std::uint64_t(std::max(0LL, cutime) + std::max(0LL, cstime))) /
           double(ticks > 0 ? ticks : 100);
}

RunnableClock::RunnableClock(std::function<std::optional<double>()> cpu_seconds)
    : cpu_seconds_(std::move(cpu_seconds)), last_steady_(steady_now()), last_cpu_(cpu_seconds_().value_or(0.0)) {}

double RunnableClock::now() {
    std::lock_guard lock(mutex_);
    const double steady = steady_now();
    const double wall_step = std::max(0.0, steady - last_steady_);
    last_steady_ = steady;
    double step = wall_step;
    if (const std::optional<double> cpu = cpu_seconds_()) {
        step = std::min(wall_step, std::max(0.0, *cpu - last_cpu_));
        last_cpu_ = std::max(last_cpu_, *cpu);
    }
    elapsed_ += step;
    return elapsed_;
}

}  // namespace qel
