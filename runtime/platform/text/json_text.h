// Text as a JSON string, for every one-line JSON record the program writes
// (the launcher channel, the sound event log, the run audits): in quotes,
// with the quote, the backslash and the control characters escaped, and
// bytes that are not UTF-8 replaced by U+FFFD, so that a line stays valid
// JSON whatever a name holds. The escaping is the JSON library's.
#pragma once

#include <string>
#include <string_view>

namespace qel {

std::string json_string(std::string_view text);

}  // namespace qel
