// The network thread's pace: how long it sleeps after a pump pass, and a
// sleeper on the monotonic clock (a relative clock_nanosleep, resumed after
// a signal) for the thread, with its priority raised where the system allows.
#pragma once

#include <cstdint>

namespace qel::net {

constexpr std::uint32_t kPaceIdleMs = 16;
constexpr std::uint32_t kPaceRoomMs = 2;
constexpr std::uint32_t kPaceSessionMs = 1;

// 16 ms outside a room, 1 ms while a session runs, 2 ms in a room otherwise.
std::uint32_t pace_ms(bool idle, bool session);

// Sleeps `ms` milliseconds of the monotonic clock.
void pace_sleep(std::uint32_t ms);

// Raises the calling thread's priority a little; false (and nothing
// changed) where the system does not allow it.
bool raise_network_priority();

}  // namespace qel::net
