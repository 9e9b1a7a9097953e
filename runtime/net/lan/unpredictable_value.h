// Values a machine that does not see this machine's datagrams cannot
// predict: 32 bits from the system's cryptographic random source.
#pragma once

#include <cstdint>

namespace qel::net {

// Never 0 (a sequence number the transport never sends).
std::uint32_t unpredictable_value();

}  // namespace qel::net
