// The interface faces built into the program: Alegreya (body), Cinzel
// (labels), Grenze Gotisch (the gothic font) and New Rocker (the title font).
// No Debian package carries them: the set-up fetches them (tools/fonts.txt)
// and the build embeds the ones it finds with their recorded digests. A face
// the build did not find has a null pointer and size 0, and its users fall
// back (the kit to ImGui's own default font).
#pragma once

#include <cstdint>

namespace qel::ui {

extern const unsigned char* const qel_font_body;
extern const std::uint32_t qel_font_body_size;
extern const unsigned char* const qel_font_label;
extern const std::uint32_t qel_font_label_size;
extern const unsigned char* const qel_font_gothic;
extern const std::uint32_t qel_font_gothic_size;
extern const unsigned char* const qel_font_title;
extern const std::uint32_t qel_font_title_size;

}  // namespace qel::ui
