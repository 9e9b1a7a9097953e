// Soak monitor of delivered Voodoo2 frames: keeps every N-th picture (and the
// first of each new picture on such a frame) as a PPM sample, and reports a
// picture that stayed frozen for 570 frames or more once it changes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "runtime/graphics/voodoo/voodoo_device.h"

namespace qel {
class OutputPathGuard;
}

namespace qel::graphics {

class SoakFrameMonitor {
public:
    // `report` is the open soak report (null: the monitor does nothing);
    // samples go to `folder`, each checked with `guard` when one is given.
    // An interval of 0 is taken as 1. Neither pointer is owned.
    SoakFrameMonitor(std::string folder, uint64_t every, std::FILE* report, const OutputPathGuard* guard);

    // Called for every delivered frame; never throws for what it cannot write.
    void frame(const VoodooDevice::Frame& f);

    uint64_t frames_seen() const { return frames_; }
    uint64_t run_length() const { return run_length_; }

private:
    void write_sample(const VoodooDevice::Frame& f) const;

    std::string folder_;
    uint64_t every_;
    std::FILE* report_;
    const OutputPathGuard* guard_;
    uint64_t frames_ = 0;
    uint64_t last_time_ = 0;
    uint64_t last_digest_ = 0;
    uint64_t run_sequence_ = 0;
    uint64_t run_time_ = 0;
    uint64_t run_length_ = 0;
};

}  // namespace qel::graphics
