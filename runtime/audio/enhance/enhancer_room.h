// Enhancer room: a synthetic room behind the host output. The mono input
// goes through a pre-delay and two Schroeder allpasses into eight damped
// feedback delay lines mixed by a Hadamard matrix; two opposite-sign sums of
// the lines give the wet stereo, high-passed at 140 Hz and faded in towards
// the room's wet level. The rooms of the realms (open air, hall, cavern,
// chamber) differ in decay time, damping, wet level and pre-delay.
#pragma once

#include <cstdint>

#include "runtime/audio/enhance/delay_ring.h"

namespace qel::stemdsp {

class EnhancerRoom {
public:
    // Rebuilds every ring for the rate, zero-filled, and forgets the room.
    void prepare(double rate);
    // The room the parameters were computed for (255: none).
    std::uint8_t room() const { return room_; }
    // Decay, damping, wet target and pre-delay of a room (values above 4 as 0).
    void set_room(std::uint8_t room);
    // One frame: the wet stereo of the input frame.
    void run(float left, float right, float& wet_left, float& wet_right);

private:
    static constexpr int kLines = 8;
    double rate_ = 48000.0;
    DelayRing pre_, diffuse_[2];
    std::uint32_t diffuse_length_[2] = {0, 0};
    DelayRing lines_[kLines];
    std::uint32_t length_[kLines] = {};
    float damping_[kLines] = {}, feedback_[kLines] = {}, state_[kLines] = {};
    float pre_delay_ = 0.0f;
    float high_pass_c_ = 0.0f, high_pass_[2] = {0.0f, 0.0f};
    float wet_ = 0.0f, wet_target_ = 0.0f;
    float guard_ = 1e-20f;
    std::uint8_t room_ = 255;
};

}  // namespace qel::stemdsp
