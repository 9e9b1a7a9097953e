// The interface faces built into the program (none; see the header).
#include "runtime/host/ui/kit/embedded_fonts.h"

namespace qel::ui {

const unsigned char* const qel_font_body = nullptr;
const std::uint32_t qel_font_body_size = 0;
const unsigned char* const qel_font_label = nullptr;
const std::uint32_t qel_font_label_size = 0;

}  // namespace qel::ui
