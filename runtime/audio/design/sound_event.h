// One game sound request as the sound-event tap drains it from guest RAM, or a
// cue the host makes itself (id all ones, qsn 0).
#pragma once

#include <cstdint>
#include <string>

namespace qel {

struct SoundEvent {
    std::uint32_t id = 0xFFFFFFFFu;  // bank number << 16 | sound index
    std::int32_t qsn = 0;            // board sound number
    float t = 0.0f;                  // seconds
    std::string bank;
    std::string name;
    bool has_channel = false;
    std::int32_t vol = 0;
    std::int32_t pan = 0;
    std::int32_t prio = 0;
    bool has_pos = false;
    std::uint32_t pos_addr = 0;
    float pos[3] = {0.0f, 0.0f, 0.0f};
    std::uint32_t state = 0;
    std::uint32_t realm = 0;
    std::int32_t level = 0;
};

}  // namespace qel
