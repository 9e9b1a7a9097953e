// Presentation pacing on the main thread: when the next picture is due at a
// frames-per-second cap, holding a steady cadence across small delays.
#pragma once

#include <cstdint>

namespace qel {

class PresentationPacing {
public:
    // After a picture went out at `now_ns` (steady clock) under `cap`
    // (0 = no cap: pacing cleared).
    void presented(std::int64_t now_ns, std::uint32_t cap);
    // Due when the cap is 0, the pacing is not valid for `cap`, or the next
    // due time has come.
    bool due(std::int64_t now_ns, std::uint32_t cap) const;
    void clear() { valid_ = false; }

    std::int64_t next_due_ns() const { return next_due_; }
    bool valid_for(std::uint32_t cap) const { return valid_ && cap_ == cap; }

private:
    std::int64_t next_due_ = 0;
    std::uint32_t cap_ = 0;
    bool valid_ = false;
};

}  // namespace qel
