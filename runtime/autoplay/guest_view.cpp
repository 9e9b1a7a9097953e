// Bounds-checked guest RAM access of the auto-player.
#include "runtime/autoplay/guest_view.h"

#include <bit>
#include <cmath>

namespace qel::autoplay {

// Assembles guest values byte by byte, so the result depends on neither the host's byte order nor
// its alignment, and each access is checked against the RAM size before it touches the buffer.
std::uint32_t GuestView::u32_at(std::uint64_t offset) const {
    if (!has_offset(offset, 4)) return 0;
    const std::uint8_t* p = ram + offset;
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

std::int16_t GuestView::i16(std::uint32_t address) const {
    if (!has(address, 2)) return 0;
    const std::uint8_t* p = ram + (address - kKseg0);
    return static_cast<std::int16_t>(std::uint16_t(p[0] | p[1] << 8));
}

std::uint8_t GuestView::u8(std::uint32_t address) const { return has(address, 1) ? ram[address - kKseg0] : 0; }

float GuestView::f32(std::uint32_t address) const {
    // NaN and infinity become 0 so that they cannot spread through the bot's position arithmetic.
    const float v = std::bit_cast<float>(u32(address));
    return std::isfinite(v) ? v : 0.0f;
}

void GuestView::put_u32_at(std::uint64_t offset, std::uint32_t value) const {
    // The null test on write is needed besides the bounds check, which looks only at ram and size.
    if (!write || !has_offset(offset, 4)) return;
    std::uint8_t* p = write + offset;
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void GuestView::put_f32(std::uint32_t address, float value) const { put_u32(address, std::bit_cast<std::uint32_t>(value)); }

}  // namespace qel::autoplay
