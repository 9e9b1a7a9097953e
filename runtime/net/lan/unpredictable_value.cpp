// The system's cryptographic random source: getrandom(2), which waits only
// while the kernel's pool is not yet seeded at boot. A kernel without it
// (before Linux 3.17) leaves the standard library's random device, which
// reads the same pool.
#include "runtime/net/lan/unpredictable_value.h"

#include <sys/random.h>

#include <cerrno>
#include <random>

namespace qel::net {

namespace {

std::uint32_t from_the_system() {
    std::uint32_t value = 0;
    for (;;) {
        const ssize_t n = ::getrandom(&value, sizeof value, 0);
        if (n == static_cast<ssize_t>(sizeof value)) return value;
        if (n < 0 && errno != EINTR) break;
    }
    std::random_device device;
    return static_cast<std::uint32_t>(device());
}

}  // namespace

std::uint32_t unpredictable_value() {
    for (;;)
        if (const std::uint32_t v = from_the_system()) return v;
}

}  // namespace qel::net
