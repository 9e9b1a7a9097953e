// The interface faces built into the program. No Debian font package
// carries the kit's faces (Alegreya for the body, Cinzel for the labels), so
// both are empty here and the kit draws with ImGui's own default font.
#pragma once

#include <cstdint>

namespace qel::ui {

extern const unsigned char* const qel_font_body;
extern const std::uint32_t qel_font_body_size;
extern const unsigned char* const qel_font_label;
extern const std::uint32_t qel_font_label_size;

}  // namespace qel::ui
