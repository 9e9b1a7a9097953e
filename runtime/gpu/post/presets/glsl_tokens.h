// The words and marks of a GLSL text with its comments skipped, for the
// preset reader's few rewrites of qualifiers and its pragma lines. A linear
// scan with no backtracking: each character is looked at a bounded number
// of times, whatever the text holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qel::post::presets {

struct GlslToken {
    enum class Kind : std::uint8_t { word, number, string, mark };
    Kind kind = Kind::mark;
    std::size_t at = 0, size = 0;  // in the text
    std::string_view text;
};

// The tokens of `text`; an unterminated comment or string ends at the end
// of the text (a string at the end of its line).
std::vector<GlslToken> glsl_tokens(std::string_view text);

// `line` with its comments blanked out (a "/*" without its "*/" runs to the
// end); `in_comment` says whether the line starts inside a block comment
// and is left saying whether the next one does.
std::string without_comments(std::string_view line, bool& in_comment);

}  // namespace qel::post::presets
