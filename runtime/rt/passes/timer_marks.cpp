// Timer marks of a ray-traced frame.
#include "runtime/rt/passes/timer_marks.h"

namespace qel::rt {

bool TimerMarks::take(const char* name, std::uint32_t& index) {
    if (next_ >= kTimestamps) return false;
    index = next_++;
    marks_.push_back({name, index});
    return true;
}

std::map<std::string, double> TimerMarks::sums(const std::uint64_t* ticks, std::uint64_t frequency) const {
    std::map<std::string, double> out;
    if (frequency == 0) return out;
    for (std::size_t i = 1; i < marks_.size(); ++i) {
        // A nameless point adds no entry but still starts the next mark's interval.
        if (marks_[i].name == nullptr) continue;
        // The signed cast keeps a backward step a small negative time. 3,000 ticks at 1,000,000
        // per second add 3 ms, and repeated names accumulate.
        const auto delta = std::int64_t(ticks[marks_[i].index] - ticks[marks_[i - 1].index]);
        out[marks_[i].name] += double(delta) * 1000.0 / double(frequency);
    }
    return out;
}

}  // namespace qel::rt
