// Reading the map's numbers and words from JSON values without undefined
// conversions: integers from numbers or from text with C base prefixes.
#pragma once

#include <cstdint>
#include <optional>

#include "runtime/renderer/effects/special_fx/json.h"

namespace qel::spfx {

// A number truncated toward zero, or text read as an integer with C base
// prefixes; nothing for other kinds and text that is not a number. Saturates
// at the 64-bit range.
[[nodiscard]] std::optional<std::int64_t> json_integer(const json::Value& v);
// As json_integer, the low 32 bits of the value; 0 when there is none.
[[nodiscard]] std::uint32_t json_u32(const json::Value* v);
// A number clamped to lo..hi and truncated; nothing when v is not a number.
[[nodiscard]] std::optional<int> json_clamped(const json::Value* v, int lo, int hi);

}  // namespace qel::spfx
