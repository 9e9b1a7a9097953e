// The interface look of the host screens: colours and the banner's height
// (in pixels before the interface scale). The PC menu and the front end wear
// the menu theme instead.
// Interface captures are checked against these.
#pragma once

#include <cstdint>

namespace qel::ui::look {

struct Rgb {
    std::uint8_t r, g, b;
};

inline constexpr Rgb kAccent{176, 132, 52};
inline constexpr Rgb kErrorBanner{150, 40, 40};
inline constexpr Rgb kDoneBanner{40, 120, 60};
inline constexpr Rgb kScreenBackground{12, 14, 20};

// Host screens: a banner across the top saying how things stand.
inline constexpr float kBannerHeight = 64.0f;

inline std::uint32_t rgba(Rgb c, std::uint8_t a = 255) {
    return std::uint32_t(c.r) | (std::uint32_t(c.g) << 8) | (std::uint32_t(c.b) << 16) | (std::uint32_t(a) << 24);
}

}  // namespace qel::ui::look
