// The timer marks of one frame of ray-traced lighting: timestamps 0 to 5
// are fixed points of the frame (start, after the top-level build, after
// the cache, after tracing, after denoising, after the composite); named
// marks take the indices from 6 up to 47, and a mark that would need a
// 49th timestamp is dropped. Each mark's time is the difference between
// its timestamp and the previous mark's, so a named mark measures the work
// recorded since the mark before it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qel::rt {

class TimerMarks {
public:
    static constexpr std::uint32_t kFixed = 6;
    static constexpr std::uint32_t kTimestamps = 48;

    struct Mark {
        const char* name;  // null: a fixed point without a name
        std::uint32_t index;
    };

    void reset() {
        marks_.clear();
        next_ = kFixed;
    }
    void fixed(const char* name, std::uint32_t index) { marks_.push_back({name, index}); }
    // The timestamp index of a new named mark; false when all are used.
    bool take(const char* name, std::uint32_t& index);
    // Timestamps used this frame (resolved from 0).
    std::uint32_t used() const { return next_; }
    const std::vector<Mark>& marks() const { return marks_; }
    // Milliseconds per mark name from the frame's timestamps.
    std::map<std::string, double> sums(const std::uint64_t* ticks, std::uint64_t frequency) const;

private:
    std::vector<Mark> marks_;
    std::uint32_t next_ = kFixed;
};

}  // namespace qel::rt
