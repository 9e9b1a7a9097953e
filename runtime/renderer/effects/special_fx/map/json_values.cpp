/*
 * Turns loosely typed JSON values into integers in two ways: one keeps the low 32 bits of a 64-bit
 * value, which suits masks, the other clamps to a small range. Both test a double against its
 * bounds before the cast, because casting one that does not fit is undefined in C++.
 */
#include "runtime/renderer/effects/special_fx/map/json_values.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

namespace qel::spfx {
namespace {

std::int64_t saturate(double x) {
    if (std::isnan(x)) return 0;
    if (x >= 9.2e18) return INT64_MAX;
    if (x <= -9.2e18) return INT64_MIN;
    return static_cast<std::int64_t>(std::trunc(x));
}

}  // namespace

std::optional<std::int64_t> json_integer(const json::Value& v) {
    if (v.kind == json::kNumber) return saturate(v.number);
    if (v.kind != json::kString) return std::nullopt;
    const char* s = v.text.c_str();
    char* end = nullptr;
    errno = 0;
    // Base 0 reads "0x10" as 16 and "010" as 8. Text after the digits is ignored, so "12ab" gives
    // 12.
    const long long x = std::strtoll(s, &end, 0);
    if (end == s) return std::nullopt;
    if (errno == ERANGE) {
        // Unsigned masks above the signed range still read as their bits.
        errno = 0;
        const unsigned long long u = std::strtoull(s, &end, 0);
        return errno == ERANGE ? INT64_MAX : static_cast<std::int64_t>(u);
    }
    return x;
}

std::uint32_t json_u32(const json::Value* v) {
    if (v == nullptr) return 0;
    const std::optional<std::int64_t> x = json_integer(*v);
    // -1 becomes 0xFFFFFFFF, a full mask.
    return x ? static_cast<std::uint32_t>(static_cast<std::uint64_t>(*x)) : 0u;
}

std::optional<int> json_clamped(const json::Value* v, int lo, int hi) {
    if (v == nullptr || v->kind != json::kNumber) return std::nullopt;
    const double x = v->number;
    if (std::isnan(x)) return lo;
    if (x <= lo) return lo;
    if (x >= hi) return hi;
    return static_cast<int>(std::trunc(x));
}

}  // namespace qel::spfx
