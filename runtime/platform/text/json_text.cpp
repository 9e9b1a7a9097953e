/*
 * Puts the text into a JSON string value and returns the library's compact dump, where the replace
 * handler keeps malformed UTF-8 from throwing.
 */
#include "runtime/platform/text/json_text.h"

#include <nlohmann/json.hpp>

namespace qel {

std::string json_string(std::string_view text) {
    return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace qel
